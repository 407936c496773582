// The stack on sockets: a non-blocking connect, received bytes buffered per
// connection and handed out in the sizes the caller asks for.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "machine/posix/posix_machine.h"

namespace {

// How long an orderly close waits for the peer's FIN before the stack gives
// the connection up.
constexpr long CLOSE_TIMEOUT_MS = 5000;
constexpr int CLOSE_READS_PER_QUERY = 16;

int reason_for_errno(int e) {
    switch (e) {
    case ECONNREFUSED: return CLOSE_REFUSED;
    case ETIMEDOUT: return CLOSE_TIMED_OUT;
    case ECONNRESET:
    case EPIPE: return CLOSE_PEER;
    default: return CLOSE_UNREACHABLE;   // unreachable in one way or another
    }
}

}  // namespace

uint8_t posix_machine_impl::machine_query() { return kind; }

uint32_t posix_machine_impl::resolve(const char* name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &res) != 0 || !res) return 0;
    const auto* sin = reinterpret_cast<const sockaddr_in*>(res->ai_addr);
    const auto* o = reinterpret_cast<const uint8_t*>(&sin->sin_addr.s_addr);
    uint32_t addr = o[0] | o[1] << 8 | o[2] << 16 | static_cast<uint32_t>(o[3]) << 24;
    freeaddrinfo(res);
    return addr;
}

namespace {

// The first address of name in the family asked for, as numeric text.
bool first_address_text(const char* name, int family, int flags, char* text, size_t size) {
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    addrinfo* res = nullptr;
    if (!name[0] || getaddrinfo(name, nullptr, &hints, &res) != 0 || !res) return false;
    bool ok = getnameinfo(res->ai_addr, res->ai_addrlen, text, static_cast<socklen_t>(size),
                          nullptr, 0, NI_NUMERICHOST) == 0;
    freeaddrinfo(res);
    if (!ok && size) text[0] = '\0';
    return ok;
}

// Appends the addresses of name (numeric only, or through the resolver) to
// the connection's list, each once, in the order the resolver gives them.
void add_addresses(posix_conn& c, const char* name, uint16_t port, bool numeric) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = numeric ? AI_NUMERICHOST : 0;
    addrinfo* res = nullptr;
    if (!name || !name[0] || getaddrinfo(name, nullptr, &hints, &res) != 0) return;
    for (addrinfo* a = res; a && c.addr_count < POSIX_CONN_ADDRS; a = a->ai_next) {
        if (a->ai_addrlen > sizeof c.addrs[0]) continue;
        sockaddr_storage st{};
        std::memcpy(&st, a->ai_addr, a->ai_addrlen);
        if (st.ss_family == AF_INET) reinterpret_cast<sockaddr_in&>(st).sin_port = htons(port);
        else if (st.ss_family == AF_INET6) reinterpret_cast<sockaddr_in6&>(st).sin6_port = htons(port);
        else continue;
        bool seen = false;
        for (int i = 0; i < c.addr_count && !seen; ++i)
            seen = c.addr_lens[i] == a->ai_addrlen && std::memcmp(&c.addrs[i], &st, a->ai_addrlen) == 0;
        if (seen) continue;
        c.addrs[c.addr_count] = st;
        c.addr_lens[c.addr_count] = static_cast<socklen_t>(a->ai_addrlen);
        ++c.addr_count;
    }
    freeaddrinfo(res);
}

// A socket for the family, bound to the local port when one is asked for.
int open_socket(int family, uint16_t local_port, bool keepalive) {
    int fd = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int one = 1;
    if (keepalive) setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    // Urgent data stays in the stream, where the telnet Synch's DM marks it.
    setsockopt(fd, SOL_SOCKET, SO_OOBINLINE, &one, sizeof one);
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (local_port == 0) return fd;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage from{};
    socklen_t len;
    if (family == AF_INET6) {
        auto& f6 = reinterpret_cast<sockaddr_in6&>(from);
        f6.sin6_family = AF_INET6;
        f6.sin6_port = htons(local_port);
        f6.sin6_addr = in6addr_any;
        len = sizeof f6;
    } else {
        auto& f4 = reinterpret_cast<sockaddr_in&>(from);
        f4.sin_family = AF_INET;
        f4.sin_port = htons(local_port);
        f4.sin_addr.s_addr = htonl(INADDR_ANY);
        len = sizeof f4;
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&from), len) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool posix_machine_impl::resolve_v6(const char* name, char* text, size_t size) {
    return first_address_text(name, AF_INET6, 0, text, size);
}

