#include <cstdio>

#include "console/output.h"
#include "console/screen.h"
#include "menu/menu.h"
#include "menu/prompt.h"
#include "menu_texts.h"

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
    // Not inherited by the child interpreter of the menu.
    FILE* f = len < CAPTURE_NAME_SIZE && file_name_usable(name) ? std::fopen(name, "abe") : nullptr;
    if (!f) {
        out_named(txt::capture_cannot_open, name);
        return;
    }
    con.capture_file = f;
    out_text(txt::capture_started);
}

void capture_stop(console_ctx& con) {
    if (!con.capture_file) return;
    std::fclose(con.capture_file);
    con.capture_file = nullptr;
    out_text(txt::capture_stopped);
}
