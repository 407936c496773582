// Reading the data files: bounded line reads.
#include <cstdio>

#include "settings/datafile.h"

namespace {

// The file the reads are counted for (data files are read one at a time);
// a file seen for the first time starts a new count.
FILE* counted_file = nullptr;
long reads_done = 0;

}  // namespace

FILE* open_data_file(const char* path) {
    FILE* file = std::fopen(path, "re");
    if (file) {
        counted_file = file;
        reads_done = 0;
    }
    return file;
}

bool read_data_line(char* line, int size, FILE* file) {
    if (file != counted_file) {
        counted_file = file;
        reads_done = 0;
    }
    if (reads_done >= DATA_FILE_READS_MAX || !std::fgets(line, size, file)) return false;
    ++reads_done;
    return true;
}
