// Keys above the keyboard layer: the function escapes that poll_key decodes,
// and how key_pump collects and sends typed lines.
#include <gtest/gtest.h>

#include <cstring>

#include "session/session.h"
#include "test_menu_support.h"

namespace {

TEST(PollKey, FunctionEscapesFromTheBoundReader) {
    struct row {
        std::deque<uint16_t> codes;
        uint16_t key;
        const char* err;
        size_t left;        // codes still unread afterwards
    };
    const row rows[] = {
        {{'a'}, 'a', "", 0},
        {{0xFF, 0x01}, KEY_NUL, "", 0},
        {{0xFF, 0x02}, KEY_MENU, "", 0},
        {{0xFF, 0xFF}, 0xFF, "", 0},
        {{0xFF, 0x04}, 0xFF, "[INTERNAL ESCAPED ERROR]", 0},
        {{0xFF, 0x12}, 0xFF, "[INTERNAL ESCAPED ERROR]", 0},
        {{0xFF, 'x'}, 0xFF, "[INTERNAL ESCAPED ERROR]", 0},
        // Nothing behind the FFh: it is the byte itself, and the next key
        // is left for the next poll.
        {{0xFF, NO_KEY, 'q'}, 0xFF, "", 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.codes));
        sim_machine& m = fresh_program();
        read_key = scripted_reader;
        scripted_codes = r.codes;
        uint16_t key = 0;
        ASSERT_EQ(poll_key(&key), 1);
        EXPECT_EQ(key, r.key);
        EXPECT_EQ(m.err, r.err);
        EXPECT_EQ(scripted_codes.size(), r.left);
    }
}

TEST(PollKey, NothingWaiting) {
    fresh_program();
    read_key = scripted_reader;
    scripted_codes = {NO_KEY, 'a'};
    uint16_t key = 0xBEEF;
    EXPECT_EQ(poll_key(&key), 0);
    EXPECT_EQ(key, 0xBEEF);
}

TEST(KeyPump, KeyBoundToTheNulEscapeSendsZero) {
    sim_machine& m = menu_program();
    m.kind_byte = 1;
    machine_setup();
    settings.local_echo = 0;
    std::memset(char_key_table['a'][COL_NORMAL], 0, KEY_SLOT_SIZE);
    std::memcpy(char_key_table['a'][COL_NORMAL], "\xFF\x01", 2);
    m.type("a");
    EXPECT_EQ(key_pump(), 0);
    EXPECT_EQ(bytes_of(m.sent), std::string(1, '\0'));
}

// The plain DOS reader knows no escapes: FFh and the bytes after it are
// sent as they are, and nothing opens the menu.
TEST(KeyPump, PlainReaderSendsFfAsItIs) {
    sim_machine& m = menu_program();
    settings.local_echo = 0;
    m.type("\xFF\x02\xFF\x01");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(key_pump(), 0);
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
        settings.line_mode = 1;
        settings.local_echo = 0;
        std::string line(c.typed, 'x');
        m.type(line + "\r");
        for (size_t i = 0; i <= c.typed; ++i) EXPECT_EQ(key_pump(), 0);
        std::vector<size_t> sizes;
        for (auto& call : m.send_calls) sizes.push_back(call.size());
        EXPECT_EQ(sizes, c.calls);
        EXPECT_EQ(bytes_of(m.sent), line + "\r\n");
        EXPECT_EQ(line_len, 0);
    }
}

}  // namespace
