// Default-name numbering and the builder of default-name arrays.
#include "runtime/defnames.h"

#include <cstdio>
#include <cstring>

namespace {

// Numbers new names from a counter, and reads the existing names only when that counter is
// unusable. settle fixes the counter and the name width, calling highest_number for the scan;
// build then sizes one block from that width and prints the names into it. The exported scan,
// width and build functions take a null counter as -1, work in 64 bits and store the counter back
// only on success.
constexpr int64_t kCounterMax = 999999999;
// Lies below 2147483647, so the last number given out from a kept counter still fits a 32-bit
// counter.
constexpr int64_t kCounterReach = 2099999999;

// Number of decimal digits of c (0 for 0).
int digits_of(int64_t c) {
  int k = 0;
  while (c > 0) {
    ++k;
    c /= 10;
  }
  return k;
}

// The largest number among the count names of the form letter + digits
// (0 when none): 0, or 1209 for a number of more than 11 significant digits.
int highest_number(int64_t count, int letter, const char *const *names, int64_t *out, TickCounter *tc) {
  *out = 0;
  if (!names) return 0;
  const char *best = nullptr;  // significant digits of the largest number
  size_t best_len = 0;
  uint64_t scanned = 0;
  for (int64_t i = 0; i < count; ++i) {
    const char *s = names[i];
    // Both sides are cast so that a letter of 0x80 or more matches whether or not it arrived
    // sign-extended.
    if (!s || static_cast<unsigned char>(s[0]) != static_cast<unsigned char>(letter)) continue;
    const char *d = s + 1;
    size_t len = 0;
    while (d[len] >= '0' && d[len] <= '9') ++len;
    scanned += len + 1;
    if (d[len] != '\0') continue;
    // Without leading zeros a longer digit string is the larger number and memcmp orders equal
    // lengths, so nothing is converted until the end: "x007" competes as "7". A bare "x" is left
    // with length 0 and counts as 0.
    while (len > 0 && *d == '0') {
      ++d;
      --len;
    }
    if (len > 11) return ZRVERR_NO_DEFAULT_NAMES;
    if (!best || len > best_len || (len == best_len && memcmp(d, best, len) > 0)) {
      best = d;
      best_len = len;
    }
  }
  tick_add(tc ? tc : tick_default_counter(), static_cast<uint64_t>(count) + scanned + 1);
  for (size_t i = 0; best && i < best_len; ++i) *out = *out * 10 + (best[i] - '0');
  return 0;
}

// Settles c (in/out, -1 or any unusable value triggers the scan) and width.
int settle(int64_t count, int64_t total, int letter, const char *const *names, int64_t *c, int64_t *width,
           TickCounter *tc) {
  int64_t n = total - count;
  int64_t cv = *c;
  // The scanned value is not held to these two limits; only highest_number's 11 digits bound it.
  if (!(cv >= 0 && cv <= kCounterMax && n + cv <= kCounterReach)) {
    int st = highest_number(count, letter, names, &cv, tc);
    if (st) return st;
  }
  int k = digits_of(cv);
  int64_t w;
  int64_t bound;
  if (k == 0) {
    w = 3;
    bound = 10;
  } else {
    w = k + 2;
    bound = 1;
    for (int i = 0; i < k; ++i) bound *= 10;
  }
  // Widens the name until the last new number fits. With cv = 95 and n = 7, k is 2, w starts at 4
  // and bound at 100; 102 reaches bound, so w becomes 5: letter, three digits, terminator.
  while (bound <= n + cv && w < 24) {
    ++w;
    bound *= 10;
  }
  *c = cv;
  if (width) *width = w;
  return 0;
}

int build(int64_t count, int64_t total, char ***names, int64_t least, char **store, int64_t *store_size, int letter,
          const char *const *existing, int64_t *c, TickCounter *tc) {
  int64_t w = 0;
  // Must come before the frees: the existing names may lie in the very arrays released below, and
  // a failed scan leaves those arrays in place.
  int st = settle(count, total, letter, existing, c, &w, tc);
  if (st) return st;
  if (names) mem_free(names);
  if (store) mem_free(store);
  int64_t n = total - count;
  if (!names || !store || n < 0) return ZRVERR_BAD_ARGUMENT;
  int64_t slots = n > least ? n : least;
  // Checked before the multiplications below, which could otherwise overflow.
  if (slots > (int64_t{1} << 59) || n > (int64_t{1} << 58) / (w > 0 ? w : 1)) return ZRVERR_NO_MEMORY;
  // Rounds up to a multiple of 8: 3 names of width 4 need 12 bytes and get 16.
  int64_t bytes = (n * w + 7) / 8 * 8;
  *names = static_cast<char **>(mem_alloc(static_cast<uint64_t>(slots) * sizeof(char *)));
  *store = static_cast<char *>(mem_alloc(static_cast<uint64_t>(bytes)));
  if (!*names || !*store) {
    mem_free(names);
    mem_free(store);
    return ZRVERR_NO_MEMORY;
  }
  char *p = *store;
  for (int64_t i = 1; i <= n; ++i) {
    int len = snprintf(p, static_cast<size_t>(w), "%c%lld", letter, static_cast<long long>(*c + i));
    (*names)[i - 1] = p;
    // Names are packed by their real length, so shorter ones leave unused bytes at the end of the
    // store.
    p += len + 1;
  }
  for (int64_t i = n; i < slots; ++i) (*names)[i] = nullptr;
  tick_add(tc ? tc : tick_default_counter(), static_cast<uint64_t>(n) * 2 + 1);
  if (store_size) *store_size = bytes;
  *c += n;
  return 0;
}

// A value outside the 32-bit range becomes -1, which makes the next settle scan the names again.
inline int32_t narrow_counter(int64_t c) { return c >= 0 && c <= 2147483647 ? static_cast<int32_t>(c) : -1; }

}  // namespace

