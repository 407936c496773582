// The negotiation policy as a table: one row per option the program speaks
// and one for every other option, read by negotiate(). Bits in opt_state are
// only ever added; OS_AGREED and OS_REFUSED keep a positive reply (and the
// recorded refusals) from being sent twice, whichever side asked first.
#include <cstring>

#include "telnet/telnet.h"
#include "telnet/trace.h"
#include "telnet_texts.h"

namespace {

// How a request is answered. The positive verb is DO for a WILL and WILL
// for a DO; the negative one DONT or WONT.
enum reply_kind : uint8_t {
    RK_AGREE_ONCE,    // positive with `text`, unless agreed: then trace `ignored`
    RK_REFUSE_ONCE,   // negative with `text`, recorded; once refused: trace `ignored`
    RK_REFUSE_NOTED,  // negative with `text` every time, recorded
    RK_REFUSE,        // negative with `text` every time, nothing recorded
    RK_IGNORE,        // no reply; trace `text`
};

struct reply {
    reply_kind kind;
    uint8_t bits;         // added before the reply
    const char* text;
    const char* ignored;
};

// What decides between a row's two answers to DO.
enum do_condition : uint8_t {
    DC_ALWAYS,        // `do_met` always
    DC_WANTED,        // `do_met` when the user wants the option
    DC_TERM_TYPE,     // `do_met` when a terminal type is set
    DC_ECHO_CHOICE,   // by the user's choice bits; see echo_reply()
};

struct option_row {
    int16_t option;       // -1: every option without a row of its own
    uint8_t offer;        // the verb of the program's own offer
    reply on_will;
    bool will_hands_echo; // taking WILL means the host echoes from now on
    do_condition do_cond;
    reply do_met;
    reply do_unmet;
    const char* dont_trace;
    bool window_after_do; // the window size follows every DO that is not refused
};

constexpr reply WILL_TAKEN = {RK_AGREE_ONCE, OS_WILL_SEEN, txt::allowed, txt::ignored_nl};
constexpr reply WILL_REFUSED = {RK_REFUSE, 0, txt::refused_2, nullptr};
constexpr reply DO_REFUSED = {RK_REFUSE, 0, txt::num_refused_2, nullptr};
constexpr reply NOT_USED = {RK_IGNORE, 0, nullptr, nullptr};

const option_row option_rows[] = {
    {TO_BINARY, TN_DO, WILL_TAKEN, false, DC_WANTED,
     {RK_AGREE_ONCE, 0, txt::num_allowed, txt::num_ignored}, {RK_IGNORE, 0, txt::bin_ignored, nullptr},
     txt::ignored_nl, false},
    {TO_ECHO, TN_DO, WILL_TAKEN, true, DC_ECHO_CHOICE, NOT_USED, NOT_USED, txt::ignored_nl, false},
    {TO_SGA, TN_WILL, WILL_TAKEN, false, DC_ALWAYS, DO_REFUSED, NOT_USED, txt::ignored_nl, false},
    {TO_TTYPE, TN_WILL, WILL_REFUSED, false, DC_TERM_TYPE,
     {RK_AGREE_ONCE, 0, txt::ttype_allowed, txt::ttype_ignored}, DO_REFUSED, txt::ignored_nl, false},
    {TO_NAWS, TN_WILL, WILL_REFUSED, false, DC_ALWAYS,
     {RK_AGREE_ONCE, 0, txt::naws_allowed, txt::naws_ignored}, NOT_USED, txt::allowed_nl, true},
    {TO_TSPEED, TN_WILL, WILL_REFUSED, false, DC_ALWAYS,
     {RK_AGREE_ONCE, 0, txt::num_allowed, txt::num_ignored}, NOT_USED, txt::ignored_nl, false},
    {-1, TN_WILL, WILL_REFUSED, false, DC_ALWAYS, DO_REFUSED, NOT_USED, txt::ignored_nl, false},
};

// A forbidden option is refused every time it is asked for (DO ECHO aside,
// whose choice bits say who echoes).
constexpr reply WILL_FORBIDDEN = {RK_REFUSE_NOTED, OS_WILL_SEEN, txt::refused, nullptr};
constexpr reply DO_FORBIDDEN = {RK_REFUSE_NOTED, 0, txt::refused, nullptr};

// DO ECHO by the user's choice: wanted means the host shall echo (its DO
// ECHO refused once), forbidden that it shall not (agreed once).
constexpr reply ECHO_REFUSED_ONCE = {RK_REFUSE_ONCE, 0, txt::refused, txt::echo_ignored};
constexpr reply ECHO_AGREED_ONCE = {RK_AGREE_ONCE, 0, txt::allowed, txt::echo_ignored};
constexpr reply ECHO_IGNORED = {RK_IGNORE, 0, txt::echo_ignored, nullptr};
constexpr reply ECHO_LOCAL_REFUSED = {RK_REFUSE, 0, txt::echo_refused, nullptr};

const option_row& row_for(uint8_t option) {
    for (const option_row& r : option_rows)
        if (r.option == option) return r;
    return option_rows[sizeof option_rows / sizeof option_rows[0] - 1];
}

bool has(const telnet_ctx& t, uint8_t option, uint8_t bits) { return (t.opt_state[option] & bits) != 0; }

const reply& echo_reply(const telnet_ctx& t, telnet_sink& sink) {
    switch (t.opt_state[TO_ECHO] & (OS_WANTED | OS_FORBIDDEN)) {
    case 0:
        // Nothing decided yet: refuse while the program echoes itself, and
        // record nothing, so the host may ask again.
        if (has(t, TO_ECHO, OS_AGREED | OS_REFUSED)) return ECHO_REFUSED_ONCE;
        return sink.local_echo() ? ECHO_LOCAL_REFUSED : ECHO_IGNORED;
    case OS_WANTED: return ECHO_REFUSED_ONCE;
    case OS_FORBIDDEN: return ECHO_AGREED_ONCE;
    default: return ECHO_IGNORED;
    }
}

const reply& do_reply(const telnet_ctx& t, const option_row& row, uint8_t option, telnet_sink& sink) {
    if (row.do_cond == DC_ECHO_CHOICE) return echo_reply(t, sink);
    if (has(t, option, OS_FORBIDDEN)) return DO_FORBIDDEN;
    switch (row.do_cond) {
    case DC_ALWAYS: return row.do_met;
    case DC_WANTED: return has(t, option, OS_WANTED) ? row.do_met : row.do_unmet;
    case DC_TERM_TYPE: return t.cfg->term_len > 0 ? row.do_met : row.do_unmet;
    case DC_ECHO_CHOICE: break;
    }
    return row.do_met;
}

// The answer goes out once: when the option is already settled that way,
// a repeat of the request is only traced, so no reply loop can start.
void answer_once(telnet_ctx& t, telnet_sink& sink, const reply& r, uint8_t option, uint8_t settled,
                 uint8_t verb) {
    if (has(t, option, settled)) {
        telnet_trace(t, sink, r.ignored, option);
        return;
    }
    t.opt_state[option] |= settled;
    send_telnet_cmd(t, sink, verb, option, r.text);
}

void apply(telnet_ctx& t, telnet_sink& sink, const reply& r, uint8_t option, uint8_t yes, uint8_t no) {
    t.opt_state[option] |= r.bits;
    switch (r.kind) {
    case RK_AGREE_ONCE:
        answer_once(t, sink, r, option, OS_AGREED, yes);
        return;
    case RK_REFUSE_ONCE:
        answer_once(t, sink, r, option, OS_REFUSED, no);
        return;
    case RK_REFUSE_NOTED:
        send_telnet_cmd(t, sink, no, option, r.text);
        t.opt_state[option] |= OS_REFUSED;
        return;
    case RK_REFUSE:
        send_telnet_cmd(t, sink, no, option, r.text);
        return;
    case RK_IGNORE:
        telnet_trace(t, sink, r.text, option);
        return;
    }
}

void on_will(telnet_ctx& t, telnet_sink& sink, uint8_t option) {
    const option_row& row = row_for(option);
    telnet_trace(t, sink, txt::rx_will, option);
    if (has(t, option, OS_FORBIDDEN)) {
        apply(t, sink, WILL_FORBIDDEN, option, TN_DO, TN_DONT);
        return;
    }
    if (row.will_hands_echo) sink.host_echoes();
    apply(t, sink, row.on_will, option, TN_DO, TN_DONT);
}

void on_do(telnet_ctx& t, telnet_sink& sink, uint8_t option) {
    const option_row& row = row_for(option);
    telnet_trace(t, sink, txt::rx_do, option);
    t.opt_state[option] |= OS_DO_SEEN;
    const reply& r = do_reply(t, row, option, sink);
    apply(t, sink, r, option, TN_WILL, TN_WONT);
    if (row.window_after_do && &r != &DO_FORBIDDEN) send_naws(t, sink);
}

}  // namespace

