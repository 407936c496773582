// Receive capture on the simulated machine: the file holds exactly the
// shown host text, appends, and refuses what it cannot open.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "console/output.h"
#include "console/screen.h"
#include "menu/menu.h"
#include "session/session.h"
#include "test_menu_support.h"

namespace {

const std::string prompt = sj("受信ファイル名>");
const std::string started = sj("[ファイル受信開始]\n");
const std::string stopped = sj("[ファイル受信終了]\n");

void show(const std::string& s) {
    screen_write(ctx().console, reinterpret_cast<const uint8_t*>(s.data()), static_cast<int16_t>(s.size()));
}

TEST(Capture, HoldsTheShownHostTextAndNoneOfTheProgramsOutput) {
    scratch_dir dir;
    std::string path = dir.path + "/cap";
    sim_machine& m = menu_program();
    m.lines.push_back(path);
    capture_start(ctx().console);
    EXPECT_EQ(m.out, prompt + started);
    show("host \x82\xa0\r\n");
    out_text("[a message]\n");
    hex_dump(reinterpret_cast<const uint8_t*>("AB"), 2);
    show(std::string("\0\xff", 2));
    m.out.clear();
    capture_stop(ctx().console);
    EXPECT_EQ(m.out, stopped);
    EXPECT_EQ(ctx().console.capture_file, nullptr);
    EXPECT_EQ(scratch_dir::read(path), std::string("host \x82\xa0\r\n\0\xff", 11));
}

// Host characters (a UTF-8 host's, EUC-JP's JIS X 0212) on each console
// and in each capture: the Shift_JIS screen and capture get CP932 with one
// stand-in per character it lacks, the locale's capture every character
// where the locale is UTF-8.
TEST(Capture, HostCharactersOnEachConsoleAndInEachCapture) {
    const std::string chars = "caf\u00e9 \u65e5\U0001F600";
    const std::string sjis = "caf?" + sj(" 日〓");
    struct row {
        bool va_console, in_local, utf8_files;
        std::string screen, console, captured;
    };
    const row rows[] = {
        {false, false, false, sjis, "", sjis},
        {false, true, false, sjis, "", sjis},
        {false, true, true, sjis, "", chars},
        {false, false, true, sjis, "", sjis},
        {true, false, false, "", sjis, sjis},
        {true, true, true, "", sjis, chars},
    };
    for (const row& r : rows) {
        scratch_dir dir;
        std::string path = dir.path + "/cap";
        sim_machine& m = menu_program();
        m.utf8_files = r.utf8_files;
        console_ctx& con = ctx().console;
        con.va_console = r.va_console;
        con.capture_file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(con.capture_file, nullptr);
        con.capture_in_local = r.in_local;
        m.out.clear();
        screen_write_chars(con, reinterpret_cast<const uint8_t*>(chars.data()), static_cast<int16_t>(chars.size()));
        std::fclose(con.capture_file);
        con.capture_file = nullptr;
        EXPECT_EQ(m.out, r.screen) << r.va_console << r.in_local << r.utf8_files;
        EXPECT_EQ(m.console, r.console) << r.va_console << r.in_local << r.utf8_files;
        EXPECT_EQ(scratch_dir::read(path), r.captured) << r.va_console << r.in_local << r.utf8_files;
    }
}

TEST(Capture, AppendsToAnExistingFile) {
    scratch_dir dir;
    std::string path = dir.file("cap", "earlier\n");
    sim_machine& m = menu_program();
    for (const char* text : {"one\n", "two\n"}) {
        m.lines.push_back(path);
        capture_start(ctx().console);
        show(text);
        capture_stop(ctx().console);
    }
    EXPECT_EQ(scratch_dir::read(path), "earlier\none\ntwo\n");
}

TEST(Capture, SecondStartReportsAndTheFirstCaptureGoesOn) {
    scratch_dir dir;
    std::string first = dir.path + "/first";
    sim_machine& m = menu_program();
    m.lines.push_back(first);
    capture_start(ctx().console);
    FILE* open_before = ctx().console.capture_file;
    m.out.clear();
    m.lines.push_back(dir.path + "/second");
    capture_start(ctx().console);
    EXPECT_EQ(m.out, sj("[受信中です。]\n"));
    EXPECT_EQ(ctx().console.capture_file, open_before);
    EXPECT_EQ(m.lines.size(), 1u);   // no prompt was read
    show("kept");
    capture_stop(ctx().console);
    EXPECT_EQ(scratch_dir::read(first), "kept");
    EXPECT_EQ(scratch_dir::read(dir.path + "/second"), "<missing>");
}

TEST(Capture, TextSoFarIsInTheFileWhileTheMenuRuns) {
    // The menu may end the program at a prompt (PC-88VA Ctrl-Break) or hand
    // the terminal to a child that reads the file: what was shown before it
    // opened is in the file, not in a buffer.
    scratch_dir dir;
    std::string path = dir.path + "/cap";
    sim_machine& m = menu_program();
    m.lines.push_back(path);
    capture_start(ctx().console);
    show("shown before the menu\r\n");
    m.type("x");
    escape_menu(ctx().link);
    ASSERT_NE(ctx().console.capture_file, nullptr);
    EXPECT_EQ(scratch_dir::read(path), "shown before the menu\r\n");
    capture_stop(ctx().console);
}

TEST(Capture, StopWithoutCapturePrintsNothing) {
    sim_machine& m = menu_program();
    capture_stop(ctx().console);
    EXPECT_EQ(m.out, "");
}

TEST(Capture, PathsThatCannotBeOpened) {
    scratch_dir dir;
    const std::string in_missing_dir = dir.path + "/no/such/dir/cap";
    const std::string name79 = dir.path + "/" + std::string(78 - dir.path.size(), 'c');
    const std::string name80 = name79 + "x";
    ASSERT_EQ(name79.size(), 79u);
    // Nobody reads the FIFO: opening it for writing would wait for a reader.
    const std::string fifo = dir.path + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct { std::string typed, shown; } cases[] = {
        {in_missing_dir, in_missing_dir},
        {dir.path, dir.path},
        {fifo, fifo},
        {"", ""},
        // Longer than the 79 characters a name may have: refused rather
        // than cut into the name of another file.
        {name80, name80},
        {name80 + std::string(500, 'y'), name80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        sim_machine& m = menu_program();
        m.lines.push_back(c.typed);
        capture_start(ctx().console);
        EXPECT_EQ(m.out, prompt + sj("[" + c.shown + " がオープンできません。]\n"));
        EXPECT_EQ(ctx().console.capture_file, nullptr);
    }
    EXPECT_EQ(scratch_dir::read(name80), "<missing>");
    EXPECT_EQ(scratch_dir::read(name79.substr(0, 79)), "<missing>");

    // 79 characters fit.
    sim_machine& m = menu_program();
    m.lines.push_back(name79);
    capture_start(ctx().console);
    EXPECT_EQ(m.out, prompt + started);
    capture_stop(ctx().console);
    EXPECT_EQ(scratch_dir::read(name79), "");
}

// A FIFO someone reads takes the capture, written without waiting for the
// reader, and the reader gets the text.
TEST(Capture, GoesToAFifoThatIsBeingRead) {
    scratch_dir dir;
    const std::string fifo = dir.path + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    sim_machine& m = menu_program();
    m.lines.push_back(fifo);
    capture_start(ctx().console);
    EXPECT_EQ(m.out, prompt + started);
    show("to the reader\r\n");
    capture_stop(ctx().console);
    char buf[64];
    ssize_t n = read(reader, buf, sizeof buf);
    close(reader);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "to the reader\r\n");
}

// A reader slower than the host: the pipe fills, and the capture waits for
// it rather than dropping what does not fit.
TEST(Capture, AFifoReaderThatFallsBehindMissesNothing) {
    scratch_dir dir;
    const std::string fifo = dir.path + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(fcntl(reader, F_SETFL, 0), 0);
    size_t got = 0;
    std::thread slow([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        char buf[4096];
        ssize_t n;
        while ((n = read(reader, buf, sizeof buf)) > 0) got += static_cast<size_t>(n);
    });
    sim_machine& m = menu_program();
    m.lines.push_back(fifo);
    capture_start(ctx().console);
    const std::string line(255, 'x');
    const int lines = 1024;  // 256 KiB, four times a pipe's buffer
    for (int i = 0; i < lines; ++i) show(line + "\n");
    capture_stop(ctx().console);
    slow.join();
    close(reader);
    EXPECT_EQ(got, static_cast<size_t>(lines) * 256);
}

TEST(Capture, EndOfInputAtThePrompt) {
    sim_machine& m = menu_program();
    capture_start(ctx().console);
    EXPECT_EQ(m.out, prompt + "\n");
    EXPECT_EQ(ctx().console.capture_file, nullptr);
}

TEST(Capture, ThroughTheSessionLoopOnlyHostTextIsCaptured) {
    scratch_dir dir;
    std::string path = dir.path + "/cap";
    sim_machine& m = menu_program();
    ctx().modes.show_bytes = 1;
    ctx().modes.show_hex = 1;
    ctx().modes.local_echo = 1;
    m.lines.push_back(path);
    capture_start(ctx().console);
    // Telnet commands in the data are not text; NUL bytes are dropped.
    m.script.blocks = {{'h', 'i', 0xFF, 0xFB, 0x03, 0x00, '!', '\r', '\n'}, {'o', 'k'}};
    m.script.peer_state = 6;
    m.type("typed");
    session_loop(ctx());
    capture_stop(ctx().console);
    EXPECT_EQ(scratch_dir::read(path), "hi!\r\nok");
    EXPECT_NE(m.out.find(sj("[受信]9bytes\n")), std::string::npos);
}

}  // namespace
