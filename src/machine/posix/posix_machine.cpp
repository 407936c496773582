// The POSIX back end: the terminal, the keyboard, waiting, signals, the
// child interpreter, and the choice of machine kind.
#include "machine/posix/posix_machine.h"

#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

namespace {

// The terminal as the program found it; put back on every way out.
struct termios saved_tio;
bool have_tio = false;
volatile sig_atomic_t tio_changed = 0;
volatile sig_atomic_t in_line_prompt = 0;
volatile sig_atomic_t pending_signal = 0;
const volatile uint8_t* break_va_mode = nullptr;
bool raw_wanted = false;
bool stdout_is_binary = false;

// Keyboard checks while the loop is busy with received data: at most this
// often, so a flood from the host costs no system call per turn.
constexpr long KEY_POLL_INTERVAL_MS = 5;

void restore_terminal() {
    if (have_tio && tio_changed) {
        tcsetattr(0, TCSANOW, &saved_tio);
        tio_changed = 0;
    }
}

void set_raw() {
    if (!have_tio) return;
    struct termios t = saved_tio;
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    t.c_cflag |= CS8;
    // Text mode of standard output: the terminal turns LF into CR LF,
    // unless /R0 asked for binary output.
    if (stdout_is_binary) t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    else t.c_oflag |= OPOST | ONLCR;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(0, TCSANOW, &t);
    tio_changed = 1;
}

void set_line_mode() {
    if (!have_tio) return;
    struct termios t = saved_tio;
    t.c_lflag |= ICANON | ECHO | ISIG;
    t.c_iflag |= ICRNL;
    t.c_oflag |= OPOST | ONLCR;
    tcsetattr(0, TCSANOW, &t);
    tio_changed = 1;
}

void on_terminate(int sig) { pending_signal = sig; }

void on_crash(int sig) {
    restore_terminal();
    signal(sig, SIG_DFL);
    raise(sig);
}

void on_break(int) {
    // In PC-88VA mode Ctrl-Break at a line prompt ends the program at once,
    // as DOS function 00h would; otherwise the interrupted read goes on.
    if (break_va_mode && *break_va_mode && in_line_prompt) {
        restore_terminal();
        _exit(0);
    }
}

uint8_t kind_from_environment() {
    const char* v = std::getenv("ZUMOKA_MACHINE");
    if (!v || !*v) return 1;
    if (!strcasecmp(v, "pc98")) return 1;
    if (!strcasecmp(v, "pc88va")) return 0;
    if (!strcasecmp(v, "ibmpc")) return 8;
    char* end = nullptr;
    long n = std::strtol(v, &end, 10);
    if (*end == '\0' && n >= 0 && n <= 15) return static_cast<uint8_t>(n);
    return 1;
}

}  // namespace

long monotonic_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

static long coarse_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

machine* posix_machine() {
    static posix_machine_impl m;
    std::setlocale(LC_ALL, "");
    bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    m.kind = kind_from_environment();
    m.out_stream.set_utf8(utf8);
    m.err_stream.set_utf8(utf8);
    m.keys.configure(m.kind, utf8);
    if (isatty(0) && tcgetattr(0, &saved_tio) == 0) have_tio = true;

    struct sigaction sa{};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_terminate;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    sa.sa_handler = on_crash;
    sa.sa_flags = SA_RESETHAND;
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(s, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    return &m;
}

void posix_machine_impl::err_write(const uint8_t* bytes, size_t count) {
    out_stream.flush();
    err_stream.write(bytes, count);
    err_stream.flush();
}

void posix_machine_impl::console_text(const uint8_t* text) {
    out_stream.write(text, std::strlen(reinterpret_cast<const char*>(text)));
}

void posix_machine_impl::stdout_binary() {
    stdout_is_binary = true;
    if (raw_wanted) set_raw();
}

int posix_machine_impl::screen_last_line() {
    struct winsize ws{};
    for (int fd : {1, 0, 2})
        if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0) return ws.ws_row - 1;
    return 23;
}

void posix_machine_impl::session_terminal(bool on) {
    // What is still buffered was written for the old modes (/R0 output must
    // not get CR LF from the restored terminal).
    out_stream.flush();
    err_stream.flush();
    raw_wanted = on;
    if (on) set_raw();
    else restore_terminal();
}

