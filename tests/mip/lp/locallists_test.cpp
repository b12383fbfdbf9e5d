// Node-local implication lists and implication candidates: growth, copies,
// the packed form, and allocation failures that leave a list as it was.
#include "mip/lp/node_local_lists.h"

#include <gtest/gtest.h>

#include <vector>

#include "alloc_failure.h"
#include "mip/run/control_record.h"

namespace {

// Owns one list for the length of a test, so that it is freed even when an ASSERT returns early.
struct ImplList {
  LocalImplicationList *p = nullptr;
  ImplList() { EXPECT_EQ(mipdata_local_impl_create(&p), 0); }
  ~ImplList() { mipdata_local_impl_free(&p); }
};

TEST(LocalImplicationList, PackedSizesAndRoundTrip) {
  char empty[4];
  EXPECT_EQ(mipdata_local_impl_packed_size(nullptr), 4);
  EXPECT_EQ(mipdata_local_impl_pack(nullptr, empty), empty + 4);
  const char *pos = empty;
  int st = -1;
  // A null list packs to four bytes and comes back as null with status 0, so the status, not the
  // pointer, tells success from failure.
  EXPECT_EQ(mipdata_local_impl_unpack(&pos, &st), nullptr);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(pos, empty + 4);

  ImplList l;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(mipdata_local_impl_append(l.p, 100 + i, 0.5 * i, 7 + i), 0);
  EXPECT_EQ(l.p->capacity % 4, 0);
  // Four bytes up front, then 8 + 8 + 4 for the entry, value and row of each of three items: 4 +
  // 60 = 64.
  ASSERT_EQ(mipdata_local_impl_packed_size(l.p), 64);
  std::vector<char> buf(64);
  EXPECT_EQ(mipdata_local_impl_pack(l.p, buf.data()), buf.data() + 64);
  pos = buf.data();
  LocalImplicationList *back = mipdata_local_impl_unpack(&pos, &st);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(pos, buf.data() + 64);
  EXPECT_EQ(back->count, 3);
  // Three items are rounded up to the next multiple of four.
  EXPECT_EQ(back->capacity, 4);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(back->entries[i], 100 + i);
    EXPECT_EQ(back->values[i], 0.5 * i);
    EXPECT_EQ(back->rows[i], 7 + i);
  }
  mipdata_local_impl_free(&back);
  EXPECT_EQ(back, nullptr);
}

TEST(LocalImplicationList, FailedGrowthLeavesListAsItWas) {
  ImplList l;
  // Fills the capacity exactly, so that the next append has to grow the arrays.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(mipdata_local_impl_append(l.p, i, i, i), 0);
  ASSERT_EQ(l.p->capacity, 4);
  // Whichever of these allocations fails, count and capacity must still describe what all the
  // arrays can hold.
  for (int nth : {1, 2, 3}) {
    FailAllocation f(nth);
    EXPECT_EQ(mipdata_local_impl_append(l.p, 9, 9, 9), 1001) << nth;
    EXPECT_EQ(l.p->count, 4);
    EXPECT_EQ(l.p->capacity, 4);
    EXPECT_EQ(l.p->rows[3], 3);
  }
  ImplList copy;
  {
    // The second allocation fails, so the copy stops partway and must still read as empty.
    FailAllocation f(2);
    EXPECT_EQ(mipdata_local_impl_copy(copy.p, l.p, nullptr), 1001);
  }
  EXPECT_EQ(copy.p->count, 0);
  ASSERT_EQ(mipdata_local_impl_copy(copy.p, l.p, nullptr), 0);
  EXPECT_EQ(copy.p->count, 4);
  EXPECT_EQ(copy.p->values[2], 2.0);
}

TEST(ImplCandidateList, GrowsByHundredAndReports9012) {
  ImplCandidateList *c = nullptr;
  ASSERT_EQ(mipdata_impl_cand_create(&c), 0);
  EXPECT_EQ(mipdata_impl_cand_len(nullptr), 0);
  mipdata_impl_cand_clear(nullptr);
  ASSERT_EQ(mipdata_impl_cand_add(c, 5, 1.5), 0);
  EXPECT_EQ(c->capacity, 100);
  // Brings the list to its full 100. Entry 5 is now in it twice, as candidates are not checked for
  // duplicates.
  for (int i = 1; i < 100; ++i) ASSERT_EQ(mipdata_impl_cand_add(c, i, i), 0);
  {
    FailAllocation f(1);
    EXPECT_EQ(mipdata_impl_cand_add(c, 1, 1), 9012);
  }
  EXPECT_EQ(mipdata_impl_cand_len(c), 100);
  ASSERT_EQ(mipdata_impl_cand_add(c, 7, 2.0), 0);
  EXPECT_EQ(c->capacity, 200);
  // The first item and the one just added show that growth kept the old contents.
  EXPECT_EQ(c->entries[0], 5);
  EXPECT_EQ(c->values[100], 2.0);
  mipdata_impl_cand_clear(c);
  EXPECT_EQ(mipdata_impl_cand_len(c), 0);
  // A control record frees the candidates a run leaves on it through the
  // operations this file's owner attached.
  // (The sanitizer build sees a candidate list left behind.)
  auto *record = static_cast<MipControl *>(mem_calloc(1, sizeof(MipControl)));
  ASSERT_NE(record, nullptr);
  // The record takes over the list, so the test does not free c itself.
  record->impl_candidates = c;
  EXPECT_GE(mip_node_state_owner_count(), 2) << "the local lists and the branching records";
  mip_control_free(&record, 0, nullptr);
  EXPECT_EQ(record, nullptr);
}

}  // namespace
