// The simulated machine: a scripted stack, keyboard and console that records
// everything the program does, for in-process tests.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "machine/posix/text_stream.h"
#include "machine/posix/user_file.h"

// One keystroke as the NEC keyboard and DOS deliver it.
struct sim_key {
    uint8_t shift = 0;              // shift-state byte
    std::vector<uint8_t> bytes;     // console bytes (DOS 06h/07h)
    uint8_t scan = 0;               // BIOS scan code
};

// What one scripted connection does.
struct sim_conn_script {
    int connect_polls = 0;          // state queries answered "connecting" first
    int fail_reason = -1;           // >= 0: fail with CONN_CLOSED and this close_reason
    // Receive results in order: a block is delivered whole (at most the
    // count asked for, the rest stays); an empty block is one empty receive;
    // the value -1 in a one-element block {0xFFFF} is not possible, so
    // recv_fail_at marks the receive call index that returns -1.
    std::deque<std::vector<uint8_t>> blocks;
    int recv_fail_at = -1;
    // After the blocks are used up: the state becomes peer_state
    // (CONN_PEER_CLOSED or CONN_CLOSED), or stays when it is CONN_ESTABLISHED.
    int peer_state = CONN_ESTABLISHED;
    // >= 0: the state turns peer_state once this many receives were made,
    // even while blocks remain (data the stack delivers after the peer's FIN).
    int peer_close_at_recv = -1;
    // Per send call: the most bytes taken (0 refuses, -1 fails); when the
    // list is used up every send takes everything.
    std::deque<int> send_limits;
    int close_polls = 0;            // state queries after close before state 9
};

struct sim_machine : machine {
    // --- configuration -----------------------------------------------------
    bool present = true;
    uint8_t kind_byte = MK_PC98;     // machine query answer
    std::vector<std::pair<std::string, uint32_t>> names;  // resolver
    std::vector<std::pair<std::string, std::string>> names_v6;  // IPv6 resolver
    // Typed text as Shift_JIS: the pairs replace their first by their second
    // (a UTF-8 locale in small); other text is copied.
    std::vector<std::pair<std::string, std::string>> local_texts;
    // Files in the locale's code are UTF-8, converted as the POSIX back end
    // does in a UTF-8 locale; off, the locale's code is Shift_JIS.
    bool utf8_files = false;
    bool open_fails = false;
    // The address the connection reached, as peer_address tells it (a
    // fallback to another address of the name); empty: the stack cannot tell.
    std::string peer_addr;
    sim_conn_script script;
    // The scripts of the connections opened after the first, in turn; when
    // they are used up a further connection plays the last script again.
    std::deque<sim_conn_script> later_scripts;
    std::deque<sim_key> keys;
    // Whether the keyboard lets the program look at the keys waiting (off:
    // every key is read on its own, as on a keyboard without look-ahead).
    bool keys_peekable = true;
    std::deque<std::string> lines;  // answers to line prompts
    std::deque<sim_key> keys_after_close;  // typed when close is called
    int last_line = 23;
    int columns = 80;
    bool window_resized = false;    // the next window_changed() reports it
    uint8_t fkey_machine[FKEY_TABLE_SIZE] = {};  // the machine's current table

    // --- what happened ------------------------------------------------------
    std::string out;                // standard output bytes
    std::string err;                // standard error bytes
    std::string console;            // PC-88VA text service, as displayed
    int console_calls = 0;
    std::vector<uint8_t> sent;      // every byte the stack took
    std::vector<std::vector<uint8_t>> send_calls;  // bytes offered per send call
    std::vector<std::string> calls; // "open", "close", "release", ...
    std::vector<uint16_t> resident_log_calls;
    int fkey_writes = 0;
    int fkey_reads = 0;
    int child_runs = 0;
    std::vector<uint32_t> open_times;   // the clock at each open
    int suspends = 0;
    int waits = 0;
    uint32_t now_ms = 0;            // the clock: advanced by waits
    wall_time wall_now{};           // the local time, as a test sets it
    int key_waits = 0;
    int state_queries = 0;
    int recv_calls = 0;
    bool key_starved = false;       // con_read_wait found no byte
    bool stdout_is_binary = false;
    bool stdin_is_binary = false;
    bool break_hook_installed = false;
    bool terminal_raw = false;
    // exit_program records the status and jumps here when set (tests of
    // paths that end the program); otherwise the process ends.
    std::jmp_buf* exit_jump = nullptr;
    int exit_status = -1;

