// Message sets: a message with variants is two or three texts, and the one at
// position lang (0 Japanese, 1 English, 2 terse) is printed.
#pragma once

struct msg_set {
    const char* text[3];   // text[2] null for the sets of two texts
};

// The text for the current lang. Sets of two texts show their English text
// for lang 2; a lang outside 0..2 is taken as Japanese.
const char* msg(const msg_set& set);

extern const msg_set msg_host_unknown;
extern const msg_set msg_remote_host;
extern const msg_set msg_send_prompt;
extern const msg_set msg_cannot_open;
extern const msg_set msg_send_done;
extern const msg_set msg_connected;
extern const msg_set msg_closing;
extern const msg_set msg_closed;
extern const msg_set msg_bad_port;
extern const msg_set msg_rx_code;
extern const msg_set msg_reconnect;   // seconds of the pause, the try, the tries     // the detected receive code, by its name

// Connection-failure reasons 0..5: Japanese, English and terse texts.
struct reason_row {
    const char* ja;
    const char* en;
    const char* terse;
};
constexpr int REASON_ROWS = 6;
extern const reason_row reason_text[REASON_ROWS];

// The row for a reason code; codes above 5 get a row of their own that
// names the code as unknown.
const reason_row& reason_for(int code);
