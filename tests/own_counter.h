// An environment charged to a work counter of its own for the length of a
// scope, as a team task's environment is charged to its worker's clock
// (outside a team every environment charges the process-wide counter).
#pragma once
#include "runtime/core.h"

struct OwnCounter {
  Environment *env;
  TickCounter *saved;
  TickCounter counter{0, 0};
  explicit OwnCounter(Environment *e) : env(e), saved(e->ticks->current) { env->ticks->current = &counter; }
  ~OwnCounter() { env->ticks->current = saved; }
  OwnCounter(const OwnCounter &) = delete;
  OwnCounter &operator=(const OwnCounter &) = delete;
};
