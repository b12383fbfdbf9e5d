// Small utilities shared by many subsystems.
#include "runtime/util.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "runtime/env.h"
#include "runtime/stream.h"

namespace {
constexpr auto make_lower() {
  struct T { int32_t v[128]; } t{};
  // The distance between the cases in ASCII is 32, so 'A' (65) maps to 97. The array is wrapped in
  // a struct because a function cannot return a bare array.
  for (int i = 0; i < 128; i++) t.v[i] = (i >= 'A' && i <= 'Z') ? i + 32 : i;
  return t;
}
constexpr auto make_upper() {
  struct T { int32_t v[128]; } t{};
  for (int i = 0; i < 128; i++) t.v[i] = (i >= 'a' && i <= 'z') ? i - 32 : i;
  return t;
}
constexpr auto make_space() {
  struct T { int32_t v[128]; } t{};
  // Codes 9 to 13 are tab, line feed, vertical tab, form feed and carriage return. The fixed table
  // keeps the answer independent of the locale.
  for (int i = 0; i < 128; i++) t.v[i] = (i >= 9 && i <= 13) || i == 32;
  return t;
}
constexpr auto kLower = make_lower();
constexpr auto kUpper = make_upper();
constexpr auto kSpace = make_space();

// The range test must come first, as the table has only 128 entries. Bytes from 128 up count as
// non-space, so UTF-8 sequences stay inside their token.
inline bool is_space(unsigned char c) { return c < 128 && ZRVisspacelookup[c]; }

constexpr uint64_t kRandMul = 0x5851F42D4C957F2Dull;
constexpr uint64_t kRandInc = 0x14057B7EF767814Full;

uint64_t rand_step(Environment *env) {
  // The step is done in unsigned arithmetic, where overflow wraps modulo 2^64; the same product in
  // the signed type of rand_state would be undefined.
  uint64_t s = static_cast<uint64_t>(env->rand_state) * kRandMul + kRandInc;
  env->rand_state = static_cast<int64_t>(s);
  return s;
}
}  // namespace

// X8 picks up whichever X is defined where it is used, so redefining X between the tables is
// enough to switch their source.
const int32_t ZRVtolowerlookup[128] = {
#define X(i) kLower.v[i]
#define X8(i) X(i), X(i + 1), X(i + 2), X(i + 3), X(i + 4), X(i + 5), X(i + 6), X(i + 7)
    X8(0), X8(8), X8(16), X8(24), X8(32), X8(40), X8(48), X8(56),
    X8(64), X8(72), X8(80), X8(88), X8(96), X8(104), X8(112), X8(120)};
#undef X
const int32_t ZRVtoupperlookup[128] = {
#define X(i) kUpper.v[i]
    X8(0), X8(8), X8(16), X8(24), X8(32), X8(40), X8(48), X8(56),
    X8(64), X8(72), X8(80), X8(88), X8(96), X8(104), X8(112), X8(120)};
#undef X
const int32_t ZRVisspacelookup[128] = {
#define X(i) kSpace.v[i]
    X8(0), X8(8), X8(16), X8(24), X8(32), X8(40), X8(48), X8(56),
    X8(64), X8(72), X8(80), X8(88), X8(96), X8(104), X8(112), X8(120)};
#undef X
#undef X8

const char *(*util_kind_name_hook)(Environment *env, Problem *lp, int kind, int64_t i, char *buf,
                                   int64_t size) = nullptr;

// Only capitals in the keyword match both cases: "MAX" accepts "maximum" and "Maximum", while
// "max" rejects "MAX". A text shorter than the keyword fails at its terminating zero, so nothing
// past it is read. An empty keyword matches every text.
int str_prefix_match_nocase(const char *keyword, const char *text) {
  for (; *keyword; keyword++, text++) {
    unsigned char k = static_cast<unsigned char>(*keyword);
    unsigned char t = static_cast<unsigned char>(*text);
    if (t == k) continue;
    if (k < 128 && t == static_cast<unsigned char>(ZRVtolowerlookup[k])) continue;
    return 0;
  }
  return 1;
}

