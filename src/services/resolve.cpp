#include <cstdio>

#include "services/services.h"
#include "teen/teen.h"

namespace {

// The cheap and local answers first; the stack's resolver last.
uint32_t resolve_v4(const char* text, bool& from_resolver) {
    from_resolver = false;
    uint32_t addr = parse_dotted(text);
    if (!addr) addr = host_by_name(text);
    if (addr) return addr;
    addr = teen_resolve(text);
    from_resolver = addr != 0;
    return addr;
}

}  // namespace

uint32_t resolve_host(const char* text) {
    bool from_resolver;
    return resolve_v4(text, from_resolver);
}

bool resolve_address(const char* text, host_address& out) {
    out = host_address{};
    out.v4 = resolve_v4(text, out.from_resolver);
    if (out.v4) {
        std::snprintf(out.text, sizeof out.text, "%s", format_dotted(out.v4));
        return true;
    }
    // IPv6 in the same order: literal, HOSTS, the resolver.
    if (mach->parse_v6(text, out.text, sizeof out.text)) return true;
    if (host_v6_by_name(text, out.text, sizeof out.text)) return true;
    out.from_resolver = teen_resolve_v6(text, out.text, sizeof out.text);
    return out.from_resolver;
}
