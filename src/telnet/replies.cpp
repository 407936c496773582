// The negotiation policy: how WILL, WONT, DO and DONT from the host are
// answered. Bits in opt_state are only ever added; OS_AGREED and OS_REFUSED
// keep a positive reply (and the recorded ECHO refusal) from being sent twice.
#include "console/output.h"
#include "settings/settings.h"
#include "telnet/telnet.h"
#include "telnet_texts.h"

namespace {

void trace(const char* text, uint8_t option) {
    if (settings.show_telopt) out_printf(text, option);
}

bool has(uint8_t option, uint8_t bits) { return (opt_state[option] & bits) != 0; }

bool echo_sga_or_binary(uint8_t option) {
    return option == TO_BINARY || option == TO_ECHO || option == TO_SGA;
}

void on_will(uint8_t o) {
    trace(txt::rx_will, o);
    if (has(o, OS_FORBIDDEN)) {
        opt_state[o] |= OS_WILL_SEEN | OS_REFUSED;
        send_telnet_cmd(TN_DONT, o, txt::refused);
        return;
    }
    if (!echo_sga_or_binary(o)) {
        send_telnet_cmd(TN_DONT, o, txt::refused_2);
        return;
    }
    // The host echoes from now on.
    if (o == TO_ECHO) settings.local_echo = 0;
    opt_state[o] |= OS_WILL_SEEN;
    if (has(o, OS_AGREED)) {
        trace(txt::ignored_nl, o);
        return;
    }
    opt_state[o] |= OS_AGREED;
    send_telnet_cmd(TN_DO, o, txt::allowed);
}

void on_wont(uint8_t o) {
    opt_state[o] |= OS_WONT_SEEN;
    trace(txt::rx_wont, o);
}

void on_dont(uint8_t o) {
    trace(txt::rx_dont, o);
    opt_state[o] |= OS_DONT_SEEN;
    trace(o == TO_NAWS ? txt::allowed_nl : txt::ignored_nl, o);
}

// DO ECHO: the user's choice decides whether the host or the program echoes.
// Wanted: the host shall echo, so the request is refused once; forbidden:
// the host shall not echo, so the program agrees once.
void on_do_echo() {
    const uint8_t o = TO_ECHO;
    const bool wanted = has(o, OS_WANTED);
    const bool forbidden = has(o, OS_FORBIDDEN);
    if (wanted && forbidden) {
        trace(txt::echo_ignored, o);
    } else if (forbidden) {
        if (has(o, OS_AGREED)) {
            trace(txt::echo_ignored, o);
        } else {
            opt_state[o] |= OS_AGREED;
            send_telnet_cmd(TN_WILL, o, txt::allowed);
        }
    } else if (!wanted && !has(o, OS_AGREED | OS_REFUSED)) {
        // Nothing decided yet: refuse while the program echoes itself, and
        // record nothing, so the host may ask again.
        if (settings.local_echo) send_telnet_cmd(TN_WONT, o, txt::echo_refused);
        else trace(txt::echo_ignored, o);
    } else if (has(o, OS_REFUSED)) {
        trace(txt::echo_ignored, o);
    } else {
        opt_state[o] |= OS_REFUSED;
        send_telnet_cmd(TN_WONT, o, txt::refused);
    }
}

// An option the program agrees to at most once, announced with `allowed`.
void agree_once(uint8_t o, const char* allowed, const char* ignored) {
    if (has(o, OS_AGREED)) {
        trace(ignored, o);
        return;
    }
    opt_state[o] |= OS_AGREED;
    send_telnet_cmd(TN_WILL, o, allowed);
}

void on_do(uint8_t o) {
    trace(txt::rx_do, o);
    opt_state[o] |= OS_DO_SEEN;
    if (has(o, OS_FORBIDDEN) && o != TO_ECHO) {
        send_telnet_cmd(TN_WONT, o, txt::refused);
        opt_state[o] |= OS_REFUSED;
        return;
    }
    switch (o) {
    case TO_BINARY:
        if (!has(o, OS_WANTED)) trace(txt::bin_ignored, o);
        else agree_once(o, txt::num_allowed, txt::num_ignored);
        return;
    case TO_TSPEED:
        agree_once(o, txt::num_allowed, txt::num_ignored);
        return;
    case TO_TTYPE:
        if (settings.term_len == 0) send_telnet_cmd(TN_WONT, o, txt::num_refused_2);
        else agree_once(o, txt::ttype_allowed, txt::ttype_ignored);
        return;
    case TO_NAWS:
        // The window size follows every DO NAWS, agreed before or not.
        agree_once(o, txt::naws_allowed, txt::naws_ignored);
        send_naws();
        return;
    case TO_ECHO:
        on_do_echo();
        return;
    default:
        send_telnet_cmd(TN_WONT, o, txt::num_refused_2);
        return;
    }
}

}  // namespace

void reply_to_verb(uint8_t verb, uint8_t option) {
    switch (verb) {
    case TN_WILL: on_will(option); return;
    case TN_WONT: on_wont(option); return;
    case TN_DO: on_do(option); return;
    case TN_DONT: on_dont(option); return;
    default: return;
    }
}
