// The key tables, the GRPH scan table and their start-up contents.
#include <cstring>

#include "keyboard/keyboard.h"

// Scan code -> row of char_key_table for the GRPH columns: main keys give
// their unshifted character, named keys 80h + their code, FFh nothing.
const uint8_t grph_scan_table[GRPH_SCAN_CODES] = {
    0x1B, 0xFF, 0xFF, 0xFF, 0xFF,                                  // 00 ESC, 01-04
    0x35, 0x36, 0x37, 0x38, 0x39, 0x30, 0x2D, 0x5E, 0x5C,          // 05-0D 5 6 7 8 9 0 - ^ \.
    0x08, 0x09,                                                    // 0E BS, 0F TAB
    0x51, 0x57, 0x45, 0x52, 0x54, 0x59, 0x55, 0x49, 0x4F, 0x50, 0x40, 0x5B,  // 10-1B
    0x0D,                                                          // 1C RETURN
    0x41, 0x53, 0x44, 0x46, 0x47, 0x48, 0x4A, 0x4B, 0x4C, 0x3B, 0x3A, 0x5D,  // 1D-28
    0x5A, 0x58, 0x43, 0x56, 0x42, 0x4E, 0x4D, 0x2C, 0x2E, 0x2F, 0x5F,        // 29-33
    0x20, 0x8D,                                                    // 34 SPACE, 35
    0x81, 0x82, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8C, 0x8B,    // 36-3F
    0xB1, 0xB0, 0xA7, 0xA8, 0xA9, 0xAF, 0xA4, 0xA5, 0xA6, 0xAE,    // 40-49 keypad
    0xA1, 0xA2, 0xA3, 0xAD, 0xA0, 0xAA, 0xAB,                      // 4A-50 keypad
    0x8E,                                                          // 51
    0x9A, 0x9B, 0x9C, 0x9D, 0x9E,                                  // 52-56 VF1-VF5
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,                      // 57-5D
    0x8A,                                                          // 5E HOME
    0xFF, 0xFF, 0xFF,                                              // 5F-61
    0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,    // 62-6B F1-F10
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // 6C-78
    0xAC, 0xB2, 0x8D,                                              // 79 TRET, 7A PC, 7B
};

void key_tables_reset(keyboard_ctx& kb) {
    std::memset(kb.named_key_table, 0, sizeof kb.named_key_table);
    std::memset(kb.char_key_table, 0, sizeof kb.char_key_table);
    for (int i = 1; i < 256; ++i) {
        kb.char_key_table[i][COL_NORMAL][0] = static_cast<uint8_t>(i);
        kb.char_key_table[i][COL_CTRL][0] = static_cast<uint8_t>(i);
        kb.char_key_table[i][COL_SHIFT][0] = static_cast<uint8_t>(i);
    }
    // CTRL+@ opens the menu; DEL sends what the DEL key always sent.
    kb.char_key_table[0][COL_CTRL][0] = 0xFF;
    kb.char_key_table[0][COL_CTRL][1] = 0x02;
    kb.named_key_table[NK_DEL][COL_NORMAL][0] = 0x7F;
}
