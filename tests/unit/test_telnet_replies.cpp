// The negotiation policy: for each received WILL, WONT, DO and DONT, the
// option's bits before and after, the reply on the wire and the trace.
#include <gtest/gtest.h>

#include "telnet_texts.h"
#include "test_telnet_support.h"

using namespace telnet_test;

namespace {

constexpr uint8_t IAC = TN_IAC, WILL = TN_WILL, WONT = TN_WONT, DO = TN_DO, DONT = TN_DONT;
const bytes NAWS_24 = {0xFF, 0xFA, 0x1F, 0x00, 0x50, 0x00, 0x18, 0xFF, 0xF0};

bytes cat(bytes a, const bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The option's bits with its two sides: US the program's side on, HIM the
// host's.
constexpr uint16_t US = 0x100, HIM = 0x200;

struct reply_row {
    uint16_t before;
    uint8_t verb;
    uint8_t option;
    bytes reply;
    uint16_t after;
    const char* trace;      // UTF-8
    int echo_before = 1;    // local_echo
    int echo_after = -1;    // -1: unchanged
    bool term_type = false; // /Tvt100 given
};

const std::vector<reply_row> rows = {
    // WILL
    {OS_FORBIDDEN, WILL, 34, {IAC, DONT, 34}, OS_WILL_SEEN | OS_REFUSED | OS_FORBIDDEN, "[受信 WILL 34>拒否][送信 DONT 34]"},
    {0, WILL, 3, {IAC, DO, 3}, OS_WILL_SEEN | HIM, "[受信 WILL 3>許可][送信 DO 3]"},
    {HIM, WILL, 3, {}, OS_WILL_SEEN | HIM, "[受信 WILL 3>無視]\n"},
    {0, WILL, 0, {IAC, DO, 0}, OS_WILL_SEEN | HIM, "[受信 WILL 0>許可][送信 DO 0]"},
    {0, WILL, 1, {IAC, DO, 1}, OS_WILL_SEEN | HIM, "[受信 WILL 1>許可][送信 DO 1]", 1, 0},
    {HIM, WILL, 1, {}, OS_WILL_SEEN | HIM, "[受信 WILL 1>無視]\n", 1, 0},
    {OS_FORBIDDEN, WILL, 1, {IAC, DONT, 1}, OS_WILL_SEEN | OS_REFUSED | OS_FORBIDDEN, "[受信 WILL 1>拒否][送信 DONT 1]", 1, 1},
    {0, WILL, 24, {IAC, DONT, 24}, OS_WILL_SEEN, "[受信 WILL 24>拒否２][送信 DONT 24]"},
    {US, WILL, 31, {IAC, DONT, 31}, OS_WILL_SEEN | US, "[受信 WILL 31>拒否２][送信 DONT 31]"},
    // WONT: recorded, never answered, local echo stays off
    {OS_WILL_SEEN | HIM, WONT, 1, {}, OS_WILL_SEEN | OS_WONT_SEEN | HIM, "[受信 WON'T 1>無視]\n", 0, 0},
    {OS_FORBIDDEN, WONT, 200, {}, OS_WONT_SEEN | OS_FORBIDDEN, "[受信 WON'T 200>無視]\n"},
    // DONT
    {OS_DO_SEEN | US, DONT, 31, {}, OS_DO_SEEN | OS_DONT_SEEN | US, "[受信 DONT 31>許可]\n"},
    {0, DONT, 3, {}, OS_DONT_SEEN, "[受信 DONT 3>無視]\n"},
    {OS_FORBIDDEN, DONT, 99, {}, OS_DONT_SEEN | OS_FORBIDDEN, "[受信 DONT 99>無視]\n"},
    // DO
    {OS_FORBIDDEN, DO, 39, {IAC, WONT, 39}, OS_DO_SEEN | OS_REFUSED | OS_FORBIDDEN, "[受信 DO 39>拒否][送信 WONT 39]"},
    {OS_WANTED | OS_FORBIDDEN, DO, 255, {IAC, WONT, 255}, OS_DO_SEEN | OS_REFUSED | OS_WANTED | OS_FORBIDDEN, "[受信 DO 255>拒否][送信 WONT 255]"},
    {0, DO, 0, {}, OS_DO_SEEN, "[受信 DO 0>BIN-XMIT 無視]"},
    {OS_WANTED, DO, 0, {IAC, WILL, 0}, OS_DO_SEEN | US | OS_WANTED, "[受信 DO 0>0 許可][送信 WILL 0]"},
    {US | OS_WANTED, DO, 0, {}, OS_DO_SEEN | US | OS_WANTED, "[受信 DO 0>0 無視]"},
    {0, DO, 32, {IAC, WILL, 32}, OS_DO_SEEN | US, "[受信 DO 32>32 許可][送信 WILL 32]"},
    {US, DO, 32, {}, OS_DO_SEEN | US, "[受信 DO 32>32 無視]"},
    {0, DO, 24, {IAC, WONT, 24}, OS_DO_SEEN, "[受信 DO 24>24 拒否２][送信 WONT 24]"},
    {OS_WANTED, DO, 24, {IAC, WILL, 24}, OS_DO_SEEN | US | OS_WANTED, "[受信 DO 24>24;TTYPE 許可][送信 WILL 24]", 1, -1, true},
    {OS_DO_SEEN | US | OS_WANTED, DO, 24, {}, OS_DO_SEEN | US | OS_WANTED, "[受信 DO 24>24;TTYPE 無視]", 1, -1, true},
    {0, DO, 31, cat({IAC, WILL, 31}, NAWS_24), OS_DO_SEEN | US,
     "[受信 DO 31>NAWS 許可][送信 WILL 31][SB 31;NAWS 送信]\n"},
    {OS_DO_SEEN | US, DO, 31, NAWS_24, OS_DO_SEEN | US, "[受信 DO 31>NAWS 無視][SB 31;NAWS 送信]\n"},
    {0, DO, 3, {IAC, WONT, 3}, OS_DO_SEEN, "[受信 DO 3>3 拒否２][送信 WONT 3]"},
    // DO ECHO by the user's choice bits
    {0, DO, 1, {IAC, WONT, 1}, OS_DO_SEEN, "[受信 DO 1>ECHO 拒否][送信 WONT 1]", 1},
    {0, DO, 1, {}, OS_DO_SEEN, "[受信 DO 1>ECHO 無視]", 0},
    {OS_WILL_SEEN | HIM, DO, 1, {IAC, WONT, 1}, OS_WILL_SEEN | OS_DO_SEEN | HIM | OS_REFUSED, "[受信 DO 1>拒否][送信 WONT 1]", 0},
    {OS_REFUSED, DO, 1, {}, OS_DO_SEEN | OS_REFUSED, "[受信 DO 1>ECHO 無視]", 1},
    {OS_WANTED, DO, 1, {IAC, WONT, 1}, OS_DO_SEEN | OS_REFUSED | OS_WANTED, "[受信 DO 1>拒否][送信 WONT 1]", 1},
    {OS_WANTED, DO, 1, {IAC, WONT, 1}, OS_DO_SEEN | OS_REFUSED | OS_WANTED, "[受信 DO 1>拒否][送信 WONT 1]", 0},
    {OS_REFUSED | OS_WANTED, DO, 1, {}, OS_DO_SEEN | OS_REFUSED | OS_WANTED, "[受信 DO 1>ECHO 無視]", 1},
    {OS_FORBIDDEN, DO, 1, {IAC, WILL, 1}, OS_DO_SEEN | US | OS_FORBIDDEN, "[受信 DO 1>許可][送信 WILL 1]", 1},
    {US | OS_FORBIDDEN, DO, 1, {}, OS_DO_SEEN | US | OS_FORBIDDEN, "[受信 DO 1>ECHO 無視]", 1},
    {OS_WANTED | OS_FORBIDDEN, DO, 1, {}, OS_DO_SEEN | OS_WANTED | OS_FORBIDDEN, "[受信 DO 1>ECHO 無視]", 1},
};

void run_row(const reply_row& r, bool traces) {
    settings_record cfg;
    cfg.show_telopt = traces;
    if (r.term_type) {
        set_text_field(cfg.term_type, 35, "vt100");
        cfg.term_len = 5;
    }
    core c(cfg);
    c.sink.echo = r.echo_before != 0;
    c.ctx.opt_state[r.option] = static_cast<uint8_t>(r.before);
    if (r.before & US) c.ctx.us[r.option] = SIDE_YES;
    if (r.before & HIM) c.ctx.him[r.option] = SIDE_YES;
    ASSERT_TRUE(c.feed({IAC, r.verb, r.option}));
    EXPECT_FALSE(telnet_in_command(c.ctx));
    EXPECT_EQ(c.ctx.cmd_len, 0);
    EXPECT_EQ(str(c.sink.sent), str(r.reply));
    EXPECT_EQ(c.ctx.opt_state[r.option], r.after & 0xFF);
    EXPECT_EQ(c.ctx.us[r.option], (r.after & US) ? SIDE_YES : SIDE_NO);
    EXPECT_EQ(c.ctx.him[r.option], (r.after & HIM) ? SIDE_YES : SIDE_NO);
    EXPECT_EQ(c.sink.traced, traces ? sj(r.trace) : "");
    EXPECT_EQ(c.sink.echo, (r.echo_after < 0 ? r.echo_before : r.echo_after) != 0);
    EXPECT_EQ(c.sink.shown, "");
}

}  // namespace

TEST(TelnetReplies, EveryRuleWithTraces) {
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i) + ": " + rows[i].trace);
        run_row(rows[i], true);
    }
}

