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
    case ECONNREFUSED: return 3;
    case ETIMEDOUT: return 4;
    case ECONNRESET:
    case EPIPE: return 1;
    default: return 5;   // unreachable in one way or another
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

posix_conn* posix_machine_impl::get(int handle) {
    if (handle < 0 || handle >= POSIX_MAX_CONNS || !conn_used[handle]) return nullptr;
    return &conns[handle];
}

int posix_machine_impl::open(const machine_open_params& p) {
    int h = 0;
    while (h < POSIX_MAX_CONNS && conn_used[h]) ++h;
    if (h == POSIX_MAX_CONNS) return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(p.remote_port);
    if (!p.remote_addr || inet_pton(AF_INET, p.remote_addr, &to.sin_addr) != 1) return -1;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (p.local_port != 0) {
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_port = htons(p.local_port);
        from.sin_addr.s_addr = htonl(INADDR_ANY);
        if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
            ::close(fd);
            return -1;
        }
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    posix_conn& c = conns[h];
    c = posix_conn{};
    c.fd = fd;
    conn_used[h] = true;
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        c.ph = posix_conn::phase::up;
    } else if (errno != EINPROGRESS) {
        c.ph = posix_conn::phase::done;
        c.reason = reason_for_errno(errno);
    }
    return h;
}

void posix_machine_impl::conn_read(posix_conn& c) {
    if (c.buf_pos < c.buf_len || c.peer_fin || !c.maybe_readable) return;
    ssize_t n = ::recv(c.fd, c.buf, sizeof c.buf, MSG_DONTWAIT);
    if (n > 0) {
        c.buf_pos = 0;
        c.buf_len = static_cast<int>(n);
    } else if (n == 0) {
        c.peer_fin = true;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        c.maybe_readable = false;
    } else if (errno != EINTR) {
        c.ph = posix_conn::phase::done;
        c.reason = reason_for_errno(errno);
    }
}

int posix_machine_impl::state(int handle) {
    posix_conn* c = get(handle);
    if (!c) return CONN_STATE_NONE;
    switch (c->ph) {
    case posix_conn::phase::connecting: {
        pollfd p{c->fd, POLLOUT, 0};
        if (poll(&p, 1, 0) <= 0) return 2;
        int err = 0;
        socklen_t len = sizeof err;
        getsockopt(c->fd, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err == 0) {
            c->ph = posix_conn::phase::up;
            return 5;
        }
        c->ph = posix_conn::phase::done;
        c->reason = reason_for_errno(err);
        return 9;
    }
    case posix_conn::phase::up:
        if (c->tx_len > 0 && !c->gather && !c->send_blocked) tx_push(*c);
        conn_read(*c);
        if (c->ph == posix_conn::phase::done) return 9;
        return c->peer_fin ? 6 : 5;
    case posix_conn::phase::closing:
        // Whatever still arrives after our FIN is read and dropped; a few
        // reads a query at most, so a peer that never stops sending cannot
        // keep one query busy past the close timeout.
        for (int reads = 0; !c->peer_fin && reads < CLOSE_READS_PER_QUERY; ++reads) {
            c->buf_pos = c->buf_len = 0;
            conn_read(*c);
            if (c->ph == posix_conn::phase::done) return 9;
            if (!c->maybe_readable) break;
        }
        c->buf_pos = c->buf_len = 0;
        if (c->peer_fin || monotonic_ms() - c->close_started_ms >= CLOSE_TIMEOUT_MS) {
            c->ph = posix_conn::phase::done;
            c->reason = 2;
            return 9;
        }
        return 6;
    case posix_conn::phase::done: return 9;
    }
    return 9;
}

int posix_machine_impl::reason(int handle) {
    posix_conn* c = get(handle);
    return c ? c->reason : 0;
}

void posix_machine_impl::tx_push(posix_conn& c) {
    if (c.tx_len == 0) return;
    ssize_t n = ::send(c.fd, c.tx, static_cast<size_t>(c.tx_len), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
        c.tx_len -= static_cast<int>(n);
        std::memmove(c.tx, c.tx + n, static_cast<size_t>(c.tx_len));
        if (c.tx_len > 0) c.send_blocked = true;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        c.send_blocked = true;
    } else if (n < 0) {
        c.tx_len = 0;   // the connection is broken; the next read reports how
    }
}

int posix_machine_impl::send(int handle, const uint8_t* bytes, int count) {
    posix_conn* c = get(handle);
    if (c && c->gather && c->ph == posix_conn::phase::up && count > 0 &&
        count <= POSIX_SEND_BUF - c->tx_len) {
        if (count == 1) c->tx[c->tx_len] = bytes[0];   // a typed key, mostly
        else std::memcpy(c->tx + c->tx_len, bytes, static_cast<size_t>(count));
        c->tx_len += count;
        return count;
    }
    return send_slow(c, bytes, count);
}

int posix_machine_impl::send_slow(posix_conn* c, const uint8_t* bytes, int count) {
    if (!c || c->ph != posix_conn::phase::up) return -1;
    if (c->gather) {
        tx_push(*c);
        int n = POSIX_SEND_BUF - c->tx_len;
        if (n > count) n = count;
        if (n <= 0) return 0;
        std::memcpy(c->tx + c->tx_len, bytes, static_cast<size_t>(n));
        c->tx_len += n;
        return n;
    }
    // Bytes gathered earlier go first; while they cannot, nothing is taken.
    tx_push(*c);
    if (c->tx_len > 0) return 0;
    ssize_t n = ::send(c->fd, bytes, static_cast<size_t>(count), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        c->send_blocked = true;
        return 0;
    }
    return -1;
}

void posix_machine_impl::send_gather(int handle, bool on) {
    posix_conn* c = get(handle);
    if (!c) return;
    c->gather = on;
    if (!on) tx_push(*c);
}

int posix_machine_impl::recv(int handle, uint8_t* buf, int count) {
    posix_conn* c = get(handle);
    if (!c) return -1;
    if (c->ph != posix_conn::phase::up && c->buf_pos >= c->buf_len) return 0;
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
        // Bytes already taken leave before the FIN, as long as the peer
        // reads them within the close timeout.
        long until = monotonic_ms() + CLOSE_TIMEOUT_MS;
        for (tx_push(*c); c->tx_len > 0 && monotonic_ms() < until; tx_push(*c)) {
            pollfd p{c->fd, POLLOUT, 0};
            if (poll(&p, 1, 100) < 0 && errno != EINTR) break;
        }
        c->tx_len = 0;
        shutdown(c->fd, SHUT_WR);
        c->ph = posix_conn::phase::closing;
        c->close_started_ms = monotonic_ms();
        c->maybe_readable = true;
    } else if (c->ph == posix_conn::phase::connecting) {
        c->ph = posix_conn::phase::done;
        c->reason = 2;
    }
}

void posix_machine_impl::release(int handle) {
    posix_conn* c = get(handle);
    if (!c) return;
    ::close(c->fd);
    *c = posix_conn{};
    conn_used[handle] = false;
}
