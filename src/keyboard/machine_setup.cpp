// The machine kind and what follows from it: the key reader, the shift
// masks, the key tables and, on IBM PC compatibles, the language.
// Run at start-up, before the session, which only reads the record.
#include "console/output.h"
#include "keyboard/keyboard.h"
#include "keyboard_texts.h"
#include "settings/settings.h"
#include "teen/teen.h"

void machine_setup(keyboard_ctx& kb) {
    kb.machine_kind = static_cast<uint8_t>(teen_machine_kind() & MK_KIND_MASK);
    if (kb.machine_kind == MK_PC88VA) settings.va_mode = 1;
    if (settings.va_mode) out_text(txt::va_mode_note);
    key_tables_reset(kb);
    if (machine_is_nec(kb.machine_kind)) kb.shift_masks = shift_bits_of(kb.machine_kind);
    kb.read_key = machine_is_nec(kb.machine_kind) ? read_key_bound : read_key_dos;
    if (kb.machine_kind == MK_IBMPC) settings.lang = 1;
}
