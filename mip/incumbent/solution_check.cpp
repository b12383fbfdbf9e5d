// The feasibility check of a solution from outside the LP, and the path
// that offers a solution of the original problem to the incumbent of the
// presolved problem.
#include "mip/incumbent/solution_check.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/incumbent/incumbent.h"
#include "mip/run/integer_infeasibility.h"
#include "model/mipparts.h"
#include "mip/run/numeric_and_lp_helpers.h"
#include "model/extrarows.h"
#include "model/problem.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "presolve/working/derived_vectors.h"
#include "runtime/callbacks.h"
#include "runtime/param_access.h"
#include "runtime/params.h"

namespace {

// A column value within its type's integrality and its bounds.
bool column_ok(char type, double v, double lb, double ub, double tol, double tol_int) {
  if ((type == 'B' || type == 'I' || type == 'N') && v - std::floor(v + tol_int) > tol_int) return false;
  // A semi-continuous or semi-integer column may be 0 whatever its bounds
  // (also when both are negative).
  if ((type == 'N' || type == 'S') && std::fabs(v) <= tol) return true;
  return v >= lb - tol && v <= ub + tol;
}

// A row slack (rhs - activity, or activity - rhs for a ranged row) within
// its sense.
bool row_ok(char sense, double s, double range, double tol) {
  switch (sense) {
    case 'E': return std::fabs(s) <= tol;
    case 'L': return s >= -tol;
    case 'G': return s <= tol;
    case 'R': return s >= std::min(0.0, range) - tol && s <= std::max(0.0, range) + tol;
    default: return true;
  }
}

}  // namespace

int mipdata_solution_is_feasible(Environment *env, Problem *lp, const char *ctype, const SosBranchData *sos,
                                 const IndicatorData *ind, const double *x, int *feasible) {
  if (!lp || !lp->data || !x || !feasible) return ZRVERR_NULL_POINTER;
  *feasible = 0;
  const LpData *d = lp->data;
  const double tol = kParamEprhs.get(env);
  const double tol_int = kParamEpint.get(env);
  TickCounter *ticks = env_counter(env);
  tick_add(ticks, 2 * static_cast<uint64_t>(d->ncols));
  for (int32_t j = 0; j < d->ncols; j++)
    if (!column_ok(ctype ? ctype[j] : 'C', x[j], d->lb[j], d->ub[j], tol, tol_int)) return 0;
  int32_t violated = 0;
  double sum = 0;
  // The sets of the record given, else the problem's own: a point that
  // breaks a set is never feasible, and without the measure no point of a
  // problem with sets is taken.
  if (sos || (d->sos && d->sos->count > 0)) {
    if (!branch_sos_infeasibility_hook) return 0;
    if (int st = branch_sos_infeasibility_hook(env, lp, sos, x, tol_int, 0, &violated, &sum)) return st;
    if (violated > 0) return 0;
  }
  // The indicator table given, else the problem's own: a point breaking an
  // entry is never feasible, and without the measure no point of a problem
  // with a table is taken.
  if (!ind) ind = lp_indicator_data(lp);
  if (ind && ind->count > 0) {
    if (!ind_infeasibility_hook) return 0;
    if (int st = ind_infeasibility_hook(env, lp, ind, x, 0, nullptr, nullptr, 0, nullptr, &violated, &sum))
      return st;
    if (violated > 0) return 0;
  }
  double *slack = nullptr;
  if (int st = mipdata_row_activity(lp, x, &slack, ticks)) return st;
  tick_add(ticks, 2 * static_cast<uint64_t>(d->nrows));
  bool ok = true;
  for (int32_t i = 0; i < d->nrows && ok; i++)
    ok = row_ok(d->sense[i], slack[i], d->rngval ? d->rngval[i] : 0.0, tol);
  mem_free(&slack);
  *feasible = ok ? 1 : 0;
  return 0;
}

