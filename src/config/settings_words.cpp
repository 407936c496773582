// The verb and option words of the settings file.
#include <cstdint>

#include "console/output.h"
#include "config/config.h"
#include "settings/datafile.h"
#include "settings/settings.h"
#include "config_datafile_texts.h"

namespace {

struct verb_row {
    const char* long_form;
    const char* short_form;
    uint8_t settings_record::*flag;   // null: the word does nothing
};

const verb_row verb_rows[] = {
    {"BYTE", "B", &settings_record::show_bytes},
    {"HEXCHAR", "H", &settings_record::show_hex},
    {"TELOPT", "O", &settings_record::show_telopt},
    {"88VA", "A", &settings_record::va_mode},
    {"NO", ".", nullptr},
    {";", ";", nullptr},
};

// An option row adds a negotiation bit to one telnet option (by the word's
// prefix, nothing without one), sets a flag or raises a code (whatever the
// prefix).
struct option_row {
    const char* long_form;
    const char* short_form;
    int telopt;                       // -1: not a telnet option
    uint8_t settings_record::*flag;   // null with telopt -1 and no code: the word does nothing
    int16_t settings_record::*code = nullptr;
    int16_t code_value = CODE_NONE;
};

const option_row option_rows[] = {
    {"NAWS", "W", TO_NAWS, nullptr},
    {"TERMTYPE", "T", TO_TTYPE, nullptr},
    {"TERMSPEED", "S", TO_TSPEED, nullptr},
    {"BINARY", "8", TO_BINARY, nullptr},
    {"ECHO", "E", TO_ECHO, nullptr},
    {"LOCALECHO", "L", -1, &settings_record::local_echo},
    {"RX_JIS", "RJ", -1, nullptr, &settings_record::rx_code, CODE_JIS},
    {"RX_EUC", "RE", -1, nullptr, &settings_record::rx_code, CODE_EUC},
    {"RX_SJIS", "RS", -1, nullptr, &settings_record::rx_code, CODE_SJIS},
    {"RX_AUTO", "RA", -1, nullptr, &settings_record::rx_code, CODE_AUTO},
    {"RX_UTF8", "RU", -1, nullptr, &settings_record::rx_code, CODE_UTF8},
    {"TX_JIS", "XJ", -1, nullptr, &settings_record::tx_code, CODE_JIS},
    {"TX_EUC", "XE", -1, nullptr, &settings_record::tx_code, CODE_EUC},
    {"TX_SJIS", "XS", -1, nullptr, &settings_record::tx_code, CODE_SJIS},
    {"TX_UTF8", "XU", -1, nullptr, &settings_record::tx_code, CODE_UTF8},
    // Kept as a word, though nothing on this system reads it: the
    // half-width katakana keyboard mode needs no switch here.
    {"KB_ANA", "KA", -1, nullptr},
    {"CAPTURE_LOCAL", "CL", -1, &settings_record::capture_local},
    {"SEND_LOCAL", "SL", -1, &settings_record::send_local},
    {"TIMESTAMP", "TS", -1, &settings_record::timestamp},
    {"FAIL_STATUS", "FS", -1, &settings_record::fail_status},
    {"NONE", "NO", -1, nullptr},
};

// The file's code words only ever raise a code: UTF-8 wins over EUC, EUC
// over JIS and JIS over Shift_JIS in whichever order they come, as the
// flags they stand for did. Every named code wins over detection, so an
// entry for one host can name its code under a default entry that detects. The command line,
// read again after the file, sets its codes as given.
int code_rank(int16_t code) {
    switch (code) {
    case CODE_UTF8: return 5;
    case CODE_EUC: return 4;
    case CODE_JIS: return 3;
    case CODE_SJIS: return 2;
    case CODE_AUTO: return 1;
    default: return 0;
    }
}

void raise_code(int16_t& code, int16_t to) {
    if (code_rank(to) > code_rank(code)) code = to;
}

// The lines whose value is a count from 1 to a bound.
struct count_row {
    const char* keyword;
    const char* name;                  // as a message shows it
    uint32_t max;
    uint32_t settings_record::*wide = nullptr;
    uint16_t settings_record::*narrow = nullptr;
};

const count_row count_rows[] = {
    {"KEEPALIVE", "keepalive", KEEPALIVE_MAX_S, &settings_record::keepalive_s},
    {"RECONNECT", "reconnect", RECONNECT_MAX_TRIES, nullptr, &settings_record::reconnect_tries},
};

const count_row* count_row_of(const char* first) {
    for (const count_row& r : count_rows)
        if (keyword_equal(first, r.keyword)) return &r;
    return nullptr;
}

// Decimal digits only, 1 to max; 0 when the text is anything else.
uint32_t count_value(const char* text, uint32_t max) {
    uint32_t n = 0;
    if (!*text) return 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return 0;
        n = n * 10 + static_cast<uint32_t>(*p - '0');
        if (n > max) return 0;
    }
    return n;
}

}  // namespace

bool is_count_keyword(const char* first) { return count_row_of(first) != nullptr; }

void set_count(const char* first, const char* value) {
    const count_row* r = count_row_of(first);
    if (!r) return;
    uint32_t n = count_value(value, r->max);
    if (n == 0) {
        out_printf(txt::bad_count_value, r->name, value, static_cast<unsigned long>(r->max));
        return;
    }
    if (r->wide) settings.*r->wide = n;
    else settings.*r->narrow = static_cast<uint16_t>(n);
}

void set_verb(const char* word) {
    for (const verb_row& r : verb_rows) {
        if (!keyword_equal(word, r.long_form) && !keyword_equal(word, r.short_form)) continue;
        if (r.flag) settings.*r.flag = 1;
        return;
    }
    out_printf(txt::unknown_verb_word, word);
}

void set_option(const char* word) {
    char prefix = (word[0] == '+' || word[0] == '-') ? word[0] : '\0';
    const char* rest = prefix ? word + 1 : word;
    for (const option_row& r : option_rows) {
        if (!keyword_equal(rest, r.long_form) && !keyword_equal(rest, r.short_form)) continue;
        if (r.telopt >= 0) {
            if (prefix == '+') settings.telopt_choice[r.telopt] |= TELOPT_WANTED;
            else if (prefix == '-') settings.telopt_choice[r.telopt] |= TELOPT_FORBIDDEN;
        } else if (r.flag) {
            settings.*r.flag = 1;
        } else if (r.code) {
            raise_code(settings.*r.code, r.code_value);
        }
        return;
    }
    out_text(txt::unknown_option_word);
}
