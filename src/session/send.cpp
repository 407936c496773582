#include "console/output.h"
#include "session/session.h"
#include "session_texts.h"
#include "machine/machine.h"
#include "teen/teen.h"

namespace {
constexpr int FIRST_ATTEMPTS = 16;
// How long a refused send waits for the stack to make room before trying
// again; the wait ends early when the socket can take bytes or a key comes.
constexpr int RETRY_WAIT_MS = 50;
// With the keyboard at its end no ESC can come: a send that makes no
// progress for this long gives up instead of retrying for ever.
constexpr long RETRY_GIVE_UP_MS = 10000;

// Bytes went out: the quiet period before a keep-alive starts again.
void sent_some(const session_ctx& s) {
    if (s.keepalive_ms) mach->timer_start(TIMER_KEEPALIVE, s.keepalive_ms);
}

// The retry cannot succeed any more: the connection has ended (a reset or
// a failure seen by the send); the session loop reports it.
bool connection_gone(const session_ctx& s) { return teen_state(s.conn) == CONN_CLOSED; }

// The attempts of a send once the first has had the stack's answer taken.
void send_go_on(session_ctx& s, const uint8_t* bytes, uint16_t left, int16_t taken) {
    for (int attempt = 0;;) {
        if (taken <= 0) {
            out_text(txt::send_zero);
            if (attempt + 1 < FIRST_ATTEMPTS) mach->wait_for_send(s.conn, RETRY_WAIT_MS);
        } else {
            sent_some(s);
            if (s.modes.show_bytes) out_printf(txt::tx_trace, taken);
            bytes += taken;
            left = static_cast<uint16_t>(left - taken);
        }
        if (++attempt >= FIRST_ATTEMPTS || left == 0) break;
        taken = teen_send(s.conn, bytes, left);
    }
    if (left == 0) return;
    out_text(txt::send_retry);
    long idle_ms = 0;
    for (;;) {
        int16_t taken = teen_send(s.conn, bytes, left);
        if (taken > 0) {
            sent_some(s);
            if (s.modes.show_bytes) out_printf(txt::tx_trace, taken);
            bytes += taken;
            left = static_cast<uint16_t>(left - taken);
            idle_ms = 0;
        }
        if (esc_pressed(s.keys) || (taken <= 0 && connection_gone(s))) {
            s.send_given_up = left > 0;
            s.send_unsent = left;
            return;
        }
        if (left == 0) return;
        if (taken > 0) continue;
        bool keyboard = mach->wait_for_send(s.conn, RETRY_WAIT_MS);
        idle_ms += RETRY_WAIT_MS;
        if (!keyboard && idle_ms >= RETRY_GIVE_UP_MS) {
            s.send_given_up = true;
            return;
        }
    }
}

}  // namespace

void send_data(session_ctx& s, const uint8_t* bytes, int16_t count) {
    s.send_given_up = false;
    s.send_unsent = 0;
    if (s.conn == CONN_NONE) {
        out_text(txt::not_connected);
        return;
    }
    uint16_t left = count < 0 ? 0 : static_cast<uint16_t>(count);
    if (left > 0) send_go_on(s, bytes, left, teen_send(s.conn, bytes, left));
}

int16_t send_keys(session_ctx& s, const key_batch& b, int16_t count) {
    s.send_given_up = false;
    s.send_unsent = 0;
    if (count <= 0) return 0;
    int16_t sent = teen_send_each(s.conn, b.codes, static_cast<uint16_t>(count));
    if (sent > 0) sent_some(s);
    rx_sent(s.kanji, b.codes, sent);
    int16_t shown = sent < count ? static_cast<int16_t>(sent + 1) : count;
    // Each key's echo goes before its send and its trace after it; without
    // traces nothing else is shown meanwhile, so the echo goes in one piece.
    if (!s.modes.show_bytes) {
        if (s.modes.local_echo) out_bytes(b.codes, shown);
    } else {
        for (int16_t i = 0; i < shown; ++i) {
            if (s.modes.local_echo) out_bytes(b.codes + i, 1);
            if (i < sent) out_printf(txt::tx_trace, 1);
        }
    }
    if (sent == count) return count;
    keys_put_back(s.keys, b.codes + shown, static_cast<int16_t>(b.count - shown));
    // A refused send counts as one that took nothing.
    send_go_on(s, b.codes + sent, 1, 0);
    return shown;
}

void send_keepalive(session_ctx& s) {
    static constexpr uint8_t nop[] = {TN_IAC, TN_NOP};
    // One attempt: bytes the stack cannot take yet mean the connection is
    // not idle, and a keep-alive is no reason for the retry message.
    int16_t taken = teen_send(s.conn, nop, sizeof nop);
    if (taken > 0) {
        if (s.modes.show_bytes) out_printf(txt::tx_trace, taken);
        // Half a command is never left behind.
        if (taken < static_cast<int16_t>(sizeof nop)) send_data(s, nop + taken, static_cast<int16_t>(sizeof nop - taken));
    }
    mach->timer_start(TIMER_KEEPALIVE, s.keepalive_ms);
}
