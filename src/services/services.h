// Host and service lookup: dotted quads, the HOSTS and SERVICES tables, and
// the order in which a host text is tried.
#pragma once

#include <cstdint>

// Addresses: first octet of the dotted form in the lowest byte; 0 is none.
uint32_t parse_dotted(const char* text);
const char* format_dotted(uint32_t addr);     // shared buffer
uint32_t resolve_host(const char* text);
uint32_t host_by_name(const char* name);
char* host_name_for_addr(uint32_t addr);      // new copy, or null
char* name_for_addr(uint32_t addr);           // new copy
int16_t service_port(const char* text, const char* proto);   // -1 when neither
const char* service_name(int16_t port, const char* proto);   // shared buffer
