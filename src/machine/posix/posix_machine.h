// The POSIX back end: sockets for the stack, the terminal for the console
// and keyboard, one wait point for every wait.
#pragma once

#include <cstdint>

#include "machine/machine.h"
#include "machine/posix/conn.h"
#include "machine/posix/key_decoder.h"
#include "machine/posix/text_stream.h"
#include "machine/posix/user_file.h"
#include "machine/posix/wait_point.h"

// Joins one terminal, a table of connections and a single wait object behind the interface the
// rest of the program calls. Waiting goes through waits, after which the console calls look in
// keys for what arrived. Output collects in out_stream, and whatever hands over the terminal or
// changes its modes for a prompt, a child, a stop or the exit flushes it first. Terminal modes and
// signal flags are file-level state shared by the whole process, so posix_machine() sets up and
// returns one static instance.
struct posix_machine_impl : machine {
    posix_conn conns[POSIX_MAX_CONNS];
    bool conn_used[POSIX_MAX_CONNS] = {};
    uint8_t kind = 1;
    bool kind_read = false;

    text_stream out_stream{1};
    text_stream err_stream{2};
    key_decoder keys;
    // Members are initialised in declaration order, so this must stay below keys, conns and
    // conn_used, which it is given.
    wait_point waits{keys, conns, conn_used, POSIX_MAX_CONNS};

    bool stack_present() override { return true; }
    uint8_t machine_query() override;
    uint32_t resolve(const char* name) override;
    bool resolve_v6(const char* name, char* text, size_t size) override;
    bool parse_v6(const char* text, char* out, size_t size) override;
    int open(const machine_open_params& p) override;
    int state(int handle) override;
    int reason(int handle) override;
    bool peer_address(int handle, char* text, size_t size) override;
    int send_each(int handle, const uint8_t* bytes, int count) override;
    int send(int handle, const uint8_t* bytes, int count) override;
    void send_gather(int handle, bool on) override;
    int recv(int handle, uint8_t* buf, int count) override;
    void close(int handle) override;
    void release(int handle) override;

    // Polls with a deadline of 0, then takes one byte; 0 means no key, so a real zero byte looks
    // the same.
    int con_read_nowait() override;
    uint8_t con_read_wait() override;
    bool con_status() override;
    bool kb_sense() override;
    // Reads the front key without polling, so input that no earlier wait took in is not seen; 0
    // when keys is empty.
    uint8_t kb_shift_state() override;
    uint8_t kb_take_scan() override;
    int kb_key_text(uint8_t* buf, int size) override { return keys.key_text(buf, size); }
    int kb_take_sequence(uint8_t* buf, int size) override { return keys.take_sequence(buf, size); }
    int con_take_rest(uint8_t* buf, int size) override { return keys.take_rest(buf, size); }
    bool kb_keep_typed_text(bool on) override { return keys.keep_typed_text(on); }
    int kb_peek_keys(key_peek* out, int max) override;
    void kb_drop_keys(int n) override { keys.drop_keys(n); }
    // Returns the length without the terminator, or -1 when input ends with nothing read; a bare
    // Enter gives 0. With size 80, at most 79 bytes are kept.
    int read_line(char* buf, int size) override;

    void out_write(const uint8_t* bytes, size_t count) override { out_stream.write(bytes, count); }
    // Flushes out_stream first so that both outputs appear in the order they were written.
    void err_write(const uint8_t* bytes, size_t count) override;
    void out_flush() override { out_stream.flush(); }
    void console_text(const uint8_t* text) override;
    void stdout_binary() override;
    void stdin_binary() override {}
    // Counted from 0: a window of 25 rows gives 24, and an unknown size gives 23.
    int screen_last_line() override;
    int screen_columns() override;
    // Reading clears the flag, so each change is reported once.
    bool window_changed() override;
    size_t local_to_sjis(const char* text, char* out, size_t size) override;
    size_t local_to_sjis_stream(text_carry& carry, const uint8_t* bytes, size_t count, uint8_t* out) override;
    // In UTF-8, out needs three bytes per input byte plus three for a carried pair: 303 for a
    // count of 100.
    size_t sjis_to_local(text_carry& carry, const uint8_t* bytes, size_t count, uint8_t* out) override;
    const char* local_code_name() override { return out_stream.utf8() ? "UTF-8" : "Shift_JIS"; }
    FILE* open_user_file(const char* name, user_file_use use) override {
        return posix_open_user_file(name, use);
    }
    void out_write_chars(const uint8_t* utf8, size_t count) override { out_stream.write_chars(utf8, count); }
    size_t chars_to_sjis(const uint8_t* utf8, size_t count, uint8_t* out) override {
        return utf8_chars_to_sjis(utf8, count, out);
    }
    size_t chars_to_local(const uint8_t* utf8, size_t count, uint8_t* out) override;

    void fkey_read(uint8_t table[FKEY_TABLE_SIZE]) override { keys.fkey_read(table); }
    void fkey_write(const uint8_t table[FKEY_TABLE_SIZE]) override { keys.fkey_write(table); }

    void resident_log(uint16_t) override {}
    void run_child() override;
    void install_break_hook(const volatile uint8_t* va_mode) override;
    void session_terminal(bool on) override;
    void wait_for_activity(int max_ms) override;
    uint32_t clock_ms() override;
    void timer_start(machine_timer t, uint32_t after_ms) override { waits.arm(t, monotonic_ms() + after_ms); }
    void timer_stop(machine_timer t) override { waits.disarm(t); }
    bool timer_fired(machine_timer t) override { return waits.take_fired(t); }
    void suspend() override;
    // The result tells whether the keyboard is still alive, not whether a key came.
    bool wait_for_key(int max_ms) override;
    bool wait_for_send(int handle, int max_ms) override;
    bool key_waiting(int max_ms) override;
    [[noreturn]] void exit_program(int status) override;

  private:
    posix_conn* get(int handle);
    void conn_read(posix_conn& c);
    bool connect_next(posix_conn& c);
    // send once the bytes do not simply join the gathered ones.
    [[gnu::noinline]] int send_slow(posix_conn* c, const uint8_t* bytes, int count);
    [[gnu::noinline]] uint8_t con_wait_for_byte();   // con_read_wait once no key waits
};
