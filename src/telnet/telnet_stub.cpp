// Stand-in until negotiation lands: commands are taken out of the data and
// left unanswered.
#include <cstring>
#include <initializer_list>

#include "telnet/telnet.h"

uint8_t opt_state[256];

void opt_state_init() {
    std::memset(opt_state, OS_FORBIDDEN, sizeof opt_state);
    for (uint8_t o : {TO_TSPEED, TO_TTYPE, TO_SGA, TO_NAWS, TO_BINARY, TO_ECHO}) opt_state[o] = 0;
}

uint16_t telnet_cmd(const uint8_t*, uint16_t, int16_t* iac_state) {
    *iac_state = 0;
    return 1;
}

void send_telnet_cmd(uint8_t, uint8_t, const char*) {}
void offer_options() {}
void send_term_type() {}
void send_term_speed() {}
void send_naws() {}
void telnet_state_reset() {}
