// The MIP count queries: node, iteration and open-node counts of a MIP solve.
// A failure is printed and answered with 0; 64-bit counts are narrowed for
// the plain width with 1810.
#include "autosrc/api_frame.h"
#include "autosrc/api_impl.h"
#include "mip/progress.h"
#include "runtime/errors.h"

namespace {
using CountBody = int64_t (*)(Environment *env, Problem *lp, int *status);

int64_t mip_count(ZRVENVptr h, ZRVLPptr lp, CountBody body) {
  Environment *env = api_accept_handle(h);
  int st = api_env_check(env, lp, 0);
  int64_t v = 0;
  if (!st) v = body(env, lp, &st);
  if (st) api_report(env, st);
  return st ? 0 : v;
}
}  // namespace

#define ZRV_MIP_COUNT(base, body)                                                                            \
  int api_mip_##base(ZRVENVptr h, ZRVLPptr lp) { return err_int_overflow(api_accept_handle(h), mip_count(h, lp, body)); } \
  ZRVINT64 api_mip_##base##_S(ZRVENVptr h, ZRVLPptr lp) { return mip_count(h, lp, body); }
ZRV_MIP_COUNT(getnodecnt, mipdata_get_nodecnt)
ZRV_MIP_COUNT(getmipitcnt, mipdata_get_mipitcnt)
ZRV_MIP_COUNT(getnodeleftcnt, mipdata_get_nodeleftcnt)
#undef ZRV_MIP_COUNT
