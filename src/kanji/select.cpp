/*
 * Received bytes go straight to the converter that rx_code selects or, while detecting is set,
 * first to the detector, which calls back through detect_to_path to show bytes, settle on a code
 * and have bytes converted. What lasts between calls sits in kanji_ctx; the adapter is built anew
 * for each call. Once the detector's answer is final, later data bypasses it until rx_choose
 * starts detection again.
 */
#include "kanji/kanji.h"

namespace {

// The codes there are converters for; anything else is Shift_JIS.
int16_t known_code(int16_t code) {
    if (code == CODE_JIS || code == CODE_EUC || code == CODE_UTF8) return code;
    return CODE_SJIS;
}

}  // namespace

void select_converters(kanji_ctx& k, int16_t rx_code, int16_t tx_code) {
    k.detecting = rx_code == CODE_AUTO;
    // Sending follows the detected code only when no transmit code was asked for; until one
    // settles, both directions stand at the Shift_JIS default.
    k.tx_follows = k.detecting && tx_code == CODE_NONE;
    k.rx_code = known_code(rx_code);
    k.tx_code = known_code(tx_code);
}

namespace {

// The detector's way out into the converters and the caller's sink.
struct detect_to_path final : detect_sink {
    kanji_ctx& k;
    receive_sink& path;
    detect_to_path(kanji_ctx& kc, receive_sink& p) : k(kc), path(p) {}

    void show(const uint8_t* bytes, int16_t len) override { path.show_sjis(bytes, len); }
    void settled(int16_t code, detect_reason reason) override {
        // A revision: what the old converter kept of an unfinished
        // character is not shown.
        if (k.detect.revisions) rx_forget(k);
        // Set before any later convert call, since rx_convert picks its converter by rx_code.
        k.rx_code = known_code(code);
        if (k.tx_follows) k.tx_code = k.rx_code;
        path.code_settled(k.rx_code, reason, k.detect.fed);
    }
    void convert(const uint8_t* bytes, int16_t len) override { rx_convert(k, bytes, len, path); }
};

}  // namespace

void rx_receive(kanji_ctx& k, const uint8_t* bytes, int16_t len, receive_sink& path) {
    if (!k.detecting) {
        rx_convert(k, bytes, len, path);
        return;
    }
    detect_to_path sink(k, path);
    detect_feed(k.detect, bytes, len, sink);
    k.detecting = !k.detect.final;
}

void rx_flush(kanji_ctx& k, receive_sink& path) {
    if (!k.detecting) return;
    detect_to_path sink(k, path);
    detect_flush(k.detect, sink);
    k.detecting = !k.detect.final;
}

void rx_sent(kanji_ctx& k, const uint8_t* bytes, int16_t len) {
    if (k.detecting) detect_sent(k.detect, bytes, len);
}

void rx_choose(kanji_ctx& k, int16_t code) {
    rx_forget(k);
    k.detect = detect_record{};
    k.detecting = code == CODE_AUTO;
    if (k.detecting) return;
    k.rx_code = known_code(code);
    // An explicit choice leaves tx_follows as it was, so a later choice or detection still moves
    // the sending side too.
    if (k.tx_follows) k.tx_code = k.rx_code;
}

// Resets all four converters, not just the one in use, so half a character kept by one cannot join
// bytes that reach it after a later switch back.
void rx_forget(kanji_ctx& k) {
    k.rx_sjis.carry = 0;
    k.rx_jis.state = jis_rx_state::RX_ASCII;
    k.rx_euc.state = euc_rx_state::RX_ASCII;
    k.rx_utf8 = rx_utf8_record{};
}

void rx_convert(kanji_ctx& k, const uint8_t* bytes, int16_t len, rx_sink& sink) {
    switch (k.rx_code) {
    case CODE_JIS: rx_from_jis(k.rx_jis, bytes, len, sink); break;
    case CODE_EUC: rx_from_euc(k.rx_euc, bytes, len, sink); break;
    case CODE_UTF8: rx_from_utf8(k.rx_utf8, bytes, len, sink); break;
    default: rx_from_sjis(k.rx_sjis, bytes, len, sink); break;
    }
}
