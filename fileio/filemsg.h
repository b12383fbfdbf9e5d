// Message helpers of the file readers and writers: errors with the text of
// their code on the error channel, warnings and notes on their channels.
#pragma once
#include <cstdarg>

#include "runtime/core.h"
#include "runtime/errors.h"

// Prints the error text of code (its placeholders filled from the arguments).
inline void file_error(Environment *env, int code, ...) {
  if (!env) return;
  const char *fmt = err_get_message(env, code);
  va_list ap;
  va_start(ap, code);
  msg_vprintf(env->chan_error, fmt, ap);
  va_end(ap);
}

// Prints the error text of code (one without placeholders) for a line.
inline void file_error_at_line(Environment *env, int code, unsigned long long line) {
  if (!env) return;
  const char *text = err_text(code);
  msg_printf(env->chan_error, "ZARNO Error %5d: Line %llu: %s.\n", code, line, text ? text : "");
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
