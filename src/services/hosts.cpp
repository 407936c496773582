// The HOSTS table: an address (dotted quad or IPv6), then the host's names.
#include <cstdio>
#include <cstring>

#include "services/services.h"
#include "services/table.h"
#include "settings/datafile.h"

namespace {

// The address field of a line that is not skipped, with p after it; false
// for a line that is empty or starts with no address. An IPv6 address
// leaves v4 at 0 and is given in its usual text form.
bool line_address(char*& p, host_address& a) {
    a = host_address{};
    char* first = next_word(p);
    if (!first) return false;
    a.v4 = parse_dotted(first);
    if (a.v4) return true;
    return mach->parse_v6(first, a.text, sizeof a.text);
}

bool is_v6(const host_address& a) { return a.v4 == 0 && a.text[0]; }

// The address of the first line that names name and passes want; false
// when there is none.
template <typename Want>
bool find_by_name(const char* name, host_address& found, Want want) {
    FILE* file = open_data_file(settings.paths.hosts);
    if (!file) return false;
    bool ok = false;
    table_line line;
    while (!ok && read_table_line(file, line)) {
        char* p = line;
        host_address a;
        if (!line_address(p, a) || !want(a)) continue;
        while (char* field = next_word(p)) {
            if (keyword_equal(field, name)) {
                found = a;
                ok = true;
                break;
            }
        }
    }
    std::fclose(file);
    return ok;
}

// A new copy of the first name of the first line whose address is, by
// same, the one asked for; null when there is none.
template <typename Same>
char* find_first_name(Same same) {
    FILE* file = open_data_file(settings.paths.hosts);
    if (!file) return nullptr;
    char* found = nullptr;
    table_line line;
    while (!found && read_table_line(file, line)) {
        char* p = line;
        host_address a;
        if (!line_address(p, a) || !same(a)) continue;
        if (char* first_name = next_word(p)) found = strdup(first_name);
    }
    std::fclose(file);
    return found;
}

}  // namespace

uint32_t host_by_name(const char* name) {
    host_address a;
    return find_by_name(name, a, [](const host_address& x) { return x.v4 != 0; }) ? a.v4 : 0;
}

bool host_v6_by_name(const char* name, char* text, size_t size) {
    host_address a;
    if (!find_by_name(name, a, is_v6)) return false;
    std::snprintf(text, size, "%s", a.text);
    return true;
}

char* host_name_for_addr(uint32_t addr) {
    if (addr == 0) return nullptr;
    return find_first_name([addr](const host_address& a) { return a.v4 == addr; });
}

char* host_name_for_v6(const char* text) {
    return find_first_name(
        [text](const host_address& a) { return is_v6(a) && std::strcmp(a.text, text) == 0; });
}

char* name_for_addr(uint32_t addr) {
    char* name = host_name_for_addr(addr);
    return name ? name : strdup(format_dotted(addr));
}
