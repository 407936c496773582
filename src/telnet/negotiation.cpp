// The negotiation policy as a table: one row per option the program speaks
// and one for every other option, read by negotiate(). Each side of an
// option is settled on its own (telnet_ctx::us and ::him); a positive reply
// goes out at most once per side, and never for the host's answer to the
// program's own offer, so no reply loop can start.
#include <cstring>

#include "telnet/telnet.h"
#include "telnet/trace.h"
#include "telnet_texts.h"

namespace {

// What decides whether a side of an option is taken when the host asks.
enum side_cond : uint8_t {
    SC_NEVER,        // the row's `unmet` answer
    SC_ALWAYS,       // taken (unless forbidden)
    SC_WANTED,       // taken when the user wants the option
    SC_TERM_TYPE,    // taken when a terminal type is set
    SC_ECHO_CHOICE,  // the user's choice bits decide, the forbidden one among them
};

// How a request is to be answered, before the side's state is looked at.
enum nego_path : uint8_t {
    NP_ACCEPT,        // positive, once
    NP_REFUSE,        // negative every time, nothing recorded
    NP_REFUSE_NOTED,  // negative every time, recorded: a forbidden option
    NP_REFUSE_ONCE,   // negative once, recorded
    NP_PASS,          // no reply
};

// What a request came to. The reply, the bits and the trace follow from
// the outcome and the verb.
enum nego_outcome : uint8_t {
    NO_AGREED,          // positive reply sent; the side is on
    NO_CONFIRMED,       // the host took the program's offer: on, nothing sent
    NO_ALREADY_ON,      // on before: nothing sent
    NO_REFUSED,         // negative reply, nothing recorded
    NO_REFUSED_NOTED,   // negative reply, the refusal recorded
    NO_REFUSED_ONCE,    // negative reply, recorded so it is not sent again
    NO_REFUSED_BEFORE,  // refused before: nothing sent
    NO_PASSED,          // no reply
};

// The trace after the reply, by outcome; a refusal that is recorded always
// reads "拒否]". Texts with %d take the option.
struct side_texts {
    const char* agreed;   // NO_AGREED, NO_CONFIRMED
    const char* settled;  // NO_ALREADY_ON, NO_REFUSED_BEFORE
    const char* refused;  // NO_REFUSED
    const char* passed;   // NO_PASSED
};

struct side_rule {
    side_cond cond;
    nego_path unmet;      // the answer when the condition is not met
    side_texts texts;
};

struct telopt_row {
    int16_t option;        // -1: every option without a row of its own
    uint8_t offer;         // the verb of the program's own offer
    side_rule will;        // the host's side, asked for by its WILL
    side_rule do_;         // the program's side, asked for by the host's DO
    const char* dont_trace;
    bool will_hands_echo;  // taking WILL means the host echoes from now on
    bool window_after_do;  // the window size follows every DO that leaves the side on
};

constexpr side_texts HOST_SIDE = {txt::allowed, txt::ignored_nl, txt::refused_2, nullptr};
constexpr side_rule WILL_TAKEN = {SC_ALWAYS, NP_REFUSE, HOST_SIDE};
constexpr side_rule WILL_REFUSED = {SC_NEVER, NP_REFUSE, HOST_SIDE};
constexpr side_rule DO_REFUSED = {SC_NEVER, NP_REFUSE, {nullptr, nullptr, txt::num_refused_2, nullptr}};

const telopt_row telopt_rows[] = {
    {TO_BINARY, TN_DO, WILL_TAKEN,
     {SC_WANTED, NP_PASS, {txt::num_allowed, txt::num_ignored, nullptr, txt::bin_ignored}},
     txt::ignored_nl, false, false},
    {TO_ECHO, TN_DO, WILL_TAKEN,
     {SC_ECHO_CHOICE, NP_PASS, {txt::allowed, txt::echo_ignored, txt::echo_refused, txt::echo_ignored}},
     txt::ignored_nl, true, false},
    {TO_SGA, TN_WILL, WILL_TAKEN, DO_REFUSED, txt::ignored_nl, false, false},
    {TO_TTYPE, TN_WILL, WILL_REFUSED,
     {SC_TERM_TYPE, NP_REFUSE, {txt::ttype_allowed, txt::ttype_ignored, txt::num_refused_2, nullptr}},
     txt::ignored_nl, false, false},
    {TO_NAWS, TN_WILL, WILL_REFUSED,
     {SC_ALWAYS, NP_REFUSE, {txt::naws_allowed, txt::naws_ignored, nullptr, nullptr}},
     txt::allowed_nl, false, true},
    {TO_TSPEED, TN_WILL, WILL_REFUSED,
     {SC_ALWAYS, NP_REFUSE, {txt::num_allowed, txt::num_ignored, nullptr, nullptr}},
     txt::ignored_nl, false, false},
    {-1, TN_WILL, WILL_REFUSED, DO_REFUSED, txt::ignored_nl, false, false},
};

// DO ECHO by the user's choice bits of ECHO: wanted means the host shall
// echo (its DO ECHO refused once), forbidden that it shall not (agreed
// once). With no choice the program refuses while it echoes itself and
// records nothing, so the host may ask again, until the host's echo was
// taken or a refusal recorded; then it refuses once.
struct echo_choice_row {
    uint8_t choice;        // OS_WANTED, OS_FORBIDDEN or both
    nego_path settled;     // the host echoes, or a refusal is recorded
    nego_path echoing;     // otherwise, while the program echoes
    nego_path quiet;       // otherwise
};

const echo_choice_row echo_choice_rows[] = {
    {0, NP_REFUSE_ONCE, NP_REFUSE, NP_PASS},
    {OS_WANTED, NP_REFUSE_ONCE, NP_REFUSE_ONCE, NP_REFUSE_ONCE},
    {OS_FORBIDDEN, NP_ACCEPT, NP_ACCEPT, NP_ACCEPT},
    {OS_WANTED | OS_FORBIDDEN, NP_PASS, NP_PASS, NP_PASS},
};

const telopt_row& row_for(uint8_t option) {
    for (const telopt_row& r : telopt_rows)
        if (r.option == option) return r;
    return telopt_rows[sizeof telopt_rows / sizeof telopt_rows[0] - 1];
}

bool has(const telnet_ctx& t, uint8_t option, uint8_t bits) { return (t.opt_state[option] & bits) != 0; }

nego_path echo_path(const telnet_ctx& t, telnet_sink& sink) {
    const uint8_t choice = t.opt_state[TO_ECHO] & (OS_WANTED | OS_FORBIDDEN);
    for (const echo_choice_row& r : echo_choice_rows) {
        if (r.choice != choice) continue;
        if (t.him[TO_ECHO] == SIDE_YES || has(t, TO_ECHO, OS_REFUSED)) return r.settled;
        return sink.local_echo() ? r.echoing : r.quiet;
    }
    return NP_PASS;
}

nego_path path_for(const telnet_ctx& t, const side_rule& rule, uint8_t option, telnet_sink& sink) {
    if (rule.cond == SC_ECHO_CHOICE) return echo_path(t, sink);
    if (has(t, option, OS_FORBIDDEN)) return NP_REFUSE_NOTED;
    switch (rule.cond) {
    case SC_NEVER: return rule.unmet;
    case SC_ALWAYS: return NP_ACCEPT;
    case SC_WANTED: return has(t, option, OS_WANTED) ? NP_ACCEPT : rule.unmet;
    case SC_TERM_TYPE: return t.cfg->term_len > 0 ? NP_ACCEPT : rule.unmet;
    case SC_ECHO_CHOICE: break;
    }
    return rule.unmet;
}

nego_outcome outcome_for(nego_path path, opt_side side, bool refused_before) {
    switch (path) {
    case NP_ACCEPT:
        if (side == SIDE_YES) return NO_ALREADY_ON;
        return side == SIDE_ASKED ? NO_CONFIRMED : NO_AGREED;
    case NP_REFUSE: return NO_REFUSED;
    case NP_REFUSE_NOTED: return NO_REFUSED_NOTED;
    case NP_REFUSE_ONCE: return refused_before ? NO_REFUSED_BEFORE : NO_REFUSED_ONCE;
    case NP_PASS: return NO_PASSED;
    }
    return NO_PASSED;
}

bool leaves_on(nego_outcome o) { return o == NO_AGREED || o == NO_CONFIRMED || o == NO_ALREADY_ON; }

// Carries the outcome out: the side, the recorded refusal, the reply (the
// positive verb is DO for a WILL and WILL for a DO) and its trace.
void carry_out(telnet_ctx& t, telnet_sink& sink, nego_outcome o, const side_texts& texts, opt_side& side,
               uint8_t option, uint8_t yes, uint8_t no) {
    if (leaves_on(o)) side = SIDE_YES;
    switch (o) {
    case NO_AGREED:
        send_telnet_cmd(t, sink, yes, option, texts.agreed);
        return;
    case NO_CONFIRMED:
        telnet_trace(t, sink, texts.agreed, option);
        return;
    case NO_ALREADY_ON:
    case NO_REFUSED_BEFORE:
        telnet_trace(t, sink, texts.settled, option);
        return;
    case NO_REFUSED:
        send_telnet_cmd(t, sink, no, option, texts.refused);
        return;
    case NO_REFUSED_NOTED:
    case NO_REFUSED_ONCE:
        t.opt_state[option] |= OS_REFUSED;
        send_telnet_cmd(t, sink, no, option, txt::refused);
        return;
    case NO_PASSED:
        telnet_trace(t, sink, texts.passed, option);
        return;
    }
}

void on_will(telnet_ctx& t, telnet_sink& sink, uint8_t option) {
    const telopt_row& row = row_for(option);
    telnet_trace(t, sink, txt::rx_will, option);
    t.opt_state[option] |= OS_WILL_SEEN;
    nego_path path = path_for(t, row.will, option, sink);
    if (row.will_hands_echo && path == NP_ACCEPT) sink.host_echoes();
    nego_outcome o = outcome_for(path, t.him[option], has(t, option, OS_REFUSED));
    carry_out(t, sink, o, row.will.texts, t.him[option], option, TN_DO, TN_DONT);
}

void on_do(telnet_ctx& t, telnet_sink& sink, uint8_t option) {
    const telopt_row& row = row_for(option);
    telnet_trace(t, sink, txt::rx_do, option);
    t.opt_state[option] |= OS_DO_SEEN;
    nego_path path = path_for(t, row.do_, option, sink);
    nego_outcome o = outcome_for(path, t.us[option], has(t, option, OS_REFUSED));
    carry_out(t, sink, o, row.do_.texts, t.us[option], option, TN_WILL, TN_WONT);
    if (row.window_after_do && leaves_on(o)) send_naws(t, sink);
}

// WONT and DONT are never answered and turn no side off (local echo is not
// turned back on either); they only end an offer the host declines, so a
// later request of the host's is answered afresh.
void declined(opt_side& side) {
    if (side == SIDE_ASKED) side = SIDE_NO;
}

}  // namespace

