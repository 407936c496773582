// The negotiation policy in the session: its cases are in tests/data/telnet
// (replies.txt, offers.txt); here the session's sink and send_telnet_cmd.
#include <gtest/gtest.h>

#include "telnet_texts.h"
#include "test_telnet_support.h"

using namespace telnet_test;

namespace {

constexpr uint8_t IAC = TN_IAC, WILL = TN_WILL, DO = TN_DO, DONT = TN_DONT;

}  // namespace

// The session's sink turns the host's echo into the run's mode; the
// settings record is not written.
TEST(TelnetReplies, SessionLocalEchoFollowsTheHostsWillEcho) {
    sim_machine& m = connected_program();
    command({IAC, WILL, 1});
    EXPECT_EQ(ctx().modes.local_echo, 0);
    EXPECT_EQ(settings.local_echo, 1);
    EXPECT_EQ(str(m.sent), str({IAC, DO, 1}));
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
