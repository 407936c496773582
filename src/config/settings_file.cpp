// The settings file ZUMOKA.DEF: named entries applied at start-up.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/config.h"
#include "console/output.h"
#include "settings/datafile.h"
#include "settings/newline.h"
#include "settings/settings.h"
#include "config_datafile_texts.h"

namespace {


bool read_line(FILE* file, char (&line)[DATA_LINE_MAX + 1]) {
    return read_data_line(line, sizeof line, file);
}

bool is_header(const char* line) {
    while (*line && is_word_blank(*line)) ++line;
    return *line == '[';
}

bool ends_name(char c) { return is_word_blank(c) || std::strchr("[].,/:", c) != nullptr; }

// The entry name of a header line into name; false when it has none.
bool header_name(const char* line, char (&name)[DATA_LINE_MAX + 1]) {
    const char* p = std::strchr(line, '[') + 1;
    while (*p && ends_name(*p)) ++p;
    size_t n = 0;
    while (p[n] && !ends_name(p[n])) ++n;
    std::memcpy(name, p, n);
    name[n] = '\0';
    return n > 0;
}

enum class body_line { go_on, end };

// Applies one body line; end when the body stops at it.
body_line apply_body_line(char* p) {
    char* first = next_word(p);
    if (!first || first[0] == ';') return body_line::go_on;
    if (first[0] == '[') return body_line::end;
    if (keyword_prefix(first, "VERB")) {
        while (char* w = next_word(p)) set_verb(w);
        return body_line::go_on;
    }
    if (keyword_prefix(first, "OPT")) {
        while (char* w = next_word(p)) set_option(w);
        return body_line::go_on;
    }
    if (is_count_keyword(first)) {
        // Like the other valued lines: without its value the entry ends.
        char* value = next_word(p);
        if (!value) return body_line::end;
        set_count(first, value);
        return body_line::go_on;
    }
    enum { KW_KEY, KW_TERM, KW_PORT, KW_MYPORT, KW_HOST, KW_LOG, KW_NEWLINE, KW_OTHER } kw = KW_OTHER;
    if (keyword_equal(first, "KEY")) kw = KW_KEY;
    else if (keyword_equal(first, "TERM")) kw = KW_TERM;
    else if (keyword_equal(first, "PORT")) kw = KW_PORT;
    else if (keyword_equal(first, "MYPORT")) kw = KW_MYPORT;
    else if (keyword_equal(first, "HOST")) kw = KW_HOST;
    else if (keyword_equal(first, "LOG")) kw = KW_LOG;
    else if (keyword_equal(first, "NEWLINE")) kw = KW_NEWLINE;
    if (kw == KW_OTHER) return body_line::go_on;

    // A keyword without its value ends the entry here.
    char* value = next_word(p);
    if (!value) return body_line::end;
    switch (kw) {
    case KW_KEY: set_text_field(settings.key_entry, value); break;
    case KW_TERM:
        set_text_field(settings.term_type, value);
        settings.term_len = static_cast<uint8_t>(std::strlen(settings.term_type));
        break;
    case KW_PORT: settings.port = value; break;
    case KW_MYPORT: settings.my_port = static_cast<uint16_t>(std::strtol(value, nullptr, 10)); break;
    case KW_HOST: set_text_field(settings.host, value); break;
    case KW_LOG:
        settings.log_pattern = value;
        settings.log_pattern_local = 0;
        break;
    case KW_NEWLINE:
        if (!newline_named(value, settings.newline)) out_printf(txt::unknown_newline_word, value);
        break;
    case KW_OTHER: break;
    }
    return body_line::go_on;
}

}  // namespace

void read_entry_body(FILE* file) {
    char line[DATA_LINE_MAX + 1];
    // A header ends the body and has then been read: the caller goes on
    // after it, so an entry right after an applied one is not looked at.
    while (read_line(file, line))
        if (apply_body_line(line) == body_line::end) return;
}

int apply_entries(const char* name) {
    FILE* file = open_data_file(settings.paths.def);
    if (!file) return 0;
    int applied = 0;
    char line[DATA_LINE_MAX + 1];
    char entry[DATA_LINE_MAX + 1];
    while (read_line(file, line)) {
        if (!is_header(line) || !header_name(line, entry)) continue;
        if (!keyword_prefix(entry, name)) continue;
        read_entry_body(file);
        ++applied;
    }
    std::fclose(file);
    return applied;
}

void apply_settings_file(const char* host_arg) {
    apply_entries("default");
    if (host_arg) apply_entries(host_arg);
}