void posix_machine_impl::install_break_hook(const volatile uint8_t* va_mode) {
    break_va_mode = va_mode;
    struct sigaction sa{};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_break;
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
}

namespace {
long last_key_poll_ms = -KEY_POLL_INTERVAL_MS;
// The last look at the terminal found bytes: a paste or a held key is
// coming in, so the next look is not put off.
bool keys_streaming = false;
}

// Reads what the terminal has; poll said it is readable. One read takes what
// a pseudo-terminal holds, so a paste costs a system call per 4 KiB.
static void read_keys(posix_machine_impl& m, bool& stdin_eof) {
    uint8_t raw[4096];
    ssize_t n = ::read(0, raw, sizeof raw);
    if (n > 0) m.keys.feed(raw, static_cast<size_t>(n), monotonic_ms());
    else if (n == 0 || (errno != EINTR && errno != EAGAIN)) stdin_eof = true;
    keys_streaming = n > 0;
}

bool posix_machine_impl::fill_keys(int max_ms) {
    if (pending_signal) exit_program(128 + pending_signal);
    if (stdin_eof) return false;
    pollfd p{0, POLLIN, 0};
    int r = poll(&p, 1, max_ms);
    if (r > 0) read_keys(*this, stdin_eof);
    else keys_streaming = false;
    keys.tick(monotonic_ms());
    return !stdin_eof;
}

void posix_machine_impl::poll_all(int max_ms) {
    pollfd fds[POSIX_MAX_CONNS + 1];
    int handle_of[POSIX_MAX_CONNS + 1];
    int n = 0;
    if (!stdin_eof) fds[n++] = pollfd{0, POLLIN, 0};
    for (int h = 0; h < POSIX_MAX_CONNS; ++h) {
        if (!conn_used[h]) continue;
        posix_conn& c = conns[h];
        if (c.ph == posix_conn::phase::done) continue;
        short ev = 0;
        if (c.ph == posix_conn::phase::connecting) ev = POLLOUT;
        else if (!c.peer_fin) ev = POLLIN;
        if (c.send_blocked || c.tx_len > 0) ev |= POLLOUT;
        if (!ev) continue;
        handle_of[n] = h;
        fds[n++] = pollfd{c.fd, ev, 0};
    }
    int r = poll(fds, static_cast<nfds_t>(n), max_ms);
    if (pending_signal) exit_program(128 + pending_signal);
    bool key_ready = false;
    for (int i = 0; r > 0 && i < n; ++i) {
        short ev = fds[i].revents;
        if (fds[i].fd == 0) {
            key_ready = ev != 0;
            continue;
        }
        posix_conn& c = conns[handle_of[i]];
        if (ev & (POLLIN | POLLHUP | POLLERR)) c.maybe_readable = true;
        if (ev & (POLLOUT | POLLERR | POLLHUP)) {
            c.send_blocked = false;
            if (c.ph == posix_conn::phase::up) tx_push(c);
        }
    }
    if (key_ready) read_keys(*this, stdin_eof);
    else keys_streaming = false;
    keys.tick(monotonic_ms());
}

// Looks at the terminal, and the connections with it, when the last look is
// old enough or keys are streaming in.
static void poll_keys_if_due(posix_machine_impl& m) {
    if (!m.keys.empty()) return;
    long now = coarse_ms();
    // The coarse clock is enough here, also for a lone ESC that is due: it
    // lags by a tick at most, and it keeps a second clock read off the turn.
    if (!keys_streaming && now - last_key_poll_ms < KEY_POLL_INTERVAL_MS && m.keys.ms_until_tick(now) != 0)
        return;
    last_key_poll_ms = now;
    if (pending_signal) m.exit_program(128 + pending_signal);
    m.poll_all(0);
}

int posix_machine_impl::con_read_nowait() {
    poll_keys_if_due(*this);
    int b = keys.take_byte();
    return b < 0 ? 0 : b;
}

uint8_t posix_machine_impl::con_read_wait() {
    int b = keys.take_byte();
    return b >= 0 ? static_cast<uint8_t>(b) : con_wait_for_byte();
}

