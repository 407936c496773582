#include "services/services.h"
#include "teen/teen.h"

// The cheap and local answers first; the stack's resolver last.
uint32_t resolve_host(const char* text) {
    uint32_t addr = parse_dotted(text);
    if (!addr) addr = host_by_name(text);
    if (!addr) addr = teen_resolve(text);
    return addr;
}
