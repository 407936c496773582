// The command line: options and the host and port arguments, in two passes.
#pragma once

#include <cstdint>

// positionals_taken: the host and port were taken by an earlier pass; set
// by this one.
int parse_command_line(int argc, char** argv, const char** host_arg, const char** port_arg,
                       int16_t& positionals_taken);
[[noreturn]] void show_usage();
// A /L option: its value is a file name, which stays in the locale's code
// while the other arguments are turned into the program's Shift_JIS.
constexpr bool is_log_option(const char* arg) {
    return (arg[0] == '/' || arg[0] == '-') && (arg[1] == 'L' || arg[1] == 'l');
}
