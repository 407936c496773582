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
    {0x80, WILL, 34, {IAC, DONT, 34}, 0xA1, "[受信 WILL 34>拒否][送信 DONT 34]"},
    {0x00, WILL, 3, {IAC, DO, 3}, 0x11, "[受信 WILL 3>許可][送信 DO 3]"},
    {0x10, WILL, 3, {}, 0x11, "[受信 WILL 3>無視]\n"},
    {0x00, WILL, 0, {IAC, DO, 0}, 0x11, "[受信 WILL 0>許可][送信 DO 0]"},
    {0x00, WILL, 1, {IAC, DO, 1}, 0x11, "[受信 WILL 1>許可][送信 DO 1]", 1, 0},
    {0x10, WILL, 1, {}, 0x11, "[受信 WILL 1>無視]\n", 1, 0},
    {0x80, WILL, 1, {IAC, DONT, 1}, 0xA1, "[受信 WILL 1>拒否][送信 DONT 1]", 1, 1},
    {0x00, WILL, 24, {IAC, DONT, 24}, 0x00, "[受信 WILL 24>拒否２][送信 DONT 24]"},
    {0x10, WILL, 31, {IAC, DONT, 31}, 0x10, "[受信 WILL 31>拒否２][送信 DONT 31]"},
    // WONT: recorded, never answered, local echo stays off
    {0x11, WONT, 1, {}, 0x13, "[受信 WON'T 1>無視]\n", 0, 0},
    {0x80, WONT, 200, {}, 0x82, "[受信 WON'T 200>無視]\n"},
    // DONT
    {0x14, DONT, 31, {}, 0x1C, "[受信 DONT 31>許可]\n"},
    {0x00, DONT, 3, {}, 0x08, "[受信 DONT 3>無視]\n"},
    {0x80, DONT, 99, {}, 0x88, "[受信 DONT 99>無視]\n"},
    // DO
    {0x80, DO, 39, {IAC, WONT, 39}, 0xA4, "[受信 DO 39>拒否][送信 WONT 39]"},
    {0xC0, DO, 255, {IAC, WONT, 255}, 0xE4, "[受信 DO 255>拒否][送信 WONT 255]"},
    {0x00, DO, 0, {}, 0x04, "[受信 DO 0>BIN-XMIT 無視]"},
    {0x40, DO, 0, {IAC, WILL, 0}, 0x54, "[受信 DO 0>0 許可][送信 WILL 0]"},
    {0x50, DO, 0, {}, 0x54, "[受信 DO 0>0 無視]"},
    {0x00, DO, 32, {IAC, WILL, 32}, 0x14, "[受信 DO 32>32 許可][送信 WILL 32]"},
    {0x10, DO, 32, {}, 0x14, "[受信 DO 32>32 無視]"},
    {0x00, DO, 24, {IAC, WONT, 24}, 0x04, "[受信 DO 24>24 拒否２][送信 WONT 24]"},
    {0x40, DO, 24, {IAC, WILL, 24}, 0x54, "[受信 DO 24>24;TTYPE 許可][送信 WILL 24]", 1, -1, true},
    {0x54, DO, 24, {}, 0x54, "[受信 DO 24>24;TTYPE 無視]", 1, -1, true},
    {0x00, DO, 31, cat({IAC, WILL, 31}, NAWS_24), 0x14,
     "[受信 DO 31>NAWS 許可][送信 WILL 31][SB 31;NAWS 送信]\n"},
    {0x14, DO, 31, NAWS_24, 0x14, "[受信 DO 31>NAWS 無視][SB 31;NAWS 送信]\n"},
    {0x00, DO, 3, {IAC, WONT, 3}, 0x04, "[受信 DO 3>3 拒否２][送信 WONT 3]"},
    // DO ECHO by the user's choice bits
    {0x00, DO, 1, {IAC, WONT, 1}, 0x04, "[受信 DO 1>ECHO 拒否][送信 WONT 1]", 1},
    {0x00, DO, 1, {}, 0x04, "[受信 DO 1>ECHO 無視]", 0},
    {0x11, DO, 1, {IAC, WONT, 1}, 0x35, "[受信 DO 1>拒否][送信 WONT 1]", 0},
    {0x20, DO, 1, {}, 0x24, "[受信 DO 1>ECHO 無視]", 1},
    {0x40, DO, 1, {IAC, WONT, 1}, 0x64, "[受信 DO 1>拒否][送信 WONT 1]", 1},
    {0x40, DO, 1, {IAC, WONT, 1}, 0x64, "[受信 DO 1>拒否][送信 WONT 1]", 0},
    {0x60, DO, 1, {}, 0x64, "[受信 DO 1>ECHO 無視]", 1},
    {0x80, DO, 1, {IAC, WILL, 1}, 0x94, "[受信 DO 1>許可][送信 WILL 1]", 1},
    {0x90, DO, 1, {}, 0x94, "[受信 DO 1>ECHO 無視]", 1},
    {0xC0, DO, 1, {}, 0xC4, "[受信 DO 1>ECHO 無視]", 1},
};

