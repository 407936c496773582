// The reports in the session: the window size by machine kind and on a
// window change, the menu's window-size item. Their wire formats and the
// states that allow them are cases in tests/data/telnet/reports.txt.
#include <gtest/gtest.h>

#include <cstring>

#include "keyboard/keyboard.h"
#include "menu/menu.h"
#include "test_menu_support.h"
#include "test_telnet_support.h"

using namespace telnet_test;

namespace {

constexpr uint8_t IAC = TN_IAC, SB = TN_SB, SE = TN_SE, WILL = TN_WILL, WONT = TN_WONT, DO = TN_DO,
                  DONT = TN_DONT;

}  // namespace

// The session's window size by machine kind: the NEC machines report the
// screen's size, every other kind 80 by 24.
TEST(TelnetSubneg, WindowSizeByMachineKind) {
    struct row {
        uint8_t kind;
        int columns, last_line;
        bytes size;  // the four bytes of the report
    };
    const std::vector<row> rows = {
        {8, 132, 29, {0, 80, 0, 24}}, {2, 132, 29, {0, 80, 0, 24}}, {15, 40, 40, {0, 80, 0, 24}},
        {1, 80, 24, {0, 80, 0, 25}}, {1, 100, 29, {0, 100, 0, 30}}, {0, 80, 24, {0, 80, 0, 25}},
        {0, 60, 19, {0, 60, 0, 20}}, {1, 254, 253, {0, 254, 0, 254}},
        {1, 255, 254, {0, 255, 255, 0, 255, 255}},   // FFh doubled
        {0, 300, 300, {1, 44, 1, 45}},
        {1, 0, -1, {0, 1, 0, 1}},                    // nothing known: at least 1 by 1
        {1, 70000, 70000, {255, 255, 255, 255, 255, 255, 255, 255}},
    };
    for (auto& r : rows) {
        SCOPED_TRACE("kind " + std::to_string(r.kind) + " last line " + std::to_string(r.last_line));
        sim_machine& m = connected_program();
        set_machine_kind(r.kind);
        m.columns = r.columns;
        m.last_line = r.last_line;
        naws_on();
        send_naws(ctx().telnet, ctx().link);
        EXPECT_EQ(str(m.sent), str({IAC, SB, 31}) + str(r.size) + str({IAC, SE}));
    }
}

// A window change sends the new size at once, but only once NAWS is agreed.
TEST(TelnetSubneg, WindowChangeInTheLoop) {
    const struct { bool agreed; size_t reports; } rows[] = {{true, 1}, {false, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.agreed ? "agreed" : "not agreed");
        sim_machine& m = connected_program();
        set_machine_kind(1);
        m.columns = 60;
        m.last_line = 19;
        if (r.agreed) naws_on();
        m.window_resized = true;
        run_loop(m, {{'x'}});
        const bytes report = {IAC, SB, 31, 0, 60, 0, 20, IAC, SE};
        EXPECT_EQ(m.send_calls.size(), r.reports);
        if (r.reports) {
            EXPECT_EQ(str(m.send_calls[0]), str(report));
        }
        EXPECT_FALSE(m.window_resized);
        EXPECT_EQ(rx_seen, "x");
    }
}

TEST(TelnetSubneg, DontNawsLeavesLaterReportsAllowed) {
    sim_machine& m = connected_program();
    command({IAC, DO, 31});
    command({IAC, DONT, 31});
    m.sent.clear();
    ctx().link.announce_window();  // the menu's window-size item
    EXPECT_EQ(m.sent.size(), 9u);
}

TEST(TelnetSubneg, ForbiddenNawsIsNeverReported) {
    sim_machine& m = connected_program();
    opt_state()[TO_NAWS] |= OS_FORBIDDEN;
    command({IAC, DO, 31});
    ctx().link.announce_window();
    EXPECT_EQ(str(m.sent), str({IAC, WONT, 31}));
}

// The receive loop end to end on the simulated machine, as a server that
// asks for everything would drive it, with no options given.
TEST(TelnetSubneg, DefaultAnswersToACuriousHost) {
    sim_machine& m = connected_program();
    set_machine_kind(8);
    run_loop(m, {{IAC, WILL, 3, IAC, WILL, 1, IAC, DO, 24, IAC, DO, 31, IAC, DO, 32, IAC, DO, 0,
                  IAC, WILL, 34, IAC, DO, 39, IAC, SB, 32, 1, IAC, SE}});
    EXPECT_EQ(str(m.sent), str({IAC, DO, 3, IAC, DO, 1, IAC, WONT, 24, IAC, WILL, 31,
                                IAC, SB, 31, 0, 80, 0, 24, IAC, SE, IAC, WILL, 32,
                                IAC, DONT, 34, IAC, WONT, 39}) +
                           str({IAC, SB, 32, 0}) + "38400,38400" + str({IAC, SE}));
    EXPECT_EQ(ctx().modes.local_echo, 0);
    EXPECT_EQ(settings.local_echo, 1);   // the record stays as start-up left it
    EXPECT_EQ(rx_seen, "");
}

// The menu's window-size item around the host's DO NAWS: an offer before
// it, the report after it, and neither while NAWS is forbidden.
TEST(TelnetSubneg, MenuWindowSizeBeforeAndAfterTheHostsDo) {
    const bytes WILL_NAWS = {IAC, WILL, 31}, REPORT = {IAC, SB, 31, 0, 80, 0, 24, IAC, SE};
    auto menu_w = [](sim_machine& m) {
        m.type("W");
        EXPECT_EQ(escape_menu(ctx().link), 0);
    };
    const struct { bool forbidden; std::vector<bytes> sent; } rows[] = {
        // The host's DO confirms the offer: no second WILL.
        {false, {WILL_NAWS, REPORT, REPORT}},
        // Forbidden: never offered, refused when asked for.
        {true, {{IAC, WONT, 31}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.forbidden ? "forbidden" : "default");
        sim_machine& m = menu_program();
        set_machine_kind(8);
        if (r.forbidden) opt_state()[TO_NAWS] |= OS_FORBIDDEN;
        menu_w(m);
        command({IAC, DO, 31});
        menu_w(m);
        std::vector<bytes> sent(m.send_calls.begin(), m.send_calls.end());
        EXPECT_EQ(sent, r.sent);
    }
}
