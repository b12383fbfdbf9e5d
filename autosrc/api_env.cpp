// Implementations of the environment rows of the main group.
#include "autosrc/api_frame.h"
#include "autosrc/api_impl.h"
#include "runtime/env.h"

// The caller's handle is cleared before anything else; a handle without
// its magic words is closed as no environment. The status is not printed.
int api_main_closeZARNO(ZRVENVptr *env_p) {
  if (!env_p) return 0;
  Environment *env = api_accept_handle(*env_p);
  *env_p = nullptr;
  return env_close(&env);
}
