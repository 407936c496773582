#include "console/output.h"
#include "menu/menu.h"
#include "menu/prompt.h"
#include "menu_texts.h"
#include "settings/text.h"

namespace {

// A character that is no hex digit counts 0.
uint8_t hex_digit(char c) {
    const int v = hex_digit_value(c);
    return static_cast<uint8_t>(v < 0 ? 0 : v);
}

}  // namespace

uint8_t hex_byte(const char* line) {
    // The end of the line counts 0, and nothing behind it is looked at.
    uint8_t high = hex_digit(line[0]);
    uint8_t low = line[0] ? hex_digit(line[1]) : 0;
    return static_cast<uint8_t>(high * 16 + low);
}

int16_t hex_entry() {
    out_text(txt::hex_prompt);
    // Only the first two characters count; the rest of a longer line is
    // dropped by the line reader.
    char line[HEX_LINE_SIZE];
    int len = 0;
    if (!read_answer(line, HEX_LINE_SIZE, &len)) return 0;
    for (char* p = line; *p; ++p)
        *p = fold_ascii(*p);
    uint8_t b = hex_byte(line);
    out_printf(txt::hex_echo, static_cast<unsigned>(b));
    return static_cast<int16_t>(MENU_BYTE + b);
}
