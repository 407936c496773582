/*
 * Defines the shared back-end pointer and the default local clock.
 */
#include "machine/machine.h"

#include <time.h>

machine* mach = nullptr;

void machine::local_time(wall_time& t) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    localtime_r(&now.tv_sec, &t.tm);
    // Division truncates, so 999999999 ns gives 999, not 1000.
    t.ms = static_cast<uint16_t>(now.tv_nsec / 1000000);
}
