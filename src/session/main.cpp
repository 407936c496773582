#include "machine/machine.h"
#include "session/session.h"

int main(int argc, char** argv) {
    mach = posix_machine();
    int status = zumoka_main(argc, argv);
    mach->exit_program(status);
}