int str_prefix_match_nocase_b(const char *keyword, const char *text) {
  return str_prefix_match_nocase(keyword, text);
}

// The buffer needs n + 1 bytes. For n <= 0 only the terminator is written, at buf[0].
void str_fill_blanks(char *buf, int64_t n) {
  int64_t i = 0;
  for (; i < n; i++) buf[i] = ' ';
  buf[i] = '\0';
}

namespace {
// Name of entry i of n: its own name, else the letter followed by i + 1 in
// the environment's buffer of that kind. The empty text for an index outside
// [0, n), and for a number too long for the buffer rather than a shortened
// one that would name another entry.
template <size_t N>
const char *entry_name(char (&buf)[N], char letter, char **names, int64_t n, int64_t i) {
  if (i < 0 || i >= n) return "";
  if (names) return names[i];
  buf[0] = letter;
  // to_chars writes no terminator, so the last byte of the buffer is held back for it. Index 0
  // gives "x1" for a column.
  auto r = std::to_chars(buf + 1, buf + N - 1, static_cast<long long>(i) + 1);
  if (r.ec != std::errc()) return "";
  *r.ptr = '\0';
  return buf;
}
}  // namespace

// A default name lives in the environment's scratch buffer and is overwritten by the next default
// column name. Row names use a separate buffer, so one of each can be held at the same time.
const char *util_col_name(Environment *env, char **names, int64_t n, int64_t i) {
  return entry_name(env->name_scratch_col, 'x', names, n, i);
}

const char *util_row_name(Environment *env, char **names, int64_t n, int64_t i) {
  return entry_name(env->name_scratch_row, 'c', names, n, i);
}

int64_t str_skip_space_len(const char *text) {
  int64_t n = 0;
  while (text[n] && is_space(static_cast<unsigned char>(text[n]))) n++;
  return n;
}

int64_t str_token_len(const char *text) {
  int64_t n = 0;
  while (text[n] && !is_space(static_cast<unsigned char>(text[n]))) n++;
  return n;
}

// A newline ends the pattern just as a zero does, so a pattern can be matched straight from a line
// of input. '?' stands for exactly one character and '*' for any run, including none.
int str_glob_match(const char *name, const char *pattern) {
  for (;;) {
    char p = *pattern;
    if (p == '\0' || p == '\n') return *name == '\0';
    if (p == '*') {
      while (*pattern == '*') pattern++;
      if (*pattern == '\0' || *pattern == '\n') return 1;
      // Each possible end of the star's run is tried in turn. For "a*c" and "abc" the rest "c" is
      // tried against "bc", which fails, and then against "c", which matches.
      for (const char *s = name;; s++) {
        if (str_glob_match(s, pattern)) return 1;
        if (!*s) return 0;
      }
    }
    if (*name == '\0') return 0;
    if (p != '?' && p != *name) return 0;
    pattern++;
    name++;
  }
}

// On success the caller owns the flags array, allocated with mem_alloc. *first and *last stay -1
// when no name matches. Kind 'c' yields default column names such as "x1", while kind 'r' yields
// row names such as "c1".
int util_match_names_glob(Environment *env, Problem *lp, char **names, int64_t n, int kind,
                          const char *pattern, int64_t *first, int64_t *last, int **flags) {
  *first = *last = -1;
  *flags = nullptr;
  uint64_t bytes;
  if (n < 0 || !mem_sizeof_arrays(&bytes, 1, uint64_t{sizeof(int)}, static_cast<uint64_t>(n)))
    return ZRVERR_NO_MEMORY;
  // At least one byte is requested, so success with n equal to 0 still hands back a real block.
  int *f = static_cast<int *>(mem_alloc(bytes ? bytes : 1));
  if (!f) return ZRVERR_NO_MEMORY;
  char buf[512];
  for (int64_t i = 0; i < n; i++) {
    const char *name;
    if (names)
      name = names[i];
    else if (kind == 'c')
      name = util_col_name(env, nullptr, n, i);
    else if (kind == 'r')
      name = util_row_name(env, nullptr, n, i);
    else if (util_kind_name_hook)
      name = util_kind_name_hook(env, lp, kind, i, buf, sizeof buf);
    else
      name = "";
    f[i] = (!pattern || str_glob_match(name ? name : "", pattern)) ? 1 : 0;
    if (f[i]) {
      if (*first < 0) *first = i;
      *last = i;
    }
  }
  tick_add(env_counter(env), static_cast<uint64_t>(n) + 1);
  *flags = f;
  return 0;
}

