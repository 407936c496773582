#include "machine/machine.h"

machine* mach = nullptr;
