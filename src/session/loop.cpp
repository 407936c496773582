#include <cstring>

#include "console/output.h"
#include "console/screen.h"
#include "kanji/tx_convert.h"
#include "machine/machine.h"
#include "menu/menu.h"
#include "session/session.h"
#include "settings/newline.h"
#include "session_texts.h"
#include "teen/teen.h"
#include "telnet/telnet.h"

namespace {

// Longest wait of an idle turn; the machine layer wakes up earlier as soon
// as the connection or the keyboard has something.
constexpr int IDLE_WAIT_MS = 1000;
// How long a host may stay quiet while the code detection holds bytes (a
// prompt with one kanji in it) before they are decided on and shown, and
// how long they are held at most while the host goes on sending (ASCII
// after one kanji adds no evidence).
constexpr uint32_t HOLD_QUIET_MS = 500;
constexpr uint32_t HOLD_LONGEST_MS = 800;

// When the code detection began to hold bytes, and when data last came.
struct hold_clock {
    bool on = false;
    uint32_t since_ms = 0;
    uint32_t data_ms = 0;

    // After a piece of data was handled: starts the clock when bytes are
    // held now, and shows them once they are held too long.
    void after_data(session_ctx& s) {
        if (!received_held(s)) {
            on = false;
            return;
        }
        uint32_t now = mach->clock_ms();
        if (!on) {
            on = true;
            since_ms = now;
        }
        data_ms = now;
        if (now - since_ms >= HOLD_LONGEST_MS) {
            flush_received(s);
            on = false;
        }
    }
    // In an idle turn with bytes held: how long to wait, 0 once they are
    // shown.
    int idle(session_ctx& s) {
        uint32_t now = mach->clock_ms();
        uint32_t quiet = now - data_ms, age = now - since_ms;
        if (!on || quiet >= HOLD_QUIET_MS || age >= HOLD_LONGEST_MS) {
            flush_received(s);
            on = false;
            return 0;
        }
        uint32_t left = HOLD_QUIET_MS - quiet < HOLD_LONGEST_MS - age ? HOLD_QUIET_MS - quiet : HOLD_LONGEST_MS - age;
        return static_cast<int>(left);
    }
};

// A UTF-8 host's line is kept in its own code: what is typed as it came
// joins it unchanged, Shift_JIS (key definitions, hex entry) converted as it
// joins. Every other host's line is Shift_JIS, converted when it is sent.
bool line_in_host_code(const session_ctx& s) { return s.kanji.tx_code == CODE_UTF8; }

// Most bytes one Shift_JIS byte adds to a line in the host's code: the
// substitute for a cut pair and a half-width katakana character.
constexpr uint16_t HOST_BYTES_MAX = 6;

void send_line(session_ctx& s) {
    if (line_in_host_code(s)) send_data(s, s.line_buf, static_cast<int16_t>(s.line_len));
    else send_typed(s, s.line_buf, static_cast<int16_t>(s.line_len));
    s.line_len = 0;
}

// The transmit converter's pieces into the line.
struct line_sink final : tx_sink {
    session_ctx& s;
    explicit line_sink(session_ctx& owner) : s(owner) {}
    void to_host(const uint8_t* bytes, int16_t len) override {
        for (int16_t i = 0; i < len; ++i) s.line_buf[s.line_len++] = bytes[i];
    }
};

// A typed byte joins the line; when only the CR LF of the line end would
// still fit, the line so far is sent first, so nothing is lost or written
// past the buffer.
void append_byte(session_ctx& s, uint8_t b) {
    if (line_in_host_code(s)) {
        if (s.line_len > LINE_BUF_SIZE - 2 - HOST_BYTES_MAX) send_line(s);
        line_sink line(s);
        tx_convert(s.kanji, &b, 1, line);
        return;
    }
    if (s.line_len >= LINE_BUF_SIZE - 2) send_line(s);
    s.line_buf[s.line_len++] = b;
}

// A key's byte, typed or entered from the menu: echoed, collected, and in
// character mode sent at once.
void type_byte(session_ctx& s, uint8_t b) {
    if (s.modes.local_echo) out_bytes(&b, 1);
    append_byte(s, b);
    if (!s.modes.line_mode) send_line(s);
}

// A byte of a character typed in the locale's code for a host that takes it
// as typed: echoed as the terminal's own text, and into the line unchanged.
// A pair begun by a key definition before it is a character cut short.
void type_as_typed(session_ctx& s, uint8_t b) {
    if (s.modes.local_echo) out_chars(&b, 1);
    if (s.line_len > LINE_BUF_SIZE - 2 - HOST_BYTES_MAX) send_line(s);
    line_sink line(s);
    tx_end_text(s.kanji, line);
    s.line_buf[s.line_len++] = b;
    if (!s.modes.line_mode) send_line(s);
}

// The capture reaches its file whenever the program is about to sleep, so
// that a reader of the file (tail -f) follows the session as it goes.
void idle_wait(session_ctx& s, int max_ms) {
    capture_flush(s.console);
    mach->wait_for_activity(max_ms);
}

key_turn menu_key(session_ctx& s) {
    // Whatever the host sent before the menu is shown before it, and the
    // menu's code choice starts from there.
    flush_received(s);
    capture_flush(s.console);
    int16_t r = escape_menu(s.link);
    // A code chosen there may have changed the transmit code too.
    follow_tx_code(s);
    if (r == MENU_QUIT) return TURN_QUIT;
    int16_t kind = menu_kind(r);
    if (kind == MENU_BYTE) {
        type_byte(s, menu_byte(r));
    } else if (kind == MENU_SEND_NOW && s.modes.line_mode) {
        send_data(s, s.line_buf, static_cast<int16_t>(s.line_len));
        s.line_len = 0;
    }
    return TURN_GO_ON;
}

// Enter ends a line with CR LF; in character mode it sends what the
// settings chose for the host.
void enter_key(session_ctx& s) {
    if (s.modes.local_echo) out_text("\n");
    const newline_row& nl = newline_of(s.modes.line_mode ? static_cast<uint8_t>(NEWLINE_CRLF) : s.newline);
    // Typed bytes leave room for the line end, so it always goes out
    // with its line.
    if (s.line_len > LINE_BUF_SIZE - nl.len) send_line(s);
    for (uint8_t i = 0; i < nl.len; ++i) s.line_buf[s.line_len++] = nl.bytes[i];
    send_line(s);
}

// Keys handled in one turn when more are waiting (a paste): as many as a
// received block has bytes, so that the host's output, an echo of the paste
// above all, is shown at the pace it is typed.
constexpr int KEYS_PER_TURN = RX_BLOCK;

void gather_sends(session_ctx& s, bool on) {
    if (on == s.gathering) return;
    teen_send_gather(s.conn, on);
    s.gathering = on;
}

// How many of the codes, from the first on, type_byte would send alone and
// at once: character mode with nothing of a line kept back, and bytes the
// converter passes as they are.
bool takes_plain_keys(const session_ctx& s) { return !s.modes.line_mode && s.line_len == 0 && s.conn != CONN_NONE; }

int16_t plain_prefix(const session_ctx& s, const uint8_t* codes, int16_t count) {
    if (!takes_plain_keys(s)) return 0;
    return tx_alone_run(s.kanji, codes, count, 0x0D);
}

// A key's code as poll_key hands it out, handled as one key.
void type_key(session_ctx& s, uint8_t code) {
    if (code == 0x0D) enter_key(s);
    else type_byte(s, code);
}

// A run's keys, each with the outcome of reading it alone: the plain ones
// at its front go out in one call; the key after them takes the way of a
// key read alone, the keys behind it handed back to the keyboard first,
// since that way may read it (a refused send waits for ESC). Returns how
// many were handled.
int16_t type_run(session_ctx& s, const key_batch& b) {
    int16_t plain = plain_prefix(s, b.codes, b.count);
    if (plain > 0) {
        int16_t done = send_keys(s, b, plain);
        if (done < plain || done == b.count) return done;
    }
    keys_put_back(s.keys, b.codes + plain + 1, static_cast<int16_t>(b.count - plain - 1));
    type_key(s, b.codes[plain]);
    return static_cast<int16_t>(plain + 1);
}

}  // namespace

