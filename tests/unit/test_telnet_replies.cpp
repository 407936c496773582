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

struct reply_row {
    uint8_t before;
    uint8_t verb;
    uint8_t option;
    bytes reply;
    uint8_t after;
    const char* trace;      // UTF-8
    int echo_before = 1;    // local_echo
    int echo_after = -1;    // -1: unchanged
    bool term_type = false; // /Tvt100 given
};

const std::vector<reply_row> rows = {
    // WILL
    {OS_FORBIDDEN, WILL, 34, {IAC, DONT, 34}, OS_WILL_SEEN | OS_REFUSED | OS_FORBIDDEN, "[受信 WILL 34>拒否][送信 DONT 34]"},
    {0, WILL, 3, {IAC, DO, 3}, OS_WILL_SEEN | OS_AGREED, "[受信 WILL 3>許可][送信 DO 3]"},
    {OS_AGREED, WILL, 3, {}, OS_WILL_SEEN | OS_AGREED, "[受信 WILL 3>無視]\n"},
    {0, WILL, 0, {IAC, DO, 0}, OS_WILL_SEEN | OS_AGREED, "[受信 WILL 0>許可][送信 DO 0]"},
    {0, WILL, 1, {IAC, DO, 1}, OS_WILL_SEEN | OS_AGREED, "[受信 WILL 1>許可][送信 DO 1]", 1, 0},
    {OS_AGREED, WILL, 1, {}, OS_WILL_SEEN | OS_AGREED, "[受信 WILL 1>無視]\n", 1, 0},
    {OS_FORBIDDEN, WILL, 1, {IAC, DONT, 1}, OS_WILL_SEEN | OS_REFUSED | OS_FORBIDDEN, "[受信 WILL 1>拒否][送信 DONT 1]", 1, 1},
    {0, WILL, 24, {IAC, DONT, 24}, 0, "[受信 WILL 24>拒否２][送信 DONT 24]"},
    {OS_AGREED, WILL, 31, {IAC, DONT, 31}, OS_AGREED, "[受信 WILL 31>拒否２][送信 DONT 31]"},
    // WONT: recorded, never answered, local echo stays off
    {OS_WILL_SEEN | OS_AGREED, WONT, 1, {}, OS_WILL_SEEN | OS_WONT_SEEN | OS_AGREED, "[受信 WON'T 1>無視]\n", 0, 0},
    {OS_FORBIDDEN, WONT, 200, {}, OS_WONT_SEEN | OS_FORBIDDEN, "[受信 WON'T 200>無視]\n"},
    // DONT
    {OS_DO_SEEN | OS_AGREED, DONT, 31, {}, OS_DO_SEEN | OS_DONT_SEEN | OS_AGREED, "[受信 DONT 31>許可]\n"},
    {0, DONT, 3, {}, OS_DONT_SEEN, "[受信 DONT 3>無視]\n"},
    {OS_FORBIDDEN, DONT, 99, {}, OS_DONT_SEEN | OS_FORBIDDEN, "[受信 DONT 99>無視]\n"},
    // DO
    {OS_FORBIDDEN, DO, 39, {IAC, WONT, 39}, OS_DO_SEEN | OS_REFUSED | OS_FORBIDDEN, "[受信 DO 39>拒否][送信 WONT 39]"},
    {OS_WANTED | OS_FORBIDDEN, DO, 255, {IAC, WONT, 255}, OS_DO_SEEN | OS_REFUSED | OS_WANTED | OS_FORBIDDEN, "[受信 DO 255>拒否][送信 WONT 255]"},
    {0, DO, 0, {}, OS_DO_SEEN, "[受信 DO 0>BIN-XMIT 無視]"},
    {OS_WANTED, DO, 0, {IAC, WILL, 0}, OS_DO_SEEN | OS_AGREED | OS_WANTED, "[受信 DO 0>0 許可][送信 WILL 0]"},
    {OS_AGREED | OS_WANTED, DO, 0, {}, OS_DO_SEEN | OS_AGREED | OS_WANTED, "[受信 DO 0>0 無視]"},
    {0, DO, 32, {IAC, WILL, 32}, OS_DO_SEEN | OS_AGREED, "[受信 DO 32>32 許可][送信 WILL 32]"},
    {OS_AGREED, DO, 32, {}, OS_DO_SEEN | OS_AGREED, "[受信 DO 32>32 無視]"},
    {0, DO, 24, {IAC, WONT, 24}, OS_DO_SEEN, "[受信 DO 24>24 拒否２][送信 WONT 24]"},
    {OS_WANTED, DO, 24, {IAC, WILL, 24}, OS_DO_SEEN | OS_AGREED | OS_WANTED, "[受信 DO 24>24;TTYPE 許可][送信 WILL 24]", 1, -1, true},
    {OS_DO_SEEN | OS_AGREED | OS_WANTED, DO, 24, {}, OS_DO_SEEN | OS_AGREED | OS_WANTED, "[受信 DO 24>24;TTYPE 無視]", 1, -1, true},
    {0, DO, 31, cat({IAC, WILL, 31}, NAWS_24), OS_DO_SEEN | OS_AGREED,
     "[受信 DO 31>NAWS 許可][送信 WILL 31][SB 31;NAWS 送信]\n"},
    {OS_DO_SEEN | OS_AGREED, DO, 31, NAWS_24, OS_DO_SEEN | OS_AGREED, "[受信 DO 31>NAWS 無視][SB 31;NAWS 送信]\n"},
    {0, DO, 3, {IAC, WONT, 3}, OS_DO_SEEN, "[受信 DO 3>3 拒否２][送信 WONT 3]"},
    // DO ECHO by the user's choice bits
    {0, DO, 1, {IAC, WONT, 1}, OS_DO_SEEN, "[受信 DO 1>ECHO 拒否][送信 WONT 1]", 1},
    {0, DO, 1, {}, OS_DO_SEEN, "[受信 DO 1>ECHO 無視]", 0},
    {OS_WILL_SEEN | OS_AGREED, DO, 1, {IAC, WONT, 1}, OS_WILL_SEEN | OS_DO_SEEN | OS_AGREED | OS_REFUSED, "[受信 DO 1>拒否][送信 WONT 1]", 0},
    {OS_REFUSED, DO, 1, {}, OS_DO_SEEN | OS_REFUSED, "[受信 DO 1>ECHO 無視]", 1},
    {OS_WANTED, DO, 1, {IAC, WONT, 1}, OS_DO_SEEN | OS_REFUSED | OS_WANTED, "[受信 DO 1>拒否][送信 WONT 1]", 1},
    {OS_WANTED, DO, 1, {IAC, WONT, 1}, OS_DO_SEEN | OS_REFUSED | OS_WANTED, "[受信 DO 1>拒否][送信 WONT 1]", 0},
    {OS_REFUSED | OS_WANTED, DO, 1, {}, OS_DO_SEEN | OS_REFUSED | OS_WANTED, "[受信 DO 1>ECHO 無視]", 1},
    {OS_FORBIDDEN, DO, 1, {IAC, WILL, 1}, OS_DO_SEEN | OS_AGREED | OS_FORBIDDEN, "[受信 DO 1>許可][送信 WILL 1]", 1},
    {OS_AGREED | OS_FORBIDDEN, DO, 1, {}, OS_DO_SEEN | OS_AGREED | OS_FORBIDDEN, "[受信 DO 1>ECHO 無視]", 1},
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
    c.ctx.opt_state[r.option] = r.before;
    ASSERT_TRUE(c.feed({IAC, r.verb, r.option}));
    EXPECT_FALSE(telnet_in_command(c.ctx));
    EXPECT_EQ(c.ctx.cmd_len, 0);
    EXPECT_EQ(str(c.sink.sent), str(r.reply));
    EXPECT_EQ(c.ctx.opt_state[r.option], r.after);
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

// The agreed bit is shared by both directions.
TEST(TelnetReplies, BinaryAgreedByWillIsNotOfferedAgainOnDo) {
    settings_record cfg;
    cfg.show_telopt = 1;
    cfg.telopt_choice[TO_BINARY] = TELOPT_WANTED;  // /8
    core c(cfg);
    ASSERT_TRUE(c.feed({IAC, WILL, 0, IAC, DO, 0}));
    EXPECT_EQ(str(c.sink.sent), str({IAC, DO, 0}));
    EXPECT_EQ(c.sink.traced, sj("[受信 WILL 0>許可][送信 DO 0][受信 DO 0>0 無視]"));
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

// What the program offers when the connection starts.
TEST(TelnetOffers, WantedOptionsInIncreasingOrder) {
    settings_record cfg;
    cfg.show_telopt = 1;
    for (uint8_t o : {TO_NAWS, TO_TTYPE, TO_ECHO, TO_BINARY}) cfg.telopt_choice[o] = TELOPT_WANTED;
    cfg.telopt_choice[77] = TELOPT_WANTED;  // a "+" option the program does not speak
    core c(cfg);
    uint8_t before[256];
    std::copy(std::begin(c.ctx.opt_state), std::end(c.ctx.opt_state), before);
    offer_options(c.ctx, c.sink);
    EXPECT_EQ(c.sink.log, sj("<%FF%FD%00>[送信 DO 0]<%FF%FD%01>[送信 DO 1]<%FF%FB%18>[送信 WILL 24]"
                             "<%FF%FB%1F>[送信 WILL 31]<%FF%FBM>[送信 WILL 77]"));
    EXPECT_TRUE(std::equal(std::begin(c.ctx.opt_state), std::end(c.ctx.opt_state), before));
}

TEST(TelnetOffers, NothingOfferedWithNegotiationOff) {
    settings_record cfg;
    cfg.nego_mode = 0;
    cfg.telopt_choice[TO_NAWS] = TELOPT_WANTED;
    core c(cfg);
    offer_options(c.ctx, c.sink);
    EXPECT_EQ(c.sink.log, "");
}

// The host's answer to an offer is a request like any other.
TEST(TelnetOffers, HostsDoNawsAfterTheOfferIsAnsweredAgain) {
    settings_record cfg;
    cfg.telopt_choice[TO_NAWS] = TELOPT_WANTED;
    core c(cfg);
    offer_options(c.ctx, c.sink);
    ASSERT_TRUE(c.feed({IAC, DO, 31}));
    EXPECT_EQ(str(c.sink.sent), str(cat({IAC, WILL, 31, IAC, WILL, 31}, NAWS_24)));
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