TEST(TelnetReplies, EveryRuleSilentWithoutTraces) {
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i) + ": " + rows[i].trace);
        run_row(rows[i], false);
    }
}

// A host that repeats itself gets a positive answer once, and the
// refusals that are not recorded every time.
TEST(TelnetReplies, RepeatedRequestsFromTheHost) {
    struct seq {
        const char* in;
        const char* sent;
        const char* why;
    };
    const seq seqs[] = {
        {"%FF%FB%03%FF%FB%03%FF%FB%03", "<%FF%FD%03>", "WILL SGA agreed once"},
        {"%FF%FB%01%FF%FD%01%FF%FD%01%FF%FB%01", "{echo off}<%FF%FD%01><%FF%FC%01>{echo off}",
         "echo agreed, then DO ECHO refused once"},
        {"%FF%FD%01%FF%FD%01", "<%FF%FC%01><%FF%FC%01>",
         "DO ECHO with local echo on, nothing recorded: refused each time"},
        {"%FF%FD%22%FF%FD%22%FF%FB%27%FF%FB%27", "<%FF%FC%22><%FF%FC%22><%FF%FE%27><%FF%FE%27>",
         "forbidden options refused every time"},
        {"%FF%FD%1F%FF%FD%1F", "<%FF%FB%1F><%FF%FA%1F%00P%00%18%FF%F0><%FF%FA%1F%00P%00%18%FF%F0>",
         "a second DO NAWS gives the window size again, no WILL"},
        {"%FF%FD%1F%FF%FE%1F%FF%FC%1F", "<%FF%FB%1F><%FF%FA%1F%00P%00%18%FF%F0>",
         "DONT and WONT are never answered"},
    };
    for (const seq& q : seqs) {
        SCOPED_TRACE(q.why);
        core c;
        ASSERT_TRUE(c.feed(unescape(q.in)));
        EXPECT_EQ(c.sink.log, q.sent);
    }
}

