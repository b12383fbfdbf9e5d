// Indicator constraints and general constraints by kind at the interface:
// adding, reading, counting, naming, slacks, infeasibilities and deletion.
#include <cstring>

#include "autosrc/api_frame.h"
#include "autosrc/api_impl.h"
#include "mip/ext/ind_queries.h"
#include "mip/ext/indicators.h"
#include "model/edit.h"
#include "model/glue.h"
#include "model/problem.h"
#include "modeling/gc_store.h"
#include "runtime/checks.h"
#include "runtime/encoding.h"

namespace {

int add(ZRVENVptr h, ZRVLPptr lp, int indicator_column, int complemented, int count, int sense, double rhs,
        const int *ind, const double *val, int type, const char *name) {
  Environment *env = api_accept_handle(h);
  int st = env_check_lp_single(env, lp);
  const char *utf8 = nullptr;
  char *owned = nullptr;
  if (!st && name) st = enc_to_utf8(env, name, &utf8, &owned);
  if (!st)
    st = gc_add_indicator(env, lp, indicator_column, complemented, count, rhs, static_cast<char>(sense), ind, val, type,
                          utf8);
  else if (env_is_valid(env) && lp_is_valid(lp))
    lp_invalidate_for_change(env, lp, 11);
  mem_free(&owned);
  return api_report(env, st);
}

template <class Size>
int name_copy(ZRVENVptr h, ZRVLPptr lp, char *buf, Size size, Size *surplus, int i) {
  if (surplus) *surplus = 0;
  Environment *env = api_accept_handle(h);
  Problem *use;
  int st = api_query_entry(env, lp, &use, true);
  if (!st) st = lp_flush_pending(env, use);
  int64_t left = 0;
  if (!st)
    st = api_name_out(env, buf, size, &left, [&](char *ibuf, int64_t isize, int64_t *isurplus) {
      return ind_get_name_copy(env, use, ibuf, isize, isurplus, i);
    });
  if (surplus) *surplus = static_cast<Size>(left);
  return api_report_sized(env, st, size);
}
}  // namespace

int api_ind_addindconstr(ZRVENVptr env, ZRVLPptr lp, int indicator_column, int complemented_flag,
                         int non_zero_count, double right_hand_side, int sense, int *column_indices, double *values,
                         const char *name) {
  return add(env, lp, indicator_column, complemented_flag, non_zero_count, sense, right_hand_side, column_indices,
             values, 1, name);
}

int api_ext_addindconstr(ZRVENVptr env, ZRVLPptr lp, int indicator_column, int complemented_flag, int non_zero_count,
                         int sense, double right_hand_side, int *column_indices, double *coefficients,
                         int indicator_type, const char *name) {
  return add(env, lp, indicator_column, complemented_flag, non_zero_count, sense, right_hand_side, column_indices,
             coefficients, indicator_type, name);
}

int api_ext_getindicator(ZRVENVptr h, ZRVLPptr lp, int *indicator_column, int *complemented_flag,
                         int *non_zero_count, double *right_hand_side, char *sense, int *column_indices,
                         double *coefficients, int space, int *surplus, int *type, int index) {
  if (surplus) *surplus = 0;
  Environment *env = api_accept_handle(h);
  Problem *use;
  int st = api_query_entry(env, lp, &use, true);
  if (!st)
    st = gc_get_indicator_ext(env, use, indicator_column, complemented_flag, non_zero_count, right_hand_side, sense,
                              column_indices, coefficients, space, surplus, type, index);
  return api_report_sized(env, st, space);
}

int api_mip_getindconstr(ZRVENVptr h, ZRVLPptr lp, int *indicator_column, int *complemented_flag,
                         int *non_zero_count, double *right_hand_side, char *sense, int *column_indices,
                         double *values, int space, int *surplus, int constraint_index) {
  if (surplus) *surplus = 0;
  Environment *env = api_accept_handle(h);
  Problem *use;
  int st = api_query_entry(env, lp, &use, true);
  if (!st && (constraint_index < 0 || constraint_index >= gcind_count(use))) st = ZRVERR_INDEX_RANGE;
  if (!st)
    st = gc_get_indicator(env, use, indicator_column, complemented_flag, non_zero_count, right_hand_side, sense,
                          column_indices, values, space, surplus, nullptr, constraint_index);
  return api_report_sized(env, st, space);
}

