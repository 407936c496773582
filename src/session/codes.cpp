// The run's kanji converters and the sinks that connect them to the screen
// and to the host.
#include "console/output.h"
#include "console/screen.h"
#include "kanji/tx_convert.h"
#include "session/session.h"
#include "session_texts.h"
#include "settings/settings.h"

namespace {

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

}  // namespace

void session_link::show_sjis(const uint8_t* sjis, int16_t len) { screen_write(s.console, sjis, len); }

void session_link::show_chars(const uint8_t* utf8, int16_t len) { screen_write_chars(s.console, utf8, len); }

// The detected code goes to the trace, when it settles and at each
// revision, before the text it was detected from is shown. Nothing is
// written into the host's picture otherwise: the escape menu shows the code
// in use. The keyboard follows the transmit code, which may have followed.
void session_link::code_settled(int16_t code, detect_reason reason, uint32_t fed) {
    if (settings.show_telopt)
        out_printf(txt::detect_trace, ::code_name(code), reason_name(reason), static_cast<unsigned long>(fed));
    follow_tx_code(s);
}

// Defined here, where send_typed hands it to the transmit converters: they
// call it for every piece of one to three bytes, and it is inlined there.
void session_link::to_host(const uint8_t* bytes, int16_t len) {
    rx_sent(s.kanji, bytes, len);
    ::send_data(s, bytes, len);
}

const char* code_name(int16_t code) {
    switch (code) {
    case CODE_JIS: return txt::code_jis;
    case CODE_EUC: return txt::code_euc;
    case CODE_UTF8: return txt::code_utf8;
    default: return txt::code_sjis;
    }
}

void show_converted(session_ctx& s, const uint8_t* bytes, int16_t len) {
    rx_receive(s.kanji, bytes, len, s.link);
}

void flush_received(session_ctx& s) { rx_flush(s.kanji, s.link); }

bool received_held(const session_ctx& s) { return rx_holding(s.kanji); }

void send_typed(session_ctx& s, const uint8_t* bytes, int16_t len) {
    tx_convert(s.kanji, bytes, len, s.link);
}

void select_session_converters(session_ctx& s) {
    select_converters(s.kanji, settings.rx_code, settings.tx_code);
    // The record then names the codes in use, as the command line's do;
    // a detected code stays CODE_AUTO there, the converters know the rest.
    // Part of start-up: the session does not write the record.
    if (settings.rx_code != CODE_AUTO) settings.rx_code = s.kanji.rx_code;
    settings.tx_code = s.kanji.tx_code;
}

void follow_tx_code(session_ctx& s) {
    s.keys.typed_as_is = mach->kb_keep_typed_text(s.kanji.tx_code == CODE_UTF8);
}