// TRANSMIT-BINARY is settled per direction: with /8 the host's WILL and
// its DO are each answered once, whichever comes first, and the host's
// answer to the offer is not answered again.
TEST(TelnetReplies, BinaryIsAgreedInEachDirectionOnce) {
    const struct { const char* in; const char* log; bool offer; } rows[] = {
        {"%FF%FB%00%FF%FD%00%FF%FB%00%FF%FD%00",
         "[受信 WILL 0><%FF%FD%00>許可][送信 DO 0][受信 DO 0><%FF%FB%00>0 許可][送信 WILL 0]"
         "[受信 WILL 0>無視]%0A[受信 DO 0>0 無視]", false},
        {"%FF%FD%00%FF%FB%00",
         "[受信 DO 0><%FF%FB%00>0 許可][送信 WILL 0][受信 WILL 0><%FF%FD%00>許可][送信 DO 0]", false},
        // The offer DO BINARY, then the host's WILL (a confirmation) and DO,
        // as inetutils telnetd answers.
        {"%FF%FB%00%FF%FD%00",
         "<%FF%FD%00>[送信 DO 0][受信 WILL 0>許可][受信 DO 0><%FF%FB%00>0 許可][送信 WILL 0]", true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.in);
        settings_record cfg;
        cfg.show_telopt = 1;
        cfg.telopt_choice[TO_BINARY] = TELOPT_WANTED;  // /8
        core c(cfg);
        if (r.offer) offer_options(c.ctx, c.sink);
        ASSERT_TRUE(c.feed(unescape(r.in)));
        EXPECT_EQ(c.sink.log, sj(r.log));
        EXPECT_EQ(c.ctx.us[TO_BINARY], SIDE_YES);
        EXPECT_EQ(c.ctx.him[TO_BINARY], SIDE_YES);
    }
}

