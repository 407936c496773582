// Shared pieces of the telnet tests: the core driven through its context
// and a recording sink (bytes in, events out), and, for the tests of the
// session around it, a connection on the simulated machine with received
// text captured where the receive converter would take it.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "session/session.h"
#include "settings/settings.h"
#include "teen/teen.h"
#include "telnet/telnet.h"
#include "test_support.h"

namespace telnet_test {

using bytes = std::vector<uint8_t>;

// "%FF%FD%1F" and plain characters as bytes.
inline bytes unescape(const std::string& s) {
    bytes out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out.push_back(static_cast<uint8_t>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(static_cast<uint8_t>(s[i]));
        }
    }
    return out;
}

// A byte as the cases write it: traces keep their Shift_JIS bytes; text and
// messages keep letters, digits and a few marks; everything else is %XX.
inline void put_escaped(std::string& out, uint8_t b, bool trace) {
    bool plain = trace ? (b >= 0x20 && b != '%')
                       : (std::isalnum(b) || (b != 0 && std::strchr(",.^:;/=+-_", b)));
    if (plain) {
        out += static_cast<char>(b);
        return;
    }
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", b);
    out += hex;
}

// The sink's answers to the core's two questions: the window size and
// whether the program echoes.
struct answering_sink : telnet_sink {
    bool echo = true;
    uint16_t columns = 80, rows = 24;
    void window_size(uint16_t& c, uint16_t& r) override {
        c = columns;
        r = rows;
    }
    bool local_echo() override { return echo; }
};

// Records what the core produces as one line of text: shown text in quotes,
// messages to the host in angle brackets, traces as they are (control bytes
// as %XX), and {echo off} when the host took over the echo. Consecutive
// shown text joins one quote, so how the input was cut does not show.
struct recording_sink final : answering_sink {
    std::string log;
    bytes sent;            // every message to the host, joined
    std::string traced;    // every trace, joined
    std::string shown;     // all text shown
    bool in_show = false;

    static void put(std::string& out, uint8_t b, bool trace) { put_escaped(out, b, trace); }
    void show(const uint8_t* b, uint16_t n) override {
        shown.append(reinterpret_cast<const char*>(b), n);
        if (in_show) log.pop_back();
        else log += '\'';
        for (uint16_t i = 0; i < n; ++i) put(log, b[i], false);
        log += '\'';
        in_show = true;
    }
    void send(const uint8_t* b, uint16_t n) override {
        in_show = false;
        sent.insert(sent.end(), b, b + n);
        log += '<';
        for (uint16_t i = 0; i < n; ++i) put(log, b[i], false);
        log += '>';
    }
    void trace(const char* text) override {
        in_show = false;
        traced += text;
        for (const char* p = text; *p; ++p) put(log, static_cast<uint8_t>(*p), true);
    }
    void host_echoes() override {
        in_show = false;
        echo = false;
        log += "{echo off}";
    }
};

// The bytes as one block, handed to the core piece by piece as the session
// loop does; false when a call made no progress twice running.
inline bool feed_block(telnet_ctx& t, telnet_sink& sink, const bytes& in) {
    size_t pos = 0;
    int idle = 0;
    while (pos < in.size()) {
        uint16_t left = static_cast<uint16_t>(in.size() - pos);
        uint16_t used = telnet_recv(t, in.data() + pos, left, sink);
        EXPECT_LE(used, left);
        EXPECT_LE(t.cmd_len, TELNET_CMD_MAX);
        if (used == 0 && ++idle > 1) return false;
        if (used != 0) idle = 0;
        pos += used;
    }
    return true;
}

// A core with its own settings record, as the session would start it.
struct core {
    settings_record cfg;
    telnet_ctx ctx;
    recording_sink sink;

    explicit core(const settings_record& s = {}) : cfg(s) { telnet_init(ctx, cfg); }

    bool feed(const bytes& in) { return feed_block(ctx, sink, in); }
    // Every byte as a block of its own.
    bool feed_bytewise(const bytes& in) {
        for (uint8_t b : in)
            if (!feed({b})) return false;
        return true;
    }
};

// --- the session around the core -----------------------------------------

inline std::string rx_seen;
inline void capture_rx(session_ctx&, const uint8_t* b, int16_t n) {
    if (n > 0) rx_seen.append(reinterpret_cast<const char*>(b), static_cast<size_t>(n));
}

// A fresh program with a connection up and received data captured.
inline sim_machine& connected_program() {
    sim_machine& m = fresh_program();
    machine_open_params p{0, 23, "127.0.0.1"};
    ctx().conn = static_cast<uint8_t>(m.open(p));
    m.state(ctx().conn);  // connecting -> established
    rx_seen.clear();
    ctx().show_received = capture_rx;
    return m;
}

inline uint8_t* opt_state() { return ctx().telnet.opt_state; }
// NAWS as after the host's DO NAWS was taken.
inline void naws_on() {
    ctx().telnet.opt_state[TO_NAWS] |= OS_DO_SEEN;
    ctx().telnet.us[TO_NAWS] = SIDE_YES;
}

// The receive loop over the given blocks; the host closes after the last.
inline void run_loop(sim_machine& m, const std::vector<bytes>& blocks) {
    for (auto& b : blocks) m.script.blocks.push_back(b);
    m.script.peer_state = CONN_PEER_CLOSED;
    session_loop(ctx());
}

// One complete command given to the session's core.
inline void command(const bytes& b) {
    size_t pos = 0;
    for (int guard = 0; pos < b.size() && guard < 64; ++guard)
        pos += telnet_recv(ctx().telnet, b.data() + pos, static_cast<uint16_t>(b.size() - pos),
                           ctx().link);
}

inline std::string str(const bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace telnet_test
