#include "test_support.h"

#include "console/screen.h"
#include "keyboard/keyboard.h"
#include "session/session.h"
#include "settings/settings.h"

sim_machine& fresh_program() {
    sim_machine& m = sim_install();
    settings = {};
    session_state_reset();
    keyboard_state_reset();
    if (capture_file) { std::fclose(capture_file); capture_file = nullptr; }
    machine_kind = 1;
    select_session_converters();
    return m;
}
