// Collection of one telnet command across any number of receive blocks.
#include <cstring>

#include "console/output.h"
#include "session/session.h"
#include "settings/settings.h"
#include "telnet/telnet.h"
#include "telnet_texts.h"

uint8_t cmd_buf[CMD_BUF_SIZE];
uint16_t cmd_len = 0;

namespace {

// What the byte after an IAC makes of the sequence.
enum class cmd_kind { data, escaped_iac, subneg, plain, verb };

cmd_kind kind_of(uint8_t command) {
    if (command < TN_SE) return cmd_kind::data;
    if (command == TN_IAC) return cmd_kind::escaped_iac;
    if (command == TN_SB) return cmd_kind::subneg;
    if (command < TN_SB) return cmd_kind::plain;
    return cmd_kind::verb;
}

// Moves bytes into cmd_buf until it holds `want` of them or the input is
// used up; returns true when `want` are held.
bool collect(uint16_t want, const uint8_t* bytes, uint16_t count, uint16_t& used) {
    if (want > CMD_BUF_SIZE) want = CMD_BUF_SIZE;
    while (cmd_len < want && used < count) cmd_buf[cmd_len++] = bytes[used++];
    return cmd_len >= want;
}

// Handles the command held in cmd_buf; false while more bytes are needed.
bool finish(const uint8_t* bytes, uint16_t count, uint16_t& used) {
    switch (kind_of(cmd_buf[1])) {
    case cmd_kind::data:
        // An IAC that starts no command: both bytes are text.
        show_received(cmd_buf, 2);
        return true;
    case cmd_kind::escaped_iac:
        show_received(&cmd_buf[1], 1);
        return true;
    case cmd_kind::subneg:
        if (!collect(3, bytes, count, used)) return false;
        if (cmd_buf[2] == TO_TTYPE || cmd_buf[2] == TO_TSPEED) {
            // The request's body is not examined: any six bytes are answered.
            if (!collect(CMD_BUF_SIZE, bytes, count, used)) return false;
            if (cmd_buf[2] == TO_TTYPE) send_term_type();
            else send_term_speed();
            return true;
        }
        // Parameters and the closing IAC SE that follow are read as ordinary
        // data and commands, so an endless body never stalls the parser.
        if (settings.show_telopt) out_printf(txt::sb_ignored, cmd_buf[2]);
        return true;
    case cmd_kind::plain:
        if (settings.show_telopt) out_printf(txt::cmd_ignored, cmd_buf[1], cmd_buf[2]);
        return true;
    case cmd_kind::verb:
        if (!collect(3, bytes, count, used)) return false;
        reply_to_verb(cmd_buf[1], cmd_buf[2]);
        return true;
    }
    return true;
}

}  // namespace

uint16_t telnet_cmd(const uint8_t* bytes, uint16_t count, int16_t* iac_state) {
    uint16_t used = 0;
    if (count == 0) return 0;
    if (cmd_len < 2) {
        cmd_buf[cmd_len++] = bytes[used++];
        // The IAC alone is taken first; the loop calls again with the rest.
        if (cmd_len < 2) return used;
    }
    if (!finish(bytes, count, used)) return used;
    cmd_len = 0;
    *iac_state = 0;
    return used;
}

void telnet_state_reset() {
    std::memset(cmd_buf, 0, sizeof cmd_buf);
    cmd_len = 0;
}
