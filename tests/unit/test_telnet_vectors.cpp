// The telnet core's cases as data: tests/data/telnet/*.txt hold bytes from
// the host and the events the core makes of them, one per line, read here
// by one driver. The file format:
//
//   # a comment              (also after a line's text: " # ...")
//   case <title>             starts a case
//   set traces | quiet | nego-off | term <text> | window <cols> <rows>
//       | want <option> | forbid <option>
//                            the settings and the sink before the case
//   before <option> <state>  the option's state before the case
//   in <bytes>               bytes from the host: plain characters and %XX
//   offer | window-item | report ttype|tspeed|naws
//                            the program's offers, the menu's window-size
//                            item, one report called directly
//   text <bytes>             shown text (adjacent text joins one line)
//   send <message>           a message to the host: "DO 31 (NAWS)",
//                            "SB 31 (NAWS) %00P%00%18" (the bytes between
//                            the option and IAC SE)
//   trace <text>             traces, adjacent ones joined, control bytes %XX
//   echo off                 the host took over the echo
//   state <option> <state>   the option's state after the case
//
// A state is words: will-seen wont-seen do-seen dont-seen refused wanted
// forbidden us=asked us=yes him=asked him=yes, or "none". Each case runs
// with its input whole and cut into single bytes (but with negotiation
// off, where a NUL at the start of a block is dropped by design), and a
// case with traces runs once more without them, its events less the traces.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "test_telnet_support.h"

using namespace telnet_test;

namespace {

const char* option_name(uint8_t option) {
    switch (option) {
    case TO_BINARY: return "BINARY";
    case TO_ECHO: return "ECHO";
    case TO_SGA: return "SUPPRESS-GO-AHEAD";
    case TO_TTYPE: return "TERMINAL-TYPE";
    case TO_NAWS: return "NAWS";
    case TO_TSPEED: return "TERMINAL-SPEED";
    default: return nullptr;
    }
}

std::string named(uint8_t option) {
    std::string s = std::to_string(option);
    if (const char* n = option_name(option)) s += std::string(" (") + n + ")";
    return s;
}

std::string escaped(const uint8_t* b, size_t n, bool trace = false) {
    std::string s;
    for (size_t i = 0; i < n; ++i) put_escaped(s, b[i], trace);
    return s;
}

std::string verb_name(uint8_t v) {
    switch (v) {
    case TN_WILL: return "WILL";
    case TN_WONT: return "WONT";
    case TN_DO: return "DO";
    case TN_DONT: return "DONT";
    default: return "?";
    }
}

// A message to the host by its name, or its bytes when it is none of the
// shapes the core may send.
std::string message_name(const uint8_t* b, uint16_t n) {
    if (n == 3 && b[0] == TN_IAC && b[1] >= TN_WILL && b[1] <= TN_DONT)
        return verb_name(b[1]) + " " + named(b[2]);
    if (n >= 5 && b[0] == TN_IAC && b[1] == TN_SB && b[n - 2] == TN_IAC && b[n - 1] == TN_SE)
        return "SB " + named(b[2]) + " " + escaped(b + 3, n - 5u);
    return "bytes " + escaped(b, n);
}

struct event_sink final : answering_sink {
    std::vector<std::string> events;

