#include <cstdio>

#include "console/output.h"
#include "console/screen.h"
#include "menu/menu.h"
#include "menu/prompt.h"
#include "machine/machine.h"
#include "menu_texts.h"
#include "settings/settings.h"

void capture_start(console_ctx& con) {
    if (con.capture_file) {
        out_text(txt::capture_running);
        return;
    }
    out_text(txt::capture_prompt);
    // One byte more than a name may have, so a longer name is noticed
    // rather than cut into the name of some other file.
    char name[CAPTURE_NAME_SIZE + 1];
    int len = 0;
    if (!read_file_name(name, sizeof name, &len)) return;
    FILE* f = len < CAPTURE_NAME_SIZE && file_name_usable(name) ? mach->open_user_file(name, UF_APPEND) : nullptr;
    if (!f) {
        out_named(txt::capture_cannot_open, name);
        return;
    }
    con.capture_file = f;
    con.capture_in_local = settings.capture_local != 0;
    con.capture_carry = text_carry{};
    if (con.capture_in_local) out_printf(txt::capture_started_local, mach->local_code_name());
    else out_text(txt::capture_started);
}

void capture_stop(console_ctx& con) {
    if (!con.capture_file) return;
    std::fclose(con.capture_file);
    con.capture_file = nullptr;
    out_text(txt::capture_stopped);
}
