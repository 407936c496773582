// Collecting telnet commands from the receive blocks: data bytes behind an
// IAC, commands split anywhere, ignored commands and malformed streams.
#include <gtest/gtest.h>

#include <random>

#include "test_telnet_support.h"

using namespace telnet_test;

namespace {

constexpr uint8_t IAC = TN_IAC, SB = TN_SB, SE = TN_SE, WILL = TN_WILL, DO = TN_DO;
// What the loop printed, without its message about the host's close (which
// the simulated host gives as soon as its last block is taken).
std::string traces(const sim_machine& m) {
    std::string out = m.out;
    const std::string close = sj("[相手からの切断要求]\n");
    size_t at = out.find(close);
    if (at != std::string::npos) out.erase(at, close.size());
    return out;
}

void vt100() {
    set_text_field(settings.term_type, 35, "vt100");
    settings.term_len = 5;
    opt_state[TO_TTYPE] |= OS_WANTED;
}

// The stream cut into blocks at the given positions.
std::vector<bytes> cut(const bytes& s, std::vector<size_t> at) {
    std::vector<bytes> out;
    size_t from = 0;
    at.push_back(s.size());
    for (size_t to : at) {
        if (to > from) out.emplace_back(s.begin() + static_cast<long>(from), s.begin() + static_cast<long>(to));
        from = to;
    }
    return out;
}

}  // namespace

TEST(TelnetParser, DataBehindAnIac) {
    struct row {
        bytes in;
        std::string shown;
    };
    const std::vector<row> rows = {
        {{IAC, IAC}, "\xFF"},
        {{IAC, 65}, "\xFF" "A"},
        {{IAC, 239, 'x'}, "\xFF\xEF" "x"},
        {{'a', IAC, IAC, IAC, IAC, 'b'}, "a\xFF\xFF" "b"},
        {{IAC, 0x0D, 0x0A}, "\xFF\x0D\x0A"},
    };
    for (auto& r : rows) {
        sim_machine& m = connected_program();
        run_loop(m, {r.in});
        EXPECT_EQ(rx_seen, r.shown);
        EXPECT_TRUE(m.sent.empty());
    }
}

// The first call takes only the IAC and leaves the rest for the next one.
TEST(TelnetParser, FirstCallTakesOnlyTheIac) {
    connected_program();
    const bytes in = {IAC, DO, 3, 'z'};
    iac_state = 1;
    EXPECT_EQ(telnet_cmd(in.data(), 4, &iac_state), 1);
    EXPECT_EQ(iac_state, 1);
    EXPECT_EQ(telnet_cmd(in.data() + 1, 3, &iac_state), 2);
    EXPECT_EQ(iac_state, 0);
}

// A TERMINAL-TYPE request, with the DO before it, cut into two blocks at
// every position and into single bytes: answered once, the text after it
// still shown.
TEST(TelnetParser, TerminalTypeRequestSplitAtEveryByte) {
    const bytes stream = {IAC, DO, 24, IAC, SB, 24, 1, IAC, SE, 'o', 'k'};
    const bytes answer = {IAC, WILL, 24, IAC, SB, 24, 0, 'v', 't', '1', '0', '0', IAC, SE};
    std::vector<std::vector<bytes>> splits;
    for (size_t i = 1; i < stream.size(); ++i) splits.push_back(cut(stream, {i}));
    std::vector<size_t> every;
    for (size_t i = 1; i < stream.size(); ++i) every.push_back(i);
    splits.push_back(cut(stream, every));
    for (size_t k = 0; k < splits.size(); ++k) {
        SCOPED_TRACE("split " + std::to_string(k));
        sim_machine& m = connected_program();
        vt100();
        settings.show_telopt = 1;
        run_loop(m, splits[k]);
        // The offer of /T changes no bit, so the host's DO is answered too.
        EXPECT_EQ(str(m.sent), str({IAC, WILL, 24}) + str(answer));
        ASSERT_EQ(m.send_calls.size(), 3u);
        EXPECT_EQ(str(m.send_calls[2]), str(answer).substr(3));
        EXPECT_EQ(rx_seen, "ok");
        EXPECT_EQ(traces(m), sj("[送信 WILL 24][受信 DO 24>24;TTYPE 許可][送信 WILL 24]"
                                "[SB 24;TERMINAL-TYPE 送信]\n"));
    }
}

TEST(TelnetParser, SubnegotiationOfOtherOptionsIsCutAfterTheOption) {
    sim_machine& m = connected_program();
    settings.show_telopt = 1;
    run_loop(m, {{IAC, SB, 39, 1, IAC, SE, 'x'}});
    EXPECT_EQ(rx_seen, "\x01x");
    EXPECT_TRUE(m.sent.empty());
    EXPECT_EQ(traces(m), sj("[SB 39 無視]\n[コマンド240:39 無視]\n"));
}

TEST(TelnetParser, CommandsWithoutOptionShowTheLastOption) {
    sim_machine& m = connected_program();
    settings.show_telopt = 1;
    run_loop(m, {{IAC, 241, IAC, WILL, 3, IAC, 249, IAC, 246}});
    EXPECT_EQ(traces(m), sj("[コマンド241:0 無視]\n[受信 WILL 3>許可][送信 DO 3][コマンド249:3 無視]\n"
                            "[コマンド246:3 無視]\n"));
    EXPECT_EQ(str(m.sent), str({IAC, DO, 3}));
}

