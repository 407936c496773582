// The session's side of the telnet core: its context for the run and the
// sink that connects it to the receive converter, the send path and the
// screen.
#include <cstdint>

#include "console/output.h"
#include "kanji/kanji.h"
#include "keyboard/keyboard.h"
#include "machine/machine.h"
#include "session/session.h"
#include "settings/settings.h"
#include "telnet/telnet.h"

namespace {

telnet_ctx run_telnet;

// The telnet core's way out: text to the receive converter, messages to
// the host, traces to the screen.
struct session_telnet_sink final : telnet_sink {
    void show(const uint8_t* bytes, uint16_t count) override {
        show_received(bytes, static_cast<int16_t>(count));
    }
    void send(const uint8_t* bytes, uint16_t count) override {
        send_data(bytes, static_cast<int16_t>(count));
    }
    void trace(const char* text) override { out_text(text); }
    void window_size(uint16_t& columns, uint16_t& rows) override;
    bool local_echo() override { return settings.local_echo != 0; }
    void host_echoes() override { settings.local_echo = 0; }
};

// Machines other than the NEC ones have no source for the screen's size and
// report 80 by 24.
constexpr uint16_t FIXED_COLUMNS = 80;
constexpr uint16_t FIXED_ROWS = 24;

uint16_t window_extent(int value) {
    if (value < 1) return 1;
    if (value > UINT16_MAX) return UINT16_MAX;
    return static_cast<uint16_t>(value);
}

void session_telnet_sink::window_size(uint16_t& columns, uint16_t& rows) {
    if (machine_kind != 0 && machine_kind != 1) {
        columns = FIXED_COLUMNS;
        rows = FIXED_ROWS;
        return;
    }
    columns = window_extent(mach->screen_columns());
    rows = window_extent(mach->screen_last_line() + 1);
}

session_telnet_sink telnet_out;

}  // namespace

telnet_ctx& session_telnet() { return run_telnet; }
telnet_sink& session_telnet_sink() { return telnet_out; }

void session_announce_window() { announce_window_size(run_telnet, telnet_out); }
