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

int ZRVEsetnamedef(Environment *, void *, void *) { return 0; }

}  // extern "C"