uint8_t posix_machine_impl::con_wait_for_byte() {
    for (;;) {
        int b = keys.take_byte();
        if (b >= 0) return static_cast<uint8_t>(b);
        out_stream.flush();
        int pause = keys.ms_until_tick(monotonic_ms());
        if (!fill_keys(pause >= 0 ? pause : 1000) && keys.empty()) return 0;
    }
}

bool posix_machine_impl::con_status() {
    poll_keys_if_due(*this);
    return !keys.empty();
}

bool posix_machine_impl::kb_sense() {
    poll_keys_if_due(*this);
    return !keys.empty();
}

uint8_t posix_machine_impl::kb_shift_state() { return keys.empty() ? 0 : keys.front().shift; }

uint8_t posix_machine_impl::kb_take_scan() { return keys.take_scan(); }

int posix_machine_impl::read_line(char* buf, int size) {
    out_stream.flush();
    // Keys typed ahead of the prompt start the line.
    int len = 0;
    bool ended = false;
    for (int b; !ended && (b = keys.take_byte()) >= 0;) {
        if (b == '\r' || b == '\n') ended = true;
        else if (len < size - 1) buf[len++] = static_cast<char>(b);
    }
    if (!ended) {
        if (raw_wanted) set_line_mode();
        in_line_prompt = 1;
        bool got_any = len > 0;
        for (;;) {
            char c;
            ssize_t n = ::read(0, &c, 1);
            if (n < 0 && errno == EINTR) {
                if (pending_signal) break;
                continue;
            }
            if (n <= 0) break;
            got_any = true;
            if (c == '\n') { ended = true; break; }
            if (c == '\r') continue;
            if (len < size - 1) buf[len++] = c;   // the rest of a long line is dropped
        }
        in_line_prompt = 0;
        if (raw_wanted) set_raw();
        if (pending_signal) exit_program(128 + pending_signal);
        if (!ended && !got_any) {
            buf[0] = '\0';
            return -1;
        }
    }
    buf[len] = '\0';
    return len;
}

void posix_machine_impl::wait_for_activity(int max_ms) {
    if (pending_signal) exit_program(128 + pending_signal);
    out_stream.flush();
    if (!keys.empty()) return;
    int timeout = max_ms;
    for (int h = 0; h < POSIX_MAX_CONNS; ++h) {
        if (!conn_used[h]) continue;
        posix_conn& c = conns[h];
        if (c.ph == posix_conn::phase::done) continue;
        // Nothing taken stays behind while the program sleeps.
        if (c.ph == posix_conn::phase::up && c.tx_len > 0 && !c.send_blocked) tx_push(c);
        if (c.buf_pos < c.buf_len || (c.maybe_readable && !c.peer_fin && c.ph != posix_conn::phase::connecting))
            return;  // there is something to take already
    }
    int pause = keys.ms_until_tick(monotonic_ms());
    if (pause >= 0 && pause < timeout) timeout = pause;
    poll_all(timeout);
}

bool posix_machine_impl::wait_for_key(int max_ms) {
    out_stream.flush();
    if (!keys.empty()) return true;
    int pause = keys.ms_until_tick(monotonic_ms());
    int timeout = pause >= 0 && pause < max_ms ? pause : max_ms;
    if (stdin_eof) {
        // A lone ESC read just before the end still becomes its key.
        if (pause < 0) return false;
        poll(nullptr, 0, timeout);
        keys.tick(monotonic_ms());
        return true;
    }
    fill_keys(timeout);
    return !keys.empty() || !stdin_eof || keys.ms_until_tick(monotonic_ms()) >= 0;
}

void posix_machine_impl::run_child() {
    out_stream.flush();
    const char* shell = std::getenv("COMSPEC");
    if (!shell || !*shell) shell = std::getenv("SHELL");
    if (!shell || !*shell) shell = "/bin/sh";
    restore_terminal();
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        signal(SIGHUP, SIG_DFL);
        execl(shell, shell, static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid > 0) {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }
    if (raw_wanted) set_raw();
}

void posix_machine_impl::exit_program(int status) {
    out_stream.flush();
    err_stream.flush();
    restore_terminal();
    std::exit(status);
}
