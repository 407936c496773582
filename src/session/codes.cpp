// The run's kanji converters and the sinks that connect them to the screen
// and to the host.
#include "console/messages.h"
#include "console/output.h"
#include "console/screen.h"
#include "kanji/tx_convert.h"
#include "session/session.h"
#include "session_texts.h"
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

const char* code_name(int16_t code) {
    switch (code) {
    case CODE_JIS: return txt::code_jis;
    case CODE_EUC: return txt::code_euc;
    default: return txt::code_sjis;
    }
}

const char* reason_name(detect_reason reason) {
    switch (reason) {
    case DETECT_BY_ESCAPE: return txt::detect_by_escape;
    case DETECT_BY_BYTE: return txt::detect_by_byte;
    case DETECT_BY_WEIGHT: return txt::detect_by_weight;
    case DETECT_BY_WINDOW: return txt::detect_by_window;
    case DETECT_BY_FLUSH: return txt::detect_by_flush;
    default: return txt::detect_by_none;
    }
}

// The detected code is announced once, when it settles, before the text
// it was detected from is shown.
void announce_code(void*, int16_t code, detect_reason reason, uint32_t fed) {
    if (settings.show_telopt)
        out_printf(txt::detect_trace, code_name(code), reason_name(reason), static_cast<unsigned long>(fed));
    out_printf(msg(msg_rx_code), code_name(code));
}

const rx_path screen_path{screen_sink, announce_code, nullptr};

}  // namespace

void show_converted(const uint8_t* bytes, int16_t len) { rx_receive(session_kanji, bytes, len, screen_path); }

void flush_received() { rx_flush(session_kanji, screen_path); }

bool received_held() { return rx_holding(session_kanji); }

received_fn show_received = show_converted;

void send_typed(const uint8_t* bytes, int16_t len) { tx_convert(session_kanji, bytes, len, send_sink{}); }

void select_session_converters() {
    select_converters(session_kanji, settings.rx_code, settings.tx_code);
    // The record then names the codes in use, as the command line's do;
    // a detected code stays CODE_AUTO there, the converters know the rest.
    if (settings.rx_code != CODE_AUTO) settings.rx_code = session_kanji.rx_code;
    settings.tx_code = session_kanji.tx_code;
}
