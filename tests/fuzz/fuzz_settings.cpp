// Random settings files through the entry selection and every keyword, as
// start-up applies them: the "default" entries, then those of a host.
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "config/config.h"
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
    return 0;
}
