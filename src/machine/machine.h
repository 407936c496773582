// The machine layer: every service of the platform that the program logic
// uses, behind one interface. The POSIX back end makes the program a real
// telnet client; the simulated back end plays any machine kind, keyboard and
// network behaviour for the tests.
#pragma once

#include <cstddef>
#include <cstdint>

// What the logic passes to the stack when it opens a connection.
struct machine_open_params {
    uint16_t local_port;        // 0: any
    uint16_t remote_port;
    const char* remote_addr;    // dotted quad
};

constexpr int FKEY_TABLE_SIZE = 386;

struct machine {
    virtual ~machine() = default;

    // --- the TCP/IP stack -------------------------------------------------
    virtual bool stack_present() = 0;
    virtual uint8_t machine_query() = 0;                  // kind in the low four bits
    virtual uint32_t resolve(const char* name) = 0;       // 0: unknown; first octet lowest
    virtual int open(const machine_open_params& p) = 0;   // handle 0..254, or -1
    virtual int state(int handle) = 0;                    // <5 connecting, 5, 6, 9
    virtual int reason(int handle) = 0;                   // 0..5 after state 9
    virtual int send(int handle, const uint8_t* bytes, int count) = 0;  // taken, <=0 none
    // While on, bytes taken by send may wait in the stack's send buffer and
    // leave together; turning it off transmits them. Bytes and their order
    // are the same either way, only the number of segments differs.
    virtual void send_gather(int handle, bool on) { (void)handle; (void)on; }
    virtual int recv(int handle, uint8_t* buf, int count) = 0;          // 0 none, -1 failure
    virtual void close(int handle) = 0;                   // orderly close
    virtual void release(int handle) = 0;                 // abandon, frees the handle

    // --- console input (DOS) ----------------------------------------------
    virtual int con_read_nowait() = 0;   // DOS 06h: a byte 1..255, or 0 when none
    virtual uint8_t con_read_wait() = 0; // DOS 07h: waits for a byte
    virtual bool con_status() = 0;       // DOS 0Bh: a byte is waiting

    // --- NEC keyboard BIOS ------------------------------------------------
    virtual bool kb_sense() = 0;         // int 18h AH=01h: a key is waiting
    virtual uint8_t kb_shift_state() = 0;  // shift-state byte of the machine kind
    virtual uint8_t kb_take_scan() = 0;  // int 18h AH=00h: takes the key, its scan code

    // --- line input (DOS read from handle 0) -------------------------------
    // Reads one line into buf (size bytes, terminated), the line end removed
    // and the rest of an over-long line discarded. Returns the length, or -1
    // at end of input.
    virtual int read_line(char* buf, int size) = 0;

    // --- output ------------------------------------------------------------
    virtual void out_write(const uint8_t* bytes, size_t count) = 0;  // standard output
    virtual void err_write(const uint8_t* bytes, size_t count) = 0;  // standard error
    virtual void out_flush() = 0;
    virtual void console_text(const uint8_t* text) = 0;  // PC-88VA text service, 00h-ended
    virtual void stdout_binary() = 0;    // /R0: LF no longer written as CR LF
    virtual void stdin_binary() = 0;     // /X0
    virtual int screen_last_line() = 0;  // number of the screen's last line (rows - 1)

    // --- function-key strings ------------------------------------------------
    virtual void fkey_read(uint8_t table[FKEY_TABLE_SIZE]) = 0;
    virtual void fkey_write(const uint8_t table[FKEY_TABLE_SIZE]) = 0;

    // --- everything else ----------------------------------------------------
    virtual void int70(uint16_t ax) = 0;         // resident log component
    virtual void run_child() = 0;                // interactive command interpreter
    // Ctrl-Break handler; it reads only *va_mode.
    virtual void install_break_hook(const volatile uint8_t* va_mode) = 0;
    virtual void session_terminal(bool on) = 0;  // raw keyboard while connected
    // Sleeps until the connection or the keyboard has something, or at most
    // max_ms milliseconds pass. Every polling loop of the program calls it.
    virtual void wait_for_activity(int max_ms) = 0;
    // Sleeps until a key is waiting or at most max_ms milliseconds pass,
    // looking at the keyboard only, so received data left unread does not
    // wake it. False once the keyboard has ended (end of input, no key left).
    virtual bool wait_for_key(int max_ms) { wait_for_activity(max_ms); return true; }
    [[noreturn]] virtual void exit_program(int status) = 0;
};

// The back end in use; main installs the POSIX one, tests the simulated one.
extern machine* mach;

machine* posix_machine();
