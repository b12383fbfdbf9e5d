// The heuristic statistics and the heuristics' generator block: the draws
// of the generator against values worked out by hand from its recurrence,
// seeding from the environment, the counter arithmetic, and the statistics
// as a component of real solve records and their worker copies through the
// three synchronisation phases.
#include "mip/heur/heuristic_stats.h"

#include <gtest/gtest.h>

#include "../mip_fixture.h"
#include "mip/data/mip_data.h"
#include "mip/run/control_record.h"
#include "mip/run/solve_record.h"
#include "mip/run/solve_record_worker_copy.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "runtime/param_access.h"
#include "zarno.h"

namespace {

// The first draws from the default seed 201502031, by
// state := state * 6364136223846793005 + 1442695040888963407 (mod 2^64) and
// draw = bits 32 to 62 of the new state.
TEST(HeurGenerator, DrawsFromTheSeed) {
  HeurStatBlock b;
  heur_statblock_seed(&b, 201502031);
  EXPECT_EQ(b.random_seed, 201502031);
  EXPECT_EQ(b.rounding_variant_prob, 0.5);
  EXPECT_EQ(heur_random_draw(&b), 1061424475u);
  EXPECT_EQ(heur_random_draw(&b), 855982692u);
  const double u = heur_random_uniform(&b);
  EXPECT_EQ(u, 1658849199.0 / 2147483648.0);
  for (int k = 0; k < 1000; ++k) {
    const double v = heur_random_uniform(&b);
    ASSERT_GE(v, 0.0);
    ASSERT_LT(v, 1.0);
  }
}

// Counters of the record by id, as (successes, failures, ticks).
void set(HeurStats *s, int id, int64_t succ, int64_t fail, int64_t ticks) {
  s->entry[id] = {succ, fail, ticks};
}

class HeurStatsTest : public MipTest {
 protected:
  void SetUp() override {
    MipTest::SetUp();
    add_cols(2);
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
  }
};

// Two environments with the same seed give the same block and draws; the
// control record takes its block from its environment, and so does a
// worker's copy from the worker's.
TEST_F(HeurStatsTest, SeedingFromTheEnvironment) {
  int st = 0;
  ZRVENVptr other = ZRVopenZARNO(&st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_RANDOMSEED, 77), 0);
  ASSERT_EQ(ZRVsetintparam(other, ZRV_PARAM_RANDOMSEED, 77), 0);
  HeurStatBlock a, b;
  heur_statblock_init(env, &a);
  heur_statblock_init(other, &b);
  EXPECT_EQ(a.random_seed, 77);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(heur_random_draw(&a), heur_random_draw(&b));

  ASSERT_EQ(lp_mip_record_ensure(env, lp), 0);
  ASSERT_EQ(mipdata_create(env, lp), 0);
  ASSERT_EQ(mip_control_create(env, lp), 0);
  MipControl *control = lp->mip->control;
  EXPECT_EQ(control->heur_block.random_seed, 77);
  EXPECT_EQ(control->heur_block.random_state, 77u);
  control->heur_block.list_failures = 4;
  heur_random_draw(&control->heur_block);

  ASSERT_EQ(ZRVsetintparam(other, ZRV_PARAM_RANDOMSEED, 5), 0);
  MipControl *copy = nullptr;
  ASSERT_EQ(mip_control_copy(other, control, 0, 0, &copy), 0);
  EXPECT_EQ(copy->heur_block.random_seed, 5);
  EXPECT_EQ(copy->heur_block.random_state, 5u);
  EXPECT_EQ(copy->heur_block.list_failures, 0);
  mip_control_free(&copy, 2, nullptr);
  mip_control_free(&lp->mip->control, 2, nullptr);
  ZRVcloseZARNO(&other);
}

