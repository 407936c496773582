// Outside text inside the program's messages: its control bytes never reach
// the terminal, every other byte of the message stays as it was.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>

#include "console/output.h"
#include "console/safe_text.h"
#include "console_texts.h"
#include "keyboard/keyboard.h"
#include "menu/prompt.h"
#include "config/config.h"
#include "test_support.h"

namespace {

// Sends text holding control bytes through the formatter, the printing calls and the key list, and
// compares the result byte for byte. format() and the cut lambda call format_message on a local
// buffer; the later tests start from fresh_program() and read m.out, which grows with each print
// and so is cleared between calls.
std::string format(const char* fmt, ...) {
    char buf[1024];
    va_list args;
    va_start(args, fmt);
    int n = format_message(buf, sizeof buf, fmt, args);
    va_end(args);
    return std::string(buf, static_cast<size_t>(n));
}

TEST(SafeText, StringArgumentsLoseTheirControlBytes) {
    struct row { const char* arg; const char* shown; };
    // One control byte gives one question mark, so lengths stay; the ? in ?1049h was in the
    // argument already.
    const row rows[] = {
        {"plain", "plain"},
        {"\x1b[?1049h\x1b]0;t\x07", "?[?1049h?]0;t?"},
        {"a\tb\r\n", "a\tb\r\n"},               // TAB and line ends stay
        {"\x0e\x0f\x7f\x18\x1a", "?????"},      // shift out/in, DEL, CAN, SUB
        {"\x82\xa0\xb1\x81\x40", "\x82\xa0\xb1\x81\x40"},  // Shift_JIS untouched
    };
    for (const auto& r : rows) EXPECT_EQ(format("<%s>", r.arg), std::string("<") + r.shown + ">") << r.arg;
}

TEST(SafeText, OtherConversionsAndTheDialectAreUnchanged) {
    // %0.0Fs uses up its argument while printing none of it, so -7 still meets %d.
    EXPECT_EQ(format("%Fs|%0.0Fs|%d|%5.2s|%lu|%02X|%c|%%", "x\x1b", "hidden", -7, "abc",
                     static_cast<unsigned long>(4096), 0xAu, 'q'),
              "x?||-7|   ab|4096|0A|q|%");
    EXPECT_EQ(format("%c", 0x1b), "?");
    char small[6];
    auto cut = [&](const char* fmt, ...) {
        va_list args;
        va_start(args, fmt);
        int n = format_message(small, sizeof small, fmt, args);
        va_end(args);
        return n;
    };
    // The result counts the bytes stored: abcdefgh-12 needs 11, but six bytes hold five and the
    // ending zero.
    EXPECT_EQ(cut("%s-%d", "abcdefgh", 12), 5);
    EXPECT_STREQ(small, "abcde");
}

TEST(SafeText, MessagesThatEchoOutsideText) {
    sim_machine& m = fresh_program();
    // Split in two because \x1bc would be read as one hex number.
    out_printf(txt::host_unknown_ja, "evil\x1b[2J\x1b" "c");
    EXPECT_EQ(m.out, sj("[接続先指定] evil?[2J?c: ホストが見つかりません\n"));

    m.out.clear();
    out_named("[%s cannot be opened]\n", "name\x1b[31m");
    EXPECT_EQ(m.out, "[name?[31m cannot be opened]\n");

    m.out.clear();
    out_safe_text(std::string(600, '\x1b').c_str());
    EXPECT_EQ(m.out, std::string(600, '?'));
}

TEST(SafeText, KeyFileHeadersAreListedWithoutControlBytes) {
    sim_machine& m = fresh_program();
    std::string path = testing::TempDir() + "safe_text.key";
    FILE* f = std::fopen(path.c_str(), "wb");
    // The third line has its [ after other text, so it is not listed.
    std::fputs("[ok] entry\n[bad\x1b[?25l]\n; [not a header\n", f);
    std::fclose(f);
    // strcpy checks no length; less-than leaves room for the ending zero.
    ASSERT_LT(path.size(), sizeof settings.paths.keyfile);
    std::strcpy(settings.paths.keyfile, path.c_str());
    list_key_entries(ctx().keys);
    EXPECT_EQ(m.out, "[ok] entry\n[bad?[?25l]\n");
    std::remove(path.c_str());
}

}  // namespace
