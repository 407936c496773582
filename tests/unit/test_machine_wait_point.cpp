// The POSIX machine's one wait point, in process: a pseudo-terminal plays the
// keyboard and a socket pair the connection. Every wait that should end
// early has a deadline of seconds, so one that does not wake fails by its
// result instead of hanging.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "machine/posix/wait_point.h"

namespace {

constexpr long WAKES_MS = 10000;    // a wait that must end early
constexpr long SLEEPS_MS = 30;      // a wait that must run to its deadline

volatile sig_atomic_t stop_flag = 0;
volatile sig_atomic_t wake_flag = 0;
int acted_on = 0;

struct wait_rig {
    key_decoder keys;
    std::unique_ptr<posix_conn> conn{new posix_conn};
    bool used[1] = {false};
    wait_point waits{keys, conn.get(), used, 1};
    int master = -1, slave = -1;
    int peer = -1;   // the host's end of the connection

    wait_rig() {
        keys.configure(MK_PC98, false);
        master = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master, 0);
        grantpt(master);
        unlockpt(master);
        slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        EXPECT_GE(slave, 0);
        termios t{};
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
        waits.set_keyboard(slave);
        stop_flag = 0;
        wake_flag = 0;
        acted_on = 0;
        waits.set_signals(&stop_flag, &wake_flag, [](int sig) { acted_on = sig; });
    }
    ~wait_rig() {
        for (int fd : {master, slave, peer, conn->fd})
            if (fd >= 0) close(fd);
    }