bool posix_machine_impl::parse_v6(const char* text, char* out, size_t size) {
    return std::strchr(text, ':') && first_address_text(text, AF_INET6, AI_NUMERICHOST, out, size);
}

posix_conn* posix_machine_impl::get(int handle) {
    if (handle < 0 || handle >= POSIX_MAX_CONNS || !conn_used[handle]) return nullptr;
    return &conns[handle];
}

// Starts a connect to the next address of the list; false when none is left
// (the reason of the last failure stays). A connect that fails at once goes
// on to the following address.
bool posix_machine_impl::connect_next(posix_conn& c) {
    while (c.addr_next < c.addr_count) {
        if (c.fd >= 0) ::close(c.fd);
        const sockaddr_storage& to = c.addrs[c.addr_next];
        socklen_t to_len = c.addr_lens[c.addr_next];
        ++c.addr_next;
        c.fd = open_socket(to.ss_family, c.local_port, c.keepalive);
        if (c.fd < 0) {
            c.reason = reason_for_errno(errno);
            continue;
        }
        if (connect(c.fd, reinterpret_cast<const sockaddr*>(&to), to_len) == 0) {
            c.ph = posix_conn::phase::up;
            return true;
        }
        if (errno == EINPROGRESS) {
            c.ph = posix_conn::phase::connecting;
            return true;
        }
        c.reason = reason_for_errno(errno);
    }
    c.ph = posix_conn::phase::done;
    return false;
}

int posix_machine_impl::open(const machine_open_params& p) {
    int h = 0;
    while (h < POSIX_MAX_CONNS && conn_used[h]) ++h;
    if (h == POSIX_MAX_CONNS) return -1;
    posix_conn& c = conns[h];
    c = posix_conn{};
    add_addresses(c, p.remote_addr, p.remote_port, true);
    if (c.addr_count == 0) return -1;
    add_addresses(c, p.remote_name, p.remote_port, false);
    c.local_port = p.local_port;
    c.keepalive = p.keepalive;
    // Every address failing at once is a failed connection, not a failed
    // open; only a socket that cannot be made at all is the latter.
    if (!connect_next(c) && c.fd < 0) {
        c = posix_conn{};
        return -1;
    }
    conn_used[h] = true;
    return h;
}

bool posix_machine_impl::peer_address(int handle, char* text, size_t size) {
    posix_conn* c = get(handle);
    if (!c || c->addr_next == 0) return false;
    // connect_next has moved past the address it connected to.
    const sockaddr_storage& to = c->addrs[c->addr_next - 1];
    return getnameinfo(reinterpret_cast<const sockaddr*>(&to), c->addr_lens[c->addr_next - 1], text,
                       static_cast<socklen_t>(size), nullptr, 0, NI_NUMERICHOST) == 0;
}

void posix_machine_impl::conn_read(posix_conn& c) {
    if (c.buf_pos < c.buf_len || c.peer_fin || !c.maybe_readable) return;
    ssize_t n = ::recv(c.fd, c.buf, sizeof c.buf, MSG_DONTWAIT);
    if (n > 0) {
        c.buf_pos = 0;
        c.buf_len = static_cast<int>(n);
        // A read that did not fill the buffer took all the socket held:
        // the next poll tells when more comes, so no read is spent finding
        // nothing before the bytes are shown.
        if (static_cast<size_t>(n) < sizeof c.buf) c.maybe_readable = false;
    } else if (n == 0) {
        c.peer_fin = true;
        c.drain = false;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        c.maybe_readable = false;
        if (c.drain) c.drain = false;   // after a reset nothing more comes
    } else if (errno != EINTR) {
        // A reset seen by a send already gave the reason.
        if (!c.drain) c.reason = reason_for_errno(errno);
        c.ph = posix_conn::phase::done;
        c.drain = false;
    }
}