    // --- machine -------------------------------------------------------------
    bool stack_present() override;
    uint8_t machine_query() override;
    uint32_t resolve(const char* name) override;
    bool resolve_v6(const char* name, char* text, size_t size) override;
    bool parse_v6(const char* text, char* out, size_t size) override;
    int open(const machine_open_params& p) override;
    int state(int handle) override;
    int reason(int handle) override;
    bool peer_address(int handle, char* text, size_t size) override;
    int send(int handle, const uint8_t* bytes, int count) override;
    int recv(int handle, uint8_t* buf, int count) override;
    void close(int handle) override;
    void release(int handle) override;
    int con_read_nowait() override;
    uint8_t con_read_wait() override;
    bool con_status() override;
    bool kb_sense() override;
    uint8_t kb_shift_state() override;
    uint8_t kb_take_scan() override;
    int kb_peek_keys(key_peek* out, int max) override;
    void kb_drop_keys(int n) override;
    int read_line(char* buf, int size) override;
    void out_write(const uint8_t* bytes, size_t count) override;
    void err_write(const uint8_t* bytes, size_t count) override;
    void out_flush() override {}
    void console_text(const uint8_t* text) override;
    void stdout_binary() override { stdout_is_binary = true; }
    void stdin_binary() override { stdin_is_binary = true; }
    int screen_last_line() override { return last_line; }
    int screen_columns() override { return columns; }
    bool window_changed() override {
        bool changed = window_resized;
        window_resized = false;
        return changed;
    }
    size_t local_to_sjis(const char* text, char* out, size_t size) override;
    size_t local_to_sjis_stream(text_carry&, const uint8_t* bytes, size_t count, uint8_t* out) override;
    size_t sjis_to_local(text_carry&, const uint8_t* bytes, size_t count, uint8_t* out) override;
    const char* local_code_name() override { return utf8_files ? "UTF-8" : "Shift_JIS"; }
    FILE* open_user_file(const char* name, user_file_use use) override {
        return posix_open_user_file(name, use);
    }
    // Host characters: the simulated screen is a Shift_JIS one, and they
    // are shown as such; in the locale's code they are UTF-8 with
    // utf8_files.
    void out_write_chars(const uint8_t* utf8, size_t count) override;
    size_t chars_to_sjis(const uint8_t* utf8, size_t count, uint8_t* out) override;
    size_t chars_to_local(const uint8_t* utf8, size_t count, uint8_t* out) override;
    void fkey_read(uint8_t table[FKEY_TABLE_SIZE]) override;
    void fkey_write(const uint8_t table[FKEY_TABLE_SIZE]) override;
    void resident_log(uint16_t request) override { resident_log_calls.push_back(request); }
    void run_child() override { ++child_runs; calls.push_back("child"); }
    void install_break_hook(const volatile uint8_t*) override { break_hook_installed = true; }
    void session_terminal(bool on) override { terminal_raw = on; }
    void suspend() override { ++suspends; calls.push_back("suspend"); }
    // A wait lasts as long as it may, up to the first timer that falls due:
    // time passes only while waiting.
    void wait_for_activity(int max_ms) override;
    uint32_t clock_ms() override { return now_ms; }
    void local_time(wall_time& t) override { t = wall_now; }
    void timer_start(machine_timer t, uint32_t after_ms) override {
        timer_at[t] = now_ms + after_ms;
        timer_on[t] = true;
        timer_hit[t] = false;
    }
    void timer_stop(machine_timer t) override { timer_on[t] = timer_hit[t] = false; }
    bool timer_fired(machine_timer t) override {
        bool hit = timer_hit[t];
        timer_hit[t] = false;
        return hit;
    }
    // When each started timer falls due, on the clock above.
    uint32_t timer_at[MACHINE_TIMERS] = {};
    bool timer_on[MACHINE_TIMERS] = {};
    bool timer_hit[MACHINE_TIMERS] = {};
    // The scripted keys are all the keys there will ever be.
    bool wait_for_key(int) override { ++key_waits; return !keys.empty(); }
    [[noreturn]] void exit_program(int status) override;

    // --- helpers for tests -----------------------------------------------------
    void type(const std::string& bytes, uint8_t shift = 0);  // one key per byte
    void press(uint8_t shift, std::vector<uint8_t> bytes, uint8_t scan = 0);

  private:
    enum class link { none, connecting, up, closing, done };
    link link_ = link::none;
    int polls_ = 0;
    int reason_ = 0;
    int close_polls_left_ = 0;
    void take_key_byte(uint8_t& b);
};

// Installs a fresh simulated machine as the back end and returns it.
sim_machine& sim_install();
