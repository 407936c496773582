// Telnet commands from the host: option state, negotiation and
// subnegotiation replies.
#pragma once

#include <cstdint>

enum : uint8_t {
    TN_SE = 240, TN_SB = 250, TN_WILL = 251, TN_WONT = 252, TN_DO = 253, TN_DONT = 254,
    TN_IAC = 255,
};
enum : uint8_t {
    TO_BINARY = 0, TO_ECHO = 1, TO_SGA = 3, TO_TTYPE = 24, TO_NAWS = 31, TO_TSPEED = 32,
};
enum : uint8_t {
    OS_WILL_SEEN = 0x01, OS_WONT_SEEN = 0x02, OS_DO_SEEN = 0x04, OS_DONT_SEEN = 0x08,
    OS_AGREED = 0x10, OS_REFUSED = 0x20, OS_WANTED = 0x40, OS_FORBIDDEN = 0x80,
};

extern uint8_t opt_state[256];

// The command being collected: IAC, command, option and, for the
// TERMINAL-TYPE and TERMINAL-SPEED requests, three more bytes. The option
// place keeps the last option after a command is done.
constexpr uint16_t CMD_BUF_SIZE = 6;
extern uint8_t cmd_buf[CMD_BUF_SIZE];
extern uint16_t cmd_len;

// Every option forbidden but the six that the program speaks.
void opt_state_init();

// Takes the unconsumed bytes of a receive block while a command is being
// collected; returns how many it consumed (at least one) and sets
// *iac_state to 0 when the command is complete.
uint16_t telnet_cmd(const uint8_t* bytes, uint16_t count, int16_t* iac_state);
void send_telnet_cmd(uint8_t verb, uint8_t option, const char* text);
void offer_options();

void send_term_type();
void send_term_speed();
void send_naws();

// Answers a complete WILL, WONT, DO or DONT by the negotiation policy.
void reply_to_verb(uint8_t verb, uint8_t option);

// Resets the command collection (tests).
void telnet_state_reset();
