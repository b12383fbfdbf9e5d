// Robust optimization's exported function: the nominal problem and the two
// deviation problems go to the core, which checks all three.
#include "analysis/robust.h"
#include "autosrc/api_frame.h"
#include "autosrc/api_impl.h"
#include "model/problem.h"
#include "runtime/core.h"

int api_main_robustopt(ZRVENVptr h, ZRVLPptr lp, ZRVLPptr dev_lower, ZRVLPptr dev_upper, double *row_budgets,
                       double obj_budget) {
  Environment *env = api_accept_handle(h);
  int st = api_env_check(env, lp, 0);
  if (!st) st = robust_opt(env, lp, dev_lower, dev_upper, row_budgets, obj_budget);
  return api_report(env, st);
}
