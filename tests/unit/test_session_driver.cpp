// Start-up and the session driver: every way out with its message and exit
// status, against the simulated machine.
#include <gtest/gtest.h>

#include <csetjmp>

#include "console/messages.h"
#include "session/session.h"
#include "settings/settings.h"
#include "teen/teen.h"
#include "test_settings_file_fixture.h"
#include "test_support.h"

// The allocation hook that BuffersNotAllocated replaces. It is declared outside the unnamed
// namespace, because inside it the name would mean a separate variable private to this file.
extern uint8_t* (*teen_buffer_alloc)(size_t);

namespace {

// How one run ended: the exit status, whether returned or passed to the simulated exit, and all
// the screen output in the console's encoding.
struct run_result {
    int status;
    std::string out;
};

// Runs the whole program once with the given arguments. It can end by returning from zumoka_main
// or through the simulated exit, which jumps back here; both ways give the same kind of result.
run_result run(sim_machine& m, std::vector<const char*> args) {
    std::vector<char*> argv{const_cast<char*>("zumoka")};
    for (auto a : args) argv.push_back(const_cast<char*>(a));
    std::jmp_buf jb;
    // The jump target lives in this call's frame, so it is set just before the run and cleared
    // before returning.
    m.exit_jump = &jb;
    int status;
    // setjmp gives 0 on the direct pass and nonzero after the jump. Both branches assign status,
    // so no value from before the jump is relied on.
    if (setjmp(jb) == 0) status = zumoka_main(ctx(), static_cast<int>(argv.size()), argv.data());
    else status = m.exit_status;
    m.exit_jump = nullptr;
    return {status, m.out};
}

// Converts the expected text to the console's encoding before searching, because the output is not
// UTF-8. It tells only that the text occurs, not where or how often.
bool has(const std::string& out, const char* utf8) { return out.find(sj(utf8)) != std::string::npos; }

// With the stack marked absent, a check for it would print the not-resident message. That message
// is missing, so the usage text ended the run first.
TEST(Driver, NoHostShowsUsageWithoutLookingForTheStack) {
    sim_machine& m = fresh_program();
    m.present = false;
    auto r = run(m, {"/N"});
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(has(r.out, "書式： ZUMOKA [option] hostname [port]\n"));
    EXPECT_FALSE(has(r.out, "常駐"));
}

// The entire output is compared, so a host announcement before or after the message would fail the
// test.
TEST(Driver, StackAbsentEndsWith255BeforeResolving) {
    sim_machine& m = fresh_program();
    m.present = false;
    auto r = run(m, {"/N", "10.0.0.1"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, sj("TEEN が常駐していません。 (TEEN not resident)\a\n"));
}

// An unknown host ends with status 0, unlike the 255 for missing arguments or a missing stack.
// Both English styles share one text.
TEST(Driver, UnknownHostInEachLanguage) {
    struct row { const char* lang; const char* text; } rows[] = {
        {"/M0", "[接続先指定] nowhere: ホストが見つかりません\n"},
        {"/M1", "[Remote Host] nowhere: Host name unknown\n"},
        {"/M2", "[Remote Host] nowhere: Host name unknown\n"},
    };
    for (auto& row : rows) {
        sim_machine& m = fresh_program();
        m.kind_byte = 0x07;  // a kind that keeps the chosen language
        auto r = run(m, {"/N", row.lang, "nowhere"});
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(has(r.out, row.text)) << r.out;
        // The name really was passed to the stack before being reported as unknown.
        EXPECT_TRUE(std::find(m.calls.begin(), m.calls.end(), "resolve nowhere") != m.calls.end());
    }
}

TEST(Driver, HighPortsAreAnnouncedUnsigned) {
    // The rows sit on both sides of the signed 16-bit limit: 40911 would show as -24625 if printed
    // signed. They stop at 65534 because 65535 stands for a bad port.
    const struct { const char* port; const char* shown; } rows[] = {
        {"32767", ":32767(32767)\n"},
        {"32768", ":32768(32768)\n"},
        {"40911", ":40911(40911)\n"},
        {"65534", ":65534(65534)\n"},
    };
    for (const auto& r : rows) {
        sim_machine& m = fresh_program();
        m.script.fail_reason = 3;   // refused: the announcement is what matters
        auto out = run(m, {"/N", "10.0.0.1", r.port}).out;
        EXPECT_TRUE(has(out, (std::string("[接続先指定] 10.0.0.1(10.0.0.1)") + r.shown).c_str())) << r.port << ": " << out;
    }
}

// All three texts end as -1, which is 65535 when unsigned. The target is announced first and the
// error follows, and the run still ends with status 0.
TEST(Driver, BadPortAnnouncesMinusOneAnd65535) {
    for (const char* port : {"0", "nosuchservice", "65535"}) {
        sim_machine& m = fresh_program();
        auto r = run(m, {"/N", "10.0.0.1", port});
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(has(r.out, "[接続先指定] 10.0.0.1(10.0.0.1):-1(65535)\nサービス番号・名前が不正です\n"))
            << port << ": " << r.out;
        // The log may be empty, so that is tested before back() is used. Otherwise its last entry
        // must not be an open.
        EXPECT_TRUE(m.calls.empty() || m.calls.back().rfind("open", 0) != 0);
    }
}

TEST(Driver, BuffersNotAllocated) {
    sim_machine& m = fresh_program();
    auto saved = teen_buffer_alloc;
    // Every allocation now fails. The saved hook goes back right after the run and before the
    // checks, so later tests in this process get real buffers again.
    teen_buffer_alloc = [](size_t) -> uint8_t* { return nullptr; };
    auto r = run(m, {"/N", "10.0.0.1"});
    teen_buffer_alloc = saved;
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has(r.out, "[メモリ確保失敗]\n"));
    // The buffers are obtained before the connecting message and before the open, so neither may
    // appear.
    EXPECT_FALSE(has(r.out, "[接続中・・・]"));
    for (auto& c : m.calls) EXPECT_NE(c.rfind("open", 0), 0u);
}

// The open comes after the connecting message, so both lines are shown. No handle was obtained,
// and so nothing is released.
TEST(Driver, OpenFailure) {
    sim_machine& m = fresh_program();
    m.open_fails = true;
    auto r = run(m, {"/N", "10.0.0.1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has(r.out, "[接続中・・・]\n[ハンドル確保失敗]\n"));
    EXPECT_EQ(std::count(m.calls.begin(), m.calls.end(), "release"), 0);
}

TEST(Driver, ConnectionFailureReasonsPerLanguage) {
    // The position in each list is the reason code. Reason 0 has an empty text, which leaves
    // nothing after the colon.
    const char* ja[] = {"", "相手が切断を要求", "ユーザが切断を要求", "相手が接続を拒否", "タイムアウト",
                        "ホストが見つからない"};
    const char* en[] = {"", "close by remote", "close by user", "connection refused", "Timeout",
                        "Host unknown"};
    for (int reason = 0; reason <= 5; ++reason) {
        for (const char* lang : {"/M0", "/M1", "/M2"}) {
            sim_machine& m = fresh_program();
            m.kind_byte = 0x07;
            m.script.connect_polls = 2;
            m.script.fail_reason = reason;
            auto r = run(m, {"/N", lang, "10.0.0.1"});
            EXPECT_EQ(r.status, 0);
            // Only /M1 reports the failure in English; /M2 uses the Japanese text here, just as
            // /M0 does.
            std::string want = std::string(lang) == "/M1"
                                   ? "[Connection failure: " + std::string(en[reason]) + "]\n"
                                   : sj("[接続失敗：" + std::string(ja[reason]) + "]\n");
            EXPECT_NE(r.out.find(want), std::string::npos) << lang << " " << reason << ": " << r.out;
            // A connection that never came up is released without a close.
            EXPECT_EQ(m.calls.back(), "release");
            EXPECT_EQ(std::count(m.calls.begin(), m.calls.end(), "close"), 0);
        }
    }
}

// Reason 7 is past the last named one, so a general text is shown instead.
TEST(Driver, ReasonAboveFiveIsNamedUnknown) {
    sim_machine& m = fresh_program();
    m.script.fail_reason = 7;
    auto r = run(m, {"/N", "10.0.0.1"});
    EXPECT_TRUE(has(r.out, "[接続失敗：原因不明]\n")) << r.out;
}

// The connection needs so many polls that only Esc can end the wait. The x typed before it does
// not cancel.
TEST(Driver, EscWhileConnectingOnlyReleases) {
    sim_machine& m = fresh_program();
    m.script.connect_polls = 1000000;
    m.type("x\x1b");
    auto r = run(m, {"/N", "10.0.0.1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has(r.out, "[接続中・・・]\n[キャンセル]\n"));
    EXPECT_EQ(m.calls.back(), "release");
    EXPECT_EQ(std::count(m.calls.begin(), m.calls.end(), "close"), 0);
}

TEST(Driver, ConnectedMessagesPerLanguageAndCloseDown) {
    // The peer's close is told in Japanese in every style. The terse style then says nothing more
    // while closing, so its expected text ends there.
    struct row { const char* lang; std::string connected, closing; } rows[] = {
        {"/M0", sj("[接続完了]\n[^@ でメニュー]\n"), sj("[相手からの切断要求]\n[切断中]\n[切断完了]\n")},
        {"/M1", "[Connected]\n[^@ to menu]\n", sj("[相手からの切断要求]\n") + "[Closing]\n[Closed]\n"},
        {"/M2", "Connected to 10.0.0.1.\nEscape character is '^@'\n", sj("[相手からの切断要求]\n")},
    };
    for (auto& row : rows) {
        sim_machine& m = fresh_program();
        m.kind_byte = 0x07;
        m.script.blocks = {{'h', 'i'}};
        m.script.peer_state = 6;
        auto r = run(m, {"/N", row.lang, "10.0.0.1", "2323"});
        EXPECT_EQ(r.status, 0);
        // Only the end of the output is compared, which leaves out the start-up text but proves
        // that nothing comes between or after these parts.
        std::string tail = row.connected + "hi" + row.closing;
        ASSERT_GE(r.out.size(), tail.size());
        EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << row.lang;
        // The close must come before the release, and these are the last two calls.
        EXPECT_EQ(m.calls[m.calls.size() - 2], "close");
        EXPECT_EQ(m.calls.back(), "release");
        EXPECT_NE(std::find(m.calls.begin(), m.calls.end(), "open 10.0.0.1:2323 local 0"), m.calls.end());
        EXPECT_TRUE(m.break_hook_installed);
    }
}

// The announcement shows the address that was asked for, while the connected line shows the one
// the stack reports. No port is given, so 23 is used.
TEST(Driver, TerseConnectedLineNamesTheAddressTheStackReached) {
    // The name's first address was refused and the stack went on to ::1.
    sim_machine& m = fresh_program();
    m.peer_addr = "::1";
    m.script.peer_state = 6;
    auto r = run(m, {"/N", "/M2", "10.0.0.1"});
    EXPECT_TRUE(has(r.out, "(10.0.0.1):23(")) << r.out;
    EXPECT_TRUE(has(r.out, "Connected to ::1.\nEscape character is '^@'\n")) << r.out;
    EXPECT_FALSE(has(r.out, "Connected to 10.0.0.1.")) << r.out;
}

TEST(Driver, KeyWhileClosingEndsTheWaitAndStaysUnread) {
    sim_machine& m = fresh_program();
    m.script.peer_state = 6;
    m.script.close_polls = 1000000;   // the close would never finish
    // The key arrives only once closing has begun, so the session itself cannot take it.
    m.keys_after_close.push_back(sim_key{0, {'q'}, 0});
    auto r = run(m, {"/N", "10.0.0.1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has(r.out, "[切断中]\n[切断完了]\n"));
    // The key ends the wait but is left in the queue for whoever reads next. The size is asserted
    // first because front() needs an element.
    ASSERT_EQ(m.keys.size(), 1u);
    EXPECT_EQ(m.keys.front().bytes, std::vector<uint8_t>{'q'});
}

// The /P number becomes the local port of the open; without that option the log shows local 0.
TEST(Driver, LocalPortFromP) {
    sim_machine& m = fresh_program();
    m.script.peer_state = 6;
    run(m, {"/N", "/P1234", "10.0.0.1", "23"});
    EXPECT_NE(std::find(m.calls.begin(), m.calls.end(), "open 10.0.0.1:23 local 1234"), m.calls.end());
}

TEST(Driver, NamesFromTheStackResolver) {
    sim_machine& m = fresh_program();
    // The first octet is the lowest byte, so this value is 127.0.0.1.
    m.names = {{"far.example", 0x0100007F}};
    m.script.peer_state = 6;
    auto r = run(m, {"/N", "far.example", "23"});
    EXPECT_TRUE(has(r.out, "(127.0.0.1):23(")) << r.out;
}

TEST(Driver, NoArgumentsStillApplyTheDefaultEntryBeforeTheUsage) {
    temp_dir dir;
    env_guard env;
    // W is no known verbose option, so reading the default entry leaves a visible complaint. Its
    // place before the usage text proves the order.
    env.set("ZUMOKARC", dir.write("ZUMOKA.DEF", "[default]\nverbose W\n"));
    sim_machine& m = fresh_program();
    auto r = run(m, {});
    EXPECT_EQ(r.status, 255);
    size_t file_line = r.out.find("unknown verbose option: W\n");
    size_t usage = r.out.find(sj("書式： ZUMOKA"));
    ASSERT_NE(file_line, std::string::npos) << r.out;
    ASSERT_NE(usage, std::string::npos) << r.out;
    EXPECT_LT(file_line, usage);
    EXPECT_TRUE(m.calls.empty());
}

// Sets of two texts show English in the terse style; a lang outside 0 to 2
// is taken as Japanese.
TEST(Driver, MessageSetsForEveryLang) {
    // The closing message has a terse text of its own, which is empty, while the bad port message
    // has just two texts and so falls back to English for style 2.
    const struct { int16_t lang; const char* closing; const char* bad_port; } rows[] = {
        {0, "[切断中]\n", "サービス番号・名前が不正です\n"},
        {1, "[Closing]\n", "bad port number or name\n"},
        {2, "", "bad port number or name\n"},
        {3, "[切断中]\n", "サービス番号・名前が不正です\n"},
        {-1, "[切断中]\n", "サービス番号・名前が不正です\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.lang);
        fresh_program();
        settings.lang = r.lang;
        EXPECT_EQ(msg(msg_closing), sj(r.closing));
        EXPECT_EQ(msg(msg_bad_port), sj(r.bad_port));
    }
}

}  // namespace
