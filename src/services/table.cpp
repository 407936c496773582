#include "services/table.h"

#include <cstring>

#include "settings/datafile.h"

bool read_table_line(FILE* file, table_line& line) {
    if (!read_data_line(line, sizeof line, file)) return false;
    line[std::strcspn(line, "#\n")] = '\0';
    return true;
}

bool is_field_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

char* next_field(char*& p) {
    while (*p && is_field_blank(*p)) ++p;
    if (!*p) return nullptr;
    char* field = p;
    while (*p && !is_field_blank(*p)) ++p;
    if (*p) *p++ = '\0';
    return field;
}

namespace {
char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

bool table_name_equal(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (fold(*a) != fold(*b)) return false;
    return *a == *b;
}
