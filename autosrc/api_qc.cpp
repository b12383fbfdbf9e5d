// Hand-written implementations of the quadratic-constraint group: the add
// and deletion, the counts, one constraint with its surpluses in the width of
// the caller, names in and out of the interface encoding, slacks,
// infeasibilities and activities, and the renaming of the extension group.
#include "autosrc/api_frame.h"
#include "autosrc/api_impl.h"
#include "model/glue.h"
#include "model/problem.h"
#include "qp/qcstore.h"
#include "runtime/checks.h"
#include "runtime/encoding.h"
#include "runtime/errors.h"
#include "solution/quadqueries.h"

namespace {

// The resolving check of a query: 0 with the problem to read in *use.
int resolving(Environment *env, Problem *lp, Problem **use, int accept_info = 0) {
  *use = lp;
  // The environment check comes first, and the problem is resolved only when it passes. Since *use
  // already holds lp, it has a defined value after a failure too, but callers read through it only
  // on status 0.
  int st = api_env_check(env, lp, accept_info);
  if (!st && !lp_resolve_fixed_for_query(lp, use)) st = ZRVERR_NO_PROBLEM;
  return st;
}

int count_of(Problem *lp) { return qc_count(lp); }

// A range begin..end of the constraints, checked under the routine's name.
int range_of(Environment *env, Problem *lp, const char *routine, int begin, int end) {
  // The utility returns nonzero for an acceptable range, so its answer is turned round into a
  // status here. The limit is the count of the problem passed in, so callers must hand over the
  // resolved problem, the one they will read from.
  return util_check_begin_end(env, routine, begin, end, 0, count_of(lp)) ? 0 : ZRVERR_INDEX_RANGE;
}

// Body of both add entries. The checks run before the name is converted, so a call refused for its
// counts or arrays has allocated nothing.
int add_wide(ZRVENVptr h, ZRVLPptr lp, int lin_count, int64_t quad_count, double rhs, int sense, int *lin_ind,
             double *lin_val, int *quad_row, int *quad_col, double *quad_val, const char *name) {
  Environment *env = api_accept_handle(h);
  int st = env_check_lp_single(env, lp);
  if (!st && (lin_count < 0 || quad_count < 0)) st = ZRVERR_BAD_ARGUMENT;
  // The three quadratic arrays are required even when quad_count is 0, whereas the linear pair may
  // be null as long as lin_count is 0.
  if (!st && (!quad_row || !quad_col || !quad_val)) st = ZRVERR_NULL_POINTER;
  if (!st && lin_count > 0 && (!lin_ind || !lin_val)) st = ZRVERR_NULL_POINTER;
  const char *text = nullptr;
  char *owned = nullptr;
  // A null name is allowed: the conversion is skipped and text goes to qc_add as null.
  if (!st && name) st = enc_to_utf8(env, name, &text, &owned);
  // The argument order differs from this function's own: sense comes before the linear indices,
  // and the right-hand side sits between those indices and their values. Take care when editing
  // the call.
  if (!st)
    st = qc_add(env, lp, lin_count, quad_count, static_cast<char>(sense), lin_ind, rhs, lin_val, quad_row, quad_col,
                quad_val, text);
  // Reached on success and failure alike; owned starts as null, so the call also fits the paths
  // where nothing was converted. It must stay after qc_add, because text may point into the owned
  // memory.
  mem_free(&owned);
  return api_report(env, st);
}

// Body of both widths of the single-constraint query. Linear and quadratic parts have separate
// spaces and surpluses, and the output pointers go on to qc_get_constr unchecked.
int getqconstr_wide(ZRVENVptr h, ZRVLPptr lp, int *lin_count, int64_t *quad_count, double *rhs, char *sense,
                    int *lin_ind, double *lin_val, int lin_space, int *lin_surplus, int *quad_row, int *quad_col,
                    double *quad_val, int64_t quad_space, int64_t *quad_surplus, int i) {
  // Both surpluses are cleared before any check, so a bad handle or index leaves 0 instead of an
  // old value.
  if (lin_surplus) *lin_surplus = 0;
  if (quad_surplus) *quad_surplus = 0;
  Environment *env = api_accept_handle(h);
  Problem *use;
  int st = resolving(env, lp, &use);
  // Valid indices run from 0 to count - 1: with 3 constraints, 2 passes while 3 and -1 are
  // refused. The count is taken from the resolved problem, and only after the checks have
  // succeeded.
  if (!st && (i < 0 || i >= count_of(use))) st = ZRVERR_INDEX_RANGE;
  if (!st)
    st = qc_get_constr(env, use, lin_count, quad_count, rhs, sense, lin_ind, lin_val, lin_space, lin_surplus,
                       quad_row, quad_col, quad_val, quad_space, quad_surplus, i);
  // A size question (both spaces 0) is answered without a report.
  if (st == ZRVERR_ARRAY_TOO_SHORT && lin_space == 0 && quad_space == 0) return st;
  return api_report(env, st);
}

// Body of both name entries. The size is tested before the index, so a call with both wrong
// reports the bad size.
int name_wide(ZRVENVptr h, ZRVLPptr lp, char *buf, int64_t size, int64_t *surplus, int i) {
  if (surplus) *surplus = 0;
  Environment *env = api_accept_handle(h);
  Problem *use;
  int st = resolving(env, lp, &use);
  if (!st && size < 0) st = ZRVERR_BAD_ARGUMENT;
  if (!st && (i < 0 || i >= count_of(use))) st = ZRVERR_INDEX_RANGE;
  if (st) return api_report(env, st);
  // The reader fills whatever buffer and size api_name_out supplies, not the caller's directly,
  // which leaves the conversion to the interface encoding outside qc_copy_name.
  st = api_name_out(env, buf, size, surplus, [&](char *ibuf, int64_t isize, int64_t *isurplus) {
    return qc_copy_name(env, use, ibuf, isize, isurplus, i);
  });
  return api_report_sized(env, st, size);
}

// The shared frame of the range queries over the current or a given point.
template <class Core> int ranged(ZRVENVptr h, ZRVLPptr lp, const char *routine, double *out, int begin, int end,
                                 Core core) {
  // The output array is tested before the range, so a null array with a bad range reports the null
  // pointer. The core runs only when every check has passed, and it receives the resolved problem;
  // begin and end reach it through the caller's lambda.
  Environment *env = api_accept_handle(h);
  Problem *use;
  int st = resolving(env, lp, &use);
  if (!st && !out) st = ZRVERR_NULL_POINTER;
  if (!st) st = range_of(env, use, routine, begin, end);
  if (!st) st = core(env, use);
  return api_report(env, st);
}

}  // namespace

