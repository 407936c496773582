// The three reports the program sends in subnegotiations: terminal type,
// terminal speed and window size. Each is built whole and sent in one call.
#include <cstdio>
#include <cstring>

#include "telnet/telnet.h"
#include "telnet/trace.h"
#include "telnet_texts.h"

namespace {

constexpr uint8_t TQ_IS = 0;
constexpr uint16_t TERM_TYPE_MAX = sizeof settings_record::term_type - 1;
// IAC SB option IS and IAC SE around the text.
constexpr uint16_t IS_FRAME = 6;
// IAC SB NAWS, two 16-bit values whose every byte may be a doubled FFh,
// IAC SE.
constexpr uint16_t NAWS_MAX = 3 + 2 * 4 + 2;

enum report_need : uint8_t {
    RN_ON_AND_ASKED,  // the program's side is on and the host has sent DO
    RN_ON_OR_ASKED,   // either suffices
};

bool allowed(const telnet_ctx& t, uint8_t option, report_need need) {
    if (t.opt_state[option] & OS_FORBIDDEN) return false;
    bool on = t.us[option] == SIDE_YES;
    bool asked = (t.opt_state[option] & OS_DO_SEEN) != 0;
    return need == RN_ON_OR_ASKED ? (on || asked) : (on && asked);
}

// IAC SB option IS text IAC SE into out (at most 2 * len + IS_FRAME
// bytes); returns its length. An FFh in the text is doubled, so a type
// given with such a byte cannot end the subnegotiation early.
uint16_t build_is(uint8_t* out, uint8_t option, const char* text, uint16_t len) {
    uint16_t n = 0;
    out[n++] = TN_IAC;
    out[n++] = TN_SB;
    out[n++] = option;
    out[n++] = TQ_IS;
    for (uint16_t i = 0; i < len; ++i) {
        uint8_t b = static_cast<uint8_t>(text[i]);
        out[n++] = b;
        if (b == TN_IAC) out[n++] = TN_IAC;
    }
    out[n++] = TN_IAC;
    out[n++] = TN_SE;
    return n;
}

// A 16-bit value big-endian; a byte FFh is doubled, as in any
// subnegotiation, so the host does not take it for IAC.
uint16_t put_u16(uint8_t* out, uint16_t value) {
    uint16_t n = 0;
    for (uint8_t b : {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF)}) {
        out[n++] = b;
        if (b == TN_IAC) out[n++] = TN_IAC;
    }
    return n;
}

}  // namespace

void send_term_type(telnet_ctx& t, telnet_sink& sink) {
    const settings_record& cfg = *t.cfg;
    if (!allowed(t, TO_TTYPE, RN_ON_AND_ASKED) || cfg.term_len == 0) return;
    uint16_t len = cfg.term_len;
    if (len > TERM_TYPE_MAX) len = TERM_TYPE_MAX;
    uint8_t msg[2 * TERM_TYPE_MAX + IS_FRAME];
    uint16_t n = build_is(msg, TO_TTYPE, cfg.term_type, len);
    sink.send(msg, n);
    telnet_trace(t, sink, "%s", txt::ttype_sent);
}

void send_term_speed(telnet_ctx& t, telnet_sink& sink) {
    if (!allowed(t, TO_TSPEED, RN_ON_OR_ASKED)) return;
    char text[24];  // two 32-bit numbers and the comma
    int len = std::snprintf(text, sizeof text, "%lu,%lu",
                            static_cast<unsigned long>(t.cfg->term_speed[0]),
                            static_cast<unsigned long>(t.cfg->term_speed[1]));
    if (len < 0) len = 0;
    if (len > static_cast<int>(sizeof text) - 1) len = sizeof text - 1;
    uint8_t msg[2 * sizeof text + IS_FRAME];
    uint16_t n = build_is(msg, TO_TSPEED, text, static_cast<uint16_t>(len));
    sink.send(msg, n);
    telnet_trace(t, sink, "%s", txt::tspeed_sent);
}

void send_naws(telnet_ctx& t, telnet_sink& sink) {
    if (!allowed(t, TO_NAWS, RN_ON_AND_ASKED)) return;
    sink.window_size(t.naws_columns, t.naws_rows);
    uint8_t msg[NAWS_MAX];
    uint16_t n = 0;
    msg[n++] = TN_IAC;
    msg[n++] = TN_SB;
    msg[n++] = TO_NAWS;
    n = static_cast<uint16_t>(n + put_u16(msg + n, t.naws_columns));
    n = static_cast<uint16_t>(n + put_u16(msg + n, t.naws_rows));
    msg[n++] = TN_IAC;
    msg[n++] = TN_SE;
    sink.send(msg, n);
    telnet_trace(t, sink, "%s", txt::naws_sent);
}

void announce_window_size(telnet_ctx& t, telnet_sink& sink) {
    if (t.us[TO_NAWS] == SIDE_YES) send_naws(t, sink);
    else offer_option(t, sink, TO_NAWS);
}
