// The interface to the TCP/IP stack: the teen_* operations with the results
// that the callers rely on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/machine.h"   // conn_state, close_reason


constexpr uint8_t CONN_NONE = 0xFF;
constexpr uint16_t TEEN_BUF_SIZE = 4096;

// The record handed to teen_open; field order as the stack expects it.
// The two buffers are the DOS stack's own work areas; this stack keeps its
// buffers itself, so they are only allocated, as the original start-up did,
// for its "not enough memory" way out, and freed with the session.
struct conn_record {
    uint8_t* buf1 = nullptr;
    uint16_t zero1 = 0;
    uint16_t size1 = TEEN_BUF_SIZE;
    uint8_t* buf2 = nullptr;
    uint16_t zero2 = 0;
    uint16_t size2 = TEEN_BUF_SIZE;
    uint16_t zero3 = 0;
    uint16_t zero4 = 0;
    uint16_t local_port = 0;
    uint16_t remote_port = 0;
    const char* remote_addr_text = nullptr;   // dotted quad, or an IPv6 address
    // The name the stack's resolver gave the address for, or null: its
    // other addresses are tried when this one cannot be reached.
    const char* remote_name = nullptr;
    bool keepalive = false;   // the stack probes the idle connection
};

bool teen_present();
uint8_t teen_machine_kind();
uint32_t teen_resolve(const char* name);          // 0 on failure
// The resolver's first IPv6 address of a name as text; false when none.
bool teen_resolve_v6(const char* name, char* text, size_t size);
uint8_t teen_open(conn_record* rec);              // FFh on failure
void teen_close(uint8_t handle);
void teen_release(uint8_t handle);
int16_t teen_send(uint8_t handle, const uint8_t* bytes, uint16_t count);
// teen_send of one byte for each byte in turn, up to the first not taken:
// how many were taken.
int16_t teen_send_each(uint8_t handle, const uint8_t* bytes, uint16_t count);
// While on, what teen_send takes may wait in the stack and leave together
// once it is turned off: the same bytes in fewer segments.
void teen_send_gather(uint8_t handle, bool on);
int16_t teen_recv(uint8_t handle, uint8_t* buf, uint16_t count);
uint8_t teen_state(uint8_t handle);
uint8_t teen_reason(uint8_t handle);
// The numeric address an established connection reached; false when the
// stack cannot tell.
bool teen_peer_address(uint8_t handle, char* text, size_t size);
