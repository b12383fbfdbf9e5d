// The MIP solve record: trivial objective bound, cut strategy from the
// parameters, the keep-or-rebuild set-up, failures while it builds, the
// owners' components, the run summary, the LP statistics and the injected
// value.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "alloc_failure.h"
#include "component_probe.h"
#include "mip/run/best_bound.h"
#include "mip/run/condition_statistics.h"
#include "mip/run/solve_record_worker_copy.h"
#include "mip/run/solve_record.h"
#include "mip_fixture.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "model/qpdata.h"
#include "runtime/env.h"

namespace {

class SolveRecordTest : public MipTest {
 protected:
  // Columns with the given objective and bounds, no rows.
  void columns(std::vector<double> obj, std::vector<double> lb, std::vector<double> ub) {
    ASSERT_EQ(ZRVnewcols(env, lp, int(obj.size()), obj.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
  }
  double bound() { return mipdata_trivial_bound(env, lp); }
};

// Hand-checked bounds: the objective constant plus each column's cost times
// the bound that makes the term smallest, in minimisation form.
TEST_F(SolveRecordTest, TrivialBoundOfLinearObjectives) {
  struct Case {
    const char *what;
    int sense;
    double offset;
    std::vector<double> obj, lb, ub;
    std::string types;  // empty: continuous
    double want;
  } cases[] = {
      {"finite box", 1, 0.5, {1, -2, 0}, {1, 0, -5}, {3, 4, 5}, "", 0.5 + 1 - 8},
      {"free lower bound under a positive cost", 1, 0, {1, 1}, {-1e20, 0}, {5, 1}, "", -1e75},
      {"free upper bound under a zero cost", 1, 0, {0, 1}, {0, 0}, {1e20, 1}, "", 0},
      {"maximise x on [0, 4]", -1, 0, {1}, {0}, {4}, "", -4},
      {"maximise with an offset", -1, 2, {-1}, {1}, {4}, "", -2 + 1},
      {"semi-continuous [2, 5] at positive cost", 1, 0, {3}, {2}, {5}, "S", 0},
      {"semi-continuous [2, 5] at negative cost", 1, 0, {-3}, {2}, {5}, "S", -15},
      {"semi-integer [2, 5] at positive cost", 1, 0, {3, 1}, {2, 1}, {5, 2}, "NC", 1},
      {"semi-continuous with a free lower bound", 1, 0, {3}, {-1e20}, {5}, "S", -1e75},
  };
  for (const Case &c : cases) {
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "p");
    columns(c.obj, c.lb, c.ub);
    ASSERT_EQ(ZRVchgobjsen(env, lp, c.sense), 0);
    ASSERT_EQ(ZRVchgobjoffset(env, lp, c.offset), 0);
    std::string types = c.types;
    if (!types.empty()) {
      ASSERT_EQ(ZRVcopyctype(env, lp, types.data()), 0) << c.what;
    }
    EXPECT_DOUBLE_EQ(bound(), c.want) << c.what;
  }
}

// The quadratic part of the bound over a hand-filled Q in both of its forms.
TEST_F(SolveRecordTest, TrivialBoundOfQuadraticObjectives) {
  columns({0, 0}, {1, -1}, {3, 2});
  QMatrix q{};
  QpData qp{};
  qp.qmat = &q;
  lp->qp = &qp;
  // Diagonal 2 and -2: 2/2 * 1^2 (the point of [1, 3] nearest 0), then
  // -2/2 * 2^2 (the larger magnitude of [-1, 2]).
  double diag[2] = {2, -2};
  q.separable = 1;
  q.diag = diag;
  EXPECT_DOUBLE_EQ(bound(), 1 - 4);
  lp->data->ub[1] = 1e20;
  EXPECT_EQ(bound(), -1e75) << "a concave term over an infinite bound";
  lp->data->ub[1] = 2;

  // Q = [[2, 1], [1, 2]] by columns on x0 in [0, 1], x1 in [-1, 1]: the
  // smallest corner products are 0, -1, -1 and -1, so 0 - 1/2 - 1/2 - 1.
  lp->data->lb[0] = 0;
  lp->data->ub[0] = 1;
  lp->data->ub[1] = 1;
  int64_t beg[2] = {0, 2};
  int32_t cnt[2] = {2, 2}, ind[4] = {0, 1, 0, 1};
  double val[4] = {2, 1, 1, 2};
  q = QMatrix{};
  q.qbeg = beg;
  q.qcnt = cnt;
  q.qind = ind;
  q.qval = val;
  EXPECT_DOUBLE_EQ(bound(), -2);
  // Maximising -1/2 x'Qx is minimising 1/2 x'Qx: the same bound.
  for (double &v : val) v = -v;
  ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
  EXPECT_DOUBLE_EQ(bound(), -2);
  ASSERT_EQ(ZRVchgobjsen(env, lp, 1), 0);
  for (double &v : val) v = -v;
  // An infinite factor counts as 1e20 with its sign; zero stays zero.
  lp->data->lb[1] = -1e20;
  EXPECT_EQ(bound(), -1e75);
  lp->data->lb[1] = 0;
  lp->data->ub[1] = 1e20;
  val[1] = val[2] = 0;
  EXPECT_DOUBLE_EQ(bound(), 0) << "x0 at 0 times an infinite x1 is 0";
  lp->qp = nullptr;
}

struct CutCase {
  const char *what;
  std::vector<std::pair<int, int>> params;
  // Expected: covers, cliques, mir, bqp, disjunctive, local implied, proof
  // level, probing level, local factor.
  int covers, cliques, mir, bqp, disj, local, proof, probing;
  double factor;
};

TEST_F(SolveRecordTest, CutStrategyFromTheParameters) {
  const int kEmph = ZRV_PARAM_MIPEMPHASIS;
  const CutCase cases[] = {
      {"defaults", {}, 0, 0, 0, 0, 0, 0, 0, 0, 1.0},
      {"best-bound emphasis", {{kEmph, 3}, {2075, 0}, {2080, 0}, {2081, 0}}, 2, 2, 2, 0, 0, 0, 1, 3, 1.0},
      {"hidden levels at their default", {{kEmph, 3}}, 2, 2, 2, 0, 0, 0, 1, 3, 1.0},
      {"emphasis keeps set levels", {{kEmph, 3}, {ZRV_PARAM_COVERS, 1}, {ZRV_PARAM_PROBE, -1}}, 1, 2, 2, 0, 0, 0,
       0, -1, 1.0},
      {"covers -1, MIR 1", {{ZRV_PARAM_COVERS, -1}, {ZRV_PARAM_MIRCUTS, 1}}, -1, 0, 1, 0, 0, 0, -1, 0, 1.0},
      {"covers 2, MIR 1", {{ZRV_PARAM_COVERS, 2}, {ZRV_PARAM_MIRCUTS, 1}}, 2, 0, 1, 0, 0, 0, 0, 0, 1.0},
      {"covers 1, MIR 0", {{ZRV_PARAM_COVERS, 1}}, 1, 0, 0, 0, 0, 0, 0, 0, 1.0},
      {"local implied bounds 3", {{ZRV_PARAM_LOCALIMPLBD, 3}}, 0, 0, 0, 0, 0, 3, 0, 0, 0.01},
      {"local implied bounds 2", {{ZRV_PARAM_LOCALIMPLBD, 2}}, 0, 0, 0, 0, 0, 2, 0, 0, 0.05},
      {"probing set", {{ZRV_PARAM_PROBE, 2}}, 0, 0, 0, 0, 0, 0, 0, 2, 1.0},
  };
  for (const CutCase &c : cases) {
    ASSERT_EQ(ZRVsetdefaults(env), 0);
    for (auto [num, value] : c.params) ASSERT_EQ(ZRVsetintparam(env, num, value), 0) << c.what;
    int st = -1;
    MipSolveRecord *r = mipdata_solve_record_create(env, lp, &st);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(st, 0);
    const MipCutLevels &l = r->cut;
    EXPECT_EQ(l.covers, c.covers) << c.what;
    EXPECT_EQ(l.cliques, c.cliques) << c.what;
    EXPECT_EQ(l.mir, c.mir) << c.what;
    EXPECT_EQ(l.bqp_cuts, c.bqp) << c.what;
    EXPECT_EQ(l.disjunctive, c.disj) << c.what;
    EXPECT_EQ(l.local_implied, c.local) << c.what;
    EXPECT_EQ(l.proof_level, c.proof) << c.what;
    EXPECT_EQ(r->probing_level, c.probing) << c.what;
    EXPECT_EQ(l.local_implied_factor, c.factor) << c.what;
    if (c.params.size() == 4) {
      for (int v : {l.flow_covers, l.flow_paths, l.implied_bounds, l.gub_covers, l.gomory, l.local_covers,
                    l.tightening, l.objective_disjunction, l.zero_half, l.mcf, l.lift_project})
        EXPECT_EQ(v, 2) << "every promoted field";
    }
    if (c.params.size() == 1 && c.params[0].first == kEmph) EXPECT_EQ(l.local_covers, -1) << "-1 is not promoted";
    mipdata_solve_record_free(env, &r);
    EXPECT_EQ(r, nullptr);
  }
}

// Start values that other code relies on.
TEST_F(SolveRecordTest, StartValues) {
  columns({1, 1, 1}, {0, 0, 0}, {1, 1, 1});
  int st = -1;
  MipSolveRecord *r = mipdata_solve_record_create(env, lp, &st);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->ncols, 3);
  EXPECT_EQ(r->sequence, 1);
  EXPECT_EQ(r->injected_value, 1e75);
  EXPECT_EQ(r->incumbent_obj, 1e75);
  EXPECT_EQ(r->summary.bound, -1e75);
  EXPECT_EQ(r->root_lp_objective, -1e75);
  EXPECT_EQ(r->obj_offset, -1e75);
  EXPECT_EQ(r->est_factor[0], 0.5);
  EXPECT_EQ(r->est_factor[1], 0.5);
  EXPECT_EQ(r->nbin, -1);
  EXPECT_EQ(r->root_intinf_count, -1);
  EXPECT_EQ(r->rw_entries, -1);
  EXPECT_EQ(r->lp_status.code, 0);
  EXPECT_EQ(r->lp_status.method, -1);
  EXPECT_EQ(r->heur_block.rounding_variant_prob, 0.5);
  EXPECT_EQ(r->no_quad, 1);
  r->counters.nodes_open = 5;
  r->node_in_progress = 1;
  EXPECT_EQ(mipdata_nodes_left_total(r, 7), 8) << "the open nodes given and the node in process, once each";
  EXPECT_EQ(lock_rw_write(env, &r->lock), 0) << "the record's lock works";
  lock_rw_unlock(&r->lock);
  mipdata_solve_record_free(env, &r);
  mipdata_solve_record_free(env, &r);  // nothing for a null record
  mipdata_solve_record_free(env, nullptr);
}

// The set-up with the owners' components of this build (best-bound vector,
// incumbent state, run pool, node log).
class SolveRecordSetup : public SolveRecordTest {
 protected:
  void SetUp() override {
    SolveRecordTest::SetUp();
    columns({1, 2}, {1, -3}, {4, 2});
    char types[2] = {'I', 'B'};
    ASSERT_EQ(ZRVcopyctype(env, lp, types), 0);
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    ASSERT_EQ(lp_mip_record_ensure(env, lp), 0);
  }
};

TEST_F(SolveRecordSetup, KeepsOrRebuildsTheRecord) {
  ASSERT_EQ(mipdata_solve_state_setup(env, lp, 0, 1, nullptr), 0);
  MipSolveRecord *r = lp->mip->solve;
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r->bestbound, nullptr);
  EXPECT_EQ(mipdata_bestbound_get(r->bestbound), 1 * 1 + 2 * -3) << "the best bound starts at the trivial bound";
  ASSERT_NE(r->incumbent, nullptr);
  ASSERT_NE(r->node_log, nullptr);
  r->run_number = 7;  // a mark a kept record keeps
  EXPECT_EQ(mipdata_solve_state_setup(env, lp, 0, 1, nullptr), 0);
  EXPECT_EQ(lp->mip->solve->run_number, 7) << "kind 0 with the keep flag keeps the record";
  struct Case {
    int32_t kind, flags;
  } rebuild[] = {{0, 0}, {1, 1}, {1, 1}, {0, 1}};
  // Without the keep flag, with kind 1 (also twice), and kind 0 after kind 1.
  for (const Case &c : rebuild) {
    lp->mip->solve->run_number = 7;
    ASSERT_EQ(mipdata_solve_state_setup(env, lp, c.kind, c.flags, nullptr), 0);
    EXPECT_EQ(lp->mip->solve->run_number, 0) << "kind " << c.kind << " flags " << c.flags;
    EXPECT_EQ(lp->mip->solve->kind, c.kind);
  }
  // An infinite trivial bound leaves the vector at its start value.
  int col = 1;
  char side = 'L';
  double value = -1e20;
  ASSERT_EQ(ZRVchgbds(env, lp, 1, &col, &side, &value), 0);
  ASSERT_EQ(mipdata_solve_state_setup(env, lp, 0, 0, nullptr), 0);
  EXPECT_EQ(mipdata_bestbound_get(lp->mip->solve->bestbound), -1e75);
  env_free_mip_solve_states(env);
  EXPECT_EQ(lp->mip->solve, nullptr) << "the environment frees its problems' solve states";
  mipdata_solve_state_free(env, lp);  // nothing when there is none
}

