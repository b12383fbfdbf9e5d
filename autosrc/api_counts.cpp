// Model sizes: value-returning queries that answer 0 after a failure, which
// they print. Pending additions are merged first so the counts are current.
#include "autosrc/api_frame.h"
#include "autosrc/api_impl.h"
#include "model/edit.h"
#include "model/problem.h"

namespace {
// The problem's model with its pending changes applied, or NULL after a
// printed failure.
LpData *counted_model(Environment *h, Problem *lp, Environment **penv) {
  Environment *env = api_accept_handle(h);
  *penv = env;
  int st = api_env_check(env, lp, 1);
  if (!st && !lp_is_valid(lp)) st = ZRVERR_NO_PROBLEM;
  if (!st) st = lp_flush_pending(env, lp);
  if (st) {
    api_report(env, st);
    return nullptr;
  }
  return lp->data;
}

int64_t count_nonzeros(const LpData *d) {
  int64_t nz = 0;
  for (int32_t j = 0; j < d->ncols; ++j) nz += d->matcnt[j];
  return nz;
}
} // namespace

int api_main_getnumrows(ZRVENVptr h, ZRVLPptr lp) {
  Environment *env;
  LpData *d = counted_model(h, lp, &env);
  return d ? d->nrows : 0;
}

int api_main_getnumcols(ZRVENVptr h, ZRVLPptr lp) {
  Environment *env;
  LpData *d = counted_model(h, lp, &env);
  return d ? d->ncols : 0;
}

ZRVINT64 api_main_getnumnz_L(ZRVENVptr h, ZRVLPptr lp) {
  Environment *env;
  LpData *d = counted_model(h, lp, &env);
  return d ? count_nonzeros(d) : 0;
}

// The plain and S widths narrow the count; a count beyond the 32-bit range is
// reported as an overflow and answered with the largest int.
int api_main_getnumnz(ZRVENVptr h, ZRVLPptr lp) {
  Environment *env;
  LpData *d = counted_model(h, lp, &env);
  if (!d) return 0;
  int32_t out;
  if (util_long_to_int(count_nonzeros(d), &out)) api_report(env, ZRVERR_INT_OVERFLOW);
  return out;
}
