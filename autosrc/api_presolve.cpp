// Exported presolve queries whose reporting the generated implementations do
// not cover: the protected-column list answers a quiet 1207 when the caller
// asks for the length needed (array size 0).
#include "autosrc/api_frame.h"
#include "autosrc/api_impl.h"
#include "presolve/preadv.h"

int api_main_getprotected(ZRVENVptr h, ZRVLPptr lp, int *count, int *indices, int space, int *surplus) {
  if (surplus) *surplus = 0;
  Environment *env = api_accept_handle(h);
  int st = api_env_check(env, lp, 0);
  if (!st) st = presolve_get_protected(env, lp, count, indices, space, surplus);
  if (st == ZRVERR_ARRAY_TOO_SHORT && space == 0) return st;
  return api_report(env, st);
}