void negotiate(telnet_ctx& t, telnet_sink& sink, uint8_t verb, uint8_t option) {
    switch (verb) {
    case TN_WILL:
        on_will(t, sink, option);
        return;
    case TN_WONT:
        // Never answered; local echo is not turned back on either.
        t.opt_state[option] |= OS_WONT_SEEN;
        telnet_trace(t, sink, txt::rx_wont, option);
        return;
    case TN_DO:
        on_do(t, sink, option);
        return;
    case TN_DONT:
        telnet_trace(t, sink, txt::rx_dont, option);
        t.opt_state[option] |= OS_DONT_SEEN;
        telnet_trace(t, sink, row_for(option).dont_trace, option);
        return;
    default:
        return;
    }
}

void telnet_init(telnet_ctx& t, const settings_record& cfg) {
    t = telnet_ctx{};
    t.cfg = &cfg;
    std::memset(t.opt_state, OS_FORBIDDEN, sizeof t.opt_state);
    for (const option_row& r : option_rows)
        if (r.option >= 0) t.opt_state[r.option] = 0;
    for (size_t o = 0; o < sizeof t.opt_state; ++o) {
        if (cfg.telopt_choice[o] & TELOPT_WANTED) t.opt_state[o] |= OS_WANTED;
        if (cfg.telopt_choice[o] & TELOPT_FORBIDDEN) t.opt_state[o] |= OS_FORBIDDEN;
    }
}

void offer_options(telnet_ctx& t, telnet_sink& sink) {
    if (t.cfg->nego_mode == 0) return;
    // Offers change no bit: the host's positive answer is handled like a
    // request of its own and answered once more.
    for (int o = 0; o < 256; ++o) {
        if (!(t.opt_state[o] & OS_WANTED)) continue;
        send_telnet_cmd(t, sink, row_for(static_cast<uint8_t>(o)).offer, static_cast<uint8_t>(o), nullptr);
    }
}