// b := b - a, a := a + b and b := a over all 105 counters; nothing with a
// record missing or twice the same record.
TEST_F(HeurStatsTest, CounterArithmetic) {
  HeurStats *a = nullptr, *b = nullptr;
  ASSERT_EQ(heur_stats_create(env, &a), 0);
  ASSERT_EQ(heur_stats_create(env, &b), 0);
  for (int id = 0; id < MIP_HEUR_METHOD_COUNT; ++id) {
    ASSERT_EQ(a->entry[id].successes, 0);
    ASSERT_EQ(a->entry[id].failures, 0);
    ASSERT_EQ(a->entry[id].ticks, 0);
  }
  set(a, 0, 3, 4, 500);
  set(a, 34, 1, 2, 300);
  set(b, 0, 5, 5, 800);
  set(b, 34, 2, 2, 350);

  heur_stats_subtract(a, a);
  EXPECT_EQ(a->entry[34].ticks, 300);
  heur_stats_subtract(a, b);
  EXPECT_EQ(b->entry[0].successes, 2);
  EXPECT_EQ(b->entry[0].ticks, 300);
  EXPECT_EQ(b->entry[34].successes, 1);
  EXPECT_EQ(b->entry[34].failures, 0);
  heur_stats_add(a, b);
  EXPECT_EQ(a->entry[0].successes, 5);
  EXPECT_EQ(a->entry[34].ticks, 350);
  heur_stats_add(a, a);
  heur_stats_add(a, nullptr);
  heur_stats_subtract(nullptr, a);
  EXPECT_EQ(a->entry[0].successes, 5);
  heur_stats_copy(a, b);
  EXPECT_EQ(b->entry[34].ticks, 350);
  EXPECT_EQ(b->entry[0].failures, 5);
  heur_stats_copy(nullptr, b);
  EXPECT_EQ(b->entry[0].failures, 5);

  heur_stats_free(&a);
  heur_stats_free(&b);
  EXPECT_EQ(a, nullptr);
  heur_stats_free(&a);
  heur_stats_free(nullptr);
}

// The block's list counters: added and copied, the generator and the
// probability left alone.
TEST(HeurGenerator, BlockCounters) {
  HeurStatBlock a, b;
  heur_statblock_seed(&a, 1);
  heur_statblock_seed(&b, 2);
  a.list_failures = 2, b.list_failures = 3;
  a.list_successes[4] = 1, b.list_successes[4] = 6;
  b.rounding_variant_prob = 0.25;
  heur_statblock_add(&a, &b);
  EXPECT_EQ(a.list_failures, 5);
  EXPECT_EQ(a.list_successes[4], 7);
  EXPECT_EQ(a.random_seed, 1);
  EXPECT_EQ(a.rounding_variant_prob, 0.5);
  heur_statblock_copy(&a, &b);
  EXPECT_EQ(b.list_failures, 5);
  EXPECT_EQ(b.list_successes[4], 7);
  EXPECT_EQ(b.random_seed, 2);
  EXPECT_EQ(b.rounding_variant_prob, 0.25);
}

