// Fixing a MIP at one of its solutions.
#include "mip/incumbent/fixed_type_change.h"

#include "model/cache.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "solution/poolops.h"

// Checks the problem before the type, then hands mipdata_change_problem_type either a null vector
// for index -1 or a temporary array filled by pool_member_x; a failed fill skips the type change.
int mipdata_chgprobtype_solnpool(Environment *env, Problem *lp, int type, int index) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (type != PROBTYPE_FIXEDMILP && type != PROBTYPE_FIXEDMIQP) return 1022;
  if (index == -1) return mipdata_change_problem_type(env, lp, type, nullptr);
  const int32_t n = lp_num_cols(lp);
  // One entry is allocated even for zero columns.
  auto *x = static_cast<double *>(mem_alloc(sizeof(double) * static_cast<uint64_t>(n > 0 ? n : 1)));
  if (!x) return ZRVERR_NO_MEMORY;
  int st = pool_member_x(env, lp, index, x, 0, n - 1);
  if (!st) st = mipdata_change_problem_type(env, lp, type, x);
  mem_free(&x);
  return st;
}
