// The program's own three-byte commands: replies, offers and the menu's
// window-size announcement.
#include "console/output.h"
#include "session/session.h"
#include "settings/settings.h"
#include "telnet/telnet.h"
#include "telnet_texts.h"

namespace {

const char* verb_name(uint8_t verb) {
    switch (verb) {
    case TN_WILL: return txt::verb_will;
    case TN_WONT: return txt::verb_wont;
    case TN_DO: return txt::verb_do;
    case TN_DONT: return txt::verb_dont;
    default: return "?";
    }
}

}  // namespace

void send_telnet_cmd(uint8_t verb, uint8_t option, const char* text) {
    const uint8_t bytes[3] = {TN_IAC, verb, option};
    send_data(bytes, 3);
    // The trace follows the send, also when the send was given up.
    if (!settings.show_telopt) return;
    if (text) out_printf(text, option);
    out_printf(txt::send_trace, verb_name(verb), option);
}

void offer_options() {
    if (settings.nego_mode == 0) return;
    for (int o = 0; o < 256; ++o) {
        if (!(opt_state[o] & OS_WANTED)) continue;
        // The host is asked to do BINARY and ECHO; every other option the
        // program offers to do itself.
        uint8_t verb = (o == TO_BINARY || o == TO_ECHO) ? TN_DO : TN_WILL;
        send_telnet_cmd(verb, static_cast<uint8_t>(o), nullptr);
    }
}
