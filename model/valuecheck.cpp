// Finiteness and sense checks of the values entering a model.
#include "model/valuecheck.h"

#include <cmath>

#include "model/glue.h"
#include "runtime/checks.h"

int mdl_check_bound_values(Environment *env, int64_t n, const double *values) {
  return mdl_datacheck(env) ? util_check_dbl_array(env, n, values) : util_check_nan_array(env, n, values);
}

int mdl_check_obj_values(Environment *env, int64_t n, const double *obj) {
  return util_check_dbl_array_below(env, n, obj, LP_INFBOUND);
}

int mdl_check_row_values(Environment *env, int64_t n, const char *sense, const double *rhs, const double *rngval) {
  int st;
  if ((st = util_check_senses(env, n, sense)) || (st = util_check_dbl_array(env, n, rhs))) return st;
  return util_check_dbl_array(env, n, rngval);
}

int mdl_check_col_values(Environment *env, int64_t n, const double *obj, const double *lb, const double *ub,
                         const char *ctype) {
  int st;
  if ((st = util_check_dbl_array(env, n, obj)) || (st = mdl_check_bound_values(env, n, lb)) ||
      (st = mdl_check_bound_values(env, n, ub)))
    return st;
  return util_check_ctypes(env, n, ctype);
}

int mdl_check_block_values(Environment *env, int64_t count, int64_t nzcnt, const int64_t *begin,
                           const double *values) {
  if (nzcnt <= 0 || !values) return 0;
  const int64_t first = count > 0 && begin ? begin[0] : 0;
  return first >= 0 && first < nzcnt ? util_check_dbl_array(env, nzcnt - first, values + first) : 0;
}

namespace {

// The values of every column of a begin/count matrix. Columns stored end to
// end are checked as one run, which a single vectorized pass covers; the
// room between columns is never read. A run holding a bad value is checked
// again column by column, so the message names the position within its
// column as a check of that column alone would.
int check_matrix_values(Environment *env, int32_t ncols, const int64_t *matbeg, const int32_t *matcnt,
                        const double *matval) {
  for (int32_t j = 0; j < ncols;) {
    if (matcnt[j] <= 0) {
      ++j;
      continue;
    }
    int32_t last = j;
    while (last + 1 < ncols && matcnt[last + 1] >= 0 && matbeg[last] + matcnt[last] == matbeg[last + 1]) ++last;
    const int64_t run = matbeg[last] + matcnt[last] - matbeg[j];
    if (!util_all_finite(run, matval + matbeg[j]))
      for (int32_t k = j; k <= last; ++k)
        if (int st = util_check_dbl_array(env, matcnt[k], matval + matbeg[k])) return st;
    j = last + 1;
  }
  return 0;
}

}  // namespace

int mdl_check_copy_values(Environment *env, int32_t ncols, int32_t nrows, const double *obj, const double *rhs,
                          const char *sense, const int64_t *matbeg, const int32_t *matcnt, const double *matval,
                          const double *lb, const double *ub, const double *rngval) {
  int st;
  if ((st = util_check_dbl_array(env, ncols, obj)) || (st = mdl_check_row_values(env, nrows, sense, rhs, nullptr)))
    return st;
  if (nrows > 0 && matbeg && matcnt && matval && (st = check_matrix_values(env, ncols, matbeg, matcnt, matval)))
    return st;
  if ((st = mdl_check_bound_values(env, ncols, lb)) || (st = mdl_check_bound_values(env, ncols, ub))) return st;
  return util_check_dbl_array(env, nrows, rngval);
}

bool mdl_all_finite(const double *values, int64_t n) { return util_all_finite(n, values); }

int mdl_check_model_values(Environment *env, Problem *lp) {
  const LpData *d = lp->data;
  int st;
  if ((st = util_check_dbl_array(env, 1, &d->objoffset)) ||
      (st = mdl_check_copy_values(env, d->ncols, d->nrows, d->obj, d->rhs, nullptr, d->nrows > 0 ? d->matbeg : nullptr,
                                  d->matcnt, d->matval, d->lb, d->ub, d->rngval)))
    return st;
  tick_add(lp_ticks(env), static_cast<uint64_t>(d->ncols) + static_cast<uint64_t>(d->nrows) + 1);
  return 0;
}

int mdl_guard_solution(Environment *env, Problem *lp) {
  if (!lp_is_valid(lp) || !lp->solution || (lp->solstat != 1 && lp->solstat != 5)) return 0;
  SolutionRecord *s = lp->solution;
  const LpData *d = lp->data;
  // A basic solution keeps the values of its basic variables by basis
  // position; the others rest at finite bounds or at 0.
  const bool finite = std::isfinite(s->objective) && mdl_all_finite(s->x, d->ncols) &&
                      (!s->head || mdl_all_finite(s->basic_x, d->nrows)) &&
                      mdl_all_finite(s->slack, d->nrows) && mdl_all_finite(s->pi, d->nrows) &&
                      mdl_all_finite(s->dj, d->ncols);
  if (finite) return 0;
  lp->solstat = 6;
  s->primal_feasible = s->dual_feasible = 0;
  mdl_warn_nonfinite_solution(env);
  return 1;
}

void mdl_warn_nonfinite_solution(Environment *env) {
  if (Channel *w = mdl_warning(env)) msg_printf(w, "Warning: Non-finite values in the solution.\n");
}