TEST_F(SolveRecordSetup, BadProblems) {
  int st = 0;
  EXPECT_EQ(mipdata_solve_state_setup(env, nullptr, 0, 1, nullptr), 1004);
  st = 0;
  EXPECT_EQ(mipdata_solve_record_create(env, nullptr, &st), nullptr);
  EXPECT_EQ(st, 1004);
  ZRVLPptr plain = ZRVcreateprob(env, &st, "lp");
  ASSERT_EQ(plain->mip, nullptr);
  EXPECT_EQ(mipdata_solve_state_setup(env, plain, 0, 1, nullptr), 1004);
  ZRVfreeprob(env, &plain);
}

// An allocation failure at every step of the set-up returns 1001 and leaves
// no record (the sanitizer checks that nothing made before it is left).
TEST_F(SolveRecordSetup, FailureAtEveryStepLeavesNoRecord) {
  // The owner's solution pool, made by the first set-up, is kept by the
  // problem: the steps are counted on a set-up that finds it.
  ASSERT_EQ(mipdata_solve_state_setup(env, lp, 0, 0, nullptr), 0);
  const int64_t steps = allocations_made([&] { ASSERT_EQ(mipdata_solve_state_setup(env, lp, 0, 0, nullptr), 0); });
  ASSERT_GE(steps, 5);
  for (int64_t k = 1; k <= steps; ++k) {
    int st;
    {
      FailAllocation fail(k);
      st = mipdata_solve_state_setup(env, lp, 0, 0, nullptr);
      ASSERT_TRUE(fail.fired()) << k;
    }
    EXPECT_EQ(st, ZRVERR_NO_MEMORY) << "allocation " << k;
    EXPECT_EQ(lp->mip->solve, nullptr) << "allocation " << k;
  }
  EXPECT_EQ(mipdata_solve_state_setup(env, lp, 0, 0, nullptr), 0);
}

