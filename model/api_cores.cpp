// Entry cores of the exported interface (see model/api_cores.h).
#include "model/api_cores.h"

#include "model/glue.h"
#include "model/valuecheck.h"
#include "model/problem.h"

namespace {

// Environment and problem of a start or norm copy: a problem of a fixed type
// stands for its fixed sub-problem.
int start_target(Environment *env, Problem **lp) {
  int st = env_check(env, *lp);
  // Status 1804 does not stop the copy; any other nonzero status is returned at once, before the
  // problem is looked at further.
  if (st && st != 1804) return st;
  Problem *p = *lp;
  // The caller's pointer is replaced only after the resolve succeeds, so on failure it still names
  // the problem that was passed in.
  if (!lp_resolve_fixed_for_solve(p, &p)) return ZRVERR_NO_PROBLEM;
  *lp = p;
  return 0;
}

// A norm copy also needs the pending changes in and a basis.
int norm_target(Environment *env, Problem **lp) {
  int st = start_target(env, lp);
  // The flush has to act on the resolved problem, so it follows start_target, and the basis is
  // looked for only once the pending changes are in.
  if (st || (st = lp_flush_pending(env, *lp))) return st;
  return lp_has_basis(*lp) ? 0 : ZRVERR_NO_BASIS;
}

}  // namespace

int chg_coef_entry(Environment *env, Problem *lp, int row, int col, double value) {
  int st = env_check_lp_single(env, lp);
  if (st) return st;
  // This check depends on the data-check setting, while the objective check below does not. With
  // the setting on, row -1 and column 3 pass through both checks, but row 3 and column 3 only
  // through this one.
  if (mdl_datacheck(env) && (st = util_check_dbl_array(env, 1, &value))) return st;
  // Row -1 addresses the objective (column -1 its offset).
  if (row == -1 && col >= -1 && (st = mdl_check_obj_values(env, 1, &value))) return st;
  return chg_coef(env, lp, row, col, value);
}

int chg_coeflist_entry(Environment *env, Problem *lp, int64_t count, const int32_t *rows, const int32_t *cols,
                       const double *values) {
  // One or two triples take the single-value road, where row -1 addresses
  // the objective.
  if (count > 0 && count <= 2 && rows && cols && values)
    for (int64_t k = 0; k < count; ++k)
      if (rows[k] == -1 && cols[k] >= -1)
        if (int st = mdl_check_obj_values(env, 1, values + k)) return st;
  // Reached directly, with no value looked at here, when an array is null or the count lies
  // outside 1 to 2.
  return chg_coeflist(env, lp, count, rows, cols, values);
}

// The costs are checked as a whole list before chg_obj runs, so one refused value keeps all cnt
// changes out.
int chg_obj_entry(Environment *env, Problem *lp, int64_t cnt, const int32_t *indices, const double *values) {
  if (cnt > 0 && indices && values)
    if (int st = mdl_check_obj_values(env, cnt, values)) return st;
  return chg_obj(env, lp, cnt, indices, values);
}

int chg_add_cols_entry(Environment *env, Problem *lp, int32_t ccnt, int64_t nzcnt, const double *obj,
                       const int64_t *cmatbeg, const int32_t *cmatind, const double *cmatval, const double *lb,
                       const double *ub, const char *const *colname) {
  if (ccnt > 0)
    if (int st = mdl_check_obj_values(env, ccnt, obj)) return st;
  return chg_add_cols(env, lp, ccnt, nzcnt, obj, cmatbeg, cmatind, cmatval, lb, ub, colname);
}

// The costs are checked before chg_copylp is called, so a refused cost returns while the problem
// still holds its present model.
int chg_copylp_entry(Environment *env, Problem *lp, int32_t ncols, int32_t nrows, int32_t objsense, const double *obj,
                     const double *rhs, const char *sense, const int64_t *matbeg, const int32_t *matcnt,
                     const int32_t *matind, const double *matval, const double *lb, const double *ub,
                     const double *rngval, const char *const *colname, const char *const *rowname) {
  if (ncols > 0)
    if (int st = mdl_check_obj_values(env, ncols, obj)) return st;
  return chg_copylp(env, lp, ncols, nrows, objsense, obj, rhs, sense, matbeg, matcnt, matind, matval, lb, ub, rngval,
                    colname, rowname);
}

int chg_name_entry(Environment *env, Problem *lp, int key, int index, const char *name) {
  // The key is compared as an int, before the cast to char below. Key 370 would become 114, which
  // is 'r' in ASCII, if it were narrowed first; here it counts as another key.
  if (key != 'r' && key != 'c') {
    int st = env_check_lp_single(env, lp);
    if (st) return st;
    if (index < 0) return ZRVERR_BAD_ARGUMENT;
    if (!name) return ZRVERR_NULL_POINTER;
    // For another key no name is stored: after the checks, the call only announces event 24 and
    // reports success.
    lp_invalidate_for_change(env, lp, 24);
    return 0;
  }
  return chg_name(env, lp, static_cast<char>(key), index, name);
}