    void add(const std::string& kind, const std::string& what) {
        // Adjacent text, and adjacent traces, are one event: how the input
        // was cut, or the core split its prints, does not show.
        if (!events.empty() && (kind == "text" || kind == "trace") &&
            events.back().compare(0, kind.size() + 1, kind + " ") == 0) {
            events.back() += what;
            return;
        }
        events.push_back(kind + " " + what);
    }
    void show(const uint8_t* b, uint16_t n) override { add("text", escaped(b, n)); }
    void send(const uint8_t* b, uint16_t n) override { add("send", message_name(b, n)); }
    void trace(const char* text) override {
        add("trace", escaped(reinterpret_cast<const uint8_t*>(text), std::strlen(text), true));
    }
    void host_echoes() override {
        echo = false;
        events.push_back("echo off");
    }
};

struct state_word {
    const char* word;
    uint8_t bit;
};
const state_word state_words[] = {
    {"will-seen", OS_WILL_SEEN}, {"wont-seen", OS_WONT_SEEN}, {"do-seen", OS_DO_SEEN},
    {"dont-seen", OS_DONT_SEEN}, {"refused", OS_REFUSED}, {"wanted", OS_WANTED},
    {"forbidden", OS_FORBIDDEN},
};

std::string state_of(const telnet_ctx& t, uint8_t o) {
    std::string s;
    auto word = [&](const char* w) { s += s.empty() ? w : std::string(" ") + w; };
    for (const state_word& w : state_words)
        if (t.opt_state[o] & w.bit) word(w.word);
    const char* sides[] = {nullptr, "asked", "yes"};
    if (t.us[o] != SIDE_NO) word((std::string("us=") + sides[t.us[o]]).c_str());
    if (t.him[o] != SIDE_NO) word((std::string("him=") + sides[t.him[o]]).c_str());
    return s.empty() ? "none" : s;
}

// Sets the state the words name; false for an unknown word.
bool set_state(telnet_ctx& t, uint8_t o, std::istringstream& words) {
    t.opt_state[o] = 0;
    t.us[o] = t.him[o] = SIDE_NO;
    std::string w;
    while (words >> w) {
        bool known = w == "none";
        for (const state_word& s : state_words)
            if (w == s.word) t.opt_state[o] |= s.bit, known = true;
        if (w == "us=asked") t.us[o] = SIDE_ASKED, known = true;
        if (w == "us=yes") t.us[o] = SIDE_YES, known = true;
        if (w == "him=asked") t.him[o] = SIDE_ASKED, known = true;
        if (w == "him=yes") t.him[o] = SIDE_YES, known = true;
        if (!known) return false;
    }
    return true;
}

struct vector_case {
    std::string where;                 // file:line of the case
    std::string title;
    std::vector<std::string> setup;    // "set" and "before" lines
    std::vector<std::string> actions;  // "in", "offer", "window-item", "report"
    std::vector<std::string> events;   // expected, UTF-8
    std::vector<std::string> states;   // "state" lines
    bool traces = false, nego_off = false;
};

std::string rest_of(const std::string& line, size_t from) {
    size_t b = line.find_first_not_of(' ', from);
    return b == std::string::npos ? "" : line.substr(b);
}

std::string data_dir() {
    std::string here = __FILE__;
    return here.substr(0, here.rfind('/')) + "/../data/telnet/";
}

std::vector<vector_case> read_cases(const std::string& file) {
    std::vector<vector_case> cases;
    std::ifstream in(data_dir() + file);
    EXPECT_TRUE(in.good()) << file;
    std::string line;
    for (int no = 1; std::getline(in, line); ++no) {
        size_t hash = line.find(" #");
        if (hash != std::string::npos) line.erase(hash);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::string key = line.substr(0, line.find(' '));
        std::string rest = rest_of(line, key.size());
        if (key == "case") {
            cases.push_back({file + ":" + std::to_string(no), rest, {}, {}, {}, {}});
            continue;
        }
        if (cases.empty()) {
            ADD_FAILURE() << file << ":" << no << ": a line before the first case";
            continue;
        }
        vector_case& c = cases.back();
        if (key == "set" || key == "before") {
            c.setup.push_back(line);
            if (rest == "traces") c.traces = true;
            if (rest == "nego-off") c.nego_off = true;
        } else if (key == "in" || key == "offer" || key == "window-item" || key == "report") {
            c.actions.push_back(line);
        } else if (key == "text" || key == "send" || key == "trace" || line == "echo off") {
            c.events.push_back(line);
        } else if (key == "state") {
            c.states.push_back(rest);
        } else {
            ADD_FAILURE() << file << ":" << no << ": unknown line: " << line;
        }
    }
    return cases;
}

uint8_t option_arg(std::istringstream& words) {
    int o = -1;
    words >> o;
    EXPECT_TRUE(o >= 0 && o <= 255);
    return static_cast<uint8_t>(o);
}

struct run_result {
    std::vector<std::string> events;
    std::vector<std::string> states;
};

// Runs the case; with `traces_off` its traces switched off, with `bytewise`
// every byte of input a block of its own.
run_result run_case(const vector_case& c, bool traces_off, bool bytewise) {
    settings_record cfg;
    event_sink sink;
    std::vector<std::pair<uint8_t, std::string>> before;
    for (const std::string& line : c.setup) {
        std::istringstream words(line);
        std::string key, what;
        words >> key;
        if (key == "before") {
            uint8_t o = option_arg(words);
            before.emplace_back(o, rest_of(line, static_cast<size_t>(words.tellg())));
            continue;
        }
        words >> what;
        if (what == "traces") cfg.show_telopt = traces_off ? 0 : 1;
        else if (what == "quiet") sink.echo = false;
        else if (what == "nego-off") cfg.nego_mode = 0;
        else if (what == "term") {
            bytes t = unescape(rest_of(line, line.find("term") + 4));
            std::string type(t.begin(), t.end());
            set_text_field(cfg.term_type, sizeof cfg.term_type - 1, type.c_str());
            cfg.term_len = static_cast<uint8_t>(std::strlen(cfg.term_type));
        } else if (what == "window") words >> sink.columns >> sink.rows;
        else if (what == "want") cfg.telopt_choice[option_arg(words)] |= TELOPT_WANTED;
        else if (what == "forbid") cfg.telopt_choice[option_arg(words)] |= TELOPT_FORBIDDEN;
        else ADD_FAILURE() << "unknown setting: " << line;
    }
    telnet_ctx t;
    telnet_init(t, cfg);
    for (auto& [o, words] : before) {
        std::istringstream w(words);
        EXPECT_TRUE(set_state(t, o, w)) << "before " << int(o) << " " << words;
    }
    for (const std::string& line : c.actions) {
        std::istringstream words(line);
        std::string key, what;
        words >> key >> what;
        if (key == "offer") offer_options(t, sink);
        else if (key == "window-item") announce_window_size(t, sink);
        else if (key == "report" && what == "ttype") send_term_type(t, sink);
        else if (key == "report" && what == "tspeed") send_term_speed(t, sink);
        else if (key == "report" && what == "naws") send_naws(t, sink);
        else if (key == "in") {
            bytes all = unescape(rest_of(line, 2));
            std::vector<bytes> blocks;
            if (bytewise) for (uint8_t b : all) blocks.push_back({b});
            else blocks.push_back(all);
            for (const bytes& block : blocks) EXPECT_TRUE(feed_block(t, sink, block)) << "no progress";
        } else {
            ADD_FAILURE() << "unknown action: " << line;
        }
    }
    run_result r{sink.events, {}};
    for (const std::string& s : c.states) {
        std::istringstream words(s);
        uint8_t o = option_arg(words);
        std::string name = named(o);
        r.states.push_back(name + " " + state_of(t, o));
    }
    return r;
}

// What the case's lines expect, in the sink's Shift_JIS; without traces,
// the trace events dropped and the text around them joined.
run_result expected_of(const vector_case& c, bool traces_off) {
    run_result r;
    for (const std::string& e : c.events) {
        if (traces_off && e.compare(0, 6, "trace ") == 0) continue;
        std::string ev = sj(e);
        if (!r.events.empty() && ev.compare(0, 5, "text ") == 0 &&
            r.events.back().compare(0, 5, "text ") == 0) {
            r.events.back() += ev.substr(5);
            continue;
        }
        r.events.push_back(ev);
    }
    for (const std::string& s : c.states) {
        std::istringstream words(s);
        uint8_t o = option_arg(words);
        // The state words as state_of() orders them.
        telnet_ctx t;
        std::istringstream w(rest_of(s, static_cast<size_t>(words.tellg())));
        EXPECT_TRUE(set_state(t, o, w)) << "state " << s;
        r.states.push_back(named(o) + " " + state_of(t, o));
    }
    return r;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += "  " + l + "\n";
    return s;
}

void run_file(const std::string& file) {
    std::vector<vector_case> cases = read_cases(file);
    EXPECT_FALSE(cases.empty()) << file;
    for (const vector_case& c : cases) {
        SCOPED_TRACE(c.where + ": " + c.title);
        for (bool traces_off : {false, true}) {
            if (traces_off && !c.traces) continue;
            run_result want = expected_of(c, traces_off);
            for (bool bytewise : {false, true}) {
                if (bytewise && c.nego_off) continue;
                run_result got = run_case(c, traces_off, bytewise);
                const char* how = bytewise ? "byte by byte" : "whole";
                EXPECT_EQ(joined(got.events), joined(want.events))
                    << how << (traces_off ? ", traces off" : "");
                EXPECT_EQ(joined(got.states), joined(want.states))
                    << how << (traces_off ? ", traces off" : "");
            }
        }
    }
}

}  // namespace

TEST(TelnetVectors, ReceiveMachine) { run_file("receive.txt"); }
TEST(TelnetVectors, Replies) { run_file("replies.txt"); }
TEST(TelnetVectors, Offers) { run_file("offers.txt"); }
TEST(TelnetVectors, Reports) { run_file("reports.txt"); }

// Every file of cases is read by one of the tests above.
TEST(TelnetVectors, EveryFileIsRun) {
    std::vector<std::string> files;
    if (DIR* d = opendir(data_dir().c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 4 && n.substr(n.size() - 4) == ".txt") files.push_back(n);
        }
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"offers.txt", "receive.txt", "replies.txt", "reports.txt"}));
}
