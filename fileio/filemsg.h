// Message helpers of the file readers and writers: errors with the text of
// their code on the error channel, warnings and notes on their channels.
#pragma once
#include <cstdarg>

#include "runtime/core.h"

// Prints the error text of code (its placeholders filled from the arguments).
inline void file_error(Environment *env, int code, ...) {
  if (!env) return;
  const char *fmt = err_get_message(env, code);
  va_list ap;
  va_start(ap, code);
  msg_vprintf(env->chan_error, fmt, ap);
  va_end(ap);
}

inline void file_warning(Environment *env, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
inline void file_warning(Environment *env, const char *fmt, ...) {
  if (!env) return;
  va_list ap;
  va_start(ap, fmt);
  msg_vprintf(env->chan_warning, fmt, ap);
  va_end(ap);
}

inline void file_result(Environment *env, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
inline void file_result(Environment *env, const char *fmt, ...) {
  if (!env) return;
  va_list ap;
  va_start(ap, fmt);
  msg_vprintf(env->chan_results, fmt, ap);
  va_end(ap);
}

inline void file_log(Environment *env, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
inline void file_log(Environment *env, const char *fmt, ...) {
  if (!env) return;
  va_list ap;
  va_start(ap, fmt);
  msg_vprintf(env->chan_log, fmt, ap);
  va_end(ap);
}
