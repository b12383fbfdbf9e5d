// Implementations of the environment, version, clock, error-text and
// termination rows of the main group.
#include <cstring>

#include "autosrc/api_frame.h"
#include "autosrc/api_impl.h"
#include "runtime/childenv.h"
#include "runtime/encoding.h"
#include "runtime/env.h"
#include "runtime/errors.h"
#include "runtime/limits.h"
#include "runtime/mt/team.h"
#include "runtime/ticks.h"

// The caller's handle is cleared before anything else; a handle without
// its magic words is closed as no environment. The status is not printed.
int api_main_closeZARNO(ZRVENVptr *env_p) {
  if (!env_p) return 0;
  Environment *env = api_accept_handle(*env_p);
  *env_p = nullptr;
  return env_close(&env);
}

const char *api_main_version(ZRVENVptr handle) {
  Environment *env = api_accept_handle(handle);
  if (api_env_check(env, nullptr, 0)) return nullptr;
  return env->version_text;
}

// Answers for any handle the wrapper dispatched on.
int api_main_versionnumber(ZRVENVptr, int *version) {
  if (!version) return ZRVERR_NULL_POINTER;
  return env_version_number(nullptr, version);
}

int api_main_getnumcores(ZRVENVptr handle, int *numcores) {
  Environment *env = api_accept_handle(handle);
  int st = api_env_check(env, nullptr, 1);
  if (!st && !numcores) st = ZRVERR_NULL_POINTER;
  if (!st) *numcores = env->cpu_count;
  return st;
}

// The largest team any optimizer of the environment may run on, from the
// thread parameters and the processors online; 0 without a usable
// environment, with nothing printed.
int api_ext_getmaxthreads(ZRVENVptr handle) {
  Environment *env = api_accept_handle(handle);
  return env && api_env_check(env, nullptr, 1) == 0 ? team_max_size(env) : 0;
}

int api_main_gettime(ZRVENVptr handle, double *value) {
  Environment *env = api_accept_handle(handle);
  int st = api_env_check(env, nullptr, 1);
  if (!st && !value) st = ZRVERR_NULL_POINTER;
  if (!st) st = timer_get_time(env, value);
  return st < 0 ? -st : st;
}

int api_main_getdettime(ZRVENVptr handle, double *value) {
  Environment *env = api_accept_handle(handle);
  int st = api_env_check(env, nullptr, 1);
  if (!st && !value) st = ZRVERR_NULL_POINTER;
  if (!st) st = tick_get_dettime(env, value);
  return st < 0 ? -st : st;
}

// No environment check: an invalid handle formats without an environment.
// With an environment the text is re-encoded into its interface encoding;
// the conversion works in a buffer of its own, so the caller's 1024 bytes are
// never overrun, and a text that does not fit gives NULL.
char *api_main_geterrorstring(ZRVENVptr handle, int code, char *buffer) {
  constexpr size_t kCallerBuffer = 1024, kConvertBuffer = 4096;
  if (code < 1 || code > 99999 || !buffer) return nullptr;
  Environment *env = api_accept_handle(handle);
  if (env && !env_valid(env)) env = nullptr;
  if (!env) return const_cast<char *>(err_format_message(nullptr, code, buffer));
  char text[kConvertBuffer];
  if (!err_format_message(env, code, text)) {
    std::memcpy(buffer, text, strnlen(text, kCallerBuffer - 1) + 1);
    buffer[kCallerBuffer - 1] = '\0';
    return nullptr;
  }
  if (enc_from_utf8_inplace(env, text) != 0) return nullptr;
  int width = 1;
  enc_nul_bytes(env, &width);
  size_t n = enc_byte_length(text, width) + static_cast<size_t>(width);
  if (n > kCallerBuffer) return nullptr;
  std::memcpy(buffer, text, n);
  return buffer;
}

int api_main_setterminate(ZRVENVptr handle, volatile int *terminate_p) {
  Environment *env = api_accept_handle(handle);
  int st = api_env_check(env, nullptr, 0);
  if (!st) st = limit_set_terminate_flag(env, const_cast<int *>(terminate_p));
  return st < 0 ? -st : st;
}

ZRVENVptr api_nd_openZARNO(int *status) {
  int st = 0;
  Environment *env = env_open(&st);
  if (status) *status = st;
  return env;
}

ZRVENVptr api_nd_openZARNOruntime(int *status, int serialnum, const char *licenvstring) {
  int st = 0;
  Environment *env = env_open_runtime(&st, serialnum, licenvstring);
  if (status) *status = st;
  return env;
}

int api_ext_setasyncterminate(ZRVENVptr handle, volatile int *terminate_p) {
  Environment *env = api_accept_handle(handle);
  int st = api_env_check(env, nullptr, 0);
  if (!st) st = limit_set_async_terminate_flag(env, const_cast<int *>(terminate_p));
  return st < 0 ? -st : st;
}

// A child environment with the parent's parameters; a failure is printed on
// the parent and stored through the status argument.
ZRVENVptr api_nd_parenv(ZRVENVptr handle, int *status) {
  Environment *env = api_accept_handle(handle);
  int st = api_env_check(env, nullptr, 0);
  Environment *child = nullptr;
  if (!st) child = env_create_parallel_child(env, &st);
  if (st) {
    child = nullptr;
    st = api_report(env, st);
  }
  if (status) *status = st;
  return child;
}

// The caller's child handle is cleared once the parent passes its check, and
// left alone when it does not.
int api_nd_freeparenv(ZRVENVptr handle, ZRVENVptr *child_p) {
  Environment *env = api_accept_handle(handle);
  int st = api_env_check(env, nullptr, 0);
  if (!st && !child_p) st = ZRVERR_NULL_POINTER;
  if (!st) {
    Environment *child = api_accept_handle(*child_p);
    *child_p = nullptr;
    st = env_free_child(env, &child);
  }
  return api_report(env, st);
}
