// The process-wide default work counter, and the report of a charge to a
// counter from a thread that does not own it (builds with assertions).
#include "runtime/core.h"

#ifndef NDEBUG
#include <cstdio>
#include <cstdlib>
#endif

namespace {
TickCounter detclock_dummy = {};
#ifndef NDEBUG
TickOwnerFault owner_fault_handler = nullptr;
#endif
}

TickCounter *tick_default_counter() { return &detclock_dummy; }

#ifndef NDEBUG
void tick_owner_fault(const TickCounter *c) {
  TickOwnerFault h = __atomic_load_n(&owner_fault_handler, __ATOMIC_ACQUIRE);
  if (h) {
    h(c);
    return;
  }
  std::fprintf(stderr, "work counter %p charged by a thread that does not own it\n", static_cast<const void *>(c));
  std::abort();
}

TickOwnerFault tick_set_owner_fault(TickOwnerFault handler) {
  return __atomic_exchange_n(&owner_fault_handler, handler, __ATOMIC_ACQ_REL);
}
#endif
