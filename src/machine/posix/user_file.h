// Files named at the menu's prompts, opened on a POSIX file system; both
// back ends use it, the simulated one on the tests' scratch files.
#pragma once

#include <cstdio>

#include "machine/machine.h"

FILE* posix_open_user_file(const char* name, user_file_use use);
