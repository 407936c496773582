// The command line: options and the host and port arguments, in two passes.
#pragma once

#include <cstdint>

extern int16_t positionals_taken;

int parse_command_line(int argc, char** argv, const char** host_arg, const char** port_arg);
[[noreturn]] void show_usage();