// Real solve records: a fresh record's statistics are all zero; a worker
// copy starts from the source's counters; two workers synchronised in the
// three phases give the main record the sums of what each added, take the
// main record's counters back, and a second round without new work leaves
// every counter as it is (nothing is counted twice).
TEST_F(HeurStatsTest, WorkerCopiesSynchroniseTheirIncrements) {
  int st = -1;
  MipSolveRecord *main = mipdata_solve_record_create(env, lp, &st);
  ASSERT_EQ(st, 0);
  HeurStats *m = heur_stats_of(main);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->entry[0].ticks, 0);
  EXPECT_EQ(main->heur_block.random_seed, kParamRandomseed.get(env));
  set(m, 0, 1, 1, 100);
  set(m, 7, 1, 1, 100);
  main->heur_block.list_successes[1] = 2;

  MipSolveRecord *w1 = mipdata_solve_record_clone(env, env, lp, main, MIP_COPY_INDEPENDENT, &st);
  ASSERT_EQ(st, 0);
  MipSolveRecord *w2 = mipdata_solve_record_clone(env, env, lp, main, MIP_COPY_INDEPENDENT, &st);
  ASSERT_EQ(st, 0);
  HeurStats *s1 = heur_stats_of(w1), *s2 = heur_stats_of(w2);
  ASSERT_TRUE(s1 && s2 && s1 != m && s2 != m);
  EXPECT_EQ(s1->entry[7].ticks, 100);
  EXPECT_EQ(w1->heur_block.list_successes[1], 2);

  // Worker 1 ran method 7 once without a solution, worker 2 found one
  // with method 10; worker 2's randomised list failed twice.
  s1->entry[7].failures += 1, s1->entry[7].ticks += 40;
  s1->entry[0].failures += 1, s1->entry[0].ticks += 40;
  s2->entry[10].successes += 1, s2->entry[10].ticks += 60;
  s2->entry[0].successes += 1, s2->entry[0].ticks += 60;
  w2->heur_block.list_failures += 2;

  auto sync = [&] {
    mipdata_sync_worker_counts(env, main, w1, nullptr);
    mipdata_sync_worker_counts(env, main, w2, nullptr);
    ASSERT_EQ(mipdata_sync_worker_merge(env, lp, main, w1, 0), 0);
    ASSERT_EQ(mipdata_sync_worker_merge(env, lp, main, w2, 0), 0);
    ASSERT_EQ(mipdata_sync_worker_copy(env, lp, main, w1, nullptr, 0), 0);
    ASSERT_EQ(mipdata_sync_worker_copy(env, lp, main, w2, nullptr, 0), 0);
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    sync();
    EXPECT_EQ(m->entry[0].successes, 2);
    EXPECT_EQ(m->entry[0].failures, 2);
    EXPECT_EQ(m->entry[0].ticks, 200);
    EXPECT_EQ(m->entry[7].failures, 2);
    EXPECT_EQ(m->entry[7].ticks, 140);
    EXPECT_EQ(m->entry[10].successes, 1);
    EXPECT_EQ(m->entry[10].ticks, 60);
    EXPECT_EQ(main->heur_block.list_failures, 2);
    EXPECT_EQ(main->heur_block.list_successes[1], 2);
    for (HeurStats *w : {s1, s2}) {
      EXPECT_EQ(w->entry[0].ticks, 200);
      EXPECT_EQ(w->entry[10].successes, 1);
    }
    EXPECT_EQ(w1->heur_block.list_failures, 2);
  }
  mipdata_solve_record_free(env, &w1);
  mipdata_solve_record_free(env, &w2);
  mipdata_solve_record_free(env, &main);
}

// The block travels between the solve record and a control record whole.
TEST_F(HeurStatsTest, BlockToControlAndBack) {
  int st = -1;
  MipSolveRecord *rec = mipdata_solve_record_create(env, lp, &st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(lp_mip_record_ensure(env, lp), 0);
  ASSERT_EQ(mipdata_create(env, lp), 0);
  ASSERT_EQ(mip_control_create(env, lp), 0);
  MipControl *control = lp->mip->control;
  heur_random_draw(&rec->heur_block);
  rec->heur_block.list_successes[3] = 9;
  rec->heur_block.rounding_variant_prob = 0.75;
  heur_statblock_to_control(rec, control);
  EXPECT_EQ(control->heur_block.random_state, rec->heur_block.random_state);
  EXPECT_EQ(control->heur_block.list_successes[3], 9);
  EXPECT_EQ(control->heur_block.rounding_variant_prob, 0.75);
  heur_random_draw(&control->heur_block);
  control->heur_block.list_failures = 3;
  heur_statblock_from_control(rec, control);
  EXPECT_EQ(rec->heur_block.list_failures, 3);
  EXPECT_EQ(rec->heur_block.random_state, control->heur_block.random_state);
  heur_statblock_to_control(nullptr, control);
  heur_statblock_from_control(rec, nullptr);
  mip_control_free(&lp->mip->control, 2, nullptr);
  mipdata_solve_record_free(env, &rec);
}

}  // namespace
