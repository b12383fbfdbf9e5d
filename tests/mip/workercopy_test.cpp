// Worker copies of a solve record (shares, deep copies and copy flags), the
// three synchronisation phases and the release of the source's lock on a
// failed copy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "../alloc_failure.h"
#include "component_probe.h"
#include "mip/run/best_bound.h"
#include "mip/incumbent/incumbent.h"
#include "mip/incumbent/root_bound_fixing.h"
#include "mip/prop/implication_table.h"
#include "mip/run/retained_starts.h"
#include "mip/run/solve_record_worker_copy.h"
#include "mip/data/mip_starts.h"
#include "mip/run/work_statistics.h"
#include "model/edit.h"
#include "mip_fixture.h"

namespace {

// The implication table stands in as a record whose copies are counted.
struct Table {
  int tag;
};
int g_table_copies = 0;
void table_free(Environment *, void *c) {
  Table *t = static_cast<Table *>(c);
  mem_free(&t);
}
int table_copy(Environment *, const void *src, int64_t, void **out) {
  auto *t = static_cast<Table *>(mem_alloc(sizeof(Table)));
  if (!t) return ZRVERR_NO_MEMORY;
  *t = *static_cast<const Table *>(src);
  ++g_table_copies;
  *out = t;
  return 0;
}

template <class T> T *array_of(std::initializer_list<T> v) {
  T *a = static_cast<T *>(mem_alloc(sizeof(T) * v.size()));
  std::copy(v.begin(), v.end(), a);
  return a;
}

// A problem of 3 columns and 2 rows whose record holds root bounds, the
// column types, a row-wise array and an implication table.
class WorkerCopy : public MipTest {
 protected:
  MipSolveRecord *main_ = nullptr;
  SlotOps saved_ops_{};  // the table owner's operations, put back after the stand-in
  static constexpr int n = 3, m = 2;
  int32_t cols0_[2] = {0, 2}, cols1_[1] = {1};
  double vals0_[2] = {1, 3}, vals1_[1] = {2};
  int32_t *start_cols_[2] = {cols0_, cols1_};
  double *start_vals_[2] = {vals0_, vals1_};
  int32_t start_nz_[2] = {2, 1};
  MipStartSet starts_{};

