// The command line: options and the host and port arguments, in two passes.
#pragma once

#include <cstdint>

// positionals_taken: the host and port were taken by an earlier pass; set
// by this one.
int parse_command_line(int argc, char** argv, const char** host_arg, const char** port_arg,
                       int16_t& positionals_taken);
[[noreturn]] void show_usage();
