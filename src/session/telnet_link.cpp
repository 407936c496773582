// The session's side of the telnet core and of the menu: the sink that
// connects the core to the receive converter, the send path and the screen,
// and the link the menu reaches the session through.
#include <cstdint>

#include "console/output.h"
#include "machine/machine.h"
#include "session/session.h"
#include "telnet/telnet.h"

namespace {

// Machines other than the NEC ones have no source for the screen's size and
// report 80 by 24.
constexpr uint16_t FIXED_COLUMNS = 80;
constexpr uint16_t FIXED_ROWS = 24;

uint16_t window_extent(int value) {
    if (value < 1) return 1;
    if (value > UINT16_MAX) return UINT16_MAX;
    return static_cast<uint16_t>(value);
}

}  // namespace

void session_link::show(const uint8_t* bytes, uint16_t count) {
    s.show_received(s, bytes, static_cast<int16_t>(count));
}
void session_link::send(const uint8_t* bytes, uint16_t count) {
    ::send_data(s, bytes, static_cast<int16_t>(count));
}
void session_link::trace(const char* text) { out_text(text); }
bool session_link::local_echo() { return s.modes.local_echo != 0; }
void session_link::host_echoes() { s.modes.local_echo = 0; }

void session_link::window_size(uint16_t& columns, uint16_t& rows) {
    if (!machine_is_nec(s.keys.machine_kind)) {
        columns = FIXED_COLUMNS;
        rows = FIXED_ROWS;
        return;
    }
    columns = window_extent(mach->screen_columns());
    rows = window_extent(mach->screen_last_line() + 1);
}

keyboard_ctx& session_link::keys() { return s.keys; }
console_ctx& session_link::console() { return s.console; }
session_modes& session_link::modes() { return s.modes; }
kanji_ctx& session_link::kanji() { return s.kanji; }
void session_link::send_data(const uint8_t* bytes, int16_t count) { ::send_data(s, bytes, count); }
bool session_link::send_given_up() { return s.send_given_up; }
uint16_t session_link::send_unsent() { return s.send_unsent; }
void session_link::announce_window() { announce_window_size(s.telnet, *this); }
const char* session_link::code_name(int16_t code) { return ::code_name(code); }
