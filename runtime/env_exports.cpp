// Exported environment entry points that are not dispatched through the
// interface tables.
#include "runtime/env.h"

extern "C" {

Environment *ZRVopenZARNO(int *status) {
  int st = 0;
  Environment *env = env_open(&st);
  if (status) *status = st;
  return env;
}

Environment *ZRVopenZARNOruntime(int *status, int unused, const char *unused_text) {
  int st = 0;
  Environment *env = env_open_runtime(&st, unused, unused_text);
  if (status) *status = st;
  return env;
}

int ZRVcloseZARNO(Environment **env) {
  if (!env) return ZRVERR_NULL_POINTER;
  Environment *e = *env;
  *env = nullptr;
  Environment *handle = e;
  int st = env_close(&handle);
  if (st) err_report_env(e && env_valid(e) ? e : nullptr, st);
  return st;
}

int ZRVEsetnamedef(Environment *, void *, void *) { return 0; }

}  // extern "C"
