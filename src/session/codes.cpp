// The run's kanji converters and the sinks that connect them to the screen
// and to the host.
#include "console/screen.h"
#include "kanji/tx_convert.h"
#include "session/session.h"
#include "settings/settings.h"

namespace {

void to_screen(void* user, const uint8_t* bytes, int16_t len) {
    screen_write(*static_cast<console_ctx*>(user), bytes, len);
}

// The transmit converters call their sink for every piece of one to three
// bytes: this one reaches send_data without a call through a pointer.
struct send_sink {
    session_ctx& s;
    void put(const uint8_t* bytes, int16_t len) const { send_data(s, bytes, len); }
};

}  // namespace

void show_converted(session_ctx& s, const uint8_t* bytes, int16_t len) {
    rx_convert(s.kanji, bytes, len, kanji_sink{to_screen, &s.console});
}

void send_typed(session_ctx& s, const uint8_t* bytes, int16_t len) {
    tx_convert(s.kanji, bytes, len, send_sink{s});
}

void select_session_converters(session_ctx& s) {
    select_converters(s.kanji, settings.rx_code, settings.tx_code);
    // The record then names the codes in use, as the command line's do.
    settings.rx_code = s.kanji.rx_code;
    settings.tx_code = s.kanji.tx_code;
}
