// Auxiliary root threads: the thread budget, which tasks start under hidden
// parameter 2138 and ZRV_PARAM_AUXROOTTHREADS, and that ending the set gives
// back the control record's threads; run inside a team of four threads (and
// of one) on a small root-stage MIP.
#include <gtest/gtest.h>

#include <vector>

#include <string>

#include "../mip_fixture.h"
#include "test_data.h"
#include "mip/run/best_bound.h"
#include "mip/branch/pseudo_costs.h"
#include "mip/data/column_classes.h"
#include "mip/data/column_class_fill.h"
#include "mip/incumbent/incumbent.h"
#include "mip/lp/separation_round.h"
#include "mip/run/control_record.h"
#include "mip/search/root/auxiliary_root_threads.h"
#include "mip/search/root/root_cut_loop.h"
#include "mip/search/root/auxiliary_root_exchange.h"
#include "mip/run/search_setup.h"
#include "mip/run/solve_record.h"
#include "mip/data/working_copies.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "runtime/mt/team.h"
#include "runtime/errors.h"
#include "runtime/params.h"

namespace {

// A cover separator that finds nothing: with it installed the root loop can
// separate, which an automatic budget asks before it starts any task.
int no_cover(MipSepRound *, const void *, int32_t *cuts, int64_t *nonzeros) {
  *cuts = 0;
  *nonzeros = 0;
  return 0;
}
const SeparatorEntry kNoCover = {"test covers", CutType::Covers, 10, 1, nullptr, no_cover, nullptr, nullptr};

// max x0 + x1 + x2 subject to 2 x0 + 2 x1 + 2 x2 <= 5 over binaries: the
// root LP is fractional.
class AuxRoot : public MipTest {
 protected:
  void TearDown() override {
    mip_separator_unregister(&kNoCover);
    MipTest::TearDown();
  }
  void SetUp() override {
    MipTest::SetUp();
    ASSERT_EQ(mip_separator_register(&kNoCover), 0);
    double obj[3] = {-1, -1, -1}, lb[3] = {0, 0, 0}, ub[3] = {1, 1, 1};
    char types[3] = {'B', 'B', 'B'};
    ASSERT_EQ(ZRVnewcols(env, lp, 3, obj, lb, ub, types, nullptr), 0);
    int beg = 0, ind[3] = {0, 1, 2};
    double val[3] = {2, 2, 2}, rhs = 5;
    char sense = 'L';
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, 3, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
  }
  // Two solves of the model file rel on the fixture's environment, one after
  // the other: both end with the same nodes, iterations, objective and
  // deterministic time; *objective receives the first solve's.
  void expect_two_solves_alike(const std::string &rel, double *objective) {
    int nodes[2] = {-1, -2}, iters[2] = {-1, -2};
    double obj[2] = {0, 0}, ticks[2] = {-1, -2};
    for (int run = 0; run < 2; ++run) {
      ASSERT_EQ(ZRVreadcopyprob(env, lp, data_path(rel).c_str(), nullptr), 0);
      double before = 0;
      ASSERT_EQ(ZRVgetdettime(env, &before), 0);
      ASSERT_EQ(ZRVmipopt(env, lp), 0);
      nodes[run] = ZRVgetnodecnt(env, lp);
      iters[run] = ZRVgetmipitcnt(env, lp);
      ASSERT_EQ(ZRVgetobjval(env, lp, &obj[run]), 0);
      ASSERT_EQ(ZRVgetdettime(env, &ticks[run]), 0);
      ticks[run] -= before;
    }
    EXPECT_EQ(nodes[0], nodes[1]);
    EXPECT_EQ(iters[0], iters[1]);
    EXPECT_EQ(obj[0], obj[1]);
    EXPECT_EQ(ticks[0], ticks[1]);
    *objective = obj[0];
  }
  // The records of a run at its root, made after the parameters were set.
  void records() {
    make_node_search_records(env, lp);
    ASSERT_FALSE(HasFatalFailure());
    // What the root set-up makes for the tree search: filled column classes
    // and the pseudo-cost table.
    if (lp->mip->col_classes) mipdata_colclass_free(&lp->mip->col_classes);
    ASSERT_EQ(mipdata_colclass_create(lp), 0);
    ASSERT_EQ(mip_colclass_fill(env, lp, lp->mip->col_classes), 0);
    if (!lp->mip->solve->pseudocosts)
      ASSERT_EQ(branch_pseudocost_create_n(env, &lp->mip->solve->pseudocosts, lp->data->ncols), 0);
    lp->mip->control->threads = 4;
  }

