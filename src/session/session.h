// The session: start-up, the one connection, the session loop and the send
// path.
#pragma once

#include <cstdint>

// Key codes above the keyboard layer.
constexpr uint16_t KEY_MENU = 0x100;
constexpr uint16_t KEY_NUL = 0x200;

constexpr uint16_t RX_BLOCK = 320;
constexpr uint16_t LINE_BUF_SIZE = 160;

extern uint8_t rx_buf[RX_BLOCK];
extern uint8_t* rx_ptr;
extern uint16_t rx_left;
extern int16_t iac_state;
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
int16_t poll_key(uint16_t* code);
int16_t esc_pressed();
// Position of the first FFh or NUL byte in the run, or just past it.
const uint8_t* scan_to_iac(const uint8_t* bytes, uint16_t count);

// Start-up and the session driver.
int zumoka_main(int argc, char** argv);
int16_t resolve_remote(const char* host_text, const char* port_text);
void session_run();

extern char* remote_addr_text;
extern int16_t remote_port;

// Resets the loop's and the driver's state (tests).
void session_state_reset();
