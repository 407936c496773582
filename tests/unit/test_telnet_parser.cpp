// The receive machine beyond its cases in tests/data/telnet (see
// test_telnet_vectors.cpp): how the loop's calls take an IAC, the initial
// option state, random streams, and the same machine inside the session's
// receive loop.
#include <gtest/gtest.h>

#include <random>

#include "test_telnet_support.h"

using namespace telnet_test;

namespace {

constexpr uint8_t IAC = TN_IAC, SB = TN_SB, SE = TN_SE, WILL = TN_WILL, DO = TN_DO;

enum setup : uint8_t { PLAIN = 0, TRACES = 1, VT100 = 2, NEGO_OFF = 4 };

settings_record settings_for(uint8_t how) {
    settings_record s;
    s.show_telopt = (how & TRACES) ? 1 : 0;
    if (how & VT100) {
        set_text_field(s.term_type, 35, "vt100");
        s.term_len = 5;
    }
    if (how & NEGO_OFF) s.nego_mode = 0;
    return s;
}

}  // namespace

// The loop's turns: the IAC is noticed (nothing taken), then taken alone,
// then the rest of the command in one call.
TEST(TelnetCore, AnIacIsNoticedThenTakenAloneThenTheRest) {
    core c;
    const bytes in = {'x', IAC, DO, 3, 'z'};
    EXPECT_EQ(telnet_recv(c.ctx, in.data(), 5, c.sink), 1);
    EXPECT_EQ(telnet_recv(c.ctx, in.data() + 1, 4, c.sink), 0);
    EXPECT_TRUE(telnet_in_command(c.ctx));
    EXPECT_EQ(telnet_recv(c.ctx, in.data() + 1, 4, c.sink), 1);
    EXPECT_EQ(telnet_recv(c.ctx, in.data() + 2, 3, c.sink), 2);
    EXPECT_FALSE(telnet_in_command(c.ctx));
    EXPECT_EQ(telnet_recv(c.ctx, in.data() + 4, 1, c.sink), 1);
    EXPECT_EQ(c.sink.log, "'x'<%FF%FC%03>'z'");
}

TEST(TelnetCore, InitialOptionStateFromTheSettings) {
    settings_record s;
    s.telopt_choice[TO_NAWS] = TELOPT_WANTED;
    s.telopt_choice[TO_ECHO] = TELOPT_FORBIDDEN;
    s.telopt_choice[77] = TELOPT_WANTED;
    core c(s);
    for (int o = 0; o < 256; ++o) {
        uint8_t want = OS_FORBIDDEN;
        if (o == TO_BINARY || o == TO_SGA || o == TO_TTYPE || o == TO_TSPEED) want = 0;
        if (o == TO_NAWS) want = OS_WANTED;
        if (o == TO_ECHO) want = OS_FORBIDDEN;
        if (o == 77) want = OS_FORBIDDEN | OS_WANTED;
        EXPECT_EQ(c.ctx.opt_state[o], want) << "option " << o;
    }
    EXPECT_EQ(c.ctx.state, TS_DATA);
    EXPECT_EQ(c.ctx.cmd_len, 0);
}

// Random streams cut at random places: every call makes progress within
// what it was given, the collection stays inside its buffer, and text that
// follows the garbage is shown.
TEST(TelnetCore, RandomStreamsAlwaysRecover) {
    std::mt19937 rng(4242);
    const uint8_t interesting[] = {IAC, SB, SE, WILL, TN_WONT, DO, TN_DONT, TN_DM, 241, 24, 31, 32, 1, 0, 'x'};
    for (int run = 0; run < 300; ++run) {
        settings_record s = settings_for(VT100 | ((run & 1) ? TRACES : PLAIN));
        core c(s);
        bytes in;
        size_t len = rng() % 200;
        for (size_t i = 0; i < len; ++i)
            in.push_back(rng() % 3 ? interesting[rng() % sizeof interesting] : static_cast<uint8_t>(rng()));
        // Enough plain bytes to complete whatever command is pending.
        for (char ch : std::string("......END")) in.push_back(static_cast<uint8_t>(ch));
        for (size_t pos = 0; pos < in.size();) {
            size_t block = 1 + rng() % 40;
            if (block > in.size() - pos) block = in.size() - pos;
            ASSERT_TRUE(c.feed(bytes(in.begin() + static_cast<long>(pos),
                                     in.begin() + static_cast<long>(pos + block))));
            pos += block;
        }
        const std::string& log = c.sink.log;
        ASSERT_GE(log.size(), 4u);
        EXPECT_EQ(log.substr(log.size() - 4), "END'") << "run " << run;
        EXPECT_FALSE(telnet_in_command(c.ctx));
    }
}

