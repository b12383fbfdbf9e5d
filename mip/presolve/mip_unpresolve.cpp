// The MIP result of the reduced problem carried back to the original one.
#include "mip/presolve/mip_unpresolve.h"

#include <cstring>

#include "mip/data/mip_data.h"
#include "mip/incumbent/incumbent.h"
#include "mip/run/best_bound.h"
#include "mip/run/numeric_and_lp_helpers.h"
#include "mip/run/run_record.h"
#include "mip/run/solve_record.h"
#include "mip/run/solve_record_worker_copy.h"
#include "model/extrarows.h"
#include "model/problem.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "presolve/driver/presolve.h"
#include "presolve/working/derived_vectors.h"
#include "runtime/channel.h"
#include "runtime/env.h"
#include "runtime/errors.h"
#include "runtime/param_access.h"

namespace {

// Both vectors of the mapping, freed on every path out.
struct RecoveryVectors {
  double *x = nullptr;        // original columns
  double *reduced = nullptr;  // reduced columns
  ~RecoveryVectors() {
    mem_free(&x);
    mem_free(&reduced);
  }
};

double *new_values(int32_t count) {
  return static_cast<double *>(mem_alloc(sizeof(double) * static_cast<uint64_t>(count > 0 ? count : 1)));
}

// Out of memory while recovering: the user learns which step failed, a
// derived problem's caller reports for itself.
int out_of_memory(Environment *env, const PresolveData *pd) {
  if (pd->origin == 0) {
    char line[1024];
    if (err_format_message(env, ZRVERR_MIP_RECOVER_MEMORY, line)) msg_printf(env->chan_error, "%s", line);
  }
  return ZRVERR_NO_MEMORY;
}

// The reduced problem's incumbent when it holds a current vector: copied
// into reduced (true), else false.
bool copy_current_incumbent(Environment *env, Problem *reduced_lp, double *reduced, int *status) {
  *status = 0;
  if (!incumbent_problem_has(reduced_lp)) return false;
  IncumbentState *state = mipdata_problem_incumbent(reduced_lp);
  if (!incumbent_has_x(state) || incumbent_x_is_stale(state)) return false;
  *status = incumbent_copy_x(env, state, reduced);
  return *status == 0;
}

// The first lazy constraint x breaks by more than tol, or -1; its
// violation (activity minus right-hand side) in *violation.
int32_t first_broken_lazy_row(const Problem *lp, const double *x, double tol, double *violation) {
  const ExtraRowSet *set = lp->data ? lp->data->lazy_cons : nullptr;
  const int32_t count = lazy_count(lp);
  for (int32_t i = 0; set && i < count; ++i) {
    const double v = extrarows_row_violation(set, i, x);
    const char s = extrarows_row_sense(set, i);
    const bool broken = (s == 'E' && (v > tol || v < -tol)) || (s == 'L' && v > tol) || (s == 'G' && v < -tol);
    if (broken) {
      *violation = v;
      return i;
    }
  }
  return -1;
}

// The figures of a run that presolve settled at the root: the root values
// at the solution's objective, the counters cleared, the best bound at the
// incumbent.
void settle_at_root(Environment *env, MipSolveRecord *rec, double objective) {
  rec->root_lp_objective = objective;
  rec->root_relax_objective = objective;
  rec->root_intinf_count = 0;
  rec->root_intinf_sum = 0.0;
  rec->root_snap_ticks = 0;
  rec->root_snap_seconds = 0.0;
  rec->counters = MipRunCounters{};
  mip_lpstat_reset(&rec->lp_status);
  if (rec->bestbound && rec->incumbent) mipdata_bestbound_fill(rec->bestbound, incumbent_get_objective(rec->incumbent));
  mip_runstats_reset(env, rec->run_record);
}

}  // namespace

int mippre_unpresolve_mip(Environment *env, Problem *lp) {
  if (!env) return ZRVERR_NO_ENVIRONMENT;
  if (!lp_is_valid(lp) || !lp->data) return ZRVERR_NO_PROBLEM;
  PresolveData *pd = lp->presolve;
  if (!pd) return ZRVERR_NO_REDUCED_PROBLEM;
  Problem *reduced_lp = pd->reduced;
  const int32_t n = lp->data->ncols;
  TickCounter *ticks = lp_ticks(env);

  // The original values: the reduced incumbent mapped back, or, with the
  // whole problem eliminated, the point presolve fixed.
  RecoveryVectors v;
  v.x = new_values(n);
  if (!v.x) return out_of_memory(env, pd);
  bool have_x = false;
  if (reduced_lp) {
    v.reduced = new_values(reduced_lp->data ? reduced_lp->data->ncols : 0);
    if (!v.reduced) return out_of_memory(env, pd);
    int st = 0;
    have_x = copy_current_incumbent(env, reduced_lp, v.reduced, &st);
    if (st) return st;
    if (have_x)
      if (int ust = uncrush_x(env, lp, v.x, v.reduced, n)) return ust;
  } else {
    if (int ust = uncrush_x(env, lp, v.x, nullptr, n)) return ust;
    have_x = true;
  }
  const double sense = pd->obj_sense < 0 ? -1.0 : 1.0;
  const double z = have_x ? presolve_objval_from_x(lp, v.x, ticks) : 0.0;

  if (!lp->mip)
    if (int st = mipdata_create(env, lp)) return st;
  if (int st = mipdata_solve_state_setup(env, lp, 0, 1, nullptr)) return st;
  MipSolveRecord *rec = lp->mip->solve;
  IncumbentState *state = rec->incumbent;
  const bool had_incumbent = incumbent_exists(state) != 0;

  if (!reduced_lp) {
    // A point nobody searched: the lazy constraints and the cutoff decide.
    double violation = 0.0;
    const int32_t row = first_broken_lazy_row(lp, v.x, pd->feas_tol, &violation);
    if (row >= 0) {
      if (had_incumbent) return 0;
      if (kParamPresolveDisplay.get(env) == 1 && pd->origin == 0) {
        const char s = extrarows_row_sense(lp->data->lazy_cons, row);
        msg_printf(env->chan_results, "Infeasibile due to lazy constraint %lld: %g %c= 0.\n",
                   static_cast<long long>(row), violation, s == 'L' ? '<' : s == 'G' ? '>' : ' ');
      }
      return ZRVERR_PRESOLVE_INFEASIBLE;
    }
    if (!had_incumbent && state && sense * z >= incumbent_get_stored_cutoff(state)) return ZRVERR_PRESOLVE_INFEASIBLE;
  }

  if (have_x && state) {
    int32_t accepted = 0;
    IncumbentState *from = reduced_lp ? mipdata_problem_incumbent(reduced_lp) : nullptr;
    const int64_t found_at = from ? incumbent_found_at_nodes(from) : 0;
    const int64_t node_number = from ? incumbent_get_node_number(from) : 0;
    const int st = incumbent_update(state, env, lp, rec->pool, 0, 0, sense * z, found_at, node_number, 0, 0, v.x, 0,
                                    0, nullptr, 0, nullptr, nullptr, 0, &accepted);
    // A negative result is the pool's code for the offered solution, no failure.
    if (st > 0) return st;
    incumbent_merge_thread(state, env, 0);
  }

  if (reduced_lp) {
    const MipSolveRecord *from = reduced_lp->mip ? reduced_lp->mip->solve : nullptr;
    if (from) return mipdata_solve_record_take_stats(env, rec, from, 0);
    return 0;
  }
  settle_at_root(env, rec, sense * z);
  return 0;
}
