#include <cstring>

#include "console/output.h"
#include "console/screen.h"
#include "machine/machine.h"
#include "menu/menu.h"
#include "session/session.h"
#include "session_texts.h"
#include "settings/settings.h"
#include "teen/teen.h"
#include "telnet/telnet.h"

uint8_t rx_buf[RX_BLOCK];
uint8_t* rx_ptr = rx_buf;
uint16_t rx_left = 0;
uint8_t line_buf[LINE_BUF_SIZE];
uint16_t line_len = 0;

namespace {

// Longest wait of an idle turn; the machine layer wakes up earlier as soon
// as the connection or the keyboard has something.
constexpr int IDLE_WAIT_MS = 1000;
// How long a host may stay quiet while the code detection holds bytes (a
// prompt with one kanji in it) before they are decided on and shown.
constexpr uint32_t HOLD_QUIET_MS = 500;

bool key_taken = false;   // the last key_pump handled a key

void send_line() {
    send_typed(line_buf, static_cast<int16_t>(line_len));
    line_len = 0;
}

// A typed byte joins the line; when only the CR LF of the line end would
// still fit, the line so far is sent first, so nothing is lost or written
// past the buffer.
void append_byte(uint8_t b) {
    if (line_len >= LINE_BUF_SIZE - 2) send_line();
    line_buf[line_len++] = b;
}

}  // namespace

namespace {

// A key's byte, typed or entered from the menu: echoed, collected, and in
// character mode sent at once.
void type_byte(uint8_t b) {
    if (settings.local_echo) out_bytes(&b, 1);
    append_byte(b);
    if (!settings.line_mode) send_line();
}

}  // namespace

namespace {

int16_t menu_key() {
    int16_t r = escape_menu();
    if (r < 0) return -1;
    int kind = (r >> 8) & 0x0F;
    if (kind == 1) {
        type_byte(static_cast<uint8_t>(r & 0xFF));
    } else if (kind == 2 && settings.line_mode) {
        send_data(line_buf, static_cast<int16_t>(line_len));
        line_len = 0;
    }
    return 0;
}

void enter_key() {
    if (settings.local_echo) out_text("\n");
    // Typed bytes leave room for the line end, so it always goes out
    // with its line.
    if (line_len > LINE_BUF_SIZE - 2) send_line();
    line_buf[line_len++] = 0x0D;
    line_buf[line_len++] = 0x0A;
    send_line();
}

// Keys handled in one turn when more are waiting (a paste): as many as a
// received block has bytes, so that the host's output, an echo of the paste
// above all, is shown at the pace it is typed.
constexpr int KEYS_PER_TURN = RX_BLOCK;

}  // namespace

namespace {

bool gathering = false;   // the stack holds this turn's sends back

void gather_sends(bool on) {
    if (on == gathering) return;
    mach->send_gather(conn, on);
    gathering = on;
}

}  // namespace

// Every key already waiting is handled in this turn, up to KEYS_PER_TURN.
// What they send is gathered by the stack and leaves once no key is left
// (or the stack's buffer is full): the bytes and the send_data calls are
// those of one key a turn, in fewer segments, and a key typed alone leaves
// at once.
int16_t key_pump() {
    key_taken = false;
    for (int n = 0; n < KEYS_PER_TURN; ++n) {
        uint16_t code = 0;
        if (!poll_key(&code)) {
            gather_sends(false);
            return 0;
        }
        key_taken = true;
        if (code == KEY_MENU) {
            // The menu waits for the user: what the keys before it sent
            // leaves first.
            gather_sends(false);
            return menu_key();
        }
        gather_sends(true);
        if (code == 0x0D) enter_key();
        else type_byte(static_cast<uint8_t>(code & 0xFF));
    }
    return 0;   // more keys wait; the next turn goes on with them
}

void key_pump_reset() {
    gathering = false;
    key_taken = false;
}

int16_t recv_pump() {
    bool closing = false;
    telnet_ctx& tn = session_telnet();
    telnet_sink& tn_out = session_telnet_sink();
    offer_options(tn, tn_out);
    uint32_t last_data_ms = mach->clock_ms();
    for (;;) {
        if (key_pump() != 0) {
            flush_received();
            return -1;
        }
        bool busy = key_taken;
        // A new window size goes out at once when NAWS is agreed.
        if (mach->window_changed()) send_naws(tn, tn_out);

        if (rx_left == 0) {
            int16_t n = teen_recv(conn, rx_buf, RX_BLOCK);
            // A failed receive counts as none; the state query below then
            // reports how the connection ended.
            rx_left = n > 0 ? static_cast<uint16_t>(n) : 0;
            rx_ptr = rx_buf;
            if (rx_left > 0) {
                last_data_ms = mach->clock_ms();
                if (settings.show_bytes) out_printf(txt::rx_trace, static_cast<int>(rx_left));
                if (settings.show_hex) hex_dump(rx_buf, static_cast<int16_t>(rx_left));
            }
        }

        if (rx_left != 0) {
            busy = true;
            uint16_t used = telnet_recv(tn, rx_ptr, rx_left, tn_out);
            if (used > rx_left) used = rx_left;
            rx_ptr += used;
            rx_left = static_cast<uint16_t>(rx_left - used);
        } else if (closing) {
            gather_sends(false);
            flush_received();
            return 0;
        }

        if (!closing) {
            uint8_t state = teen_state(conn);
            if (state != CONN_ESTABLISHED) {
                out_text(state == CONN_PEER_CLOSED ? txt::peer_close : txt::unknown_close);
                closing = true;
                busy = true;
            }
        }
        if (busy) continue;
        if (!received_held()) {
            mach->wait_for_activity(IDLE_WAIT_MS);
            continue;
        }
        // Bytes held for the code detection: the wait is cut short so that
        // a quiet host still sees them shown.
        uint32_t quiet = mach->clock_ms() - last_data_ms;
        if (quiet >= HOLD_QUIET_MS) flush_received();
        else mach->wait_for_activity(static_cast<int>(HOLD_QUIET_MS - quiet));
    }
}
