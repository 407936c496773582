// The session loop, the send path and the screen output on the simulated
// machine: exact bytes shown, sent and printed.
#include <gtest/gtest.h>

#include <cstdio>

#include "console/screen.h"
#include "keyboard/keyboard.h"
#include "session/session.h"
#include "settings/settings.h"
#include "teen/teen.h"
#include "test_support.h"

namespace {

sim_machine& connected(std::deque<std::vector<uint8_t>> blocks, int peer_state = 6) {
    sim_machine& m = fresh_program();
    set_machine_kind(8);   // plain key reader, standard output
    ctx().keys.read_key = read_key_dos;
    m.script.blocks = std::move(blocks);
    // The peer's close shows with the empty receive after the last block.
    m.script.blocks.push_back({});
    m.script.peer_state = peer_state;
    ctx().conn = teen_open(&ctx().conn_rec);
    EXPECT_EQ(teen_state(ctx().conn), CONN_ESTABLISHED);
    m.state_queries = 0;
    return m;
}

std::vector<uint8_t> v(const std::string& s) { return {s.begin(), s.end()}; }

const std::string peer_close = sj("[相手からの切断要求]\n");

TEST(Loop, NulBytesAreDroppedOneATurn) {
    sim_machine& m = connected({v(std::string("\0\0\0", 3))});
    session_loop(ctx());
    EXPECT_EQ(m.out, peer_close);
    // Three turns drop the NULs, the fourth finds nothing and sees the close,
    // the fifth ends on the empty receive.
    EXPECT_EQ(m.state_queries, 4);
}

TEST(Loop, NulHandlingWithNegotiationOff) {
    sim_machine& m = connected({v(std::string("\0a\0\xff" "b", 5))});
    settings.nego_mode = 0;
    session_loop(ctx());
    // Only the NUL at the start of the rest is dropped; the run goes to the
    // end of the block, NUL and FFh included.
    EXPECT_EQ(m.out, std::string("a\0\xff" "b", 4) + peer_close);
}

TEST(Loop, NulHandlingWithNegotiationOn) {
    sim_machine& m = connected({v(std::string("a\0b\0\0c", 6))});
    session_loop(ctx());
    EXPECT_EQ(m.out, "abc" + peer_close);
}

TEST(Loop, EscapedIacSplitAcrossBlocks) {
    sim_machine& m = connected({v("x\xff"), v("\xffy")});
    session_loop(ctx());
    EXPECT_EQ(m.out, "x\xffy" + peer_close);
}

TEST(Loop, DataAfterThePeerClosedIsStillShown) {
    sim_machine& m = connected({v("one "), v("two "), v("three")});
    m.script.peer_close_at_recv = 1;
    session_loop(ctx());
    EXPECT_EQ(m.out, "one " + peer_close + "two three");
    EXPECT_TRUE(m.script.blocks.empty());
}

TEST(Loop, OtherEndStatesAreUnknownCloses) {
    sim_machine& m = connected({v("x")}, 9);
    session_loop(ctx());
    EXPECT_EQ(m.out, "x" + sj("[原因不明の切断]\n"));
}

TEST(Loop, FailedReceiveCountsAsNone) {
    sim_machine& m = connected({v("abc")});
    m.script.recv_fail_at = 0;
    session_loop(ctx());
    EXPECT_EQ(ctx().rx_left, 0);
    EXPECT_EQ(m.out, "abc" + peer_close);
}

TEST(Loop, TracesComeBeforeTheText) {
    sim_machine& m = connected({v("A\r")});
    ctx().modes.show_bytes = 1;
    ctx().modes.show_hex = 1;
    session_loop(ctx());
    EXPECT_EQ(m.out, sj("[受信]2bytes\n") + "41 0D \nA\r" + peer_close);
}

TEST(Keys, CharacterModeSendsEachByteAndCrLfTogether) {
    sim_machine& m = connected({}, 5);
    m.type("ab\r");
    for (int i = 0; i < 3; ++i) key_pump(ctx());
    ASSERT_EQ(m.send_calls.size(), 3u);
    EXPECT_EQ(bytes_of(m.send_calls[0]), "a");
    EXPECT_EQ(bytes_of(m.send_calls[1]), "b");
    EXPECT_EQ(bytes_of(m.send_calls[2]), "\r\n");
    EXPECT_EQ(m.out, "ab\n");   // local echo
}

TEST(Keys, LineModeSendsOnCrAsOneCall) {
    sim_machine& m = connected({}, 5);
    ctx().modes.line_mode = 1;
    ctx().modes.local_echo = 0;
    m.type("hello\r");
    for (int i = 0; i < 6; ++i) key_pump(ctx());
    ASSERT_EQ(m.send_calls.size(), 1u);
    EXPECT_EQ(bytes_of(m.send_calls[0]), "hello\r\n");
    EXPECT_EQ(m.out, "");
    EXPECT_EQ(ctx().line_len, 0);
}

TEST(Keys, LongLineIsSentInPiecesWithoutOverflow) {
    sim_machine& m = connected({}, 5);
    ctx().modes.line_mode = 1;
    ctx().modes.local_echo = 0;
    m.type(std::string(200, 'x') + "\r");
    for (int i = 0; i < 201; ++i) key_pump(ctx());
    std::string all;
    for (auto& c : m.send_calls) {
        EXPECT_LE(c.size(), LINE_BUF_SIZE);
        all += bytes_of(c);
    }
    EXPECT_EQ(all, std::string(200, 'x') + "\r\n");
    EXPECT_EQ(m.send_calls.size(), 2u);
}

TEST(Send, RefusedSendsAreRetriedUntilEsc) {
    sim_machine& m = connected({}, 5);
    m.script.send_limits = std::deque<int>(17, 0);
    m.type("\x1b");
    send_data(ctx(), reinterpret_cast<const uint8_t*>("abc"), 3);
    std::string want;
    for (int i = 0; i < 16; ++i) want += "[0]\n";
    want += sj("[送信失敗しました。送信できるまで再試行します。ESC で中止]\n");
    EXPECT_EQ(m.out, want);
    EXPECT_EQ(m.send_calls.size(), 17u);
    EXPECT_TRUE(m.sent.empty());
    EXPECT_TRUE(m.keys.empty());
}

TEST(Send, PartialSendsAdvanceAndTrace) {
    sim_machine& m = connected({}, 5);
    ctx().modes.show_bytes = 1;
    m.script.send_limits = {2, -1, 1, 0};
    send_data(ctx(), reinterpret_cast<const uint8_t*>("abcd"), 4);
    EXPECT_EQ(bytes_of(m.sent), "abcd");
    EXPECT_EQ(m.out, sj("[送信]2bytes\n") + "[0]\n" + sj("[送信]1bytes\n") + "[0]\n" + sj("[送信]1bytes\n"));
}

TEST(Send, WithoutConnection) {
    sim_machine& m = fresh_program();
    send_data(ctx(), reinterpret_cast<const uint8_t*>("a"), 1);
    EXPECT_EQ(m.out, sj("[接続していません]\n"));
    EXPECT_TRUE(m.send_calls.empty());
}

// A capture file in /tmp for one test; read() closes it and gives its bytes.
struct temp_capture {
    char path[32] = "/tmp/zumoka-capture-XXXXXX";
    temp_capture() {
        int fd = mkstemp(path);
        EXPECT_GE(fd, 0);
        ctx().console.capture_file = fdopen(fd, "ab");
    }
    std::string read() {
        if (ctx().console.capture_file) std::fclose(ctx().console.capture_file);
        ctx().console.capture_file = nullptr;
        std::string s;
        FILE* f = std::fopen(path, "rb");
        char buf[4096];
        for (size_t n; f && (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
        if (f) std::fclose(f);
        std::remove(path);
        return s;
    }
};

TEST(Screen, StandardOutputAndCapture) {
    sim_machine& m = fresh_program();
    set_machine_kind(1);
    settings.va_mode = 1;   // the machine kind alone chooses the console path
    temp_capture cap;
    const uint8_t text[] = {'a', 0, 'b', 0xFF};
    screen_write(ctx().console, text, 3);
    screen_write(ctx().console, text, 0);
    EXPECT_EQ(m.out, std::string("a\0b", 3));
    EXPECT_EQ(cap.read(), std::string("a\0b", 3));
    EXPECT_EQ(text[3], 0xFF);
}

TEST(Screen, Pc88vaServiceStopsAtNulWhileTheCaptureGetsEveryByte) {
    sim_machine& m = fresh_program();
    set_machine_kind(0);
    temp_capture cap;
    uint8_t text[] = {'a', 'b', 0, 'c', 0xFF};
    screen_write(ctx().console, text, 4);
    EXPECT_EQ(m.console, "ab");
    EXPECT_EQ(m.out, "");
    // Length 0 still calls the service, with the 00h byte alone.
    screen_write(ctx().console, text, 0);
    EXPECT_EQ(m.console_calls, 2);
    EXPECT_EQ(m.console, "ab");
    EXPECT_EQ(text[4], 0xFF);   // the byte after the slice is untouched
    EXPECT_EQ(cap.read(), std::string("ab\0c", 4));
}

TEST(Screen, Pc88vaSliceLongerThanOneServiceTextIsShownWhole) {
    sim_machine& m = fresh_program();
    set_machine_kind(0);
    std::string big(CONSOLE_TEXT_MAX * 2 + 56, 'x');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    screen_write(ctx().console, reinterpret_cast<const uint8_t*>(big.data()), static_cast<int16_t>(big.size()));
    EXPECT_EQ(m.console, big);
    EXPECT_EQ(m.console_calls, 3);
}

TEST(Screen, Pc88vaTextFollowedByIacLeavesTheIacToTheParser) {
    // The Shift_JIS pass-through hands the console a slice of the receive
    // buffer; the IAC right behind it must still be there afterwards.
    sim_machine& m = connected({v("ab\xff\xfb\x01" "cd")});
    set_machine_kind(0);
    session_loop(ctx());
    EXPECT_EQ(m.console, "abcd");
    ASSERT_GE(m.sent.size(), 3u);
    EXPECT_EQ(bytes_of(m.sent).substr(0, 2), "\xff\xfd");   // DO, the answer to WILL
}

TEST(Screen, HexDump) {
    sim_machine& m = fresh_program();
    const uint8_t b[] = {0x41, 0x0D, 0xFF};
    hex_dump(b, 3);
    hex_dump(b, 0);
    EXPECT_EQ(m.out, "41 0D FF \n\n");
    sim_machine& m2 = fresh_program();
    std::vector<uint8_t> big(320, 0xAB);
    hex_dump(big.data(), 320);
    EXPECT_EQ(m2.out.size(), 320u * 3 + 1);
}

}  // namespace