int api_qc_addqconstr(ZRVENVptr h, ZRVLPptr lp, int linear_count, int quadratic_count, double right_hand_side,
                      int sense, int *linear_column_indices, double *linear_values, int *quadratic_rows,
                      int *quadratic_columns, double *quadratic_values, const char *name) {
  return add_wide(h, lp, linear_count, quadratic_count, right_hand_side, sense, linear_column_indices,
                  linear_values, quadratic_rows, quadratic_columns, quadratic_values, name);
}

int api_qc_addqconstr_L(ZRVENVptr h, ZRVLPptr lp, int linear_count, ZRVINT64 quadratic_count, double right_hand_side,
                        int sense, int *linear_column_indices, double *linear_values, int *quadratic_rows,
                        int *quadratic_columns, double *quadratic_values, const char *name) {
  return add_wide(h, lp, linear_count, quadratic_count, right_hand_side, sense, linear_column_indices,
                  linear_values, quadratic_rows, quadratic_columns, quadratic_values, name);
}

// A change goes through the single-problem check and works on lp itself, unlike the queries, which
// may read a resolved problem. The range is not tested here but handed to qc_delete_range as
// given.
int api_qc_delqconstrs(ZRVENVptr h, ZRVLPptr lp, int begin, int end) {
  Environment *env = api_accept_handle(h);
  int st = env_check_lp_single(env, lp);
  if (!st) st = qc_delete_range(env, lp, begin, end, 1);
  return api_report(env, st);
}

