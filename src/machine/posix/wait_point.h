// The one place the POSIX machine sleeps. It owns what a wait looks at: the
// keyboard's descriptor and whether it has ended, the connections' sockets,
// what the last look at the terminal found, the timers, and the flags the
// signal handlers set. Every wait of the machine is one call of wait().
#pragma once

#include <csignal>
#include <cstdint>

#include "machine/posix/conn.h"
#include "machine/posix/key_decoder.h"
#include "machine/posix/text_stream.h"

long monotonic_ms();
// A clock that lags by a tick at most and costs less to read.
long coarse_ms();

// What a wait is for, a bit each. It ends when one of them comes, at its
// deadline, or when a timer falls due.
enum wait_for : uint8_t {
    WAIT_KEY = 0x01,       // a key: the terminal's input is read into the decoder
    WAIT_KEY_LEFT = 0x02,  // a key waiting, left unread on the terminal for the next program
    WAIT_RECV = 0x04,      // a connection has bytes or its end, or its connect has finished
    WAIT_SEND = 0x08,      // a connection can take bytes again, or has failed
    WAIT_WINDOW = 0x10,    // the window's size changed, also just before the wait
    // The look of a loop busy with other work: no sleep, the terminal and the
    // connections looked at together, and not every time (see look_due).
    WAIT_BUSY = 0x20,
};

// What ended a wait, a bit each; none: the deadline passed.
enum wait_woke : uint8_t {
    WOKE_DEADLINE = 0,
    WOKE_KEY = 0x01,
    WOKE_RECV = 0x02,
    WOKE_SEND = 0x04,
    WOKE_WINDOW = 0x08,
    WOKE_TIMER = 0x10,
    WOKE_KEYS_ENDED = 0x20,   // the keyboard is at its end and nothing of it waits
};

// The timers a wait also ends for, besides the decoder's own pause for a
// lone ESC: the machine's (machine.h).
using wait_timer = machine_timer;
constexpr int WAIT_TIMERS = MACHINE_TIMERS;

class wait_point {
  public:
    // Looks of a busy loop: at most this often, so a flood from the host
    // costs no system call per turn.
    static constexpr long LOOK_INTERVAL_MS = 5;
    // A read of the terminal this long was a paste, not typing.
    static constexpr long STREAM_BYTES = 64;

    wait_point(key_decoder& keys, posix_conn* conns, const bool* conn_used, int conn_count)
        : keys_(keys), conns_(conns), conn_used_(conn_used), conn_count_(conn_count) {}
    wait_point(const wait_point&) = delete;
    wait_point& operator=(const wait_point&) = delete;

    void set_keyboard(int fd) { kb_fd_ = fd; }
    // Flushed before a wait sleeps: nothing shown waits behind it.
    void set_output(text_stream* out) { out_ = out; }
    // stop: nonzero once a terminating signal came, given to act (which
    // ends the program); wake: set by a window change, cleared by the wait
    // it ends.
    void set_signals(const volatile sig_atomic_t* stop, volatile sig_atomic_t* wake, void (*act)(int sig)) {
        stop_ = stop;
        wake_ = wake;
        act_ = act;
    }

    // Waits for what (wait_for bits) until deadline_ms on the monotonic
    // clock (a past one: a look without sleeping). Returns wait_woke bits.
    int wait(unsigned what, long deadline_ms);

    // How long a wait for what may sleep at now: up to its deadline, the
    // lone ESC's pause (when keys are wanted) or the first armed timer.
    int sleep_ms(unsigned what, long deadline_ms, long now_ms) const;

    // A terminating signal that arrived is acted on.
    void act_on_signals() {
        if (stop_ && *stop_ && act_) act_(*stop_);
    }
    // A key can still come: the terminal is open, or a key or a lone ESC waits.
    bool keyboard_alive() const;
    bool keyboard_ended() const { return kb_ended_; }

    void arm(wait_timer t, long at_ms) {
        timers_[t] = at_ms;
        armed_[t] = true;
        fired_[t] = false;
    }
    void disarm(wait_timer t) { armed_[t] = fired_[t] = false; }
    bool due(wait_timer t, long now_ms) const { return armed_[t] && now_ms >= timers_[t]; }
    // Whether a wait or a look found the timer due since it was armed; a
    // timer found due is disarmed, so it ends one wait only. Told once.
    bool take_fired(wait_timer t) {
        bool f = fired_[t];
        fired_[t] = false;
        return f;
    }

    bool any_coalescing() const;
    void stop_coalescing();

  private:
    bool look_due();
    int ready_now(unsigned what, long now);
    int poll_once(unsigned what, int timeout_ms);
    short socket_events(const posix_conn& c, unsigned what) const;
    int socket_ready(posix_conn& c, short revents, unsigned what);
    int keyboard_ready(unsigned what, short revents);
    void read_keys();
    void keys_seen(long n);
    bool something_to_take() const;
    void push_gathered();
    int timers_due(long now);

    key_decoder& keys_;
    posix_conn* conns_;
    const bool* conn_used_;
    int conn_count_;
    int kb_fd_ = 0;
    bool kb_ended_ = false;
    text_stream* out_ = nullptr;
    const volatile sig_atomic_t* stop_ = nullptr;
    volatile sig_atomic_t* wake_ = nullptr;
    void (*act_)(int sig) = nullptr;

    // What the last look at the terminal found. A block of bytes (a paste
    // coming in): the next look is not put off. Less (keys typed): what
    // they send leaves before the terminal is looked at again.
    bool keys_streaming_ = false;
    bool keys_typed_ = false;
    long last_look_ms_ = -LOOK_INTERVAL_MS;

    long timers_[WAIT_TIMERS] = {};
    bool armed_[WAIT_TIMERS] = {};
    bool fired_[WAIT_TIMERS] = {};
};
