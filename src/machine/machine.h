// The machine layer: every service of the platform that the program logic
// uses, behind one interface. The POSIX back end makes the program a real
// telnet client; the simulated back end plays any machine kind, keyboard and
// network behaviour for the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

// Room for an address as text: a dotted quad, or an IPv6 address with a
// zone such as fe80::1%eth0.
constexpr size_t ADDR_TEXT_SIZE = 64;

// What the logic passes to the stack when it opens a connection.
struct machine_open_params {
    uint16_t local_port;        // 0: any
    uint16_t remote_port;
    const char* remote_addr;    // numeric: dotted quad or IPv6 text
    // The name the address was resolved from, or null. When the address
    // cannot be reached, the name's other addresses are tried in order.
    const char* remote_name = nullptr;
    // The stack probes a connection that stays idle (SO_KEEPALIVE).
    bool keepalive = false;
};

// The timers the program's waits also end for. A started timer falls due
// after its delay; the first wait that passes that time ends for it, and
// timer_fired then tells it once.
enum machine_timer : uint8_t {
    TIMER_KEEPALIVE,    // something is to be sent to a quiet host
    TIMER_RECONNECT,    // the pause before connecting again is over
    TIMER_HOLD,         // text held for the code detection is to be shown
    MACHINE_TIMERS,
};

// Connection states as the stack reports them: anything below
// CONN_ESTABLISHED is still connecting.
enum conn_state : uint8_t {
    CONN_UNUSED = 0,        // no connection on the handle
    CONN_CONNECTING = 2,
    CONN_ESTABLISHED = 5,
    CONN_PEER_CLOSED = 6,   // the peer asked to close
    CONN_CLOSED = 9,        // failed, reset or closed; the reason tells
};

// Why a connection reached CONN_CLOSED.
enum close_reason : uint8_t {
    CLOSE_NONE = 0,
    CLOSE_PEER = 1,         // the peer closed or reset it
    CLOSE_USER = 2,         // closed from this side
    CLOSE_REFUSED = 3,
    CLOSE_TIMED_OUT = 4,
    CLOSE_UNREACHABLE = 5,
};

// Machine kinds: the low four bits of the machine query.
enum machine_kind_code : uint8_t {
    MK_PC88VA = 0,
    MK_PC98 = 1,
    MK_IBMPC = 8,
};
constexpr uint8_t MK_KIND_MASK = 0x0F;
// The NEC kinds have a keyboard BIOS and a function-key table.
constexpr bool machine_is_nec(uint8_t kind) { return kind == MK_PC88VA || kind == MK_PC98; }

// Which bits of a NEC kind's shift-state byte are SHIFT, GRPH and CTRL.
// The PC-88VA has a bit for each SHIFT key; either is SHIFT.
struct shift_state_bits {
    uint8_t shift;
    uint8_t grph;
    uint8_t ctrl;
};
constexpr shift_state_bits PC98_SHIFT_BITS = {0x01, 0x08, 0x10};
constexpr shift_state_bits PC88VA_SHIFT_BITS = {0x03, 0x10, 0x20};
constexpr shift_state_bits shift_bits_of(uint8_t kind) {
    return kind == MK_PC88VA ? PC88VA_SHIFT_BITS : PC98_SHIFT_BITS;
}

// Layout of the function-key table: ten keys and their SHIFT forms in
// entries of 16 bytes, then the eleven editing keys in entries of 6.
constexpr int FKEY_TABLE_SIZE = 386;
constexpr int FKEY_ENTRY = 16;
constexpr int FKEY_SHIFT_BASE = 160;
constexpr int FKEY_EDIT_BASE = 320;
constexpr int FKEY_EDIT_ENTRY = 6;
constexpr int FKEY_EDIT_KEYS = 11;
// An entry of F1-F10 may begin with FEh and a five-character label; the
// key's string follows it.
constexpr uint8_t FKEY_LABEL_MARK = 0xFE;
constexpr int FKEY_LABEL_SIZE = 6;
static_assert(FKEY_EDIT_BASE == 2 * FKEY_SHIFT_BASE && FKEY_SHIFT_BASE == 10 * FKEY_ENTRY);
static_assert(FKEY_EDIT_BASE + FKEY_EDIT_KEYS * FKEY_EDIT_ENTRY == FKEY_TABLE_SIZE);

// A character cut by the end of a block, waiting for the rest of it.
constexpr size_t TEXT_CARRY_SIZE = 4;
struct text_carry {
    uint8_t bytes[TEXT_CARRY_SIZE] = {};
    uint8_t len = 0;
};
// Worst case of sjis_to_local: three UTF-8 bytes for every byte, and for a
// carried lead byte that turns out to start no pair.
constexpr size_t SJIS_TO_LOCAL_MAX(size_t count) { return 3 * (count + 1); }

