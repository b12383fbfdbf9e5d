// MIP model queries and the priority order: counts that answer 0 after a
// printed failure, and the set, name and order queries whose widths or
// silent statuses need more than a generated implementation.
#include <cstdint>
#include <cstring>

#include "autosrc/api_frame.h"
#include "autosrc/api_impl.h"
#include "mip/data/mip_data.h"
#include "model/edit.h"
#include "model/glue.h"
#include "model/problem.h"
#include "runtime/checks.h"
#include "runtime/encoding.h"

namespace {


int mip_query_entry(Environment *env, Problem *lp, Problem **use) {
  int st = api_query_entry(env, lp, use, false);
  return st ? st : lp_check_mip(*use);
}

int count_query(ZRVENVptr h, ZRVLPptr lp, int32_t (*count)(Environment *, Problem *), bool flush) {
  Environment *env = api_accept_handle(h);
  Problem *use;
  int st = api_query_entry(env, lp, &use, true);
  if (!st && flush) st = lp_flush_pending(env, use);
  if (st) {
    api_report(env, st);
    return 0;
  }
  return count(env, use);
}

// Reports a status, except 1207 when the caller gave no space.
int report_unless_sizing(Environment *env, int st, int64_t space) {
  if (st == ZRVERR_ARRAY_TOO_SHORT && space == 0) return st;
  return api_report(env, st);
}

template <class Count, class Begin>
int get_sos(const char *routine, ZRVENVptr h, ZRVLPptr lp, Count *member_count, char *types, Begin *begins, int *members,
            double *weights, Count space, Count *surplus, int begin, int end) {
  if (surplus) *surplus = 0;
  Environment *env = api_accept_handle(h);
  Problem *use;
  int st = mip_query_entry(env, lp, &use);
  if (!st && !surplus) st = ZRVERR_NULL_POINTER;
  if (!st && !util_check_begin_end(env, routine, begin, end, 0, mipdata_sos_count(env, use)))
    st = ZRVERR_INDEX_RANGE;
  if (!st && space < 0) st = ZRVERR_BAD_ARGUMENT;
  if (st) return api_report(env, st);
  int64_t n = 0, left = 0;
  int64_t *wide = nullptr;
  const int64_t sets = end >= begin ? int64_t{end} - begin + 1 : 0;
  if constexpr (sizeof(Begin) == sizeof(int64_t)) {
    wide = reinterpret_cast<int64_t *>(begins);
  } else if (begins) {
    wide = static_cast<int64_t *>(mem_alloc(static_cast<uint64_t>(sets > 0 ? sets : 1) * sizeof(int64_t)));
    if (!wide) return api_report(env, ZRVERR_NO_MEMORY);
  }
  st = mipdata_get_sos(env, use, member_count ? &n : nullptr, types, wide, members, weights, space, &left, begin,
                       end);
  bool clamped = false;
  (void)clamped;
  if constexpr (sizeof(Begin) != sizeof(int64_t)) {
    if (wide) {
      // A begin past INT_MAX is clamped there and the call answers 1810;
      // after a failure nothing was filled and nothing is copied.
      const bool filled = st == 0 || st == ZRVERR_ARRAY_TOO_SHORT;
      for (int64_t k = 0; filled && k < sets; ++k) {
        clamped = clamped || wide[k] > INT32_MAX;
        begins[k] = wide[k] > INT32_MAX ? INT32_MAX : static_cast<Begin>(wide[k]);
      }
      mem_free(&wide);
    }
  }
  if constexpr (sizeof(Count) == sizeof(int64_t)) {
    if (member_count) *member_count = n;
    *surplus = left;
  } else {
    int32_t narrow = 0;
    int ov = 0;
    if (member_count) {
      ov = util_long_to_int(n, &narrow);  // stored clamped when it does not fit
      *member_count = narrow;
    }
    if (util_long_to_int(left, &narrow)) ov = ZRVERR_INT_OVERFLOW;
    *surplus = narrow;
    if ((st == 0 || st == ZRVERR_ARRAY_TOO_SHORT) && (ov || clamped)) st = ZRVERR_INT_OVERFLOW;
  }
  return report_unless_sizing(env, st, space);
}

template <class Size>
int get_sos_names(ZRVENVptr h, ZRVLPptr lp, char **names, char *store, Size storesize, Size *surplus, int begin,
                  int end) {
  if (surplus) *surplus = 0;
  Environment *env = api_accept_handle(h);
  int64_t left = 0;
  int st = api_names_out_sized(env, names, store, storesize, &left, int64_t{end} - begin + 1,
                               [&](char **p, char *u, int64_t need, int64_t *l) {
                                 return mipdata_get_sos_names(env, lp, p, u, need, l, begin, end);
                               });
  if (surplus) {
    if constexpr (sizeof(Size) == sizeof(int64_t)) {
      *surplus = left;
    } else {
      int32_t narrow = 0;
      if (util_long_to_int(left, &narrow)) narrow = left < 0 ? INT32_MIN : INT32_MAX;
      *surplus = narrow;
    }
  }
  return report_unless_sizing(env, st, storesize);
}

}  // namespace

