// Error reporting: the per-environment index over the error table, the
// boundary report and the message lookup.
#include "runtime/errors.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/env.h"
#include "runtime/params.h"
#include "runtime/ticks.h"

namespace {

inline int slot_start(int code) {
  int h = code % ERR_INDEX_SLOTS;
  return h < 0 ? h + ERR_INDEX_SLOTS : h;
}

// Step back by (code mod 477) + 2 modulo the prime 479, which visits every slot.
inline int slot_next(int h, int code) {
  int m = code % (ERR_INDEX_SLOTS - 2);
  if (m < 0) m += ERR_INDEX_SLOTS - 2;
  return (h + ERR_INDEX_SLOTS - 2 - m) % ERR_INDEX_SLOTS;
}

int lookup(Environment *env, int code) {
  if (env) return err_index_lookup(env->error_index, code);
  for (int i = 0; err_table[i].code != 0; i++)
    if (err_table[i].code == code) return i;
  return -1;
}

bool is_presolve_outcome(int code) {
  switch (code) {
    case 1101: case 1106: case 1117: case 1118: case 1123: case 1124: return true;
    default: return false;
  }
}

// The word that stands for a value a text's placeholder would take, by the
// kind of its conversion; a run of character conversions ("%c%c") is one.
const char *placeholder_word(char conversion, bool limited, bool quoted, bool run) {
  switch (conversion) {
    case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': return "<number>";
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A': return "<value>";
    case 'c': return run ? "<characters>" : "<character>";
    case 's': return limited || quoted ? "<name>" : "<text>";
    default: return "<value>";
  }
}

// Copies a table text into out (room bytes, always ended) with every
// printf conversion replaced by a word of its kind and "%%" by "%": a text
// printed without its values reads as a sentence, and the copy is never
// itself a format.
void text_without_values(const char *text, char *out, size_t room) {
  size_t w = 0;
  auto put = [&](const char *s) {
    for (; *s && w + 1 < room; ++s) out[w++] = *s;
  };
  for (const char *p = text; *p;) {
    if (*p != '%') {
      if (w + 1 < room) out[w++] = *p;
      ++p;
      continue;
    }
    if (p[1] == '%') {
      put("%");
      p += 2;
      continue;
    }
    const bool quoted = p > text && p[-1] == '\'';
    const char *q = p + 1;
    while (*q && std::strchr("-+ #0", *q)) ++q;
    while (*q >= '0' && *q <= '9') ++q;
    bool limited = false;
    if (*q == '.') {
      limited = true;
      ++q;
      while (*q >= '0' && *q <= '9') ++q;
    }
    while (*q && std::strchr("hlLqjzt", *q)) ++q;
    if (!*q) break;  // a lone '%' at the end is dropped
    const char conversion = *q++;
    bool run = false;
    if (conversion == 'c')
      while (q[0] == '%' && q[1] == 'c') {
        run = true;
        q += 2;
      }
    put(placeholder_word(conversion, limited, quoted, run));
    p = q;
  }
  out[w] = '\0';
}

// Prints the boundary line of a code on the environment's error channel with
// deterministic counting suspended.
void print_code(Environment *env, int code) {
  char buf[ERR_TEXT_BUFFER];
  tick_suspend(env);
  err_format_message(env, code, buf);
  msg_printf(env->chan_error, "%s", buf);
  tick_restore(env);
}

}  // namespace

void err_build_index(int32_t *index) {
  for (int i = 0; i < ERR_INDEX_SLOTS; i++) index[i] = -1;
  for (int i = 0; err_table[i].code != 0; i++) {
    int code = err_table[i].code;
    int h = slot_start(code);
    while (index[h] != -1) h = slot_next(h, code);
    index[h] = i;
  }
}

int err_index_lookup(const int32_t *index, int code) {
  int h = slot_start(code);
  for (int probes = 0; probes < ERR_INDEX_SLOTS; probes++) {
    int pos = index[h];
    if (pos == -1) return -1;
    if (err_table[pos].code == code) return pos;
    h = slot_next(h, code);
  }
  return -1;
}

const char *err_text(int code) {
  int pos = lookup(nullptr, code);
  return pos < 0 ? nullptr : err_table[pos].text;
}

const char *err_format_message(Environment *env, int code, char *buf) {
  int pos = lookup(env, code);
  if (pos < 0) {
    snprintf(buf, ERR_TEXT_BUFFER, "ZARNO Error %5d:  Unknown error code.\n", code);
    return nullptr;
  }
  char text[ERR_TEXT_BUFFER];
  text_without_values(err_table[pos].text, text, sizeof text);
  snprintf(buf, ERR_TEXT_BUFFER, "ZARNO Error %5d: %s.\n", code, text);
  return buf;
}

const char *err_get_message(Environment *env, int code) {
  int pos = lookup(env, code);
  if (pos < 0)
    snprintf(env->msg_buffer, sizeof env->msg_buffer, "Unknown error code %d.\n", code);
  else
    snprintf(env->msg_buffer, sizeof env->msg_buffer, "ZARNO Error %5d: %s.\n", code, err_table[pos].text);
  return env->msg_buffer;
}

int err_report_env(Environment *env, int status) {
  if (status <= 0) return -status;
  if (!env_valid(env)) return status;
  if (status == 9034) return status;
  if (is_presolve_outcome(status) && kParamPresolveDisplay.get(env) == 0) return status;
  print_code(env, status);
  return status;
}

int err_report_entry(Environment *env, int code, long long index, const char *detail_fmt, ...) {
  if (!env_valid(env)) return -code;
  const char *fmt = err_text(code);
  char text[ERR_TEXT_BUFFER], detail[ERR_TEXT_BUFFER];
  if (fmt) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    snprintf(text, sizeof text, fmt, index);
#pragma GCC diagnostic pop
  } else {
    snprintf(text, sizeof text, "Unknown error code");
  }
  va_list ap;
  va_start(ap, detail_fmt);
  vsnprintf(detail, sizeof detail, detail_fmt, ap);
  va_end(ap);
  tick_suspend(env);
  msg_printf(env->chan_error, "ZARNO Error %5d: %s (%s).\n", code, text, detail);
  tick_restore(env);
  return -code;
}

int32_t err_int_overflow(Environment *env, int64_t v) {
  int32_t out;
  if (util_long_to_int(v, &out) == 0) return out;
  if (env_valid(env)) print_code(env, ZRVERR_INT_OVERFLOW);
  return out;
}

int err_is_error_code(int code) { return (code >= 1000 || code <= -1000) ? 1 : 0; }
