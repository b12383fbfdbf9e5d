// The process-wide default work counter.
#include "runtime/core.h"

namespace {
TickCounter detclock_dummy = {0, 0};
}

TickCounter *tick_default_counter() { return &detclock_dummy; }
