// Queries of the user-cut and lazy-constraint sets: their sizes, the names
// of their rows and the whole sets as pointers into the problem.
#include "autosrc/api_frame.h"
#include "autosrc/api_impl.h"
#include "model/extrarows.h"
#include "model/problem.h"

namespace {

// The "single" check of the value queries: 0 or the failed status.
int single_check(Environment *env, Problem *lp) {
  int st = api_env_check(env, lp, 0);
  if (!st && !lp_is_valid(lp)) st = ZRVERR_NO_PROBLEM;
  if (!st && !lp_is_single_problem(lp)) st = ZRVERR_NOT_SINGLE_PROBLEM;
  return st;
}

// A name into the caller's buffer, the 64-bit surplus written directly. A
// fixed-type problem answers for its fixed sub-problem. A buffer size of 0
// asks for the size, so its "too short" answer is not printed.
int name_of(ZRVENVptr h, ZRVLPptr lp, char *buffer, int64_t buffer_size, int64_t *surplus, int index,
            int (*get)(Environment *, Problem *, char *, int64_t, int64_t *, int32_t)) {
  if (surplus) *surplus = 0;
  Environment *env = api_accept_handle(h);
  Problem *use = lp;
  int st = api_env_check(env, lp, 0);
  if (!st && !lp_resolve_fixed_for_query(lp, &use)) st = ZRVERR_NO_PROBLEM;
  if (!st) st = get(env, use, buffer, buffer_size, surplus, index);
  if (st == ZRVERR_ARRAY_TOO_SHORT && buffer_size == 0) return st;
  return api_report(env, st);
}

// The plain width narrows the surplus; 1810 when it does not fit.
int name_of_narrow(ZRVENVptr h, ZRVLPptr lp, char *buffer, int buffer_size, int *surplus, int index,
                   int (*get)(Environment *, Problem *, char *, int64_t, int64_t *, int32_t)) {
  int64_t wide = 0;
  int st = name_of(h, lp, buffer, buffer_size, surplus ? &wide : nullptr, index, get);
  if (surplus && util_long_to_int(wide, surplus)) st = api_report(api_accept_handle(h), ZRVERR_INT_OVERFLOW);
  return st;
}

int whole_set(ZRVENVptr h, ZRVLPptr lp, int lazy, int *kind, ZRVINT64 *count, ZRVINT64 *nonzeros, double **rhs,
              char **sense, ZRVINT64 **row_starts, int **col_index, double **values) {
  Environment *env = api_accept_handle(h);
  if (!env) return ZRVERR_NO_ENVIRONMENT;
  int st = extrarows_export_get(env, lp, lazy, kind, count, nonzeros, rhs, sense, row_starts, col_index, values);
  return api_report(env, st);
}

}  // namespace

int api_ext_getnumusercuts(ZRVENVptr h, ZRVLPptr lp) {
  Environment *env = api_accept_handle(h);
  int st = single_check(env, lp);
  if (st) {
    api_report(env, st);
    return 0;
  }
  return usercut_count(lp);
}

// Unlike the user-cut count, a failed check is not printed.
int api_ext_getnumlazyconstraints(ZRVENVptr h, ZRVLPptr lp) {
  return single_check(api_accept_handle(h), lp) ? 0 : lazy_count(lp);
}

int api_ext_getusercutname(ZRVENVptr h, ZRVLPptr lp, char *buffer, int buffer_size, int *surplus, int index) {
  return name_of_narrow(h, lp, buffer, buffer_size, surplus, index, usercut_get_name);
}
int api_ext_getusercutname_S(ZRVENVptr h, ZRVLPptr lp, char *buffer, ZRVINT64 buffer_size, ZRVINT64 *surplus,
                             int index) {
  return name_of(h, lp, buffer, buffer_size, surplus, index, usercut_get_name);
}
int api_ext_getlazyconstraintname(ZRVENVptr h, ZRVLPptr lp, char *buffer, int buffer_size, int *surplus, int index) {
  return name_of_narrow(h, lp, buffer, buffer_size, surplus, index, lazy_get_name);
}
int api_ext_getlazyconstraintname_S(ZRVENVptr h, ZRVLPptr lp, char *buffer, ZRVINT64 buffer_size,
                                    ZRVINT64 *surplus, int index) {
  return name_of(h, lp, buffer, buffer_size, surplus, index, lazy_get_name);
}

int api_ndext_getusercuts(ZRVENVptr h, ZRVLPptr lp, int *kind, ZRVINT64 *count, ZRVINT64 *nonzeros, double **rhs,
                          char **sense, ZRVINT64 **row_starts, int **col_index, double **values) {
  return whole_set(h, lp, 0, kind, count, nonzeros, rhs, sense, row_starts, col_index, values);
}
int api_ndext_getlazyconstraints(ZRVENVptr h, ZRVLPptr lp, int *kind, ZRVINT64 *count, ZRVINT64 *nonzeros,
                                 double **rhs, char **sense, ZRVINT64 **row_starts, int **col_index, double **values) {
  return whole_set(h, lp, 1, kind, count, nonzeros, rhs, sense, row_starts, col_index, values);
}