    void connect() {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sv), 0);
        conn->fd = sv[0];
        conn->ph = posix_conn::phase::up;
        conn->maybe_readable = false;
        used[0] = true;
        peer = sv[1];
    }
    // Typed bytes reach the terminal's reading side a moment later; the rig
    // waits for them there, so a wait under test finds them at once.
    void type(const std::string& bytes) {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        pollfd p{slave, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, WAKES_MS), 1);
    }
    void host_sends(const std::string& bytes) { ASSERT_EQ(write(peer, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    int wait(unsigned what, long ms) { return waits.wait(what, monotonic_ms() + ms); }
    // Input on the terminal not read yet.
    int unread() {
        int n = 0;
        ioctl(slave, FIONREAD, &n);
        return n;
    }
    // The keys decoded so far, as their console bytes.
    std::string taken() {
        std::string s;
        for (int b; (b = keys.take_byte()) >= 0;) s += static_cast<char>(b);
        return s;
    }
};

enum class before { nothing, key, host_data, both, window_change, timer_due };

struct wake_case {
    const char* name;
    before event;
    unsigned what;
    int woke;
};

// What ends which wait. Cases that end at the deadline get a short one.
TEST(WaitPoint, WakesForWhatItWaitsFor) {
    const wake_case cases[] = {
        {"a key, keys wanted", before::key, WAIT_KEY, WOKE_KEY},
        {"a key, keys and data wanted", before::key, WAIT_KEY | WAIT_RECV, WOKE_KEY},
        {"host data, data wanted", before::host_data, WAIT_KEY | WAIT_RECV, WOKE_RECV},
        {"host data, keys only: not woken", before::host_data, WAIT_KEY, WOKE_DEADLINE},
        {"host data left unread, room to send", before::host_data, WAIT_KEY | WAIT_SEND, WOKE_SEND},
        {"both at once", before::both, WAIT_KEY | WAIT_RECV, WOKE_KEY | WOKE_RECV},
        {"a key left unread", before::key, WAIT_KEY_LEFT | WAIT_RECV, WOKE_KEY},
        {"a key, data only: not woken", before::key, WAIT_RECV, WOKE_DEADLINE},
        {"nothing: the deadline", before::nothing, WAIT_KEY | WAIT_RECV, WOKE_DEADLINE},
        {"a window change before the wait", before::window_change, WAIT_KEY | WAIT_RECV | WAIT_WINDOW, WOKE_WINDOW},
        {"a window change, not asked for", before::window_change, WAIT_KEY | WAIT_RECV, WOKE_DEADLINE},
        {"a timer already due", before::timer_due, WAIT_KEY, WOKE_TIMER},
    };
    for (const wake_case& c : cases) {
        SCOPED_TRACE(c.name);
        wait_rig r;
        r.connect();
        if (c.event == before::key || c.event == before::both) r.type("a");
        if (c.event == before::host_data || c.event == before::both) r.host_sends("host");
        if (c.event == before::window_change) wake_flag = 1;
        if (c.event == before::timer_due) r.waits.arm(TIMER_KEEPALIVE, monotonic_ms());
        EXPECT_EQ(r.wait(c.what, c.woke == WOKE_DEADLINE ? SLEEPS_MS : WAKES_MS), c.woke);
        // A key is read only by a wait that asked for keys.
        bool read = (c.what & WAIT_KEY) && (c.event == before::key || c.event == before::both);
        EXPECT_EQ(r.taken(), read ? "a" : "");
        if (c.event == before::key || c.event == before::both) {
            EXPECT_EQ(r.unread(), read ? 0 : 1);
        }
        // Socket data is noted for the next receive, never read by the wait.
        bool noted = (c.what & WAIT_RECV) && (c.event == before::host_data || c.event == before::both);
        EXPECT_EQ(r.conn->maybe_readable, noted);
        if (c.event == before::window_change) {
            EXPECT_EQ(wake_flag, (c.what & WAIT_WINDOW) ? 0 : 1);
        }
    }
}

// A wait already asleep is ended by the socket, by a key, and by a signal
// whose handler sets the window flag.
TEST(WaitPoint, WakesWhileAsleep) {
    enum class source { key, host_data, signal };
    const struct { source from; unsigned what; int woke; } cases[] = {
        {source::key, WAIT_KEY | WAIT_RECV, WOKE_KEY},
        {source::host_data, WAIT_KEY | WAIT_RECV, WOKE_RECV},
        {source::signal, WAIT_KEY | WAIT_RECV | WAIT_WINDOW, WOKE_WINDOW},
    };
    struct sigaction sa{}, old{};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = [](int) { wake_flag = 1; };
    sigaction(SIGUSR1, &sa, &old);
    for (const auto& c : cases) {
        wait_rig r;
        r.connect();
        pthread_t self = pthread_self();
        std::thread later([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (c.from == source::key) (void)!write(r.master, "k", 1);
            else if (c.from == source::host_data) r.host_sends("x");
            else pthread_kill(self, SIGUSR1);
        });
        int woke = r.wait(c.what, WAKES_MS);
        later.join();
        EXPECT_EQ(woke, c.woke);
    }
    sigaction(SIGUSR1, &old, nullptr);
}

// A terminating signal's flag is acted on by the wait, through the hook the
// machine gives it (which ends the program there).
TEST(WaitPoint, ActsOnATerminatingSignal) {
    wait_rig r;
    stop_flag = SIGTERM;
    r.wait(WAIT_KEY, 0);
    EXPECT_EQ(acted_on, SIGTERM);
}

// A lone ESC waits for the decoder's pause: the wait's sleep is cut to it,
// and the wait after the pause hands out the ESC key.
TEST(WaitPoint, LoneEscFallsDueWithinTheWait) {
    wait_rig r;
    long now = monotonic_ms();
    EXPECT_EQ(r.waits.sleep_ms(WAIT_KEY, now + WAKES_MS, now), WAKES_MS);
    r.type("\x1b");
    EXPECT_EQ(r.wait(WAIT_KEY, WAKES_MS) & WOKE_KEY, 0);   // read, not yet a key
    EXPECT_EQ(r.unread(), 0);
    now = monotonic_ms();
    int sleep = r.waits.sleep_ms(WAIT_KEY, now + WAKES_MS, now);
    EXPECT_GE(sleep, 0);
    EXPECT_LE(sleep, key_decoder::ESC_PAUSE_MS);
    // Data-only waits are not cut short by it.
    EXPECT_EQ(r.waits.sleep_ms(WAIT_RECV, now + WAKES_MS, now), WAKES_MS);
    int woke = 0;
    for (int i = 0; i < 3 && !(woke & WOKE_KEY); ++i) woke = r.wait(WAIT_KEY, WAKES_MS);
    EXPECT_EQ(woke, WOKE_KEY);
    EXPECT_EQ(r.taken(), "\x1b");
}

// Armed timers cut the sleep; the nearest one counts, a past deadline
// gives none.
TEST(WaitPoint, TimersAndDeadlines) {
    wait_rig r;
    const long now = 100000;
    EXPECT_EQ(r.waits.sleep_ms(WAIT_KEY, now - 5, now), 0);
    EXPECT_EQ(r.waits.sleep_ms(WAIT_KEY, now + 700, now), 700);
    r.waits.arm(TIMER_RECONNECT, now + 300);
    r.waits.arm(TIMER_HOLD, now + 200);
    EXPECT_EQ(r.waits.sleep_ms(WAIT_RECV, now + 700, now), 200);
    EXPECT_FALSE(r.waits.due(TIMER_HOLD, now + 199));
    EXPECT_TRUE(r.waits.due(TIMER_HOLD, now + 200));
    r.waits.disarm(TIMER_HOLD);
    EXPECT_EQ(r.waits.sleep_ms(WAIT_RECV, now + 700, now), 300);
    EXPECT_EQ(r.waits.sleep_ms(WAIT_RECV, now + 100, now), 100);
    r.waits.arm(TIMER_KEEPALIVE, monotonic_ms() + 20);
    EXPECT_EQ(r.wait(WAIT_KEY | WAIT_RECV, WAKES_MS), WOKE_TIMER);
}

// The keep-alive timer of an idle connection: the wait sleeps until it
// falls due, which is told once; fallen due it is disarmed, so the next
// wait sleeps to its deadline instead of spinning. Started again, it ends
// a wait again; stopped, it ends none.
TEST(WaitPoint, KeepAliveTimerEndsOneWaitAndIsToldOnce) {
    wait_rig r;
    r.connect();
    EXPECT_FALSE(r.waits.take_fired(TIMER_KEEPALIVE));
    r.waits.arm(TIMER_KEEPALIVE, monotonic_ms() + 20);
    EXPECT_EQ(r.wait(WAIT_KEY | WAIT_RECV | WAIT_WINDOW, WAKES_MS), WOKE_TIMER);
    EXPECT_TRUE(r.waits.take_fired(TIMER_KEEPALIVE));
    EXPECT_FALSE(r.waits.take_fired(TIMER_KEEPALIVE));
    EXPECT_EQ(r.wait(WAIT_KEY | WAIT_RECV | WAIT_WINDOW, SLEEPS_MS), WOKE_DEADLINE);
    EXPECT_FALSE(r.waits.take_fired(TIMER_KEEPALIVE));
    r.waits.arm(TIMER_KEEPALIVE, monotonic_ms() + 20);
    EXPECT_EQ(r.wait(WAIT_KEY | WAIT_RECV, WAKES_MS), WOKE_TIMER);
    EXPECT_TRUE(r.waits.take_fired(TIMER_KEEPALIVE));
    r.waits.arm(TIMER_KEEPALIVE, monotonic_ms() + 20);
    r.waits.disarm(TIMER_KEEPALIVE);
    EXPECT_EQ(r.wait(WAIT_KEY | WAIT_RECV, SLEEPS_MS), WOKE_DEADLINE);
    EXPECT_FALSE(r.waits.take_fired(TIMER_KEEPALIVE));
    // Host data wakes the wait first; the timer is not told before its time.
    r.waits.arm(TIMER_KEEPALIVE, monotonic_ms() + WAKES_MS);
    r.host_sends("x");
    EXPECT_EQ(r.wait(WAIT_KEY | WAIT_RECV, WAKES_MS), WOKE_RECV);
    EXPECT_FALSE(r.waits.take_fired(TIMER_KEEPALIVE));
}

// While the host floods the loop does not sleep: its busy looks notice the
// timer that fell due, and only the timer of its own.
TEST(WaitPoint, BusyLookNoticesATimerDue) {
    wait_rig r;
    r.connect();
    r.waits.arm(TIMER_KEEPALIVE, monotonic_ms() - 1);
    r.waits.arm(TIMER_RECONNECT, monotonic_ms() + WAKES_MS);
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * wait_point::LOOK_INTERVAL_MS));
    r.waits.wait(WAIT_BUSY, 0);
    EXPECT_TRUE(r.waits.take_fired(TIMER_KEEPALIVE));
    EXPECT_FALSE(r.waits.take_fired(TIMER_RECONNECT));
}

