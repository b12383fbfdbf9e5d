// Entry checks that involve a problem object.
#include "model/glue.h"

int env_check_lp_single(Environment *env, Problem *lp) {
  int s = env_check(env, lp);
  if (s && s != ZRVERR_CALLBACK_INFO) return s;
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (!lp_is_single_problem(lp)) return ZRVERR_NOT_SINGLE_PROBLEM;
  return s;
}

int env_check_lp_query(Environment *env, Problem *lp, Problem **out) {
  int s = env_check(env, lp);
  if (s && s != ZRVERR_CALLBACK_INFO) return s;
  if (!lp_resolve_fixed_for_query(lp, out)) return ZRVERR_NO_PROBLEM;
  return s;
}

// Counts of the model itself: columns for bound constraints, rows.
int64_t util_model_constraint_count(Environment *, Problem *lp, int type) {
  if (!lp_is_valid(lp)) return 0;
  if (type == 1 || type == 2) return lp->data->ncols;
  if (type == 3) return lp->data->nrows;
  return 0;
}

// The runtime's constraint-group check counts through this hook.
namespace {
struct InstallCountHook {
  InstallCountHook() { util_model_count_hook = util_model_constraint_count; }
} install_count_hook;
}  // namespace
