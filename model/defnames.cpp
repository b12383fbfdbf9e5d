// Default names: one letter by kind followed by a number, "%c%lld", numbered
// after the highest number already used in names of that form.
#include <cstdio>
#include <cstring>

#include "model/edit.h"
#include "model/glue.h"
#include "runtime/defnames.h"

// Given names are passed through and only measured; a null array with a positive count gets
// generated names and sets made to 1. longest is only ever raised, so one value can run through
// several calls.
int lp_writer_default_names(Environment *env, char **names, int64_t count, char letter, const char *kind_text,
                            char *text_buffer, char ***names_out, char **store, int64_t *longest, int *made) {
  if (!names && count > 0) {
    msg_printf(mdl_warning(env), "Default %-6s names %c1, %c2 ... being created.\n", kind_text, letter, letter);
    int64_t counter = -1;
    char **arr = nullptr;
    int st = lp_build_default_names64(0, count, &arr, count, store, nullptr, letter, nullptr, &counter, lp_ticks(env));
    if (st) return st;
    *names_out = arr;
    // 250 names need 3 digits plus the letter, so longest becomes at least 4.
    int digits = snprintf(text_buffer, 32, "%lld", static_cast<long long>(count));
    *made = 1;
    if (*longest < digits + 1) *longest = digits + 1;
    return 0;
  }
  *names_out = names;
  *made = 0;
  for (int64_t k = 0; names && k < count; ++k) {
    int64_t len = names[k] ? static_cast<int64_t>(strlen(names[k])) : 0;
    if (len > *longest) *longest = len;
  }
  return 0;
}

// dest needs room for the terminator, which the returned length leaves out. A null src gives an
// empty string.
int64_t name_copy_len(char *dest, const char *src) {
  if (!src) {
    dest[0] = '\0';
    return 0;
  }
  size_t n = strlen(src);
  memcpy(dest, src, n + 1);
  return static_cast<int64_t>(n);
}
