// Reading the data files: bounded line reads and keyword comparison.
#pragma once

#include <cstdio>

#include "settings/settings.h"   // DATA_PATH_MAX, data_paths
#include "settings/text.h"

// Lines of the data files are read with at most this many characters; the
// rest of a longer line is read as a line of its own.
constexpr int DATA_LINE_MAX = 254;

// The most line reads one open data file gets: far more than any real
// table, so a file that never ends (a device, a huge sparse file) stops.
constexpr long DATA_FILE_READS_MAX = 1L << 20;
// Reads the next line of a data file as fgets does, within the bound above.
// False at the end.
bool read_data_line(char* line, int size, FILE* file);
// Opens a data file for reading, not inherited by a child process.
FILE* open_data_file(const char* path);