// Every key already waiting is handled in this turn, up to KEYS_PER_TURN,
// in batches the keyboard hands out: plain keys in a row (a paste) as a
// run, any other key alone. What they send is gathered by the stack and
// leaves once no key is left (or the stack's buffer is full): the bytes and
// the sends are those of one key a turn, in fewer segments, and a key typed
// alone leaves at once.
key_turn key_pump(session_ctx& s) {
    s.key_taken = false;
    for (int n = 0; n < KEYS_PER_TURN;) {
        // Where no key can go out as it is (line mode, a line begun), keys
        // are taken one by one.
        key_batch b;
        take_key_batch(s.keys, takes_plain_keys(s), static_cast<int16_t>(KEYS_PER_TURN - n), b);
        // The menu waits for the user: what the keys before it sent leaves
        // first, as it does once no key is left.
        gather_sends(s, b.end != KEYS_NONE && b.end != KEYS_MENU);
        switch (b.end) {
        case KEYS_NONE: return TURN_GO_ON;   // the common turn while the host sends
        case KEYS_MENU:
            s.key_taken = true;
            return menu_key(s);
        case KEYS_ONE:
            s.key_taken = true;
            if (b.typed && line_in_host_code(s)) type_as_typed(s, b.codes[0]);
            else type_key(s, b.codes[0]);
            ++n;
            break;
        case KEYS_RUN:
        case KEYS_ENTER:
            s.key_taken = true;
            n += type_run(s, b);
            break;
        }
    }
    return TURN_GO_ON;   // more keys wait; the next turn goes on with them
}