// What a file named at one of the menu's prompts is opened for.
enum user_file_use : uint8_t {
    UF_READ,     // a file to send, read from its start
    UF_APPEND,   // a capture: created when missing, written at its end
};

// The local time of day to the millisecond, for time stamps and file names.
struct wall_time {
    std::tm tm{};
    uint16_t ms = 0;
};

// The longest text a terminal sends for one key (an escape sequence with
// its parameters).
constexpr int KEY_TEXT_MAX = 16;

// A key waiting, as kb_peek_keys shows it.
struct key_peek {
    uint8_t shift;   // shift-state byte
    uint8_t byte;    // its one console byte
};

struct machine {
    virtual ~machine() = default;

    // --- the TCP/IP stack -------------------------------------------------
    // Only the teen_* operations (src/teen) call these. On DOS each is a
    // function of the resident stack's software interrupt.

    // Whether a stack is there to be used at all.
    virtual bool stack_present() = 0;
    // Which machine the program runs on: a machine_kind_code in the low
    // four bits; the high four mean nothing.
    virtual uint8_t machine_query() = 0;
    // A name's IPv4 address, first octet in the lowest byte; 0 when the
    // name has none.
    virtual uint32_t resolve(const char* name) = 0;
    // The first IPv6 address of a name or literal as text; false when the
    // name has none.
    virtual bool resolve_v6(const char* name, char* text, size_t size) = 0;
    // An IPv6 literal in its usual text form; false when text is not one.
    // Nothing is looked up.
    virtual bool parse_v6(const char* text, char* out, size_t size) = 0;
    // Starts a connection without waiting for it: its handle, 0 to 254,
    // or -1 when none can be started.
    virtual int open(const machine_open_params& p) = 0;
    // Where the connection is now, a conn_state; asking also moves it on
    // (a connect that completed, a FIN that arrived).
    virtual int state(int handle) = 0;
    // Why the connection reached CONN_CLOSED, a close_reason.
    virtual int reason(int handle) = 0;
    // The numeric address the connection reached, which after a fallback
    // to another address of the name is not the one it was opened with;
    // false when the stack cannot tell.
    virtual bool peer_address(int handle, char* text, size_t size) {
        (void)handle; (void)text; (void)size;
        return false;
    }
    // Takes what it can of bytes without waiting: how many, 0 when the
    // stack has no room now, -1 when the connection is gone.
    virtual int send(int handle, const uint8_t* bytes, int count) = 0;
    // A send of one byte for each byte in turn, up to the first the stack
    // does not take: how many it took (the send of the next one was
    // refused). A stack may take them in one step; the result is the same.
    virtual int send_each(int handle, const uint8_t* bytes, int count) {
        for (int i = 0; i < count; ++i)
            if (send(handle, bytes + i, 1) <= 0) return i;
        return count;
    }
    // While on, bytes taken by send may wait in the stack's send buffer and
    // leave together; turning it off transmits them. Bytes and their order
    // are the same either way, only the number of segments differs.
    virtual void send_gather(int handle, bool on) { (void)handle; (void)on; }
    // Received bytes, at most count, without waiting: how many, 0 when
    // none are there, -1 when the connection has failed.
    virtual int recv(int handle, uint8_t* buf, int count) = 0;
    // Ends the connection in order: what was taken still leaves, then the
    // state goes on to CONN_CLOSED once the peer has closed too.
    virtual void close(int handle) = 0;
    // Abandons the connection at once and frees the handle.
    virtual void release(int handle) = 0;

    // --- console input ------------------------------------------------------
    // The keyboard as a stream of bytes; on DOS the console functions of
    // interrupt 21h named beside each.

    // A waiting byte, taken: 1 to 255, or 0 when none is waiting. (DOS 06h)
    virtual int con_read_nowait() = 0;
    // The next byte, waiting for it, without echo. (DOS 07h)
    virtual uint8_t con_read_wait() = 0;
    // Whether a byte is waiting; nothing is taken. (DOS 0Bh)
    virtual bool con_status() = 0;

    // --- the keys of a NEC machine ----------------------------------------
    // Keys with their scan codes and the shift state; on DOS the keyboard
    // BIOS, interrupt 18h.

