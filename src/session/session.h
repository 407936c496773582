// The session: start-up, the one connection, the session loop and the send
// path.
#pragma once

#include <cstdint>

#include "kanji/kanji.h"

// Key codes above the keyboard layer.
constexpr uint16_t KEY_MENU = 0x100;
constexpr uint16_t KEY_NUL = 0x200;

constexpr uint16_t RX_BLOCK = 320;
constexpr uint16_t LINE_BUF_SIZE = 160;

extern uint8_t rx_buf[RX_BLOCK];
extern uint8_t* rx_ptr;
extern uint16_t rx_left;
extern uint8_t line_buf[LINE_BUF_SIZE];
extern uint16_t line_len;

// The session loop; returns when the user quits from the menu or the
// connection has closed and no data is left.
int16_t recv_pump();
int16_t key_pump();
// Ends a gathering of sends that the last key_pump left on (tests).
void key_pump_reset();
// The one way bytes leave the program.
void send_data(const uint8_t* bytes, int16_t count);
// Set by send_data when the user gave up a send with ESC; a file send then
// stops instead of going on with its next block.
extern bool send_given_up;
// How many bytes of that send stayed unsent.
extern uint16_t send_unsent;
int16_t poll_key(uint16_t* code);
int16_t esc_pressed();

// The telnet core of the run: the loop hands it the received blocks, and
// the menu's window-size item goes through it.
struct telnet_ctx;
struct telnet_sink;
telnet_ctx& session_telnet();
telnet_sink& session_telnet_sink();
void session_announce_window();

// Start-up and the session driver.
int zumoka_main(int argc, char** argv);
int16_t resolve_remote(const char* host_text, const char* port_text);
void session_run();

extern char* remote_addr_text;
extern int16_t remote_port;

// The converters of the run, chosen at start-up from the settings record's
// codes; they write to the screen (screen_write) and to the host
// (send_data).
extern kanji_ctx session_kanji;
void select_session_converters();

// Host text found in a received block (the loop's runs of data, the telnet
// parser's data bytes) goes to show_received: through the receive converter
// to the screen. A reference so that the telnet tests can take the text
// before conversion.
using received_fn = void (*)(const uint8_t* bytes, int16_t len);
extern received_fn show_received;
void show_converted(const uint8_t* bytes, int16_t len);
// While the receive code is being detected, bytes may be held: whether any
// are, and showing them (a quiet host, a connection that ends).
bool received_held();
void flush_received();
// Typed text through the transmit converter to the host.
void send_typed(const uint8_t* bytes, int16_t len);

// Resets the loop's and the driver's state (tests).
void session_state_reset();
