// Keep-alive and reconnect through the whole driver, on the simulated
// machine, whose clock moves only while the program waits: the pauses and
// the quiet periods are exact there.
#include <gtest/gtest.h>

#include <csetjmp>

#include "session/session.h"
#include "settings/settings.h"
#include "teen/teen.h"
#include "test_support.h"

namespace {

std::string run(sim_machine& m, std::vector<const char*> args) {
    std::vector<char*> argv{const_cast<char*>("zumoka")};
    for (auto a : args) argv.push_back(const_cast<char*>(a));
    std::jmp_buf jb;
    m.exit_jump = &jb;
    if (setjmp(jb) == 0) {
        EXPECT_EQ(zumoka_main(ctx(), static_cast<int>(argv.size()), argv.data()), 0);
    }
    m.exit_jump = nullptr;
    return m.out;
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

const std::string NOP = "\xff\xf1";

sim_conn_script refused() {
    sim_conn_script c;
    c.fail_reason = CLOSE_REFUSED;
    return c;
}

// Up, then the blocks, then the end given.
sim_conn_script up(std::deque<std::vector<uint8_t>> blocks, int end_state) {
    sim_conn_script c;
    c.blocks = std::move(blocks);
    c.blocks.push_back({});
    c.peer_state = end_state;
    return c;
}

std::vector<uint8_t> v(const std::string& s) { return {s.begin(), s.end()}; }

// A host quiet for that many seconds: one idle turn a second.
std::deque<std::vector<uint8_t>> quiet_seconds(int n) { return std::deque<std::vector<uint8_t>>(n); }

TEST(ReconnectPause, DoublesFromOneSecondUpToThirtySeconds) {
    const struct { uint16_t try_no; uint32_t ms; } rows[] = {
        {1, 1000}, {2, 2000}, {3, 4000}, {4, 8000}, {5, 16000}, {6, 30000}, {7, 30000}, {1000, 30000},
    };
    for (auto r : rows) EXPECT_EQ(reconnect_pause_ms(r.try_no), r.ms) << r.try_no;
}

// Each quiet period ends in one IAC NOP; without the line, and on a raw
// connection, nothing is sent. The socket asks for the stack's probes
// whenever the line is given.
TEST(KeepAlive, NopAfterEachQuietPeriod) {
    const struct { uint32_t seconds; const char* nego; size_t nops; bool probes; } rows[] = {
        // Six quiet seconds (one idle turn a second), then the host closes.
        {2, "/O2", 3, true},
        {1, "/O2", 6, true},
        {7, "/O2", 0, true},
        {0, "/O2", 0, false},
        {2, "/O0", 0, true},
    };
    for (auto r : rows) {
        SCOPED_TRACE(r.seconds);
        sim_machine& m = fresh_program();
        settings.keepalive_s = r.seconds;
        m.script = up({{}, {}, {}, {}, {}, {}}, CONN_PEER_CLOSED);
        std::string out = run(m, {"/N", "/T", r.nego, "10.0.0.1"});
        EXPECT_EQ(count_of(bytes_of(m.sent), NOP), r.nops) << out;
        EXPECT_EQ(m.calls[0] == "open 10.0.0.1:23 local 0 keepalive", r.probes) << m.calls[0];
        // Behind the options offered at the start, the NOPs are all there is.
        std::string sent = bytes_of(m.sent), nops;
        for (size_t i = 0; i < r.nops; ++i) nops += NOP;
        ASSERT_GE(sent.size(), nops.size());
        EXPECT_EQ(sent.substr(sent.size() - nops.size()), nops);
    }
}

// A connection already up, with a keep-alive period of a second that began
// at 0 on the simulated clock.
sim_machine& up_with_keepalive() {
    sim_machine& m = fresh_program();
    set_machine_kind(8);
    ctx().conn = teen_open(&ctx().conn_rec);
    EXPECT_EQ(teen_state(ctx().conn), CONN_ESTABLISHED);
    ctx().keepalive_ms = 1000;
    mach->timer_start(TIMER_KEEPALIVE, 1000);
    m.now_ms = 600;
    return m;
}

// Whatever is sent starts the quiet period again: data, typed keys, a
// retried send once it goes. A NOP is one attempt: refused, nothing and no
// retry message; half taken, its other half follows.
TEST(KeepAlive, EverySendStartsThePeriodAgain) {
    const struct { const char* name; std::deque<int> limits; std::string sent, out; uint32_t due; } rows[] = {
        {"data", {}, "x", "", 1600},
        {"keys", {}, "ab", "ab", 1600},   // and their local echo
        {"a NOP", {}, NOP, "", 1600},
        {"a NOP refused", {0}, "", "", 1600},
        {"a NOP half taken", {1}, NOP, "", 1600},
        {"data refused, then taken", {0}, "x", "[0]\n", 1600},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        sim_machine& m = up_with_keepalive();
        m.script.send_limits = r.limits;
        std::string name = r.name;
        if (name == "keys") {
            key_batch b;
            b.codes[0] = 'a';
            b.codes[1] = 'b';
            b.count = 2;
            EXPECT_EQ(send_keys(ctx(), b, 2), 2);
        } else if (name.rfind("a NOP", 0) == 0) {
            send_keepalive(ctx());
        } else {
            send_data(ctx(), reinterpret_cast<const uint8_t*>("x"), 1);
        }
        EXPECT_EQ(bytes_of(m.sent), r.sent);
        EXPECT_EQ(m.out, r.out);
        EXPECT_TRUE(m.timer_on[TIMER_KEEPALIVE]);
        EXPECT_EQ(m.timer_at[TIMER_KEEPALIVE], r.due + (m.now_ms - 600));
    }
}

// A failed connect and a reset are tried again after 1, 2, 4 ... s; the
// tries start over once a connection has held for the longest pause; each
// try is told.
TEST(Reconnect, AfterFailuresAndResetsWithGrowingPauses) {
    const std::string closed = sj("[切断中]\n[切断完了]\n");
    const struct {
        const char* name;
        uint16_t tries;
        std::vector<sim_conn_script> scripts;
        std::vector<uint32_t> opens;   // the clock at each connect
        std::vector<uint32_t> pauses;  // each pause told, in seconds
    } rows[] = {
        {"refused three times, then a logout", 5,
         {refused(), refused(), refused(), up({v("hi")}, CONN_PEER_CLOSED)}, {0, 1000, 3000, 7000}, {1, 2, 4}},
        {"refused every time: the tries run out", 2, {refused()}, {0, 1000, 3000}, {1, 2}},
        {"a reset: one more try", 1, {up({v("hi")}, CONN_CLOSED), up({v("hi")}, CONN_PEER_CLOSED)}, {0, 1000}, {1}},
        {"the tries start over after a connection held for the longest pause", 1,
         {refused(), up(quiet_seconds(30), CONN_CLOSED), refused()}, {0, 1000, 32000}, {1, 1}},
        {"a connection dropped at once is a failed try: the pauses grow", 2,
         {up({v("hi")}, CONN_CLOSED), up({v("hi")}, CONN_CLOSED), up({v("hi")}, CONN_CLOSED)}, {0, 1000, 3000}, {1, 2}},
        {"a logout is no drop", 5, {up({v("hi")}, CONN_PEER_CLOSED)}, {0}, {}},
        {"without the line nothing is tried again", 0, {refused()}, {0}, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        sim_machine& m = fresh_program();
        settings.reconnect_tries = r.tries;
        m.script = r.scripts[0];
        m.later_scripts.assign(r.scripts.begin() + 1, r.scripts.end());
        if (r.scripts.size() == 1) m.later_scripts.assign(8, r.scripts[0]);
        std::string out = run(m, {"/N", "/T", "10.0.0.1"});
        EXPECT_EQ(m.open_times, r.opens) << out;
        EXPECT_EQ(count_of(out, sj("[接続中・・・]\n")), r.opens.size());
        for (size_t i = 0; i < r.pauses.size(); ++i) {
            char told[80];
            std::snprintf(told, sizeof told, "[%u 秒後に再接続します (", static_cast<unsigned>(r.pauses[i]));
            EXPECT_NE(out.find(sj(told)), std::string::npos) << told;
        }
        EXPECT_EQ(count_of(out, sj("秒後に再接続します")), r.opens.size() - 1);
        EXPECT_EQ(m.calls.back(), "release");
    }
}

TEST(Reconnect, MessagesInEachLanguage) {
    const struct { const char* lang; const char* told; } rows[] = {
        {"/M0", "[接続失敗：相手が接続を拒否]\n[1 秒後に再接続します (1/3)。ESC で中止]\n[接続中・・・]\n"},
        {"/M1", "[Connection failure: connection refused]\n[Reconnecting in 1 s (1/3); ESC gives up]\n[接続中・・・]\n"},
        {"/M2", "[接続失敗：相手が接続を拒否]\nReconnecting in 1 s (1/3).\n[接続中・・・]\n"},
    };
    for (auto r : rows) {
        sim_machine& m = fresh_program();
        settings.reconnect_tries = 3;
        m.script = refused();
        m.later_scripts = {up({}, CONN_PEER_CLOSED)};
        std::string out = run(m, {"/N", r.lang, "10.0.0.1"});
        EXPECT_NE(out.find(sj(r.told)), std::string::npos) << r.lang << out;
    }
}

TEST(Reconnect, EscDuringThePauseGivesUp) {
    sim_machine& m = fresh_program();
    settings.reconnect_tries = 5;
    m.script = refused();
    m.later_scripts.assign(4, refused());
    m.type("x\x1b");
    std::string out = run(m, {"/N", "10.0.0.1"});
    EXPECT_EQ(m.open_times, std::vector<uint32_t>{0});
    EXPECT_NE(out.find(sj("。ESC で中止]\n[キャンセル]\n")), std::string::npos) << out;
    EXPECT_FALSE(m.terminal_raw);
}

// Each connection starts afresh: the telnet options (the second host's DO
// NAWS is answered again), the detection of the host's code (EUC-JP, then
// Shift_JIS) and local echo, which the first host's WILL ECHO turned off.
TEST(Reconnect, TelnetAndKanjiStateStartAfresh) {
    const std::string text = "日本語のテキストを表示します。";
    sim_machine& m = fresh_program();
    settings.reconnect_tries = 1;
    const std::string do_naws = "\xff\xfd\x1f", will_echo = "\xff\xfb\x01";
    m.script = up({v(do_naws + will_echo + in_code(text, "EUC-JP") + "\r\n")}, CONN_CLOSED);
    m.later_scripts = {up({v(do_naws + in_code(text, "CP932") + "\r\n")}, CONN_PEER_CLOSED)};
    std::string out = run(m, {"/N", "/T", "/RA", "10.0.0.1"});
    EXPECT_EQ(count_of(out, sj(text) + "\r\n"), 2u) << out;
    // The second host's code was detected from its own first bytes, not
    // the first host's verdict revised.
    EXPECT_EQ(ctx().kanji.rx_code, CODE_SJIS);
    EXPECT_EQ(ctx().kanji.detect.revisions, 0);
    EXPECT_EQ(count_of(bytes_of(m.sent), "\xff\xfb\x1f"), 2u);
    EXPECT_EQ(ctx().modes.local_echo, 1);
}

}  // namespace
