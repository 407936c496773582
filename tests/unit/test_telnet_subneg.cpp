// The terminal-type, terminal-speed and window-size reports: wire formats,
// the option states that allow them, and the window height by machine kind.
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

settings_record with_term(const char* t) {
    settings_record s;
    set_text_field(s.term_type, 35, t);
    s.term_len = static_cast<uint8_t>(std::strlen(s.term_type));
    return s;
}

}  // namespace

TEST(TelnetSubneg, TerminalTypeAnswersTheRequest) {
    settings_record cfg = with_term("vt100");
    cfg.show_telopt = 1;
    core c(cfg);
    ASSERT_TRUE(c.feed({IAC, DO, 24}));
    c.sink.log.clear();
    ASSERT_TRUE(c.feed({IAC, SB, 24, 1, IAC, SE}));
    EXPECT_EQ(c.sink.log, sj("<%FF%FA%18%00vt100%FF%F0>[SB 24;TERMINAL-TYPE 送信]%0A"));
}

TEST(TelnetSubneg, LongestTerminalTypeFits) {
    std::string t(40, 'T');  // cut to 35 on the way in
    core c(with_term(t.c_str()));
    c.ctx.opt_state[TO_TTYPE] = OS_DO_SEEN;
    c.ctx.us[TO_TTYPE] = SIDE_YES;
    send_term_type(c.ctx, c.sink);
    ASSERT_EQ(c.sink.sent.size(), 41u);
    EXPECT_EQ(str(c.sink.sent), str({IAC, SB, 24, 0}) + std::string(35, 'T') + str({IAC, SE}));
}

TEST(TelnetSubneg, TerminalTypeWithFFhIsDoubled) {
    // A longest type made of FFh bytes: every one doubled, the frame whole.
    std::string t(35, '\xFF');
    core c(with_term(t.c_str()));
    c.ctx.opt_state[TO_TTYPE] = OS_DO_SEEN;
    c.ctx.us[TO_TTYPE] = SIDE_YES;
    send_term_type(c.ctx, c.sink);
    EXPECT_EQ(str(c.sink.sent), str({IAC, SB, 24, 0}) + std::string(70, '\xFF') + str({IAC, SE}));
}

TEST(TelnetSubneg, WhenEachReportIsAllowed) {
    struct row {
        void (*report)(telnet_ctx&, telnet_sink&);
        uint8_t option;
        uint16_t bits;   // OS_* and ON: the program's side on
        bool term;
        bool sent;
    };
    constexpr uint16_t ON = 0x100;
    const std::vector<row> rows = {
        {send_term_type, 24, ON | OS_DO_SEEN, true, true},
        {send_term_type, 24, ON | OS_DO_SEEN, false, false},
        {send_term_type, 24, ON, true, false},
        {send_term_type, 24, OS_DO_SEEN, true, false},
        {send_term_type, 24, ON | OS_DO_SEEN | OS_FORBIDDEN, true, false},
        {send_term_speed, 32, ON, false, true},
        {send_term_speed, 32, OS_DO_SEEN, false, true},
        {send_term_speed, 32, 0, false, false},
        {send_term_speed, 32, ON | OS_DO_SEEN | OS_FORBIDDEN, false, false},
        {send_naws, 31, ON | OS_DO_SEEN, false, true},
        {send_naws, 31, ON | OS_DO_SEEN | OS_DONT_SEEN, false, true},
        {send_naws, 31, OS_DO_SEEN, false, false},
        {send_naws, 31, ON, false, false},
        {send_naws, 31, ON | OS_DO_SEEN | OS_FORBIDDEN, false, false},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        settings_record cfg = rows[i].term ? with_term("vt100") : settings_record{};
        cfg.show_telopt = 1;
        core c(cfg);
        c.ctx.opt_state[rows[i].option] = static_cast<uint8_t>(rows[i].bits);
        if (rows[i].bits & ON) c.ctx.us[rows[i].option] = SIDE_YES;
        rows[i].report(c.ctx, c.sink);
        EXPECT_EQ(!c.sink.sent.empty(), rows[i].sent);
        EXPECT_EQ(!c.sink.traced.empty(), rows[i].sent);  // no trace for a report not sent
        EXPECT_EQ(c.ctx.opt_state[rows[i].option], rows[i].bits & 0xFF);
    }
}

TEST(TelnetSubneg, TerminalSpeedAfterDo) {
    settings_record cfg;
    cfg.show_telopt = 1;
    core c(cfg);
    ASSERT_TRUE(c.feed({IAC, DO, 32}));
    c.sink.log.clear();
    c.sink.sent.clear();
    ASSERT_TRUE(c.feed({IAC, SB, 32, 1, IAC, SE}));
    EXPECT_EQ(str(c.sink.sent), str({IAC, SB, 32, 0}) + "38400,38400" + str({IAC, SE}));
    EXPECT_EQ(c.sink.sent.size(), 17u);
    EXPECT_EQ(c.sink.log, sj("<%FF%FA%20%0038400,38400%FF%F0>[SB 32;TERMINAL-SPEED 送信]%0A"));
}

// The window size as the sink gives it, big-endian, each FFh byte doubled.
TEST(TelnetSubneg, WindowSizeOnTheWire) {
    const struct { uint16_t columns, rows; const char* report; } rows[] = {
        {80, 24, "<%FF%FA%1F%00P%00%18%FF%F0>"},
        {100, 30, "<%FF%FA%1F%00d%00%1E%FF%F0>"},
        {254, 254, "<%FF%FA%1F%00%FE%00%FE%FF%F0>"},
        {255, 255, "<%FF%FA%1F%00%FF%FF%00%FF%FF%FF%F0>"},
        {256, 300, "<%FF%FA%1F%01%00%01,%FF%F0>"},
        {65535, 511, "<%FF%FA%1F%FF%FF%FF%FF%01%FF%FF%FF%F0>"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.columns) + "x" + std::to_string(r.rows));
        core c;
        c.sink.columns = r.columns;
        c.sink.rows = r.rows;
        ASSERT_TRUE(c.feed({IAC, DO, 31}));
        EXPECT_EQ(c.sink.log, std::string("<%FF%FB%1F>") + r.report);
        EXPECT_EQ(c.ctx.naws_columns, r.columns);
        EXPECT_EQ(c.ctx.naws_rows, r.rows);
    }
}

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
