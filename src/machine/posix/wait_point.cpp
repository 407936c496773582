// The one wait: a single poll over the keyboard and the connections, up to
// the nearest of the caller's deadline, the lone ESC's pause and the timers;
// what it found is noted where the machine reads it.
#include "machine/posix/wait_point.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace {

long clock_read_ms(clockid_t id) {
    struct timespec ts;
    clock_gettime(id, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

}  // namespace

long monotonic_ms() { return clock_read_ms(CLOCK_MONOTONIC); }

long coarse_ms() { return clock_read_ms(CLOCK_MONOTONIC_COARSE); }

bool wait_point::keyboard_alive() const {
    return !kb_ended_ || !keys_.empty() || keys_.ms_until_tick(monotonic_ms()) >= 0;
}

bool wait_point::any_coalescing() const {
    for (int h = 0; h < conn_count_; ++h)
        if (conn_used_[h] && conns_[h].coalescing) return true;
    return false;
}

void wait_point::stop_coalescing() {
    for (int h = 0; h < conn_count_; ++h)
        if (conn_used_[h] && conns_[h].coalescing) end_coalescing(conns_[h]);
}

int wait_point::wait(unsigned what, long deadline_ms) {
    act_on_signals();
    if (what & WAIT_BUSY) {
        if (!look_due()) return keys_.empty() ? WOKE_DEADLINE : WOKE_KEY;
        return poll_once(what, 0);
    }
    if (out_) out_->flush();
    long now = monotonic_ms();
    if (int ready = ready_now(what, now)) return ready;
    if (any_coalescing()) {
        // Mid-paste the next piece is mostly there already; once no key
        // is, the stack stops joining sends and what it holds leaves, so
        // no wait sleeps with a segment held back.
        if (what & WAIT_KEY) {
            int woke = poll_once(what & ~WAIT_WINDOW, 0);
            if (woke & WOKE_KEY) return woke;
        }
        stop_coalescing();
    }
    push_gathered();
    // Nothing can end a wait for keys alone on a keyboard at its end.
    if ((what & ~WAIT_KEY) == 0 && kb_ended_ && keys_.ms_until_tick(now) < 0) return WOKE_KEYS_ENDED;
    int timeout = (what & WAIT_RECV) && something_to_take() ? 0 : sleep_ms(what, deadline_ms, now);
    return poll_once(what, timeout);
}

// A busy loop's look is put off while the last one is recent, unless keys
// stream in or a lone ESC falls due; keys typed just now are looked past
// once, so what they send leaves before the terminal is read again.
bool wait_point::look_due() {
    if (!keys_.empty()) return false;
    if (keys_typed_) {
        keys_typed_ = false;
        return false;
    }
    // The coarse clock is enough here, also for a lone ESC that is due: it
    // lags by a tick at most, and it keeps a second clock read off the turn.
    long now = coarse_ms();
    if (!keys_streaming_ && now - last_look_ms_ < LOOK_INTERVAL_MS && keys_.ms_until_tick(now) != 0) return false;
    last_look_ms_ = now;
    // What the host sent so far is shown before the look: an echo does not
    // wait behind it. Mid-paste the looks come every turn and the echo goes
    // out in larger pieces.
    if (!keys_streaming_ && out_) out_->flush();
    return true;
}

// What is there before any poll: keys already decoded, a window change
// that came before the wait, a timer already due.
int wait_point::ready_now(unsigned what, long now) {
    int woke = timers_due(now);
    if ((what & WAIT_KEY) && !keys_.empty()) woke |= WOKE_KEY;
    if ((what & WAIT_KEY_LEFT) && (!keys_.empty() || keys_.ms_until_tick(now) >= 0)) woke |= WOKE_KEY;
    if ((what & WAIT_WINDOW) && wake_ && *wake_) {
        *wake_ = 0;
        woke |= WOKE_WINDOW;
    }
    return woke;
}

int wait_point::sleep_ms(unsigned what, long deadline, long now) const {
    long t = deadline > now ? deadline - now : 0;
    if (what & WAIT_KEY) {
        int pause = keys_.ms_until_tick(now);
        if (pause >= 0 && pause < t) t = pause;
    }
    for (int i = 0; i < WAIT_TIMERS; ++i)
        if (armed_[i] && timers_[i] - now < t) t = timers_[i] > now ? timers_[i] - now : 0;
    return t > INT_MAX ? INT_MAX : static_cast<int>(t);
}

int wait_point::timers_due(long now) {
    int woke = 0;
    for (int i = 0; i < WAIT_TIMERS; ++i) {
        if (!armed_[i] || now < timers_[i]) continue;
        armed_[i] = false;
        fired_[i] = true;
        woke = WOKE_TIMER;
    }
    return woke;
}

bool wait_point::something_to_take() const {
    for (int h = 0; h < conn_count_; ++h) {
        if (!conn_used_[h]) continue;
        const posix_conn& c = conns_[h];
        if (c.ph == posix_conn::phase::done) continue;
        if (c.buf_pos < c.buf_len || (c.maybe_readable && !c.peer_fin && c.ph != posix_conn::phase::connecting))
            return true;
    }
    return false;
}

// Nothing taken stays behind while the program sleeps.
void wait_point::push_gathered() {
    for (int h = 0; h < conn_count_; ++h) {
        posix_conn& c = conns_[h];
        if (conn_used_[h] && c.ph == posix_conn::phase::up && c.tx_len > 0 && !c.send_blocked) tx_push(c);
    }
}

short wait_point::socket_events(const posix_conn& c, unsigned what) const {
    if (c.ph == posix_conn::phase::done) return 0;
    bool up = c.ph == posix_conn::phase::up;
    short ev = 0;
    if (what & (WAIT_RECV | WAIT_BUSY)) {
        if (c.ph == posix_conn::phase::connecting) ev = POLLOUT;
        else if (!c.peer_fin) ev = POLLIN;
        // Bytes that wait for room go as soon as there is some.
        if (up && (c.send_blocked || c.tx_len > 0)) ev |= POLLOUT;
    }
    if ((what & WAIT_SEND) && up) ev |= POLLOUT;
    return ev;
}

int wait_point::socket_ready(posix_conn& c, short revents, unsigned what) {
    int woke = 0;
    if (revents & (POLLIN | POLLHUP | POLLERR)) {
        c.maybe_readable = true;
        woke |= WOKE_RECV;
    }
    // A caller waiting to send reads nothing: a reset or hang-up is the
    // connection's end now, for its next send to see.
    if ((what & WAIT_SEND) && (revents & (POLLERR | POLLHUP | POLLNVAL))) {
        conn_broken(c, 0);
        return woke | WOKE_SEND;
    }
    if (revents & (POLLOUT | POLLERR | POLLHUP)) {
        bool connecting = c.ph == posix_conn::phase::connecting;
        c.send_blocked = false;
        if (c.ph == posix_conn::phase::up) tx_push(c);
        woke |= connecting ? WOKE_RECV : WOKE_SEND;
    }
    return woke;
}

int wait_point::keyboard_ready(unsigned what, short revents) {
    if (what & (WAIT_KEY | WAIT_BUSY)) {
        read_keys();
        return 0;
    }
    // Looked at, not read: the key is left for the next program.
    int avail = 0;
    if (ioctl(kb_fd_, FIONREAD, &avail) != 0) {
        // Input that cannot tell how much waits: read it as before.
        read_keys();
        keys_.tick(monotonic_ms());
        return keys_.empty() ? 0 : WOKE_KEY;
    }
    if (avail > 0) return WOKE_KEY;
    if (revents & (POLLHUP | POLLERR | POLLNVAL)) kb_ended_ = true;
    return 0;
}

int wait_point::poll_once(unsigned what, int timeout_ms) {
    constexpr int MAX_FDS = POSIX_MAX_CONNS + 1;
    pollfd fds[MAX_FDS];
    int conn_of[MAX_FDS];
    int n = 0;
    bool kb = (what & (WAIT_KEY | WAIT_KEY_LEFT | WAIT_BUSY)) && !kb_ended_;
    if (kb) fds[n++] = pollfd{kb_fd_, POLLIN, 0};
    for (int h = 0; h < conn_count_ && h < POSIX_MAX_CONNS; ++h) {
        if (!conn_used_[h]) continue;
        short ev = socket_events(conns_[h], what);
        if (!ev) continue;
        conn_of[n] = h;
        fds[n++] = pollfd{conns_[h].fd, ev, 0};
    }
    int r = poll(n ? fds : nullptr, static_cast<nfds_t>(n), timeout_ms);
    // A signal that ended the poll is acted on here, with the terminal
    // restored, instead of in its handler.
    act_on_signals();
    int woke = 0;
    short kb_revents = 0;
    for (int i = 0; r > 0 && i < n; ++i) {
        if (!fds[i].revents) continue;
        if (kb && i == 0) kb_revents = fds[i].revents;
        else woke |= socket_ready(conns_[conn_of[i]], fds[i].revents, what);
    }
    bool reads_keys = what & (WAIT_KEY | WAIT_BUSY);
    if (kb_revents) woke |= keyboard_ready(what, kb_revents);
    else if (reads_keys) keys_seen(0);
    if (reads_keys) {
        keys_.tick(monotonic_ms());
        if (!keys_.empty()) woke |= WOKE_KEY;
        else if (!keyboard_alive()) woke |= WOKE_KEYS_ENDED;
    }
    if ((what & WAIT_WINDOW) && wake_ && *wake_) {
        *wake_ = 0;
        woke |= WOKE_WINDOW;
    }
    for (int i = 0; i < WAIT_TIMERS; ++i)
        if (armed_[i]) return woke | timers_due(monotonic_ms());
    return woke;
}

// One read takes what a pseudo-terminal holds, so a paste costs a system
// call per 4 KiB.
void wait_point::read_keys() {
    uint8_t raw[4096];
    ssize_t n = ::read(kb_fd_, raw, sizeof raw);
    if (n > 0) keys_.feed(raw, static_cast<size_t>(n), monotonic_ms());
    else if (n == 0 || (errno != EINTR && errno != EAGAIN)) kb_ended_ = true;
    keys_seen(n);
}

void wait_point::keys_seen(long n) {
    keys_streaming_ = n >= STREAM_BYTES;
    keys_typed_ = n > 0 && !keys_streaming_;
}
