// Receive code detection in the session on the simulated machine: bytes
// held across blocks and telnet commands, the announcement in each message
// style, the transmit side following, and held bytes shown when the host
// goes quiet or the connection ends.
#include <gtest/gtest.h>

#include <iconv.h>

#include "kanji/tx_convert.h"
#include "keyboard/keyboard.h"
#include "menu/menu.h"
#include "session/session.h"
#include "settings/settings.h"
#include "teen/teen.h"
#include "test_support.h"

namespace {

std::vector<uint8_t> v(const std::string& s) { return {s.begin(), s.end()}; }

// Blocks of n bytes each.
std::deque<std::vector<uint8_t>> cut(const std::string& s, size_t n) {
    std::deque<std::vector<uint8_t>> blocks;
    for (size_t i = 0; i < s.size(); i += n) blocks.push_back(v(s.substr(i, n)));
    return blocks;
}

sim_machine& detecting(std::deque<std::vector<uint8_t>> blocks, int16_t lang = 0, int16_t tx_code = CODE_NONE) {
    sim_machine& m = fresh_program();
    set_machine_kind(MK_IBMPC);
    ctx().keys.read_key = read_key_dos;
    settings.lang = lang;
    settings.rx_code = CODE_AUTO;
    settings.tx_code = tx_code;
    select_session_converters(ctx());
    m.script.blocks = std::move(blocks);
    m.script.blocks.push_back({});
    m.script.peer_state = CONN_PEER_CLOSED;
    ctx().conn = teen_open(&ctx().conn_rec);
    EXPECT_EQ(teen_state(ctx().conn), CONN_ESTABLISHED);
    return m;
}

const std::string peer_close = sj("[相手からの切断要求]\n");
const std::string kana_text = "ひらがなとカタカナのテキストです。";

TEST(Detect, EucHeldAcrossSmallBlocksIsShownOnce) {
    sim_machine& m = detecting(cut("ok: " + in_code(kana_text, "EUC-JP") + "\r\n", 3));
    session_loop(ctx());
    EXPECT_EQ(m.out, "ok: " + sj(kana_text) + "\r\n" + peer_close);
    EXPECT_EQ(settings.rx_code, CODE_AUTO);
    EXPECT_EQ(ctx().kanji.rx_code, CODE_EUC);
}

TEST(Detect, ShiftJisPairSplitByTheBlockThatSettlesIt) {
    // 82h can only be a Shift_JIS lead byte; its trail byte comes next block.
    sim_machine& m = detecting({v("x\x82"), v("\xa0y")});
    session_loop(ctx());
    EXPECT_EQ(m.out, "x\x82\xa0y" + peer_close);
}

TEST(Detect, SettlesWithATelnetCommandSplitBetweenTheHeldBytes) {
    std::string euc = in_code(kana_text, "EUC-JP");
    // The held lead byte, then IAC WILL ECHO cut after the IAC, then a
    // doubled IAC cut in two (a data byte FFh, which neither code allows).
    sim_machine& m = detecting({v(euc.substr(0, 1)), v("\xff"), v("\xfb\x01" + euc.substr(1, 5)),
                                v("\xff"), v("\xff" + euc.substr(6))});
    session_loop(ctx());
    const std::string reply = "\xff\xfd\x01";
    EXPECT_NE(bytes_of(m.sent).find(reply), std::string::npos);
    EXPECT_EQ(ctx().kanji.rx_code, CODE_EUC);
    // The FFh data byte went through the EUC converter with the rest.
    EXPECT_NE(m.out.find(sj("ひらが")), std::string::npos) << m.out;
    EXPECT_EQ(m.out.substr(m.out.size() - peer_close.size()), peer_close);
}

// The host's picture gets only the host's text; the escape menu tells the
// code, in each message style.
TEST(Detect, TheMenuTellsTheCodeInEachMessageStyle) {
    struct row {
        int16_t lang;
        std::string text;
    };
    const row rows[] = {
        {0, sj("[受信漢字コード: JIS (自動判定)]\n")},
        {1, sj("[host kanji code: JIS (自動判定)]\n")},
        {2, sj("Host code is JIS (自動判定).\n")},
    };
    for (const row& r : rows) {
        sim_machine& m = detecting({v("\x1b$B%\"\x1b(B\r\n")}, r.lang);
        session_loop(ctx());
        EXPECT_EQ(m.out, sj("ア") + "\r\n" + peer_close) << r.lang;
        m.out.clear();
        m.type("Z");
        escape_menu(ctx().link);
        EXPECT_NE(m.out.find(sj("R.受信ｺｰﾄﾞ切替 ") + r.text), std::string::npos) << r.lang << m.out;
    }
}

// The menu's R item: the code in use, and a new one by hand; a transmit
// code that follows the detected one follows the hand choice.
TEST(Detect, TheMenuSwitchesTheCodeByHand) {
    struct row {
        const char* keys;
        int16_t rx, tx;
        bool detecting;
    };
    const row rows[] = {
        {"RS", CODE_SJIS, CODE_SJIS, false},
        {"ru", CODE_UTF8, CODE_UTF8, false},
        {"RJ", CODE_JIS, CODE_JIS, false},
        {"RA", CODE_EUC, CODE_EUC, true},   // detected afresh; until then the old pair stays
        {"RX", CODE_EUC, CODE_EUC, true},   // no code key: nothing changes
    };
    for (const row& r : rows) {
        sim_machine& m = detecting({v(in_code(kana_text, "EUC-JP"))});
        session_loop(ctx());
        ASSERT_EQ(ctx().kanji.rx_code, CODE_EUC);
        m.type(r.keys);
        escape_menu(ctx().link);
        EXPECT_EQ(ctx().kanji.rx_code, r.rx) << r.keys;
        EXPECT_EQ(ctx().kanji.tx_code, r.tx) << r.keys;
        EXPECT_EQ(ctx().kanji.detecting, r.detecting) << r.keys;
        EXPECT_NE(m.out.find(sj("[J.JIS E.EUC-JP S.Shift_JIS U.UTF-8 A.自動判定]>")), std::string::npos) << r.keys;
    }
}

TEST(Detect, TraceWithTelopt) {
    sim_machine& d = detecting({v("ab\x1b$B%\"")});
    settings.show_telopt = 1;
    session_loop(ctx());
    EXPECT_EQ(d.out.find(sj("[受信コード判定] JIS (JIS 指示, 5 バイト目)\n")), 2u) << d.out;
}

TEST(Detect, TransmitFollowsUnlessChosen) {
    struct row {
        int16_t tx_chosen;
        std::string sent;
    };
    const row rows[] = {
        {CODE_NONE, "\xa4\xa2"},     // EUC host: EUC typing
        {CODE_SJIS, "\x82\xa0"},     // /XS stays
        {CODE_JIS, "\x1b$B$\""},     // /XJ stays
    };
    for (const row& r : rows) {
        sim_machine& m = detecting({v(in_code(kana_text, "EUC-JP"))}, 0, r.tx_chosen);
        session_loop(ctx());
        m.sent.clear();
        send_typed(ctx(), reinterpret_cast<const uint8_t*>("\x82\xa0"), 2);
        EXPECT_EQ(bytes_of(m.sent), r.sent) << r.tx_chosen;
    }
}

TEST(Detect, HeldKanjiShownAtTheConnectionsEndBeforeTheCloseIsTold) {
    // Two ambiguous pairs alone settle nothing; the close shows them.
    sim_machine& m = detecting({v("p: \xa5\xed")});
    session_loop(ctx());
    EXPECT_EQ(m.out, "p: " + sj("ロ") + peer_close);
}

TEST(Detect, HeldKanjiShownWhenTheHostGoesQuiet) {
    sim_machine& m = detecting({v("p: \xa5\xed"), {}, {}, {}});
    m.script.peer_close_at_recv = 4;
    session_loop(ctx());
    // Shown before the close: the quiet spell, not the end, showed it.
    EXPECT_EQ(m.out, "p: " + sj("ロ") + peer_close);
    // One short wait, on the simulated clock, did it.
    EXPECT_EQ(m.waits, 1);
    EXPECT_EQ(m.now_ms, 500u);
}

TEST(Detect, WithoutAutoNothingIsHeld) {
    sim_machine& m = fresh_program();
    set_machine_kind(MK_IBMPC);
    ctx().keys.read_key = read_key_dos;
    m.script.blocks = {v("p: \xa5\xed!"), {}};
    m.script.peer_state = CONN_PEER_CLOSED;
    ctx().conn = teen_open(&ctx().conn_rec);
    session_loop(ctx());
    EXPECT_EQ(m.out, "p: \xa5\xed!" + peer_close);
}

}  // namespace
