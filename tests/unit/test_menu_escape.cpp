// The escape menu on the simulated machine: its list, every item's result
// and effect, the hexadecimal entry and the wait for the key.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "kanji/kanji.h"
#include "config/config.h"
#include "menu/menu.h"
#include "session/session.h"
#include "telnet/telnet.h"
#include "test_menu_support.h"

namespace {

// Passed through sj(), so the expected bytes are Shift_JIS, as the program prints them. The tests
// use this text as the exact start of m.out, because the menu prints its whole list before it
// takes a key. The last row also names the receiving code, so the constant matches only while that
// code is Shift_JIS.
const std::string menu_list = sj(
    "\n[-- enter menu --]\n"
    "1.切断終了 2.ﾊﾞｲﾅﾘﾌｧｲﾙ送信 3.ﾃｷｽﾄﾌｧｲﾙ送信   4.ﾌｧｲﾙ受信開始   5.ﾌｧｲﾙ受信終了\n"
    "6.16進入力 7.即送信        8.ﾛｰｶﾙｴｺｰ切替    9.行単位送信切替 A.ﾊﾞｲﾄ数表示\n"
    "B.HEX表示  C.ログ無        D.ログ有         E.子プロセス     Z.一時停止\n"
    "T.ｷｰﾊﾞｲﾝﾄﾞ設定             K.ZUMOKA.KEY ﾘｽﾄ W.鯖へ行数通知\n"
    "R.受信ｺｰﾄﾞ切替 [受信漢字コード: Shift_JIS]\n");
// Plain ASCII, so it needs no sj() conversion. The cases below expect it after results of 0 and
// not after quit, send-now or a completed hex entry.
const std::string leave = "[-- leave menu --]\n";

// Q is no item of the menu, so the output is just the list and the leave line, with nothing from
// an action in between.
TEST(Menu, ListIsPrintedExactlyAndHalfWidthKatakanaStaySingleBytes) {
    sim_machine& m = menu_program();
    m.type("Q");
    EXPECT_EQ(escape_menu(ctx().link), 0);
    EXPECT_EQ(m.out, menu_list + leave);
    // ﾊﾞｲﾅﾘ is five single bytes in Shift_JIS.
    EXPECT_NE(m.out.find("2.\xca\xde\xb2\xc5\xd8"), std::string::npos);
}

// One row of the item table. The check runs after escape_menu has returned and before the next
// menu_program(), so it can look at the machine and at ctx() as the item left them.
struct item_case {
    const char* keys;
    int16_t result;
    bool leave_line;
    std::function<void(sim_machine&)> check;
};

// A toggle switches the run's mode, leaves the settings record as start-up
// left it, and shows nothing but the leave line.
void flag_is(uint8_t session_modes::*flag, uint8_t want, sim_machine& m) {
    EXPECT_EQ(ctx().modes.*flag, want);
    // The reference is a freshly built record, so a toggle that wrote its new value into settings
    // as well as into the run's modes would fail here. The comparison needs settings to hold its
    // default for this flag when the case starts.
    EXPECT_EQ(modes_of(settings).*flag, modes_of(settings_record{}).*flag);
    EXPECT_EQ(m.out, menu_list + leave);
}

// A key file with two entries for items K and T, found at settings.paths.keyfile
// while the object lives.
struct two_entry_keyfile {
    scratch_dir dir;
    // Copied by the member initializer, before the constructor body overwrites the path. Moving
    // the copy into the body after set_text_field would save the temporary path instead.
    std::string saved = settings.paths.keyfile;
    two_entry_keyfile() {
        std::string p = dir.file("ZUMOKA.KEY", "[alpha]\n/CTRL\n[beta]\n");
        set_text_field(settings.paths.keyfile, DATA_PATH_MAX, p.c_str());
    }
    // The destructor body runs before the members are destroyed, so settings stops naming the key
    // file while dir and saved still exist.
    ~two_entry_keyfile() { set_text_field(settings.paths.keyfile, DATA_PATH_MAX, saved.c_str()); }
};

TEST(Menu, EveryItemGivesItsResult) {
    using std::placeholders::_1;
    const std::string send_prompt = sj("送信ファイル名>");
    const std::string capture_prompt = sj("受信ファイル名>");
    const std::string entry_prompt = sj("■ キー設定名 (?:list, CR:end) >");
    // Must live through the whole loop: the K cases list its two entries and the T cases open the
    // prompt for them. menu_program() runs again for each case and has to leave this path in
    // place.
    two_entry_keyfile keyfile;
    // Each case starts from the defaults: local_echo 1, the other flags 0.
    const item_case cases[] = {
        {"1", -1, false, [](sim_machine& m) { EXPECT_TRUE(m.sent.empty()); }},
        // The prompts find the input ended: they end their line and return.
        {"2", 0, true, [&](sim_machine& m) { EXPECT_EQ(m.out, menu_list + send_prompt + "\n" + leave); }},
        {"3", 0, true, [&](sim_machine& m) { EXPECT_EQ(m.out, menu_list + send_prompt + "\n" + leave); }},
        {"4", 0, true, [&](sim_machine& m) { EXPECT_EQ(m.out, menu_list + capture_prompt + "\n" + leave); }},
        {"5", 0, true, [](sim_machine& m) { EXPECT_EQ(m.out, menu_list + leave); }},
        {"7", MENU_SEND_NOW, false, [](sim_machine& m) { EXPECT_EQ(m.out, menu_list); }},
        {"8", 0, true, std::bind(flag_is, &session_modes::local_echo, 0, _1)},
        {"9", 0, true, std::bind(flag_is, &session_modes::line_mode, 1, _1)},
        {"A", 0, true, std::bind(flag_is, &session_modes::show_bytes, 1, _1)},
        {"a", 0, true, std::bind(flag_is, &session_modes::show_bytes, 1, _1)},
        {"B", 0, true, std::bind(flag_is, &session_modes::show_hex, 1, _1)},
        {"b", 0, true, std::bind(flag_is, &session_modes::show_hex, 1, _1)},
        {"C", 0, true, [](sim_machine& m) { EXPECT_EQ(m.resident_log_calls, std::vector<uint16_t>{0x0C00}); }},
        {"c", 0, true, [](sim_machine& m) { EXPECT_EQ(m.resident_log_calls, std::vector<uint16_t>{0x0C00}); }},
        {"D", 0, true, [](sim_machine& m) { EXPECT_EQ(m.resident_log_calls, std::vector<uint16_t>{0x0C01}); }},
        {"d", 0, true, [](sim_machine& m) { EXPECT_EQ(m.resident_log_calls, std::vector<uint16_t>{0x0C01}); }},
        {"E", 0, true, [](sim_machine& m) { EXPECT_EQ(m.child_runs, 1); }},
        {"e", 0, true, [](sim_machine& m) { EXPECT_EQ(m.child_runs, 1); }},
        // Suspended as job control would, then the session goes on.
        {"Z", 0, true, [](sim_machine& m) { EXPECT_EQ(m.calls, std::vector<std::string>{"suspend"}); }},
        {"z", 0, true, [](sim_machine& m) { EXPECT_EQ(m.calls, std::vector<std::string>{"suspend"}); }},
        {"K", 0, true, [](sim_machine& m) { EXPECT_EQ(m.out, menu_list + "[alpha]\n[beta]\n" + leave); }},
        {"k", 0, true, [](sim_machine& m) { EXPECT_EQ(m.out, menu_list + "[alpha]\n[beta]\n" + leave); }},
        {"T", 0, true, [&](sim_machine& m) { EXPECT_EQ(m.out.substr(0, menu_list.size() + entry_prompt.size()), menu_list + entry_prompt); }},
        {"t", 0, true, [&](sim_machine& m) { EXPECT_EQ(m.out.substr(0, menu_list.size() + entry_prompt.size()), menu_list + entry_prompt); }},
        {"0", 0, true, [](sim_machine& m) { EXPECT_EQ(m.out, menu_list + leave); }},
        {"x", 0, true, [](sim_machine& m) { EXPECT_EQ(m.out, menu_list + leave); }},
        {"\x1b", 0, true, [](sim_machine& m) { EXPECT_EQ(m.out, menu_list + leave); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("key ") + c.keys);
        sim_machine& m = menu_program();
        m.type(c.keys);
        EXPECT_EQ(escape_menu(ctx().link), c.result);
        // A test for "ends with the leave line". The size comparison comes first because the
        // subtraction is unsigned: with a shorter output it would wrap to a huge position and
        // compare() would throw instead of giving false.
        EXPECT_EQ(m.out.size() >= leave.size() && m.out.compare(m.out.size() - leave.size(), leave.size(), leave) == 0,
                  c.leave_line) << m.out;
        // Checked for each key, not just E, so an item that started a child by mistake is caught
        // too. The suspend count below works the same way.
        EXPECT_EQ(m.child_runs, c.keys[0] == 'E' || c.keys[0] == 'e' ? 1 : 0);
        EXPECT_EQ(m.suspends, c.keys[0] == 'Z' || c.keys[0] == 'z' ? 1 : 0);
        c.check(m);
        EXPECT_TRUE(m.keys.empty());   // exactly one key taken
    }
}

TEST(Menu, TogglesSetZeroToOneAndAnyOtherValueToZero) {
    // The values 2 and 0xFF tell a logical not from a bit flip: flipping the lowest bit would turn
    // 2 into 3 and 0xFF into 0xFE, where the toggle has to give 0.
    const struct { uint8_t before, after; } cases[] = {{0, 1}, {1, 0}, {2, 0}, {0xFF, 0}};
    for (auto c : cases) {
        sim_machine& m = menu_program();
        ctx().modes.line_mode = c.before;
        ctx().line_buf[0] = 'q';
        ctx().line_len = 1;
        m.type("9");
        EXPECT_EQ(escape_menu(ctx().link), 0);
        EXPECT_EQ(ctx().modes.line_mode, c.after);
        // The line waiting in the buffer is neither sent nor cleared.
        EXPECT_EQ(ctx().line_len, 1);
        EXPECT_TRUE(m.sent.empty());
    }
}

TEST(Menu, MenuKeyAndNulKeyInsideTheMenuOnlyLeave) {
    for (uint16_t code : {KEY_MENU, KEY_NUL}) {
        sim_machine& m = menu_program();
        // Key codes are handed over directly through the scripted reader instead of as typed
        // bytes. A second menu key must not open a menu inside the menu.
        ctx().keys.read_key = scripted_reader;
        scripted_codes = {code};
        EXPECT_EQ(escape_menu(ctx().link), 0);
        EXPECT_EQ(m.out, menu_list + leave);
    }
}

TEST(Menu, WaitsForTheKeyByAskingTheMachineToSleep) {
    sim_machine& m = menu_program();
    ctx().keys.read_key = scripted_reader;
    // Each NO_KEY costs one wait, so three of them give the key_waits of 3 expected below, and the
    // fourth code then quits with -1.
    scripted_codes = {NO_KEY, NO_KEY, NO_KEY, '1'};
    m.type("?");  // a key still to come, so the keyboard has not ended
    EXPECT_EQ(escape_menu(ctx().link), -1);
    EXPECT_EQ(m.key_waits, 3);
    // The connection is left alone while the menu waits.
    EXPECT_EQ(m.recv_calls, 0);
}

TEST(Menu, EndOfInputWhileWaitingLeavesTheMenu) {
    sim_machine& m = menu_program();
    // The result is 0 and not the -1 of item 1: an ended keyboard closes the menu but does not ask
    // for the session to end. One wait is enough to find that out.
    EXPECT_EQ(escape_menu(ctx().link), 0);
    EXPECT_EQ(m.out, menu_list + leave);
    EXPECT_EQ(m.key_waits, 1);
}

TEST(Menu, ChildInterpreterGetsTheMachineKeysAndTheProgramKeysComeBack) {
    sim_machine& m = menu_program();
    // A recognisable pattern, cut to a byte: entry 37 is 259, stored as 3. Neighbouring entries
    // differ, so a shifted or partly restored table shows up in the comparisons.
    for (int i = 0; i < FKEY_TABLE_SIZE; ++i) m.fkey_machine[i] = static_cast<uint8_t>(i * 7);
    uint8_t machine_table[FKEY_TABLE_SIZE];
    std::memcpy(machine_table, m.fkey_machine, sizeof machine_table);
    settings.use_keyfile = 0;
    m.type("E");
    escape_menu(ctx().link);
    EXPECT_EQ(m.child_runs, 1);
    EXPECT_EQ(m.fkey_writes, 0);    // without the key file nothing is swapped

    settings.use_keyfile = 1;
    // Installing overwrites m.fkey_machine, so the machine's own table was copied above, and the
    // program's table and the write count are taken after this call.
    softkeys_install(ctx().keys, settings.key_entry);
    uint8_t program_table[FKEY_TABLE_SIZE];
    std::memcpy(program_table, m.fkey_machine, sizeof program_table);
    int writes = m.fkey_writes;
    m.type("e");
    escape_menu(ctx().link);
    EXPECT_EQ(m.child_runs, 2);
    EXPECT_GE(m.fkey_writes, writes + 2);  // put back for the child, installed again
    EXPECT_EQ(std::memcmp(m.fkey_machine, program_table, FKEY_TABLE_SIZE), 0);
    softkeys_restore(ctx().keys);
    // Shows that the table kept for restoring survived the child run. Had the second installation
    // saved the program's keys as the machine's, the restore would bring those back and this would
    // fail.
    EXPECT_EQ(std::memcmp(m.fkey_machine, machine_table, FKEY_TABLE_SIZE), 0);
}

TEST(Menu, WindowSizeOffersNawsUntilTheHostAskedForIt) {
    sim_machine& m = menu_program();
    m.type("W");
    EXPECT_EQ(escape_menu(ctx().link), 0);
    EXPECT_EQ(bytes_of(m.sent), "\xff\xfb\x1f");

    // sent accumulates over menu calls; without clearing it, the first three bytes checked below
    // would still be the offer from the first W.
    m.sent.clear();
    // Puts the option into the state it has once the host has asked for NAWS and the program has
    // agreed, without running a negotiation.
    ctx().telnet.opt_state[TO_NAWS] |= OS_DO_SEEN;
    ctx().telnet.us[TO_NAWS] = SIDE_YES;
    m.type("w");
    EXPECT_EQ(escape_menu(ctx().link), 0);
    // The window size report itself, not another offer.
    ASSERT_GE(m.sent.size(), 3u);
    // FF FA 1F opens a NAWS subnegotiation, where FF FB 1F was the offer. The size that follows is
    // left out of the comparison.
    EXPECT_EQ(bytes_of(m.sent).substr(0, 3), "\xff\xfa\x1f");
}

// --- hexadecimal entry --------------------------------------------------------

TEST(HexEntry, FirstTwoCharactersMakeTheByte) {
    // The result is 0x100 plus the byte, which keeps an entered zero apart from the plain 0 of a
    // menu that has nothing to send. The first character is the high digit and a missing second
    // one counts as 0, so "5" gives 0x50. A character that is no hex digit also counts as 0: "G7"
    // gives 0x07. The value is shown without a leading zero, so 0D appears as 0xd.
    const struct { const char* line; int16_t result; const char* shown; } cases[] = {
        {"1b", 0x11B, "\nHex:0x1b\n"},
        {"1B", 0x11B, "\nHex:0x1b\n"},
        {"5", 0x150, "\nHex:0x50\n"},
        {"", 0x100, "\nHex:0x0\n"},
        {"G7", 0x107, "\nHex:0x7\n"},
        {"123", 0x112, "\nHex:0x12\n"},
        {"0D", 0x10D, "\nHex:0xd\n"},
        {"ff", 0x1FF, "\nHex:0xff\n"},
        {"-1", 0x101, "\nHex:0x1\n"},
        {"a", 0x1A0, "\nHex:0xa0\n"},
        // Longer than the 26 characters of the entry buffer.
        {"7e9999999999999999999999999999999999999999", 0x17E, "\nHex:0x7e\n"},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.line);
        sim_machine& m = menu_program();
        m.type("6");
        m.lines.push_back(c.line);
        EXPECT_EQ(escape_menu(ctx().link), c.result);
        // No leave line after the entry.
        EXPECT_EQ(m.out, menu_list + "Hex:" + c.shown);
    }
}

TEST(HexEntry, EndOfInputAtThePromptSendsNothing) {
    sim_machine& m = menu_program();
    m.type("6");
    // Differs from an empty line, which gives 0x100 and so sends a zero byte. Here no line came at
    // all, and the menu leaves with 0.
    EXPECT_EQ(escape_menu(ctx().link), 0);
    EXPECT_EQ(m.out, menu_list + "Hex:\n" + leave);
}

TEST(HexEntry, ByteValueIgnoresEverythingBehindTheLineEnd) {
    // The 7 stands behind the terminator. Code that read two characters without looking at the
    // first would return 7.
    const char line[3] = {'\0', '7', '\0'};
    EXPECT_EQ(hex_byte(line), 0);
}

// --- the results as the keyboard step uses them ---------------------------------

TEST(MenuResults, HexZeroDIsOneLoneCarriageReturn) {
    sim_machine& m = menu_program();
    ctx().modes.local_echo = 0;
    ctx().keys.read_key = scripted_reader;
    scripted_codes = {KEY_MENU, '6'};
    m.lines.push_back("0d");
    // One keyboard step reads the menu key, runs the menu with the 6 and sends the byte it gets
    // back. No line feed or NUL may follow the carriage return.
    EXPECT_EQ(key_pump(ctx()), TURN_GO_ON);
    EXPECT_EQ(bytes_of(m.sent), "\r");
}

TEST(MenuResults, HexEnteredBytesGoThroughTheTransmitConverterLikeTypedOnes) {
    const std::string ESC = "\x1b";
    // The entries of a row reach one converter in turn, so it has to keep a lead byte from one
    // menu visit to the next. With 82 then a0, EUC sends A4 A2 and JIS sends 24 22, the same kana.
    // The single-byte b1 needs a prefix in EUC, 8E, and an escape sequence in JIS.
    const struct { int16_t code; std::vector<std::string> entries, sent; } cases[] = {
        {CODE_EUC, {"82"}, {}},                        // a lead byte waits for its trail
        {CODE_EUC, {"82", "a0"}, {"\xa4\xa2"}},
        {CODE_EUC, {"b1"}, {"\x8e", "\xb1"}},
        {CODE_JIS, {"82"}, {}},
        {CODE_JIS, {"82", "A0"}, {ESC + "$B", "$\""}},
        {CODE_JIS, {"b1"}, {ESC + "(J", "\xb1"}},
        {CODE_SJIS, {"82", "a0"}, {"\x82", "\xa0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.entries) + " code " + std::to_string(c.code));
        sim_machine& m = menu_program();
        ctx().modes.local_echo = 0;
        settings.tx_code = c.code;
        // Has to follow the change of tx_code, since the converters are chosen from the settings
        // here.
        select_session_converters(ctx());
        ctx().keys.read_key = scripted_reader;
        for (const auto& e : c.entries) {
            scripted_codes.insert(scripted_codes.end(), {KEY_MENU, '6'});
            m.lines.push_back(e);
        }
        for (size_t i = 0; i < c.entries.size(); ++i) EXPECT_EQ(key_pump(ctx()), TURN_GO_ON);
        std::vector<std::string> sent;
        // Compared call by call, not as the joined m.sent, because the rows also fix how the bytes
        // are split over sends: Shift_JIS passes 82 and a0 on separately, EUC sends its pair in
        // one call.
        for (auto& call : m.send_calls) sent.push_back(bytes_of(call));
        EXPECT_EQ(sent, c.sent);
    }
}

TEST(MenuResults, SendNowInLineModeSendsTheBufferUnconvertedWithoutLineEnd) {
    sim_machine& m = menu_program();
    ctx().modes.line_mode = 1;
    ctx().modes.local_echo = 0;
    settings.tx_code = CODE_EUC;   // the typed kanji would become A4h A2h
    select_session_converters(ctx());
    ctx().keys.read_key = scripted_reader;
    scripted_codes = {0x82, 0xA0, 'c', KEY_MENU, '7'};
    // Waiting keys are taken in one turn; the typed ones stay in the line
    // until the menu sends it, in one call.
    for (int i = 0; i < 5 && !scripted_codes.empty(); ++i) EXPECT_EQ(key_pump(ctx()), TURN_GO_ON);
    // The loop above gives up after five turns so that a key never taken cannot hang the test;
    // this line turns that case into a failure.
    EXPECT_TRUE(scripted_codes.empty());
    // The literal is split because a hex escape takes in following hex digits, and the c would
    // otherwise become part of \xa0.
    EXPECT_EQ(bytes_of(m.sent), "\x82\xa0" "c");
    ASSERT_EQ(m.send_calls.size(), 1u);
    EXPECT_EQ(ctx().line_len, 0);
}

TEST(MenuResults, SendNowInCharacterModeDoesNothing) {
    sim_machine& m = menu_program();
    ctx().keys.read_key = scripted_reader;
    scripted_codes = {KEY_MENU, '7'};
    EXPECT_EQ(key_pump(ctx()), TURN_GO_ON);
    // Without line mode no line has been collected, and the menu's send-now result must not itself
    // be sent as a byte.
    EXPECT_TRUE(m.send_calls.empty());
}

TEST(MenuResults, QuitEndsTheKeyboardStep) {
    sim_machine& m = menu_program();
    ctx().keys.read_key = scripted_reader;
    scripted_codes = {KEY_MENU, '1'};
    // The menu's -1 becomes TURN_QUIT, where the other results tried here let the session go on.
    EXPECT_EQ(key_pump(ctx()), TURN_QUIT);
    EXPECT_EQ(m.out, menu_list);
}

}  // namespace
