// File send on the simulated machine: blocks, progress lines, text mode,
// ESC between blocks and files that cannot be sent.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "menu/menu.h"
#include "session/session.h"
#include "test_menu_support.h"

namespace {

const std::string prompt = sj("送信ファイル名>");
const std::string esc_hint = sj("[ESCで中止]\n");
const std::string done = sj("[ファイル送信終了]\n");

std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + 7) & 0xFF);
    return s;
}

// The bytes as telnet data: every FFh doubled.
std::string doubled(const std::string& s) {
    std::string d;
    for (char c : s) {
        d += c;
        if (c == '\xff') d += c;
    }
    return d;
}

std::vector<size_t> call_sizes(const sim_machine& m) {
    std::vector<size_t> v;
    for (auto& c : m.send_calls) v.push_back(c.size());
    return v;
}

TEST(SendFile, BinaryBlocksAndProgressLines) {
    const struct { size_t size; std::vector<size_t> blocks; std::string progress; } cases[] = {
        {0, {}, ""},
        {1, {1}, ""},
        {4096, {4096}, ""},
        {4097, {4096, 1}, "[4097 bytes]"},
        {8192, {4096, 4096}, "[8192 bytes]"},
        // The report after the second block, nothing after the third, and
        // the end message right behind the report.
        {12288, {4096, 4096, 4096}, "[8192 bytes]"},
        {16384 + 5, {4096, 4096, 4096, 4096, 5}, "[8192 bytes][16384 bytes]"},
    };
    scratch_dir dir;
    for (const auto& c : cases) {
        // One FFh in every 256 bytes: on a telnet connection each block
        // grows by its FFh count, while blocks, calls and the totals in
        // the progress lines stay those of the file.
        const std::string data = pattern(c.size);
        const std::string path = dir.file("bin", data);
        for (uint8_t nego : {0, 1, 2}) {
            SCOPED_TRACE(std::to_string(c.size) + " /O" + std::to_string(nego));
            sim_machine& m = menu_program();
            settings.nego_mode = nego;
            m.lines.push_back(path);
            send_file(ctx().link, SEND_BINARY);
            EXPECT_EQ(m.out, prompt + esc_hint + c.progress + done);
            std::vector<std::string> calls;
            for (auto& call : m.send_calls) calls.push_back(bytes_of(call));
            std::vector<std::string> want;
            size_t at = 0;
            for (size_t b : c.blocks) {
                std::string block = data.substr(at, b);
                want.push_back(nego == 0 ? block : doubled(block));
                at += b;
            }
            EXPECT_EQ(calls, want);
        }
    }
}

TEST(SendFile, BlockOfNothingButFFhDoublesToTwiceItsSizeInOneCall) {
    scratch_dir dir;
    const std::string ffs(12288, '\xff');
    sim_machine& m = menu_program();
    m.lines.push_back(dir.file("ffs", ffs));
    send_file(ctx().link, SEND_BINARY);
    EXPECT_EQ(call_sizes(m), (std::vector<size_t>{8192, 8192, 8192}));
    EXPECT_EQ(bytes_of(m.sent), std::string(24576, '\xff'));
    EXPECT_EQ(m.out, prompt + esc_hint + "[8192 bytes]" + done);
}

TEST(SendFile, TextModeDropsEveryCarriageReturnAndStopsAtTheFirst1Ah) {
    const struct { std::string file, text_sent; } cases[] = {
        {"one\r\ntwo\r\n", "one\ntwo\n"},
        {"lone\rcr\r", "lonecr"},
        {"up to\x1a" "after\r\n\x1a" "more", "up to"},
        {"\x1a" "nothing", ""},
        {std::string("nul\0kept\xff", 9), std::string("nul\0kept\xff", 9)},
    };
    scratch_dir dir;
    for (const auto& c : cases) {
        std::string path = dir.file("text", c.file);
        sim_machine& m = menu_program();
        m.lines.push_back(path);
        send_file(ctx().link, SEND_TEXT);
        // The text rules first, then the FFh doubling of a telnet connection.
        EXPECT_EQ(bytes_of(m.sent), doubled(c.text_sent));
        EXPECT_EQ(m.out, prompt + esc_hint + done);

        // Binary mode sends the same file unchanged (on a raw connection).
        sim_machine& b = menu_program();
        settings.nego_mode = 0;
        b.lines.push_back(path);
        send_file(ctx().link, SEND_BINARY);
        EXPECT_EQ(bytes_of(b.sent), c.file);
    }
}

TEST(SendFile, TextModeFillsWholeBlocksAfterDroppingCarriageReturns) {
    scratch_dir dir;
    std::string file;
    for (int i = 0; i < 5000; ++i) file += "a\r";
    sim_machine& m = menu_program();
    m.lines.push_back(dir.file("crs", file));
    send_file(ctx().link, SEND_TEXT);
    EXPECT_EQ(call_sizes(m), (std::vector<size_t>{4096, 904}));
    EXPECT_EQ(bytes_of(m.sent), std::string(5000, 'a'));
    EXPECT_EQ(m.out, prompt + esc_hint + "[5000 bytes]" + done);
}

