// Settings changed for a scope and put back when it ends: the environment's
// current tick counter and single stored parameters. Used by the LP drivers
// and strong branching.
#pragma once
#include <cstdint>
#include <cstring>

#include "model/problem.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "runtime/ticks.h"

// The environment's current tick counter replaced for a while.
struct CounterSwap {
  Environment *env;
  TickCounter *saved;
  CounterSwap(Environment *e, TickCounter *c) : env(e), saved(e->ticks ? e->ticks->current : nullptr) {
    if (env->ticks) env->ticks->current = c;
  }
  ~CounterSwap() {
    if (env->ticks) env->ticks->current = saved;
  }
};

// A parameter of an environment the driver made for itself, set for a
// while: its stored value is put back as it was when the scope ends. (A
// user's environment gets run values through a ParamRunScope instead.)
struct ParamKept {
  Environment *env = nullptr;
  const ParameterDef *def = nullptr;
  unsigned char *where = nullptr;
  size_t size = 0;
  unsigned char saved[8] = {};
  ParamKept(Environment *e, int num) : env(e), def(param_lookup(num)) {
    if (!def) return;
    where = param_value_ptr(env, def);
    size = param_type_code(def) == PARAM_TYPE_INT ? 4 : 8;
    std::memcpy(saved, where, size);
  }
  ~ParamKept() { restore(); }
  // Puts the saved value back now (the scope's end does it again).
  void restore() const {
    if (!where) return;
    std::memcpy(where, saved, size);
    param_overlay_show_user_value(env, def);
  }
  int32_t saved_int() const {
    int32_t v = 0;
    std::memcpy(&v, saved, sizeof v);
    return v;
  }
};
