// The receive machine: text, dropped NULs and telnet commands, collected
// across any number of receive blocks.
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "telnet/telnet.h"
#include "telnet/trace.h"
#include "telnet_texts.h"

namespace {

bool negotiating(const telnet_ctx& t) { return t.cfg->nego_mode != 0; }

void hold(telnet_ctx& t, uint8_t b) {
    if (t.cmd_len < sizeof t.cmd_buf) t.cmd_buf[t.cmd_len++] = b;
}

void command_done(telnet_ctx& t) {
    t.cmd_len = 0;
    t.state = TS_DATA;
}

// A NUL is dropped one per call; with negotiation on a run of text ends at
// the next IAC or NUL, with it off at the end of the block.
uint16_t take_data(telnet_ctx& t, const uint8_t* bytes, uint16_t count, telnet_sink& sink) {
    if (bytes[0] == 0x00) return 1;
    if (bytes[0] == TN_IAC && negotiating(t)) {
        t.state = TS_IAC_SEEN;
        return 0;
    }
    uint16_t run = negotiating(t) ? static_cast<uint16_t>(scan_to_iac(bytes, count) - bytes) : count;
    sink.show(bytes, run);
    return run;
}

// The byte after an IAC.
void take_command_byte(telnet_ctx& t, uint8_t b, telnet_sink& sink) {
    hold(t, b);
    if (b < TN_SE) {
        // An IAC that starts no command: both bytes are text.
        sink.show(t.cmd_buf, 2);
        command_done(t);
    } else if (b == TN_IAC) {
        sink.show(&t.cmd_buf[1], 1);
        command_done(t);
    } else if (b == TN_SB) {
        t.state = TS_SB;
    } else if (b > TN_SB) {
        t.state = static_cast<telnet_rx_state>(TS_WILL + (b - TN_WILL));
    } else {
        // SE, NOP, DM, BRK, IP, AO, AYT, EC, EL, GA. A DM is the mark of a
        // Synch; the text before it has been shown already, so like the
        // others it needs nothing more here.
        telnet_trace(t, sink, txt::cmd_ignored, b, t.cmd_buf[2]);
        command_done(t);
    }
}

bool answers_request(uint8_t option) { return option == TO_TTYPE || option == TO_TSPEED; }

void take_sb_option(telnet_ctx& t, uint8_t option, telnet_sink& sink) {
    hold(t, option);
    if (answers_request(option)) {
        t.state = TS_SB_REQUEST;
        return;
    }
    // Parameters and the closing IAC SE that follow are read as ordinary
    // text and commands, so an endless body never stalls the parser.
    telnet_trace(t, sink, txt::sb_ignored, option);
    command_done(t);
}

// The three bytes after the option are not examined: any complete request
// is answered.
void take_request_byte(telnet_ctx& t, uint8_t b, telnet_sink& sink) {
    hold(t, b);
    if (t.cmd_len < sizeof t.cmd_buf) return;
    if (t.cmd_buf[2] == TO_TTYPE) send_term_type(t, sink);
    else send_term_speed(t, sink);
    command_done(t);
}

// Takes bytes of the command until it is complete or the bytes run out.
uint16_t take_command(telnet_ctx& t, const uint8_t* bytes, uint16_t count, telnet_sink& sink) {
    uint16_t used = 0;
    while (used < count && t.state != TS_DATA) {
        uint8_t b = bytes[used++];
        switch (t.state) {
        case TS_DATA:
            break;
        case TS_IAC_SEEN:
            // The IAC alone is taken first; the caller comes back for the rest.
            hold(t, b);
            t.state = TS_IAC;
            return used;
        case TS_IAC:
            take_command_byte(t, b, sink);
            break;
        case TS_WILL:
        case TS_WONT:
        case TS_DO:
        case TS_DONT: {
            uint8_t verb = static_cast<uint8_t>(TN_WILL + (t.state - TS_WILL));
            hold(t, b);
            command_done(t);
            negotiate(t, sink, verb, b);
            break;
        }
        case TS_SB:
            take_sb_option(t, b, sink);
            break;
        case TS_SB_REQUEST:
            take_request_byte(t, b, sink);
            break;
        }
    }
    return used;
}

}  // namespace

const uint8_t* scan_to_iac(const uint8_t* bytes, uint16_t count) {
    const uint8_t* end = bytes + count;
    // Sixteen, then eight bytes at a time while none of them is 00h or FFh:
    // every byte of bulk data passes here, and a byte at a time costs most
    // of a turn.
#if defined(__SSE2__)
    const __m128i nul16 = _mm_setzero_si128(), iac16 = _mm_set1_epi8(static_cast<char>(0xFF));
    auto either = [&](const uint8_t* p) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        return _mm_or_si128(_mm_cmpeq_epi8(v, nul16), _mm_cmpeq_epi8(v, iac16));
    };
    // 64 bytes a step while nothing is found (one test for four loads).
    while (end - bytes >= 64) {
        __m128i any = _mm_or_si128(_mm_or_si128(either(bytes), either(bytes + 16)),
                                   _mm_or_si128(either(bytes + 32), either(bytes + 48)));
        if (_mm_movemask_epi8(any)) break;
        bytes += 64;
    }
    while (end - bytes >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
        int hit = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, nul16), _mm_cmpeq_epi8(v, iac16)));
        if (hit) return bytes + __builtin_ctz(static_cast<unsigned>(hit));
        bytes += 16;
    }
#endif
    constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    while (end - bytes >= 8) {
        uint64_t w;
        std::memcpy(&w, bytes, 8);
        uint64_t nul = (w - ones) & ~w & highs;
        uint64_t iac = (~w - ones) & w & highs;
        if (nul | iac) break;
        bytes += 8;
    }
    while (bytes < end && *bytes != 0xFF && *bytes != 0x00) ++bytes;
    return bytes;
}

uint16_t telnet_recv(telnet_ctx& t, const uint8_t* bytes, uint16_t count, telnet_sink& sink) {
    if (count == 0) return 0;
    if (t.state == TS_DATA) return take_data(t, bytes, count, sink);
    return take_command(t, bytes, count, sink);
}

bool telnet_in_command(const telnet_ctx& t) { return t.state != TS_DATA; }
