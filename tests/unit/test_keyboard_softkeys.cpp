// The program's function-key strings: their layout, and the save, install
// and restore around a connection.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "keyboard/keyboard.h"
#include "config/config.h"
#include "settings/settings.h"
#include "test_support.h"

// Checks the 386-byte function-key table byte by byte, then drives install and restore against a
// simulated machine that counts its table reads and writes. The fixture writes a small key file
// and points the settings at it. Each fixture test picks a machine kind, runs session setup and
// only then installs, and the counters show when the machine's own strings were saved, replaced or
// put back.
TEST(SoftkeyTable, Layout) {
    for (int i = 0; i < 20; ++i) {
        const uint8_t* e = softkey_table + i * 16;
        // The eight bytes left out are zero. Codes repeat after ten entries: entries 2 and 12 both
        // end in 0x12.
        const uint8_t want[16] = {0xFE, ' ', ' ', ' ', ' ', ' ', 0x7F, static_cast<uint8_t>(0x10 + i % 10)};
        EXPECT_EQ(std::memcmp(e, want, 16), 0) << i;
    }
    const uint8_t codes[11] = {0x01, 0x02, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C};
    for (int j = 0; j < 11; ++j) {
        const uint8_t* e = softkey_table + 320 + j * 6;
        const uint8_t want[6] = {0x7F, codes[j]};
        EXPECT_EQ(std::memcmp(e, want, 6), 0) << j;
    }
}

namespace {

struct Softkeys : ::testing::Test {
    char path[64];
    sim_machine* m = nullptr;
    void SetUp() override {
        m = &fresh_program();
        // The process id keeps test processes running at once from overwriting or removing each
        // other's file.
        std::snprintf(path, sizeof path, "/tmp/zumoka_softkeys_%d.key", static_cast<int>(getpid()));
        FILE* f = std::fopen(path, "w");
        // The /shift line moves the definitions after it to another column, so the second F3
        // doesn't replace the first.
        std::fputs("[default]\nF3 f3 F3\n/shift SHIFT\nF3 sf3\n", f);
        std::fclose(f);
        set_text_field(settings.paths.keyfile, DATA_PATH_MAX, path);
    }
    void TearDown() override {
        std::remove(path);
    }
};

}  // namespace

TEST_F(Softkeys, InstallRestoreInstall) {
    m->kind_byte = 1;
    session_machine_setup(ctx());
    // A filler unlike the program's table, so a later restore can be recognised by its bytes.
    std::memset(m->fkey_machine, 'M', FKEY_TABLE_SIZE);
    softkeys_restore(ctx().keys);                         // nothing installed: nothing written
    EXPECT_EQ(m->fkey_writes, 0);

    softkeys_install(ctx().keys, "default");
    EXPECT_EQ(m->fkey_reads, 1);
    EXPECT_EQ(m->fkey_writes, 1);
    EXPECT_EQ(std::memcmp(m->fkey_machine, softkey_table, FKEY_TABLE_SIZE), 0);
    EXPECT_EQ(ctx().keys.softkeys_installed, 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(ctx().keys.named_key_table[0x12][COL_NORMAL]), "F3");

    // A second install keeps the machine's strings saved and loads again.
    ctx().keys.named_key_table[0x12][COL_NORMAL][0] = 'x';
    softkeys_install(ctx().keys, "default");
    EXPECT_EQ(m->fkey_reads, 1);
    EXPECT_EQ(m->fkey_writes, 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(ctx().keys.named_key_table[0x12][COL_NORMAL]), "F3");

    // F3 and SHIFT+F3 send the same pair; the column tells them apart.
    m->press(0x00, {0x7F, 0x12});
    m->press(0x01, {0x7F, 0x12});
    std::string got;
    // Five codes are expected, two from F3 and three from sf3; the spare reads would expose extra
    // output.
    for (int i = 0; i < 8; ++i) {
        uint16_t code = 0;
        if (ctx().keys.read_key(ctx().keys, &code)) got += static_cast<char>(code);
    }
    EXPECT_EQ(got, "F3sf3");

    softkeys_restore(ctx().keys);
    EXPECT_EQ(m->fkey_writes, 2);
    EXPECT_EQ(m->fkey_machine[0], 'M');
    // The last byte of the layout: 320 + 11 * 6 - 1 = 385.
    EXPECT_EQ(m->fkey_machine[385], 'M');
    EXPECT_EQ(ctx().keys.softkeys_installed, 0);

    // The child changed the strings: the next install saves them afresh.
    std::memset(m->fkey_machine, 'C', FKEY_TABLE_SIZE);
    softkeys_install(ctx().keys, "default");
    EXPECT_EQ(m->fkey_reads, 2);
    softkeys_restore(ctx().keys);
    EXPECT_EQ(m->fkey_machine[100], 'C');
    // The flag is already clear, so this adds no write: two installs and two restores make four.
    softkeys_restore(ctx().keys);
    EXPECT_EQ(m->fkey_writes, 4);
}

TEST_F(Softkeys, OtherKindsLeaveTheMachineAloneButLoadTheEntry) {
    m->kind_byte = 8;
    session_machine_setup(ctx());
    softkeys_install(ctx().keys, "default");
    // The flag is set even where no strings were written to the machine.
    EXPECT_EQ(ctx().keys.softkeys_installed, 1);
    EXPECT_EQ(m->fkey_reads + m->fkey_writes, 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(ctx().keys.named_key_table[0x12][COL_NORMAL]), "F3");
    softkeys_restore(ctx().keys);
    EXPECT_EQ(ctx().keys.softkeys_installed, 0);
    EXPECT_EQ(m->fkey_writes, 0);
}

TEST_F(Softkeys, PcEightyEightVaUsesTheSameTable) {
    m->kind_byte = 0;
    session_machine_setup(ctx());
    softkeys_install(ctx().keys, "nothere");
    // A missing entry costs only a message; the strings are still written.
    EXPECT_EQ(m->fkey_writes, 1);
    EXPECT_EQ(m->out, "[PC-88VA mode]\n" + sj("[ZUMOKA.KEY: nothere: エントリが見つかりません]\n"));
}
