// Hand-written implementations of the quadratic objective's group: the copy
// of Q whose column begins are widened over the column count, the entry
// count in the width of the caller, and the column-range query whose begins,
// count and surplus are narrowed for the 32-bit widths.
#include "autosrc/api_frame.h"
#include "autosrc/api_impl.h"
#include "model/cache.h"
#include "model/glue.h"
#include "model/problem.h"
#include "qp/qpload.h"
#include "qp/qpqrychg.h"
#include "runtime/errors.h"
#include "runtime/checks.h"
#include "solution/quadqueries.h"

namespace {

// Serves both copy widths: beg is untyped because only its presence is tested, so int and 64-bit
// begins both fit. The status of the environment and problem check wins over a null array.
int copy_checks(Environment *env, Problem *lp, const void *beg, const int *cnt, const int *ind, const double *val) {
  int st = env_check_lp_single(env, lp);
  if (!st && (!beg || !cnt || !ind || !val)) st = ZRVERR_NULL_POINTER;
  return st;
}

// Gives 0 on failure as well as for an objective without entries, so the caller has to look at
// *status to tell the two apart.
int64_t count_of(Environment *env, Problem *lp, int *status) {
  *status = api_env_check(env, lp, 1);
  return *status ? 0 : qp_get_numqpnz(env, lp, status);
}

int quad_wide(Environment *env, Problem *lp, int64_t *nzcnt, int64_t *beg, int *ind, double *val, int64_t space,
              int64_t *surplus, int begin, int end) {
  int st = api_env_check(env, lp, 0);
  if (!st) st = qp_get_quad_columns(env, lp, nzcnt, beg, ind, val, space, surplus, begin, end);
  return st;
}

}  // namespace

int api_qp_copyquad(ZRVENVptr h, ZRVLPptr lp, int *column_begins, int *column_counts, int *row_indices,
                    double *values) {
  Environment *env = api_accept_handle(h);
  int st = copy_checks(env, lp, column_begins, column_counts, row_indices, values);
  int64_t *wide = nullptr;
  // qp_copy_quad takes 64-bit begins, so the int ones are widened into a temporary array, one per
  // column. The column count is read only once the checks on lp have passed.
  if (!st) st = mem_widen_int_array(&wide, column_begins, lp_num_cols(lp));
  if (!st) st = qp_copy_quad(env, lp, wide, column_counts, row_indices, values);
  // The temporary array belongs to this function, so it is released on every path, including those
  // where a check failed and wide is still null.
  mem_free_widened(&wide);
  return api_report(env, st);
}

int api_qp_copyquad_L(ZRVENVptr h, ZRVLPptr lp, ZRVINT64 *column_begins, int *column_counts, int *row_indices,
                      double *values) {
  Environment *env = api_accept_handle(h);
  int st = copy_checks(env, lp, column_begins, column_counts, row_indices, values);
  if (!st) st = qp_copy_quad(env, lp, column_begins, column_counts, row_indices, values);
  return api_report(env, st);
}

int api_qp_getnumqpnz(ZRVENVptr h, ZRVLPptr lp) {
  Environment *env = api_accept_handle(h);
  int st = 0;
  const int64_t n = count_of(env, lp, &st);
  // The return value carries the count, not a status, so a failure goes to api_report and the
  // caller sees 0.
  if (st) {
    api_report(env, st);
    return 0;
  }
  return err_int_overflow(env, n);
}

ZRVINT64 api_qp_getnumqpnz_L(ZRVENVptr h, ZRVLPptr lp) {
  Environment *env = api_accept_handle(h);
  int st = 0;
  const int64_t n = count_of(env, lp, &st);
  if (st) {
    api_report(env, st);
    return 0;
  }
  return n;
}

int api_qp_getquad_L(ZRVENVptr h, ZRVLPptr lp, ZRVINT64 *nzcnt, ZRVINT64 *beg, int *ind, double *val,
                     ZRVINT64 space, ZRVINT64 *surplus, int begin, int end) {
  // Cleared before any check, so a call that fails early leaves 0 and not a stale value.
  if (surplus) *surplus = 0;
  Environment *env = api_accept_handle(h);
  const int st = quad_wide(env, lp, nzcnt, beg, ind, val, space, surplus, begin, end);
  return api_report_sized(env, st, space);
}

int api_qp_getquad(ZRVENVptr h, ZRVLPptr lp, int *nzcnt, int *beg, int *ind, double *val, int space, int *surplus,
                   int begin, int end) {
  if (surplus) *surplus = 0;
  Environment *env = api_accept_handle(h);
  // Both ends count: begin 2 and end 5 give 4 columns, begin 2 and end 1 give 0. Widening end
  // first keeps the range 0 to 2147483647 from overflowing at the + 1.
  const int64_t n = end >= begin ? int64_t(end) - begin + 1 : 0;
  const int st = api_column_data_narrow(n, nzcnt, beg, surplus, [&](int64_t *wnz, int64_t *wbeg, int64_t *wsur) {
    return quad_wide(env, lp, wnz, wbeg, ind, val, space, wsur, begin, end);
  });
  return api_report_sized(env, st, space);
}