// A refused send waits for room: a full socket does not wake it, one the
// host has read from does, and a host that has gone ends the connection.
TEST(WaitPoint, RoomToSendAndAHostGone) {
    wait_rig r;
    r.connect();
    std::string block(4096, 'x');
    while (send(r.conn->fd, block.data(), block.size(), MSG_DONTWAIT) > 0) {}
    r.conn->send_blocked = true;
    EXPECT_EQ(r.wait(WAIT_KEY | WAIT_SEND, SLEEPS_MS), WOKE_DEADLINE);
    char sink[65536];
    while (read(r.peer, sink, sizeof sink) > 0) {}
    EXPECT_EQ(r.wait(WAIT_KEY | WAIT_SEND, WAKES_MS), WOKE_SEND);
    EXPECT_FALSE(r.conn->send_blocked);
    close(r.peer);
    r.peer = -1;
    EXPECT_NE(r.wait(WAIT_KEY | WAIT_SEND, WAKES_MS) & WOKE_SEND, 0);
    EXPECT_EQ(r.conn->ph, posix_conn::phase::done);
}

// A keyboard at its end: a wait for keys alone ends at once; with a
// connection to watch it still sleeps until the connection has something.
TEST(WaitPoint, KeyboardAtItsEnd) {
    wait_rig r;
    r.connect();
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    r.waits.set_keyboard(p[0]);
    close(p[1]);
    EXPECT_EQ(r.wait(WAIT_KEY, WAKES_MS), WOKE_KEYS_ENDED);
    EXPECT_TRUE(r.waits.keyboard_ended());
    EXPECT_FALSE(r.waits.keyboard_alive());
    EXPECT_EQ(r.wait(WAIT_KEY, WAKES_MS), WOKE_KEYS_ENDED);
    r.host_sends("late");
    EXPECT_EQ(r.wait(WAIT_KEY | WAIT_RECV, WAKES_MS), WOKE_RECV | WOKE_KEYS_ENDED);
    close(p[0]);
}