  struct Started {
    int status = -1;
    int tree = 0, feas = 0, loop = 0;
    int32_t threads_during = 0, threads_after = 0;
    int end_status = -1;
  };
  struct Arg {
    ZRVLPptr lp;
    int32_t cut_loop;
    Started out;
  };
  static int start_and_end(Environment *e, void *p) {
    auto *a = static_cast<Arg *>(p);
    AuxRootSet *set = nullptr;
    a->out.status = mip_aux_root_threads(e, a->lp, a->lp, a->cut_loop, &set);
    if (set) {
      a->out.tree = set->tree != nullptr;
      a->out.feas = set->feas != nullptr;
      a->out.loop = set->loop != nullptr;
    }
    a->out.threads_during = a->lp->mip->control->threads;
    a->out.end_status = mip_aux_threads_end(e, a->lp, nullptr, &set);
    a->out.threads_after = a->lp->mip->control->threads;
    EXPECT_EQ(set, nullptr);
    return 0;
  }
  Started run_in_team(int threads, int32_t cut_loop = 1) {
    Arg a{lp, cut_loop, {}};
    EXPECT_EQ(team_run(env, &a, start_and_end, threads, 1, 0), 0);
    return a.out;
  }
};

struct KindsCase {
  int kinds;         // hidden 2138
  int aux_threads;   // ZRV_PARAM_AUXROOTTHREADS
  int team;          // threads of the team
  int tree, feas, loop;
};

TEST_F(AuxRoot, ParametersChooseTheTasks) {
  const KindsCase cases[] = {
      {8, 0, 4, 0, 0, 1},   // root loop only
      {2, 0, 4, 1, 0, 0},   // tree search only
      {4, 0, 4, 0, 1, 0},   // feasibility only
      {0, 0, 4, 1, 1, 1},   // all three on three idle workers
      {-1, 0, 4, 0, 0, 0},  // none
      {1, 0, 4, 0, 0, 0},   // only the kind that runs before the root LP
      {0, -1, 4, 0, 0, 0},  // no budget
      {0, 0, 1, 0, 0, 0},   // automatic budget in a single-thread team
  };
  for (const KindsCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "2138=" << c.kinds << " aux=" << c.aux_threads << " team=" << c.team);
    ASSERT_EQ(ZRVsetintparam(env, 2138, c.kinds), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_AUXROOTTHREADS, c.aux_threads), 0);
    records();
    const Started s = run_in_team(c.team);
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.end_status, 0);
    EXPECT_EQ(s.tree, c.tree);
    EXPECT_EQ(s.feas, c.feas);
    EXPECT_EQ(s.loop, c.loop);
    // Threads a task took are given back when the set ends.
    EXPECT_EQ(s.threads_after, 4);
    if (c.tree || c.feas || c.loop) EXPECT_LT(s.threads_during, 4);
  }
}

TEST_F(AuxRoot, NoCutLoopNoTasks) {
  records();
  const Started s = run_in_team(4, 0);
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.tree + s.feas + s.loop, 0);
}

