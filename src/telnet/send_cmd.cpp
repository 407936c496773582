// The program's own three-byte commands and the negotiation traces.
#include <cstdarg>
#include <cstdio>

#include "telnet/telnet.h"
#include "telnet/trace.h"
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

void telnet_trace(const telnet_ctx& t, telnet_sink& sink, const char* text, ...) {
    if (!text || !t.cfg->show_telopt) return;
    // The longest trace is a fixed text with two numbers or a verb name.
    char line[96];
    va_list args;
    va_start(args, text);
    std::vsnprintf(line, sizeof line, text, args);
    va_end(args);
    sink.trace(line);
}

void send_telnet_cmd(telnet_ctx& t, telnet_sink& sink, uint8_t verb, uint8_t option,
                     const char* text) {
    const uint8_t bytes[3] = {TN_IAC, verb, option};
    sink.send(bytes, sizeof bytes);
    // The trace follows the send, also when the send was given up.
    telnet_trace(t, sink, text, option);
    telnet_trace(t, sink, txt::send_trace, verb_name(verb), option);
}