int lp_free_entry(Environment *env, Problem **lp) {
  if (!lp) return ZRVERR_NULL_POINTER;
  // A problem of another environment is not this one's to free: it stays, and
  // so does the caller's pointer to it.
  if (*lp && env_check(env, *lp) == ZRVERR_NOT_MEMBER) return ZRVERR_NOT_MEMBER;
  // A null *lp also gets here, as does a problem for which env_check gave a status other than
  // ZRVERR_NOT_MEMBER. The address is passed on, not the problem itself.
  lp_free(env, lp);
  return 0;
}

int lp_completelp_entry(Environment *env, Problem *lp) {
  int st = mdl_check_problem(env, lp);
  // A problem that fails the check keeps its pending changes; otherwise the flush's own status is
  // the result.
  return st ? st : lp_flush_pending(env, lp);
}

int lp_unscaleprob_entry(Environment *env, Problem *lp) {
  int st = env_check_lp_single(env, lp);
  return st ? st : lp_unscaleprob(env, lp);
}

int lp_cleanup_entry(Environment *env, Problem *lp, double eps) {
  int st = mdl_check_problem(env, lp);
  return st ? st : lp_cleanup(env, lp, eps);
}

int lp_copystart_entry(Environment *env, Problem *lp, const int32_t *cstat, const int32_t *rstat, const double *x,
                       const double *rowvals, const double *dj, const double *pi) {
  // lp is this function's own copy of the pointer, so start_target may turn it to the sub-problem
  // without the caller seeing it. The copy below must use lp only after this call.
  int st = start_target(env, &lp);
  return st ? st : lp_copystart(env, lp, cstat, rstat, x, rowvals, dj, pi);
}

int lp_copybase_entry(Environment *env, Problem *lp, const int32_t *cstat, const int32_t *rstat) {
  int st = start_target(env, &lp);
  return st ? st : lp_copybase(env, lp, cstat, rstat);
}

int lp_copybasednorms_entry(Environment *env, Problem *lp, const int32_t *cstat, const int32_t *rstat,
                            const double *dnorms) {
  int st = start_target(env, &lp);
  if (st) return st;
  // Tested after the target is resolved, so a bad environment or problem is reported ahead of a
  // null array.
  if (!cstat || !rstat || !dnorms) return ZRVERR_NULL_POINTER;
  return lp_copybasednorms(env, lp, cstat, rstat, dnorms);
}

int lp_copydnorms_entry(Environment *env, Problem *lp, const double *norms, const int32_t *head, int count) {
  int st = norm_target(env, &lp);
  if (st) return st;
  if (!norms || !head) return ZRVERR_NULL_POINTER;
  // The dimensions are read after norm_target, because the resolve may have changed lp and the
  // flush may have changed its size. With 5 columns and 3 rows, head entries from -3 to 4 pass: 4
  // is the last column, -1 is row 0 and -3 is row 2, while 5 and -4 are refused.
  const LpData *d = lp->data;
  if (count > d->nrows) return ZRVERR_ARRAY_TOO_LONG;
  if (count < 0) return ZRVERR_BAD_ARGUMENT;
  // Head entries are columns or complemented rows; always checked.
  for (int k = 0; k < count; ++k)
    if (head[k] >= d->ncols || head[k] <= -1 - d->nrows) return util_report_index(env, head[k] < 0 ? 'r' : 'c', k);
  // A norm is never NaN or infinite, whatever the data-check setting.
  if ((st = util_check_dbl_array(env, count, norms))) return st;
  return lp_copydnorms(env, lp, norms, head, count);
}

int lp_copypnorms_entry(Environment *env, Problem *lp, const double *cnorms, const double *rnorms, int count) {
  int st = norm_target(env, &lp);
  if (st) return st;
  if (!cnorms || !rnorms) return ZRVERR_NULL_POINTER;
  // count limits cnorms alone. rnorms is read over every row whatever count is, so it must hold
  // nrows entries even when count is 0.
  if (count > lp->data->ncols) return ZRVERR_ARRAY_TOO_LONG;
  if (count < 0) return ZRVERR_BAD_ARGUMENT;
  if ((st = util_check_dbl_array(env, count, cnorms)) || (st = util_check_dbl_array(env, lp->data->nrows, rnorms)))
    return st;
  return lp_copypnorms(env, lp, cnorms, rnorms, count);
}
