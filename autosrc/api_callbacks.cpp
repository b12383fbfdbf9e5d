// Implementations of the callback registration rows and of the callback
// information query, which print nothing: the status goes back as it is;
// and of the branch creation inside a branch callback, which reports.
#include "autosrc/api_frame.h"
#include "autosrc/api_impl.h"
#include "mip/search/cbquery.h"
#include "mip/search/cbreg.h"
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

// The node and node-deletion kinds: the plain width registers through an
// adapter, the S and L widths store the 64-bit form. The getters check the
// environment in their cores.
int api_mip_setnodecallbackfunc(ZRVENVptr h, ZRVNODECALLBACKFUNC *fn, void *cbhandle) {
  return registry(h, [&](Environment *env) { return mip_set_node_callback(env, fn, cbhandle); });
}
int api_mip_setnodecallbackfunc_S(ZRVENVptr h, ZRVNODECALLBACKFUNC64 *fn, void *cbhandle) {
  return registry(h, [&](Environment *env) { return mip_set_node_callback_wide(env, fn, cbhandle); });
}
int api_mip_getnodecallbackfunc(ZRVENVptr h, ZRVNODECALLBACKFUNC **fn, void **cbhandle) {
  int st = mip_get_node_callback(api_accept_handle(h), fn, cbhandle);
  return st < 0 ? -st : st;
}
int api_mip_getnodecallbackfunc_S(ZRVENVptr h, ZRVNODECALLBACKFUNC64 **fn, void **cbhandle) {
  int st = mip_get_node_callback_wide(api_accept_handle(h), fn, cbhandle);
  return st < 0 ? -st : st;
}
int api_mip_setdeletenodecallbackfunc(ZRVENVptr h, ZRVDELETENODECALLBACKFUNC *fn, void *cbhandle) {
  return registry(h, [&](Environment *env) { return mip_set_deletenode_callback(env, fn, cbhandle); });
}
int api_mip_setdeletenodecallbackfunc_S(ZRVENVptr h, ZRVDELETENODECALLBACKFUNC64 *fn, void *cbhandle) {
  return registry(h, [&](Environment *env) { return mip_set_deletenode_callback_wide(env, fn, cbhandle); });
}
int api_mip_getdeletenodecallbackfunc(ZRVENVptr h, ZRVDELETENODECALLBACKFUNC **fn, void **cbhandle) {
  int st = mip_get_deletenode_callback(api_accept_handle(h), fn, cbhandle);
  return st < 0 ? -st : st;
}
int api_mip_getdeletenodecallbackfunc_S(ZRVENVptr h, ZRVDELETENODECALLBACKFUNC64 **fn, void **cbhandle) {
  int st = mip_get_deletenode_callback_wide(api_accept_handle(h), fn, cbhandle);
  return st < 0 ? -st : st;
}

// Called from inside running callbacks: no check here, the core checks the
// environment against the callback data; an invalid handle passes as NULL.
int api_main_getcallbackinfo(ZRVENVptr h, void *cbdata, int wherefrom, int which, void *result) {
  int st = env_get_callback_info(api_accept_handle(h), cbdata, wherefrom, which, result);
  return st < 0 ? -st : st;
}

// Branch creation inside a branch callback: the sequence number is narrowed
// for the plain width (1810).
namespace {

template <class Seq> int narrowed_seq(Environment *env, int st, int64_t s, Seq *seq) {
  if (!seq) return api_report(env, st);
  if constexpr (sizeof(Seq) == sizeof(int64_t)) {
    *seq = s;
  } else {
    int32_t n = -1;
    if (!st && (st = util_long_to_int(s, &n)) != 0) n = -1;
    *seq = n;
  }
  return api_report(env, st);
}

}  // namespace

int api_mip_branchcallbackbranchbds(ZRVENVptr h, void *cbdata, int wherefrom, int count, int *columns, char *letters,
                                    double *values, double estimate, void *handle, int *seq) {
  Environment *env = api_accept_handle(h);
  int64_t s = -1;
  int st = mip_callback_create_branch(env, cbdata, wherefrom, count, columns, letters, values, estimate, handle, &s);
  return narrowed_seq(env, st, s, seq);
}
int api_mip_branchcallbackbranchbds_S(ZRVENVptr h, void *cbdata, int wherefrom, int count, int *columns,
                                      char *letters, double *values, double estimate, void *handle, ZRVINT64 *seq) {
  Environment *env = api_accept_handle(h);
  int64_t s = -1;
  int st = mip_callback_create_branch(env, cbdata, wherefrom, count, columns, letters, values, estimate, handle, &s);
  return narrowed_seq(env, st, s, seq);
}
int api_mip_branchcallbackbranchasZARNO(ZRVENVptr h, void *cbdata, int wherefrom, int child, void *handle, int *seq) {
  Environment *env = api_accept_handle(h);
  int64_t s = -1;
  int st = mip_cb_branch_as_default(env, cbdata, wherefrom, child, handle, &s);
  return narrowed_seq(env, st, s, seq);
}
int api_mip_branchcallbackbranchasZARNO_S(ZRVENVptr h, void *cbdata, int wherefrom, int child, void *handle,
                                          ZRVINT64 *seq) {
  Environment *env = api_accept_handle(h);
  int64_t s = -1;
  int st = mip_cb_branch_as_default(env, cbdata, wherefrom, child, handle, &s);
  return narrowed_seq(env, st, s, seq);
}
