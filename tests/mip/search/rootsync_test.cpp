// The exchange between the main root and the auxiliary root threads: when an
// exchange happens at all, what travels with ZRV_PARAM_REDUCE below 3, the
// objective of a feasibility clone's solution, the cutoff rule for bounds,
// best bounds that stay lower bounds of every solution, and the cuts from the
// root-loop side to the main side; the main root's look at the shared cutoff
// from inside a heuristic's sub-MIP.
#include <gtest/gtest.h>

#include <vector>

#include "../mip_fixture.h"
#include "mip/run/best_bound.h"
#include "mip/incumbent/incumbent.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/search/nodes/open_node.h"
#include "mip/search/nodes/tree.h"
#include "mip/search/root/auxiliary_root_exchange.h"
#include "mip/run/solve_record.h"
#include "mip/run/solve_record_worker_copy.h"
#include "model/edit.h"
#include "runtime/params.h"

namespace {

template <class T> T *array_of(std::initializer_list<T> v) {
  T *a = static_cast<T *>(mem_alloc(sizeof(T) * v.size()));
  std::copy(v.begin(), v.end(), a);
  return a;
}

// min x0 + 2 x1 + 3 x2 over three columns in [0, 10] and two rows; the
// working record, the shared state made from it and a participant record.
class RootSync : public MipTest {
 protected:
  static constexpr int n = 3, m = 2;
  MipSolveRecord *work_ = nullptr, *part_ = nullptr;
  SyncShared *sh_ = nullptr;
  SyncOptions *opt_ = nullptr;
  bool with_rows_ = false;  // rows x0 + x1 + x2 <= 4 and >= 1 in place of empty ones
  bool with_lazy_ = false;  // with rows: a lazy row x0 <= 0 besides