// A root loop that cannot separate ends at once: an automatic budget starts
// no task beside it, a budget the user gives still starts them.
TEST_F(AuxRoot, AutomaticBudgetWantsALoopThatSeparates) {
  mip_separator_unregister(&kNoCover);
  // The library's own separators leave the table for this test; the pool
  // rescans (which a root loop does not count) stay.
  struct Restore {
    std::vector<const SeparatorEntry *> taken;
    ~Restore() {
      for (const SeparatorEntry *e : taken) mip_separator_register(e);
    }
  } restore;
  for (int32_t k = mip_separator_count() - 1; k >= 0; --k) {
    const SeparatorEntry *e = mip_separator_at(k);
    if (cut_family_bit(e->type) & kRootPoolRescans) continue;
    restore.taken.push_back(e);
    mip_separator_unregister(e);
  }
  ASSERT_FALSE(mip_root_loop_can_separate()) << "a separator is installed: the case cannot be shown";
  records();
  Started s = run_in_team(4);
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.tree + s.feas + s.loop, 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_AUXROOTTHREADS, 3), 0);
  s = run_in_team(4);
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.end_status, 0);
  EXPECT_EQ(s.tree + s.feas + s.loop, 3);
}

// A tree-search task left to finish its search on the clone (one thread)
// proves the optimum -2 there; its last exchange gives the main side a best
// bound between the root LP bound -2.5 and the optimum, and its incumbent,
// which the main side checks on its own problem and takes.
TEST_F(AuxRoot, FinishedTreeTaskGivesTheMainItsIncumbentAndBound) {
  ASSERT_EQ(ZRVsetintparam(env, 2138, 2), 0);
  ASSERT_EQ(ZRVsetintparam(env, 2154, 1), 0);
  records();
  MipSolveRecord *rec = lp->mip->solve;
  mipdata_bestbound_fill(rec->bestbound, -2.5);
  struct Arg {
    ZRVLPptr lp;
    int status, tree_status, end_status;
  } a{lp, -1, -1, -1};
  auto fn = [](Environment *e, void *p) {
    auto *x = static_cast<Arg *>(p);
    AuxRootSet *set = nullptr;
    x->status = mip_aux_root_threads(e, x->lp, x->lp, 1, &set);
    if (!set || !set->tree) return 0;
    team_join(e, set->tree->team);  // wait for the end of its search
    set->tree->team = nullptr;
    x->tree_status = set->tree->status;
    x->end_status = mip_aux_threads_end(e, x->lp, nullptr, &set);
    return 0;
  };
  ASSERT_EQ(team_run(env, &a, fn, 4, 1, 0), 0);
  EXPECT_EQ(a.status, 0);
  EXPECT_FALSE(err_is_error_code(a.tree_status)) << "tree task status " << a.tree_status;
  EXPECT_EQ(a.end_status, 0);
  const double bound = mipdata_bestbound_get(rec->bestbound);
  EXPECT_GT(bound, -2.5 + 1e-9);
  EXPECT_LE(bound, -2 + 1e-9);
  ASSERT_TRUE(incumbent_exists(rec->incumbent));
  EXPECT_DOUBLE_EQ(incumbent_get_objective(rec->incumbent), -2);
  double sum = 0;
  for (int j = 0; j < 3; ++j) {
    const double v = incumbent_get_x_entry(env, rec->incumbent, j);
    EXPECT_TRUE(v == 0 || v == 1) << v;
    sum += v;
  }
  EXPECT_EQ(sum, 2);
}