// The record walks the components of the registered kinds: each record gets
// one of each with the data its kind makes, a worker copy gets its own from
// the source's, the three phases of a synchronisation reach them (the merge
// in two steps, before and under the main record's write lock), and the
// release goes from the last kind in order to the first.
TEST_F(SolveRecordTest, ComponentsFollowTheRecordAndItsWorkers) {
  namespace probe = component_probe;
  columns({1, 1}, {0, 0}, {1, 1});
  int st = -1;
  MipSolveRecord *main = mipdata_solve_record_create(env, lp, &st);
  ASSERT_NE(main, nullptr);
  int kinds = 0;
  for (MipSolveComponent *c = main->components; c; c = c->next) kinds += c->ops == &probe::First::ops;
  EXPECT_EQ(kinds, 1) << "a kind registered twice attaches once";
  EXPECT_NE(mip_kappa_of(main), nullptr) << "an owner of this build finds its component's data";
  EXPECT_EQ(mip_solve_component_find(nullptr, &probe::First::ops), nullptr);
  int32_t last = -1;
  for (MipSolveComponent *c = main->components; c; c = c->next) {
    EXPECT_LE(last, c->ops->order) << "components are kept in walk order";
    last = c->ops->order;
  }
  probe::Data *m = probe::data_of(main);
  ASSERT_NE(m, nullptr);
  m->value = 10;

  MipSolveRecord *worker = mipdata_solve_record_clone(env, env, lp, main, MIP_COPY_SHARE_IMPL, &st);
  ASSERT_NE(worker, nullptr);
  probe::Data *w = probe::data_of(worker);
  ASSERT_NE(w, nullptr);
  EXPECT_NE(w, m);
  EXPECT_EQ(w->value, 10) << "the copy carries the source's value";
  w->value = 13;
  probe::lock_faults = 0;
  mipdata_sync_worker_counts(env, main, worker, nullptr);
  EXPECT_EQ(w->value, 3) << "the worker's part becomes its increment";
  ASSERT_EQ(mipdata_sync_worker_merge(env, lp, main, worker, 1), 0);
  EXPECT_EQ(m->value, 13);
  EXPECT_TRUE(m->merged_own && m->merged);
  EXPECT_EQ(probe::lock_faults, 0) << "merge_own runs before the write lock is taken, merge under it";
  m->value = 20;
  ASSERT_EQ(mipdata_sync_worker_copy(env, lp, main, worker, nullptr, 1), 0);
  EXPECT_EQ(w->value, 20);

  // A part that fails to copy fails the copy with its status.
  m->fail_clone = 1;
  EXPECT_EQ(mipdata_solve_record_clone(env, env, lp, main, MIP_COPY_SHARE_IMPL, &st), nullptr);
  EXPECT_EQ(st, 1811);
  m->fail_clone = 0;

  probe::released.clear();
  mipdata_solve_record_free(env, &worker);
  EXPECT_EQ(probe::released, (std::vector<int>{1001, 1000})) << "the last in order is released first";
  mipdata_solve_record_free(env, &main);
}

