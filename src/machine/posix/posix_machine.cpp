// The POSIX back end: the terminal, the keyboard, signals, the
// child interpreter, and the choice of machine kind.
#include "machine/posix/posix_machine.h"

#include <langinfo.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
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
volatile sig_atomic_t window_resized = 0;
// A window change that came before the wait began still ends one wait.
volatile sig_atomic_t wake_pending = 0;
const volatile uint8_t* break_va_mode = nullptr;
bool raw_wanted = false;
bool stdout_is_binary = false;

// The modes the session set last (raw or line prompt), kept whole so a
// signal handler can put them back after a stop with one tcsetattr.
struct termios session_tio;
volatile sig_atomic_t have_session_tio = 0;

// Signals that end the program: each is noted and acted on at the next
// wait, or at once in the middle of a blocked terminal write.
constexpr int TERMINATING_SIGNALS[] = {SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2,
                                       SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF};
constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};

// What was ignored when the program started (as under nohup) stays ignored,
// for the program and for its child interpreter, as the invoker asked.
volatile sig_atomic_t ignored_at_start[NSIG] = {};

void note_ignored_at_start() {
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction now{};
        ignored_at_start[sig] =
            sigaction(sig, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN;
    }
}

// Installs sa for sig unless sig was ignored at start.
void take_signal(int sig, const struct sigaction& sa) {
    if (!ignored_at_start[sig]) sigaction(sig, &sa, nullptr);
}

void restore_terminal() {
    if (have_tio && tio_changed) {
        tcsetattr(0, TCSANOW, &saved_tio);
        tio_changed = 0;
    }
}

void apply_session_modes(const struct termios& t) {
    session_tio = t;
    have_session_tio = 1;
    tcsetattr(0, TCSANOW, &session_tio);
    tio_changed = 1;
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
    apply_session_modes(t);
}

void set_line_mode() {
    if (!have_tio) return;
    struct termios t = saved_tio;
    t.c_lflag |= ICANON | ECHO | ISIG;
    t.c_iflag |= ICRNL;
    t.c_oflag |= OPOST | ONLCR;
    apply_session_modes(t);
}

// The terminal's size from whichever standard descriptor is a terminal.
bool window_size(struct winsize& ws) {
    for (int fd : {1, 0, 2})
        if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) return true;
    return false;
}

// The window's size as the program last knew it. While another process
// group has the terminal (the program stopped, a child shell with job
// control) a resize sends SIGWINCH there, not here: on return a size that
// differs is a window change all the same.
volatile sig_atomic_t known_rows = 0;
volatile sig_atomic_t known_cols = 0;

// Both are called from signal handlers: ioctl only, no locks.
bool note_window_size() {
    struct winsize ws{};
    if (!window_size(ws)) return false;
    bool changed = ws.ws_row != known_rows || ws.ws_col != known_cols;
    known_rows = ws.ws_row;
    known_cols = ws.ws_col;
    return changed;
}

void window_after_absence() {
    if (note_window_size()) {
        window_resized = 1;
        wake_pending = 1;
    }
}

void on_terminate(int sig) {
    // A second signal while the first is still pending means the program
    // is stuck where it cannot look at the flag: end now.
    if (pending_signal) {
        restore_terminal();
        _exit(128 + pending_signal);
    }
    pending_signal = sig;
}

void on_quit(int sig) {
    // Ctrl-\ at a line prompt is a key like Ctrl-C there, not an end.
    if (in_line_prompt) {
        if (break_va_mode && *break_va_mode) {
            restore_terminal();
            _exit(0);
        }
        return;
    }
    on_terminate(sig);
}

// Job control: the shell gets its terminal back before the stop, and the
// session's modes come back with SIGCONT.
void on_stop(int) {
    int saved_errno = errno;
    bool changed = have_tio && tio_changed;
    if (changed) tcsetattr(0, TCSANOW, &saved_tio);
    signal(SIGTSTP, SIG_DFL);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(SIGTSTP);
    // Running again.
    struct sigaction sa{};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_stop;
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &sa, nullptr);
    if (changed && have_session_tio) tcsetattr(0, TCSANOW, &session_tio);
    errno = saved_errno;
}

void on_continue(int) {
    // Also after a SIGSTOP, which no handler sees: the modes may have been
    // changed by the shell meanwhile.
    int saved_errno = errno;
    if (have_tio && tio_changed && have_session_tio) tcsetattr(0, TCSANOW, &session_tio);
    window_after_absence();
    errno = saved_errno;
}

// Also ends a poll early (EINTR), so the session reports the new size at once.
void on_window_change(int) {
    int saved_errno = errno;
    note_window_size();
    window_resized = 1;
    wake_pending = 1;
    errno = saved_errno;
}

struct sigaction crash_action;