// Without /8 the host's DO BINARY stays unanswered, its WILL is taken.
TEST(TelnetReplies, BinaryWithoutEightBitsTakesOnlyTheHostsSide) {
    settings_record cfg;
    cfg.show_telopt = 1;
    core c(cfg);
    ASSERT_TRUE(c.feed({IAC, DO, 0, IAC, WILL, 0, IAC, DO, 0}));
    EXPECT_EQ(c.sink.log, sj("[受信 DO 0>BIN-XMIT 無視][受信 WILL 0><%FF%FD%00>許可][送信 DO 0]"
                             "[受信 DO 0>BIN-XMIT 無視]"));
    EXPECT_EQ(c.ctx.us[TO_BINARY], SIDE_NO);
}

// ECHO forbidden: the host shall not echo; the program does.
TEST(TelnetReplies, EchoForbiddenKeepsLocalEcho) {
    settings_record cfg;
    cfg.telopt_choice[TO_ECHO] = TELOPT_FORBIDDEN;
    core c(cfg);
    ASSERT_TRUE(c.feed({IAC, WILL, 1, IAC, DO, 1, IAC, DO, 1, IAC, WILL, 1}));
    EXPECT_EQ(c.sink.log, "<%FF%FE%01><%FF%FB%01><%FF%FE%01>");
    EXPECT_TRUE(c.sink.echo);
}

// The session's sink turns the host's echo into the run's mode; the
// settings record is not written.
TEST(TelnetReplies, SessionLocalEchoFollowsTheHostsWillEcho) {
    sim_machine& m = connected_program();
    command({IAC, WILL, 1});
    EXPECT_EQ(ctx().modes.local_echo, 0);
    EXPECT_EQ(settings.local_echo, 1);
    EXPECT_EQ(str(m.sent), str({IAC, DO, 1}));
}

// What the program offers when the connection starts: wanted options in
// increasing order, none that is forbidden, each side marked as asked.
TEST(TelnetOffers, WantedOptionsInIncreasingOrder) {
    settings_record cfg;
    cfg.show_telopt = 1;
    for (uint8_t o : {TO_NAWS, TO_TTYPE, TO_ECHO, TO_BINARY, TO_TSPEED}) cfg.telopt_choice[o] = TELOPT_WANTED;
    cfg.telopt_choice[TO_TSPEED] |= TELOPT_FORBIDDEN;  // "-TERMSPEED" beside the wish
    cfg.telopt_choice[77] = TELOPT_WANTED;  // a "+" option the program does not speak
    core c(cfg);
    uint8_t before[256];
    std::copy(std::begin(c.ctx.opt_state), std::end(c.ctx.opt_state), before);
    offer_options(c.ctx, c.sink);
    EXPECT_EQ(c.sink.log, sj("<%FF%FD%00>[送信 DO 0]<%FF%FD%01>[送信 DO 1]<%FF%FB%18>[送信 WILL 24]"
                             "<%FF%FB%1F>[送信 WILL 31]"));
    EXPECT_TRUE(std::equal(std::begin(c.ctx.opt_state), std::end(c.ctx.opt_state), before));
    for (uint8_t o : {TO_BINARY, TO_ECHO}) EXPECT_EQ(c.ctx.him[o], SIDE_ASKED) << int(o);
    for (uint8_t o : {TO_TTYPE, TO_NAWS}) EXPECT_EQ(c.ctx.us[o], SIDE_ASKED) << int(o);
    EXPECT_EQ(c.ctx.us[TO_TSPEED], SIDE_NO);
    EXPECT_EQ(c.ctx.us[77], SIDE_NO);
}

TEST(TelnetOffers, NothingOfferedWithNegotiationOff) {
    settings_record cfg;
    cfg.nego_mode = 0;
    cfg.telopt_choice[TO_NAWS] = TELOPT_WANTED;
    core c(cfg);
    offer_options(c.ctx, c.sink);
    EXPECT_EQ(c.sink.log, "");
}

