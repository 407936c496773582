// Random settings files through the entry selection and every keyword, as
// start-up applies them: the "default" entries, then those of a host; the
// log's name is then expanded for that host, as the session would. One
// input in two instead writes the count lines (keepalive, reconnect) with
// values of digits, signs and letters, held against a model of the rule:
// a whole number within the bounds is set, anything else is reported once
// and changes nothing.
#include <cstdlib>
#include <algorithm>
#include <cstring>

#include "fuzz_support.h"
#include "config/config.h"
#include "menu/log_name.h"
#include "settings/datafile.h"
#include "settings/settings.h"

namespace {

// A value word of up to 15 characters that the model can read: no blanks.
std::string value_word(fuzz_input& in) {
    static const char alphabet[] = "0123456789000-+x;";
    size_t n = in.byte() % 16;
    std::string w;
    for (size_t i = 0; i < n; ++i) w += alphabet[in.byte() % (sizeof alphabet - 1)];
    return w;
}

// What the rule gives for a value: the number, or 0 when it is bad.
uint32_t model_value(const std::string& w, uint32_t max) {
    if (w.empty() || w.find_first_not_of("0123456789") != std::string::npos) return 0;
    // Leading zeros count for nothing.
    std::string digits = w.substr(std::min(w.find_first_not_of('0'), w.size()));
    if (digits.size() > 10) return 0;
    unsigned long long n = std::strtoull(digits.c_str(), nullptr, 10);
    return n >= 1 && n <= max ? static_cast<uint32_t>(n) : 0;
}

void count_lines(fuzz_input& in) {
    sim_machine& m = fresh_program();
    struct line { const char* keyword; uint32_t max; std::string value; };
    line lines[] = {{"keepalive", KEEPALIVE_MAX_S, value_word(in)}, {"ReConnect", RECONNECT_MAX_TRIES, value_word(in)}};
    if (in.byte() & 1) std::swap(lines[0], lines[1]);
    std::string text = "[default]\n", want_out;
    uint32_t want_keepalive = 0, want_tries = 0;
    bool cut = false;   // a line without its value ends the entry
    for (const line& l : lines) {
        text += std::string(l.keyword) + " " + l.value + "\n";
        if (cut) continue;
        if (l.value.empty()) {
            cut = true;
            continue;
        }
        uint32_t v = model_value(l.value, l.max);
        bool keepalive = l.max == KEEPALIVE_MAX_S;
        if (v == 0) {
            want_out += "bad " + std::string(keepalive ? "keepalive" : "reconnect") + ": " + l.value + " (1-" +
                        std::to_string(l.max) + ")\n";
        } else if (keepalive) {
            want_keepalive = v;
        } else {
            want_tries = v;
        }
    }
    text += "port 99\n";
    std::strcpy(settings.paths.def, fuzz_scratch_file("def", text).c_str());
    apply_settings_file(nullptr);
    if (settings.keepalive_s != want_keepalive || settings.reconnect_tries != want_tries || m.out != want_out)
        std::abort();
    if (settings.port != (cut ? "23" : "99")) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input in{data, size};
    if (size > 0 && (data[0] & 0x80)) {
        in.byte();
        count_lines(in);
        return 0;
    }
    sim_machine& m = fresh_program();
    std::string host = in.take(in.byte() % 32);
    host = host.substr(0, host.find('\0'));
    std::strcpy(settings.paths.def, fuzz_scratch_file("def", in.rest()).c_str());
    apply_settings_file(host.c_str());
    fuzz_check_terminal_safe(m);
    // Text fields stay terminated within their size; counts within bounds.
    if (settings.key_entry[30] != '\0' || settings.term_type[35] != '\0' ||
        settings.host[255] != '\0' || settings.term_len > 35)
        std::abort();
    // A value word is at most a line; the newline is one the table has.
    if (settings.log_pattern.size() > DATA_LINE_MAX || settings.newline > NEWLINE_LF) std::abort();
    std::tm t{};
    t.tm_year = 124;
    t.tm_mday = 1;
    char name[LOG_NAME_MAX + 1];
    int n = expand_log_name(settings.log_pattern.c_str(), host.c_str(), 2323, t, name, sizeof name);
    if (n >= 0 && (static_cast<size_t>(n) != std::strlen(name) || n > static_cast<int>(LOG_NAME_MAX)))
        std::abort();
    // The host never adds a directory: without a '/' or a conversion of its
    // own the pattern names a file here, whatever the host holds.
    if (n > 0 && settings.log_pattern.find_first_of("/%") == std::string::npos && std::strchr(name, '/'))
        std::abort();
    if (settings.keepalive_s > KEEPALIVE_MAX_S || settings.reconnect_tries > RECONNECT_MAX_TRIES) std::abort();
    return 0;
}
