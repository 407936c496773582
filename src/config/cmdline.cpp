/*
 * Turns the argument list into fields of the shared settings record. parse_command_line sends each
 * argument that starts with a dash or slash to apply_option, and hands the others back as host and
 * port. It may run more than once: options are applied again on every pass, so they can override
 * what was set in between, while the host and port are taken on the first pass only. Anything it
 * cannot place ends the program through show_usage.
 */
#include "config/cmdline.h"

#include <cstdlib>

#include "console/output.h"
#include "machine/machine.h"
#include "settings/settings.h"
#include "settings/text.h"
#include "config_texts.h"
#include "version.h"

namespace {

// The bit is added, not assigned, so a TELOPT_FORBIDDEN bit already set by the settings file stays
// beside it.
void want_option(uint8_t option) { settings.telopt_choice[option] |= TELOPT_WANTED; }

// The value of /M and /P: leading digits after optional blanks and a sign.
int16_t decimal_value(const char* text) {
    // Text without digits gives 0, so a bare /M selects language 0.
    return static_cast<int16_t>(std::strtol(text, nullptr, 10));
}

// Applies one option; false when it is not one.
bool apply_option(const char* arg) {
    // A lone "-" has no letter to skip, so value stops at the terminator instead of pointing past
    // it.
    const char* value = arg[1] ? arg + 2 : arg + 1;
    char sub = arg[1] ? fold_ascii(arg[2]) : '\0';
    switch (fold_ascii(arg[1])) {
    case '8': want_option(TO_BINARY); return true;
    case 'J':
        settings.rx_code = CODE_EUC;
        settings.tx_code = CODE_EUC;
        return true;
    case 'F': settings.fail_status = 1; return true;
    case 'K': set_text_field(settings.key_entry, value); return true;
    case 'L':
        // Kept as typed: a file name in the locale's code (see is_log_option).
        settings.log_pattern = value;
        settings.log_pattern_local = 1;
        return true;
    case 'M': settings.lang = decimal_value(value); return true;
    case 'N': settings.use_keyfile = 0; return true;
    case 'O':
        // /O0 and /O- give 0, /O1 gives 1, and everything else, a bare /O included, gives 2.
        settings.nego_mode = (sub == '0' || sub == '-') ? 0 : sub == '1' ? 1 : 2;
        return true;
    case 'P': settings.local_port = decimal_value(value); return true;
    case 'R':
        switch (sub) {
        case 'J': settings.rx_code = CODE_JIS; return true;
        case 'S': settings.rx_code = CODE_SJIS; return true;
        case 'E': settings.rx_code = CODE_EUC; return true;
        case 'A': settings.rx_code = CODE_AUTO; return true;
        case 'U': settings.rx_code = CODE_UTF8; return true;
        case '0': mach->stdout_binary(); return true;
        default: return false;
        }
    case 'U':
        // Codes are plainly assigned, so the later option wins: /U /XS receives UTF-8 but sends
        // Shift_JIS.
        settings.rx_code = CODE_UTF8;
        settings.tx_code = CODE_UTF8;
        return true;
    case 'T':
        settings.term_given = 1;
        set_text_field(settings.term_type, value);
        // Measured on the stored field, not on value, so the length matches what the field really
        // holds.
        settings.term_len = static_cast<uint8_t>(std::char_traits<char>::length(settings.term_type));
        want_option(TO_TTYPE);
        return true;
    case 'V':
        switch (sub) {
        case 'B': settings.show_bytes = 1; return true;
        case 'H': settings.show_hex = 1; return true;
        case 'O': settings.show_telopt = 1; return true;
        case 'A': settings.va_mode = 1; return true;
        default: return false;
        }
    case 'W': want_option(TO_NAWS); return true;
    case 'X':
        switch (sub) {
        case 'J': settings.tx_code = CODE_JIS; return true;
        case 'S': settings.tx_code = CODE_SJIS; return true;
        case 'E': settings.tx_code = CODE_EUC; return true;
        case 'U': settings.tx_code = CODE_UTF8; return true;
        case '0': mach->stdin_binary(); return true;
        default: return false;
        }
    default: return false;
    }
}

}  // namespace

int parse_command_line(int argc, char** argv, const char** host_arg, const char** port_arg,
                       int16_t& positionals_taken) {
    // Counts the plain arguments of this pass: the first is the host, the second the port, a third
    // brings up the usage text. Without them the caller's pointers stay untouched.
    int plain = 0;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] == '-' || arg[0] == '/') {
            if (!apply_option(arg)) show_usage();
            continue;
        }
        if (positionals_taken) continue;
        if (plain == 0) *host_arg = arg;
        else if (plain == 1) *port_arg = arg;
        else show_usage();
        ++plain;
    }
    positionals_taken = 1;
    return 0;
}

void show_usage() {
    out_printf(txt::banner_1, ZUMOKA_VERSION);
    out_text(txt::banner_2);
    out_text(txt::banner_3);
    // Depends on the options applied so far: /M1 before a bad option gives the English text.
    out_text(settings.lang == 1 || settings.lang == 2 ? txt::usage_en : txt::usage_ja);
    // Must not return, since running on into the line below is undefined.
    mach->exit_program(255);
    __builtin_unreachable();
}