TEST(RunSummary, ResetKeepsSettingsAndAddTreeSums) {
  MipRunSummary s{};
  s.restart_count = 3;
  s.decay_count = 9;
  s.nodes_before_restart = 100;
  s.bound = 12;
  s.search_method = 2;
  s.probing = 1;
  s.heur_freq = 10;
  s.int_settings[9] = 4;
  s.real_settings[0] = 1.5;
  s.cut_settings[12] = 2;
  s.thread_count = 4;
  mip_run_summary_reset(&s);
  EXPECT_EQ(s.restart_count, 0);
  EXPECT_EQ(s.decay_count, 0);
  EXPECT_EQ(s.nodes_before_restart, 0);
  EXPECT_EQ(s.bound, -1e75);
  EXPECT_EQ(s.thread_count, 0);
  EXPECT_EQ(s.search_method, 2);
  EXPECT_EQ(s.probing, 1);
  EXPECT_EQ(s.heur_freq, 10);
  EXPECT_EQ(s.int_settings[9], 4);
  EXPECT_EQ(s.real_settings[0], 1.5);
  EXPECT_EQ(s.cut_settings[12], 2);
  mip_run_summary_add_tree(&s, 4, 1.0, 2.0);
  mip_run_summary_add_tree(&s, 8, 0.5, 0.25);
  EXPECT_EQ(s.thread_count, 4) << "the first tree search's thread count stays";
  EXPECT_EQ(s.sums[0], 1.5);
  EXPECT_EQ(s.sums[1], 2.25);
}