int api_mip_getnumint(ZRVENVptr h, ZRVLPptr lp) { return count_query(h, lp, mipdata_num_int, false); }
int api_mip_getnumbin(ZRVENVptr h, ZRVLPptr lp) { return count_query(h, lp, mipdata_num_bin, false); }
int api_mip_getnumsemicont(ZRVENVptr h, ZRVLPptr lp) { return count_query(h, lp, mipdata_num_semicont, false); }
int api_mip_getnumsemiint(ZRVENVptr h, ZRVLPptr lp) { return count_query(h, lp, mipdata_num_semiint, false); }
int api_mip_getnumsos(ZRVENVptr h, ZRVLPptr lp) { return count_query(h, lp, mipdata_sos_count, true); }

int api_mip_getsos(const char *export_name, ZRVENVptr h, ZRVLPptr lp, int *member_count, char *types, int *begins, int *members,
                   double *weights, int space, int *surplus, int begin, int end) {
  return get_sos(export_name, h, lp, member_count, types, begins, members, weights, space, surplus, begin, end);
}

int api_mip_getsos_L(const char *export_name, ZRVENVptr h, ZRVLPptr lp, ZRVINT64 *member_count, char *types, ZRVINT64 *begins, int *members,
                     double *weights, ZRVINT64 space, ZRVINT64 *surplus, int begin, int end) {
  return get_sos(export_name, h, lp, member_count, types, begins, members, weights, space, surplus, begin, end);
}

int api_mip_getsosname(ZRVENVptr h, ZRVLPptr lp, char **names, char *store, int storesize, int *surplus, int begin,
                       int end) {
  return get_sos_names(h, lp, names, store, storesize, surplus, begin, end);
}

int api_mip_getsosname_S(ZRVENVptr h, ZRVLPptr lp, char **names, char *store, ZRVINT64 storesize,
                         ZRVINT64 *surplus, int begin, int end) {
  return get_sos_names(h, lp, names, store, storesize, surplus, begin, end);
}

int api_mip_getsosindex(ZRVENVptr h, ZRVLPptr lp, const char *name, int *index) {
  Environment *env = api_accept_handle(h);
  Problem *use;
  int st = mip_query_entry(env, lp, &use);
  if (!st) st = lp_flush_pending(env, use);
  if (!st && !mipdata_has_sos_names(use)) st = ZRVERR_NO_NAMES;
  if (!st && (!name || !index)) st = ZRVERR_NULL_POINTER;
  const char *utf8 = nullptr;
  char *owned = nullptr;
  if (!st) st = enc_to_utf8(env, name, &utf8, &owned);
  if (!st) st = mipdata_get_sosindex(env, use, utf8, index);
  mem_free(&owned);
  if (st == 1210) return st;
  return api_report(env, st);
}

int api_mip_getsosinfeas(ZRVENVptr h, ZRVLPptr lp, double *x, double *infeas, int begin, int end) {
  Environment *env = api_accept_handle(h);
  Problem *use;
  int st = mip_query_entry(env, lp, &use);
  if (!st && !infeas) st = ZRVERR_NULL_POINTER;
  if (!st) st = mipdata_get_sosinfeas(env, use, x, infeas, begin, end);
  return api_report(env, st);
}

int api_mip_copyorder(ZRVENVptr h, ZRVLPptr lp, int count, int *columns, int *priorities, int *directions) {
  Environment *env = api_accept_handle(h);
  int st = api_env_check(env, lp, 0);
  if (!st) st = lp_check_mip(lp);
  if (!st && count < 0) st = ZRVERR_BAD_ARGUMENT;
  if (!st && !columns) st = ZRVERR_NULL_POINTER;
  if (!st) st = mipdata_copy_order(env, lp, count, columns, priorities, directions);
  return api_report(env, st);
}

int api_mip_getorder(ZRVENVptr h, ZRVLPptr lp, int *count, int *columns, int *priorities, int *directions,
                     int space, int *surplus) {
  if (surplus) *surplus = 0;
  Environment *env = api_accept_handle(h);
  Problem *use;
  int st = mip_query_entry(env, lp, &use);
  if (!st) st = mipdata_get_order(env, use, count, columns, priorities, directions, space, surplus);
  return report_unless_sizing(env, st, space);
}
