#include "kanji/kanji_state.h"
#include "session/session.h"
#include "settings/settings.h"

// Shift_JIS both ways until the selection runs.
convert_fn rx_convert = rx_from_sjis;
convert_fn tx_convert = send_data;

namespace {

int16_t code_from_flags(uint8_t euc, uint8_t jis) {
    if (euc) return CODE_EUC;
    if (jis) return CODE_JIS;
    return CODE_SJIS;
}

}  // namespace

void select_converters() {
    if (settings.rx_code == CODE_NONE) settings.rx_code = code_from_flags(settings.rx_euc, settings.rx_jis);
    switch (settings.rx_code) {
    case CODE_JIS: rx_convert = rx_from_jis; break;
    case CODE_EUC: rx_convert = rx_from_euc; break;
    default: rx_convert = rx_from_sjis; break;
    }
    if (settings.tx_code == CODE_NONE) settings.tx_code = code_from_flags(settings.tx_euc, settings.tx_jis);
    switch (settings.tx_code) {
    case CODE_JIS: tx_convert = tx_to_jis; break;
    case CODE_EUC: tx_convert = tx_to_euc; break;
    default: tx_convert = send_data; break;
    }
}

void kanji_state_reset() {
    rx_sjis_state = {};
    rx_jis_state = {};
    rx_euc_state = {};
    tx_euc_state = {};
    tx_jis_state = {};
    jis_out_state = JIS_OUT_ASCII;
    rx_convert = rx_from_sjis;
    tx_convert = send_data;
}
