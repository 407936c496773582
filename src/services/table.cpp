/*
 * Reads a table line and ends it at the first # or newline.
 */
#include "services/table.h"

#include <cstring>

#include "settings/datafile.h"

bool read_table_line(FILE* file, table_line& line) {
    if (!read_data_line(line, sizeof line, file)) return false;
    line[std::strcspn(line, "#\n")] = '\0';
    return true;
}