  // An independent copy of the working record (its incumbent state and
  // best-bound vector its own), as a clone's record is.
  MipSolveRecord *make_record() {
    int st = -1;
    MipSolveRecord *r = mipdata_solve_record_clone(env, env, lp, work_, MIP_COPY_INDEPENDENT, &st);
    EXPECT_EQ(st, 0);
    return r;
  }
  void SetUp() override {
    MipTest::SetUp();
    double obj[n] = {1, 2, 3};
    ASSERT_EQ(ZRVnewcols(env, lp, n, obj, nullptr, nullptr, nullptr, nullptr), 0);
    char sense[m] = {'L', 'G'};
    if (with_rows_) {
      double rhs[m] = {4, 1};
      int beg[m] = {0, n}, ind[2 * n] = {0, 1, 2, 0, 1, 2};
      double val[2 * n] = {1, 1, 1, 1, 1, 1};
      ASSERT_EQ(ZRVaddrows(env, lp, 0, m, 2 * n, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
      if (with_lazy_) {  // the lazy row x0 <= 0
        double zero = 0, one = 1;
        char le = 'L';
        int lbeg = 0, col = 0;
        ASSERT_EQ(ZRVaddlazyconstraints(env, lp, 1, 1, &zero, &le, &lbeg, &col, &one, nullptr), 0);
      }
    } else {
      double rhs[m] = {4, 5};
      ASSERT_EQ(ZRVnewrows(env, lp, m, rhs, sense, nullptr, nullptr), 0);
    }
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    ASSERT_EQ(mipdata_create(env, lp), 0);
    ASSERT_EQ(mipdata_solve_state_setup(env, lp, 0, 0, nullptr), 0);
    work_ = lp->mip->solve;
    work_->glob_lb = array_of<double>({0, 0, 0, -1e75, -1e75});
    work_->glob_ub = array_of<double>({10, 10, 10, 1e75, 1e75});
    ASSERT_NE(work_->incumbent, nullptr);
    ASSERT_NE(work_->bestbound, nullptr);
    int st = -1;
    sh_ = sync_shared_create(env, lp, nullptr, work_, &st);
    ASSERT_EQ(st, 0);
    ASSERT_NE(sh_, nullptr);
    part_ = make_record();
    opt_ = sync_options_create(&st);
    ASSERT_EQ(st, 0);
  }
  void TearDown() override {
    sync_options_free(&opt_);
    sync_shared_free(env, &sh_);
    mipdata_solve_record_free(env, &part_);
    MipTest::TearDown();
  }
  static void give_incumbent(Environment *e, MipSolveRecord *r, double objective, std::vector<double> x) {
    int32_t accepted = 0;
    ASSERT_EQ(incumbent_update(r->incumbent, e, nullptr, nullptr, -1, 0, objective, 0, 0, 0, 1, x.data(), 0, 0,
                               nullptr, 0, nullptr, nullptr, 0, &accepted),
              0);
    ASSERT_EQ(accepted, 1);
  }
  // A clone that found {1, 1, 0} at 3, and x2 <= 0 under that cutoff,
  // pushes both into the shared state.
  void push_finder_with_bound() {
    MipSolveRecord *finder = make_record();
    give_incumbent(env, finder, 3, {1, 1, 0});
    finder->glob_ub[2] = 0;
    EXPECT_EQ(sync_exchange(env, sh_, finder, nullptr, nullptr, opt_), 0);
    mipdata_solve_record_free(env, &finder);
  }
  double shared_objective() const { return incumbent_get_objective(sh_->shared->incumbent); }
  int exchange(Problem *p = nullptr) { return sync_exchange(env, sh_, part_, p, nullptr, opt_); }
};

TEST_F(RootSync, OptionsStartWithTheDefaults) {
  EXPECT_EQ(sync_options_get_direction(opt_), 3);
  EXPECT_EQ(sync_options_get_what(opt_), 15);
  EXPECT_EQ(sync_options_get_interval(opt_), 0);
  EXPECT_EQ(sh_->main_root_bound, -1e75);
  EXPECT_EQ(sh_->loop_root_bound, -1e75);
  // The shared record is a copy of its own: its bounds are not the working
  // record's arrays.
  EXPECT_NE(sh_->shared->glob_lb, work_->glob_lb);
  EXPECT_EQ(sh_->shared->glob_ub[2], 10);
}

TEST_F(RootSync, DirectionOrWhatZeroNeverExchanges) {
  give_incumbent(env, part_, 6, {0, 0, 2});
  part_->glob_ub[0] = 1;
  part_->lpalg.solves[0] = 7;
  struct Case {
    int32_t direction, what;
  } const cases[] = {{0, 15}, {3, 0}, {0, 0}};
  for (const Case &c : cases) {
    sync_options_set_direction(opt_, c.direction);
    sync_options_set_what(opt_, c.what);
    EXPECT_EQ(exchange(), 0);
    EXPECT_FALSE(incumbent_exists(sh_->shared->incumbent)) << c.direction << " " << c.what;
    EXPECT_EQ(sh_->shared->glob_ub[0], 10);
    EXPECT_EQ(sh_->shared->lpalg.solves[0], 0);
  }
}

TEST_F(RootSync, ReduceBelowThreeExchangesOnlyIncumbentsAndLpStatistics) {
  for (int32_t reduce : {0, 1, 2}) {
    SCOPED_TRACE(reduce);
    TearDown();
    SetUp();
    ASSERT_EQ(kParamReduce.set(env, reduce), 0);
    give_incumbent(env, part_, 6, {0, 0, 2});
    part_->glob_ub[0] = 1;
    part_->glob_lb[3] = -3;
    mipdata_bestbound_fill(part_->bestbound, 4);
    part_->lpalg.solves[1] = 9;
    EXPECT_EQ(exchange(), 0);
    EXPECT_EQ(shared_objective(), 6);
    EXPECT_EQ(sh_->shared->lpalg.solves[1], 9);
    EXPECT_EQ(sh_->shared->glob_ub[0], 10);
    EXPECT_EQ(sh_->shared->glob_lb[3], -1e75);
    EXPECT_LT(mipdata_bestbound_get(sh_->shared->bestbound), 4);
  }
  // With 3 the same exchange moves bounds and the best bound too.
  ASSERT_EQ(kParamReduce.set(env, 3), 0);
  EXPECT_EQ(exchange(), 0);
  EXPECT_EQ(sh_->shared->glob_ub[0], 1);
  EXPECT_EQ(sh_->shared->glob_lb[3], -3);
  EXPECT_EQ(mipdata_bestbound_get(sh_->shared->bestbound), 4);
}

// A feasibility clone optimizes a zero objective; its solution reaches the
// shared incumbent at its value on the real objective, under either sense.
TEST_F(RootSync, FeasibilitySolutionGetsItsRealObjective) {
  sync_options_set_what(opt_, SYNC_INCUMBENT);
  sync_options_set_recompute(opt_, -1);
  give_incumbent(env, part_, 0, {1, 0, 1});
  EXPECT_EQ(exchange(), 0);
  EXPECT_DOUBLE_EQ(shared_objective(), 4);  // 1 + 3

  // A later solution of the clone (still at objective 0 there) is taken when
  // it is better on the real objective, and only then.
  MipSolveRecord *other = make_record();
  give_incumbent(env, other, 0, {2, 1, 1});  // 7: worse
  EXPECT_EQ(sync_exchange(env, sh_, other, nullptr, nullptr, opt_), 0);
  EXPECT_DOUBLE_EQ(shared_objective(), 4);
  mipdata_solve_record_free(env, &other);

  TearDown();
  SetUp();
  ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
  sync_options_set_what(opt_, SYNC_INCUMBENT);
  sync_options_set_recompute(opt_, -1);
  give_incumbent(env, part_, 0, {1, 0, 1});
  EXPECT_EQ(exchange(), 0);
  EXPECT_DOUBLE_EQ(shared_objective(), -4);  // minimisation form of max 4
}

// The pull into a clone without a problem installs the shared incumbent, at
// its objective, or at the clone's zero objective with recompute -1.
TEST_F(RootSync, PullInstallsTheSharedIncumbentInAClone) {
  MipSolveRecord *first = make_record();
  give_incumbent(env, first, 5, {1, 2, 0});
  EXPECT_EQ(sync_exchange(env, sh_, first, nullptr, nullptr, opt_), 0);
  mipdata_solve_record_free(env, &first);
  ASSERT_DOUBLE_EQ(shared_objective(), 5);

  EXPECT_EQ(exchange(), 0);
  EXPECT_DOUBLE_EQ(incumbent_get_objective(part_->incumbent), 5);
  EXPECT_EQ(incumbent_get_x_entry(env, part_->incumbent, 1), 2);

  MipSolveRecord *feas = make_record();
  sync_options_set_recompute(opt_, -1);
  sync_options_set_what(opt_, SYNC_INCUMBENT);
  EXPECT_EQ(sync_exchange(env, sh_, feas, nullptr, nullptr, opt_), 0);
  EXPECT_DOUBLE_EQ(incumbent_get_objective(feas->incumbent), 0);
  mipdata_solve_record_free(env, &feas);
}

// A participant with a problem of its own (the main side) takes the shared
// incumbent only where it holds on that problem (here no point does: the
// second row reads 0 >= 5). It then keeps its own cutoff, and bounds found
// under the tighter shared cutoff stay away from it. They still reach a
// participant whose cutoff is the same.
TEST_F(RootSync, TighterSharedCutoffKeepsBoundsOutOfTheParticipant) {
  push_finder_with_bound();
  ASSERT_DOUBLE_EQ(shared_objective(), 3);
  ASSERT_EQ(sh_->shared->glob_ub[2], 0);

  sync_options_set_main_side(opt_, 1);
  part_->glob_lb[0] = 2;  // the participant's own reduction
  EXPECT_EQ(exchange(lp), 0);
  EXPECT_FALSE(incumbent_exists(part_->incumbent));
  EXPECT_EQ(part_->glob_ub[2], 10);
  // The participant's bound under its looser cutoff goes into the shared state.
  EXPECT_EQ(sh_->shared->glob_lb[0], 2);

  // Bounds only (no incumbent) from a clone without incumbent: still held back.
  MipSolveRecord *clone = make_record();
  sync_options_set_main_side(opt_, 0);
  sync_options_set_what(opt_, SYNC_BOUNDS);
  EXPECT_EQ(sync_exchange(env, sh_, clone, nullptr, nullptr, opt_), 0);
  EXPECT_EQ(clone->glob_ub[2], 10);
  // Once the clone holds the same incumbent, the bounds move.
  give_incumbent(env, clone, 3, {1, 1, 0});
  EXPECT_EQ(sync_exchange(env, sh_, clone, nullptr, nullptr, opt_), 0);
  EXPECT_EQ(clone->glob_ub[2], 0);
  EXPECT_EQ(clone->glob_lb[0], 2);
  mipdata_solve_record_free(env, &clone);
}

// A participant with a problem of its own takes the shared solution as a
// solution found on that problem: at the objective its values give there
// (whatever the clone recorded), once it holds on the rows and bounds, and
// with the push of the same exchange left out. A point that breaks a row or
// a lazy row, and one no better than the participant's own, change nothing.
TEST_F(RootSync, PullIntoAProblemChecksThePointAndValuesItThere) {
  struct Case {
    std::vector<double> shared_x;
    double shared_objective;  // as the clone recorded it
    double own;               // the participant's incumbent, 0 for none
    double expect;            // the participant's objective after the pull
    bool lazy;                // the problem has the lazy row x0 <= 0
  } const cases[] = {
      {{1, 1, 0}, 0.5, 0, 3, false},     // taken at its value 1 + 2 on the problem
      {{5, 0, 0}, 0.5, 0, 1e75, false},  // breaks the first row
      {{0, 0, 0}, 0.5, 0, 1e75, false},  // breaks the second row
      {{1, 1, 0}, 0.5, 2, 2, false},     // no better than the participant's own
      {{1, 1, 0}, 0.5, 0, 1e75, true},   // breaks the lazy row
      {{0, 1, 0}, 0.5, 0, 2, true},      // holds on it
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.shared_x[0] << c.shared_x[1] << c.shared_x[2] << " own " << c.own
                                    << " lazy " << c.lazy);
    TearDown();
    with_rows_ = true;
    with_lazy_ = c.lazy;
    SetUp();
    sync_options_set_main_side(opt_, 1);
    sync_options_set_what(opt_, SYNC_INCUMBENT);
    MipSolveRecord *finder = make_record();
    give_incumbent(env, finder, c.shared_objective, c.shared_x);
    EXPECT_EQ(sync_exchange(env, sh_, finder, nullptr, nullptr, opt_), 0);
    mipdata_solve_record_free(env, &finder);
    if (c.own != 0) give_incumbent(env, part_, c.own, {2, 0, 0});
    EXPECT_EQ(exchange(lp), 0);
    EXPECT_DOUBLE_EQ(incumbent_get_objective(part_->incumbent), c.expect);
    if (c.expect == 3) {
      EXPECT_EQ(incumbent_get_x_entry(env, part_->incumbent, 1), 1);
      EXPECT_DOUBLE_EQ(shared_objective(), 0.5);  // no push back in the same exchange
    }
    if (c.own != 0) EXPECT_DOUBLE_EQ(shared_objective(), 0.5);  // the worse own one is not pushed
  }
}

// Only a point pushed with a recomputed objective (a feasibility clone's,
// found on a zero objective) is left to the main side to re-optimise; a
// point of a participant on the real objective is taken as it is, and the
// bounds found under its cutoff come with it in the same exchange.
TEST_F(RootSync, MainSideTakesARealObjectivePointWithItsBoundsAtOnce) {
  TearDown();
  with_rows_ = true;
  SetUp();
  MipSolveRecord *feas = make_record();
  SyncOptions *feas_opt = sync_options_create(nullptr);
  ASSERT_NE(feas_opt, nullptr);
  sync_options_set_what(feas_opt, SYNC_INCUMBENT);
  sync_options_set_recompute(feas_opt, -1);
  give_incumbent(env, feas, 0, {2, 1, 0});
  EXPECT_EQ(sync_exchange(env, sh_, feas, nullptr, nullptr, feas_opt), 0);
  EXPECT_DOUBLE_EQ(shared_objective(), 4);
  EXPECT_EQ(sh_->point_unpolished, 1);
  sync_options_free(&feas_opt);
  mipdata_solve_record_free(env, &feas);

  push_finder_with_bound();
  EXPECT_DOUBLE_EQ(shared_objective(), 3);
  EXPECT_EQ(sh_->point_unpolished, 0);

  sync_options_set_main_side(opt_, 1);
  EXPECT_EQ(exchange(lp), 0);
  EXPECT_DOUBLE_EQ(incumbent_get_objective(part_->incumbent), 3);
  EXPECT_EQ(incumbent_get_x_entry(env, part_->incumbent, 0), 1);
  EXPECT_EQ(part_->glob_ub[2], 0);
}

// A tree clone that finished its search reports a best bound of 1e75 under
// its own incumbent. The main side, which does not take that incumbent,
// must never learn a bound above the incumbent's cutoff.
TEST_F(RootSync, BestBoundStaysBelowThePushersCutoff) {
  MipSolveRecord *tree = make_record();
  give_incumbent(env, tree, 7, {1, 0, 2});
  mipdata_bestbound_fill(tree->bestbound, 1e75);
  EXPECT_EQ(sync_exchange(env, sh_, tree, nullptr, nullptr, opt_), 0);
  mipdata_solve_record_free(env, &tree);
  const double shared_bound = mipdata_bestbound_get(sh_->shared->bestbound);
  EXPECT_LE(shared_bound, 7);
  EXPECT_GT(shared_bound, 6);

  give_incumbent(env, part_, 10, {10, 0, 0});
  sync_options_set_main_side(opt_, 1);
  EXPECT_EQ(exchange(lp), 0);
  EXPECT_LE(mipdata_bestbound_get(part_->bestbound), 7);
  EXPECT_GT(mipdata_bestbound_get(part_->bestbound), 6);
  EXPECT_DOUBLE_EQ(incumbent_get_objective(part_->incumbent), 10);
}

// A tree clone whose search was stopped with nodes open (its workers gave
// theirs back to the tree, so its best-bound entries read 1e75) must push
// the bound of those nodes, not its cutoff: the main side would otherwise
// take the clone's incumbent for proven.
TEST_F(RootSync, StoppedSearchPushesTheBoundOfItsOpenNodes) {
  MipSolveRecord *tree = make_record();
  give_incumbent(env, tree, 7, {1, 0, 2});
  ASSERT_EQ(tree_create(env, &tree->tree, 0, 1, 0, 0, 1e75, 1e75, "."), 0);
  BbNode *open = node_create();
  ASSERT_NE(open, nullptr);
  open->bound = open->objective = 5;
  ASSERT_EQ(tree_insert_node(env, tree, &open, tree_node_key(env, tree, open)), 0);
  mipdata_bestbound_fill(tree->bestbound, 1e75);
  EXPECT_EQ(sync_exchange(env, sh_, tree, nullptr, nullptr, opt_), 0);
  EXPECT_LE(mipdata_bestbound_get(sh_->shared->bestbound), 5);
  // Once the tree is closed the cutoff holds again.
  tree_teardown(env, tree);
  EXPECT_EQ(sync_exchange(env, sh_, tree, nullptr, nullptr, opt_), 0);
  EXPECT_GT(mipdata_bestbound_get(sh_->shared->bestbound), 6);
  EXPECT_LE(mipdata_bestbound_get(sh_->shared->bestbound), 7);
  mipdata_solve_record_free(env, &tree);
}

TEST_F(RootSync, IntervalSpacesTheExchanges) {
  sync_options_set_interval(opt_, 1000);
  opt_->last = -1000;  // the first call is due
  part_->lpalg.solves[2] = 1;
  EXPECT_EQ(exchange(), 0);
  EXPECT_EQ(sh_->shared->lpalg.solves[2], 1);
  part_->lpalg.solves[2] = 2;
  EXPECT_EQ(exchange(), 0);  // no tick units since the last one
  EXPECT_EQ(sh_->shared->lpalg.solves[2], 1);
  opt_->last -= 1000;  // as though the participant had worked 1000 units
  EXPECT_EQ(exchange(), 0);
  EXPECT_EQ(sh_->shared->lpalg.solves[2], 2);
}

// Cuts travel from the root-loop side (those from its cut mark on) to the
// main side, and the shared pool is empty afterwards.
TEST_F(RootSync, CutsGoFromTheLoopSideToTheMainSide) {
  CutPoolSet *loop_set = nullptr, *main_set = nullptr;
  ASSERT_EQ(cutpool_set_create(env, m, CUTPOOL_EXACT, &loop_set), 0);
  ASSERT_EQ(cutpool_set_create(env, m, CUTPOOL_EXACT, &main_set), 0);
  ASSERT_EQ(cutpool_set_add_threads(env, main_set, 1), 0);
  for (int k = 0; k < 3; ++k) {
    int32_t ind[2] = {0, 1 + (k % 2)};
    double val[2] = {1.0, 1.0 + k};
    ASSERT_EQ(cutpool_add_cut(env, loop_set->shared, 0, 1, 2, CutSense::Less, 5.0 + k, ind, val, nullptr, nullptr), 0);
  }
  ASSERT_EQ(cutpool_live_count(loop_set->shared), 3);
  MipSolveRecord *loop = make_record();
  loop->cut_pools = loop_set;
  part_->cut_pools = main_set;

  SyncOptions *loop_opt = sync_options_create(nullptr);
  sync_options_set_loop_side(loop_opt, 1);
  sync_options_set_what(loop_opt, 31);
  sync_options_set_cut_mark(loop_opt, 1);
  EXPECT_EQ(sync_exchange(env, sh_, loop, nullptr, nullptr, loop_opt), 0);
  EXPECT_EQ(cutpool_live_count(sh_->cut_pool), 2);

  // The main side without cuts in its what-mask takes none while the loop
  // side's root bound is no better than its own.
  sync_options_set_main_side(opt_, 1);
  part_->root_bound_after_cuts = 1;
  EXPECT_EQ(exchange(lp), 0);
  EXPECT_EQ(cutpool_live_count(main_set->shared), 0);
  sync_options_set_what(opt_, 31);
  EXPECT_EQ(exchange(lp), 0);
  EXPECT_EQ(cutpool_live_count(main_set->shared), 2);
  EXPECT_EQ(cutpool_live_count(sh_->cut_pool), 0);

  sync_options_free(&loop_opt);
  loop->cut_pools = nullptr;
  part_->cut_pools = nullptr;
  mipdata_solve_record_free(env, &loop);
  cutpool_set_free(&loop_set, nullptr);
  cutpool_set_free(&main_set, nullptr);
}

// The main root's look from inside a heuristic's sub-MIP: a shared solution
// whose cutoff reaches the root bound enters the main record (once it holds
// on the problem) and reports the root cut off; one above the bound, or one
// that breaks a row, changes nothing. The main side's own incumbent at the
// bound cuts the root off by itself.
TEST_F(RootSync, SharedCutoffAtTheRootBoundCutsTheMainRootOff) {
  struct Case {
    std::vector<double> shared_x;  // empty: no shared solution
    double recorded;               // the objective the clone recorded for it
    double own;                    // the main side's incumbent (at {1, 0, 0}), 0 for none
    double root_bound;
    int32_t cut_off;
    double expect;  // the main side's objective afterwards
  } const cases[] = {
      {{1, 1, 0}, 3, 0, 3, 1, 3},        // taken: its cutoff is below the bound
      {{1, 1, 0}, 3, 0, 1.5, 0, 1e75},   // the root may still hold a better one
      {{0, 0, 0}, 0.5, 0, 3, 0, 1e75},   // breaks the second row: not taken
      {{}, 0, 1, 1, 1, 1},               // the main side's own cutoff suffices
      {{}, 0, 1, 0.5, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "recorded " << c.recorded << " own " << c.own << " bound " << c.root_bound);
    TearDown();
    with_rows_ = true;
    SetUp();
    if (!c.shared_x.empty()) {
      MipSolveRecord *finder = make_record();
      give_incumbent(env, finder, c.recorded, c.shared_x);
      EXPECT_EQ(sync_exchange(env, sh_, finder, nullptr, nullptr, opt_), 0);
      mipdata_solve_record_free(env, &finder);
    }
    if (c.own != 0) give_incumbent(env, part_, c.own, {1, 0, 0});
    SyncOptions look;  // the watch's own options: the push above marked the point seen in opt_
    sync_options_defaults(&look);
    int32_t cut_off = -1;
    EXPECT_EQ(sync_root_cut_off(env, sh_, part_, lp, &look, c.root_bound, &cut_off), 0);
    EXPECT_EQ(cut_off, c.cut_off);
    EXPECT_DOUBLE_EQ(incumbent_get_objective(part_->incumbent), c.expect);
  }
}

// The looks are spaced by the main side's ticks, so a deterministic run
// makes them at the same points every time.
TEST_F(RootSync, RootCutOffLooksAreSpacedByTheInterval) {
  TearDown();
  with_rows_ = true;
  SetUp();
  MipSolveRecord *finder = make_record();
  give_incumbent(env, finder, 3, {1, 1, 0});
  EXPECT_EQ(sync_exchange(env, sh_, finder, nullptr, nullptr, opt_), 0);
  mipdata_solve_record_free(env, &finder);
  SyncOptions o;
  sync_options_defaults(&o);
  sync_options_set_interval(&o, 1000);
  o.last = static_cast<int64_t>(env_counter(env)->count);  // just looked
  int32_t cut_off = -1;
  EXPECT_EQ(sync_root_cut_off(env, sh_, part_, lp, &o, 3, &cut_off), 0);
  EXPECT_EQ(cut_off, 0);
  EXPECT_FALSE(incumbent_exists(part_->incumbent));
  o.last -= 1000;  // as though the main side had worked 1000 units since
  EXPECT_EQ(sync_root_cut_off(env, sh_, part_, lp, &o, 3, &cut_off), 0);
  EXPECT_EQ(cut_off, 1);
  EXPECT_DOUBLE_EQ(incumbent_get_objective(part_->incumbent), 3);
}

TEST_F(RootSync, MissingArgumentsDoNothing) {
  EXPECT_EQ(sync_exchange(env, nullptr, part_, nullptr, nullptr, opt_), 0);
  EXPECT_EQ(sync_exchange(env, sh_, nullptr, nullptr, nullptr, opt_), 0);
  EXPECT_EQ(sync_exchange(env, sh_, part_, nullptr, nullptr, nullptr), 0);
  int32_t cut_off = -1;
  EXPECT_EQ(sync_root_cut_off(env, nullptr, part_, lp, opt_, 0, &cut_off), 0);
  EXPECT_EQ(cut_off, 0);
  int st = 0;
  EXPECT_EQ(sync_shared_create(env, lp, nullptr, nullptr, &st), nullptr);
  EXPECT_EQ(st, ZRVERR_NULL_POINTER);
  SyncShared *none = nullptr;
  sync_shared_free(env, &none);
}

}  // namespace