session_end session_loop(session_ctx& s) {
    bool closing = false;
    telnet_ctx& tn = s.telnet;
    telnet_sink& tn_out = s.link;
    offer_options(tn, tn_out);
    hold_clock held;
    s.end_state = CONN_ESTABLISHED;
    // Set while the close is not yet told: bytes the detection held are
    // shown before it.
    const char* close_text = nullptr;
    for (;;) {
        if (key_pump(s) == TURN_QUIT) {
            flush_received(s);
            return SESSION_QUIT;
        }
        bool busy = s.key_taken;
        // A new window size goes out at once when NAWS is agreed.
        if (mach->window_changed()) send_naws(tn, tn_out);
        if (s.keepalive_ms && !closing && mach->timer_fired(TIMER_KEEPALIVE)) send_keepalive(s);

        if (s.rx_left == 0) {
            int16_t n = teen_recv(s.conn, s.rx_buf, RX_BLOCK);
            // A failed receive counts as none; the state query below then
            // reports how the connection ended.
            s.rx_left = n > 0 ? static_cast<uint16_t>(n) : 0;
            s.rx_ptr = s.rx_buf;
            if (s.rx_left > 0) {
                if (s.modes.show_bytes) out_printf(txt::rx_trace, static_cast<int>(s.rx_left));
                if (s.modes.show_hex) hex_dump(s.rx_buf, static_cast<int16_t>(s.rx_left));
            }
        }

        if (s.rx_left != 0) {
            busy = true;
            uint16_t used = telnet_recv(tn, s.rx_ptr, s.rx_left, tn_out);
            if (used > s.rx_left) used = s.rx_left;
            s.rx_ptr += used;
            s.rx_left = static_cast<uint16_t>(s.rx_left - used);
            // Only the code detection's timer needs the time: a clock read
            // a block costs bulk data a tenth of its speed.
            if (s.kanji.detecting) held.after_data(s);
        } else if (closing) {
            // What a last turn's keys gathered leaves with the close.
            flush_received(s);
            if (close_text) out_text(close_text);
            return SESSION_CLOSED;
        }

        if (!closing) {
            uint8_t state = teen_state(s.conn);
            if (state != CONN_ESTABLISHED) {
                s.end_state = state;
                close_text = state == CONN_PEER_CLOSED ? txt::peer_close : txt::unknown_close;
                // Text the detection holds comes before the close is told,
                // after what is still to be drained.
                if (!received_held(s)) {
                    out_text(close_text);
                    close_text = nullptr;
                }
                closing = true;
                busy = true;
            }
        }
        if (busy) continue;
        if (!received_held(s)) {
            idle_wait(s, IDLE_WAIT_MS);
            continue;
        }
        // Bytes held for the code detection: the wait is cut short so that
        // they are shown in time.
        int wait_ms = held.idle(s);
        if (wait_ms > 0) idle_wait(s, wait_ms);
    }
}
