// The HOSTS table: a dotted-quad address, then the host's names.
#include <cstdio>
#include <cstring>

#include "services/services.h"
#include "services/table.h"
#include "settings/datafile.h"

namespace {

// The address of a line that is not skipped, with p after it; 0 for a
// line that is empty or does not start with a dotted quad.
uint32_t line_address(char*& p) {
    char* first = next_field(p);
    return first ? parse_dotted(first) : 0;
}

}  // namespace

uint32_t host_by_name(const char* name) {
    FILE* file = std::fopen(hosts_path, "r");
    if (!file) return 0;
    uint32_t found = 0;
    table_line line;
    while (!found && read_table_line(file, line)) {
        char* p = line;
        uint32_t addr = line_address(p);
        if (!addr) continue;
        while (char* field = next_field(p)) {
            if (table_name_equal(field, name)) {
                found = addr;
                break;
            }
        }
    }
    std::fclose(file);
    return found;
}

char* host_name_for_addr(uint32_t addr) {
    if (addr == 0) return nullptr;
    FILE* file = std::fopen(hosts_path, "r");
    if (!file) return nullptr;
    char* found = nullptr;
    table_line line;
    while (read_table_line(file, line)) {
        char* p = line;
        if (line_address(p) != addr) continue;
        if (char* first_name = next_field(p)) {
            found = strdup(first_name);
            break;
        }
    }
    std::fclose(file);
    return found;
}

char* name_for_addr(uint32_t addr) {
    char* name = host_name_for_addr(addr);
    return name ? name : strdup(format_dotted(addr));
}