  void SetUp() override {
    MipTest::SetUp();
    g_table_copies = 0;
    SlotOps ops = {table_free, table_copy};
    saved_ops_ = *mipdata_slot_ops(MIP_SLOT_IMPLICATIONS);
    ASSERT_EQ(mipdata_slot_install_ops(MIP_SLOT_IMPLICATIONS, &ops), 0);
    add_cols(n);
    double rhs[m] = {4, 5};
    char sense[m] = {'L', 'G'};
    ASSERT_EQ(ZRVnewrows(env, lp, m, rhs, sense, nullptr, nullptr), 0);
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    int st = -1;
    main_ = mipdata_solve_record_create(env, lp, &st);
    ASSERT_EQ(st, 0);
    main_->bestbound = mipdata_bestbound_create(&st);
    main_->glob_lb = array_of<double>({0, 0, 0, 0, 0});
    main_->glob_ub = array_of<double>({10, 10, 10, 1e75, 1e75});
    main_->row_flags = array_of<int32_t>({0, 0});
    main_->counters.nodes_done = 10;
    main_->counters.nodes_open = 4;
    main_->cut.covers = 2;
    main_->cut.local_implied_factor = 0.05;
    mipdata_slot_set(env, &main_->slots->slot[MIP_SLOT_CTYPES], MIP_SLOT_CTYPES, array_of<char>({'B', 'I', 'C'}), 3);
    auto *table = static_cast<Table *>(mem_alloc(sizeof(Table)));
    table->tag = 42;
    mipdata_set_shared_implications(env, main_, table);
    mipdata_set_shared_nogood_array(env, main_, array_of<int32_t>({1, 2}), 2);  // no pool: never carried
    mipdata_set_shared_dbl_array(env, main_, array_of<double>({1.5, 2.5}), m);
    ASSERT_EQ(stats_create(env, &main_->work_stats[1]), 0);
    main_->work_stats[1]->counters[2] = 9;
    main_->obj_offset = -4;
    // Two MIP starts kept for repair: (1, -, 3) and (-, 2, -).
    starts_.count = 2;
    starts_.start_indices = start_cols_;
    starts_.start_values = start_vals_;
    starts_.start_nz = start_nz_;
    ASSERT_EQ(mipstart_retain_vectors(main_, &starts_, n, nullptr, 1), 0);
  }
  void TearDown() override {
    mipdata_solve_record_free(env, &main_);
    mipdata_slot_install_ops(MIP_SLOT_IMPLICATIONS, &saved_ops_);
    MipTest::TearDown();
  }
  MipSolveRecord *clone(int32_t flags) {
    int st = -1;
    MipSolveRecord *c = mipdata_solve_record_clone(env, env, lp, main_, flags, &st);
    EXPECT_EQ(st, 0);
    return c;
  }
  static const SharedSlot &slot(const MipSolveRecord *r, int id) { return r->slots->slot[id]; }
};

// How each copy flag value treats the implication table, the plain-array
// slots, the cut strategy and the best bound.
TEST_F(WorkerCopy, CopyFlagsTable) {
  enum Impl { kShared, kFresh, kDeep };
  struct Case {
    int32_t flags;
    Impl impl;
    bool arrays_shared;
    bool cuts_off;
  } cases[] = {{16, kShared, true, false}, {15, kFresh, false, true}, {1, kDeep, false, false},
               {3, kDeep, false, true},    {0, kDeep, true, false}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.flags);
    g_table_copies = 0;
    MipSolveRecord *c = clone(k.flags);
    ASSERT_NE(c, nullptr);
    const SharedSlot &impl = slot(c, MIP_SLOT_IMPLICATIONS);
    switch (k.impl) {
      case kShared:
        EXPECT_EQ(impl.view, slot(main_, MIP_SLOT_IMPLICATIONS).content);
        EXPECT_EQ(impl.source, &main_->slots->slot[MIP_SLOT_IMPLICATIONS]);
        break;
      case kFresh: {
        // The table's owner makes an empty one for the copy's problem; it is
        // no stand-in, so it is freed here.
        ASSERT_NE(impl.content, nullptr);
        EXPECT_NE(impl.content, slot(main_, MIP_SLOT_IMPLICATIONS).content);
        EXPECT_EQ(g_table_copies, 0);
        auto *fresh = static_cast<ImplicationTable *>(impl.content);
        EXPECT_EQ(impl_count(fresh), 0);
        EXPECT_EQ(fresh->column_count, n);
        EXPECT_EQ(fresh->row_count, m);
        impl_table_free(&fresh);
        c->slots->slot[MIP_SLOT_IMPLICATIONS].content = c->slots->slot[MIP_SLOT_IMPLICATIONS].view = nullptr;
        break;
      }
      case kDeep:
        ASSERT_NE(impl.content, nullptr);
        EXPECT_NE(impl.content, slot(main_, MIP_SLOT_IMPLICATIONS).content);
        EXPECT_EQ(static_cast<Table *>(impl.view)->tag, 42);
        EXPECT_EQ(g_table_copies, 1);
        break;
    }
    for (int id : {MIP_SLOT_CTYPES, MIP_SLOT_ROW_DOUBLES}) {
      const SharedSlot &s = slot(c, id);
      ASSERT_NE(s.content, nullptr) << id;
      EXPECT_EQ(s.content == slot(main_, id).content, k.arrays_shared) << id;
      EXPECT_EQ(std::memcmp(s.view, slot(main_, id).content, slot(main_, id).bytes), 0) << id;
    }
    // No nogood pool in the source: its index array stays behind.
    EXPECT_EQ(slot(c, MIP_SLOT_NOGOOD_INDEX).content, nullptr);
    EXPECT_EQ(c->cut.covers, k.cuts_off ? -1 : 2);
    EXPECT_EQ(c->cut.lift_project, k.cuts_off ? -1 : main_->cut.lift_project);
    EXPECT_EQ(c->cut.local_implied_factor, k.cuts_off ? 1.0 : 0.05);
    // A copy of its own (bit 0) has a vector without parent at the source's bound.
    ASSERT_NE(c->bestbound, nullptr);
    EXPECT_EQ(c->bestbound->parent, (k.flags & 1) ? nullptr : main_->bestbound);
    EXPECT_EQ(c->counters.nodes_done, 10);
    EXPECT_NE(c->glob_lb, main_->glob_lb);
    ASSERT_NE(c->glob_ub, nullptr);
    EXPECT_EQ(c->glob_ub[3], 1e75);
    EXPECT_EQ(c->obj_offset, -4) << "the offset of the objective list the copy reads";
    ASSERT_NE(c->work_stats[1], nullptr);
    EXPECT_NE(c->work_stats[1], main_->work_stats[1]);
    EXPECT_EQ(c->work_stats[1]->counters[2], 9);
    mipdata_solve_record_free(env, &c);
    // Every share was given back.
    for (int id = 0; id < MIP_SLOT_COUNT; ++id) EXPECT_EQ(mipdata_slot_share_count(&main_->slots->slot[id]), 0);
  }
  EXPECT_EQ(mipdata_slot_view<Table>(main_, MIP_SLOT_IMPLICATIONS)->tag, 42);
}

