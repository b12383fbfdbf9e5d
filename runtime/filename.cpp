#include "runtime/filename.h"

#include <cstring>

namespace {

unsigned char lower_byte(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

bool ends_with_ci(const char *s, size_t n, const char *suffix) {
  size_t k = strlen(suffix);
  if (n < k) return false;
  for (size_t i = 0; i < k; i++)
    if (lower_byte(static_cast<unsigned char>(s[n - k + i])) != lower_byte(static_cast<unsigned char>(suffix[i])))
      return false;
  return true;
}

}  // namespace

int io_compression_from_suffix(const char *name, size_t *length, size_t *suffix_length) {
  size_t n = name ? strlen(name) : 0;
  int kind = 1;
  size_t sl = 0;
  if (n > 4 && ends_with_ci(name, n, ".bz2")) {
    kind = 3;
    sl = 4;
  } else if (n >= 4 && ends_with_ci(name, n, ".gz")) {
    kind = 2;
    sl = 3;
  } else if (n >= 3 && ends_with_ci(name, n, ".z")) {
    kind = 2;
    sl = 2;
  }
  if (length) *length = n;
  if (suffix_length) *suffix_length = sl;
  return kind;
}

size_t util_base_name_length(const char *name) {
  if (!name) return 0;
  size_t n = 0, sl = 0;
  io_compression_from_suffix(name, &n, &sl);
  size_t k = n - sl;
  // The scan starts on the first character of a compression suffix (a '.'),
  // so such a name loses only the suffix; otherwise the last '.' before any
  // directory separator ends the base name.
  size_t p = k;
  while (p > 0 && name[p] != '.' && name[p] != '/' && name[p] != '\\') --p;
  return name[p] == '.' ? p : k;
}

void util_copy_base_name(char *dst, const char *name) {
  size_t len = util_base_name_length(name);
  if (len) memcpy(dst, name, len);
  dst[len] = '\0';
}