TEST(LpAlgStats, AveragesAndMerge) {
  MipSolveRecord a{}, b{};
  EXPECT_EQ(mipdata_lpalg_avg_first(&a, 0, 0.0), 1e75) << "no solves, no extra count";
  EXPECT_EQ(mipdata_lpalg_avg_second(&a, 0), 1e75);
  for (int k = 0; k < 4; ++k) mipdata_lpalg_stats_add(&a, 2, 250, 3 * k);
  EXPECT_EQ(mipdata_lpalg_avg_first(&a, 2, 1.0), 200.0) << "1000 units over 4 solves and 1";
  EXPECT_EQ(mipdata_lpalg_avg_second(&a, 2), 4.5);
  EXPECT_EQ(mipdata_lpalg_avg_first(&a, 2, -4.0), 1e75);
  mipdata_lpalg_stats_add(&a, 9, 1, 1);  // out of range: ignored
  mipdata_lpalg_stats_add(&a, -1, 1, 1);
  // Work compares unsigned, the others signed.
  b.lpalg.work[2] = ~0ull;
  b.lpalg.second[2] = -5;
  b.lpalg.solves[7] = 2;
  mipdata_lpalg_stats_merge(&a, &b);
  EXPECT_EQ(a.lpalg.work[2], ~0ull);
  EXPECT_EQ(a.lpalg.second[2], 18);
  EXPECT_EQ(a.lpalg.solves[2], 4);
  EXPECT_EQ(a.lpalg.solves[7], 2);
}

// The injected value is stored under the record's write lock: a writer
// waits for a reader to leave, and leaves the lock free.
TEST_F(SolveRecordTest, InjectedValueWaitsForTheLock) {
  int st = -1;
  MipSolveRecord *r = mipdata_solve_record_create(env, lp, &st);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(lock_rw_read(env, &r->lock), 0);
  std::thread injector([&] { mip_async_inject_value(env, r, 42.0); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(r->injected_value, 1e75) << "stored only once the reader left";
  lock_rw_unlock(&r->lock);
  injector.join();
  EXPECT_EQ(r->injected_value, 42.0);
  EXPECT_EQ(pthread_rwlock_trywrlock(&r->lock.lock), 0) << "the lock is free again";
  pthread_rwlock_unlock(&r->lock.lock);
  EXPECT_EQ(mip_async_inject_value(env, nullptr, 1.0), 0);
  mipdata_solve_record_free(env, &r);
}

}  // namespace
