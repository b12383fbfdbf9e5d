// Hand-written query implementations whose results come back through a
// caller's buffer or with a surplus: the dual slacks of a quadratic
// constraint, names (rule N), matrix extraction (rule M), one coefficient
// (rule G) and the status text (rule S).
#include "autosrc/api_frame.h"
#include "autosrc/api_impl.h"
#include "model/glue.h"
#include "model/problem.h"
#include "solution/query.h"
#include "solution/soln.h"

namespace {

// The resolving check of a query: 0 with the problem to read in *use.
int resolving(Environment *env, Problem *lp, Problem **use) {
  *use = lp;
  int st = api_env_check(env, lp, 0);
  if (!st && !lp_resolve_fixed_for_query(lp, use)) st = ZRVERR_NO_PROBLEM;
  return st;
}

// Final report of a surplus query: 1207 after a call with no space is the
// answer to a size question and is not printed.
int report_sized(Environment *env, int status, int64_t space) {
  if (status == ZRVERR_ARRAY_TOO_SHORT && space == 0) return status;
  return api_report(env, status);
}

}  // namespace

int api_qc_getqconstrdslack(ZRVENVptr h, ZRVLPptr lp, int q, int *count, int *indices, double *values, int space,
                            int *surplus) {
  if (surplus) *surplus = 0;
  Environment *env = api_accept_handle(h);
  Problem *use;
  int st = resolving(env, lp, &use);
  if (!st && !count) st = ZRVERR_NULL_POINTER;
  if (!st) st = soln_get_qconstrdslack(env, use, q, count, indices, values, space, surplus);
  return report_sized(env, st, space);
}

// Rule G: one coefficient. Row -1 to the row count - 1 and column -2 to the
// column count - 1 are accepted (counting waiting rows and columns); any
// other pair is 1200 without a range line.
int api_main_getcoef(ZRVENVptr h, ZRVLPptr lp, int row, int col, double *value) {
  Environment *env = api_accept_handle(h);
  Problem *use;
  int st = resolving(env, lp, &use);
  if (!st && !value) st = ZRVERR_NULL_POINTER;
  if (!st && (row < -1 || row >= query_get_numrows(use) || col < -2 || col >= query_get_numcols(use)))
    st = ZRVERR_INDEX_RANGE;
  if (!st) st = query_get_coef(env, use, row, col, value);
  return api_report(env, st);
}