void negotiate(telnet_ctx& t, telnet_sink& sink, uint8_t verb, uint8_t option) {
    switch (verb) {
    case TN_WILL:
        on_will(t, sink, option);
        return;
    case TN_WONT:
        t.opt_state[option] |= OS_WONT_SEEN;
        declined(t.him[option]);
        telnet_trace(t, sink, txt::rx_wont, option);
        return;
    case TN_DO:
        on_do(t, sink, option);
        return;
    case TN_DONT:
        telnet_trace(t, sink, txt::rx_dont, option);
        t.opt_state[option] |= OS_DONT_SEEN;
        declined(t.us[option]);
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
    for (const telopt_row& r : telopt_rows)
        if (r.option >= 0) t.opt_state[r.option] = 0;
    for (size_t o = 0; o < sizeof t.opt_state; ++o) {
        if (cfg.telopt_choice[o] & TELOPT_WANTED) t.opt_state[o] |= OS_WANTED;
        if (cfg.telopt_choice[o] & TELOPT_FORBIDDEN) t.opt_state[o] |= OS_FORBIDDEN;
    }
}

void offer_option(telnet_ctx& t, telnet_sink& sink, uint8_t option) {
    if (has(t, option, OS_FORBIDDEN)) return;
    const uint8_t verb = row_for(option).offer;
    opt_side& side = verb == TN_DO ? t.him[option] : t.us[option];
    if (side != SIDE_NO) return;
    // The host's positive answer confirms the offer and is not answered.
    side = SIDE_ASKED;
    send_telnet_cmd(t, sink, verb, option, nullptr);
}

void offer_options(telnet_ctx& t, telnet_sink& sink) {
    if (t.cfg->nego_mode == 0) return;
    for (int o = 0; o < 256; ++o)
        if (t.opt_state[o] & OS_WANTED) offer_option(t, sink, static_cast<uint8_t>(o));
}
