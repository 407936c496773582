// The telnet protocol core: the receive machine, the option state and its
// negotiation, and the subnegotiation reports. It does no I/O: it takes
// bytes and its context, and hands everything it produces to a sink.
#pragma once

#include <cstdint>

#include "settings/settings.h"

enum : uint8_t {
    TN_SE = 240, TN_NOP = 241, TN_DM = 242, TN_GA = 249, TN_SB = 250,
    TN_WILL = 251, TN_WONT = 252, TN_DO = 253, TN_DONT = 254, TN_IAC = 255,
};
// What was seen of an option, the recorded refusals and the user's choice.
// Bits are only ever added.
enum : uint8_t {
    OS_WILL_SEEN = 0x01, OS_WONT_SEEN = 0x02, OS_DO_SEEN = 0x04, OS_DONT_SEEN = 0x08,
    OS_REFUSED = 0x20, OS_WANTED = 0x40, OS_FORBIDDEN = 0x80,
};

// One direction of an option, as RFC 1143 keeps it: the program's side (it
// sends WILL, the host DO) and the host's side (the host sends WILL, the
// program DO) are settled apart. The program never takes an option back,
// so the queue of RFC 1143 is not needed and a side once on stays on.
enum opt_side : uint8_t {
    SIDE_NO,     // off, nothing asked
    SIDE_ASKED,  // the program offered it; the host's answer is awaited
    SIDE_YES,    // on
};

// Where the receive machine stands between two bytes.
enum telnet_rx_state : uint8_t {
    TS_DATA,        // plain text
    TS_IAC_SEEN,    // an IAC is next in the block, not yet taken
    TS_IAC,         // IAC taken; the command byte comes next
    TS_WILL,        // a verb taken; its option comes next
    TS_WONT,
    TS_DO,
    TS_DONT,
    TS_SB,          // SB taken; the option comes next
    TS_SB_REQUEST,  // a TERMINAL-TYPE or TERMINAL-SPEED request, its body
};

// The IAC, the command byte, the option and, for the TERMINAL-TYPE and
// TERMINAL-SPEED requests, three more bytes. The option place keeps the last
// option after a command is done (the ignored-command trace shows it).
constexpr uint16_t TELNET_CMD_MAX = 6;

struct telnet_ctx {
    const settings_record* cfg = nullptr;  // traces, nego_mode, terminal type and speed
    uint8_t opt_state[256] = {};           // OS_* bits
    opt_side us[256] = {};                 // the program performs the option
    opt_side him[256] = {};                // the host performs it
    uint8_t cmd_buf[TELNET_CMD_MAX] = {};
    uint16_t cmd_len = 0;
    telnet_rx_state state = TS_DATA;
    uint16_t naws_columns = 80;            // the last window size reported
    uint16_t naws_rows = 24;
};

// Where the core's output goes: the session's session_link is the real
// one, the tests plug in one that records. Every call is made from inside
// one of the functions below, on the caller's flow; the bytes are the
// core's own and valid only for the call.
struct telnet_sink {
    // Host text: the data between the commands, in the host's code, with a
    // NUL dropped and a doubled IAC as one FFh byte. count is at least 1.
    // At most once per telnet_recv call; the text before a command always
    // comes before anything the command produces.
    virtual void show(const uint8_t* bytes, uint16_t count) = 0;
    // One whole message for the host: a three-byte command, or a complete
    // subnegotiation report with its IAC bytes doubled. It goes out as it
    // is, before anything a later call hands on; several may come in one
    // step. Nothing is expected back: the core goes on as if it was
    // sent, also when it could not be.
    virtual void send(const uint8_t* bytes, uint16_t count) = 0;
    // A negotiation trace, NUL-terminated and ready to print as it is (its
    // own line end where it has one). Called only while traces are on; one
    // that tells of a send comes after it. Several may come in one step.
    virtual void trace(const char* text) = 0;
    // The window size to report: asked just before each NAWS report; the
    // sink writes the columns and rows over the ones last reported, which
    // the core passes in.
    virtual void window_size(uint16_t& columns, uint16_t& rows) = 0;
    // Whether the program echoes typed text itself at this moment: asked
    // when the host's DO ECHO is answered by it.
    virtual bool local_echo() = 0;
    // The host's WILL ECHO has been accepted: the host echoes from now on,
    // and the program stops. Called before the reply, for every WILL ECHO
    // accepted, a repeated one too.
    virtual void host_echoes() = 0;

  protected:
    ~telnet_sink() = default;
};

// Every option forbidden but the six the program speaks, then the user's
// choices from the settings record.
void telnet_init(telnet_ctx& t, const settings_record& cfg);

// Handles one piece of the unconsumed bytes (count at least 1): a dropped
// NUL, a run of text, or as much of a command as the bytes hold. Returns
// how many bytes it consumed; 0 only when it has just met an IAC, which the
// next call takes.
uint16_t telnet_recv(telnet_ctx& t, const uint8_t* bytes, uint16_t count, telnet_sink& sink);
bool telnet_in_command(const telnet_ctx& t);

// Position of the first FFh or NUL byte in the run, or just past it.
const uint8_t* scan_to_iac(const uint8_t* bytes, uint16_t count);

// The program's own offers when the connection starts: every wanted option
// that is not forbidden.
void offer_options(telnet_ctx& t, telnet_sink& sink);
// Asks the host for one option (DO for BINARY and ECHO, WILL for the
// others) unless it is forbidden, on, or asked for already.
void offer_option(telnet_ctx& t, telnet_sink& sink, uint8_t option);
// IAC verb option; then the text (formatted with the option) and the send
// trace when traces are on.
void send_telnet_cmd(telnet_ctx& t, telnet_sink& sink, uint8_t verb, uint8_t option,
                     const char* text);
// Answers a complete WILL, WONT, DO or DONT by the option table.
void negotiate(telnet_ctx& t, telnet_sink& sink, uint8_t verb, uint8_t option);

void send_term_type(telnet_ctx& t, telnet_sink& sink);
void send_term_speed(telnet_ctx& t, telnet_sink& sink);
// The window size when NAWS is agreed: after DO NAWS, and when the window
// has changed.
void send_naws(telnet_ctx& t, telnet_sink& sink);
// The menu's window-size item: the report once NAWS is on, the offer
// before (none while one is awaited or NAWS is forbidden).
void announce_window_size(telnet_ctx& t, telnet_sink& sink);