// The tree task's progress callback exchanges at where-from 101 only, when
// the incumbent improved or the bound rose by more than a tenth of the gap.
TEST_F(AuxRoot, ProgressExchangesOnRealProgressOnly) {
  records();
  MipSolveRecord *rec = lp->mip->solve;
  int st = -1;
  SyncShared *shared = sync_shared_create(env, lp, nullptr, rec, &st);
  ASSERT_EQ(st, 0);
  AuxTreeTask task{};
  task.mip = lp->mip;
  task.shared = shared;
  task.options = sync_options_create(&st);
  task.last_objective = 1e75;
  task.last_bound = -2.5;
  mipdata_bestbound_fill(rec->bestbound, -2.5);
  double x[3] = {1, 0, 0};
  int32_t accepted = 0;
  ASSERT_EQ(incumbent_update(rec->incumbent, env, nullptr, nullptr, -1, 0, -1, 0, 0, 0, 1, x, 0, 0, nullptr, 0,
                             nullptr, nullptr, 0, &accepted),
            0);
  // What an exchange from a running search pushes: the incumbent, not the
  // best bound (a running search's bound may leave out a node in flight);
  // the bound and the LP statistics wait for the exchange after the search.
  const auto shared_bound = [&] { return mipdata_bestbound_get(shared->shared->bestbound); };
  const double before = shared_bound();
  ASSERT_LT(before, -2.5);
  rec->lpalg.solves[0] = 1;
  EXPECT_EQ(mip_aux_tree_progress(env, nullptr, 102, &task), 0);
  EXPECT_FALSE(incumbent_exists(shared->shared->incumbent));
  EXPECT_EQ(mip_aux_tree_progress(env, nullptr, 101, &task), 0);  // a new incumbent
  EXPECT_DOUBLE_EQ(incumbent_get_objective(shared->shared->incumbent), -1);
  EXPECT_DOUBLE_EQ(shared_bound(), before);
  EXPECT_DOUBLE_EQ(task.last_objective, -1);

  mipdata_bestbound_fill(rec->bestbound, -2.4);  // gap 1.5: a rise of 0.1 is too little
  EXPECT_EQ(mip_aux_tree_progress(env, nullptr, 101, &task), 0);
  EXPECT_DOUBLE_EQ(task.last_bound, -2.5);
  mipdata_bestbound_fill(rec->bestbound, -2.2);  // 0.3 of the gap 1.5 (from -2.5)
  EXPECT_EQ(mip_aux_tree_progress(env, nullptr, 101, &task), 0);
  EXPECT_DOUBLE_EQ(task.last_bound, -2.2);
  EXPECT_DOUBLE_EQ(shared_bound(), before);
  EXPECT_EQ(shared->shared->lpalg.solves[0], 0);
  // The exchange after the search takes them.
  EXPECT_EQ(sync_exchange(env, shared, rec, nullptr, nullptr, task.options), 0);
  EXPECT_DOUBLE_EQ(shared_bound(), -2.2);
  EXPECT_EQ(shared->shared->lpalg.solves[0], 1);

  sync_options_free(&task.options);
  sync_shared_free(env, &shared);
}

struct BudgetCase {
  int aux_threads, barrier_threads, alg, concurrent;
  int expected;  // with three idle workers
};

TEST_F(AuxRoot, ThreadBudget) {
  const BudgetCase cases[] = {
      {5, 0, 1, 0, 5},   // a positive budget as given
      {-1, 0, 1, 0, 0},  // negative: none
      {0, 0, 1, 0, 3},   // automatic: every idle worker
      {0, 2, 4, 0, 2},   // barrier with two threads: 3 - 2 + 1
      {0, 0, 4, 0, 1},   // barrier with automatic threads
      {0, 0, 0, 1, 2},   // the concurrent optimizer keeps its share
  };
  struct Arg {
    ZRVLPptr lp;
    const BudgetCase *c;
    int got;
  };
  for (const BudgetCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "aux=" << c.aux_threads << " alg=" << c.alg);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_AUXROOTTHREADS, c.aux_threads), 0);
    ASSERT_EQ(ZRVsetintparam(env, 3016, c.barrier_threads), 0);
    Arg a{lp, &c, -1};
    auto fn = [](Environment *e, void *p) {
      auto *x = static_cast<Arg *>(p);
      x->got = mip_aux_thread_count(e, x->lp, x->c->alg, x->c->concurrent);
      return 0;
    };
    ASSERT_EQ(team_run(env, &a, fn, 4, 1, 0), 0);
    EXPECT_EQ(a.got, c.expected);
  }
  // Outside a team nothing is idle.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_AUXROOTTHREADS, 0), 0);
  EXPECT_EQ(mip_aux_thread_count(env, lp, 1, 0), 0);
}

