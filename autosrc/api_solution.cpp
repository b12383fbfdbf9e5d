// Hand-written query implementations whose results come back through a
// caller's buffer or with a surplus: the dual slacks of a quadratic
// constraint, names (rule N), matrix extraction (rule M), one coefficient
// (rule G) and the status text (rule S).
#include <cstring>

#include "autosrc/api_frame.h"
#include "autosrc/api_impl.h"
#include "model/glue.h"
#include "model/problem.h"
#include "runtime/checks.h"
#include "runtime/encoding.h"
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

}  // namespace

int api_qc_getqconstrdslack(ZRVENVptr h, ZRVLPptr lp, int q, int *count, int *indices, double *values, int space,
                            int *surplus) {
  if (surplus) *surplus = 0;
  Environment *env = api_accept_handle(h);
  Problem *use;
  int st = resolving(env, lp, &use);
  if (!st && !count) st = ZRVERR_NULL_POINTER;
  if (!st) st = soln_get_qconstrdslack(env, use, q, count, indices, values, space, surplus);
  return api_report_sized(env, st, space);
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

// ---------------------------------------------------------------------------
// Rule N: names leave the library in the interface encoding. The core copies
// UTF-8 into an internal buffer sized for the caller's (each character may
// grow up to four bytes), the conversion writes the caller's buffer and
// computes the surplus in that encoding. A negative size is refused (1003)
// before anything is sized; the range of a name array is checked first too.

namespace {

using SingleNameCore = int (*)(Environment *, Problem *, char *, int64_t, int64_t *);
using NameArrayCore = int (*)(Environment *, Problem *, char **, char *, int64_t, int64_t *, int32_t, int32_t);

int single_name(ZRVENVptr h, ZRVLPptr lp, char *buf, int64_t size, int64_t *surplus, SingleNameCore core) {
  if (surplus) *surplus = 0;
  Environment *env = api_accept_handle(h);
  Problem *use;
  int st = resolving(env, lp, &use);
  if (!st && size < 0) st = ZRVERR_BAD_ARGUMENT;
  if (st) return api_report(env, st);
  st = api_name_out(env, buf, size, surplus,
                    [&](char *ibuf, int64_t isize, int64_t *isurplus) { return core(env, use, ibuf, isize, isurplus); });
  return api_report_sized(env, st, size);
}

int name_array(ZRVENVptr h, ZRVLPptr lp, char **names, char *store, int64_t size, int64_t *surplus, int begin,
               int end, bool rows, NameArrayCore core) {
  if (surplus) *surplus = 0;
  Environment *env = api_accept_handle(h);
  Problem *use;
  int st = resolving(env, lp, &use);
  if (!st && !util_check_begin_end(env, rows ? "ZRVgetrowname" : "ZRVgetcolname", begin, end, 0,
                                   rows ? query_get_numrows(use) : query_get_numcols(use)))
    st = ZRVERR_INDEX_RANGE;
  if (!st && size < 0) st = ZRVERR_BAD_ARGUMENT;
  if (st) return api_report(env, st);
  const int64_t n = end >= begin ? int64_t(end) - begin + 1 : 0;
  st = api_names_out(env, names, store, size, surplus, n,
                     [&](char **inames, char *istore, int64_t isize, int64_t *isurplus) {
                       return core(env, use, inames, istore, isize, isurplus, begin, end);
                     });
  return api_report_sized(env, st, size);
}

// The plain width: the same with the surplus narrowed into the caller's int
// (1810 when it does not fit; the name's own status is kept otherwise).
int single_name_narrow(ZRVENVptr h, ZRVLPptr lp, char *buf, int size, int *surplus, SingleNameCore core) {
  int64_t wide = 0;
  int st = single_name(h, lp, buf, size, surplus ? &wide : nullptr, core);
  return api_narrow_surplus(api_accept_handle(h), st, wide, surplus);
}
int name_array_narrow(ZRVENVptr h, ZRVLPptr lp, char **names, char *store, int size, int *surplus, int begin,
                      int end, bool rows, NameArrayCore core) {
  int64_t wide = 0;
  int st = name_array(h, lp, names, store, size, surplus ? &wide : nullptr, begin, end, rows, core);
  return api_narrow_surplus(api_accept_handle(h), st, wide, surplus);
}

}  // namespace

int api_main_getprobname_S(ZRVENVptr h, ZRVLPptr lp, char *buf, ZRVINT64 size, ZRVINT64 *surplus) {
  return single_name(h, lp, buf, size, surplus, query_get_probname);
}
int api_main_getprobname(ZRVENVptr h, ZRVLPptr lp, char *buf, int size, int *surplus) {
  return single_name_narrow(h, lp, buf, size, surplus, query_get_probname);
}
int api_main_getobjname_S(ZRVENVptr h, ZRVLPptr lp, char *buf, ZRVINT64 size, ZRVINT64 *surplus) {
  return single_name(h, lp, buf, size, surplus, query_get_objname);
}
int api_main_getobjname(ZRVENVptr h, ZRVLPptr lp, char *buf, int size, int *surplus) {
  return single_name_narrow(h, lp, buf, size, surplus, query_get_objname);
}
int api_main_getcolname_S(ZRVENVptr h, ZRVLPptr lp, char **names, char *store, ZRVINT64 size, ZRVINT64 *surplus,
                          int begin, int end) {
  return name_array(h, lp, names, store, size, surplus, begin, end, false, query_get_colname);
}
int api_main_getcolname(ZRVENVptr h, ZRVLPptr lp, char **names, char *store, int size, int *surplus, int begin,
                        int end) {
  return name_array_narrow(h, lp, names, store, size, surplus, begin, end, false, query_get_colname);
}
int api_main_getrowname_S(ZRVENVptr h, ZRVLPptr lp, char **names, char *store, ZRVINT64 size, ZRVINT64 *surplus,
                          int begin, int end) {
  return name_array(h, lp, names, store, size, surplus, begin, end, true, query_get_rowname);
}
int api_main_getrowname(ZRVENVptr h, ZRVLPptr lp, char **names, char *store, int size, int *surplus, int begin,
                        int end) {
  return name_array_narrow(h, lp, names, store, size, surplus, begin, end, true, query_get_rowname);
}

// ---------------------------------------------------------------------------
// Rule M: the matrix by columns or rows. The core works with 64-bit starts,
// count and surplus; the plain and S widths get them narrowed (1810). Nothing
// is sized before the range check.

namespace {

using MatrixCore = int (*)(Environment *, Problem *, int64_t *, int64_t *, int32_t *, double *, int64_t, int64_t *,
                           int32_t, int32_t);

// The checks of a matrix query: 0 with the environment and the problem to
// read, or the status to report.
int matrix_check(const char *routine, ZRVENVptr h, ZRVLPptr lp, Environment **env, Problem **use, int64_t space,
                 int begin, int end, bool rows) {
  *env = api_accept_handle(h);
  int st = resolving(*env, lp, use);
  if (!st && !util_check_begin_end(*env, routine, begin, end, 0,
                                   rows ? query_get_numrows(*use) : query_get_numcols(*use)))
    st = ZRVERR_INDEX_RANGE;
  if (!st && space < 0) st = ZRVERR_BAD_ARGUMENT;
  return st;
}

int matrix_wide(const char *routine, ZRVENVptr h, ZRVLPptr lp, int64_t *nzcnt, int64_t *beg, int *ind, double *val, int64_t space,
                int64_t *surplus, int begin, int end, bool rows, MatrixCore core) {
  if (surplus) *surplus = 0;
  Environment *env;
  Problem *use;
  int st = matrix_check(routine, h, lp, &env, &use, space, begin, end, rows);
  if (!st) st = core(env, use, nzcnt, beg, ind, val, space, surplus, begin, end);
  return api_report_sized(env, st, space);
}

int matrix_narrow(const char *routine, ZRVENVptr h, ZRVLPptr lp, int *nzcnt, int *beg, int *ind, double *val, int space, int *surplus,
                  int begin, int end, bool rows, MatrixCore core) {
  if (surplus) *surplus = 0;
  Environment *env;
  Problem *use;
  int st = matrix_check(routine, h, lp, &env, &use, space, begin, end, rows);
  if (st) return api_report(env, st);
  const int64_t n = end >= begin ? int64_t(end) - begin + 1 : 0;
  st = api_column_data_narrow(n, nzcnt, beg, surplus, [&](int64_t *wnz, int64_t *wbeg, int64_t *wsur) {
    return core(env, use, wnz, wbeg, ind, val, space, wsur, begin, end);
  });
  return api_report_sized(env, st, space);
}

}  // namespace

int api_main_getcols_L(const char *export_name, ZRVENVptr h, ZRVLPptr lp, ZRVINT64 *nzcnt, ZRVINT64 *beg, int *ind, double *val,
                       ZRVINT64 space, ZRVINT64 *surplus, int begin, int end) {
  return matrix_wide(export_name, h, lp, nzcnt, beg, ind, val, space, surplus, begin, end, false, query_get_cols);
}
int api_main_getcols(const char *export_name, ZRVENVptr h, ZRVLPptr lp, int *nzcnt, int *beg, int *ind, double *val, int space, int *surplus,
                     int begin, int end) {
  return matrix_narrow(export_name, h, lp, nzcnt, beg, ind, val, space, surplus, begin, end, false, query_get_cols);
}
int api_main_getrows_L(const char *export_name, ZRVENVptr h, ZRVLPptr lp, ZRVINT64 *nzcnt, ZRVINT64 *beg, int *ind, double *val,
                       ZRVINT64 space, ZRVINT64 *surplus, int begin, int end) {
  return matrix_wide(export_name, h, lp, nzcnt, beg, ind, val, space, surplus, begin, end, true, query_get_rows);
}
int api_main_getrows(const char *export_name, ZRVENVptr h, ZRVLPptr lp, int *nzcnt, int *beg, int *ind, double *val, int space, int *surplus,
                     int begin, int end) {
  return matrix_narrow(export_name, h, lp, nzcnt, beg, ind, val, space, surplus, begin, end, true, query_get_rows);
}

// ---------------------------------------------------------------------------
// Rule S: the text of a status code in the interface encoding. The text is
// converted in a scratch buffer and copied only when it fits the documented
// buffer of QUERY_STATSTRING_SIZE code units; an unknown code leaves "Unknown
// status value" and gives null, as does a failed environment check (nothing
// printed then).
char *api_main_getstatstring(ZRVENVptr h, int code, char *buffer) {
  Environment *env = api_accept_handle(h);
  if (api_env_check(env, nullptr, 0) || !buffer) return nullptr;
  char text[QUERY_STATSTRING_SIZE];
  if (!query_get_statstring(env, code, text)) {
    query_get_statstring(env, code, buffer);
    return nullptr;
  }
  int width = 1;
  if (enc_nul_bytes(env, &width)) return nullptr;
  const int64_t room = int64_t(QUERY_STATSTRING_SIZE) * width;
  int64_t surplus = 0;
  char scratch[4 * QUERY_STATSTRING_SIZE + 64];
  if (enc_from_utf8(env, scratch, sizeof scratch, &surplus, text, sizeof text, 0)) return nullptr;
  const int64_t used = int64_t(sizeof scratch) - surplus;
  if (used > room) return nullptr;
  std::memcpy(buffer, scratch, size_t(used));
  return buffer;
}
