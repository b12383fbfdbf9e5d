// Shared slots: the set, share and release protocols with their share counts,
// and the deep copy per slot kind.
#include <gtest/gtest.h>

#include <cstring>

#include "mip/run/shared_slots.h"

namespace {

// A record slot owned by a subsystem not built yet: its operations count
// destroys and copies, so a test sees which content was freed.
int g_destroyed = 0;
int g_copied = 0;
struct Box {
  int value;
};
void box_destroy(Environment *, void *c) {
  ++g_destroyed;
  Box *b = static_cast<Box *>(c);
  mem_free(&b);
}
int box_copy(Environment *, const void *src, int64_t, void **out) {
  auto *b = static_cast<Box *>(mem_alloc(sizeof(Box)));
  if (!b) return ZRVERR_NO_MEMORY;
  *b = *static_cast<const Box *>(src);
  ++g_copied;
  *out = b;
  return 0;
}
Box *new_box(int v) {
  auto *b = static_cast<Box *>(mem_alloc(sizeof(Box)));
  b->value = v;
  return b;
}

class SlotTest : public ::testing::Test {
 protected:
  SharedSlots *main_ = nullptr, *copy_ = nullptr;
  SlotOps saved_ops_{};  // the table owner's operations, put back after the stand-in
  void SetUp() override {
    g_destroyed = g_copied = 0;
    SlotOps ops = {box_destroy, box_copy};
    saved_ops_ = *mipdata_slot_ops(MIP_SLOT_IMPLICATIONS);
    ASSERT_EQ(mipdata_slot_install_ops(MIP_SLOT_IMPLICATIONS, &ops), 0);
    ASSERT_EQ(mipdata_slots_create(&main_), 0);
    ASSERT_EQ(mipdata_slots_create(&copy_), 0);
  }
  void TearDown() override {
    mipdata_slots_free(nullptr, &copy_);
    mipdata_slots_free(nullptr, &main_);
    mipdata_slot_install_ops(MIP_SLOT_IMPLICATIONS, &saved_ops_);
  }
  SharedSlot &m(int id) { return main_->slot[id]; }
  SharedSlot &c(int id) { return copy_->slot[id]; }
};

TEST_F(SlotTest, EveryMutexInitialisedAndMarked) {
  for (int i = 0; i < MIP_SLOT_COUNT; ++i) {
    EXPECT_EQ(m(i).initialised, &m(i).mutex) << i;
    EXPECT_EQ(m(i).content, nullptr);
    EXPECT_EQ(m(i).source, nullptr);
  }
}

TEST_F(SlotTest, SetOnOwnedContentFreesTheOldOne) {
  const int id = MIP_SLOT_IMPLICATIONS;
  Box *first = new_box(1);
  EXPECT_EQ(mipdata_slot_set(nullptr, &m(id), id, first, 0), 0);
  EXPECT_EQ(m(id).view, first);
  Box *second = new_box(2);
  mipdata_slot_set(nullptr, &m(id), id, second, 0);
  EXPECT_EQ(g_destroyed, 1);
  EXPECT_EQ(m(id).content, second);
  EXPECT_EQ(m(id).view, second);
  mipdata_slot_set(nullptr, &m(id), id, nullptr, 0);  // null content empties the slot
  EXPECT_EQ(g_destroyed, 2);
  EXPECT_EQ(m(id).content, nullptr);
}

TEST_F(SlotTest, ShareCountsAndGivingTheShareBack) {
  const int id = MIP_SLOT_IMPLICATIONS;
  Box *b = new_box(7);
  mipdata_slot_set(nullptr, &m(id), id, b, 0);
  SharedSlots *third = nullptr;
  ASSERT_EQ(mipdata_slots_create(&third), 0);
  mipdata_slot_share(&c(id), &m(id));
  mipdata_slot_share(&third->slot[id], &m(id));
  EXPECT_EQ(mipdata_slot_share_count(&m(id)), 2);
  EXPECT_EQ(c(id).source, &m(id));
  EXPECT_EQ(c(id).view, b);
  EXPECT_EQ(c(id).share_count, 0);

  // Setting a sharing slot leaves the source's content alone and gives the share back.
  Box *own = new_box(8);
  mipdata_slot_set(nullptr, &c(id), id, own, 0);
  EXPECT_EQ(g_destroyed, 0);
  EXPECT_EQ(mipdata_slot_share_count(&m(id)), 1);
  EXPECT_EQ(c(id).source, nullptr);
  EXPECT_EQ(static_cast<Box *>(m(id).view)->value, 7);

  // Releasing the other copy drops its share without freeing.
  mipdata_slots_free(nullptr, &third);
  EXPECT_EQ(g_destroyed, 0);
  EXPECT_EQ(mipdata_slot_share_count(&m(id)), 0);

  // Releasing owners frees each content once.
  mipdata_slot_release(nullptr, &c(id), id);
  mipdata_slot_release(nullptr, &m(id), id);
  EXPECT_EQ(g_destroyed, 2);
  EXPECT_EQ(m(id).content, nullptr);
  EXPECT_EQ(m(id).view, nullptr);
}

TEST_F(SlotTest, EmptySourceIsNotShared) {
  mipdata_slot_share(&c(MIP_SLOT_CTYPES), &m(MIP_SLOT_CTYPES));
  EXPECT_EQ(c(MIP_SLOT_CTYPES).source, nullptr);
  EXPECT_EQ(mipdata_slot_share_count(&m(MIP_SLOT_CTYPES)), 0);
}

// Deep copy by slot kind: plain arrays byte for byte, record slots through
// their owner's copy, slots left empty in independent copies stay empty.
TEST_F(SlotTest, DeepCopyPerKind) {
  auto *types = static_cast<char *>(mem_alloc(5));
  std::memcpy(types, "BICSN", 5);
  mipdata_slot_set(nullptr, &m(MIP_SLOT_CTYPES), MIP_SLOT_CTYPES, types, 5);
  ASSERT_EQ(mipdata_slot_copy(nullptr, &c(MIP_SLOT_CTYPES), &m(MIP_SLOT_CTYPES), MIP_SLOT_CTYPES), 0);
  ASSERT_NE(c(MIP_SLOT_CTYPES).content, types);
  types[0] = 'C';  // the copy is independent
  EXPECT_EQ(std::memcmp(c(MIP_SLOT_CTYPES).view, "BICSN", 5), 0);
  EXPECT_EQ(c(MIP_SLOT_CTYPES).source, nullptr);
  EXPECT_EQ(mipdata_slot_share_count(&m(MIP_SLOT_CTYPES)), 0);

  mipdata_slot_set(nullptr, &m(MIP_SLOT_IMPLICATIONS), MIP_SLOT_IMPLICATIONS, new_box(3), 0);
  ASSERT_EQ(mipdata_slot_copy(nullptr, &c(MIP_SLOT_IMPLICATIONS), &m(MIP_SLOT_IMPLICATIONS), MIP_SLOT_IMPLICATIONS), 0);
  EXPECT_EQ(g_copied, 1);
  EXPECT_EQ(static_cast<Box *>(c(MIP_SLOT_IMPLICATIONS).view)->value, 3);

  // The reduced-cost row has no copy: left empty (its installed destructor frees the source's).
  SlotOps rc_ops = {box_destroy, nullptr};
  ASSERT_EQ(mipdata_slot_install_ops(MIP_SLOT_RC_ROW, &rc_ops), 0);
  mipdata_slot_set(nullptr, &m(MIP_SLOT_RC_ROW), MIP_SLOT_RC_ROW, new_box(4), 0);
  EXPECT_EQ(mipdata_slot_copy(nullptr, &c(MIP_SLOT_RC_ROW), &m(MIP_SLOT_RC_ROW), MIP_SLOT_RC_ROW), 0);
  EXPECT_EQ(c(MIP_SLOT_RC_ROW).content, nullptr);
  mipdata_slot_release(nullptr, &m(MIP_SLOT_RC_ROW), MIP_SLOT_RC_ROW);
  mipdata_slot_install_ops(MIP_SLOT_RC_ROW, nullptr);
}

TEST_F(SlotTest, FailedDeepCopyLeavesTheSlotEmpty) {
  auto *norms = static_cast<double *>(mem_alloc(3 * sizeof(double)));
  mipdata_slot_set(nullptr, &m(MIP_SLOT_ROW_NORMS), MIP_SLOT_ROW_NORMS, norms, 3 * sizeof(double));
  mem_fail_after(1);
  EXPECT_EQ(mipdata_slot_copy(nullptr, &c(MIP_SLOT_ROW_NORMS), &m(MIP_SLOT_ROW_NORMS), MIP_SLOT_ROW_NORMS),
            ZRVERR_NO_MEMORY);
  mem_fail_after(0);
  EXPECT_EQ(c(MIP_SLOT_ROW_NORMS).content, nullptr);
  EXPECT_EQ(m(MIP_SLOT_ROW_NORMS).content, norms);
}

TEST(SlotOpsTable, OnlyRecordSlotsTakeInstalledOperations) {
  SlotOps ops = {box_destroy, box_copy};
  for (int id : {-1, int(MIP_SLOT_COUNT), int(MIP_SLOT_ROW_BEGINS), int(MIP_SLOT_CTYPES), int(MIP_SLOT_VARLOCKS)})
    EXPECT_EQ(mipdata_slot_install_ops(id, &ops), ZRVERR_BAD_ARGUMENT) << id;
  EXPECT_TRUE(mipdata_slot_is_array(MIP_SLOT_ROWWISE_D));
  EXPECT_FALSE(mipdata_slot_is_array(MIP_SLOT_CONE));
  EXPECT_EQ(mipdata_slot_ops(MIP_SLOT_COUNT), nullptr);
}

}  // namespace
