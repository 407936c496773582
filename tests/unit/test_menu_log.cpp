// The log: its name expanded from the pattern, the time stamps in front of
// captured lines, and the log opened before the connection.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/screen.h"
#include "console/stamp.h"
#include "menu/log_name.h"
#include "menu/menu.h"
#include "session/session.h"
#include "test_menu_support.h"

namespace {

std::tm time_of(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_wday = 2;
    t.tm_yday = 36;
    return t;
}

wall_time wall_of(int year, int month, int day, int hour, int minute, int second, uint16_t ms) {
    wall_time w;
    w.tm = time_of(year, month, day, hour, minute, second);
    w.ms = ms;
    return w;
}

TEST(LogName, Expansion) {
    struct row {
        const char* pattern;
        const char* host;
        uint16_t port;
        const char* name;   // null: nothing is opened
    };
    const row rows[] = {
        {"session.log", "h", 23, "session.log"},
        {"%Y%m%d-%H%M%S.log", "h", 23, "20240206-070809.log"},
        {"logs/&H/%Y/&P.log", "router.example.jp", 2323, "logs/router.example.jp/2024/2323.log"},
        {"&h_&p", "192.0.2.1", 65535, "192.0.2.1_65535"},
        {"%%Y &&H &x %", "h", 1, "%Y &H &x %"},
        {"%-d.%e.%3Y", "h", 1, "6. 6.2024"},
        // A host never leads out of the directory written, nor puts a
        // control byte into the name.
        {"logs/&H.log", "../../etc/passwd", 23, "logs/_._.._etc_passwd.log"},
        {"logs/&H/x", "..", 23, "logs/_./x"},
        {"logs/&H/x", ".", 23, "logs/_/x"},
        {"&H", "a\\b\x1b[1m\x7f", 23, "a_b_[1m_"},
        {"&H", "ho.st.", 23, "ho.st."},
        // A host's '%' is its own character, not a conversion.
        {"&H-%Y", "%Y%n", 23, "%Y%n-2024"},
        {"&H", "", 23, nullptr},
        {"", "h", 23, nullptr},
    };
    for (const row& r : rows) {
        char out[LOG_NAME_MAX + 1];
        int n = expand_log_name(r.pattern, r.host, r.port, time_of(2024, 2, 6, 7, 8, 9), out, sizeof out);
        if (!r.name) {
            EXPECT_EQ(n, -1) << r.pattern;
            continue;
        }
        EXPECT_EQ(n, static_cast<int>(std::strlen(r.name))) << r.pattern;
        EXPECT_STREQ(out, r.name) << r.pattern;
    }
}

// A name longer than its room is no name: cut, it would be some other file.
TEST(LogName, LongerThanItsRoomIsRefused) {
    const std::tm t = time_of(2024, 2, 6, 7, 8, 9);
    char out[12];
    EXPECT_EQ(expand_log_name("abcdefghijk", "h", 1, t, out, sizeof out), 11);
    EXPECT_EQ(expand_log_name("abcdefghijkl", "h", 1, t, out, sizeof out), -1);
    EXPECT_EQ(expand_log_name("abcdefgh%Y", "h", 1, t, out, sizeof out), -1);
    EXPECT_EQ(expand_log_name("a&H", "0123456789x", 1, t, out, sizeof out), -1);
    std::string host(4000, 'h');
    char big[LOG_NAME_MAX + 1];
    EXPECT_EQ(expand_log_name("&H", host.c_str(), 1, t, big, sizeof big), -1);
}

TEST(Stamp, Format) {
    struct row {
        wall_time t;
        const char* stamp;
    };
    const row rows[] = {
        {wall_of(2024, 2, 6, 7, 8, 9, 5), "[2024-02-06 07:08:09.005] "},
        {wall_of(1999, 12, 31, 23, 59, 59, 999), "[1999-12-31 23:59:59.999] "},
        {wall_of(2038, 1, 19, 3, 14, 8, 0), "[2038-01-19 03:14:08.000] "},
    };
    for (const row& r : rows) {
        char out[STAMP_LEN + 1];
        format_stamp(r.t, out);
        EXPECT_STREQ(out, r.stamp);
    }
}

// Writes in turn, each at its own time: every line begins with the time its
// first byte was written, however the lines are cut.
TEST(Stamp, EveryLineBeginsWithTheTimeOfItsFirstByte) {
    struct write {
        uint16_t ms;
        const char* bytes;
    };
    struct row {
        std::vector<write> writes;
        const char* file;
    };
    const row rows[] = {
        {{{1, "one\r\n"}}, "[2024-02-06 07:08:09.001] one\r\n"},
        {{{1, "one\r\ntwo\r\n"}}, "[2024-02-06 07:08:09.001] one\r\n[2024-02-06 07:08:09.001] two\r\n"},
        {{{1, "be"}, {2, "gun\r\n"}, {3, "next"}},
         "[2024-02-06 07:08:09.001] begun\r\n[2024-02-06 07:08:09.003] next"},
        {{{1, "ends\n"}, {2, ""}, {3, "\n"}}, "[2024-02-06 07:08:09.001] ends\n[2024-02-06 07:08:09.003] \n"},
        {{{1, "a\rb\x1b[K\n"}}, "[2024-02-06 07:08:09.001] a\rb\x1b[K\n"},
    };
    for (const row& r : rows) {
        sim_machine& m = fresh_program();
        scratch_dir dir;
        std::string path = dir.path + "/log";
        FILE* f = std::fopen(path.c_str(), "wb");
        stamp_state st;
        for (const write& w : r.writes) {
            m.wall_now = wall_of(2024, 2, 6, 7, 8, 9, w.ms);
            write_stamped(st, f, reinterpret_cast<const uint8_t*>(w.bytes), std::strlen(w.bytes));
        }
        std::fclose(f);
        EXPECT_EQ(scratch_dir::read(path), r.file) << r.writes[0].bytes;
    }
}

void show(const std::string& s) {
    screen_write(ctx().console, reinterpret_cast<const uint8_t*>(s.data()), static_cast<int16_t>(s.size()));
}

TEST(Log, OpensBeforeTheConnectionAppendsAndStampsWithTimestamp) {
    scratch_dir dir;
    std::string path = dir.file("127.0.0.1-2323.log", "earlier\n");
    sim_machine& m = fresh_program();
    m.wall_now = wall_of(2024, 2, 6, 7, 8, 9, 10);
    settings.log_pattern = dir.path + "/&H-&P.log";
    settings.log_pattern_local = 1;
    settings.timestamp = 1;
    log_start(ctx().console, settings, "127.0.0.1", 2323);
    ASSERT_NE(ctx().console.capture_file, nullptr);
    EXPECT_EQ(m.out, sj("[ログ: " + path + "]\n[ファイル受信開始]\n"));
    show("banner\r\nlogin: ");
    // In the file while the capture goes on, once the program is to wait.
    capture_flush(ctx().console);
    EXPECT_EQ(scratch_dir::read(path), "earlier\n[2024-02-06 07:08:09.010] banner\r\n[2024-02-06 07:08:09.010] login: ");
    capture_stop(ctx().console);
}

// A pattern from the settings file is Shift_JIS and names the file in the
// locale's code; one from the command line is in that code already.
TEST(Log, NameInTheLocalesCode) {
    scratch_dir dir;
    sim_machine& m = fresh_program();
    m.utf8_files = true;
    settings.log_pattern = dir.path + "/\x83\x8D\x83\x4F-&H";   // ログ
    settings.log_pattern_local = 0;
    log_start(ctx().console, settings, "\x83\x7A\x83\x58\x83\x67", 23);   // ホスト
    ASSERT_NE(ctx().console.capture_file, nullptr);
    capture_stop(ctx().console);
    EXPECT_EQ(scratch_dir::read(dir.path + "/ログ-ホスト"), "");
}

TEST(Log, WhatCannotBeOpenedIsToldAndNothingRuns) {
    scratch_dir dir;
    struct row {
        std::string pattern;
        std::string shown;   // in the message
    };
    const std::vector<row> rows = {
        {dir.path, dir.path},
        {dir.path + "/missing/x.log", dir.path + "/missing/x.log"},
        {dir.path + "/%n", dir.path + "/%n"},
        {dir.path + "/" + std::string(LOG_PATTERN_MAX, 'x'), dir.path + "/" + std::string(LOG_PATTERN_MAX, 'x')},
    };
    for (const row& r : rows) {
        sim_machine& m = fresh_program();
        settings.log_pattern = r.pattern;
        settings.log_pattern_local = 1;
        log_start(ctx().console, settings, "h", 23);
        EXPECT_EQ(ctx().console.capture_file, nullptr) << r.pattern;
        EXPECT_EQ(m.out, sj("[" + r.shown + " がオープンできません。]\n")) << r.pattern;
    }
    sim_machine& m = fresh_program();
    log_start(ctx().console, settings, "h", 23);
    EXPECT_EQ(ctx().console.capture_file, nullptr);
    EXPECT_EQ(m.out, "");
}

// The menu's items stop the log and start another capture as for any.
TEST(Log, TheMenusItemsStopItAndStartAnother) {
    scratch_dir dir;
    sim_machine& m = menu_program();
    settings.log_pattern = dir.path + "/first";
    settings.log_pattern_local = 1;
    log_start(ctx().console, settings, "h", 23);
    show("one\n");
    m.out.clear();
    m.lines.push_back(dir.path + "/second");
    capture_start(ctx().console);
    EXPECT_EQ(m.out, sj("[受信中です。]\n"));
    capture_stop(ctx().console);
    show("lost\n");
    capture_start(ctx().console);
    show("two\n");
    capture_stop(ctx().console);
    EXPECT_EQ(scratch_dir::read(dir.path + "/first"), "one\n");
    EXPECT_EQ(scratch_dir::read(dir.path + "/second"), "two\n");
}

}  // namespace
