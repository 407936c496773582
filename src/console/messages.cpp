/*
 * Holds the message texts in their language variants and picks among them. msg reads the current
 * language from settings at each call, whereas reason_for only finds the row and leaves the choice
 * of column to its caller.
 */
#include "console/messages.h"

#include "console_texts.h"
#include "settings/settings.h"

const msg_set msg_host_unknown{{txt::host_unknown_ja, txt::host_unknown_en, nullptr}};
const msg_set msg_remote_host{{txt::remote_host_ja, txt::remote_host_en, nullptr}};
const msg_set msg_send_prompt{{txt::send_prompt_ja, txt::send_prompt_en, nullptr}};
const msg_set msg_cannot_open{{txt::cannot_open_ja, txt::cannot_open_en, nullptr}};
const msg_set msg_send_done{{txt::send_done_ja, txt::send_done_en, nullptr}};
const msg_set msg_connected{{txt::connected_ja, txt::connected_en, txt::connected_terse}};
const msg_set msg_closing{{txt::closing_ja, txt::closing_en, txt::empty}};
const msg_set msg_closed{{txt::closed_ja, txt::closed_en, txt::empty}};
const msg_set msg_rx_code{{txt::rx_code_ja, txt::rx_code_en, txt::rx_code_terse}};
const msg_set msg_reconnect{{txt::reconnect_ja, txt::reconnect_en, txt::reconnect_terse}};
const msg_set msg_bad_port{{txt::bad_port_ja, txt::bad_port_en, nullptr}};

// Indexed directly by reason code, so the order matters. A row left out would still compile and
// leave null texts at the end.
const reason_row reason_text[REASON_ROWS] = {
    {txt::empty, txt::empty, txt::empty},
    {txt::reason1_ja, txt::reason1_en, txt::reason1_terse},
    {txt::reason2_ja, txt::reason2_en, txt::reason2_terse},
    {txt::reason3_ja, txt::reason3_en, txt::reason3_terse},
    {txt::reason4_ja, txt::reason4_en, txt::reason4_terse},
    {txt::reason5_ja, txt::reason5_en, txt::reason5_terse},
};

namespace {
const reason_row reason_unknown{txt::reason_unknown_ja, txt::reason_unknown_en, txt::empty};
}

const char* msg(const msg_set& set) {
    int16_t lang = settings.lang;
    if (lang == 1) return set.text[1];
    // Only a null third text falls back to English; txt::empty is not null and is returned as it
    // is.
    if (lang == 2) return set.text[2] ? set.text[2] : set.text[1];
    return set.text[0];
}

const reason_row& reason_for(int code) {
    // Code 5 gives the last row; 6 and -1 both give reason_unknown, so the table is not read out
    // of bounds.
    if (code >= 0 && code < REASON_ROWS) return reason_text[code];
    return reason_unknown;
}
