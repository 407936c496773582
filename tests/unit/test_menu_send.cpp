// File send on the simulated machine: blocks, progress lines, text mode,
// ESC between blocks and files that cannot be sent.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "menu/menu.h"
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

std::vector<size_t> call_sizes(const sim_machine& m) {
    std::vector<size_t> v;
    for (auto& c : m.send_calls) v.push_back(c.size());
    return v;
}

TEST(SendFile, BinaryBlocksAndProgressLines) {
    const struct { size_t size; std::vector<size_t> calls; std::string progress; } cases[] = {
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
        SCOPED_TRACE(c.size);
        sim_machine& m = menu_program();
        std::string data = pattern(c.size);
        // FFh bytes go out as they are, not doubled.
        if (c.size > 10) data[10] = '\xff';
        std::string path = dir.file("bin", data);
        m.lines.push_back(path);
        send_file(0);
        EXPECT_EQ(m.out, prompt + esc_hint + c.progress + done);
        EXPECT_EQ(bytes_of(m.sent), data);
        EXPECT_EQ(call_sizes(m), c.calls);
    }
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
        send_file(1);
        EXPECT_EQ(bytes_of(m.sent), c.text_sent);
        EXPECT_EQ(m.out, prompt + esc_hint + done);

        // Binary mode sends the same file unchanged.
        sim_machine& b = menu_program();
        b.lines.push_back(path);
        send_file(0);
        EXPECT_EQ(bytes_of(b.sent), c.file);
    }
}

TEST(SendFile, TextModeFillsWholeBlocksAfterDroppingCarriageReturns) {
    scratch_dir dir;
    std::string file;
    for (int i = 0; i < 5000; ++i) file += "a\r";
    sim_machine& m = menu_program();
    m.lines.push_back(dir.file("crs", file));
    send_file(1);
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
    send_file(0);
    EXPECT_EQ(call_sizes(m), std::vector<size_t>{4096});
    EXPECT_EQ(m.out, prompt + esc_hint + done);
}

TEST(SendFile, OtherKeysDuringTheSendAreTakenAndLost) {
    scratch_dir dir;
    std::string path = dir.file("big", pattern(12288));
    sim_machine& m = menu_program();
    m.lines.push_back(path);
    m.type("xy");
    send_file(0);
    EXPECT_EQ(call_sizes(m), (std::vector<size_t>{4096, 4096, 4096}));
    EXPECT_TRUE(m.keys.empty());
}

TEST(SendFile, FilesThatCannotBeOpened) {
    scratch_dir dir;
    const std::string missing = dir.path + "/missing";
    const std::string long_name(5000, 'n');
    const struct { std::string typed; int16_t lang; std::string shown; } cases[] = {
        {missing, 0, sj("[" + missing + " がオープンできません]\n")},
        {missing, 1, "[cannot open a file: " + missing + "]\n"},
        // The terse language has no text of its own here: English.
        {missing, 2, "[cannot open a file: " + missing + "]\n"},
        {dir.path, 0, sj("[" + dir.path + " がオープンできません]\n")},
        {"", 0, sj("[ がオープンできません]\n")},
        // Cut to the 4097 characters of the name buffer, shown whole.
        {long_name, 0, sj("[" + long_name.substr(0, 4097) + " がオープンできません]\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.substr(0, 60));
        sim_machine& m = menu_program();
        settings.lang = c.lang;
        m.lines.push_back(c.typed);
        send_file(0);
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
    send_file(0);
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
        send_file(1);
        EXPECT_EQ(m.out, "filename to send>" + esc_hint + "[end of file send]\n");
    }
}

TEST(SendFile, EndOfInputAtThePrompt) {
    sim_machine& m = menu_program();
    send_file(0);
    EXPECT_EQ(m.out, prompt + "\n");
    EXPECT_TRUE(m.send_calls.empty());
}

TEST(SendFile, EscAtARefusedBlockEndsTheWholeSend) {
    scratch_dir dir;
    std::string path = dir.file("three", pattern(12288));
    sim_machine& m = menu_program();
    m.lines.push_back(path);
    // The first block goes out, the second is refused 17 times and given up
    // with ESC: the send ends there, so the host never gets a file with a
    // hole in it.
    m.script.send_limits.push_back(4096);
    for (int i = 0; i < 17; ++i) m.script.send_limits.push_back(0);
    m.type("x\x1b");   // x is taken between the blocks, ESC at the retry
    send_file(0);
    EXPECT_EQ(bytes_of(m.sent), pattern(12288).substr(0, 4096));
    EXPECT_EQ(m.out.find("bytes]"), std::string::npos);
    EXPECT_NE(m.out.find(sj("[送信失敗しました。送信できるまで再試行します。ESC で中止]\n") + done),
              std::string::npos);
}

}  // namespace
