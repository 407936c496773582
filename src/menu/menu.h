// The escape menu and its file commands.
#pragma once

#include <cstdint>

int16_t escape_menu();
void send_file(int16_t mode);    // 1 text, anything else binary
void capture_start();
void capture_stop();
