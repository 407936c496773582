// Stand-in until the menu lands: 1 ends the connection, anything else
// leaves.
#include "menu/menu.h"
#include "machine/machine.h"
#include "session/session.h"

int16_t escape_menu() {
    uint16_t code = 0;
    while (!poll_key(&code)) mach->wait_for_activity(1000);
    return (code & 0xFF) == '1' ? -1 : 0;
}

void send_file(int16_t) {}
void capture_start() {}
void capture_stop() {}
