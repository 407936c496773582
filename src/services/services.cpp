// The SERVICES table: a service name, number/protocol, then aliases.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "services/services.h"
#include "services/table.h"
#include "settings/datafile.h"

namespace {

constexpr long PORT_MAX = 65535;

struct service_line {
    char* name = nullptr;
    int16_t number = 0;
    char* proto = nullptr;
    char* aliases = nullptr;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

char* skip_space(char* p) {
    while (*p && is_space(*p)) ++p;
    return p;
}

// A word as a scanf "%s" takes it, ended in place; p goes past it.
char* scan_word(char*& p) {
    p = skip_space(p);
    if (!*p) return nullptr;
    char* word = p;
    while (*p && !is_space(*p)) ++p;
    if (*p) *p++ = '\0';
    return word;
}

// Scans a line as "%s%d/%s%[^\n]" does and returns how many of the four
// fields it gave. The number is read as a 16-bit signed integer: digits
// beyond its range wrap.
int scan_service_line(char* p, service_line& s) {
    if (!(s.name = scan_word(p))) return 0;
    p = skip_space(p);
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (*p < '0' || *p > '9') return 1;
    uint16_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) value = static_cast<uint16_t>(value * 10u + (*p - '0'));
    s.number = static_cast<int16_t>(negative ? static_cast<uint16_t>(0u - value) : value);
    if (*p != '/') return 2;
    ++p;
    if (!(s.proto = scan_word(p))) return 2;
    if (!*p) return 3;
    s.aliases = p;
    return 4;
}

bool names_service(service_line& s, const char* text) {
    if (keyword_equal(s.name, text)) return true;
    char* p = s.aliases ? s.aliases : const_cast<char*>("");
    while (char* alias = next_word(p))
        if (keyword_equal(alias, text)) return true;
    return false;
}

}  // namespace

int16_t service_port(const char* text, const char* proto) {
    bool found = false;
    int16_t port = 0;
    if (FILE* file = open_data_file(settings.paths.services)) {
        table_line line;
        while (!found && read_table_line(file, line)) {
            service_line s;
            if (scan_service_line(line, s) < 3 || !keyword_equal(s.proto, proto)) continue;
            if (names_service(s, text)) {
                found = true;
                port = s.number;
            }
        }
        std::fclose(file);
    }
    // Port 0 cannot be connected to, and a number above the highest port
    // would connect to another port: both are reported like any bad port.
    if (!found) {
        long value = std::strtol(text, nullptr, 10);
        if (value > PORT_MAX) return -1;
        port = static_cast<int16_t>(static_cast<uint16_t>(value));
    }
    return port == 0 ? -1 : port;
}

const char* service_name(int16_t port, const char* proto) {
    static char text[TABLE_LINE_MAX + 1];
    if (FILE* file = open_data_file(settings.paths.services)) {
        table_line line;
        bool found = false;
        while (!found && read_table_line(file, line)) {
            service_line s;
            if (scan_service_line(line, s) < 3 || s.number != port ||
                !keyword_equal(s.proto, proto))
                continue;
            std::snprintf(text, sizeof text, "%s", s.name);
            found = true;
        }
        std::fclose(file);
        if (found) return text;
    }
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(static_cast<uint16_t>(port)));
    return text;
}