void rand_set_state(Environment *env, uint64_t state) { env->rand_state = static_cast<int64_t>(state); }

int64_t rand_reset(Environment *env) {
  env->rand_state = env->rand_seed;
  return env->rand_state;
}

int64_t rand_get_state(Environment *env, int64_t *out) {
  if (out) *out = env->rand_state;
  return env->rand_state;
}

double rand_next_double(Environment *env) {
  uint64_t s = rand_step(env);
  // The result takes bits 32 to 62 of the state, because the low bits of a generator modulo a
  // power of two repeat with short periods. Dividing a 31-bit number by 2^31 gives a value in [0,
  // 1) that never reaches 1.
  return static_cast<double>((s >> 32) & 0x7FFFFFFFu) * (1.0 / 2147483648.0);
}

// Uses one step of the same sequence as rand_next_double, so mixing the two calls changes what
// each returns next. The range is 0 to 2147483647.
int64_t rand_next_int(Environment *env) { return static_cast<int64_t>((rand_step(env) >> 32) & 0x7FFFFFFFu); }

void rand_fill_doubles(Environment *env, int64_t n, double *out) {
  for (int64_t i = 0; i < n; i++) out[i] = rand_next_double(env);
  tick_add(env_counter(env), static_cast<uint64_t>(n < 0 ? 0 : n) + 1);
}

// The state belongs to the caller, so this generator leaves the environment's sequence
// undisturbed. State 1 becomes 1103527590 and returns 16838.
int rand_next_15bit(uint64_t *state) {
  *state = *state * 1103515245u + 12345u;
  return static_cast<int>((*state >> 16) & 0x7FFF);
}

int32_t rand_seed32(const Environment *env) { return static_cast<int32_t>(env->rand_seed); }

// The largest of n values; the type's minimum when n <= 0.
template <class T> static T max_of(int64_t n, const T *values, TickCounter *counter) {
  // For integers this is the most negative value. For a floating type it would be the smallest
  // positive one, so the template suits integers only.
  T m = std::numeric_limits<T>::min();
  for (int64_t i = 0; i < n; i++)
    if (values[i] > m) m = values[i];
  tick_add(counter, n > 0 ? static_cast<uint64_t>(n) + 1 : 1);
  return m;
}

int32_t util_max_int(int64_t n, const int32_t *values, TickCounter *counter) { return max_of(n, values, counter); }
int64_t util_max_long(int64_t n, const int64_t *values, TickCounter *counter) { return max_of(n, values, counter); }

int64_t str_length_unchecked(const char *text) { return static_cast<int64_t>(std::strlen(text)); }

int64_t str_length(const char *text) { return text ? static_cast<int64_t>(std::strlen(text)) : 0; }

// Null comes back both for a null text and for a failed allocation, so a caller that must tell
// them apart has to test text itself.
char *str_duplicate(const char *text) {
  if (!text) return nullptr;
  uint64_t len = std::strlen(text), bytes;
  if (!mem_sizeof_arrays(&bytes, 1, uint64_t{1}, len + 1)) return nullptr;
  char *c = static_cast<char *>(mem_alloc(bytes));
  if (c) std::memcpy(c, text, len + 1);
  return c;
}

int str_ends_with(const char *text, const char *suffix) {
  if (!text || !suffix) return 0;
  size_t ls = std::strlen(suffix), lt = std::strlen(text);
  if (ls == 0) return 1;
  // The length test guards the pointer arithmetic, which would otherwise start before text.
  return lt >= ls && std::memcmp(text + lt - ls, suffix, ls) == 0;
}