TEST(TelnetParser, NegotiationOffPassesCommandsAsData) {
    sim_machine& m = connected_program();
    settings.nego_mode = 0;
    vt100();
    run_loop(m, {{IAC, DO, 24, 'a', 0, 'b'}});
    EXPECT_EQ(rx_seen, str({IAC, DO, 24, 'a', 0, 'b'}));
    EXPECT_TRUE(m.sent.empty());
}

// Streams that end or stall inside a command.
TEST(TelnetParser, MalformedStreamsLeaveTheParserSound) {
    struct row {
        std::vector<bytes> blocks;
        std::string shown;
        const char* why;
    };
    const std::vector<row> rows = {
        {{{'a', IAC}, {'h', 'i'}}, "a\xFFhi", "IAC at a block end, then text"},
        {{{'a', IAC}}, "a", "IAC at the end of the stream"},
        {{{IAC, SB}, {}, {24}}, "", "SB without option, then the option alone"},
        {{{IAC, SB, 24, 'p', 'q', 'r', 'e', 'n', 'd'}}, "end", "TERMINAL-TYPE body without SE"},
        {{{IAC, SB, 24, IAC, SB, 24, 1, IAC, SE}}, "\x01", "SB inside a request body"},
        {{{IAC, SB, 32}}, "", "TERMINAL-SPEED request cut short by the close"},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.why);
        sim_machine& m = connected_program();
        run_loop(m, r.blocks);
        EXPECT_EQ(rx_seen, r.shown);
        EXPECT_LE(cmd_len, CMD_BUF_SIZE);
    }
}

TEST(TelnetParser, EndlessSubnegotiationDataIsShown) {
    sim_machine& m = connected_program();
    std::vector<bytes> blocks = {{IAC, SB, 39}};
    for (int i = 0; i < 400; ++i) blocks.push_back(bytes(RX_BLOCK, 'x'));
    run_loop(m, blocks);
    EXPECT_EQ(rx_seen, std::string(400 * RX_BLOCK, 'x'));
    EXPECT_EQ(cmd_len, 0);
    EXPECT_EQ(iac_state, 0);
}

TEST(TelnetParser, OneMegabyteOfEscapedIacs) {
    sim_machine& m = connected_program();
    const size_t total = 1 << 20;
    std::vector<bytes> blocks(total / RX_BLOCK, bytes(RX_BLOCK, IAC));
    blocks.push_back(bytes(total % RX_BLOCK, IAC));
    blocks.push_back({'e', 'n', 'd'});
    run_loop(m, blocks);
    EXPECT_EQ(rx_seen, std::string(total / 2, '\xFF') + "end");
    EXPECT_TRUE(m.sent.empty());
}

// Random streams cut at random places: every call makes progress within
// what it was given, the collection stays inside cmd_buf, and text that
// follows the garbage is shown.
TEST(TelnetParser, RandomStreamsAlwaysRecover) {
    std::mt19937 rng(4242);
    const uint8_t interesting[] = {IAC, SB, SE, WILL, TN_WONT, DO, TN_DONT, 241, 24, 31, 32, 1, 0, 'x'};
    for (int run = 0; run < 300; ++run) {
        connected_program();
        vt100();
        settings.show_telopt = run & 1;
        bytes s;
        size_t len = rng() % 200;
        for (size_t i = 0; i < len; ++i)
            s.push_back(rng() % 3 ? interesting[rng() % sizeof interesting] : static_cast<uint8_t>(rng()));
        // Enough plain bytes to complete whatever command is pending.
        for (char c : std::string("......END")) s.push_back(static_cast<uint8_t>(c));
        size_t pos = 0;
        int guard = 0;
        while (pos < s.size() && guard++ < 10000) {
            size_t block = 1 + rng() % 40;
            if (block > s.size() - pos) block = s.size() - pos;
            const uint8_t* p = s.data() + pos;
            uint16_t left = static_cast<uint16_t>(block);
            while (left > 0) {
                uint16_t used;
                if (iac_state == 0 && *p == 0) {
                    used = 1;
                } else if (iac_state == 0 && *p == IAC) {
                    iac_state = 1;
                    used = 0;
                } else if (iac_state == 0) {
                    used = static_cast<uint16_t>(scan_to_iac(p, left) - p);
                    show_received(p, static_cast<int16_t>(used));
                } else {
                    used = telnet_cmd(p, left, &iac_state);
                    ASSERT_GE(used, 1);
                    ASSERT_LE(used, left);
                    ASSERT_LE(cmd_len, CMD_BUF_SIZE);
                }
                p += used;
                left = static_cast<uint16_t>(left - used);
            }
            pos += block;
        }
        ASSERT_GE(rx_seen.size(), 3u);
        EXPECT_EQ(rx_seen.substr(rx_seen.size() - 3), "END") << "run " << run;
        EXPECT_EQ(iac_state, 0);
    }
}

TEST(TelnetParser, ResetPutsTheCollectionBack) {
    connected_program();
    const bytes in = {IAC, SB, 24, 1};
    iac_state = 1;
    telnet_cmd(in.data(), 1, &iac_state);
    telnet_cmd(in.data() + 1, 3, &iac_state);
    EXPECT_EQ(cmd_len, 4);
    telnet_state_reset();
    EXPECT_EQ(cmd_len, 0);
    for (uint8_t b : cmd_buf) EXPECT_EQ(b, 0);
}