int lp_default_name_scan(int64_t count, int64_t total, int letter, const char *const *names, int32_t *counter,
                         int64_t *width, TickCounter *tc) {
  int64_t c = counter ? *counter : -1;
  int st = settle(count, total, letter, names, &c, width, tc);
  if (st == 0 && counter) *counter = narrow_counter(c);
  return st;
}

int lp_default_name_width(int64_t count, int64_t total, int letter, const char *const *names, int64_t *counter,
                          int64_t *width, TickCounter *tc) {
  int64_t c = counter ? *counter : -1;
  int st = settle(count, total, letter, names, &c, width, tc);
  if (st == 0 && counter) *counter = c;
  return st;
}

int32_t lp_default_counter_raise(int32_t counter, int64_t consumed, int letter, int64_t n, const char *const *names,
                                 TickCounter *tc) {
  if (counter < 0) return counter;
  int64_t c = static_cast<int64_t>(counter) + (consumed > 0 ? consumed : 0);
  int64_t high = 0;
  // The range test comes first, so an overflowing sum skips the scan. Counter 4 with 3 consumed
  // gives 7; a name "x20" among those given raises it to 20.
  if (c > 2147483647 || highest_number(n, letter, names, &high, tc) || high > kCounterMax) return -1;
  return static_cast<int32_t>(high > c ? high : c);
}

int lp_build_default_names(int64_t count, int64_t total, char ***names, int64_t least, char **store,
                           int64_t *store_size, int letter, const char *const *existing, int32_t *counter,
                           TickCounter *tc) {
  int64_t c = counter ? *counter : -1;
  int st = build(count, total, names, least, store, store_size, letter, existing, &c, tc);
  if (st == 0 && counter) *counter = narrow_counter(c);
  return st;
}

int lp_build_default_names64(int64_t count, int64_t total, char ***names, int64_t least, char **store,
                             int64_t *store_size, int letter, const char *const *existing, int64_t *counter,
                             TickCounter *tc) {
  int64_t c = counter ? *counter : -1;
  int st = build(count, total, names, least, store, store_size, letter, existing, &c, tc);
  if (st == 0 && counter) *counter = c;
  return st;
}
