// The one record of user-settable values and the flags derived from them.
#pragma once

#include <cstdint>
#include <string>

constexpr int DATA_PATH_MAX = 80;

// Where each data file was found at start-up; empty when nowhere.
struct data_paths {
    char services[DATA_PATH_MAX + 1] = "";
    char hosts[DATA_PATH_MAX + 1] = "";
    char def[DATA_PATH_MAX + 1] = "";
    char keyfile[DATA_PATH_MAX + 1] = "";
};

// What Enter sends in character mode (a settings "newline" line).
enum newline_kind : uint8_t { NEWLINE_CRLF, NEWLINE_CR, NEWLINE_CRNUL, NEWLINE_LF };

struct settings_record {
    uint8_t show_bytes = 0;     // byte count of every block sent and received
    uint8_t show_hex = 0;       // received blocks in hexadecimal
    uint8_t show_telopt = 0;    // negotiation traces
    uint8_t va_mode = 0;        // PC-88VA mode
    uint8_t line_mode = 0;      // send a line at a time
    uint8_t use_keyfile = 1;
    uint8_t local_echo = 1;
    uint8_t capture_local = 0;  // capture file in the locale's code, not Shift_JIS
    uint8_t send_local = 0;     // text-file send reads the file in the locale's code
    int16_t lang = 0;           // 0 Japanese, 1 English, 2 terse
    uint16_t my_port = 0;
    uint8_t nego_mode = 2;      // 0 disable, 1 non-positive, 2 normal
    int16_t rx_code = 0;        // host code: a CODE_* value
    int16_t tx_code = 0;
    char key_entry[31] = "default";
    uint8_t term_len = 0;
    uint8_t term_given = 0;     // a /T option chose the type (an empty one: none)
    uint32_t term_speed[2] = {38400, 38400};  // transmit, receive
    char term_type[36] = "";
    std::string port = "23";    // service name or number
    int16_t local_port = -1;    // -1: not given by /P
    char host[256] = "";        // from a settings "host" line
    // The user's choice for each telnet option (/8, /T, /W and the "+" and
    // "-" option words); the telnet core starts from it.
    uint8_t telopt_choice[256] = {};
    data_paths paths;
    // The log: a capture opened before the connection (a settings "log"
    // line or /L), its name a pattern expanded at start-up. A name from the
    // command line is in the locale's code, one from the file Shift_JIS.
    std::string log_pattern;
    uint8_t log_pattern_local = 0;
    uint8_t timestamp = 0;      // every captured line begins with the time
    uint8_t newline = NEWLINE_CRLF;  // what Enter sends in character mode
    uint8_t fail_status = 0;    // exit status 1 when no connection was made
    // Keep-alive and reconnect (settings "keepalive" and "reconnect" lines):
    // 0 for none.
    uint32_t keepalive_s = 0;   // IAC NOP after this many seconds with nothing sent
    uint16_t reconnect_tries = 0;  // connections tried again after a drop or a failed connect
};

// The bounds of the "keepalive" and "reconnect" lines.
constexpr uint32_t KEEPALIVE_MAX_S = 86400;
constexpr uint32_t RECONNECT_MAX_TRIES = 1000;

// Filled at start-up (command line, settings file, machine kind, the
// converters' codes) and read-only from the session on: what the run may
// change lives in the session's own copy of these modes.
extern settings_record settings;

// The modes the user switches from the escape menu while connected and the
// host's WILL ECHO turns off. The session takes them from the record when
// its run is set up; from then on the run's copy is the one that counts.
struct session_modes {
    uint8_t local_echo;
    uint8_t line_mode;
    uint8_t show_bytes;
    uint8_t show_hex;
};

inline session_modes modes_of(const settings_record& r) {
    return {r.local_echo, r.line_mode, r.show_bytes, r.show_hex};
}

// Copies at most max characters of src into a field of max + 1 bytes.
void set_text_field(char* field, int max, const char* src);
// The same for a field whose width is its own size.
template <int N>
void set_text_field(char (&field)[N], const char* src) { set_text_field(field, N - 1, src); }

enum : uint8_t { TELOPT_WANTED = 0x01, TELOPT_FORBIDDEN = 0x02 };
// The telnet options the program speaks; the command line and the settings
// file name them, and the telnet core negotiates them.
enum : uint8_t {
    TO_BINARY = 0, TO_ECHO = 1, TO_SGA = 3, TO_TTYPE = 24, TO_NAWS = 31, TO_TSPEED = 32,
};

// CODE_AUTO is a receive choice only: the host's code is detected from its
// first non-ASCII bytes.
enum : int16_t { CODE_NONE = 0, CODE_JIS = 1, CODE_SJIS = 2, CODE_EUC = 3, CODE_AUTO = 4, CODE_UTF8 = 5 };
