// The machine kind and what follows from it: the key reader, the shift
// masks, the key tables and, on IBM PC compatibles, the language.
#include "console/output.h"
#include "keyboard/keyboard.h"
#include "keyboard_texts.h"
#include "settings/settings.h"

uint8_t machine_kind = 1;
shift_mask_set shift_masks;
read_key_fn read_key = read_key_dos;

void machine_setup() {
    machine_kind = static_cast<uint8_t>(mach->machine_query() & 0x0F);
    if (machine_kind == 0) settings.va_mode = 1;
    if (settings.va_mode) out_text(txt::va_mode_note);
    key_tables_reset();
    if (machine_kind == 0) shift_masks = {0x03, 0x10, 0x20};
    else if (machine_kind == 1) shift_masks = {0x01, 0x08, 0x10};
    read_key = machine_kind == 0 || machine_kind == 1 ? read_key_bound : read_key_dos;
    if (machine_kind == 8) settings.lang = 1;
}