// Every allocation of a copy failing in turn: no copy, nothing leaked (ASan),
// and the source's read lock given back, so that its write lock is free.
TEST_F(WorkerCopy, FailedCopyReleasesTheSourceLock) {
  for (int32_t flags : {16, 1, 3}) {
    int64_t total = allocations_made([&] {
      MipSolveRecord *c = clone(flags);
      mipdata_solve_record_free(env, &c);
    });
    ASSERT_GT(total, 3);
    for (int64_t k = 1; k <= total; ++k) {
      int st = 0;
      MipSolveRecord *c = nullptr;
      {
        FailAllocation fail(k);
        c = mipdata_solve_record_clone(env, env, lp, main_, flags, &st);
      }
      EXPECT_EQ(c, nullptr) << "allocation " << k;
      EXPECT_EQ(st, ZRVERR_NO_MEMORY) << "allocation " << k;
      ASSERT_EQ(pthread_rwlock_trywrlock(&main_->lock.lock), 0) << "allocation " << k;
      pthread_rwlock_unlock(&main_->lock.lock);
      for (int id = 0; id < MIP_SLOT_COUNT; ++id) EXPECT_EQ(mipdata_slot_share_count(&main_->slots->slot[id]), 0);
    }
  }
}

// The MIP starts kept for repair: a worker holds its own copy, which goes
// with it; the main record's stay. Keeping them anew replaces the old ones,
// and a shortage leaves none kept and the caller's starts as they were.
TEST_F(WorkerCopy, KeptStartsTravelToWorkersAndShortagesKeepNone) {
  auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
  const double kept[2][n] = {{1, NAN, 3}, {NAN, 2, NAN}};
  MipSolveRecord *c = clone(16);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->repair_start_count, 2);
  EXPECT_EQ(c->starts_delayed, 1);
  for (int k = 0; k < 2; ++k) {
    EXPECT_NE(c->repair_starts[k], main_->repair_starts[k]);
    for (int j = 0; j < n; ++j) EXPECT_TRUE(same(c->repair_starts[k][j], kept[k][j])) << k << "," << j;
  }
  mipdata_solve_record_free(env, &c);
  for (int j = 0; j < n; ++j) EXPECT_TRUE(same(main_->repair_starts[1][j], kept[1][j]));

  const int32_t second_only[2] = {0, 1};
  ASSERT_EQ(mipstart_retain_vectors(main_, &starts_, n, second_only, 0), 0);
  ASSERT_EQ(main_->repair_start_count, 1);
  EXPECT_EQ(main_->starts_delayed, 0);
  EXPECT_EQ(main_->repair_starts[0][1], 2.0);

  const int64_t total = allocations_made([&] { mipstart_retain_vectors(main_, &starts_, n, nullptr, 1); });
  ASSERT_EQ(total, 3);  // the list and its two vectors
  for (int64_t k = 1; k <= total; ++k) {
    FailAllocation fail(k);
    EXPECT_EQ(mipstart_retain_vectors(main_, &starts_, n, nullptr, 1), ZRVERR_NO_MEMORY);
    EXPECT_EQ(main_->repair_start_count, 0);
    EXPECT_EQ(main_->repair_starts, nullptr);
    EXPECT_EQ(main_->starts_delayed, 0);
  }
  EXPECT_EQ(starts_.start_nz[0], 2);
  EXPECT_EQ(starts_.start_values[0][1], 3.0);
}

// A component of another owner that fails to copy: its status comes back,
// and the source's lock and shares are given back as well.
TEST_F(WorkerCopy, FailingOwnerCopyReturnsItsStatus) {
  component_probe::data_of(main_)->fail_clone = 1;  // copied after the slots are shared
  int st = 0;
  MipSolveRecord *c = mipdata_solve_record_clone(env, env, lp, main_, 16, &st);
  component_probe::data_of(main_)->fail_clone = 0;
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(st, 1811);
  ASSERT_EQ(pthread_rwlock_trywrlock(&main_->lock.lock), 0);
  pthread_rwlock_unlock(&main_->lock.lock);
  for (int id : {MIP_SLOT_CTYPES, MIP_SLOT_ROW_DOUBLES, MIP_SLOT_IMPLICATIONS})
    EXPECT_EQ(mipdata_slot_share_count(&main_->slots->slot[id]), 0) << id;
}