// The host's positive answer to an offer confirms it: no second WILL or
// DO, the report follows as after any DO NAWS. A declined offer is over,
// so a later request of the host's is answered afresh.
TEST(TelnetOffers, TheHostsAnswerToAnOfferIsNotAnsweredAgain) {
    const struct { const char* in; const char* log; uint8_t option; } rows[] = {
        {"%FF%FD%1F%FF%FD%1F",
         "<%FF%FB%1F>[送信 WILL 31][受信 DO 31>NAWS 許可]<%FF%FA%1F%00P%00%18%FF%F0>[SB 31;NAWS 送信]%0A"
         "[受信 DO 31>NAWS 無視]<%FF%FA%1F%00P%00%18%FF%F0>[SB 31;NAWS 送信]%0A", TO_NAWS},
        {"%FF%FD%18%FF%FA%18%01%FF%F0",
         "<%FF%FB%18>[送信 WILL 24][受信 DO 24>24;TTYPE 許可]<%FF%FA%18%00vt100%FF%F0>"
         "[SB 24;TERMINAL-TYPE 送信]%0A", TO_TTYPE},
        {"%FF%FB%01", "<%FF%FD%01>[送信 DO 1][受信 WILL 1>{echo off}許可]", TO_ECHO},
        {"%FF%FE%1F%FF%FD%1F",
         "<%FF%FB%1F>[送信 WILL 31][受信 DONT 31>許可]%0A[受信 DO 31><%FF%FB%1F>NAWS 許可][送信 WILL 31]"
         "<%FF%FA%1F%00P%00%18%FF%F0>[SB 31;NAWS 送信]%0A", TO_NAWS},
        {"%FF%FC%01%FF%FB%01",
         "<%FF%FD%01>[送信 DO 1][受信 WON'T 1>無視]%0A[受信 WILL 1>{echo off}<%FF%FD%01>許可][送信 DO 1]",
         TO_ECHO},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.in);
        settings_record cfg;
        cfg.show_telopt = 1;
        set_text_field(cfg.term_type, 35, "vt100");
        cfg.term_len = 5;
        cfg.telopt_choice[r.option] = TELOPT_WANTED;
        core c(cfg);
        offer_options(c.ctx, c.sink);
        ASSERT_TRUE(c.feed(unescape(r.in)));
        EXPECT_EQ(c.sink.log, sj(r.log));
    }
}

// A forbidden option is never offered: "-TERMTYPE" beside a terminal type
// taken from $TERM, or NAWS forbidden at the menu's window-size item.
TEST(TelnetOffers, AForbiddenOptionIsNeverOffered) {
    settings_record cfg;
    set_text_field(cfg.term_type, 35, "xterm");
    cfg.term_len = 5;
    cfg.telopt_choice[TO_TTYPE] = TELOPT_WANTED | TELOPT_FORBIDDEN;
    cfg.telopt_choice[TO_NAWS] = TELOPT_FORBIDDEN;
    core c(cfg);
    offer_options(c.ctx, c.sink);
    announce_window_size(c.ctx, c.sink);
    EXPECT_EQ(c.sink.log, "");
    ASSERT_TRUE(c.feed({IAC, DO, 24, IAC, TN_SB, 24, 1, IAC, TN_SE}));
    EXPECT_EQ(c.sink.log, "<%FF%FC%18>");
}

// The menu's window-size item offers NAWS once; the host's DO confirms it
// and brings the report.
TEST(TelnetOffers, MenuOfferOfNawsIsMadeOnce) {
    core c;
    announce_window_size(c.ctx, c.sink);
    announce_window_size(c.ctx, c.sink);
    ASSERT_TRUE(c.feed({IAC, DO, 31}));
    announce_window_size(c.ctx, c.sink);
    EXPECT_EQ(c.sink.log, "<%FF%FB%1F><%FF%FA%1F%00P%00%18%FF%F0><%FF%FA%1F%00P%00%18%FF%F0>");
}

TEST(TelnetSendCmd, TextFormattedWithTheOptionBeforeTheSendTrace) {
    sim_machine& m = connected_program();
    settings.show_telopt = 1;
    send_telnet_cmd(ctx().telnet, ctx().link, DONT, 42, txt::num_refused_2);
    EXPECT_EQ(str(m.sent), str({IAC, DONT, 42}));
    ASSERT_EQ(m.send_calls.size(), 1u);
    EXPECT_EQ(m.out, sj("42 拒否２][送信 DONT 42]"));
}

TEST(TelnetSendCmd, TraceFollowsAGivenUpSend) {
    sim_machine& m = connected_program();
    settings.show_telopt = 1;
    m.script.send_limits.assign(17, 0);
    m.type("\x1b");
    send_telnet_cmd(ctx().telnet, ctx().link, WILL, 31, nullptr);
    EXPECT_TRUE(m.sent.empty());
    std::string want = sj("[送信 WILL 31]");
    ASSERT_GE(m.out.size(), want.size());
    EXPECT_EQ(m.out.substr(m.out.size() - want.size()), want);
}
