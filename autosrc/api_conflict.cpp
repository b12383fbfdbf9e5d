// The conflict refiner's exported functions.
#include <cstdint>

#include "analysis/conflict.h"
#include "analysis/conflictrun.h"
#include "autosrc/api_frame.h"
#include "autosrc/api_impl.h"
#include "fileio/rwproblem.h"
#include "mip/data/mip_starts.h"
#include "model/problem.h"
#include "runtime/checks.h"
#include "runtime/core.h"

namespace {

// The environment and the problem (a fixed-type problem's fixed one).
int resolve(Environment *env, ZRVLPptr lp, Problem **use, bool for_solve) {
  int st = api_env_check(env, lp, 0);
  *use = lp;
  if (!st && !(for_solve ? lp_resolve_fixed_for_solve(lp, use) : lp_resolve_fixed_for_query(lp, use)))
    st = ZRVERR_NO_PROBLEM;
  if (!st && !*use) st = ZRVERR_NO_PROBLEM;
  return st;
}

int refine_ext_wide(ZRVENVptr h, ZRVLPptr lp, int64_t g, int64_t m, const double *pref, const int64_t *beg,
                    const int *ind, const char *type) {
  Environment *env = api_accept_handle(h);
  Problem *use = nullptr;
  int st = resolve(env, lp, &use, true);
  if (!st) st = refine_conflict_ext(env, use, g, m, pref, beg, ind, type);
  return api_report(env, st);
}

}  // namespace

int api_main_refineconflict(ZRVENVptr h, ZRVLPptr lp, int *conflict_rows, int *conflict_columns) {
  Environment *env = api_accept_handle(h);
  Problem *use = nullptr;
  int st = resolve(env, lp, &use, true);
  if (!st) st = refine_conflict(env, use, conflict_rows, conflict_columns);
  return api_report(env, st);
}

int api_main_refineconflictext(ZRVENVptr h, ZRVLPptr lp, int group_count, int member_count,
                               double *group_preferences, int *group_begins, int *member_indices,
                               char *member_types) {
  Environment *env = api_accept_handle(h);
  if (group_count < 1 || member_count < 1 || !group_begins)
    return refine_ext_wide(h, lp, group_count, member_count, group_preferences, nullptr, member_indices,
                           member_types);
  MemArray<int64_t> beg(group_count);
  if (!beg.data) return api_report(env, ZRVERR_NO_MEMORY);
  for (int g = 0; g < group_count; ++g) beg.data[g] = group_begins[g];
  return refine_ext_wide(h, lp, group_count, member_count, group_preferences, beg.data, member_indices,
                         member_types);
}

int api_main_refineconflictext_L(ZRVENVptr h, ZRVLPptr lp, ZRVINT64 group_count, ZRVINT64 member_count,
                                 double *group_preferences, ZRVINT64 *group_begins, int *member_indices,
                                 char *member_types) {
  return refine_ext_wide(h, lp, group_count, member_count, group_preferences,
                         reinterpret_cast<const int64_t *>(group_begins), member_indices, member_types);
}

int api_main_getconflict(ZRVENVptr h, ZRVLPptr lp, int *conflict_status, int *row_indices, int *row_member_statuses,
                         int *row_count, int *column_indices, int *column_member_statuses, int *column_count) {
  Environment *env = api_accept_handle(h);
  Problem *use = nullptr;
  int st = resolve(env, lp, &use, false);
  if (!st)
    st = refine_get_conflict(env, use, conflict_status, row_indices, row_member_statuses, row_count, column_indices,
                             column_member_statuses, column_count);
  return api_report(env, st);
}

int api_main_getconflictext(ZRVENVptr h, ZRVLPptr lp, int *group_statuses_filled, int begin, int end) {
  return api_main_getconflictext_L(h, lp, group_statuses_filled, begin, end);
}

int api_main_getconflictext_L(ZRVENVptr h, ZRVLPptr lp, int *group_statuses_filled, ZRVINT64 begin, ZRVINT64 end) {
  Environment *env = api_accept_handle(h);
  Problem *use = nullptr;
  int st = resolve(env, lp, &use, false);
  if (!st) st = refine_get_conflict_ext(env, use, group_statuses_filled, begin, end);
  return api_report(env, st);
}

int api_main_clpwrite(ZRVENVptr h, ZRVLPptr lp, const char *filename) {
  Environment *env = api_accept_handle(h);
  Problem *use = nullptr;
  int st = resolve(env, lp, &use, false);
  if (!st) st = refine_write_conflict_lp(env, use, filename);
  return api_report(env, st);
}

int api_ext_clpwritedev(ZRVENVptr h, ZRVLPptr lp, const char *file_name, ZRVIODEVICEptr device) {
  Environment *env = api_accept_handle(h);
  Problem *use = nullptr;
  int st = resolve(env, lp, &use, false);
  if (!st && !device) st = ZRVERR_NULL_POINTER;
  if (!st) st = refine_write_conflict_lp_dev(env, use, file_name, device);
  return api_report(env, st);
}

namespace {

int start_ext_wide(ZRVENVptr h, ZRVLPptr lp, int start, int64_t g, int64_t m, const double *pref,
                   const int64_t *beg, const int *ind, const char *type) {
  Environment *env = api_accept_handle(h);
  Problem *use = nullptr;
  int st = resolve(env, lp, &use, true);
  if (!st) st = mipstart_refine_conflict_ext(env, use, start, g, m, pref, beg, ind, type);
  return api_report(env, st);
}

}  // namespace

int api_mip_refinemipstartconflict(ZRVENVptr h, ZRVLPptr lp, int start_index, int *row_count_conflict,
                                   int *column_count_conflict) {
  Environment *env = api_accept_handle(h);
  Problem *use = nullptr;
  int st = resolve(env, lp, &use, true);
  if (!st) st = mipstart_refine_conflict(env, use, start_index, row_count_conflict, column_count_conflict);
  return api_report(env, st);
}

int api_mip_refinemipstartconflictext(ZRVENVptr h, ZRVLPptr lp, int start_index, int group_count,
                                      int group_member_count, double *group_preferences, int *group_begins,
                                      int *group_member_indices, char *group_types) {
  Environment *env = api_accept_handle(h);
  if (group_count < 1 || group_member_count < 1 || !group_begins)
    return start_ext_wide(h, lp, start_index, group_count, group_member_count, group_preferences, nullptr,
                          group_member_indices, group_types);
  MemArray<int64_t> beg(group_count);
  if (!beg.data) return api_report(env, ZRVERR_NO_MEMORY);
  for (int g = 0; g < group_count; ++g) beg.data[g] = group_begins[g];
  return start_ext_wide(h, lp, start_index, group_count, group_member_count, group_preferences, beg.data,
                        group_member_indices, group_types);
}

int api_mip_refinemipstartconflictext_L(ZRVENVptr h, ZRVLPptr lp, int start_index, ZRVINT64 group_count,
                                        ZRVINT64 group_member_count, double *group_preferences,
                                        ZRVINT64 *group_begins, int *group_member_indices, char *group_types) {
  return start_ext_wide(h, lp, start_index, group_count, group_member_count, group_preferences,
                        reinterpret_cast<const int64_t *>(group_begins), group_member_indices, group_types);
}
