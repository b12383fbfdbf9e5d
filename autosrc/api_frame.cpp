// The frame shared by every exported function.
#include "autosrc/api_frame.h"

#include <cstdlib>

#include "model/glue.h"
#include "model/problem.h"
#include "runtime/callbacks.h"
#include "runtime/checks.h"
#include "runtime/encoding.h"
#include "zarno.h"

#if __has_include("runtime/errors.h")
#include "runtime/errors.h"
#define ZARNO_HAVE_ERROR_TABLE 1
#endif

Environment *api_channel_env(const void *channel) {
  if (!channel) return nullptr;
  return *static_cast<Environment *const *>(channel);
}

Environment *api_accept_handle(const Environment *handle) {
  if (!handle || handle->magic != ENV_MAGIC || handle->magic2 != ENV_MAGIC2_LOCAL) return nullptr;
  return handle->self;
}

int api_env_check(Environment *env, const Problem *lp, int accept_info) {
  int st = env_check(env, const_cast<Problem *>(lp));
  return (st == 1804 && accept_info) ? 0 : st;
}

int api_refused_in_callback(const Environment *handle, int report) {
  Environment *env = api_accept_handle(handle);
  if (!env || !env_in_callback(env)) return 0;
  return report ? api_report(env, ZRVERR_CALLBACK_INFO) : ZRVERR_CALLBACK_INFO;
}

int api_report(Environment *env, int status) {
  if (status == 0) return 0;
  if (status < 0) return -status;
  if (!env || status == ZRVERR_NO_ENVIRONMENT) return status;  // nothing to print on
  return err_report_env(env, status);
}

void err_report_through_api_table(Environment *env, int code) {
  if (!api_has_root(env)) return;
  auto slots = static_cast<const ApiFn *>(env->dispatch_root->table[API_GROUP_MAIN]);
  if (!slots) return;
  auto errstr = reinterpret_cast<char *(*)(ZRVENVptr, int, char *)>(slots[API_SLOT_GETERRORSTRING]);
  auto getchannels = reinterpret_cast<int (*)(ZRVENVptr, ZRVCHANNELptr *, ZRVCHANNELptr *,
                                              ZRVCHANNELptr *, ZRVCHANNELptr *)>(
      slots[API_SLOT_GETCHANNELS]);
  auto msgstr =
      reinterpret_cast<int (*)(Environment *, ZRVCHANNELptr, const char *)>(slots[API_SLOT_MSGSTR]);
  if (!errstr || !getchannels || !msgstr) return;
  char buffer[1024];
  if (!errstr(env, code, buffer)) return;
  ZRVCHANNELptr error = nullptr;
  if (getchannels(env, nullptr, nullptr, &error, nullptr) != 0 || !error) return;
  msgstr(env, error, buffer);
}

char *api_errstr_without_env(int code, char *buffer) {
  if (code < 1 || code > 99999 || !buffer) return nullptr;
#ifdef ZARNO_HAVE_ERROR_TABLE
  return const_cast<char *>(err_format_message(nullptr, code, buffer));
#else
  return nullptr;
#endif
}

int api_report_sized(Environment *env, int status, int64_t space) {
  if (status == ZRVERR_ARRAY_TOO_SHORT && space == 0) return status;
  return api_report(env, status);
}

int api_name_out(Environment *env, char *buf, int64_t size, int64_t *surplus,
                 const std::function<int(char *, int64_t, int64_t *)> &fill) {
  const int64_t isize = buf && size != 0 ? 4 * size + 40 : 0;
  char *internal = isize ? static_cast<char *>(mem_alloc(uint64_t(isize))) : nullptr;
  if (isize && !internal) return ZRVERR_NO_MEMORY;
  int64_t isurplus = 0;
  int st = fill(internal, isize, &isurplus);
  if (st == 0 || st == ZRVERR_ARRAY_TOO_SHORT) {
    int64_t out = 0;
    st = enc_from_utf8(env, buf, size, &out, internal, isize, isurplus);
    if (surplus) *surplus = out;
    if (!st && out < 0) st = ZRVERR_ARRAY_TOO_SHORT;
  }
  mem_free(&internal);
  return st;
}

