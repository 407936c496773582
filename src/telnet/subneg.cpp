// The three reports the program sends in subnegotiations: terminal type,
// terminal speed and window size. Each is built whole and sent in one call.
#include <cstdio>
#include <cstring>

#include "console/output.h"
#include "keyboard/keyboard.h"
#include "machine/machine.h"
#include "session/session.h"
#include "settings/settings.h"
#include "telnet/telnet.h"
#include "telnet_texts.h"

namespace {

constexpr uint8_t TQ_IS = 0;
constexpr uint8_t NAWS_COLUMNS = 80;
constexpr uint8_t NAWS_OTHER_ROWS = 24;
// A height of 255 would put an undoubled FFh into the report, which the
// host would read as IAC; taller screens are reported as 254 lines.
constexpr int NAWS_MAX_ROWS = 254;
constexpr uint16_t TERM_TYPE_MAX = sizeof settings.term_type - 1;

bool allowed(uint8_t option, bool either) {
    uint8_t s = opt_state[option];
    if (s & OS_FORBIDDEN) return false;
    bool agreed = (s & OS_AGREED) != 0;
    bool asked = (s & OS_DO_SEEN) != 0;
    return either ? (agreed || asked) : (agreed && asked);
}

// The window height by machine kind: the NEC machines know their screen's
// last line, every other kind is taken to have 24.
uint8_t machine_rows() {
    if (machine_kind != 0 && machine_kind != 1) return NAWS_OTHER_ROWS;
    int rows = mach->screen_last_line() + 1;
    if (rows < 1) rows = 1;
    if (rows > NAWS_MAX_ROWS) rows = NAWS_MAX_ROWS;
    return static_cast<uint8_t>(rows);
}

// IAC SB option IS text IAC SE into out; returns its length.
uint16_t build_is(uint8_t* out, uint8_t option, const char* text, uint16_t len) {
    uint16_t n = 0;
    out[n++] = TN_IAC;
    out[n++] = TN_SB;
    out[n++] = option;
    out[n++] = TQ_IS;
    std::memcpy(out + n, text, len);
    n = static_cast<uint16_t>(n + len);
    out[n++] = TN_IAC;
    out[n++] = TN_SE;
    return n;
}

void trace(const char* text) {
    if (settings.show_telopt) out_text(text);
}

}  // namespace

void send_term_type() {
    if (!allowed(TO_TTYPE, false) || settings.term_len == 0) return;
    uint16_t len = settings.term_len;
    if (len > TERM_TYPE_MAX) len = TERM_TYPE_MAX;
    uint8_t msg[TERM_TYPE_MAX + 6];
    uint16_t n = build_is(msg, TO_TTYPE, settings.term_type, len);
    send_data(msg, static_cast<int16_t>(n));
    trace(txt::ttype_sent);
}

void send_term_speed() {
    if (!allowed(TO_TSPEED, true)) return;
    char text[24];  // two 32-bit numbers and the comma
    int len = std::snprintf(text, sizeof text, "%lu,%lu",
                            static_cast<unsigned long>(settings.term_speed[0]),
                            static_cast<unsigned long>(settings.term_speed[1]));
    if (len < 0) len = 0;
    if (len > static_cast<int>(sizeof text) - 1) len = sizeof text - 1;
    uint8_t msg[sizeof text + 6];
    uint16_t n = build_is(msg, TO_TSPEED, text, static_cast<uint16_t>(len));
    send_data(msg, static_cast<int16_t>(n));
    trace(txt::tspeed_sent);
}

void send_naws() {
    if (!allowed(TO_NAWS, false)) return;
    settings.naws_rows = machine_rows();
    const uint8_t msg[9] = {TN_IAC, TN_SB, TO_NAWS, 0, NAWS_COLUMNS, 0, settings.naws_rows,
                            TN_IAC, TN_SE};
    send_data(msg, 9);
    trace(txt::naws_sent);
}
