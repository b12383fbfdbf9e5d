// Problem objects whose entry returns the object itself: creation and cloning
// store the status of the whole call through an optional out-argument; the
// change cache is handed out by its problem.
#include "autosrc/api_frame.h"
#include "autosrc/api_impl.h"
#include "model/cache.h"
#include "model/edit.h"
#include "model/problem.h"
#include "runtime/encoding.h"

namespace {
// Prints a failure once, stores the status when asked for and gives no object.
Problem *fail_with_status(Environment *env, int st, int *status) {
  st = api_report(env, st);
  if (status) *status = st;
  return nullptr;
}
} // namespace

ZRVLPptr api_main_createprob(ZRVENVptr h, int *status, const char *problem_name) {
  Environment *env = api_accept_handle(h);
  int st = api_env_check(env, nullptr, 0);
  if (!st && !problem_name) st = ZRVERR_NULL_POINTER;
  const char *utf8 = nullptr;
  char *owned = nullptr;
  if (!st) st = enc_to_utf8(env, problem_name, &utf8, &owned);
  Problem *lp = nullptr;
  if (!st) lp = lp_create_named(env, &st, utf8);
  mem_free(&owned);
  if (st || !lp) return fail_with_status(env, st ? st : ZRVERR_NO_MEMORY, status);
  if (status) *status = 0;
  return lp;
}

ZRVLPptr api_main_cloneprob(ZRVENVptr h, ZRVLPptr source, int *status) {
  Environment *env = api_accept_handle(h);
  int st = api_env_check(env, nullptr, 0);
  if (!st && !lp_is_valid(source)) st = ZRVERR_NO_PROBLEM;
  Problem *copy = nullptr;
  if (!st) copy = lp_clone(env, source, &st);
  if (st || !copy) return fail_with_status(env, st ? st : ZRVERR_NO_MEMORY, status);
  if (status) *status = 0;
  return copy;
}

void *api_ext_getCache(Environment *h, ZRVLPptr lp) {
  Environment *env = api_accept_handle(h);
  int st = api_env_check(env, lp, 0);
  if (!st && !lp_is_valid(lp)) st = ZRVERR_NO_PROBLEM;
  if (!st && !lp_is_single_problem(lp)) st = 1023;
  if (st) {
    api_report(env, st);
    return nullptr;
  }
  return cache_get(env, lp);
}