void conn_broken(posix_conn& c, int err) {
    if (c.ph == posix_conn::phase::done) return;
    if (err == 0) {
        socklen_t len = sizeof err;
        getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &err, &len);
    }
    c.ph = posix_conn::phase::done;
    c.reason = reason_for_errno(err ? err : ECONNRESET);
    // What the peer sent before the reset can still be read and shown.
    c.drain = !c.peer_fin;
    c.maybe_readable = true;
    c.send_blocked = false;
}

int posix_machine_impl::state(int handle) {
    posix_conn* c = get(handle);
    if (!c) return CONN_UNUSED;
    switch (c->ph) {
    case posix_conn::phase::connecting: {
        pollfd p{c->fd, POLLOUT, 0};
        if (poll(&p, 1, 0) <= 0) return CONN_CONNECTING;
        int err = 0;
        socklen_t len = sizeof err;
        getsockopt(c->fd, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err == 0) {
            c->ph = posix_conn::phase::up;
            return CONN_ESTABLISHED;
        }
        c->reason = reason_for_errno(err);
        if (connect_next(*c)) return c->ph == posix_conn::phase::up ? CONN_ESTABLISHED : CONN_CONNECTING;
        return CONN_CLOSED;
    }
    case posix_conn::phase::up:
        if (c->tx_len > 0 && !c->gather && !c->send_blocked) tx_push(*c);
        conn_read(*c);
        if (c->ph == posix_conn::phase::done) return CONN_CLOSED;
        return c->peer_fin ? CONN_PEER_CLOSED : CONN_ESTABLISHED;
    case posix_conn::phase::closing:
        // Whatever still arrives after our FIN is read and dropped; a few
        // reads a query at most, so a peer that never stops sending cannot
        // keep one query busy past the close timeout.
        for (int reads = 0; !c->peer_fin && reads < CLOSE_READS_PER_QUERY; ++reads) {
            c->buf_pos = c->buf_len = 0;
            conn_read(*c);
            if (c->ph == posix_conn::phase::done) return CONN_CLOSED;
            if (!c->maybe_readable) break;
        }
        c->buf_pos = c->buf_len = 0;
        if (c->peer_fin || monotonic_ms() - c->close_started_ms >= CLOSE_TIMEOUT_MS) {
            c->ph = posix_conn::phase::done;
            c->reason = CLOSE_USER;
            return CONN_CLOSED;
        }
        return CONN_PEER_CLOSED;
    case posix_conn::phase::done: return CONN_CLOSED;
    }
    return CONN_CLOSED;
}

int posix_machine_impl::reason(int handle) {
    posix_conn* c = get(handle);
    return c ? c->reason : CLOSE_NONE;
}

namespace {

// A refused send that only has to wait for room, not a broken connection.
bool send_would_wait(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

// As much of bytes as the gathering buffer has room for, behind what it
// holds; how many were taken.
int tx_take(posix_conn& c, const uint8_t* bytes, int count) {
    int n = POSIX_SEND_BUF - c.tx_len;
    if (n > count) n = count;
    if (n <= 0) return 0;
    if (n == 1) c.tx[c.tx_len] = bytes[0];   // a typed key, mostly
    else std::memcpy(c.tx + c.tx_len, bytes, static_cast<size_t>(n));
    c.tx_len += n;
    return n;
}

}  // namespace

void tx_push(posix_conn& c) {
    if (c.tx_len == 0) return;
    // A paste: keys still streaming in and a block of them gathered. While
    // more of it follows, the stack joins what it is given into full
    // segments; the waits that sleep end that, and what it holds leaves.
    if (c.gather && c.tx_len >= POSIX_PASTE_BYTES && !c.coalescing) {
        int off = 0;
        if (setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &off, sizeof off) == 0) c.coalescing = true;
    }
    ssize_t n = ::send(c.fd, c.tx, static_cast<size_t>(c.tx_len), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
        c.tx_len -= static_cast<int>(n);
        std::memmove(c.tx, c.tx + n, static_cast<size_t>(c.tx_len));
        if (c.tx_len > 0) c.send_blocked = true;
    } else if (n < 0 && send_would_wait(errno)) {
        c.send_blocked = true;
    } else if (n < 0) {
        c.tx_len = 0;
        conn_broken(c, errno);
    }
}