// Phases 1 to 3: counters come back as increments, a separator that
// succeeded replaces the main's unsuccessful-call count (complement marker),
// one that did not adds to it; bounds never loosen; the copy-back gives the
// worker the main's state.
TEST_F(WorkerCopy, PhasesMergeIncrementsAndTightenOnly) {
  main_->sep_successes[3] = 3;
  main_->sep_fails[3] = 5;
  main_->sep_fails[7] = 5;
  main_->sequence = 9;
  main_->summary.decay_count = 4;
  main_->summary.factor = 0.3;
  main_->row_flags[0] = (5 << 6) | (2 << 9) | 1;
  main_->sb_iterations = 1000;
  main_->probe_stats.calls = 2;
  MipSolveRecord *w = clone(16);
  EXPECT_EQ(w->probe_stats.calls, 2) << "a copy starts from the main record's node-probing figures";
  ASSERT_NE(w, nullptr);

  // The worker's own work since the copy.
  w->counters.nodes_done += 5;
  w->counters.lp_iterations += 70;
  w->nodelp_ticks += 9000;  // the batch budgets of deterministic workers read the total
  w->sb_iterations += 400;  // so does every worker's reliability threshold
  w->probe_stats.calls += 3;  // and node probing's budget
  w->probe_stats.ticks += 500;
  w->counters.nodes_open = 100;  // never merged
  w->lpalg.solves[2] += 3;
  w->sep_successes[3] += 1;
  w->sep_fails[3] = 0;  // a success resets the count
  w->sep_fails[7] += 2;
  w->sequence = 12;
  w->summary.decay_count = 2;
  w->summary.factor = 0.1;
  w->row_flags[0] = (3 << 6) | (4 << 9);
  double wl[] = {1, -5, 0, 3, 0}, wu[] = {20, 4, 10, 1e75, 7};
  std::memcpy(w->glob_lb, wl, sizeof wl);
  std::memcpy(w->glob_ub, wu, sizeof wu);

  mipdata_sync_worker_counts(env, main_, w, nullptr);
  EXPECT_EQ(w->counters.nodes_done, 5);
  EXPECT_EQ(w->sep_successes[3], 1);
  EXPECT_EQ(w->sep_fails[3], ~int64_t{0});
  EXPECT_EQ(w->sep_fails[7], 2);
  ASSERT_EQ(mipdata_sync_worker_merge(env, lp, main_, w, 1), 0);
  EXPECT_EQ(main_->counters.nodes_done, 15);
  EXPECT_EQ(main_->counters.lp_iterations, 70);
  EXPECT_EQ(main_->nodelp_ticks, 9000u);
  EXPECT_EQ(main_->sb_iterations, 1400);
  EXPECT_EQ(main_->probe_stats.calls, 5);
  EXPECT_EQ(main_->probe_stats.ticks, 500);
  EXPECT_EQ(main_->counters.nodes_open, 4);
  EXPECT_EQ(main_->lpalg.solves[2], 3);
  EXPECT_EQ(main_->sep_successes[3], 4);
  EXPECT_EQ(main_->sep_fails[3], 0);
  EXPECT_EQ(main_->sep_fails[7], 7);
  EXPECT_EQ(main_->sequence, 12);
  EXPECT_EQ(main_->summary.decay_count, 4);
  EXPECT_EQ(main_->summary.factor, 0.1);
  EXPECT_EQ(main_->row_flags[0], (3 << 6) | (2 << 9) | 1);
  const std::vector<double> lb(main_->glob_lb, main_->glob_lb + 5), ub(main_->glob_ub, main_->glob_ub + 5);
  EXPECT_EQ(lb, (std::vector<double>{1, 0, 0, 0, 0}));  // row-slack lower bounds are not merged
  EXPECT_EQ(ub, (std::vector<double>{10, 4, 10, 1e75, 7}));

  main_->injected_value = 33.0;
  ASSERT_EQ(mipdata_sync_worker_copy(env, lp, main_, w, nullptr, 1), 0);
  EXPECT_EQ(w->counters.nodes_done, 15);
  EXPECT_EQ(w->sb_iterations, 1400);
  EXPECT_EQ(w->probe_stats.calls, 5);
  EXPECT_EQ(w->sep_fails[3], 0);
  EXPECT_EQ(w->injected_value, 33.0);
  EXPECT_EQ(std::vector<double>(w->glob_lb, w->glob_lb + 3), (std::vector<double>{1, 0, 0}));
  EXPECT_EQ(w->glob_ub[1], 4);
  EXPECT_EQ(w->glob_ub[4], 7);

  // A second round adds only what happened since the copy-back.
  w->counters.nodes_done += 1;
  w->nodelp_ticks += 100;
  w->sb_iterations += 50;
  w->probe_stats.calls += 1;
  mipdata_sync_worker_counts(env, main_, w, nullptr);
  mipdata_sync_worker_merge(env, lp, main_, w, 1);
  EXPECT_EQ(main_->counters.nodes_done, 16);
  EXPECT_EQ(main_->nodelp_ticks, 9100u);
  EXPECT_EQ(main_->sb_iterations, 1450);
  EXPECT_EQ(main_->probe_stats.calls, 6);
  mipdata_solve_record_free(env, &w);
}