// A busy loop's look: keys typed just now are looked past once (what they
// send leaves first); after a block was read (a paste) the next look comes
// at once, however recent the last one.
TEST(WaitPoint, BusyLooksFollowWhatTheLastLookFound) {
    wait_rig r;
    r.type("a");
    EXPECT_EQ(r.wait(WAIT_KEY, WAKES_MS), WOKE_KEY);
    EXPECT_EQ(r.taken(), "a");
    r.type("b");
    EXPECT_EQ(r.wait(WAIT_BUSY, 0), WOKE_DEADLINE);
    EXPECT_EQ(r.unread(), 1);
    EXPECT_EQ(r.wait(WAIT_KEY, WAKES_MS), WOKE_KEY);
    EXPECT_EQ(r.taken(), "b");
    const std::string paste(200, 'p');
    r.type(paste);
    EXPECT_EQ(r.wait(WAIT_KEY, WAKES_MS), WOKE_KEY);
    EXPECT_EQ(r.taken(), paste);
    for (int i = 0; i < 3; ++i) {
        r.type(paste);
        EXPECT_EQ(r.wait(WAIT_BUSY, 0), WOKE_KEY);
        EXPECT_EQ(r.taken(), paste);
    }
    r.type("q");
    EXPECT_EQ(r.wait(WAIT_BUSY, 0), WOKE_KEY);
    EXPECT_EQ(r.taken(), "q");
    r.type("r");
    EXPECT_EQ(r.wait(WAIT_BUSY, 0), WOKE_DEADLINE);
    EXPECT_EQ(r.unread(), 1);
}

}  // namespace
