// The escape menu and its file commands.
#pragma once

#include <cstdint>

#include "console/screen.h"
#include "kanji/kanji.h"
#include "keyboard/keyboard.h"
#include "settings/settings.h"

// What the menu is given by the session it runs in: the keyboard, the
// screen, the send path, the window-size report and the run's modes.
struct menu_link {
    virtual keyboard_ctx& keys() = 0;
    virtual console_ctx& console() = 0;
    // The modes items 8 to B switch.
    virtual session_modes& modes() = 0;
    // The converters, for text sent in the locale's code.
    virtual kanji_ctx& kanji() = 0;
    // The one way bytes leave the program.
    virtual void send_data(const uint8_t* bytes, int16_t count) = 0;
    // The last send was given up by the user, with this many bytes unsent.
    virtual bool send_given_up() = 0;
    virtual uint16_t send_unsent() = 0;
    virtual void announce_window() = 0;
    // The name of a kanji code, for the receive code item.
    virtual const char* code_name(int16_t code) = 0;

  protected:
    ~menu_link() = default;
};

// What escape_menu returns: nothing more to do, the end of the connection,
// or a kind in bits 8-11 with a byte in the low eight.
constexpr int16_t MENU_DONE = 0;
constexpr int16_t MENU_QUIT = -1;
constexpr int16_t MENU_BYTE = 0x100;       // plus a byte to treat as typed
constexpr int16_t MENU_SEND_NOW = 0x200;   // send the buffered line now
constexpr int16_t MENU_KIND_MASK = 0x0F00;
constexpr int16_t MENU_BYTE_MASK = 0x00FF;
constexpr int16_t menu_kind(int16_t r) { return static_cast<int16_t>(r & MENU_KIND_MASK); }
constexpr uint8_t menu_byte(int16_t r) { return static_cast<uint8_t>(r & MENU_BYTE_MASK); }

constexpr int HEX_LINE_SIZE = 27;          // 26 characters and the end mark
constexpr int SEND_BLOCK = 4096;
constexpr int SEND_BUF_SIZE = 4098;        // the typed name, then each block
constexpr int CAPTURE_NAME_SIZE = 80;      // names of up to 79 characters

int16_t escape_menu(menu_link& link);

// Item 6: reads a line and returns 100h plus the byte its first two
// characters give, or 0 when the input has ended.
int16_t hex_entry();
// The byte of an entry line already turned to upper case.
uint8_t hex_byte(const char* line);

// How send_file reads the file: as text (CR dropped, 1Ah ends it, under
// SEND_LOCAL converted to the host's code) or as binary data, unchanged.
enum send_mode : int16_t {
    SEND_BINARY = 0,   // menu item 2
    SEND_TEXT = 1,     // menu item 3
};

void send_file(menu_link& link, send_mode mode);
void capture_start(console_ctx& con);
void capture_stop(console_ctx& con);
// The log: the capture the settings open before the connection is made,
// in the file their pattern names for this host and port. Nothing when no
// pattern is set; a name that cannot be opened is told, and the session
// goes on without it.
void log_start(console_ctx& con, const settings_record& cfg, const char* host, uint16_t port);
