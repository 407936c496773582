// The run's kanji converters and the sinks that connect them to the screen
// and to the host.
#include "console/screen.h"
#include "kanji/tx_convert.h"
#include "session/session.h"
#include "settings/settings.h"

kanji_ctx session_kanji;

namespace {

void to_screen(void*, const uint8_t* bytes, int16_t len) { screen_write(bytes, len); }

// The transmit converters call their sink for every piece of one to three
// bytes: this one reaches send_data without a call through a pointer.
struct send_sink {
    void put(const uint8_t* bytes, int16_t len) const { send_data(bytes, len); }
};

const kanji_sink screen_sink{to_screen, nullptr};

}  // namespace

void show_converted(const uint8_t* bytes, int16_t len) { rx_convert(session_kanji, bytes, len, screen_sink); }

received_fn show_received = show_converted;

void send_typed(const uint8_t* bytes, int16_t len) { tx_convert(session_kanji, bytes, len, send_sink{}); }

void select_session_converters() {
    select_converters(session_kanji, settings.rx_code, settings.tx_code);
    // The record then names the codes in use, as the command line's do.
    settings.rx_code = session_kanji.rx_code;
    settings.tx_code = session_kanji.tx_code;
}
