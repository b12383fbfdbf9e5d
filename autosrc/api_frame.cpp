// The frame shared by every exported function.
#include "autosrc/api_frame.h"

#include <cstdlib>

#include "runtime/checks.h"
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