TEST_F(AuxRoot, EndingNoSetDoesNothing) {
  AuxRootSet *none = nullptr;
  EXPECT_EQ(mip_aux_threads_end(env, lp, nullptr, &none), 0);
  EXPECT_EQ(mip_aux_threads_end(env, lp, nullptr, nullptr), 0);
}

// Whole runs with four threads, deterministic and opportunistic, with every
// kind of auxiliary task and with each of the two clone tasks alone (the
// tree-search task alone searches its clone with three threads): the
// published optimum, and a best bound that does not cut it off.
TEST_F(AuxRoot, FourThreadRunsReachThePublishedOptimum) {
  struct Model {
    const char *name;
    double optimum;
  } const models[] = {{"p0033", 3089}};
  for (const Model &m : models) {
    const std::string rel = std::string("miplib3/") + m.name + ".mps.gz";
    if (!test_data_has(rel)) GTEST_SKIP() << test_data_missing(rel);
    for (int mode : {1, -1})
    for (int kinds : {0, 2, 8}) {
      SCOPED_TRACE(testing::Message() << m.name << " mode " << mode << " 2138=" << kinds);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 4), 0);
      EXPECT_EQ(ZRVsetdblparam(env, 2196, 0.0), 0);  // the parallel search from the root on
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, mode), 0);
      ASSERT_EQ(ZRVsetintparam(env, 2138, kinds), 0);
      ASSERT_EQ(ZRVreadcopyprob(env, lp, data_path(rel).c_str(), nullptr), 0);
      ASSERT_EQ(ZRVmipopt(env, lp), 0);
      const int stat = ZRVgetstat(env, lp);
      EXPECT_TRUE(stat == 101 || stat == 102) << stat;
      double obj = 0, bound = 0;
      ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
      ASSERT_EQ(ZRVgetbestobjval(env, lp, &bound), 0);
      EXPECT_NEAR(obj, m.optimum, 1e-4 * m.optimum);
      EXPECT_LE(bound, m.optimum + 1e-6 * m.optimum);
    }
  }
}

// Auxiliary threads keep deterministic runs repeatable: two runs of p0033
// with four deterministic threads and every kind of task make the same
// number of nodes and iterations, spend the same deterministic time and end
// at the same objective (a task charging the main thread's tick counter
// from its own thread would change the time from run to run).
TEST_F(AuxRoot, DeterministicRunsRepeatWithAuxiliaryThreads) {
  const std::string rel = "miplib3/p0033.mps.gz";
  if (!test_data_has(rel)) GTEST_SKIP() << test_data_missing(rel);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 4), 0);
  EXPECT_EQ(ZRVsetdblparam(env, 2196, 0.0), 0);  // the parallel search from the root on
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 1), 0);
  ASSERT_EQ(ZRVsetintparam(env, 2138, 0), 0);
  double obj = 0;
  expect_two_solves_alike(rel, &obj);
}

// A solve's path does not depend on what the environment ran before: the
// auxiliary tasks read the run's stopwatch, taken on the main side's clock,
// on their own clocks, which must count in the same frame. 10teams with
// eight deterministic threads and the tree-search task alone finds its
// optimum in the task's search beside the root; a second solve on the same
// environment (its clock far past the first run's start) takes the same
// path: the same nodes, iterations and deterministic time.
TEST_F(AuxRoot, SecondSolveOnTheSameEnvironmentTakesTheSamePath) {
  const std::string rel = "miplib3/10teams.mps.gz";
  if (!test_data_has(rel)) GTEST_SKIP() << test_data_missing(rel);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 8), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 1), 0);
  ASSERT_EQ(ZRVsetintparam(env, 2138, 2), 0);
  double obj = 0;
  expect_two_solves_alike(rel, &obj);
  EXPECT_EQ(ZRVgetstat(env, lp), 101);
  EXPECT_NEAR(obj, 924, 1e-6);
}

}  // namespace