TEST(SendFile, EscBetweenBlocksEndsTheSend) {
    scratch_dir dir;
    std::string path = dir.file("big", pattern(12288));
    sim_machine& m = menu_program();
    m.lines.push_back(path);
    m.type("\x1b");
    send_file(ctx().link, SEND_BINARY);
    EXPECT_EQ(m.send_calls.size(), 1u);
    EXPECT_EQ(m.out, prompt + esc_hint + done);
}

TEST(SendFile, OtherKeysDuringTheSendAreTakenAndLost) {
    scratch_dir dir;
    std::string path = dir.file("big", pattern(12288));
    sim_machine& m = menu_program();
    m.lines.push_back(path);
    m.type("xy");
    send_file(ctx().link, SEND_BINARY);
    EXPECT_EQ(m.send_calls.size(), 3u);
    EXPECT_TRUE(m.keys.empty());
}

TEST(SendFile, FilesThatCannotBeOpened) {
    scratch_dir dir;
    const std::string missing = dir.path + "/missing";
    const std::string long_name(5000, 'n');
    // Nobody writes the FIFO: opening it would wait for a writer, and a send
    // reads a regular file only.
    const std::string fifo = dir.path + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct { std::string typed; int16_t lang; std::string shown; } cases[] = {
        {missing, 0, sj("[" + missing + " がオープンできません]\n")},
        {missing, 1, "[cannot open a file: " + missing + "]\n"},
        // The terse language has no text of its own here: English.
        {missing, 2, "[cannot open a file: " + missing + "]\n"},
        {dir.path, 0, sj("[" + dir.path + " がオープンできません]\n")},
        {fifo, 0, sj("[" + fifo + " がオープンできません]\n")},
        {"/dev/null", 0, sj("[/dev/null がオープンできません]\n")},
        {"", 0, sj("[ がオープンできません]\n")},
        // Cut to the 4097 characters of the name buffer, shown whole.
        {long_name, 0, sj("[" + long_name.substr(0, 4097) + " がオープンできません]\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.substr(0, 60));
        sim_machine& m = menu_program();
        settings.lang = c.lang;
        m.lines.push_back(c.typed);
        send_file(ctx().link, SEND_BINARY);
        const std::string p = c.lang == 0 ? prompt : "filename to send>";
        EXPECT_EQ(m.out, p + c.shown);
        EXPECT_TRUE(m.send_calls.empty());
    }
}

TEST(SendFile, UnreadableFile) {
    scratch_dir dir;
    std::string path = dir.file("secret", "x");
    chmod(path.c_str(), 0);
    sim_machine& m = menu_program();
    m.lines.push_back(path);
    // Root reads every file: the send runs as nobody, for whom the scratch
    // directory is closed as well.
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(seteuid(65534), 0);
    }
    send_file(ctx().link, SEND_BINARY);
    if (root) {
        ASSERT_EQ(seteuid(0), 0);
    }
    EXPECT_EQ(m.out, prompt + sj("[" + path + " がオープンできません]\n"));
    EXPECT_TRUE(m.send_calls.empty());
}

TEST(SendFile, EnglishMessagesAroundASend) {
    scratch_dir dir;
    for (int16_t lang : {1, 2}) {
        sim_machine& m = menu_program();
        settings.lang = lang;
        m.lines.push_back(dir.file("f", "abc"));
        send_file(ctx().link, SEND_TEXT);
        EXPECT_EQ(m.out, "filename to send>" + esc_hint + "[end of file send]\n");
    }
}

TEST(SendFile, EndOfInputAtThePrompt) {
    sim_machine& m = menu_program();
    send_file(ctx().link, SEND_BINARY);
    EXPECT_EQ(m.out, prompt + "\n");
    EXPECT_TRUE(m.send_calls.empty());
}

TEST(SendFile, AGivenUpSendNeverEndsInsideAnFFhPair) {
    // Doubled "FFh a FFh" is FF FF 61 FF FF. The stack takes `taken` bytes,
    // refuses the rest until ESC: a pair cut in half gets its second FFh
    // sent after it, a whole pair nothing more.
    const struct { std::string file; int taken; std::string sent; } cases[] = {
        {"\xff" "a\xff", 1, "\xff\xff"},
        {"\xff" "a\xff", 2, "\xff\xff"},
        {"\xff" "a\xff", 3, "\xff\xff" "a"},
        {"\xff" "a\xff", 4, "\xff\xff" "a\xff\xff"},
        {std::string(64, '\xff'), 127, std::string(128, '\xff')},
    };
    scratch_dir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.taken);
        sim_machine& m = menu_program();
        m.lines.push_back(dir.file("pairs", c.file));
        m.script.send_limits.push_back(c.taken);
        for (int i = 0; i < 16; ++i) m.script.send_limits.push_back(0);
        m.type("\x1b");
        send_file(ctx().link, SEND_BINARY);
        EXPECT_EQ(bytes_of(m.sent), c.sent);
        EXPECT_NE(m.out.find(sj("[送信失敗しました。送信できるまで再試行します。ESC で中止]\n") + done),
                  std::string::npos);
    }
}

