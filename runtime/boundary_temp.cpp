// Temporary boundary report until the error table is in place.
#include <cstdio>
#include <cstdlib>

#include "runtime/core.h"

int err_report_env(Environment *env, int status) {
  if (status > 0) fprintf(stderr, "ZARNO Error %5d: \n", status);
  return std::abs(status);
}

const char *err_get_message(Environment *env, int code) {
  snprintf(env->msg_buffer, sizeof env->msg_buffer, "ZARNO Error %5d: .\n", code);
  return env->msg_buffer;
}
