// The environment of a fuzz target: opened at the first input and kept for
// the whole run (NULL when it cannot be opened).
#pragma once
#include "runtime/env.h"

inline Environment *fuzz_env() {
  static Environment *env = [] {
    int st = 0;
    return env_open(&st);
  }();
  return env;
}
