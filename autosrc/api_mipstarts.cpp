// The MIP-start queries whose widths or silent statuses need more than a
// generated implementation: the starts with their begins, and their names.
#include "autosrc/api_frame.h"
#include "autosrc/api_impl.h"
#include "mip/data/mip_starts.h"
#include "model/glue.h"
#include "model/problem.h"
#include "runtime/checks.h"
#include "runtime/encoding.h"

namespace {

// Fetches MIP starts and their names for the exported queries, in a 32-bit and a 64-bit form. The
// exports forward to two templates, which clear the surplus, resolve the handle and let
// query_entry pick the problem and check that it is a MIP, before any core call. The core counts
// in 64 bits, so the 32-bit forms narrow the results afterwards. Statuses leave through
// report_unless_sizing, so a call with no space can ask for the needed size without raising a
// reported error.
int query_entry(Environment *env, Problem *lp, Problem **use) {
  const int st = api_query_entry(env, lp, use, false);
  return st ? st : lp_check_mip(*use);
}

// Reports a status, except 1207 when the caller gave no space.
int report_unless_sizing(Environment *env, int st, int64_t space) {
  if (st == ZRVERR_ARRAY_TOO_SHORT && space == 0) return st;
  return api_report(env, st);
}

// Stores a 64-bit count in the caller's width. In 32 bits 3000000000 is stored as INT32_MAX and
// -3000000000 as INT32_MIN, each with the overflow status; a value that fits returns 0.
template <class Count>
int narrow_out(int64_t value, Count *out) {
  if constexpr (sizeof(Count) == sizeof(int64_t)) {
    *out = value;
    return 0;
  } else {
    int32_t narrow = 0;
    int ov = util_long_to_int(value, &narrow);
    *out = ov ? (value < 0 ? INT32_MIN : INT32_MAX) : narrow;
    return ov ? ZRVERR_INT_OVERFLOW : 0;
  }
}

template <class Count, class Begin>
int get_starts(ZRVENVptr h, ZRVLPptr lp, Count *nonzeros, Begin *begins, int *columns, double *values, int *effort,
               Count space, Count *surplus, int begin, int end) {
  if (surplus) *surplus = 0;
  Environment *env = api_accept_handle(h);
  Problem *use;
  int st = query_entry(env, lp, &use);
  if (st) return api_report(env, st);
  // Widened before the subtraction because the range is still unchecked: 0 to INT_MAX gives
  // 2147483648, which an int cannot hold. A reversed range counts as 0.
  const int64_t starts = end >= begin ? int64_t{end} - begin + 1 : 0;
  if constexpr (sizeof(Begin) != sizeof(int64_t)) {
    // The 32-bit begins, count and surplus: the core's 64-bit ones stored
    // clamped (1810) after 0 or 1207. A begin array of a query over no start
    // is still "given" (the temporary holds at least one entry).
    static_assert(sizeof(Count) == sizeof(int32_t));
    if (nonzeros) *nonzeros = 0;
    st = api_column_data_narrow(starts, nonzeros, begins, surplus, [&](int64_t *wnz, int64_t *wbeg, int64_t *wsur) {
      // Takes the count when the helper passes no place for it, so the core gets a valid pointer
      // either way.
      int64_t n = 0;
      return mipstart_get(env, use, wnz ? wnz : &n, wbeg, columns, values, effort, space, wsur, begin, end);
    });
    return report_unless_sizing(env, st, space);
  }
  // Reached only with 64-bit begins, since the branch above returns. The cast bridges two integer
  // types of equal size that may differ in name.
  int64_t *wide = reinterpret_cast<int64_t *>(begins);
  int64_t n = 0, left = 0;
  int64_t dummy = 0;
  int64_t *begin_arg = begins ? (wide ? wide : &dummy) : nullptr;
  st = mipstart_get(env, use, &n, begin_arg, columns, values, effort, space, surplus ? &left : nullptr, begin, end);
  int ov = 0;
  // Counts are stored even when the core failed, so a sizing call still receives its figures.
  if (nonzeros) ov = narrow_out(n, nonzeros);
  if (surplus) {
    int ov2 = narrow_out(left, surplus);
    if (!ov) ov = ov2;
  }
  if (!st && ov) st = ov;
  return report_unless_sizing(env, st, space);
}

template <class Size>
int get_names(ZRVENVptr h, ZRVLPptr lp, char **names, char *store, Size storesize, Size *surplus, int begin,
              int end) {
  if (surplus) *surplus = 0;
  Environment *env = api_accept_handle(h);
  Problem *use;
  int st = query_entry(env, lp, &use);
  // A negative size is refused before it can reach the name helper as a buffer length.
  if (!st && storesize < 0) st = ZRVERR_BAD_ARGUMENT;
  int64_t left = 0;
  if (!st) st = api_names_out_sized(env, names, store, storesize, &left, int64_t{end} - begin + 1,
                                       [&](char **p, char *u, int64_t need, int64_t *l) {
                                         return mipstart_get_name(env, use, p, u, need, l, begin, end);
                                       });
  if (surplus) {
    int ov = narrow_out(left, surplus);
    // An overflow replaces only a zero status; an earlier failure is kept.
    if (!st && ov) st = ov;
  }
  return report_unless_sizing(env, st, storesize);
}

}  // namespace

int api_mip_getmipstarts(ZRVENVptr h, ZRVLPptr lp, int *nonzeros, int *begins, int *columns, double *values,
                         int *effort, int space, int *surplus, int begin, int end) {
  return get_starts(h, lp, nonzeros, begins, columns, values, effort, space, surplus, begin, end);
}

int api_mip_getmipstarts_L(ZRVENVptr h, ZRVLPptr lp, ZRVINT64 *nonzeros, ZRVINT64 *begins, int *columns,
                           double *values, int *effort, ZRVINT64 space, ZRVINT64 *surplus, int begin, int end) {
  return get_starts(h, lp, nonzeros, begins, columns, values, effort, space, surplus, begin, end);
}

int api_mip_getmipstartname(ZRVENVptr h, ZRVLPptr lp, char **names, char *store, int storesize, int *surplus,
                            int begin, int end) {
  return get_names(h, lp, names, store, storesize, surplus, begin, end);
}

int api_mip_getmipstartname_S(ZRVENVptr h, ZRVLPptr lp, char **names, char *store, ZRVINT64 storesize,
                              ZRVINT64 *surplus, int begin, int end) {
  return get_names(h, lp, names, store, storesize, surplus, begin, end);
}
