// Temporary channel output until the message channels are in place.
#include <cstdio>
#include <cstdlib>

#include "runtime/core.h"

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
