// Best-bound vector: creation, resize with collapse, parent links, free.
#include <gtest/gtest.h>

#include "mip/run/best_bound.h"

namespace {

// Drives the best-bound vector through its functions and checks each result by reading it back,
// either through the getters or directly from the count and the values. The tests share no state:
// each one creates its own vectors and frees them. Allocation failures are forced with
// mem_fail_after, whose setting outlasts the failed call, so it is put back to 0 right afterwards.
TEST(BestBound, NewVectorHasNoBound) {
  int st = -1;
  BestBoundVector *v = mipdata_bestbound_create(&st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(mipdata_bestbound_get(v), -1e75);
  EXPECT_EQ(v->count, 1);
  mipdata_bestbound_free(&v);
  EXPECT_EQ(v, nullptr);
  mipdata_bestbound_free(&v);  // null vector: nothing
  mipdata_bestbound_free(nullptr);
}

TEST(BestBound, ResizeSpreadsAndCollapsesToTheMinimum) {
  BestBoundVector *v = mipdata_bestbound_create(nullptr);
  mipdata_bestbound_fill(v, 12.5);
  ASSERT_EQ(mipdata_bestbound_resize(v, 4), 0);
  ASSERT_EQ(v->count, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(v->values[i].load(), 12.5);
  // Only slot 2 drops, to 10, while the others stay at 12.5, so a getter that read just slot 0
  // would fail here.
  mipdata_bestbound_set(v, 2, 10.0);
  EXPECT_EQ(mipdata_bestbound_get(v), 10.0);
  EXPECT_EQ(mipdata_bestbound_min_own(v), 10.0);
  // 4 -> 3 collapses first, then spreads the minimum.
  ASSERT_EQ(mipdata_bestbound_resize(v, 3), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(v->values[i].load(), 10.0);
  ASSERT_EQ(mipdata_bestbound_resize(v, 1), 0);
  EXPECT_EQ(v->count, 1);
  // With one value left, values points at the member inside the vector again, not at a separate
  // array.
  EXPECT_EQ(v->values, &v->single);
  EXPECT_EQ(mipdata_bestbound_get(v), 10.0);
  mipdata_bestbound_free(&v);
}

TEST(BestBound, FailedResizeKeepsTheSingleValue) {
  BestBoundVector *v = mipdata_bestbound_create(nullptr);
  mipdata_bestbound_fill(v, 3.0);
  mem_fail_after(1);
  EXPECT_EQ(mipdata_bestbound_resize(v, 8), ZRVERR_NO_MEMORY);
  mem_fail_after(0);
  EXPECT_EQ(v->count, 1);
  EXPECT_EQ(mipdata_bestbound_get(v), 3.0);
  mipdata_bestbound_free(&v);

  mem_fail_after(1);
  int st = 0;
  EXPECT_EQ(mipdata_bestbound_create(&st), nullptr);
  mem_fail_after(0);
  EXPECT_EQ(st, ZRVERR_NO_MEMORY);
}

TEST(BestBound, ChildReportsTheSmallerOfOwnAndParent) {
  BestBoundVector *parent = mipdata_bestbound_create(nullptr);
  BestBoundVector *child = mipdata_bestbound_create_child(parent, nullptr);
  mipdata_bestbound_fill(parent, 15.0);
  mipdata_bestbound_set(child, 0, 20.0);
  EXPECT_EQ(mipdata_bestbound_get(child), 15.0);
  EXPECT_EQ(mipdata_bestbound_min_own(child), 20.0);
  mipdata_bestbound_set(child, 0, 10.0);
  EXPECT_EQ(mipdata_bestbound_get(child), 10.0);

  // A child of several values collapses with the parent's value included.
  mipdata_bestbound_set(child, 0, 20.0);
  ASSERT_EQ(mipdata_bestbound_resize(child, 2), 0);
  ASSERT_EQ(mipdata_bestbound_resize(child, 1), 0);
  // Both resizes together leave min(20, 15) = 15 in the child's own value, which read 20 above.
  EXPECT_EQ(mipdata_bestbound_min_own(child), 15.0);

  mipdata_bestbound_free(&child);  // never frees the parent (ASan would see it)
  EXPECT_EQ(mipdata_bestbound_get(parent), 15.0);
  mipdata_bestbound_free(&parent);
}

}  // namespace
