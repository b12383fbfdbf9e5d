// Repair of an integral LP point that breaks a row of the MIP problem.
#include "mip/incumbent/solution_repair.h"

#include <cmath>
#include <cstring>

#include "lp/optimizer_entries.h"
#include "mip/incumbent/fixed_problem.h"
#include "mip/incumbent/solution_check.h"
#include "model/edit.h"
#include "model/extrarows.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "runtime/param_access.h"
#include "runtime/param_overlay.h"
#include "solution/soln.h"

namespace {

bool integral(char type) { return type == 'B' || type == 'I' || type == 'N'; }

// The model's own lazy rows as rows of the copy: a repaired point is an
// answer only if it holds them too, and the LP that found the candidate
// holds those it was given, so a repair over the ordinary rows alone could
// hand back a point they cut off again and again.
int add_lazy_rows(Environment *env, Problem *copy, const ExtraRowSet *rows) {
  for (int32_t i = 0; rows && i < rows->count; ++i) {
    const char sense = rows->sense[i];
    if (sense != 'L' && sense != 'G' && sense != 'E') continue;
    const int64_t b = rows->row_starts[i], beg = 0;
    if (int st = chg_add_rows(env, copy, 0, 1, rows->row_starts[i + 1] - b, rows->rhs + i, &sense, &beg,
                              rows->col_index + b, rows->values + b, nullptr, nullptr))
      return st;
  }
  return 0;
}

// The working copy and the rounded point, freed on every return.
struct RepairWork {
  Environment *env = nullptr;
  Problem *copy = nullptr;
  double *rounded = nullptr;
  ~RepairWork() {
    if (copy) lp_free(env, &copy);
    mem_free(&rounded);
  }
};

}  // namespace

int mip_repair_solution(Environment *env, Problem *mip_problem, Problem *node_lp, const double *x, double *out,
                        int32_t *repaired) {
  if (repaired) *repaired = 0;
  if (!lp_is_valid(mip_problem) || !x || !out || !repaired) return ZRVERR_NULL_POINTER;
  const LpData *d = mip_problem->data;
  const char *ctype = d->ctype;
  // Values held in scaled form, quadratic parts or general constraints are
  // beyond a plain fixed LP: nothing is repaired.
  if (!ctype || lp_is_scaled(mip_problem) || lp_has_general_constraints(mip_problem)) return 0;
  if (lp_is_qp(mip_problem) || lp_has_qconstrs(mip_problem)) return 0;
  const int32_t n = d->ncols;
  RepairWork w;
  w.env = env;
  w.rounded = static_cast<double *>(mem_alloc(sizeof(double) * static_cast<uint64_t>(n > 0 ? n : 1)));
  if (!w.rounded) return ZRVERR_NO_MEMORY;
  for (int32_t j = 0; j < n; ++j) w.rounded[j] = integral(ctype[j]) ? std::nearbyint(x[j]) : x[j];

  // A continuous copy of the model alone (none of the MIP records), solved
  // unscaled so that the rows hold within the tolerance on the problem's
  // own data; no final check of the copy's answer.
  ParamRunScope scope(env);
  int st = 0;
  if ((st = scope.set(kParamScaind, -1)) || (st = scope.set(kParamFinalCheck, 0))) return st;
  w.copy = lp_create_named(env, &st, "repair");
  if (!w.copy) return st ? st : ZRVERR_NO_MEMORY;
  // The LP that found the point holds, besides the model's rows, the rows
  // that cut off earlier points (a lazy callback's among them, which the
  // model does not know): a repair without them could hand back a point
  // they cut off again and again. Its bounds are those of the node the
  // point lies in.
  const bool from_lp = lp_is_valid(node_lp) && node_lp != mip_problem && node_lp->data->ncols == n &&
                       node_lp->data->nrows >= d->nrows;
  if ((st = lp_copy_model_exact(env, w.copy, from_lp ? node_lp : mip_problem))) return st;
  if ((st = lp_flush_pending(env, w.copy))) return st;
  if (lp_is_scaled(w.copy)) lp_unscale(env, w.copy);
  if ((st = add_lazy_rows(env, w.copy, d->lazy_cons))) return st;
  if ((st = mipdata_fix_columns_at(env, w.copy, w.rounded, ctype, nullptr, 0.0, nullptr))) return st;
  st = entry_dual_simplex(env, w.copy, nullptr);
  if (st == ZRVERR_NO_MEMORY) return st;
  if (st || w.copy->solstat != ZRV_STAT_OPTIMAL) return 0;
  if ((st = soln_get_x(env, w.copy, out, 0, n - 1))) return st == ZRVERR_NO_MEMORY ? st : 0;
  for (int32_t j = 0; j < n; ++j)
    if (integral(ctype[j])) out[j] = w.rounded[j];
  int feasible = 0;
  if ((st = mipdata_solution_is_feasible(env, mip_problem, ctype, nullptr, nullptr, out, &feasible))) return st;
  *repaired = feasible && lazy_rows_hold(mip_problem, out, kParamEprhs.get(env)) ? 1 : 0;
  return 0;
}
