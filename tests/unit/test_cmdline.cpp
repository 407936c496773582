// The command line: options, plain arguments, the two passes and the usage.
#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>

#include "config/cmdline.h"
#include "settings/settings.h"
#include "test_support.h"

namespace {

// What one run of the parser left behind. usage is set only when the run left through the
// machine's exit; host and port stay null when no plain argument supplied them.
struct parse_result {
    bool usage = false;
    const char* host = nullptr;
    const char* port = nullptr;
    int16_t taken = 0;   // the host and port were taken
};

// Runs a first pass over args on the machine the caller has just started. The exit jump is aimed
// at the setjmp below, so an exit inside the parser comes back here as usage = true instead of
// ending the test; m.out can then be read by the caller.
parse_result parse(std::vector<const char*> args, sim_machine& m) {
    // The parser gets a full argv, so the program's name takes index 0 and the first real argument
    // is at 1.
    std::vector<char*> argv{const_cast<char*>("zumoka")};
    for (auto a : args) argv.push_back(const_cast<char*>(a));
    parse_result r;
    std::jmp_buf jb;
    m.exit_jump = &jb;
    // Zero on the direct call; the exit's jump returns here a second time with another value and
    // takes the else branch.
    if (setjmp(jb) == 0) {
        parse_command_line(static_cast<int>(argv.size()), argv.data(), &r.host, &r.port, r.taken);
    } else {
        r.usage = true;
        EXPECT_EQ(m.exit_status, 255);
    }
    // jb lives in this frame, so the pointer must be gone before returning: a later exit through
    // it would jump into a dead frame.
    m.exit_jump = nullptr;
    return r;
}

// One row for each command line, with a condition on the global settings that must hold after it.
// Rows cover both option signs, upper and lower case, and options that override one another.
TEST(CommandLine, OptionsSetTheirFields) {
    struct row {
        std::vector<const char*> args;
        // Evaluated only after the parse; it captures nothing and reads the settings as they are
        // then.
        std::function<bool()> holds;
    };
    // Of two options for one field the later wins: /RJ then /RE leaves 3. Text is cut to its
    // field: 34 characters after /K keep 30, 40 after /T keep 35. A missing or unknown value after
    // /O gives 2, while /Mx gives 0. /P70000 is kept as its low 16 bits, 70000 - 65536 = 4464.
    std::vector<row> rows = {
        {{"-vb"}, [] { return settings.show_bytes == 1; }},
        {{"/VB"}, [] { return settings.show_bytes == 1; }},
        {{"/VBH"}, [] { return settings.show_bytes == 1 && settings.show_hex == 0; }},
        {{"/vh"}, [] { return settings.show_hex == 1; }},
        {{"/VO"}, [] { return settings.show_telopt == 1; }},
        {{"/VA"}, [] { return settings.va_mode == 1; }},
        {{"/O2"}, [] { return settings.nego_mode == 2; }},
        {{"/O0", "/O"}, [] { return settings.nego_mode == 2; }},
        {{"/O9"}, [] { return settings.nego_mode == 2; }},
        {{"/Ox"}, [] { return settings.nego_mode == 2; }},
        {{"/O-"}, [] { return settings.nego_mode == 0; }},
        {{"/O0"}, [] { return settings.nego_mode == 0; }},
        {{"/O1"}, [] { return settings.nego_mode == 1; }},
        {{"/J"}, [] { return settings.rx_code == 3 && settings.tx_code == 3; }},
        {{"/RJ"}, [] { return settings.rx_code == 1; }},
        {{"/re"}, [] { return settings.rx_code == 3; }},
        {{"/RS"}, [] { return settings.rx_code == 2; }},
        {{"/XJ"}, [] { return settings.tx_code == 1; }},
        {{"/XE"}, [] { return settings.tx_code == 3; }},
        {{"/XS"}, [] { return settings.tx_code == 2; }},
        {{"/RJ", "/RE"}, [] { return settings.rx_code == 3; }},
        {{"/ra"}, [] { return settings.rx_code == CODE_AUTO; }},
        {{"/RA", "/RS"}, [] { return settings.rx_code == 2; }},
        {{"/RE", "/RA"}, [] { return settings.rx_code == CODE_AUTO; }},
        {{"/U"}, [] { return settings.rx_code == CODE_UTF8 && settings.tx_code == CODE_UTF8; }},
        {{"/ru"}, [] { return settings.rx_code == CODE_UTF8 && settings.tx_code != CODE_UTF8; }},
        {{"/XU"}, [] { return settings.tx_code == CODE_UTF8 && settings.rx_code != CODE_UTF8; }},
        {{"/U", "/RE"}, [] { return settings.rx_code == CODE_EUC && settings.tx_code == CODE_UTF8; }},
        {{"/Kmine"}, [] { return std::string(settings.key_entry) == "mine"; }},
        {{"/K"}, [] { return std::string(settings.key_entry).empty(); }},
        {{"/K0123456789012345678901234567890123"},
         [] { return std::string(settings.key_entry) == "012345678901234567890123456789"; }},
        {{"/Tvt100"}, [] { return std::string(settings.term_type) == "vt100" && settings.term_len == 5 &&
                                  (settings.telopt_choice[24] & TELOPT_WANTED); }},
        {{"/T"}, [] { return settings.term_len == 0 && (settings.telopt_choice[24] & TELOPT_WANTED); }},
        {{"/T0123456789012345678901234567890123456789"}, [] { return settings.term_len == 35; }},
        {{"/M1"}, [] { return settings.lang == 1; }},
        {{"/M 2"}, [] { return settings.lang == 2; }},
        {{"/Mx"}, [] { return settings.lang == 0; }},
        {{"/N"}, [] { return settings.use_keyfile == 0; }},
        {{"/P1024"}, [] { return settings.local_port == 1024; }},
        {{"/P70000"}, [] { return settings.local_port == static_cast<int16_t>(70000); }},
        {{"/W2"}, [] { return (settings.telopt_choice[31] & TELOPT_WANTED) != 0; }},
        {{"/8"}, [] { return (settings.telopt_choice[0] & TELOPT_WANTED) != 0; }},
        {{"/Llogs/&H-%Y.log"},
         [] { return settings.log_pattern == "logs/&H-%Y.log" && settings.log_pattern_local == 1; }},
        {{"-lx.log", "/L"}, [] { return settings.log_pattern.empty(); }},
        {{"/F"}, [] { return settings.fail_status == 1; }},
        {{"-f"}, [] { return settings.fail_status == 1; }},
    };
    for (auto& r : rows) {
        // Started anew for each row, or a field set by an earlier row could make a later condition
        // hold by itself.
        sim_machine& m = fresh_program();
        auto res = parse(r.args, m);
        EXPECT_FALSE(res.usage) << r.args[0];
        EXPECT_TRUE(r.holds()) << r.args[0];
    }
}

// These two switches show on the machine's streams and not in the settings, so they can't be rows
// of the table above, whose conditions see no machine.
TEST(CommandLine, BinaryModeSwitches) {
    sim_machine& m = fresh_program();
    parse({"/R0", "/X0"}, m);
    EXPECT_TRUE(m.stdout_is_binary);
    EXPECT_TRUE(m.stdin_is_binary);
}

TEST(CommandLine, ErrorsShowTheUsage) {
    // Unknown letters, a sign with nothing after it, /R, /V and /X with a missing or wrong letter,
    // and a third plain argument. An error counts behind a valid host too, as in host /Q.
    std::vector<std::vector<const char*>> bad = {
        {"/Q"}, {"host", "/Q"}, {"/R"}, {"/RX"}, {"/V"}, {"/VZ"}, {"/X"}, {"/X1"},
        {"-"}, {"/"}, {"a", "b", "c"}, {"/Z", "host"},
    };
    for (auto& args : bad) {
        sim_machine& m = fresh_program();
        EXPECT_TRUE(parse(args, m).usage) << args[0];
    }
}

// Options may stand before, between and after the plain arguments; the first plain one is the
// host, the second the port.
TEST(CommandLine, PlainArgumentsAndTheSecondPass) {
    sim_machine& m = fresh_program();
    auto r = parse({"/VB", "host", "/W", "2323", "/VO"}, m);
    ASSERT_FALSE(r.usage);
    EXPECT_STREQ(r.host, "host");
    EXPECT_STREQ(r.port, "2323");
    EXPECT_EQ(r.taken, 1);
    // Second pass: plain arguments are skipped, a third would not be an error.
    const char* host = r.host;
    const char* port = r.port;
    // Index 0 is skipped as the program's name, which leaves three plain arguments: enough for the
    // usage in a first pass.
    std::vector<char*> argv{const_cast<char*>("z"), const_cast<char*>("other"),
                            const_cast<char*>("x"), const_cast<char*>("y"), const_cast<char*>("/VH")};
    // Called directly, because parse() would begin with taken = 0 and so make this a first pass
    // again. With taken = 1 the host and port must survive.
    parse_command_line(5, argv.data(), &host, &port, r.taken);
    EXPECT_STREQ(host, "host");
    EXPECT_STREQ(port, "2323");
    // The option stands behind all the skipped arguments, so this shows that the pass went on to
    // the end.
    EXPECT_EQ(settings.show_hex, 1);
}

// The usage is written when the bad option is met, so only an /M in front of it can choose the
// language.
TEST(CommandLine, UsageLanguageFollowsEarlierM) {
    {
        sim_machine& m = fresh_program();
        parse({"/M1", "/Q"}, m);
        EXPECT_NE(m.out.find("usage: ZUMOKA [option] hostname [port]\n"), std::string::npos);
        EXPECT_EQ(m.out.find(sj("書式")), std::string::npos);
    }
    {
        sim_machine& m = fresh_program();
        // The parse ends at /Q; /M1 is not reached and the text stays Japanese.
        parse({"/Q", "/M1"}, m);
        EXPECT_NE(m.out.find(sj("書式： ZUMOKA [option] hostname [port]\n")), std::string::npos);
        EXPECT_NE(m.out.find(sj("         /P(port) こちら側のポート番号指定\n")), std::string::npos);
    }
    {
        sim_machine& m = fresh_program();
        parse({"/M2", "/Q"}, m);
        EXPECT_NE(m.out.find("         /Ox telnet option negotiation 0:disable 1:non-positive 2:normal\n"),
                  std::string::npos);
        // The /P line belongs to the Japanese text alone, though the option itself works in either
        // language.
        EXPECT_EQ(m.out.find("/P(port)"), std::string::npos);
    }
}

// The whole usage output: three banner lines and an empty line, then the
// usage text of the language, byte for byte.
TEST(CommandLine, UsageTextsExactly) {
    // Compared whole, so a changed word, blank or line order in the program's text must be
    // repeated here.
    const std::string en =
        "usage: ZUMOKA [option] hostname [port]\n"
        "         /VB display receive/xmit byte numbers\n"
        "         /VH display received data by hexiadecimal\n"
        "         /VO display TELNET option negotiation\n"
        "         /J  convert EUC <--> Shift-JIS in receive/xmit\n"
        "         /U  UTF-8 host in receive/xmit\n"
        "         /Rk convert received kanji code (k=J:JIS, E:EUC, S:SJIS, U:UTF-8, A:auto)\n"
        "         /Xk convert transmit kanji code (k=J:JIS, E:EUC, S:SJIS, U:UTF-8)\n"
        "         /R0 do not convert LF to CR/LF (display only)\n"
        "         /K(type) set entry name of ZUMOKA.KEY\n"
        "         /T(type) send \"TERMINAL TYPE\" of TELNET option\n"
        "         /W  negotiate about window size\n"
        "         /N  do not read the file ZUMOKA.KEY\n"
        "         /8  through 8 bit\n"
        "         /Ox telnet option negotiation 0:disable 1:non-positive 2:normal\n"
        "         /L(file) log received text from the first byte (&H host, &P port, %Y... time)\n"
        "         /F  exit status 1 when no connection was made\n";
    const std::string ja = sj(
        "書式： ZUMOKA [option] hostname [port]\n"
        "         /VB  送受信バイト数を表示\n"
        "         /VH  受信データを16進数でも表示\n"
        "         /VO  TELNET OPTION の状況を表示\n"
        "         /J   送受信時 EUC←→ShiftJIS 変換をする (=/RE /XE)\n"
        "         /U   送受信とも UTF-8 のホスト (=/RU /XU)\n"
        "         /Rk  受信文字コード変換 (k = J:JIS, E:EUC, S:SJIS, U:UTF-8, A:自動判定)\n"
        "         /Xk  送信文字コード変換 (k = J:JIS, E:EUC, S:SJIS, U:UTF-8)\n"
        "         /R0  LF を CR/LF に変換しない (画面表示のみ)\n"
        "         /K(type) ZUMOKA.KEY のエントリ名を指定する\n"
        "         /T(type) ターミナルタイプ名を送信(許可)する\n"
        "         /W   クライアント領域サイズのやりとりをする\n"
        "         /N   キー設定ファイルを読み込まない\n"
        "         /8   8 bit を通すように明示\n"
        "         /Ox  TELNET OPTION ネゴを x= 0:全面禁止 1:全て消極的 2:普通\n"
        "         /P(port) こちら側のポート番号指定\n"
        "         /L(file) 最初の受信からファイルに記録 (&H ホスト, &P ポート, %Y... 時刻)\n"
        "         /F   接続できなかったとき終了コード 1\n");
    // Only 1 and 2 select English; 0 and values outside the range, such as 3 and -1, give
    // Japanese. The references are to en and ja above, which outlive the rows.
    const struct { const char* lang; const std::string& usage; } rows[] = {
        {"/M0", ja}, {"/M1", en}, {"/M2", en}, {"/M3", ja}, {"/M-1", ja},
    };
    std::string banner;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.lang);
        sim_machine& m = fresh_program();
        ASSERT_TRUE(parse({r.lang, "/Q"}, m).usage);
        // Must stop the test on failure: with shorter output the unsigned subtraction below would
        // wrap and substr would throw.
        ASSERT_GE(m.out.size(), r.usage.size());
        EXPECT_EQ(m.out.substr(m.out.size() - r.usage.size()), r.usage);
        // Whatever precedes the usage is the banner.
        std::string head = m.out.substr(0, m.out.size() - r.usage.size());
        EXPECT_EQ(std::count(head.begin(), head.end(), '\n'), 4) << head;
        // Three non-empty lines, then the empty one.
        EXPECT_EQ(head.find("\n\n"), head.size() - 2) << head;
        // Together with the two checks above this fixes the shape. For a head of "a\nb\nc\n\n", 7
        // bytes, the first double newline is at 5 = 7 - 2, so no earlier line is empty; a leading
        // newline would escape that search.
        EXPECT_NE(head[0], '\n');
        // The first row supplies the banner that the later rows are held against.
        if (banner.empty()) banner = head;
        EXPECT_EQ(head, banner);   // the same in every language
    }
}

}  // namespace