    // Whether a key is waiting; nothing is taken. (AH=01h)
    virtual bool kb_sense() = 0;
    // The shift-state byte of the machine kind, its bits as shift_bits_of
    // gives them. (PC-98: the byte at 0050:003A; PC-88VA: interrupt 82h)
    virtual uint8_t kb_shift_state() = 0;
    // Takes the waiting key (waiting for one when none is) and returns its
    // scan code. (AH=00h)
    virtual uint8_t kb_take_scan() = 0;
    // What a terminal sent for the key taken last, for a key that no binding
    // takes: its length, or 0 where the keyboard is a real one.
    virtual int kb_key_text(uint8_t* buf, int size) { (void)buf; (void)size; return 0; }
    // When the waiting key is a terminal's sequence that stands for no key
    // of the machine's (F11, a sequence of no key at all, a paste marker) or
    // for a function key whose string is the machine's own: takes the key
    // and its whole sequence, to be sent as the terminal sent it, and
    // returns the length. 0 for any other key, which stays waiting; a real
    // keyboard has no such keys.
    virtual int kb_take_sequence(uint8_t* buf, int size) { (void)buf; (void)size; return 0; }
    // After a byte of console input: the rest of the terminal key it began
    // (the rest of an escape sequence, or the key after ESC for Alt+key),
    // taken, and its length; 0 when the byte was a key of its own, as every
    // key of a real keyboard is.
    virtual int con_take_rest(uint8_t* buf, int size) { (void)buf; (void)size; return 0; }
    // With on, text typed in the locale's code is handed on as it was typed
    // (for a UTF-8 host on a UTF-8 terminal): each character one key whose
    // bytes kb_take_sequence gives (the plain reader: its bytes in turn),
    // not Shift_JIS. True when the keyboard does so, which only a UTF-8
    // locale's can; false leaves typed text Shift_JIS.
    virtual bool kb_keep_typed_text(bool on) { (void)on; return false; }
    // The keys waiting from the first on whose console text is one byte (a
    // paste, mostly), at most max: their shift state and byte, left waiting.
    // kb_drop_keys(n) then takes the first n of them as reading their bytes
    // would; -1 when no key at all is waiting. A keyboard that cannot look
    // ahead reports none, and its keys are read one at a time.
    virtual int kb_peek_keys(key_peek* out, int max) { (void)out; (void)max; return 0; }
    virtual void kb_drop_keys(int n) { (void)n; }

    // --- line input ----------------------------------------------------------
    // Reads one line, echoed as it is typed, into buf (size bytes,
    // terminated), the line end removed and the rest of an over-long line
    // discarded. Returns the length, or -1 at end of input. (DOS: a read
    // from handle 0)
    virtual int read_line(char* buf, int size) = 0;

    // --- output ------------------------------------------------------------
    // Bytes to standard output, kept until out_flush or a wait; an LF is
    // written as CR LF until stdout_binary.
    virtual void out_write(const uint8_t* bytes, size_t count) = 0;
    // Bytes to standard error, written at once, after what out_write kept.
    virtual void err_write(const uint8_t* bytes, size_t count) = 0;
    // What out_write keeps goes to the screen now.
    virtual void out_flush() = 0;
    // Text up to its 00h through the machine's own text output, in order
    // with out_write. (PC-88VA: the console interrupt 83h)
    virtual void console_text(const uint8_t* text) = 0;
    // From now on standard output writes an LF as it is. (/R0)
    virtual void stdout_binary() = 0;
    // From now on standard input takes its bytes as they are. (/X0)
    virtual void stdin_binary() = 0;
    // The number of the screen's last line: its rows - 1.
    virtual int screen_last_line() = 0;
    // The screen's width in columns.
    virtual int screen_columns() = 0;
    // True once after each change of the window's size (SIGWINCH on POSIX).
    virtual bool window_changed() = 0;
    // Text typed in the locale's code (arguments, prompt answers) as the
    // program's Shift_JIS, cut to fit size bytes with its 00h; a character
    // Shift_JIS lacks becomes '?'. A copy when the locale's code is not
    // UTF-8. Returns the length.
    virtual size_t local_to_sjis(const char* text, char* out, size_t size) = 0;
    // The same for a stream of file bytes, block by block: a character
    // split across blocks waits in carry for the next call. out takes at
    // most count + TEXT_CARRY_SIZE bytes. A copy when the locale's code is
    // not UTF-8. Returns the bytes written.
    virtual size_t local_to_sjis_stream(text_carry& carry, const uint8_t* bytes, size_t count, uint8_t* out) = 0;
    // Shown Shift_JIS as the locale's code, for files read with the
    // system's tools; a lead byte at the end waits in carry. out takes at
    // most SJIS_TO_LOCAL_MAX(count) bytes. A copy when the locale's code is
    // not UTF-8.
    virtual size_t sjis_to_local(text_carry& carry, const uint8_t* bytes, size_t count, uint8_t* out) = 0;
    // The name of the locale's code, for messages.
    virtual const char* local_code_name() = 0;
    // Host characters (whole, well-formed UTF-8) to standard output in the
    // terminal's code: as they are on a UTF-8 terminal, as chars_to_sjis
    // gives them elsewhere.
    virtual void out_write_chars(const uint8_t* utf8, size_t count) = 0;
    // Whole UTF-8 characters as Shift_JIS (CP932), one stand-in for each
    // character it lacks: what a Shift_JIS screen shows of them. out takes
    // at most count bytes.
    virtual size_t chars_to_sjis(const uint8_t* utf8, size_t count, uint8_t* out) = 0;
    // The same characters in the locale's code: a copy in a UTF-8 locale,
    // chars_to_sjis otherwise. out takes at most count bytes.
    virtual size_t chars_to_local(const uint8_t* utf8, size_t count, uint8_t* out) = 0;

