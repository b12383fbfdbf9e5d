// Implementations of the callback registration rows and of the callback
// information query. None of them prints: the status goes back as it is.
#include "autosrc/api_frame.h"
#include "autosrc/api_impl.h"
#include "runtime/callbacks.h"

namespace {

template <class F> int registry(ZRVENVptr handle, F work) {
  Environment *env = api_accept_handle(handle);
  int st = api_env_check(env, nullptr, 0);
  if (!st) st = work(env);
  return st < 0 ? -st : st;
}

}  // namespace

int api_main_setlpcallbackfunc(ZRVENVptr h, ZRVCALLBACKFUNC *fn, void *cbhandle) {
  return registry(h, [&](Environment *env) { return env_set_lp_callback(env, fn, cbhandle); });
}
int api_main_getlpcallbackfunc(ZRVENVptr h, ZRVCALLBACKFUNC **fn, void **cbhandle) {
  return registry(h, [&](Environment *env) { return env_get_lp_callback(env, fn, cbhandle); });
}
int api_main_setnetcallbackfunc(ZRVENVptr h, ZRVCALLBACKFUNC *fn, void *cbhandle) {
  return registry(h, [&](Environment *env) { return env_set_net_callback(env, fn, cbhandle); });
}
int api_main_getnetcallbackfunc(ZRVENVptr h, ZRVCALLBACKFUNC **fn, void **cbhandle) {
  return registry(h, [&](Environment *env) { return env_get_net_callback(env, fn, cbhandle); });
}
int api_main_settuningcallbackfunc(ZRVENVptr h, ZRVCALLBACKFUNC *fn, void *cbhandle) {
  return registry(h, [&](Environment *env) { return env_set_tuning_callback(env, fn, cbhandle); });
}
int api_main_gettuningcallbackfunc(ZRVENVptr h, ZRVCALLBACKFUNC **fn, void **cbhandle) {
  return registry(h, [&](Environment *env) { return env_get_tuning_callback(env, fn, cbhandle); });
}
int api_main_setprofcallbackfunc(ZRVENVptr h, ZRVPROFCALLBACKFUNC *fn, void *cbhandle) {
  return registry(h, [&](Environment *env) { return env_set_prof_callback(env, fn, cbhandle); });
}
int api_mip_setinfocallbackfunc(ZRVENVptr h, ZRVCALLBACKFUNC *fn, void *cbhandle) {
  return registry(h, [&](Environment *env) { return env_set_info_callback(env, fn, cbhandle); });
}
int api_mip_getinfocallbackfunc(ZRVENVptr h, ZRVCALLBACKFUNC **fn, void **cbhandle) {
  return registry(h, [&](Environment *env) { return env_get_info_callback(env, fn, cbhandle); });
}
int api_mip_setmipcallbackfunc(ZRVENVptr h, ZRVCALLBACKFUNC *fn, void *cbhandle) {
  return registry(h, [&](Environment *env) { return env_set_mip_callback(env, fn, cbhandle); });
}
int api_mip_getmipcallbackfunc(ZRVENVptr h, ZRVCALLBACKFUNC **fn, void **cbhandle) {
  return registry(h, [&](Environment *env) { return env_get_mip_callback(env, fn, cbhandle); });
}

// Called from inside running callbacks: no check here, the core checks the
// environment against the callback data; an invalid handle passes as NULL.
int api_main_getcallbackinfo(ZRVENVptr h, void *cbdata, int wherefrom, int which, void *result) {
  int st = env_get_callback_info(api_accept_handle(h), cbdata, wherefrom, which, result);
  return st < 0 ? -st : st;
}