int api_qc_getnumqconstrs(ZRVENVptr h, ZRVLPptr lp) {
  Environment *env = api_accept_handle(h);
  Problem *use;
  // The last argument sets accept_info for the environment check. A failure is reported but
  // returned as 0, so from the result alone a caller cannot tell it from a problem without
  // quadratic constraints.
  if (int st = resolving(env, lp, &use, 1)) {
    api_report(env, st);
    return 0;
  }
  return count_of(use);
}

int api_qc_getqconstr(ZRVENVptr h, ZRVLPptr lp, int *linear_count, int *quadratic_count, double *right_hand_side,
                      char *sense, int *linear_indices, double *linear_values, int linear_space, int *linear_surplus,
                      int *quadratic_rows, int *quadratic_columns, double *quadratic_values, int quadratic_space,
                      int *quadratic_surplus, int constraint_index) {
  // The count starts as the caller's: a failure leaves it as the 64-bit
  // width does.
  int64_t wide_count = quadratic_count ? *quadratic_count : 0, wide_surplus = 0;
  // The wide call clears only the local wide_surplus. Without this line, the overflow return below
  // would leave the caller's surplus with its old value.
  if (quadratic_surplus) *quadratic_surplus = 0;
  // Null pointers for the count and surplus stay null here, so the wide body sees which outputs
  // were not asked for; the locals then keep values that pass the overflow test.
  const int st = getqconstr_wide(h, lp, linear_count, quadratic_count ? &wide_count : nullptr, right_hand_side, sense,
                                 linear_indices, linear_values, linear_space, linear_surplus, quadratic_rows,
                                 quadratic_columns, quadratic_values, quadratic_space,
                                 quadratic_surplus ? &wide_surplus : nullptr, constraint_index);
  // A constraint added through the 64-bit width may hold more triplets than
  // an int counts: 1810 rather than a truncated count.
  if (wide_count > INT32_MAX || wide_surplus < INT32_MIN || wide_surplus > INT32_MAX)
    return api_report(api_accept_handle(h), ZRVERR_INT_OVERFLOW);
  // Reached only when both values fit an int. A count of 2147483648 has already returned above,
  // with the caller's count untouched.
  if (quadratic_count) *quadratic_count = static_cast<int>(wide_count);
  if (quadratic_surplus) *quadratic_surplus = static_cast<int>(wide_surplus);
  // The wide body has already reported this status where a report was due, so it is returned as it
  // is.
  return st;
}

int api_qc_getqconstr_L(ZRVENVptr h, ZRVLPptr lp, int *linear_count, ZRVINT64 *quadratic_count,
                        double *right_hand_side, char *sense, int *linear_indices, double *linear_values,
                        int linear_space, int *linear_surplus, int *quadratic_rows, int *quadratic_columns,
                        double *quadratic_values, ZRVINT64 quadratic_space, ZRVINT64 *quadratic_surplus,
                        int constraint_index) {
  return getqconstr_wide(h, lp, linear_count, quadratic_count, right_hand_side, sense, linear_indices, linear_values,
                         linear_space, linear_surplus, quadratic_rows, quadratic_columns, quadratic_values,
                         quadratic_space, quadratic_surplus, constraint_index);
}

