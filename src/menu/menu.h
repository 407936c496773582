// The escape menu and its file commands.
#pragma once

#include <cstdint>

// Menu results besides 0 (nothing more to do) and -1 (end the connection).
constexpr int16_t MENU_BYTE = 0x100;       // plus a byte to treat as typed
constexpr int16_t MENU_SEND_NOW = 0x200;   // send the buffered line now

constexpr int HEX_LINE_SIZE = 27;          // 26 characters and the end mark
constexpr int SEND_BLOCK = 4096;
constexpr int SEND_BUF_SIZE = 4098;        // the typed name, then each block
constexpr int CAPTURE_NAME_SIZE = 80;      // names of up to 79 characters

int16_t escape_menu();

// Item 6: reads a line and returns 100h plus the byte its first two
// characters give, or 0 when the input has ended.
int16_t hex_entry();
// The byte of an entry line already turned to upper case.
uint8_t hex_byte(const char* line);

void send_file(int16_t mode);    // 1 text, anything else binary
void capture_start();
void capture_stop();
