// Stand-in until the HOSTS and SERVICES tables are read: dotted quads and
// the stack's resolver for hosts, numbers for ports.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "services/services.h"
#include "teen/teen.h"

uint32_t host_by_name(const char*) { return 0; }

char* host_name_for_addr(uint32_t) { return nullptr; }

char* name_for_addr(uint32_t addr) {
    char* n = host_name_for_addr(addr);
    return n ? n : strdup(format_dotted(addr));
}

uint32_t resolve_host(const char* text) {
    uint32_t a = parse_dotted(text);
    if (!a) a = host_by_name(text);
    if (!a) a = teen_resolve(text);
    return a;
}

int16_t service_port(const char* text, const char*) {
    int16_t port = static_cast<int16_t>(std::strtol(text, nullptr, 10));
    return port == 0 ? -1 : port;
}

const char* service_name(int16_t port, const char*) {
    static char text[8];
    std::snprintf(text, sizeof text, "%u", static_cast<uint16_t>(port));
    return text;
}
