// The solution pool's name copies: a solution's name and a filter's name
// leave the library through the name conversion with the surplus rules.
#include "autosrc/api_frame.h"
#include "autosrc/api_impl.h"
#include "mip/pool/solution_pool.h"
#include "model/glue.h"
#include "model/problem.h"

namespace {

using PoolNameCore = int (*)(Environment *, Problem *, char *, int64_t, int64_t *, int32_t);

// Shared body of the four name entries, with core as the pool reader that differs between them.
// Checks run in a fixed order and the first failure wins; the surplus is cleared before them, so a
// refused call leaves 0 there.
int pool_name(ZRVENVptr h, ZRVLPptr lp, char *buf, int64_t size, int64_t *surplus, int index, PoolNameCore core) {
  if (surplus) *surplus = 0;
  Environment *env = api_accept_handle(h);
  Problem *use = lp;
  int st = api_env_check(env, lp, 0);
  // The check may point use at another problem than lp, so the reader below must be given use.
  if (!st) st = env_check_lp_query(env, lp, &use);
  if (!st && size < 0) st = ZRVERR_BAD_ARGUMENT;
  // A null buffer is accepted with size 0, which lets a caller ask for the length alone.
  if (!st && size > 0 && !buf) st = ZRVERR_NULL_POINTER;
  if (st) return api_report(env, st);
  st = api_name_out(env, buf, size, surplus, [&](char *ibuf, int64_t isize, int64_t *isurplus) {
    return core(env, use, ibuf, isize, isurplus, index);
  });
  return api_report_sized(env, st, size);
}

// The int size widens without loss. A null surplus is passed on as null, so the shared body sees
// the same request as from the 64-bit entry, and wide then stays 0.
int pool_name_narrow(ZRVENVptr h, ZRVLPptr lp, char *buf, int size, int *surplus, int index, PoolNameCore core) {
  int64_t wide = 0;
  int st = pool_name(h, lp, buf, size, surplus ? &wide : nullptr, index, core);
  return api_narrow_surplus(api_accept_handle(h), st, wide, surplus);
}

}  // namespace

int api_mip_getsolnpoolsolnname(ZRVENVptr h, ZRVLPptr lp, char *buf, int size, int *surplus, int index) {
  return pool_name_narrow(h, lp, buf, size, surplus, index, solnpool_get_soln_name_copy);
}
int api_mip_getsolnpoolsolnname_S(ZRVENVptr h, ZRVLPptr lp, char *buf, ZRVINT64 size, ZRVINT64 *surplus, int index) {
  return pool_name(h, lp, buf, size, surplus, index, solnpool_get_soln_name_copy);
}
int api_mip_getsolnpoolfiltername(ZRVENVptr h, ZRVLPptr lp, char *buf, int size, int *surplus, int index) {
  return pool_name_narrow(h, lp, buf, size, surplus, index, solnpool_get_filter_name);
}
int api_mip_getsolnpoolfiltername_S(ZRVENVptr h, ZRVLPptr lp, char *buf, ZRVINT64 size, ZRVINT64 *surplus,
                                    int index) {
  return pool_name(h, lp, buf, size, surplus, index, solnpool_get_filter_name);
}
