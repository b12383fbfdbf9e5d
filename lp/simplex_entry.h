// The optimizer entry shared by the primal and the dual simplex: validation,
// the decision about presolve, a start carried into the presolved problem,
// the run on the presolved problem, the mapping back (or the installation of
// the presolved optimum) and the final run on the full problem from the
// mapped-back basis. What differs between the two methods is given by an
// SplxEntryKind; primal_optimize and dual_optimize pass their own.
#pragma once
#include <cstdint>

#include "runtime/params.h"
#include "runtime/ticks.h"
#include "simplex/common/records.h"

// One simplex main loop (primal_simplex_main, dual_simplex_main).
using SplxMainLoop = int (*)(Environment *env, Problem *lp, int64_t itcnt, int64_t phase1, int64_t degenerate,
                             Stopwatch *sw, int32_t pricing, double *markowitz, int aborted, int *restart_allowed,
                             int extended);

struct SplxEntryKind {
  int32_t method;       // SPLX_METHOD_PRIMAL or SPLX_METHOD_DUAL: presolve, crush, install and restart-file key
  int change_kind;      // the release of solver data before presolve
  const ParamKey<int32_t> *pricing_param;        // the pricing parameter of this method
  const ParamKey<int32_t> *other_pricing_param;  // that of the other method (run on a dual formulation)
  SplxMainLoop run;         // this method's main loop
  SplxMainLoop other_run;   // the other method's, for a presolved dual formulation
  // A start this method can begin from (the user's start wins over presolve).
  bool (*has_start)(const Problem *lp);
  // The pricing that replaces the default (0) in the final run from a
  // mapped-back basis; 0 keeps it.
  int32_t mapped_back_default_pricing;
  // The final run from a mapped-back basis is tried once more with pricing
  // -1 (the leanest) when it runs out of memory.
  bool lean_retry;
};

// 0 or an error code (which may have become a solution status). caller may
// be null; its elapsed time is added to the time this call reports. ADVIND,
// PERIND and the hidden display and polling parameters hold their values
// from before the call on every return.
int splx_optimize_entry(Environment *env, Problem *lp, Stopwatch *caller, const SplxEntryKind *kind);

// The reading of the simplex restart file as the problem's start (method 1
// primal, 2 dual), installed by the file layer: 0 when a start was loaded.
// Unset, no restart file is read.
extern int (*splx_restart_load_hook)(Environment *env, Problem *lp, int method);

// The two methods' entries, what the LP drivers run for methods 1 and 2 (the
// method switches, the quadratic switch's fallback on an LP, the exported
// primal and dual optimizers). Each solves the LP of lp: validation,
// presolve, the run on the presolved problem, the mapping back and the
// final run on the full problem. caller (may be null): a running stopwatch
// whose time is added to this call's. 0 or an error; the status is left in
// the problem.
int primal_optimize(Environment *env, Problem *lp, Stopwatch *caller);
int dual_optimize(Environment *env, Problem *lp, Stopwatch *caller);
