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
    EXPECT_EQ(key_pump(ctx()), 0);
    EXPECT_EQ(bytes_of(m.sent), std::string(1, '\0'));
}

// The plain DOS reader knows no escapes: FFh and the bytes after it are
// sent as they are, and nothing opens the menu.
TEST(KeyPump, PlainReaderSendsFfAsItIs) {
    sim_machine& m = menu_program();
    ctx().modes.local_echo = 0;
    m.type("\xFF\x02\xFF\x01");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(key_pump(ctx()), 0);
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
        for (size_t i = 0; i <= c.typed; ++i) EXPECT_EQ(key_pump(ctx()), 0);
        std::vector<size_t> sizes;
        for (auto& call : m.send_calls) sizes.push_back(call.size());
        EXPECT_EQ(sizes, c.calls);
        EXPECT_EQ(bytes_of(m.sent), line + "\r\n");
        EXPECT_EQ(ctx().line_len, 0);
    }
}

}  // namespace