int api_qc_getqconstrindex(ZRVENVptr h, ZRVLPptr lp, const char *name, int *index) {
  Environment *env = api_accept_handle(h);
  Problem *use;
  int st = resolving(env, lp, &use, 1);
  // The test for names comes before the one for pointers, so a problem without names gives that
  // error even if name or index is null.
  if (!st && !qc_has_names(use)) st = ZRVERR_NO_NAMES;
  if (!st && (!name || !index)) st = ZRVERR_NULL_POINTER;
  const char *text = nullptr;
  char *owned = nullptr;
  if (!st) st = enc_to_utf8(env, name, &text, &owned);
  // The search writes into a local, and the caller's index is assigned only on success; after a
  // failure it keeps its former value.
  int32_t at = -1;
  if (!st) st = qc_find_name(env, use, text, &at);
  if (!st) *index = at;
  mem_free(&owned);
  return api_report(env, st);
}

// Only the output array is required. A null values is not refused here and reaches qc_get_infeas
// unchanged.
int api_qc_getqconstrinfeas(ZRVENVptr h, ZRVLPptr lp, double *values, double *infeasibilities, int begin, int end) {
  return ranged(h, lp, "ZRVgetqconstrinfeas", infeasibilities, begin, end, [&](Environment *env, Problem *use) {
    return qc_get_infeas(env, use, values, infeasibilities, begin, end);
  });
}

int api_qc_getqconstrname(ZRVENVptr h, ZRVLPptr lp, char *buf, int buf_size, int *buf_surplus,
                          int constraint_index) {
  int64_t wide = 0;
  const int st = name_wide(h, lp, buf, buf_size, buf_surplus ? &wide : nullptr, constraint_index);
  // The wide body clears its surplus first, so a call refused by its checks stores 0 here.
  if (buf_surplus) *buf_surplus = static_cast<int>(wide);
  return st;
}

int api_qc_getqconstrname_S(ZRVENVptr h, ZRVLPptr lp, char *buf, ZRVINT64 buf_size, ZRVINT64 *buf_surplus,
                            int constraint_index) {
  return name_wide(h, lp, buf, buf_size, buf_surplus, constraint_index);
}

int api_qc_getqconstrslack(ZRVENVptr h, ZRVLPptr lp, double *slacks, int begin, int end) {
  return ranged(h, lp, "ZRVgetqconstrslack", slacks, begin, end,
                [&](Environment *env, Problem *use) { return qc_get_slack(env, use, slacks, begin, end); });
}

int api_qc_getxqxax(ZRVENVptr h, ZRVLPptr lp, double *values_x_qx, int begin, int end) {
  return ranged(h, lp, "ZRVgetxqxax", values_x_qx, begin, end,
                [&](Environment *env, Problem *use) { return qc_get_activity(env, use, values_x_qx, begin, end); });
}

int api_qc_qconstrslackfromx(ZRVENVptr h, ZRVLPptr lp, double *values, double *slacks) {
  Environment *env = api_accept_handle(h);
  int st = env_check_lp_single(env, lp);
  // The count is read only after the problem has passed its check. With no quadratic constraints,
  // both arrays may be null.
  if (!st && qc_count(lp) > 0 && (!values || !slacks)) st = ZRVERR_NULL_POINTER;
  if (!st) st = qc_slack_from_x(env, lp, values, slacks);
  return api_report(env, st);
}

int api_ext_chgqcname(ZRVENVptr h, ZRVLPptr lp, int count_n, int *indices, char **new_names) {
  Environment *env = api_accept_handle(h);
  int st = env_check_lp_single(env, lp);
  if (!st && count_n < 0) st = ZRVERR_BAD_ARGUMENT;
  if (!st && count_n > 0 && (!indices || !new_names)) st = ZRVERR_NULL_POINTER;
  // The list starts zeroed because it is released on every path, including those where no name was
  // converted.
  EncNameList list{};
  if (!st && count_n > 0) st = enc_names_to_utf8(env, new_names, count_n, &list);
  // With count 0 nothing is converted and null is passed for the names. The list must outlive this
  // call, since its strings are handed over here.
  if (!st) st = qc_rename(env, lp, count_n, indices, count_n > 0 ? list.names : nullptr);
  enc_free_names(&list);
  return api_report(env, st);
}