int mip_offer_checked_point(Environment *env, Problem *lp, const char *ctype, const double *x,
                            IncumbentState *state, int32_t thread, int32_t tag, SolutionPool *pool,
                            double *objective, int32_t *accepted) {
  if (objective) *objective = 1e75;
  if (accepted) *accepted = 0;
  if (!lp || !lp->data || !x) return ZRVERR_NULL_POINTER;
  if (!state) state = mipdata_problem_incumbent(lp);
  if (!state) return 0;
  int feasible = 0;
  if (int st = mipdata_solution_is_feasible(env, lp, ctype ? ctype : lp->data->ctype, nullptr, nullptr, x, &feasible))
    return st;
  if (!feasible || !lazy_rows_hold(lp, x, kParamEprhs.get(env))) return 0;
  const double value = presolve_objval_from_x(lp, x, env_counter(env)) * (lp->data->objsense < 0 ? -1.0 : 1.0);
  if (objective) *objective = value;
  int32_t taken = 0;
  int st = incumbent_update(state, env, lp, pool, thread, 0, value, 0, 0, 0, tag, x, 0, 0, nullptr, 0, nullptr,
                            nullptr, 0, &taken);
  if (accepted) *accepted = taken;
  return st < 0 ? 0 : st;
}

int mip_offer_original_solution(Environment *env, Problem *original, Problem *working, int32_t thread,
                                int32_t pass, SolutionPool *pool, int64_t node_count, int64_t node_number,
                                int64_t progress_count, double objective, const double *x) {
  if (!original || !working || !working->data || !original->data || !x) return ZRVERR_NULL_POINTER;
  IncumbentState *state = mipdata_problem_incumbent(working);
  if (!state) return 0;
  const int32_t n = working->data->ncols;
  // A solution with quadratic constraints is only recorded by its value.
  if (lp_has_qconstrs(original)) {
    const int64_t updates = incumbent_get_update_count(state);
    incumbent_update_simple(state, env, thread, pass, node_count, node_number, objective, progress_count, 0,
                            nullptr);
    incumbent_set_update_count(state, updates);
    return 0;
  }
  // The solution must hold on the user's model (its rows and its lazy
  // constraints, over its columns) and, carried over, on the working
  // problem; whatever value was claimed for it, the value recorded is the
  // one its own entries give, together with them.
  if (!lazy_rows_hold(original, x, kParamEprhs.get(env))) return 0;
  int feasible = 0;
  if (original != working) {
    if (int st = mipdata_solution_is_feasible(env, original, original->data->ctype, nullptr, nullptr, x, &feasible))
      return st;
    if (!feasible) return 0;
  }
  double *reduced = static_cast<double *>(mem_alloc(sizeof(double) * static_cast<uint64_t>(n > 0 ? n : 1)));
  if (!reduced) return ZRVERR_NO_MEMORY;
  if (original == working) {
    std::memcpy(reduced, x, sizeof(double) * static_cast<size_t>(n));
  } else if (int st = crush_x(env, original, x, reduced)) {
    mem_free(&reduced);
    return st == ZRVERR_NO_MEMORY ? st : -st;
  }
  int st = mipdata_solution_is_feasible(env, working, working->data->ctype, nullptr, nullptr, reduced, &feasible);
  if (!st && feasible) {
    const double sense = working->data->objsense < 0 ? -1.0 : 1.0;
    const double value = presolve_objval_from_x(working, reduced, env_counter(env)) * sense;
    const int64_t updates = incumbent_get_update_count(state);
    int32_t accepted = 0;
    st = incumbent_update(state, env, working, pool, thread, pass, value, node_count, node_number, progress_count,
                          0, reduced, 0, 0, nullptr, 0, nullptr, nullptr, 0, &accepted);
    incumbent_set_update_count(state, updates);
    if (!accepted) incumbent_history_insert(state, reduced, thread, env_counter(env), value);
    if (st < 0) st = 0;  // a pool's result code, not a failure
  }
  mem_free(&reduced);
  return st;
}

bool mip_points_need_search_check(Environment *env, Problem *lp) {
  if (lazy_count(lp) > 0) return true;
  void **words = env_mip_callback_words(env);
  if (!words) return false;
  const int reduce = param_int(env, ZRV_PARAM_REDUCE);
  if (words[CB_MIP_CUT] && reduce != 2 && reduce != 3) return true;
  return words[CB_MIP_LAZY] || words[CB_MIP_INCUMBENT];
}