// The incumbent state and the root bound record travel with a tree worker's
// copy: a worker's better incumbent and root bound reach the main record in
// the merge, and the main's reach a second worker in the copy-back.
TEST_F(WorkerCopy, OwnersRecordsTravelThroughThePhases) {
  int st = incumbent_state_create_for(env, n, 1, 0.0, 0.0, &main_->incumbent);
  ASSERT_EQ(st, 0);
  main_->rtbound = mipdata_rtbound_create(env, m, n, &st);
  ASSERT_EQ(st, 0);
  MipSolveRecord *w = clone(16), *w2 = clone(16);
  ASSERT_NE(w, nullptr);
  ASSERT_NE(w2, nullptr);
  ASSERT_NE(w->incumbent, nullptr);
  ASSERT_NE(w->incumbent, main_->incumbent);
  EXPECT_EQ(w->incumbent->solve_record, w);
  ASSERT_NE(w->rtbound, nullptr);
  ASSERT_NE(w->rtbound, main_->rtbound);

  const double x[n] = {1, 2, 0};
  int32_t accepted = 0;
  ASSERT_EQ(incumbent_update(w->incumbent, env, nullptr, nullptr, 0, 1, 7.5, 3, 3, 0, 0, x, 0, 0, nullptr, 0, nullptr,
                             nullptr, 0, &accepted),
            0);
  EXPECT_EQ(accepted, 1);
  mipdata_rtbound_improve(w->rtbound, 1, 2, 6.0);
  EXPECT_EQ(incumbent_get_objective(main_->incumbent), INCUMBENT_NONE);

  mipdata_sync_worker_counts(env, main_, w, nullptr);
  ASSERT_EQ(mipdata_sync_worker_merge(env, lp, main_, w, 1), 0);
  EXPECT_EQ(incumbent_get_objective(main_->incumbent), 7.5);
  double back[n] = {};
  ASSERT_EQ(incumbent_copy_x(env, main_->incumbent, back), 0);
  EXPECT_EQ(std::vector<double>(back, back + n), std::vector<double>(x, x + n));
  EXPECT_EQ(main_->rtbound->bound[1], 6.0);

  ASSERT_EQ(mipdata_sync_worker_copy(env, lp, main_, w2, nullptr, 1), 0);
  EXPECT_EQ(incumbent_get_objective(w2->incumbent), 7.5);
  EXPECT_EQ(w2->rtbound->bound[1], 6.0);
  mipdata_solve_record_free(env, &w);
  mipdata_solve_record_free(env, &w2);
}

TEST_F(WorkerCopy, MergingARecordWithItselfChangesNothing) {
  main_->sep_successes[0] = 2;
  main_->sep_fails[0] = 3;
  std::vector<unsigned char> before(sizeof(MipSolveRecord));
  std::memcpy(before.data(), main_, sizeof(MipSolveRecord));
  mipdata_sync_worker_counts(env, main_, main_, nullptr);
  EXPECT_EQ(mipdata_sync_worker_merge(env, lp, main_, main_, 1), 0);
  EXPECT_EQ(mipdata_sync_worker_copy(env, lp, main_, main_, nullptr, 1), 0);
  EXPECT_EQ(std::memcmp(before.data(), main_, sizeof(MipSolveRecord)), 0);
}

TEST_F(WorkerCopy, TakeStatsCarriesTheBestBound) {
  MipSolveRecord *w = clone(1);
  ASSERT_NE(w, nullptr);
  mipdata_bestbound_fill(w->bestbound, 17.0);
  w->counters.nodes_done = 99;
  w->summary.restart_count = 2;
  ASSERT_EQ(mipdata_solve_record_take_stats(env, main_, w, 0), 0);
  EXPECT_EQ(mipdata_bestbound_get(main_->bestbound), 17.0);
  EXPECT_EQ(main_->counters.nodes_done, 99);
  EXPECT_EQ(main_->summary.restart_count, 2);
  mipdata_solve_record_free(env, &w);
}

}  // namespace