int api_ext_getnumgconstrs(ZRVENVptr h, ZRVLPptr lp, int type) {
  Environment *env = api_accept_handle(h);
  if (api_env_check(env, lp, 1) || !lp_is_valid(lp) || type < 1) return 0;
  if (lp_flush_pending(env, lp)) return 0;
  return static_cast<int>(gc_count_of_type(env, lp, gc_store_of(lp), type));
}

int api_ext_delgconstrs(ZRVENVptr h, ZRVLPptr lp, int type, int begin, int end) {
  Environment *env = api_accept_handle(h);
  int st = env_check_lp_single(env, lp);
  if (!st) st = gc_api_delete_range(env, lp, type, begin, end);
  return api_report(env, st);
}

int api_mip_getnumindconstrs(ZRVENVptr h, ZRVLPptr lp) {
  Environment *env = api_accept_handle(h);
  Problem *use;
  int st = api_query_entry(env, lp, &use, true);
  if (!st) st = lp_flush_pending(env, use);
  if (st) {
    api_report(env, st);
    return 0;
  }
  return gcind_count(use);
}

int api_mip_delindconstrs(ZRVENVptr h, ZRVLPptr lp, int begin, int end) {
  Environment *env = api_accept_handle(h);
  int st = env_check_lp_single(env, lp);
  if (!st) st = ind_delete_range(env, lp, begin, end);
  return api_report(env, st);
}

int api_mip_getindconstrindex(ZRVENVptr h, ZRVLPptr lp, const char *name, int *index) {
  Environment *env = api_accept_handle(h);
  Problem *use;
  int st = api_query_entry(env, lp, &use, true);
  if (!st) st = lp_flush_pending(env, use);
  if (!st && !ind_has_names(use)) st = ZRVERR_NO_NAMES;
  if (!st && (!name || !index)) st = ZRVERR_NULL_POINTER;
  const char *utf8 = nullptr;
  char *owned = nullptr;
  if (!st) st = enc_to_utf8(env, name, &utf8, &owned);
  if (!st) st = ind_get_index(env, use, utf8, index);
  mem_free(&owned);
  if (st == ZRVERR_NAME_NOT_FOUND) return st;
  return api_report(env, st);
}

int api_mip_getindconstrname(ZRVENVptr env, ZRVLPptr lp, char *buf, int buf_size, int *buf_surplus,
                             int constraint_index) {
  return name_copy(env, lp, buf, buf_size, buf_surplus, constraint_index);
}

int api_mip_getindconstrname_S(ZRVENVptr env, ZRVLPptr lp, char *buf, ZRVINT64 buf_size, ZRVINT64 *buf_surplus,
                               int constraint_index) {
  return name_copy(env, lp, buf, buf_size, buf_surplus, constraint_index);
}

int api_mip_getindconstrinfeas(ZRVENVptr h, ZRVLPptr lp, double *column_values, double *infeasibilities, int begin,
                               int end) {
  Environment *env = api_accept_handle(h);
  Problem *use;
  int st = api_query_entry(env, lp, &use, false);
  if (!st && !infeasibilities) st = ZRVERR_NULL_POINTER;
  if (!st) st = ind_get_infeas(env, use, column_values, infeasibilities, begin, end);
  return api_report(env, st);
}

int api_mip_getindconstrslack(ZRVENVptr h, ZRVLPptr lp, double *slacks, int begin, int end) {
  Environment *env = api_accept_handle(h);
  Problem *use;
  int st = api_query_entry(env, lp, &use, false);
  if (!st && !slacks) st = ZRVERR_NULL_POINTER;
  if (!st) st = ind_get_slack(env, use, nullptr, slacks, begin, end);
  return api_report(env, st);
}

int api_mip_indconstrslackfromx(ZRVENVptr h, ZRVLPptr lp, double *column_values, double *slacks) {
  Environment *env = api_accept_handle(h);
  int st = api_env_check(env, lp, 1);
  if (!st && !lp_is_valid(lp)) st = ZRVERR_NO_PROBLEM;
  if (!st && !lp_is_single_problem(lp)) st = ZRVERR_NOT_SINGLE_PROBLEM;
  if (!st && !slacks) st = ZRVERR_NULL_POINTER;
  if (!st) st = ind_slack_from_x(env, lp, column_values, slacks);
  return api_report(env, st);
}
