// Aligned allocator and checked integer-width conversions.
#include "runtime/core.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {
// Failure injection. The process-wide count of threads with an armed
// countdown keeps the disarmed path to one load and one predictable branch;
// the countdown itself is per thread, so tests running threads of their own
// never see another thread's failure.
std::atomic<int32_t> g_fail_armed_threads{0};
thread_local int64_t t_fail_countdown = 0;

// True when this allocation is the one to fail; disarms the thread then.
[[gnu::noinline]] bool injected_failure() {
  if (t_fail_countdown <= 0 || --t_fail_countdown > 0) return false;
  g_fail_armed_threads.fetch_sub(1, std::memory_order_relaxed);
  return true;
}
inline bool fail_now() {
  return __builtin_expect(g_fail_armed_threads.load(std::memory_order_relaxed) != 0, 0) && injected_failure();
}

inline void *place_block(unsigned char *raw, uint64_t align) {
  uint64_t d = align - (reinterpret_cast<uintptr_t>(raw) % align);
  unsigned char *block = raw + d;
  block[-1] = static_cast<unsigned char>(d);
  return block;
}
inline uint64_t offset_of(void *block) {
  return static_cast<uint64_t>(static_cast<signed char>(static_cast<unsigned char *>(block)[-1]));
}
} // namespace

int64_t mem_fail_after(int64_t n) {
  int64_t before = t_fail_countdown;
  if (n < 0) n = 0;
  if (before > 0 && n == 0) g_fail_armed_threads.fetch_sub(1, std::memory_order_relaxed);
  if (before <= 0 && n > 0) g_fail_armed_threads.fetch_add(1, std::memory_order_relaxed);
  t_fail_countdown = n;
  return before;
}

void *mem_alloc(uint64_t n) {
  if (n > UINT64_MAX - 16 || fail_now()) return nullptr;
  auto *raw = static_cast<unsigned char *>(malloc(n + 16));
  if (!raw) return nullptr;
  return place_block(raw, 16);
}

void *mem_calloc(uint64_t count, uint64_t size) {
  // The product is checked here even though callers size their own blocks:
  // a wrapped product would hand back a block far smaller than asked for.
  if (size != 0 && count > (UINT64_MAX - 16) / size) return nullptr;
  return mem_calloc_aligned(16, count * size);
}

void *mem_realloc(void *block, uint64_t n) {
  if (!block) return nullptr;
  if (n > UINT64_MAX - 16 || fail_now()) return nullptr;
  uint64_t d = offset_of(block);
  unsigned char *old_raw = static_cast<unsigned char *>(block) - d;
  auto *raw = static_cast<unsigned char *>(realloc(old_raw, n + 16));
  if (!raw) return nullptr;
  uint64_t d2 = 16 - (reinterpret_cast<uintptr_t>(raw) % 16);
  if (d2 != d) memmove(raw + d2, raw + d, n);
  raw[d2 - 1] = static_cast<unsigned char>(d2);
  return raw + d2;
}

namespace {
// An aligned block from the system allocator, zeroed when asked. The zeroing
// is left to calloc, which knows the pages it takes fresh from the system
// read as zero already: a large zeroed block then costs resident memory only
// where it is written.
void *aligned_block(uint64_t alignment, uint64_t n, bool zeroed) {
  uint64_t a = alignment < 16 ? 16 : alignment;
  if (a > 64 || (a & (a - 1)) != 0) return nullptr;
  if (n > UINT64_MAX - a || fail_now()) return nullptr;
  auto *raw = static_cast<unsigned char *>(zeroed ? calloc(n + a, 1) : malloc(n + a));
  if (!raw) return nullptr;
  return place_block(raw, a);
}
}  // namespace

void *mem_alloc_aligned(uint64_t alignment, uint64_t n) { return aligned_block(alignment, n, false); }
void *mem_calloc_aligned(uint64_t alignment, uint64_t n) { return aligned_block(alignment, n, true); }

void mem_free_ptr(void **pblock) {
  if (!pblock || !*pblock) return;
  void *block = *pblock;
  uint64_t d = offset_of(block);
  *pblock = nullptr;
  free(static_cast<unsigned char *>(block) - d);
}

int mem_sizeof_arrays(uint64_t *out, int k, ...) {
  va_list ap;
  va_start(ap, k);
  uint64_t s = 0;
  int ok = 1;
  for (int i = 0; i < k; ++i) {
    uint64_t size = va_arg(ap, uint64_t);
    uint64_t count = va_arg(ap, uint64_t);
    if (!ok) continue;
    if (size != 0 && count > (UINT64_MAX - 16) / size) { ok = 0; continue; }
    uint64_t f = (size * count + 15) & ~uint64_t(15);
    if (f > UINT64_MAX - s) { ok = 0; continue; }
    s += f;
  }
  va_end(ap);
  *out = ok ? s : UINT64_MAX;
  return ok;
}

int mem_widen_int_array(int64_t **out, const int32_t *src, int64_t n) {
  uint64_t size;
  uint64_t count = n > 0 ? static_cast<uint64_t>(n) : 0;
  if (!mem_sizeof_arrays(&size, 1, uint64_t(8), count)) { *out = nullptr; return ZRVERR_NO_MEMORY; }
  auto *w = static_cast<int64_t *>(mem_alloc(size ? size : 1));
  if (!w) { *out = nullptr; return ZRVERR_NO_MEMORY; }
  for (int64_t i = 0; i < n; ++i) w[i] = src[i];
  *out = w;
  return 0;
}

int mem_widen_int_array_into(int64_t **out, const int32_t *src, int64_t capacity, int64_t n, int allocate) {
  if (capacity < 0) return 0;
  if (allocate) {
    uint64_t size;
    if (!mem_sizeof_arrays(&size, 1, uint64_t(8), static_cast<uint64_t>(capacity))) return ZRVERR_NO_MEMORY;
    auto *w = static_cast<int64_t *>(mem_alloc(size ? size : 1));
    if (!w) return ZRVERR_NO_MEMORY;
    *out = w;
  }
  for (int64_t i = 0; i < n; ++i) (*out)[i] = src[i];
  return 0;
}

int mem_narrow_long_array(int64_t **wide, int32_t *dst, int64_t n) {
  int status = 0;
  for (int64_t i = 0; i < n; ++i) {
    if (util_long_to_int((*wide)[i], &dst[i])) status = ZRVERR_INT_OVERFLOW;
  }
  mem_free(wide);
  return status;
}

int util_long_to_int(int64_t v, int32_t *out) {
  if (v > INT_MAX) { *out = INT_MAX; return ZRVERR_INT_OVERFLOW; }
  if (v < INT_MIN) { *out = INT_MIN; return ZRVERR_INT_OVERFLOW; }
  *out = static_cast<int32_t>(v);
  return 0;
}
