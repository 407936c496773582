// One connection of the POSIX stack: its socket, the addresses it tries,
// the bytes received and not yet handed out, and those taken for sending.
#pragma once

#include <sys/socket.h>

#include <cstdint>

#include "machine/machine.h"   // close_reason

// Received bytes are taken from the socket this many at a time and handed out
// in the caller's sizes: one system call per 64 KiB instead of per block.
constexpr int POSIX_RECV_BUF = 64 * 1024;
// The stack's send buffer: keys taken in one turn leave in one send call
// instead of one each, and what one read of the terminal brings (up to
// 4 KiB, more once Enter has become CR LF or kanji have gained their
// escape sequences) fits in it whole.
constexpr int POSIX_SEND_BUF = 16 * 1024;

// The addresses one connection tries in turn; a name with more is rare.
constexpr int POSIX_CONN_ADDRS = 8;

struct posix_conn {
    int fd = -1;
    sockaddr_storage addrs[POSIX_CONN_ADDRS];
    socklen_t addr_lens[POSIX_CONN_ADDRS] = {};
    int addr_count = 0, addr_next = 0;  // addresses known; the next to try
    uint16_t local_port = 0;
    bool keepalive = false;         // SO_KEEPALIVE on every socket it tries
    enum class phase { connecting, up, closing, done } ph = phase::connecting;
    int reason = CLOSE_NONE;
    bool peer_fin = false;          // the peer's FIN has been read
    bool maybe_readable = true;     // false once a read found nothing waiting
    bool send_blocked = false;      // the last send found the buffer full
    bool drain = false;             // failed, but the socket may still hold received bytes
    long close_started_ms = 0;
    uint8_t buf[POSIX_RECV_BUF];    // received bytes not yet handed out
    int buf_pos = 0, buf_len = 0;
    bool gather = false;            // sends wait in tx until gathering ends
    uint8_t tx[POSIX_SEND_BUF];     // taken bytes not yet given to the socket
    int tx_len = 0;
    // Pasted text is coalesced by the stack (Nagle) while keys stream in;
    // otherwise every send leaves at once.
    bool coalescing = false;
};

// A turn that gathered this much was a paste, not typing.
constexpr int POSIX_PASTE_BYTES = 1024;

constexpr int POSIX_MAX_CONNS = 4;

// As much of c.tx as the socket takes now; a failure ends the connection.
void tx_push(posix_conn& c);
// A reset or hang-up seen by a send or a wait: the connection ends with the
// reason of err (0: the socket's own error).
void conn_broken(posix_conn& c, int err);
// While the stack joins a paste's sends (TCP_NODELAY off); setting the
// option again sends what it still holds at once.
void end_coalescing(posix_conn& c);