// --- inside the session loop ----------------------------------------------

namespace {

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
    opt_state()[TO_TTYPE] |= OS_WANTED;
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
        // The host's DO confirms the offer of /T: no second WILL.
        EXPECT_EQ(str(m.sent), str(answer));
        ASSERT_EQ(m.send_calls.size(), 2u);
        EXPECT_EQ(str(m.send_calls[1]), str(answer).substr(3));
        EXPECT_EQ(rx_seen, "ok");
        EXPECT_EQ(traces(m), sj("[送信 WILL 24][受信 DO 24>24;TTYPE 許可]"
                                "[SB 24;TERMINAL-TYPE 送信]\n"));
    }
}

TEST(TelnetParser, NegotiationOffPassesCommandsAsData) {
    sim_machine& m = connected_program();
    settings.nego_mode = 0;
    vt100();
    run_loop(m, {{IAC, DO, 24, 'a', 0, 'b'}});
    EXPECT_EQ(rx_seen, str({IAC, DO, 24, 'a', 0, 'b'}));
    EXPECT_TRUE(m.sent.empty());
}

// Streams that end or stall inside a command, across receive blocks.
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
        {{{IAC, SB, 32}}, "", "TERMINAL-SPEED request cut short by the close"},
        {{{'x', IAC}, {TN_DM, '^', 'C'}}, "x^C", "Synch mark split from its IAC"},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.why);
        sim_machine& m = connected_program();
        run_loop(m, r.blocks);
        EXPECT_EQ(rx_seen, r.shown);
        EXPECT_LE(ctx().telnet.cmd_len, TELNET_CMD_MAX);
    }
}

TEST(TelnetParser, EndlessSubnegotiationDataIsShown) {
    sim_machine& m = connected_program();
    std::vector<bytes> blocks = {{IAC, SB, 39}};
    for (int i = 0; i < 400; ++i) blocks.push_back(bytes(RX_BLOCK, 'x'));
    run_loop(m, blocks);
    EXPECT_EQ(rx_seen, std::string(400 * RX_BLOCK, 'x'));
    EXPECT_FALSE(telnet_in_command(ctx().telnet));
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

// The scan's wide steps against the plain rule: the first 00h or FFh, at
// every position of runs of every length up to three steps, among the bytes
// closest to them (01h, 7Fh, 80h, FEh).
TEST(TelnetParser, ScanToIacFindsTheFirstNulOrIacAtEveryPosition) {
    const uint8_t fillers[] = {0x01, 0x7F, 0x80, 0xFE, 'a'};
    for (size_t len = 0; len <= 140; ++len) {
        for (uint8_t fill : fillers) {
            std::vector<uint8_t> run(len + 1, fill);   // one byte past the end: never looked at
            run[len] = 0xFF;
            EXPECT_EQ(scan_to_iac(run.data(), static_cast<uint16_t>(len)), run.data() + len) << len;
            for (size_t at = 0; at < len; ++at) {
                for (uint8_t stop : {uint8_t{0x00}, uint8_t{0xFF}}) {
                    std::vector<uint8_t> r(len, fill);
                    r[at] = stop;
                    if (at + 3 < len) r[at + 3] = stop ^ 0xFF;   // a later hit must not win
                    EXPECT_EQ(scan_to_iac(r.data(), static_cast<uint16_t>(len)) - r.data(),
                              static_cast<long>(at)) << len << " " << at;
                }
            }
        }
    }
}