    // --- files named at the menu's prompts ------------------------------------
    // Opens the file without ever waiting for it, or returns null: a
    // directory, a FIFO nobody writes or reads and anything else that would
    // block the session cannot be opened. A file to send is a regular file;
    // a capture may also go to a FIFO or a device that is being read, written
    // without blocking, so a reader that falls behind loses text rather than
    // stopping the session. Not inherited by a child.
    virtual FILE* open_user_file(const char* name, user_file_use use) = 0;

    // --- function-key strings ------------------------------------------------
    // The strings the machine's function and editing keys give, in the
    // FKEY_ layout: read as they are now, and replaced. (PC-98: interrupt
    // DCh; PC-88VA: interrupt 82h)
    virtual void fkey_read(uint8_t table[FKEY_TABLE_SIZE]) = 0;
    virtual void fkey_write(const uint8_t table[FKEY_TABLE_SIZE]) = 0;

    // --- everything else ----------------------------------------------------
    // Hands request to the resident log component, when there is one;
    // nothing is read back. (DOS: interrupt 70h, AX = request)
    virtual void resident_log(uint16_t request) = 0;
    // Runs the user's command interpreter interactively and waits until it
    // exits; its result and its failure to start are not reported.
    virtual void run_child() = 0;
    // Stops the program as job control does (the terminal as the shell
    // left it meanwhile) and returns once it runs again; a window size
    // changed meanwhile is then a window change. Nothing where there is
    // no job control.
    virtual void suspend() {}
    // Installs the Ctrl-Break handler, which reads only *va_mode: set, a
    // break during a line read ends the program at once; any other break
    // is ignored. (DOS: interrupt 23h)
    virtual void install_break_hook(const volatile uint8_t* va_mode) = 0;
    // The keyboard raw (every key as it is typed, nothing echoed) while on;
    // the terminal as it was once off.
    virtual void session_terminal(bool on) = 0;
    // Sleeps until the connection or the keyboard has something, or at most
    // max_ms milliseconds pass. Every polling loop of the program calls it.
    virtual void wait_for_activity(int max_ms) = 0;
    // Milliseconds of a clock that only goes forward, for the few waits
    // that end by time (a quiet host).
    virtual uint32_t clock_ms() = 0;
    // The local time, which may jump (the clock is set, summer time).
    virtual void local_time(wall_time& t);
    // Starts (or starts again) a timer that falls due after_ms from now;
    // every wait ends by then at the latest.
    virtual void timer_start(machine_timer t, uint32_t after_ms) = 0;
    virtual void timer_stop(machine_timer t) = 0;
    // True once when a started timer has fallen due (it is stopped then);
    // a wait or a look at the keyboard notices that, so asking costs nothing.
    virtual bool timer_fired(machine_timer t) = 0;
    // Sleeps until a key is waiting or at most max_ms milliseconds pass,
    // looking at the keyboard only, so received data left unread does not
    // wake it. False once the keyboard has ended (end of input, no key left).
    virtual bool wait_for_key(int max_ms) { wait_for_activity(max_ms); return true; }
    // For a send the stack refused: sleeps until the connection can take
    // bytes, has failed, a key is waiting, or max_ms pass; received data
    // left unread does not wake it. False once the keyboard has ended.
    virtual bool wait_for_send(int handle, int max_ms) {
        (void)handle;
        return wait_for_key(max_ms);
    }
    // True when a key is waiting, without taking it from the terminal
    // (it stays for the next program); otherwise sleeps until the
    // connection or the keyboard has something, or max_ms pass.
    virtual bool key_waiting(int max_ms) {
        if (con_status()) return true;
        wait_for_activity(max_ms);
        return false;
    }
    // Ends the program with status, the terminal put back as it was.
    [[noreturn]] virtual void exit_program(int status) = 0;
};

// Requests to the resident log component: logging off and on.
constexpr uint16_t RESIDENT_LOG_OFF = 0x0C00;
constexpr uint16_t RESIDENT_LOG_ON = 0x0C01;

// The back end in use; main installs the POSIX one, tests the simulated one.
extern machine* mach;

machine* posix_machine();