int posix_machine_impl::send(int handle, const uint8_t* bytes, int count) {
    posix_conn* c = get(handle);
    if (c && c->gather && c->ph == posix_conn::phase::up && count > 0 &&
        count <= POSIX_SEND_BUF - c->tx_len)
        return tx_take(*c, bytes, count);
    return send_slow(c, bytes, count);
}

int posix_machine_impl::send_each(int handle, const uint8_t* bytes, int count) {
    posix_conn* c = get(handle);
    int done = 0;
    // What the gathering buffer has room for is what one send a byte would
    // have put there; the rest takes the ordinary way.
    if (c && c->gather && c->ph == posix_conn::phase::up) done = tx_take(*c, bytes, count);
    return done + machine::send_each(handle, bytes + done, count - done);
}

int posix_machine_impl::send_slow(posix_conn* c, const uint8_t* bytes, int count) {
    if (!c || c->ph != posix_conn::phase::up) return -1;
    if (c->gather) {
        tx_push(*c);
        return tx_take(*c, bytes, count);
    }
    // Bytes gathered earlier go first; while they cannot, nothing is taken.
    tx_push(*c);
    if (c->ph != posix_conn::phase::up) return -1;
    if (c->tx_len > 0) return 0;
    ssize_t n = ::send(c->fd, bytes, static_cast<size_t>(count), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return static_cast<int>(n);
    if (send_would_wait(errno)) {
        c->send_blocked = true;
        return 0;
    }
    conn_broken(*c, errno);
    return -1;
}

void posix_machine_impl::send_gather(int handle, bool on) {
    posix_conn* c = get(handle);
    if (!c) return;
    c->gather = on;
    if (!on) tx_push(*c);
}

void end_coalescing(posix_conn& c) {
    int one = 1;
    setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    c.coalescing = false;
}

int posix_machine_impl::recv(int handle, uint8_t* buf, int count) {
    posix_conn* c = get(handle);
    if (!c) return -1;
    if (c->ph != posix_conn::phase::up && !c->drain && c->buf_pos >= c->buf_len) return 0;
    conn_read(*c);
    int n = c->buf_len - c->buf_pos;
    if (n > count) n = count;
    if (n <= 0) return 0;
    std::memcpy(buf, c->buf + c->buf_pos, static_cast<size_t>(n));
    c->buf_pos += n;
    return n;
}

void posix_machine_impl::close(int handle) {
    posix_conn* c = get(handle);
    if (!c) return;
    if (c->ph == posix_conn::phase::up) {
        waits.stop_coalescing();
        // Bytes already taken leave before the FIN, as long as the peer
        // reads them within the close timeout; the wait pushes them as
        // room comes.
        long until = monotonic_ms() + CLOSE_TIMEOUT_MS;
        tx_push(*c);
        while (c->tx_len > 0 && c->ph == posix_conn::phase::up && monotonic_ms() < until)
            waits.wait(WAIT_SEND, until);
        c->tx_len = 0;
        shutdown(c->fd, SHUT_WR);
        c->ph = posix_conn::phase::closing;
        c->close_started_ms = monotonic_ms();
        c->maybe_readable = true;
    } else if (c->ph == posix_conn::phase::connecting) {
        c->ph = posix_conn::phase::done;
        c->reason = CLOSE_USER;
    }
}

void posix_machine_impl::release(int handle) {
    posix_conn* c = get(handle);
    if (!c) return;
    ::close(c->fd);
    *c = posix_conn{};
    conn_used[handle] = false;
}
