// Queries of the user-cut and lazy-constraint sets: their sizes, the names
// of their rows and the whole sets as pointers into the problem.
#include "autosrc/api_frame.h"
#include "autosrc/api_impl.h"
#include "mip/extrarows.h"

namespace {

// Row count after the handle and environment checks; 0 after a printed failure.
int count_of(ZRVENVptr h, ZRVLPptr lp, int32_t (*count)(const Problem *)) {
  Environment *env = api_accept_handle(h);
  int st = api_env_check(env, lp, 0);
  if (st) {
    api_report(env, st);
    return 0;
  }
  return count(lp);
}

// A name into the caller's buffer; a buffer size of 0 asks for the size, so
// its "too short" answer is not reported.
int name_of(ZRVENVptr h, ZRVLPptr lp, char *buffer, int buffer_size, int *surplus, int index,
            int (*get)(Environment *, Problem *, char *, int64_t, int32_t *, int32_t)) {
  if (surplus) *surplus = 0;
  Environment *env = api_accept_handle(h);
  int st = api_env_check(env, lp, 0);
  if (!st) st = get(env, lp, buffer, buffer_size, surplus, index);
  if (st == ZRVERR_ARRAY_TOO_SHORT && buffer_size == 0) return st;
  return api_report(env, st);
}

int whole_set(ZRVENVptr h, ZRVLPptr lp, int lazy, int *kind, ZRVINT64 *count, ZRVINT64 *nonzeros, double **rhs,
              char **sense, ZRVINT64 **row_starts, int **col_index, double **values) {
  Environment *env = api_accept_handle(h);
  if (!env) return ZRVERR_NO_ENVIRONMENT;
  int st = extrarows_export_get(env, lp, lazy, kind, count, nonzeros, rhs, sense, row_starts, col_index, values);
  return api_report(env, st);
}

}  // namespace

int api_ext_getnumusercuts(ZRVENVptr h, ZRVLPptr lp) { return count_of(h, lp, usercut_count); }
int api_ext_getnumlazyconstraints(ZRVENVptr h, ZRVLPptr lp) { return count_of(h, lp, lazy_count); }

int api_ext_getusercutname(ZRVENVptr h, ZRVLPptr lp, char *buffer, int buffer_size, int *surplus, int index) {
  return name_of(h, lp, buffer, buffer_size, surplus, index, usercut_get_name);
}
int api_ext_getlazyconstraintname(ZRVENVptr h, ZRVLPptr lp, char *buffer, int buffer_size, int *surplus, int index) {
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
