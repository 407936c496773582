// The telnet core with only the settings record below it: a host's DO
// TERMINAL-TYPE and its request, text around them, and what the core hands
// its sink. Exit status 0 when every event is as expected.
#include <cstdio>
#include <string>

#include "telnet/telnet.h"

namespace {

struct recording_sink final : telnet_sink {
    std::string shown, sent;
    void show(const uint8_t* bytes, uint16_t count) override { shown.append(bytes, bytes + count); }
    void send(const uint8_t* bytes, uint16_t count) override { sent.append(bytes, bytes + count); }
    void trace(const char*) override {}
    void window_size(uint16_t& columns, uint16_t& rows) override { columns = 80, rows = 24; }
    bool local_echo() override { return true; }
    void host_echoes() override {}
};

bool feed(telnet_ctx& t, recording_sink& sink, const std::string& in) {
    const auto* p = reinterpret_cast<const uint8_t*>(in.data());
    uint16_t left = static_cast<uint16_t>(in.size());
    for (int turns = 0; left > 0; ++turns) {
        if (turns > 1000) return false;
        uint16_t used = telnet_recv(t, p, left, sink);
        p += used;
        left = static_cast<uint16_t>(left - used);
    }
    return true;
}

}  // namespace

int main() {
    settings_record cfg;
    std::snprintf(cfg.term_type, sizeof cfg.term_type, "VT100");
    cfg.term_len = 5;
    telnet_ctx t;
    telnet_init(t, cfg);
    recording_sink sink;
    using namespace std::string_literals;
    // Text, IAC DO TERMINAL-TYPE, text, IAC SB TERMINAL-TYPE SEND IAC SE, text.
    if (!feed(t, sink, "a\xff\xfd\x18" "b\xff\xfa\x18\x01\xff\xf0" "c"s)) return 1;
    // IAC WILL TERMINAL-TYPE, then IAC SB TERMINAL-TYPE IS "VT100" IAC SE.
    const std::string want_sent = "\xff\xfb\x18" "\xff\xfa\x18\x00" "VT100\xff\xf0"s;
    const bool ok = sink.shown == "abc" && sink.sent == want_sent;
    if (!ok) std::fprintf(stderr, "shown [%s], %zu bytes sent\n", sink.shown.c_str(), sink.sent.size());
    return ok ? 0 : 1;
}
