/*
 * Exercises the runtime's block allocator and the conversions between 32-bit and 64-bit integer
 * arrays, calling the functions directly with no environment. Blocks are released through the
 * address of their pointer, which comes back null; the narrowing call leaves its source pointer
 * null in the same way. Refused requests are seen as a null result or a status.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "runtime/core.h"

TEST(Allocator, BlocksAreAlignedAndCarryTheirOffset) {
  for (uint64_t n : {0ull, 1ull, 15ull, 16ull, 1000ull}) {
    void *p = mem_alloc(n);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    // The byte just below the block is read as signed, so a stored value of 128 or more would turn
    // negative and fail the lower bound.
    int d = static_cast<signed char>(static_cast<unsigned char *>(p)[-1]);
    EXPECT_GE(d, 1);
    EXPECT_LE(d, 16);
    mem_free(&p);
    EXPECT_EQ(p, nullptr);
  }
  void *null_block = nullptr;
  mem_free(&null_block);  // nothing happens
}

TEST(Allocator, ReallocKeepsContentsAndRejectsNull) {
  EXPECT_EQ(mem_realloc(nullptr, 10), nullptr);
  auto *p = static_cast<unsigned char *>(mem_alloc(32));
  for (int i = 0; i < 32; ++i) p[i] = static_cast<unsigned char>(i);
  // Only the first 32 bytes were ever written, so only those are compared after each growth.
  for (uint64_t n : {64ull, 4096ull, 1ull << 20}) {
    p = static_cast<unsigned char *>(mem_realloc(p, n));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    for (int i = 0; i < 32; ++i) ASSERT_EQ(p[i], i);
  }
  mem_free(&p);
}

TEST(Allocator, OversizedRequestsFailInsteadOfWrapping) {
  // Adding 16 bytes of padding to this size would wrap round to 12 and a tiny block would come
  // back.
  EXPECT_EQ(mem_alloc(UINT64_MAX - 3), nullptr);
  // 2^62 elements of 8 bytes are 2^65 bytes, which is 0 in 64-bit arithmetic.
  EXPECT_EQ(mem_calloc(1ull << 62, 8), nullptr);
  void *p = mem_alloc(8);
  // The result is not assigned to p: a failed reallocation leaves the old block with the caller,
  // who frees it next.
  EXPECT_EQ(mem_realloc(p, UINT64_MAX - 1), nullptr);
  mem_free(&p);
  void *a = mem_alloc_aligned(32, 100);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 32, 0u);
  mem_free(&a);
}

// Zeroed blocks read as zero even where the allocator hands back memory just
// freed full of other bytes, below and above the size where the system
// allocator maps fresh pages; they keep the asked alignment, and an injected
// failure or an unusable alignment gives null.
TEST(Allocator, ZeroedBlocksAreZeroAndAligned) {
  for (uint64_t n : {1ull, 100ull, 4096ull, 1ull << 20}) {
    for (uint64_t align : {16ull, 32ull, 64ull}) {
      void *dirty = mem_alloc_aligned(align, n);
      ASSERT_NE(dirty, nullptr);
      memset(dirty, 0xAB, n);
      mem_free(&dirty);
      auto *z = static_cast<unsigned char *>(align == 16 ? mem_calloc(n, 1) : mem_calloc_aligned(align, n));
      ASSERT_NE(z, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(z) % align, 0u);
      // Nonzero bytes are counted so that a bad block gives one message instead of up to a
      // million.
      uint64_t nonzero = 0;
      for (uint64_t k = 0; k < n; ++k) nonzero += z[k] != 0;
      EXPECT_EQ(nonzero, 0u) << "size " << n << " alignment " << align;
      mem_free(&z);
    }
  }
  // 48 is not a power of two; 128 is one but is refused too, while 64 was accepted above.
  EXPECT_EQ(mem_calloc_aligned(48, 8), nullptr);
  EXPECT_EQ(mem_calloc_aligned(128, 8), nullptr);
  EXPECT_EQ(mem_calloc_aligned(32, UINT64_MAX - 8), nullptr);
  mem_fail_after(1);
  EXPECT_EQ(mem_calloc_aligned(32, 64), nullptr);
  void *after = mem_calloc_aligned(32, 64);  // the injection fired once
  EXPECT_NE(after, nullptr);
  mem_free(&after);
}

TEST(Allocator, SizeofArrays) {
  uint64_t s;
  // Each array is rounded up to 16 bytes: 100 * 1 becomes 112, 24 * 3 = 72 becomes 80, together
  // 192.
  EXPECT_EQ(mem_sizeof_arrays(&s, 2, uint64_t(100), uint64_t(1), uint64_t(24), uint64_t(3)), 1);
  EXPECT_EQ(s, 192u);
  // 8 * 2^61 is 2^64, one more than fits, so the result is 0 and the size is set to the largest
  // value.
  EXPECT_EQ(mem_sizeof_arrays(&s, 1, uint64_t(8), uint64_t(1) << 61), 0);
  EXPECT_EQ(s, UINT64_MAX);
}

TEST(WidthConversion, NarrowClampsAndReports) {
  int32_t src[3] = {1, -5, 7};
  int64_t *w = nullptr;
  ASSERT_EQ(mem_widen_int_array(&w, src, 3), 0);
  EXPECT_EQ(w[1], -5);
  // One above INT_MAX here and one below INT_MIN in the next line, the nearest values that do not
  // fit.
  w[1] = (1ll << 31);
  w[2] = -(1ll << 31) - 1;
  int32_t dst[3];
  // An overflow does not stop the conversion: every element is written, clamped where needed, and
  // w is given up even though the status is an error.
  EXPECT_EQ(mem_narrow_long_array(&w, dst, 3), ZRVERR_INT_OVERFLOW);
  EXPECT_EQ(w, nullptr);
  EXPECT_EQ(dst[0], 1);
  EXPECT_EQ(dst[1], INT_MAX);
  EXPECT_EQ(dst[2], INT_MIN);
  int32_t v;
  EXPECT_EQ(util_long_to_int(2147483647, &v), 0);
  EXPECT_EQ(v, INT_MAX);
  EXPECT_EQ(util_long_to_int(2147483648ll, &v), ZRVERR_INT_OVERFLOW);
  EXPECT_EQ(v, INT_MAX);
}
