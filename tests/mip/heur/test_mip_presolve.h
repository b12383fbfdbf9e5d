// A sound MIP presolve for the tests of the heuristics that presolve (the
// search has none yet): the library's presolve on a MIP, restricted to
// reductions that keep integer columns integer and the problem's feasible
// points feasible (fixed and empty columns, empty, singleton and forcing
// rows), its record attached to the problem.
#pragma once
#include <cstdint>

#include "mip/heur/heuristic_runner.h"
#include "presolve/driver/presolve.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "simplex/common/records.h"

inline int test_mip_presolve(Environment *env, Problem *lp) {
  const int64_t keep = PRE_SKIP_EMPTY_COLS | PRE_SKIP_EMPTY_ROWS | PRE_SKIP_SINGLETON_ROWS | PRE_SKIP_FORCING;
  ParamRunScope scope(env);
  if (int st = scope.set(kParamPreind, 1)) return st;
  if (int st = scope.set(kParamPresolvePassMask, ~keep)) return st;
  if (int st = scope.set(kParamAggind, 0)) return st;
  return presolve_lp(env, lp, SPLX_METHOD_PRIMAL);
}

// The search's operations with that presolve.
inline HeurSearchOps ops_with_test_presolve(const HeurSearchOps *search) {
  HeurSearchOps ops = *search;
  ops.mip_presolve = test_mip_presolve;
  return ops;
}