void run_row(const reply_row& r, bool traces, sim_machine& m) {
    settings.show_telopt = traces;
    settings.local_echo = static_cast<uint8_t>(r.echo_before);
    if (r.term_type) {
        set_text_field(settings.term_type, 35, "vt100");
        settings.term_len = 5;
    }
    opt_state[r.option] = r.before;
    command({IAC, r.verb, r.option});
    EXPECT_EQ(iac_state, 0);
    EXPECT_EQ(cmd_len, 0);
    EXPECT_EQ(str(m.sent), str(r.reply));
    EXPECT_EQ(opt_state[r.option], r.after);
    EXPECT_EQ(m.out, traces ? sj(r.trace) : "");
    EXPECT_EQ(settings.local_echo, r.echo_after < 0 ? r.echo_before : r.echo_after);
    EXPECT_EQ(rx_seen, "");
}

}  // namespace

TEST(TelnetReplies, EveryRuleWithTraces) {
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i) + ": " + rows[i].trace);
        sim_machine& m = connected_program();
        run_row(rows[i], true, m);
    }
}

TEST(TelnetReplies, EveryRuleSilentWithoutTraces) {
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i) + ": " + rows[i].trace);
        sim_machine& m = connected_program();
        run_row(rows[i], false, m);
    }
}

// A host that repeats itself gets a positive answer once, and the
// refusals that are not recorded every time.
TEST(TelnetReplies, RepeatedRequestsFromTheHost) {
    struct seq {
        std::vector<bytes> commands;
        bytes sent;
        const char* why;
    };
    const std::vector<seq> seqs = {
        {{{IAC, WILL, 3}, {IAC, WILL, 3}, {IAC, WILL, 3}}, {IAC, DO, 3}, "WILL SGA agreed once"},
        {{{IAC, WILL, 1}, {IAC, DO, 1}, {IAC, DO, 1}, {IAC, WILL, 1}},
         {IAC, DO, 1, IAC, WONT, 1}, "echo agreed, then DO ECHO refused once"},
        {{{IAC, DO, 1}, {IAC, DO, 1}}, {IAC, WONT, 1, IAC, WONT, 1},
         "DO ECHO with local echo on, nothing recorded: refused each time"},
        {{{IAC, DO, 34}, {IAC, DO, 34}, {IAC, WILL, 39}, {IAC, WILL, 39}},
         {IAC, WONT, 34, IAC, WONT, 34, IAC, DONT, 39, IAC, DONT, 39},
         "forbidden options refused every time"},
        {{{IAC, DO, 31}, {IAC, DO, 31}}, cat(cat({IAC, WILL, 31}, NAWS_24), NAWS_24),
         "a second DO NAWS gives the window size again, no WILL"},
        {{{IAC, DO, 31}, {IAC, DONT, 31}, {IAC, WONT, 31}}, cat({IAC, WILL, 31}, NAWS_24),
         "DONT and WONT are never answered"},
    };
    for (auto& s : seqs) {
        SCOPED_TRACE(s.why);
        sim_machine& m = connected_program();
        for (auto& c : s.commands) command(c);
        EXPECT_EQ(str(m.sent), str(s.sent));
    }
}

