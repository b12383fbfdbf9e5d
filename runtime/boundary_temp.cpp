// Temporary boundary report and channel output until the error table and the
// message channels are in place.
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

int msg_vprintf(Channel *channel, const char *format, va_list ap) {
  char buf[2048];
  int n = vsnprintf(buf, sizeof buf, format, ap);
  if (channel) fputs(buf, stderr);
  return n < 0 ? 0 : (n > 2047 ? 2047 : n);
}

int msg_printf(Channel *channel, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = msg_vprintf(channel, format, ap);
  va_end(ap);
  return n;
}
