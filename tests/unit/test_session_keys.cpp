// Keys above the keyboard layer: the function escapes that poll_key decodes,
// and how key_pump collects and sends typed lines.
#include <gtest/gtest.h>

#include <cstring>

#include "session/session.h"
#include "test_menu_support.h"

namespace {

// The bound reader with real definitions on key 'a', typed together with
// 'q' behind it (type-ahead): the definition's own bytes decide what the
// FFh escape is, and the key behind it is never taken by the escape.
TEST(PollKey, FunctionEscapesFromTheBoundReader) {
    struct row {
        const char* definition;
        uint16_t key;
        const char* err;
    };
    const row rows[] = {
        {"a", 'a', ""},
        {"\xFF\x01", KEY_NUL, ""},
        {"\xFF\x02", KEY_MENU, ""},
        {"\xFF\xFF", 0xFF, ""},
        {"\xFF\x04", 0xFF, "[INTERNAL ESCAPED ERROR]"},
        {"\xFF\x12", 0xFF, "[INTERNAL ESCAPED ERROR]"},
        {"\xFF" "x", 0xFF, "[INTERNAL ESCAPED ERROR]"},
        // The definition ends at FFh: the byte itself.
        {"\xFF", 0xFF, ""},
        {"b\xFF", 'b', ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.definition);
        sim_machine& m = menu_program();
        m.kind_byte = 1;
        session_machine_setup(ctx());
        std::memset(ctx().keys.char_key_table['a'][COL_NORMAL], 0, KEY_SLOT_SIZE);
        std::memcpy(ctx().keys.char_key_table['a'][COL_NORMAL], r.definition, std::strlen(r.definition));
        m.type("aq");
        uint16_t key = 0;
        ASSERT_EQ(poll_key(ctx().keys, &key), 1);
        EXPECT_EQ(key, r.key);
        EXPECT_EQ(m.err, r.err);
        // Whatever the definition still holds, then the typed q.
        uint16_t next = 0;
        while (poll_key(ctx().keys, &next) == 1 && next != 'q') {}
        EXPECT_EQ(next, 'q');
        EXPECT_EQ(m.err, r.err);
    }
}

TEST(PollKey, NothingWaiting) {
    fresh_program();
    ctx().keys.read_key = scripted_reader;
    scripted_codes = {NO_KEY, 'a'};
    uint16_t key = 0xBEEF;
    EXPECT_EQ(poll_key(ctx().keys, &key), 0);
    EXPECT_EQ(key, 0xBEEF);
}

TEST(KeyPump, KeyBoundToTheNulEscapeSendsZero) {
    sim_machine& m = menu_program();
    m.kind_byte = 1;
    session_machine_setup(ctx());
    ctx().modes.local_echo = 0;
    std::memset(ctx().keys.char_key_table['a'][COL_NORMAL], 0, KEY_SLOT_SIZE);
    std::memcpy(ctx().keys.char_key_table['a'][COL_NORMAL], "\xFF\x01", 2);
    m.type("a");
    EXPECT_EQ(key_pump(ctx()), TURN_GO_ON);
    EXPECT_EQ(bytes_of(m.sent), std::string(1, '\0'));
}

// The plain DOS reader knows no escapes: FFh and the bytes after it are
// sent as they are, and nothing opens the menu.
TEST(KeyPump, PlainReaderSendsFfAsItIs) {
    sim_machine& m = menu_program();
    ctx().modes.local_echo = 0;
    m.type("\xFF\x02\xFF\x01");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(key_pump(ctx()), TURN_GO_ON);
    EXPECT_EQ(bytes_of(m.sent), "\xFF\x02\xFF\x01");
    EXPECT_EQ(m.out, "");
}

// In line mode the line goes out on CR in one call with its CR LF as long as
// 158 typed bytes plus CR LF fill the buffer; a longer line goes out in
// pieces that never overflow it.
TEST(KeyPump, LineEndAlwaysTravelsWithItsLine) {
    const struct { size_t typed; std::vector<size_t> calls; } cases[] = {
        {0, {2}}, {1, {3}}, {157, {159}}, {158, {160}}, {159, {158, 3}}, {316, {158, 160}}, {317, {158, 158, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.typed) + " typed");
        sim_machine& m = menu_program();
        ctx().modes.line_mode = 1;
        ctx().modes.local_echo = 0;
        std::string line(c.typed, 'x');
        m.type(line + "\r");
        for (size_t i = 0; i <= c.typed; ++i) EXPECT_EQ(key_pump(ctx()), TURN_GO_ON);
        std::vector<size_t> sizes;
        for (auto& call : m.send_calls) sizes.push_back(call.size());
        EXPECT_EQ(sizes, c.calls);
        EXPECT_EQ(bytes_of(m.sent), line + "\r\n");
        EXPECT_EQ(ctx().line_len, 0);
    }
}

// Keys already waiting are looked at in runs when the keyboard allows it.
// Whatever the run, every outcome is that of reading the keys one at a
// time: the bytes, each send call, the screen, what stays waiting.
struct typed_key {
    std::string bytes;
    uint8_t shift = 0;
};

struct key_run_case {
    const char* name;
    bool bound;                 // the NEC reader through the key tables
    int16_t tx_code;
    bool line_mode, local_echo, show_bytes;
    std::vector<typed_key> keys;
    std::deque<int> send_limits;
};

struct key_run_outcome {
    std::string sent, out, err;
    std::vector<std::string> calls;
    size_t keys_left;
    uint16_t line_len;
    bool given_up;
};

key_run_outcome type_keys(const key_run_case& c, bool peekable) {
    sim_machine& m = menu_program();
    m.keys_peekable = peekable;
    if (c.bound) {
        m.kind_byte = 1;
        session_machine_setup(ctx());
        // A string on one key, and a key that no binding takes.
        std::memset(ctx().keys.char_key_table['z'][COL_NORMAL], 0, KEY_SLOT_SIZE);
        std::memcpy(ctx().keys.char_key_table['z'][COL_NORMAL], "xyz", 3);
        std::memset(ctx().keys.char_key_table['k'][COL_NORMAL], 0, KEY_SLOT_SIZE);
        // GRPH keys go by their scan code, not by the byte they carry.
        std::memcpy(ctx().keys.char_key_table['c'][COL_GRPH], "G", 2);
    }
    settings.tx_code = c.tx_code;
    select_session_converters(ctx());
    ctx().modes.line_mode = c.line_mode;
    ctx().modes.local_echo = c.local_echo;
    ctx().modes.show_bytes = c.show_bytes;
    m.script.send_limits = c.send_limits;
    for (const typed_key& k : c.keys) {
        sim_key key;
        key.shift = k.shift;
        key.bytes.assign(k.bytes.begin(), k.bytes.end());
        m.keys.push_back(key);
    }
    for (int turn = 0; turn < 1000 && !m.keys.empty(); ++turn) key_pump(ctx());
    key_run_outcome r{bytes_of(m.sent), m.out, m.err, {}, m.keys.size(), ctx().line_len, ctx().send_given_up};
    for (auto& call : m.send_calls) r.calls.push_back(bytes_of(call));
    return r;
}

std::vector<typed_key> keys_of(const std::string& text) {
    std::vector<typed_key> keys;
    for (char ch : text) keys.push_back({std::string(1, ch)});
    return keys;
}

TEST(KeyPump, RunsOfWaitingKeysActAsKeysReadOneByOne) {
    const std::string paste = "one line\rtwo\r" + std::string(400, 'p') + "\r";
    std::vector<typed_key> mixed = keys_of("ab");
    mixed.push_back({"c", 0x08});              // GRPH
    mixed.push_back({"\x82\xa0"});             // a kanji as one key
    for (auto& k : keys_of("d\x88\x9f" "e\xb1z k\xff\x7f" "f\r")) mixed.push_back(k);
    std::deque<int> refusing = {1, 1, 0, 0, 1};
    std::deque<int> until_esc(40, 0);
    until_esc.push_front(1);
    std::vector<typed_key> with_esc = keys_of("abcdef\x1bghij\r");
    const key_run_case cases[] = {
        {"paste, DOS reader", false, CODE_SJIS, false, false, false, keys_of(paste), {}},
        {"paste, NEC reader", true, CODE_SJIS, false, false, false, keys_of(paste), {}},
        {"paste with echo", true, CODE_SJIS, false, true, false, keys_of(paste), {}},
        {"paste with traces", true, CODE_SJIS, false, true, true, keys_of(paste), {}},
        {"line mode", true, CODE_SJIS, true, true, false, keys_of(paste), {}},
        {"mixed keys", true, CODE_SJIS, false, true, false, mixed, {}},
        {"mixed keys, JIS", true, CODE_JIS, false, false, false, mixed, {}},
        {"mixed keys, EUC", true, CODE_EUC, false, true, true, mixed, {}},
        {"mixed keys, JIS, DOS reader", false, CODE_JIS, false, true, false, mixed, {}},
        {"refused sends", true, CODE_SJIS, false, true, false, keys_of("abcdefgh\r"), refusing},
        {"refused sends with traces", false, CODE_SJIS, false, true, true, keys_of("abcdefgh\r"), refusing},
        {"ESC ends a refused send", true, CODE_SJIS, false, true, false, with_esc, until_esc},
        {"ESC ends a refused send, DOS", false, CODE_EUC, false, false, false, with_esc, until_esc},
    };
    for (const key_run_case& c : cases) {
        SCOPED_TRACE(c.name);
        key_run_outcome one = type_keys(c, false);
        key_run_outcome runs = type_keys(c, true);
        EXPECT_FALSE(one.sent.empty());
        EXPECT_EQ(runs.sent, one.sent);
        EXPECT_EQ(runs.calls, one.calls);
        EXPECT_EQ(runs.out, one.out);
        EXPECT_EQ(runs.err, one.err);
        EXPECT_EQ(runs.keys_left, one.keys_left);
        EXPECT_EQ(runs.line_len, one.line_len);
        EXPECT_EQ(runs.given_up, one.given_up);
    }
}

}  // namespace