void on_crash(int sig, siginfo_t* info, void*) {
    // A fault cannot be ignored, so the terminal is put back whatever the
    // start-up disposition; the signal sent by another process stays
    // ignored when it was.
    if (ignored_at_start[sig] && info && info->si_code <= 0) {
        sigaction(sig, &crash_action, nullptr);
        return;
    }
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
    if (!v || !*v) return MK_PC98;
    if (!strcasecmp(v, "pc98")) return MK_PC98;
    if (!strcasecmp(v, "pc88va")) return MK_PC88VA;
    if (!strcasecmp(v, "ibmpc")) return MK_IBMPC;
    char* end = nullptr;
    long n = std::strtol(v, &end, 10);
    if (*end == '\0' && n >= 0 && n <= MK_KIND_MASK) return static_cast<uint8_t>(n);
    return MK_PC98;
}

}  // namespace

machine* posix_machine() {
    static posix_machine_impl m;
    std::setlocale(LC_ALL, "");
    bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    m.kind = kind_from_environment();
    m.out_stream.set_utf8(utf8);
    m.err_stream.set_utf8(utf8);
    m.keys.configure(m.kind, utf8);
    if (isatty(0) && tcgetattr(0, &saved_tio) == 0) have_tio = true;

    note_ignored_at_start();
    note_window_size();
    // No SA_RESTART: a terminating signal interrupts a blocked read or write.
    struct sigaction sa{};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_terminate;
    for (int s : TERMINATING_SIGNALS) take_signal(s, sa);
    sa.sa_handler = on_quit;
    take_signal(SIGQUIT, sa);
    sa.sa_handler = on_stop;
    sa.sa_flags = SA_RESTART;
    take_signal(SIGTSTP, sa);
    sa.sa_handler = on_continue;
    take_signal(SIGCONT, sa);
    crash_action = sa;
    crash_action.sa_sigaction = on_crash;
    crash_action.sa_flags = SA_RESETHAND | SA_SIGINFO;
    for (int s : CRASH_SIGNALS) sigaction(s, &crash_action, nullptr);
    // A broken connection is a failed send, and a capture past the file
    // size limit a failed write, not the end of the program.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    m.out_stream.set_stop_flag(&pending_signal);
    m.err_stream.set_stop_flag(&pending_signal);
    m.waits.set_keyboard(0);
    m.waits.set_output(&m.out_stream);
    m.waits.set_signals(&pending_signal, &wake_pending, [](int sig) { m.exit_program(128 + sig); });
    sa.sa_handler = on_window_change;
    sa.sa_flags = SA_RESTART;
    take_signal(SIGWINCH, sa);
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

size_t posix_machine_impl::local_to_sjis(const char* text, char* out, size_t size) {
    if (out_stream.utf8()) return utf8_text_to_sjis(text, out, size);
    if (size == 0) return 0;
    size_t n = std::strlen(text);
    if (n > size - 1) n = size - 1;
    std::memcpy(out, text, n);
    out[n] = '\0';
    return n;
}

size_t posix_machine_impl::local_to_sjis_stream(text_carry& carry, const uint8_t* bytes, size_t count,
                                                uint8_t* out) {
    if (out_stream.utf8()) return utf8_stream_to_sjis(carry, bytes, count, out);
    std::memcpy(out, bytes, count);
    return count;
}

size_t posix_machine_impl::sjis_to_local(text_carry& carry, const uint8_t* bytes, size_t count, uint8_t* out) {
    if (out_stream.utf8()) return sjis_stream_to_utf8(carry, bytes, count, out);
    std::memcpy(out, bytes, count);
    return count;
}

size_t posix_machine_impl::chars_to_local(const uint8_t* utf8, size_t count, uint8_t* out) {
    if (!out_stream.utf8()) return utf8_chars_to_sjis(utf8, count, out);
    std::memcpy(out, utf8, count);
    return count;
}

uint32_t posix_machine_impl::clock_ms() { return static_cast<uint32_t>(monotonic_ms()); }

int posix_machine_impl::screen_last_line() {
    struct winsize ws{};
    return window_size(ws) ? ws.ws_row - 1 : 23;
}

int posix_machine_impl::screen_columns() {
    struct winsize ws{};
    return window_size(ws) ? ws.ws_col : 80;
}

bool posix_machine_impl::window_changed() {
    if (!window_resized) return false;
    window_resized = 0;
    return true;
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
    take_signal(SIGINT, sa);
}

int posix_machine_impl::con_read_nowait() {
    waits.wait(WAIT_BUSY, 0);
    int b = keys.take_byte();
    return b < 0 ? 0 : b;
}

uint8_t posix_machine_impl::con_read_wait() {
    int b = keys.take_byte();
    return b >= 0 ? static_cast<uint8_t>(b) : con_wait_for_byte();
}

// A wait for the next byte of a key already begun; a lone ESC's pause ends
// it sooner.
constexpr int KEY_WAIT_MS = 1000;

uint8_t posix_machine_impl::con_wait_for_byte() {
    for (;;) {
        int b = keys.take_byte();
        if (b >= 0) return static_cast<uint8_t>(b);
        waits.wait(WAIT_KEY, monotonic_ms() + KEY_WAIT_MS);
        if (!waits.keyboard_alive()) return 0;
    }
}

bool posix_machine_impl::con_status() {
    waits.wait(WAIT_BUSY, 0);
    return !keys.empty();
}

bool posix_machine_impl::kb_sense() {
    waits.wait(WAIT_BUSY, 0);
    return !keys.empty();
}

int posix_machine_impl::kb_peek_keys(key_peek* out, int max) {
    waits.wait(WAIT_BUSY, 0);
    if (keys.empty()) return -1;
    return keys.peek_keys(out, max);
}

uint8_t posix_machine_impl::kb_shift_state() { return keys.empty() ? 0 : keys.front().shift; }

uint8_t posix_machine_impl::kb_take_scan() { return keys.take_scan(); }

int posix_machine_impl::read_line(char* buf, int size) {
    out_stream.flush();
    waits.stop_coalescing();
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
        // A line typed while the terminal was still raw is handed over by
        // the switch as it was typed, with CR for its end: on a terminal a
        // CR can only come from there (Enter in line mode reads as LF).
        const bool cr_ends = isatty(0) != 0;
        for (;;) {
            char c;
            ssize_t n = ::read(0, &c, 1);
            if (n < 0 && errno == EINTR) {
                if (pending_signal) break;
                continue;
            }
            if (n <= 0) break;
            got_any = true;
            if (c == '\n' || (c == '\r' && cr_ends)) { ended = true; break; }
            if (c == '\r') continue;
            if (len < size - 1) buf[len++] = c;   // the rest of a long line is dropped
        }
        in_line_prompt = 0;
        if (raw_wanted) set_raw();
        waits.act_on_signals();
        if (!ended && !got_any) {
            buf[0] = '\0';
            return -1;
        }
    }
    buf[len] = '\0';
    return len;
}

