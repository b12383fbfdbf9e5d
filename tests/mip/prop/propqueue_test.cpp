// The propagation queue: ring order across the wrap, growth of a wrapped
// ring, the two kinds of clear, and the flagged pop.
#include <gtest/gtest.h>

#include <vector>

#include "mip/prop/propagation_queue.h"

namespace {

struct Queue {
  std::vector<int32_t> items, marks;
  PropQueue q{};
  TickCounter ticks{};
  explicit Queue(int32_t size) : items(size), marks(size, 7) { prop_queue_init(&q, size, items.data(), marks.data(), &ticks); }
  void push(int32_t item) { prop_queue_push(&q, item); }
  std::vector<int32_t> drain() {
    std::vector<int32_t> out;
    while (!prop_queue_empty(&q)) out.push_back(prop_queue_pop(&q));
    return out;
  }
  // Grows both arrays as a caller does (old contents kept) and resizes.
  void grow(int32_t size) {
    items.resize(size, -1);
    marks.resize(size, 9);
    prop_queue_resize(&q, size, items.data(), marks.data(), &ticks);
  }
};

TEST(PropQueue, FullRingPopsInPushOrderAndClearsMarks) {
  Queue t(5);
  for (int32_t m : t.marks) EXPECT_EQ(m, 0) << "init zeroes every mark";
  EXPECT_GT(t.ticks.count, 0u);
  // Move head off slot 0 so the full ring wraps.
  t.push(4);
  t.push(2);
  EXPECT_EQ(prop_queue_pop(&t.q), 4);
  EXPECT_EQ(prop_queue_pop(&t.q), 2);
  for (int32_t item : {3, 0, 4, 1, 2}) t.push(item);
  EXPECT_EQ(t.q.length, 5);
  for (int32_t m : t.marks) EXPECT_EQ(m, 1);
  EXPECT_EQ(t.drain(), (std::vector<int32_t>{3, 0, 4, 1, 2}));
  for (int32_t m : t.marks) EXPECT_EQ(m, 0);
}

// Growth keeps the pop order for every head position and fill of a ring of
// 5, both when the wrapped items all fit after the old end and when the ring
// still wraps in the new size.
TEST(PropQueue, ResizeKeepsOrderOfWrappedRing) {
  for (int32_t new_size : {6, 7, 12}) {
    for (int32_t head = 0; head < 5; ++head) {
      for (int32_t fill = 0; fill <= 5; ++fill) {
        Queue t(5);
        for (int32_t k = 0; k < head; ++k) t.push(k);
        t.drain();
        std::vector<int32_t> want;
        for (int32_t k = 0; k < fill; ++k) {
          t.push(4 - k);
          want.push_back(4 - k);
        }
        t.grow(new_size);
        for (int32_t i = 5; i < new_size; ++i) EXPECT_EQ(t.marks[i], 0) << "new marks zeroed";
        // New item numbers can be queued behind the old ones.
        t.push(new_size - 1);
        want.push_back(new_size - 1);
        EXPECT_EQ(t.drain(), want) << "size " << new_size << " head " << head << " fill " << fill;
      }
    }
  }
}

TEST(PropQueue, ClearZeroesQueuedMarksOrAll) {
  // Fewer than a third queued: only their marks, across the wrap; a mark set
  // without a push survives.
  Queue few(12);
  for (int32_t k = 0; k < 11; ++k) few.push(k);
  few.drain();  // head at 11
  few.push(5);
  few.push(7);  // wraps to slot 0
  few.marks[9] = 1;
  prop_queue_clear(&few.q, &few.ticks);
  EXPECT_EQ(few.q.length, 0);
  EXPECT_EQ(few.q.head, 0);
  EXPECT_EQ(few.marks[5], 0);
  EXPECT_EQ(few.marks[7], 0);
  EXPECT_EQ(few.marks[9], 1) << "only the queued items' marks";

  // A third or more queued: every mark, including ones set without a push.
  Queue many(6);
  many.push(1);
  many.push(2);
  many.marks[4] = 1;
  prop_queue_clear(&many.q, &many.ticks);
  for (int32_t m : many.marks) EXPECT_EQ(m, 0);
  EXPECT_TRUE(prop_queue_empty(&many.q));
}

TEST(PropQueue, FlaggedPopReportsRaisedMark) {
  Queue t(4);
  t.push(2);
  t.push(3);
  t.marks[2] = 2;  // noted again while queued
  int32_t flag = -1;
  EXPECT_EQ(prop_queue_pop_flagged(&t.q, &flag), 2);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(t.marks[2], 0);
  EXPECT_EQ(prop_queue_pop_flagged(&t.q, &flag), 3);
  EXPECT_EQ(flag, 0);
  prop_queue_detach(&t.q);
  EXPECT_EQ(t.q.items, nullptr);
  EXPECT_EQ(t.q.size, 0);
}

}  // namespace