// Counts bytes up to, but without, the zero unit. A surrogate pair counts as 4.
int64_t str_utf16_bytes(const void *text) {
  const uint16_t *p = static_cast<const uint16_t *>(text);
  int64_t n = 0;
  while (p[n]) n++;
  return 2 * n;
}

int64_t str_utf32_bytes(const void *text) {
  const uint32_t *p = static_cast<const uint32_t *>(text);
  int64_t n = 0;
  while (p[n]) n++;
  return 4 * n;
}

int64_t str_from_uint(char *buf, uint64_t value) {
  // The largest 64-bit value has 20 digits, so buf needs up to 21 bytes with the terminator.
  // Digits come out lowest first and are reversed below; the do loop makes 0 yield "0".
  char tmp[21];
  int n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  for (int i = 0; i < n; i++) buf[i] = tmp[n - 1 - i];
  buf[n] = '\0';
  return n;
}

// End of input gives status 0 with *length 0, whereas an empty line has length 1 for its newline.
// On an error *length is not updated, and a buffer already grown stays in *buf for the caller to
// free.
int str_read_line(Stream *stream, char **buf, int64_t *capacity, int64_t *length) {
  char piece[8192];
  int64_t len = 0;
  for (;;) {
    int64_t n = 0;
    int st = io_read_line(piece, sizeof piece, &n, stream);
    if (st) return st;
    if (n == 0) break;
    if (n > INT64_MAX - 1 - len) return ZRVERR_INT_OVERFLOW;
    int64_t d = len + n;
    if (!*buf || d >= *capacity) {
      if (d > INT64_MAX - d / 2) return ZRVERR_INT_OVERFLOW;
      // Growth is measured from the length needed, not the old capacity: 3000 bytes needed give
      // 4500.
      int64_t cap = d + d / 2;
      char *nb;
      if (*buf) {
        nb = static_cast<char *>(mem_realloc(*buf, static_cast<uint64_t>(cap)));
      } else {
        uint64_t bytes;
        nb = mem_sizeof_arrays(&bytes, 1, uint64_t{1}, static_cast<uint64_t>(cap))
                 ? static_cast<char *>(mem_alloc(bytes))
                 : nullptr;
      }
      if (!nb) return ZRVERR_NO_MEMORY;
      *buf = nb;
      *capacity = cap;
    }
    std::memcpy(*buf + len, piece, static_cast<size_t>(n));
    len = d;
    if (piece[n - 1] == '\n') break;
  }
  // Reached with a null buffer only when the first read found the end of input; the caller still
  // gets an empty string.
  if (!*buf) {
    char *nb = static_cast<char *>(mem_alloc(16));
    if (!nb) return ZRVERR_NO_MEMORY;
    *buf = nb;
    *capacity = 16;
  }
  (*buf)[len] = '\0';
  *length = len;
  return 0;
}

void util_noop_hook() {}

extern "C" {

int ZRVEgetThreadNumber(Environment *env) { return env_valid(env) ? env->thread_number : -1; }

// The pointer itself is stored, so the hooks must outlive their use by the environment. An invalid
// environment is ignored and still returns 0.
int ZRVEsetJNI(Environment *env, ThreadHooks *hooks) {
  if (env_valid(env)) env->thread_hooks = hooks;
  return 0;
}

int ZRVEputenv(const char *text) {
  if (!text) return 0;
  // Text beyond 1024 bytes is cut off, which is why the terminator is added separately below.
  size_t len = strnlen(text, 1024);
  char *copy = static_cast<char *>(mem_alloc(len + 1));
  if (!copy) return ZRVERR_NO_MEMORY;
  std::memcpy(copy, text, len);
  copy[len] = '\0';
  putenv(copy);  // the environment keeps the text
  return 0;
}

double ZRVEgetbigreal(void) { return 1e75; }

}  // extern "C"
