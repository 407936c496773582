#include "kanji/kanji.h"

namespace {

// The codes there are converters for; anything else is Shift_JIS.
int16_t known_code(int16_t code) {
    if (code == CODE_JIS || code == CODE_EUC) return code;
    return CODE_SJIS;
}

}  // namespace

void select_converters(kanji_ctx& k, int16_t rx_code, int16_t tx_code) {
    k.rx_code = known_code(rx_code);
    k.tx_code = known_code(tx_code);
}

void rx_convert(kanji_ctx& k, const uint8_t* bytes, int16_t len, const kanji_sink& sink) {
    switch (k.rx_code) {
    case CODE_JIS: rx_from_jis(k.rx_jis, bytes, len, sink); break;
    case CODE_EUC: rx_from_euc(k.rx_euc, bytes, len, sink); break;
    default: rx_from_sjis(k.rx_sjis, bytes, len, sink); break;
    }
}
