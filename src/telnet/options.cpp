/*
 * Resets the option flag table, leaving six options not forbidden.
 */
#include <cstring>
#include <initializer_list>

#include "telnet/telnet.h"

uint8_t opt_state[256];

void opt_state_init() {
    // Must precede the loop, or its zeros are lost.
    std::memset(opt_state, OS_FORBIDDEN, sizeof opt_state);
    for (uint8_t o : {TO_TSPEED, TO_TTYPE, TO_SGA, TO_NAWS, TO_BINARY, TO_ECHO}) opt_state[o] = 0;
}
