// The propagation work record: views of the problem and of the solve
// record's slots, the clause rows all or none, the row ranges' fallback.
#include <gtest/gtest.h>

#include <vector>

#include "mip/run/control_record.h"
#include "mip/run/propagation_view.h"
#include "mip/run/solve_record.h"
#include "mip_fixture.h"
#include "model/edit.h"
#include "model/problem.h"

namespace {

// Fills the record's slots with arrays owned by the test and initialises one work record twice,
// comparing mostly pointers to show which source each view takes. The first pass has no control
// record and no marked ranges; the second adds both, plus one matrix entry. The slots must be
// emptied again before the record is freed.
TEST_F(MipTest, PropagationViewOfProblemAndRecord) {
  add_cols(2);
  double rhs = 4;
  char sense = 'L';
  int beg = 0, ind[2] = {0, 1};
  double val[2] = {1, 3};
  ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  int st = 0;
  MipSolveRecord *rec = mipdata_solve_record_create(env, lp, &st);
  ASSERT_NE(rec, nullptr);
  // A record without slots borrows this local set, which is detached again at the end.
  SharedSlots own{};
  SharedSlots *slots = rec->slots ? rec->slots : &own;
  rec->slots = slots;
  std::vector<MipSlotId> placed;
  auto place = [&](MipSlotId id, void *p) {
    slots->slot[id].content = slots->slot[id].view = p;
    placed.push_back(id);
  };
  std::vector<double> plain = {6}, marked = {1e76}, lower(3), upper(3);
  // One begin per column plus the end: all zeros means no entries, so no_rows is 1.
  std::vector<int64_t> rcol_begin = {0, 0, 0};
  int pool_stand_in = 0;
  place(MIP_SLOT_NOGOOD_DATA, plain.data());
  place(MIP_SLOT_NOGOOD_BEGINS, rcol_begin.data());
  place(MIP_SLOT_NOGOOD_POOL, &pool_stand_in);
  MipControl control{};
  control.conflicts_sync = reinterpret_cast<ConflictStore *>(&pool_stand_in);
  // The model's row has sense L, so the caller's array differs from it in content as well as
  // address.
  const char senses[1] = {'E'};

  PropWork w;
  mipdata_propagator_init(&w, lp, rec, nullptr, lower.data(), upper.data(), senses);
  EXPECT_EQ(w.row_count, 1);
  EXPECT_EQ(w.col_count, 2);
  EXPECT_EQ(w.col_rows, lp->data->matind);
  EXPECT_EQ(w.row_rhs[0], 4);
  EXPECT_EQ(w.row_senses, senses) << "the caller's senses";
  EXPECT_EQ(w.lower, lower.data());
  EXPECT_EQ(w.no_rows, 1) << "a restricted matrix without entries";
  EXPECT_EQ(w.conflicts, nullptr) << "no clause rows without the control's store";
  EXPECT_EQ(w.conflict_pool, nullptr);
  EXPECT_EQ(w.row_ranges, plain.data()) << "the plain ranges without marked ones";
  EXPECT_EQ(w.qobj_separable, 1);
  EXPECT_EQ(w.sos_count, 0);

  place(MIP_SLOT_ROW_DOUBLES, marked.data());
  // The slot points at this vector, so the write shows through it: the matrix now has one entry
  // and no_rows drops to 0.
  rcol_begin[2] = 1;
  mipdata_propagator_init(&w, lp, rec, &control, lower.data(), upper.data(), senses);
  EXPECT_EQ(w.row_ranges, marked.data());
  EXPECT_EQ(w.row_ranges_plain, plain.data());
  EXPECT_EQ(w.no_rows, 0);
  EXPECT_EQ(w.conflict_pool, reinterpret_cast<ConflictPool *>(&pool_stand_in));
  EXPECT_EQ(w.conflicts, control.conflicts_sync);

  // The slots hold addresses of locals, which the record's free must not find.
  for (MipSlotId id : placed) slots->slot[id].content = slots->slot[id].view = nullptr;
  if (rec->slots == &own) rec->slots = nullptr;
  mipdata_solve_record_free(env, &rec);
}

}  // namespace
