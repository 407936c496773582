#include "machine/machine.h"
#include "session/session.h"

int main(int argc, char** argv) {
    mach = posix_machine();
    // Static: exit_program leaves without unwinding.
    static session_ctx s;
    int status = zumoka_main(s, argc, argv);
    mach->exit_program(status);
}
