// Host and service lookup: dotted quads, the HOSTS and SERVICES tables, and
// the order in which a host text is tried.
#pragma once

#include <cstdint>

#include "machine/machine.h"

// An address as the connection uses it.
struct host_address {
    uint32_t v4 = 0;                // the IPv4 form; 0 for an IPv6 address
    char text[ADDR_TEXT_SIZE] = ""; // dotted quad or IPv6 text
    bool from_resolver = false;     // the stack's resolver gave it
};

// Addresses: first octet of the dotted form in the lowest byte; 0 is none.
uint32_t parse_dotted(const char* text);
const char* format_dotted(uint32_t addr);     // shared buffer
uint32_t resolve_host(const char* text);
uint32_t host_by_name(const char* name);
char* host_name_for_addr(uint32_t addr);      // new copy, or null
char* name_for_addr(uint32_t addr);           // new copy
// The IPv4 path of resolve_host first; when it finds nothing, the text as
// an IPv6 literal, a HOSTS line with an IPv6 address, the resolver's IPv6
// answer. False when nothing knows the text.
bool resolve_address(const char* text, host_address& out);
// The first HOSTS name of an IPv6 address text (new copy), or null.
char* host_name_for_v6(const char* text);
// The first HOSTS address of name that is IPv6, as text; false when none.
bool host_v6_by_name(const char* name, char* text, size_t size);
int16_t service_port(const char* text, const char* proto);   // -1 when neither
const char* service_name(int16_t port, const char* proto);   // shared buffer
