/*
 * Exercises the block pool and the block cache, often by reading their internal lists directly. A
 * pool cuts blocks in units of 16 bytes from chunks and files free blocks in lists by size class.
 * A block carries no size that the caller could rely on here, so each release and realloc passes
 * the byte count again. The cache keeps returned blocks in a plain list and a zeroed list. The
 * last test shares one pool between four threads.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/blockpool.h"

TEST(BlockPool, UnitsAndClasses) {
  struct { uint64_t bytes; uint64_t plain, pow2; } cases[] = {
      {0, 1, 1}, {16, 1, 1}, {17, 2, 2}, {33, 3, 4}, {100, 7, 8}};
  // 100 bytes need 7 units (112 bytes), and the power-of-two mode raises that to 8. Zero bytes
  // still take one unit.
  for (auto c : cases) {
    EXPECT_EQ(mem_pool_units(c.bytes, 0), c.plain) << c.bytes;
    EXPECT_EQ(mem_pool_units(c.bytes, 1), c.pow2) << c.bytes;
  }
  EXPECT_EQ(mem_pool_class(1), 0);
  EXPECT_EQ(mem_pool_class(3), 1);
  EXPECT_EQ(mem_pool_class(1017), 9);
  // The class is the rounded-down base 2 logarithm of the units, so 3 gives 1 and 1017 gives 9.
  // 2^25 would give 25 but is held at 19, the class shared by very large blocks.
  EXPECT_EQ(mem_pool_class(1u << 25), 19);
}

TEST(BlockPool, FirstChunkSplitAndReuse) {
  BlockPool *p = nullptr;
  ASSERT_EQ(mem_pool_create(&p, 0, 0), 0);
  void *a;
  ASSERT_EQ(mem_pool_alloc(p, &a, 100), 0);
  EXPECT_EQ(p->chunks->units, 1024u);
  EXPECT_EQ(p->next_chunk_units, 2048u);
  // 100 bytes take 7 of the 1024 units, and the remaining 1017 go to class 9, which covers 512 to
  // 1023.
  ASSERT_NE(p->free_lists[9], nullptr);
  EXPECT_EQ(p->free_lists[9]->units, 1017u);
  std::memset(a, 0xAB, 100);

  void *b;
  ASSERT_EQ(mem_pool_alloc(p, &b, 48), 0);  // 3 units
  mem_pool_release(p, &b, 48);
  EXPECT_EQ(b, nullptr);
  ASSERT_NE(p->free_lists[1], nullptr);
  void *c, *d;
  ASSERT_EQ(mem_pool_alloc(p, &c, 64), 0);  // 4 units skip the 3-unit block
  EXPECT_NE(p->free_lists[1], nullptr);
  ASSERT_EQ(mem_pool_alloc(p, &d, 40), 0);  // 3 units take it
  EXPECT_EQ(p->free_lists[1], nullptr);

  void *e;
  // 20 and 30 bytes both round up to 2 units, so the pointer must stay the same.
  ASSERT_EQ(mem_pool_realloc(p, d, 20, &e, 30), 0);
  EXPECT_EQ(e, d);  // same number of units
  ASSERT_EQ(mem_pool_realloc(p, a, 100, &e, 5000), 0);
  // Byte 99 is the last one written above, so it shows that the whole old content came along.
  EXPECT_EQ(static_cast<unsigned char *>(e)[99], 0xAB);
  mem_pool_free(&p);
  EXPECT_EQ(p, nullptr);
}

// Many free blocks too small for a request of their own class (blocks
// grown one unit at a time leave them behind) must not be scanned on every
// allocation: 40000 three-unit requests over 40000 free two-unit blocks end
// at once and hand out blocks that do not overlap, the two-unit blocks
// still serving two-unit requests.
TEST(BlockPool, SmallFreeBlocksOfTheSameClassAreNotScannedWhole) {
  BlockPool *p = nullptr;
  ASSERT_EQ(mem_pool_create(&p, 0, 0), 0);
  constexpr int kCount = 40000;
  std::vector<void *> small(kCount), big(kCount);
  for (void *&b : small) ASSERT_EQ(mem_pool_alloc(p, &b, 32), 0);  // 2 units
  for (void *&b : small) mem_pool_release(p, &b, 32);
  for (int k = 0; k < kCount; ++k) {
    ASSERT_EQ(mem_pool_alloc(p, &big[k], 48), 0);  // 3 units, the same class
    std::memset(big[k], k & 0xff, 48);
  }
  // Checked only after every block is written, so that a later block overlapping an earlier one
  // shows up as a changed byte.
  for (int k = 0; k < kCount; ++k)
    for (int b = 0; b < 48; ++b) ASSERT_EQ(static_cast<unsigned char *>(big[k])[b], k & 0xff) << k;
  void *two = nullptr;
  ASSERT_EQ(mem_pool_alloc(p, &two, 32), 0);
  for (void *b : big) EXPECT_NE(b, two);
  mem_pool_free(&p);
}

TEST(BlockPool, AbsorbAndReset) {
  BlockPool *a = nullptr, *b = nullptr;
  ASSERT_EQ(mem_pool_create(&a, 0, 1), 0);
  ASSERT_EQ(mem_pool_create(&b, 0, 1), 0);
  void *x;
  ASSERT_EQ(mem_pool_alloc(b, &x, 16), 0);
  mem_pool_absorb(a, b);
  EXPECT_EQ(b->chunks, nullptr);
  ASSERT_NE(a->chunks, nullptr);
  // Reset frees the 16-byte block taken through b as well, because its chunk now belongs to a;
  // 1024 units are class 10.
  mem_pool_reset(a);
  EXPECT_NE(a->free_lists[10], nullptr);  // the whole chunk of 1024 units again
  ASSERT_EQ(mem_pool_alloc(b, &x, 16), 0);  // the emptied source stays usable
  mem_pool_free(&a);
  mem_pool_free(&b);
}

TEST(BlockCache, ReusesAndEnlargesHeadBlocks) {
  BlockCache *c = nullptr;
  ASSERT_EQ(mem_cache_create(&c), 0);
  void *a;
  ASSERT_EQ(mem_cache_get(c, &a, 10, 0), 0);
  // Ten bytes include the terminating zero, which the string comparison below relies on.
  std::memcpy(a, "abcdefghi", 10);
  mem_cache_put(c, &a);
  EXPECT_EQ(a, nullptr);
  void *b;
  ASSERT_EQ(mem_cache_get(c, &b, 100, 0), 0);
  EXPECT_STREQ(static_cast<char *>(b), "abcdefghi");  // same block, enlarged, contents kept
  mem_cache_put(c, &b);

  void *z;
  ASSERT_EQ(mem_cache_get(c, &z, 32, 5), 0);
  for (int i = 0; i < 32; i++) EXPECT_EQ(static_cast<unsigned char *>(z)[i], 0);
  // The block goes back all zero, and the next get expects zeros both in these 32 bytes and in the
  // enlarged part.
  std::memset(z, 0, 32);
  mem_cache_put(c, &z);
  EXPECT_NE(c->zeroed, nullptr);
  ASSERT_EQ(mem_cache_get(c, &z, 200, 5), 0);
  for (int i = 0; i < 200; i++) ASSERT_EQ(static_cast<unsigned char *>(z)[i], 0) << i;
  mem_cache_put(c, &z);
  mem_cache_drain(c);
  EXPECT_EQ(c->plain, nullptr);
  EXPECT_EQ(c->zeroed, nullptr);
  mem_cache_free(&c);
  EXPECT_EQ(c, nullptr);
}

#include <thread>
#include <vector>

TEST(BlockPool, SharedBetweenThreads) {
  BlockPool *p = nullptr;
  ASSERT_EQ(mem_pool_create(&p, 0, 0), 0);
  auto work = [p](int id) {
    std::vector<void *> blocks;
    for (int round = 0; round < 200; round++) {
      uint64_t bytes = 16 + static_cast<uint64_t>((round * 37 + id * 11) % 300);
      void *b = nullptr;
      // A failed assertion leaves only this lambda, so the thread still ends and can be joined.
      ASSERT_EQ(mem_pool_alloc(p, &b, bytes), 0);
      std::memset(b, id, bytes);
      blocks.push_back(b);
      if (round % 3 == 2) {
        void *old = blocks[blocks.size() - 2];
        // Repeats the size formula for the previous round, whose block is second from the end. For
        // id 1 in round 2 that is 16 + 48 = 64 bytes.
        uint64_t old_bytes = 16 + static_cast<uint64_t>(((round - 1) * 37 + id * 11) % 300);
        for (uint64_t i = 0; i < old_bytes; i++) ASSERT_EQ(static_cast<unsigned char *>(old)[i], id);
        mem_pool_release(p, &old, old_bytes);
        blocks.erase(blocks.end() - 2);
      }
    }
  };
  std::vector<std::thread> ts;
  for (int i = 1; i <= 4; i++) ts.emplace_back(work, i);
  for (auto &t : ts) t.join();
  mem_pool_free(&p);
}
