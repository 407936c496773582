// Random settings files through the entry selection and every keyword, as
// start-up applies them: the "default" entries, then those of a host; the
// log's name is then expanded for that host, as the session would.
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "config/config.h"
#include "menu/log_name.h"
#include "settings/datafile.h"
#include "settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input in{data, size};
    sim_machine& m = fresh_program();
    std::string host = in.take(in.byte() % 32);
    host = host.substr(0, host.find('\0'));
    std::strcpy(settings.paths.def, fuzz_scratch_file("def", in.rest()).c_str());
    apply_settings_file(host.c_str());
    fuzz_check_terminal_safe(m);
    // Text fields stay terminated within their size.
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
    return 0;
}