// The agreed bit is shared by both directions.
TEST(TelnetReplies, BinaryAgreedByWillIsNotOfferedAgainOnDo) {
    sim_machine& m = connected_program();
    settings.show_telopt = 1;
    opt_state[TO_BINARY] |= OS_WANTED;  // /8
    command({IAC, WILL, 0});
    command({IAC, DO, 0});
    EXPECT_EQ(str(m.sent), str({IAC, DO, 0}));
    EXPECT_EQ(m.out, sj("[受信 WILL 0>許可][送信 DO 0][受信 DO 0>0 無視]"));
}

// ECHO forbidden: the host shall not echo; the program does.
TEST(TelnetReplies, EchoForbiddenKeepsLocalEcho) {
    sim_machine& m = connected_program();
    opt_state[TO_ECHO] |= OS_FORBIDDEN;
    command({IAC, WILL, 1});
    command({IAC, DO, 1});
    command({IAC, DO, 1});
    command({IAC, WILL, 1});
    EXPECT_EQ(str(m.sent), str({IAC, DONT, 1, IAC, WILL, 1, IAC, DONT, 1}));
    EXPECT_EQ(settings.local_echo, 1);
}

// What the program offers when the connection starts.
TEST(TelnetOffers, WantedOptionsInIncreasingOrder) {
    sim_machine& m = connected_program();
    settings.show_telopt = 1;
    for (uint8_t o : {TO_NAWS, TO_TTYPE, TO_ECHO, TO_BINARY}) opt_state[o] |= OS_WANTED;
    opt_state[77] |= OS_WANTED;  // a "+" option the program does not speak
    uint8_t before[256];
    std::copy(std::begin(opt_state), std::end(opt_state), before);
    offer_options();
    EXPECT_EQ(str(m.sent), str({IAC, DO, 0, IAC, DO, 1, IAC, WILL, 24, IAC, WILL, 31, IAC, WILL, 77}));
    EXPECT_EQ(m.out, sj("[送信 DO 0][送信 DO 1][送信 WILL 24][送信 WILL 31][送信 WILL 77]"));
    EXPECT_TRUE(std::equal(std::begin(opt_state), std::end(opt_state), before));
}

TEST(TelnetOffers, NothingOfferedWithNegotiationOff) {
    sim_machine& m = connected_program();
    settings.nego_mode = 0;
    opt_state[TO_NAWS] |= OS_WANTED;
    offer_options();
    EXPECT_TRUE(m.sent.empty());
}

// The host's answer to an offer is a request like any other.
TEST(TelnetOffers, HostsDoNawsAfterTheOfferIsAnsweredAgain) {
    sim_machine& m = connected_program();
    opt_state[TO_NAWS] |= OS_WANTED;
    offer_options();
    command({IAC, DO, 31});
    EXPECT_EQ(str(m.sent), str(cat({IAC, WILL, 31, IAC, WILL, 31}, NAWS_24)));
}

TEST(TelnetSendCmd, TextFormattedWithTheOptionBeforeTheSendTrace) {
    sim_machine& m = connected_program();
    settings.show_telopt = 1;
    send_telnet_cmd(DONT, 42, txt::num_refused_2);
    EXPECT_EQ(str(m.sent), str({IAC, DONT, 42}));
    ASSERT_EQ(m.send_calls.size(), 1u);
    EXPECT_EQ(m.out, sj("42 拒否２][送信 DONT 42]"));
}

TEST(TelnetSendCmd, TraceFollowsAGivenUpSend) {
    sim_machine& m = connected_program();
    settings.show_telopt = 1;
    m.script.send_limits.assign(17, 0);
    m.type("\x1b");
    send_telnet_cmd(WILL, 31, nullptr);
    EXPECT_TRUE(m.sent.empty());
    std::string want = sj("[送信 WILL 31]");
    ASSERT_GE(m.out.size(), want.size());
    EXPECT_EQ(m.out.substr(m.out.size() - want.size()), want);
}