int api_names_out(Environment *env, char **names, char *store, int64_t size, int64_t *surplus, int64_t n,
                  const std::function<int(char **, char *, int64_t, int64_t *)> &fill) {
  const int64_t isize = names && size != 0 ? 4 * (size + 10 * n) : 0;
  char **inames = names ? static_cast<char **>(mem_alloc(uint64_t(n > 0 ? n : 1) * sizeof(char *))) : nullptr;
  char *istore = isize ? static_cast<char *>(mem_alloc(uint64_t(isize))) : nullptr;
  int st;
  if ((names && !inames) || (isize && !istore)) {
    st = ZRVERR_NO_MEMORY;
  } else {
    int64_t isurplus = 0;
    st = fill(inames, names ? istore : nullptr, names ? isize : size, &isurplus);
    if (st == 0 || st == ZRVERR_ARRAY_TOO_SHORT) {
      int64_t out = 0;
      st = enc_names_from_utf8(env, names, store, size, &out, inames, n, istore, isize, isurplus);
      if (surplus) *surplus = out;
      if (!st && out < 0) st = ZRVERR_ARRAY_TOO_SHORT;
    }
  }
  mem_free(&inames);
  mem_free(&istore);
  return st;
}

int api_names_out_sized(Environment *env, char **names, char *store, int64_t size, int64_t *surplus, int64_t n,
                        const std::function<int(char **, char *, int64_t, int64_t *)> &fill) {
  int64_t left = 0;
  int st = fill(nullptr, nullptr, 0, &left);
  if (st != ZRVERR_ARRAY_TOO_SHORT) {
    if (!st) *surplus = size;
    return st;
  }
  const int64_t need = -left;
  auto *utf8 = static_cast<char *>(mem_alloc(static_cast<uint64_t>(need)));
  auto *ptrs = static_cast<char **>(mem_alloc(static_cast<uint64_t>(n > 0 ? n : 1) * sizeof(char *)));
  st = !utf8 || !ptrs ? ZRVERR_NO_MEMORY : 0;
  if (!st) st = fill(ptrs, utf8, need, &left);
  if (!st) st = enc_names_from_utf8(env, names, store, size, surplus, ptrs, n, utf8, need, 0);
  mem_free(&utf8);
  mem_free(&ptrs);
  return st;
}

int api_narrow_surplus(Environment *env, int status, int64_t wide, int *surplus) {
  if (surplus && util_long_to_int(wide, surplus)) return api_report(env, ZRVERR_INT_OVERFLOW);
  return status;
}

int api_query_entry(Environment *env, Problem *lp, Problem **use, bool tolerate_info) {
  *use = lp;
  int st = env_check_lp_query(env, lp, use);
  if (st == ZRVERR_CALLBACK_INFO && tolerate_info) st = 0;
  if (!st && !lp_is_valid(*use)) st = ZRVERR_NO_PROBLEM;
  return st;
}

int api_column_data_narrow(int64_t n, int *nzcnt, int *beg, int *surplus,
                           const std::function<int(int64_t *wnz, int64_t *wbeg, int64_t *wsur)> &wide) {
  // Whatever the core leaves alone (a size question fills no begins, a
  // failure may fill nothing) comes back unchanged, as it does in the 64-bit
  // width: the begins start marked unfilled and only filled ones are stored.
  // The caller's array is never read: before the core has checked the range
  // it may hold fewer than n entries.
  constexpr int64_t kUnfilled = INT64_MIN;
  const int64_t count = n > 0 ? n : 0;
  int64_t *wbeg = nullptr;
  if (beg && !(wbeg = static_cast<int64_t *>(mem_alloc(uint64_t(count > 0 ? count : 1) * sizeof(int64_t)))))
    return ZRVERR_NO_MEMORY;
  for (int64_t k = 0; k < count && wbeg; ++k) wbeg[k] = kUnfilled;
  int64_t wnz = nzcnt ? *nzcnt : 0, wsur = surplus ? *surplus : 0;
  int st = wide(nzcnt ? &wnz : nullptr, wbeg, surplus ? &wsur : nullptr);
  // Everything is stored clamped; after 0 or 1207 a value that did not fit
  // answers 1810, and a surplus out of range leaves the count and begins
  // unstored.
  const bool answered = st == 0 || st == ZRVERR_ARRAY_TOO_SHORT;
  bool clamped = surplus && util_long_to_int(wsur, surplus);
  if (!(answered && clamped)) {
    if (nzcnt && util_long_to_int(wnz, nzcnt)) clamped = true;
    for (int64_t k = 0; wbeg && k < count; ++k)
      if (wbeg[k] != kUnfilled && util_long_to_int(wbeg[k], &beg[k])) clamped = true;
  }
  if (answered && clamped) st = ZRVERR_INT_OVERFLOW;
  mem_free(&wbeg);
  return st;
}
