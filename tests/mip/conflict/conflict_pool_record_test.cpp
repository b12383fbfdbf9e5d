// The solve record's main conflict pool: made by the search set-up, cloned
// in step for worker copies (so that a worker's first synchronisation sends
// exactly what it learned), and released with the record.
#include <gtest/gtest.h>

#include <vector>

#include "../mip_fixture.h"
#include "conflict_fixture.h"
#include "mip/prop/conflict_store.h"
#include "mip/run/control_record.h"
#include "mip/run/search_setup.h"
#include "mip/run/solve_record.h"
#include "mip/run/solve_record_worker_copy.h"
#include "model/attached.h"

using namespace conftest;

namespace {

struct ConflictPoolRecord : MipTest {
  MipSolveRecord *rec = nullptr;
  void SetUp() override {
    MipTest::SetUp();
    std::vector<double> obj = {1, 1, 1, 1}, lo(4, 0.0), up(4, 1.0);
    ASSERT_EQ(ZRVnewcols(env, lp, 4, obj.data(), lo.data(), up.data(), const_cast<char *>("BBBB"), nullptr), 0);
    double rhs[1] = {1};
    char sense[1] = {'G'};
    int beg[1] = {0}, ind[4] = {0, 1, 2, 3};
    double val[4] = {1, 1, 1, 1};
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, 4, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    ASSERT_EQ(lp_mip_record_ensure(env, lp), 0);
    ASSERT_EQ(mipdata_solve_state_setup(env, lp, 0, 0, nullptr), 0);
    rec = lp->mip->solve;
    ASSERT_EQ(rec->conflicts, nullptr) << "the pool belongs to the search, not to the solve";
    ASSERT_EQ(mipdata_search_setup(env, lp, rec), 0);
  }
};

// The control record's main store: with activities, without a probe queue,
// over the problem's columns; no row store while no row pool exists.
TEST_F(ConflictPoolRecord, TheControlRecordMakesTheMainStore) {
  ASSERT_EQ(mip_control_create(env, lp), 0);
  const MipControl *c = lp->mip->control;
  ASSERT_NE(c->conflicts, nullptr);
  EXPECT_EQ(c->conflicts->column_count, 4);
  EXPECT_NE(c->conflicts->activity, nullptr);
  EXPECT_EQ(c->conflicts->probe_marks, nullptr);
  EXPECT_EQ(c->conflicts_sync, nullptr);
}

TEST_F(ConflictPoolRecord, TheSearchSetUpMakesOnePoolAndKeepsIt) {
  ASSERT_NE(rec->conflicts, nullptr);
  EXPECT_EQ(rec->conflicts->column_count, 4);
  EXPECT_EQ(rec->conflicts->conflict_count, 0);
  ASSERT_EQ(add(rec->conflicts, {{0, '1'}, {1, '1'}}), 0);
  ConflictPool *pool = rec->conflicts;
  ASSERT_EQ(mipdata_search_setup(env, lp, rec), 0);
  EXPECT_EQ(rec->conflicts, pool) << "a second set-up keeps the learned clauses";
  EXPECT_EQ(rec->conflicts->conflict_count, 1);
}

// A worker learns one clause after its copy was made; the master learned
// one too. The merge must give the master exactly the worker's clause
// (a clone out of step would send the master's own clauses back to it, or
// lose the worker's), and the refresh brings the master's clause over.
TEST_F(ConflictPoolRecord, AWorkerCloneIsInStepWithItsSource) {
  ConflictPool *master = rec->conflicts;
  ASSERT_EQ(add(master, {{0, '1'}, {1, '1'}}), 0);
  ASSERT_EQ(add(master, {{2, '0'}, {3, '1'}}), 0);
  for (int32_t flags : {0, static_cast<int32_t>(MIP_COPY_INDEPENDENT)}) {
    SCOPED_TRACE(flags);
    int st = -1;
    MipSolveRecord *w = mipdata_solve_record_clone(env, env, lp, rec, flags, &st);
    ASSERT_EQ(st, 0);
    ASSERT_NE(w->conflicts, nullptr);
    ASSERT_NE(w->conflicts, master);
    ConflictPool *wp = w->conflicts;
    EXPECT_EQ(wp->conflict_count, master->conflict_count);
    EXPECT_EQ(wp->synced_count, wp->conflict_count);
    EXPECT_EQ(wp->master_count_at_sync, master->conflict_count);
    EXPECT_EQ(wp->master_version_at_sync, master->version);
    EXPECT_EQ(wp->synced_version, wp->version);
    EXPECT_TRUE(same(clause_of(wp, 1), clause_of(master, 1)));

    // Nothing learned: the synchronisation changes neither pool.
    ASSERT_EQ(conflict_pool_merge_worker(env, master, wp), 0);
    ASSERT_EQ(conflict_pool_refresh_worker(env, master, wp, nullptr), 0);
    EXPECT_EQ(master->conflict_count, 2);
    EXPECT_EQ(wp->conflict_count, 2);

    ASSERT_EQ(add(wp, {{1, '0'}, {2, '1'}}), 0);
    ASSERT_EQ(conflict_pool_merge_worker(env, master, wp), 0);
    ASSERT_EQ(conflict_pool_refresh_worker(env, master, wp, nullptr), 0);
    ASSERT_EQ(master->conflict_count, 3);
    EXPECT_TRUE(same(clause_of(master, 2), {{1, '0'}, {2, '1'}}));
    EXPECT_EQ(wp->conflict_count, 3);
    mipdata_solve_record_free(env, &w);
    EXPECT_EQ(master->conflict_count, 3) << "freeing the copy leaves the master's pool alone";
    // Undo the worker's clause for the next copy by starting from a fresh
    // master with the two clauses.
    conflict_pool_free(&rec->conflicts);
    ASSERT_EQ(mipdata_search_setup(env, lp, rec), 0);
    master = rec->conflicts;
    ASSERT_EQ(add(master, {{0, '1'}, {1, '1'}}), 0);
    ASSERT_EQ(add(master, {{2, '0'}, {3, '1'}}), 0);
  }
}

}  // namespace
