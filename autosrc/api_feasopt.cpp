// The feasibility relaxation's exported functions.
#include <cstdint>

#include "analysis/feasopt.h"
#include "autosrc/api_frame.h"
#include "autosrc/api_impl.h"
#include "model/problem.h"
#include "runtime/core.h"

namespace {

constexpr int kErrFixedType = 1023;  // the operation takes no fixed-type problem

// The environment and the problem a fixed-type problem stands for.
int resolve(Environment *env, ZRVLPptr lp, Problem **use) {
  int st = api_env_check(env, lp, 0);
  *use = lp;
  if (!st && (!lp_resolve_fixed_for_solve(lp, use) || !*use)) st = ZRVERR_NO_PROBLEM;
  return st;
}

bool fixed_type(const Problem *lp) {
  const int32_t t = lp->probtype;
  return t == PROBTYPE_FIXEDMILP || t == PROBTYPE_FIXEDMIQP || t == PROBTYPE_FIXEDMIQCP;
}

int ext_wide(ZRVENVptr h, ZRVLPptr lp, int64_t g, int64_t m, const double *pref, const int64_t *beg, const int *ind,
             const char *type) {
  Environment *env = api_accept_handle(h);
  Problem *use = nullptr;
  int st = resolve(env, lp, &use);
  if (!st) st = feasopt_solve_ext(env, use, g, m, pref, beg, ind, type);
  return api_report(env, st);
}

}  // namespace

int api_main_feasopt(ZRVENVptr h, ZRVLPptr lp, double *rhs, double *rng, double *lo, double *up) {
  Environment *env = api_accept_handle(h);
  Problem *use = nullptr;
  int st = resolve(env, lp, &use);
  if (!st) st = feasopt_solve(env, use, rhs, rng, lo, up, nullptr);
  return api_report(env, st);
}

int api_ext_feasopt(ZRVENVptr h, ZRVLPptr lp, double *rhs, double *rng, double *lo, double *up, double *qc) {
  Environment *env = api_accept_handle(h);
  int st = api_env_check(env, lp, 0);
  Problem *use = lp;
  if (!st && (!lp || !lp->data)) st = ZRVERR_NO_PROBLEM;
  if (!st && fixed_type(lp)) st = kErrFixedType;
  if (!st) st = feasopt_solve(env, use, rhs, rng, lo, up, qc);
  return api_report(env, st);
}

int api_main_feasoptext(ZRVENVptr h, ZRVLPptr lp, int group_count, int member_count, double *group_preferences,
                        int *group_begins, int *member_indices, char *member_types) {
  Environment *env = api_accept_handle(h);
  if (!group_begins)
    return ext_wide(h, lp, group_count, member_count, group_preferences, nullptr, member_indices, member_types);
  // The 64-bit copy of the begins is handed on even for a count below one, so
  // that such a count is judged as in the 64-bit width (one unread entry).
  MemArray<int64_t> beg(group_count);
  if (!beg.data) return api_report(env, ZRVERR_NO_MEMORY);
  for (int g = 0; g < group_count; ++g) beg.data[g] = group_begins[g];
  return ext_wide(h, lp, group_count, member_count, group_preferences, beg.data, member_indices, member_types);
}

int api_main_feasoptext_L(ZRVENVptr h, ZRVLPptr lp, int group_count, ZRVINT64 member_count, double *group_preferences,
                          ZRVINT64 *group_begins, int *member_indices, char *member_types) {
  return ext_wide(h, lp, group_count, member_count, group_preferences,
                  reinterpret_cast<const int64_t *>(group_begins), member_indices, member_types);
}
