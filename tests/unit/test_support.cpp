#include "test_support.h"

#include <memory>

#include "settings/settings.h"

namespace {

// The test's run; every fresh_program replaces it with a new one.
std::unique_ptr<session_ctx> current;

}  // namespace

session_ctx& ctx() {
    if (!current) current = std::make_unique<session_ctx>();
    return *current;
}

void set_machine_kind(uint8_t kind) {
    ctx().keys.machine_kind = kind;
    ctx().console.va_console = kind == MK_PC88VA;
}

sim_machine& fresh_program() {
    sim_machine& m = sim_install();
    // The data files stay where the test put them.
    const data_paths paths = settings.paths;
    settings = {};
    settings.paths = paths;
    if (current && current->console.capture_file) std::fclose(current->console.capture_file);
    current = std::make_unique<session_ctx>();
    select_session_converters(ctx());
    session_setup(ctx(), settings);
    return m;
}
