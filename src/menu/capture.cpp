#include <cstdio>
#include <string>

#include "console/output.h"
#include "console/screen.h"
#include "menu/log_name.h"
#include "menu/menu.h"
#include "menu/prompt.h"
#include "machine/machine.h"
#include "menu_texts.h"
#include "settings/settings.h"

namespace {

// A text of the program's Shift_JIS (a settings file's, a host argument
// as the program holds it) in the locale's code, as the file system
// names files.
std::string local_text(const std::string& sjis) {
    std::string out(SJIS_TO_LOCAL_MAX(sjis.size()), '\0');
    text_carry carry;
    size_t n = mach->sjis_to_local(carry, reinterpret_cast<const uint8_t*>(sjis.data()), sjis.size(),
                                   reinterpret_cast<uint8_t*>(out.data()));
    out.resize(n);
    return out;
}

void tell_started(const console_ctx& con) {
    if (con.capture_in_local) out_printf(txt::capture_started_local, mach->local_code_name());
    else out_text(txt::capture_started);
}

}  // namespace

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
    capture_begin(con, f);
    tell_started(con);
}

void log_start(console_ctx& con, const settings_record& cfg, const char* host, uint16_t port) {
    if (cfg.log_pattern.empty() || con.capture_file) return;
    std::string pattern = cfg.log_pattern_local ? cfg.log_pattern : local_text(cfg.log_pattern);
    wall_time now;
    mach->local_time(now);
    char name[LOG_NAME_MAX + 1];
    int len = pattern.size() <= LOG_PATTERN_MAX
                  ? expand_log_name(pattern.c_str(), local_text(host).c_str(), port, now.tm, name, sizeof name)
                  : -1;
    bool usable = len > 0 && file_name_usable(name);
    FILE* f = usable ? mach->open_user_file(name, UF_APPEND) : nullptr;
    if (!f) {
        // A name that is none (a conversion gave a line end) is told by
        // its pattern.
        out_named(txt::capture_cannot_open, usable ? name : pattern.c_str());
        return;
    }
    capture_begin(con, f);
    out_named(txt::log_file, name);
    tell_started(con);
}

void capture_stop(console_ctx& con) {
    if (!con.capture_file) return;
    std::fclose(con.capture_file);
    con.capture_file = nullptr;
    out_text(txt::capture_stopped);
}
