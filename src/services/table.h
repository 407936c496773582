// Reading the HOSTS and SERVICES tables: lines, comments and fields.
#pragma once

#include <cstdio>

#include "settings/text.h"

constexpr int TABLE_LINE_MAX = 254;
using table_line = char[TABLE_LINE_MAX + 1];

// Reads the next line (at most TABLE_LINE_MAX characters; the rest of a
// longer line comes as the next one) with its comment and line end taken
// off. False at the end of the file or when it cannot be read.
bool read_table_line(FILE* file, table_line& line);
// Fields are the data files' words (next_word); names and protocols
// compare with the ASCII letters folded (keyword_equal).