TEST(SendFile, HexEntryStillSendsTheOneByteTyped) {
    // A raw telnet command typed by hand: FFh F1h (NOP) goes out as typed.
    sim_machine& m = menu_program();
    ctx().modes.local_echo = 0;
    ctx().keys.read_key = scripted_reader;
    scripted_codes = {KEY_MENU, '6', KEY_MENU, '6'};
    m.lines.push_back("ff");
    m.lines.push_back("f1");
    EXPECT_EQ(key_pump(ctx()), TURN_GO_ON);
    EXPECT_EQ(key_pump(ctx()), TURN_GO_ON);
    EXPECT_EQ(bytes_of(m.sent), "\xff\xf1");
}

TEST(SendFile, EscAtARefusedBlockEndsTheWholeSend) {
    scratch_dir dir;
    std::string path = dir.file("three", pattern(12288));
    sim_machine& m = menu_program();
    m.lines.push_back(path);
    // The first block goes out, the second is refused 17 times and given up
    // with ESC: the send ends there, so the host never gets a file with a
    // hole in it.
    const std::string first = doubled(pattern(12288).substr(0, 4096));
    m.script.send_limits.push_back(static_cast<int>(first.size()));
    for (int i = 0; i < 17; ++i) m.script.send_limits.push_back(0);
    m.type("x\x1b");   // x is taken between the blocks, ESC at the retry
    send_file(ctx().link, SEND_BINARY);
    EXPECT_EQ(bytes_of(m.sent), first);
    EXPECT_EQ(m.out.find("bytes]"), std::string::npos);
    EXPECT_NE(m.out.find(sj("[送信失敗しました。送信できるまで再試行します。ESC で中止]\n") + done),
              std::string::npos);
}

// A text file in the local code to a JIS or EUC host: whatever the host's
// form grows to, all of it arrives, and the file's end ends a character it
// cut, so the next key typed is a character of its own.
TEST(SendFile, LocalTextReachesAJisOrEucHostWholeAndEndsWithTheFile) {
    std::string lead_lines, jis_lines, euc_lines;
    for (int i = 0; i < 3000; ++i) {
        lead_lines += "\x81\n";
        jis_lines += "\x1b$B\".\x1b(B\n";   // the geta mark for the lone lead byte
        euc_lines += "\xa2\xae\n";
    }
    const struct { const char* what; int16_t code; std::string file, sent; } cases[] = {
        {"lead bytes alone, JIS", CODE_JIS, lead_lines, jis_lines},
        {"lead bytes alone, EUC", CODE_EUC, lead_lines, euc_lines},
        {"a lone lead byte at the end, JIS", CODE_JIS, "abc\x82", "abc\x1b$B\".\x1b(B"},
        {"a lone lead byte at the end, EUC", CODE_EUC, "abc\x82", "abc\xa2\xae"},
        {"kanji at the end: back to ASCII", CODE_JIS, "x\x82\xa0", "x\x1b$B$\"\x1b(B"},
        {"kana at the end: back to ASCII", CODE_JIS, "\xb1", "\x1b(J\xb1\x1b(B"},
    };
    scratch_dir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim_machine& m = menu_program();
        settings.send_local = 1;
        settings.tx_code = c.code;
        select_session_converters(ctx());
        m.lines.push_back(dir.file("text", c.file));
        send_file(ctx().link, SEND_TEXT);
        const std::string sent = bytes_of(m.sent);
        EXPECT_EQ(sent.size(), c.sent.size());
        EXPECT_TRUE(sent == c.sent) << testing::PrintToString(sent.substr(0, 40));
        for (auto& call : m.send_calls) EXPECT_LE(call.size(), static_cast<size_t>(SEND_BLOCK));
        m.sent.clear();
        send_typed(ctx(), reinterpret_cast<const uint8_t*>("z"), 1);
        EXPECT_EQ(bytes_of(m.sent), "z");
    }
}

// In a UTF-8 locale a character the file's end cuts short is one '?', and
// the host is put back to ASCII after it.
TEST(SendFile, LocalUtf8TextEndingInACutCharacter) {
    scratch_dir dir;
    sim_machine& m = menu_program();
    m.utf8_files = true;
    settings.send_local = 1;
    settings.tx_code = CODE_JIS;
    select_session_converters(ctx());
    m.lines.push_back(dir.file("text", "\xe6\x97\xa5\xe6\x97"));   // 日 and the start of another
    send_file(ctx().link, SEND_TEXT);
    EXPECT_EQ(bytes_of(m.sent), "\x1b$BF|\x1b(B?");
}

}  // namespace
