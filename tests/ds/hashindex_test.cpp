#include <gtest/gtest.h>

#include <climits>

#include "runtime/hashindex.h"

namespace {

int int_hash(void *, const void *key, int32_t buckets) {
  int32_t v = *static_cast<const int32_t *>(key);
  return static_cast<int>(static_cast<uint32_t>(v) % static_cast<uint32_t>(buckets));
}
int int_equal(void *, const void *a, const void *b) {
  return *static_cast<const int32_t *>(a) == *static_cast<const int32_t *>(b);
}

struct IndexFixture : ::testing::Test {
  HashIndex *ix = nullptr;
  void make(int32_t cap) {
    int st = -1;
    ix = hash_create(nullptr, int_hash, int_equal, cap, HASH_KEY_INT, &st);
    ASSERT_NE(ix, nullptr);
    ASSERT_EQ(st, 0);
  }
  void TearDown() override { hash_free(&ix); }
};

}  // namespace

TEST(HashIndex, BucketCountFollowsCapacity) {
  struct Case {
    int64_t cap;
    int32_t buckets;
  } cases[] = {{0, 1021},     {2917, 1021},        {2918, 8191},         {23402, 8191},
               {23403, 65521}, {5001, 8191},        {INT32_MAX, 1073741789}};
  for (const Case &c : cases) EXPECT_EQ(hash_bucket_count_for(c.cap), c.buckets) << c.cap;
}

TEST_F(IndexFixture, GrowsByDoublingAndKeepsEveryKey) {
  make(4);
  struct Step {
    int32_t id, cap;
  } steps[] = {{0, 4}, {3, 4}, {4, 8}, {8, 16}, {16, 32}};
  for (const Step &s : steps) {
    ASSERT_EQ(hash_insert_int(ix, 1000 + s.id, s.id), 0);
    EXPECT_EQ(ix->capacity, s.cap);
  }
  hash_free(&ix);
  make(64);
  for (int32_t id = 0; id < 64; ++id) ASSERT_EQ(hash_insert_int(ix, id * 7, id), 0);
  ASSERT_EQ(hash_reserve(ix, 5000), 0);
  EXPECT_EQ(ix->capacity, 5001);
  EXPECT_EQ(ix->bucket_count, 8191);
  for (int32_t id = 0; id < 64; ++id) EXPECT_EQ(hash_find_int(ix, id * 7), id);
  EXPECT_EQ(hash_insert_int(ix, 123456, 5000), 0);
  EXPECT_EQ(hash_find_int(ix, 123456), 5000);
}

TEST_F(IndexFixture, CapacityZeroAndTheIdLimit) {
  make(0);
  EXPECT_EQ(hash_insert_int(ix, 5, 0), 0);
  EXPECT_EQ(ix->capacity, 1);
  EXPECT_EQ(hash_find_int(ix, 5), 0);
  EXPECT_EQ(hash_insert_int(ix, 6, INT32_MAX), 1012);
  EXPECT_EQ(ix->capacity, 1);
  EXPECT_EQ(hash_find_int(ix, 5), 0);
  int st = 0;
  EXPECT_EQ(hash_create(nullptr, int_hash, int_equal, -1, HASH_KEY_INT, &st), nullptr);
  EXPECT_EQ(st, 1001);
}

TEST_F(IndexFixture, MissingKeysRemoveTruncateMoveRekey) {
  EXPECT_EQ(hash_find_int(nullptr, 1), -1);
  make(16);
  // Keys 3, 1024, 2045 share bucket 3 of 1021, so chains hold several slots.
  const int32_t keys[] = {3, 1024, 2045, 7, 9, 11};
  for (int32_t id = 0; id < 6; ++id) ASSERT_EQ(hash_insert_int(ix, keys[id], id), 0);
  EXPECT_EQ(hash_find_int(ix, 42), -1);

  hash_remove(ix, 1);  // middle of a chain
  EXPECT_EQ(hash_find_int(ix, 1024), -1);
  EXPECT_EQ(hash_find_int(ix, 3), 0);
  EXPECT_EQ(hash_find_int(ix, 2045), 2);
  hash_remove(ix, 1);  // a free slot is left alone

  hash_truncate(ix, 5);
  EXPECT_EQ(hash_find_int(ix, 11), -1);
  EXPECT_EQ(hash_find_int(ix, 9), 4);

  ASSERT_EQ(hash_move(ix, 2, 50), 0);  // grows for the target
  EXPECT_EQ(hash_find_int(ix, 2045), 50);
  EXPECT_EQ(hash_find_int(ix, 3), 0);

  hash_rekey_int(ix, 77, 50);
  EXPECT_EQ(hash_find_int(ix, 2045), -1);
  EXPECT_EQ(hash_find_int(ix, 77), 50);
  hash_rekey_int(ix, 1024 + 1021, 0);  // same bucket as 3: key replaced in place
  EXPECT_EQ(hash_find_int(ix, 3), -1);
  EXPECT_EQ(hash_find_int(ix, 2045), 0);

  // Equal keys: the one entered last is found.
  ASSERT_EQ(hash_insert_int(ix, 9, 12), 0);
  EXPECT_EQ(hash_find_int(ix, 9), 12);
}

TEST(HashIndex, Int64KeysAndSetKey) {
  auto h = [](void *, const void *key, int32_t b) -> int {
    return static_cast<int>(static_cast<uint64_t>(*static_cast<const int64_t *>(key)) % static_cast<uint64_t>(b));
  };
  auto eq = [](void *, const void *a, const void *b) -> int {
    return *static_cast<const int64_t *>(a) == *static_cast<const int64_t *>(b);
  };
  int st = -1;
  HashIndex *ix = hash_create(nullptr, h, eq, 2, HASH_KEY_INT64, &st);
  ASSERT_NE(ix, nullptr);
  for (int32_t id = 0; id < 3000; ++id) ASSERT_EQ(hash_insert_int64(ix, (int64_t{id} << 33) + 5, id), 0);
  EXPECT_EQ(ix->bucket_count, 8191);  // re-bucketed once capacity passed 2917
  for (int32_t id = 0; id < 3000; ++id) ASSERT_EQ(hash_find_int64(ix, (int64_t{id} << 33) + 5), id);
  hash_set_key_int64(ix, (int64_t{10} << 33) + 5, 10);  // same value, no re-hash
  EXPECT_EQ(hash_find_int64(ix, (int64_t{10} << 33) + 5), 10);
  hash_free(&ix);
  EXPECT_EQ(ix, nullptr);
}
