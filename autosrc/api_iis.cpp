// The infeasibility finder's exported functions (plain width only).
#include "analysis/iis.h"
#include "autosrc/api_frame.h"
#include "autosrc/api_impl.h"
#include "model/problem.h"
#include "runtime/checks.h"

int api_main_findiis(ZRVENVptr h, ZRVLPptr lp, int *rowcount, int *colcount) {
  Environment *env = api_accept_handle(h);
  int st = api_env_check(env, lp, 0);
  Problem *use = lp;
  if (!st && !lp_resolve_fixed_for_solve(lp, &use)) st = ZRVERR_NO_PROBLEM;
  if (!st) st = iis_find_entry(env, use, rowcount, colcount);
  return api_report(env, st);
}

int api_main_getiis(ZRVENVptr h, ZRVLPptr lp, int *iis_status, int *rowind, int *rowbdstat, int *rowcount,
                    int *colind, int *colbdstat, int *colcount) {
  Environment *env = api_accept_handle(h);
  int st = api_env_check(env, lp, 0);
  Problem *use = lp;
  if (!st && !lp_resolve_fixed_for_query(lp, &use)) st = ZRVERR_NO_PROBLEM;
  if (!st && lp_is_mip(use)) st = ZRVERR_NOT_FOR_MIP;
  if (!st && lp_has_qobj(use)) st = ZRVERR_NOT_FOR_QP;
  if (!st && lp_has_qconstrs(use)) st = ZRVERR_NOT_FOR_QCP;
  if (!st) st = iis_get_result(env, use, iis_status, rowind, rowbdstat, rowcount, colind, colbdstat, colcount);
  return api_report(env, st);
}
