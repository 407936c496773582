/*
 * Forwards each stack operation to the machine object mach and narrows its int results to the
 * small types the callers use. Byte counts are capped at the count asked for, and failures are
 * folded into one value per operation.
 */
#include "teen/teen.h"

#include "machine/machine.h"

bool teen_present() { return mach->stack_present(); }

uint8_t teen_machine_kind() { return mach->machine_query(); }

uint32_t teen_resolve(const char* name) { return mach->resolve(name); }

bool teen_resolve_v6(const char* name, char* text, size_t size) {
    return mach->resolve_v6(name, text, size);
}

uint8_t teen_open(conn_record* rec) {
    machine_open_params p{rec->local_port, rec->remote_port, rec->remote_addr_text,
                          rec->remote_name, rec->keepalive};
    int h = mach->open(p);
    // The highest handle passed on is 254; 255 would read as CONN_NONE, so it and anything above
    // count as a failed open.
    return h < 0 || h >= CONN_NONE ? CONN_NONE : static_cast<uint8_t>(h);
}

void teen_close(uint8_t handle) { mach->close(handle); }

void teen_release(uint8_t handle) { mach->release(handle); }

int16_t teen_send(uint8_t handle, const uint8_t* bytes, uint16_t count) {
    int n = mach->send(handle, bytes, count);
    if (n > count) n = count;
    return static_cast<int16_t>(n < 0 ? -1 : n);
}

int16_t teen_send_each(uint8_t handle, const uint8_t* bytes, uint16_t count) {
    int n = mach->send_each(handle, bytes, count);
    // A negative result becomes 0, nothing taken, where teen_send would report -1.
    if (n < 0) n = 0;
    if (n > count) n = count;
    return static_cast<int16_t>(n);
}

void teen_send_gather(uint8_t handle, bool on) { mach->send_gather(handle, on); }

int16_t teen_recv(uint8_t handle, uint8_t* buf, uint16_t count) {
    int n = mach->recv(handle, buf, count);
    if (n > count) n = count;
    // Every negative result becomes -1, while 0 stays 0, so the caller can tell the two apart.
    return static_cast<int16_t>(n < 0 ? -1 : n);
}

uint8_t teen_state(uint8_t handle) { return static_cast<uint8_t>(mach->state(handle)); }

uint8_t teen_reason(uint8_t handle) { return static_cast<uint8_t>(mach->reason(handle)); }

bool teen_peer_address(uint8_t handle, char* text, size_t size) {
    return mach->peer_address(handle, text, size);
}