void posix_machine_impl::wait_for_activity(int max_ms) {
    waits.wait(WAIT_KEY | WAIT_RECV | WAIT_WINDOW, monotonic_ms() + max_ms);
}

bool posix_machine_impl::wait_for_key(int max_ms) {
    waits.wait(WAIT_KEY, monotonic_ms() + max_ms);
    return waits.keyboard_alive();
}

bool posix_machine_impl::wait_for_send(int, int max_ms) {
    waits.wait(WAIT_KEY | WAIT_SEND, monotonic_ms() + max_ms);
    return waits.keyboard_alive();
}

bool posix_machine_impl::key_waiting(int max_ms) {
    return waits.wait(WAIT_KEY_LEFT | WAIT_RECV, monotonic_ms() + max_ms) & WOKE_KEY;
}

void posix_machine_impl::run_child() {
    out_stream.flush();
    const char* shell = std::getenv("COMSPEC");
    if (!shell || !*shell) shell = std::getenv("SHELL");
    if (!shell || !*shell) shell = "/bin/sh";
    restore_terminal();
    pid_t pid = fork();
    if (pid == 0) {
        // Ignored signals stay ignored across exec: the child gets the
        // dispositions the program started with.
        auto as_at_start = [](int s) { signal(s, ignored_at_start[s] ? SIG_IGN : SIG_DFL); };
        for (int s : TERMINATING_SIGNALS) as_at_start(s);
        for (int s : {SIGINT, SIGTSTP, SIGCONT, SIGPIPE, SIGXFSZ}) as_at_start(s);
        execl(shell, shell, static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid > 0) {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }
    if (raw_wanted) set_raw();
    window_after_absence();
}

// The stop itself is on_stop's, as for a SIGTSTP from anywhere else: the
// terminal goes back to the shell, and the session's modes come back on
// SIGCONT. Ignored when the program started (nohup), it stays ignored.
// The whole process group stops, as with Ctrl+Z: a wrapper script that
// started the program is in its job and waits for it, so only its stop
// gives the shell the terminal back. The terminal is restored before any
// member of the group can stop and the shell look at it.
void posix_machine_impl::suspend() {
    out_stream.flush();
    err_stream.flush();
    if (ignored_at_start[SIGTSTP]) return;
    if (have_tio && tio_changed) tcsetattr(0, TCSANOW, &saved_tio);
    kill(0, SIGTSTP);
}

void posix_machine_impl::exit_program(int status) {
    // After a signal the flushes write only what the terminal takes now.
    out_stream.flush();
    err_stream.flush();
    restore_terminal();
    std::exit(status);
}
