// The lazy-constraint loops on a root LP outside a run: a small model with
// its records (RootLpKernel), a lazy pool holding the test's rows, and the
// loops' answers checked against the model solved by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/lp/lp_outcome.h"
#include "mip/lp/node_local_lists.h"
#include "mip/root_lp_kernel.h"
#include "mip/run/numeric_and_lp_helpers.h"
#include "mip/search/callbacks/callback_calls.h"
#include "mip/search/callbacks/lazy_separation.h"
#include "runtime/param_access.h"
#include "zarno.h"

namespace {

// maximize x + y + z over binaries, x + y + z <= 3: the LP optimum is the
// integral point (1, 1, 1) of value 3.
const char *kBinaries =
    "Maximize\n obj: x + y + z\nSubject To\n c1: x + y + z <= 3\nBinaries\n x y z\nEnd\n";

// maximize x + y, x - y <= 1, y - x <= 1, x, y >= 0 continuous, and z in
// [0, 1] in a set of type 1 with x: the LP is unbounded along (1, 1, 0); the
// same without the set.
const char *kUnboundedWithSet =
    "Maximize\n obj: x + y\nSubject To\n c1: x - y <= 1\n c2: - x + y <= 1\n c3: x + y + z >= 0\nBounds\n"
    " 0 <= z <= 1\nSOS\n s1: S1 :: x:1 z:2\nEnd\n";
const char *kUnbounded =
    "Maximize\n obj: x + y\nSubject To\n c1: x - y <= 1\n c2: - x + y <= 1\n c3: x + y + z >= 0\nBounds\n"
    " 0 <= z <= 1\nGenerals\n z\nEnd\n";

// minimize -x - y - z, integers in [0, 10]: c1 (L) and c2 (G) slack at the
// optimum (22 at x = z = 10, y = 2), c3 an equality, c4 a ranged row with
// room on both sides, c5 tight.
const char *kSlackRows =
    "NAME slack\nROWS\n N obj\n L c1\n G c2\n E c3\n E c4\n L c5\nCOLUMNS\n"
    "    M1 'MARKER' 'INTORG'\n"
    "    x obj -1 c1 1\n    x c2 1 c3 1\n    x c5 1\n"
    "    y obj -1 c1 1\n    y c2 -1 c4 1\n    y c5 1\n"
    "    z obj -1 c1 1\n    z c3 -1 c4 1\n"
    "    M2 'MARKER' 'INTEND'\n"
    "RHS\n    rhs c1 100 c2 -50\n    rhs c4 0 c5 12\nRANGES\n    rng c4 50\n"
    "BOUNDS\n UP bnd x 10\n UP bnd y 10\n UP bnd z 10\nENDATA\n";

void ZRVPUBLIC collect(void *handle, const char *text) { static_cast<std::string *>(handle)->append(text); }

struct Row {
  std::vector<int32_t> ind;
  std::vector<double> val;
  CutSense sense;
  double rhs;
};

class LazyLoopTest : public ::testing::Test {
 protected:
  ZRVENVptr env = nullptr;
  RootLpKernel R;
  MipLpContext ctx{};
  CutPoolSet *saved_set = nullptr;  // the record's own set while a test installs another

  void SetUp() override {
    int st = 0;
    env = ZRVopenZARNO(&st);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
    // The unbounded LPs are solved to a ray, not by presolve's verdict.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  }
  void TearDown() override {
    if (R.rec) {
      cutpool_free(&R.rec->lazy_cut_pool);
      if (saved_set) {
        cutpool_set_free(&R.rec->cut_pools, nullptr);
        R.rec->cut_pools = saved_set;
        saved_set = nullptr;
      }
      mipdata_lpctx_free_buffer(&ctx);
    }
    R.close();
    ctx = MipLpContext{};
    ZRVcloseZARNO(&env);
  }

  // Opens the model (solving its LP when solve) with a lazy pool of rows.
  void open(const char *text, const std::vector<Row> &rows, bool solve = true, const char *suffix = ".lp") {
    // One file per test: the tests of this file run side by side.
    const std::string path = testing::TempDir() + "lazy_loop_" +
                             testing::UnitTest::GetInstance()->current_test_info()->name() + suffix;
    {
      std::ofstream out(path);
      out << text;
    }
    const int st = solve ? R.open(env, path, "lazy") : open_unsolved(path);
    ASSERT_EQ(st, 0) << R.failure;
    mip_cb_context_init(&ctx, env, R.model, R.model, R.rec, R.node_lp, R.model->mip, 0);
    // The search set-up made the record's lazy pool: a fresh one takes its place.
    cutpool_free(&R.rec->lazy_cut_pool);
    ASSERT_EQ(cutpool_create(env, 50, 500, CUTPOOL_NO_INDEX, 0, nullptr, &R.rec->lazy_cut_pool), 0);
    for (Row r : rows) {
      int32_t dup = 0, slot = -1;
      ASSERT_EQ(cutpool_add_cut(env, R.rec->lazy_cut_pool, cut_type_code(CutType::ModelTable), 1,
                                int32_t(r.ind.size()), r.sense, r.rhs, r.ind.data(), r.val.data(), &dup, &slot),
                0);
    }
  }
  // The records without the LP solve (RootLpKernel::open insists on an optimum).
  int open_unsolved(const std::string &path) {
    R.env = env;
    int st = 0;
    R.node_lp = read_relaxation(env, path, "lazy", &R.ctype, &st);
    if (!R.node_lp) return st ? st : -1;
    R.model = ZRVcreateprob(env, &st, "lazy");
    if ((st = ZRVreadcopyprob(env, R.model, path.c_str(), nullptr))) return st;
    if ((st = lp_flush_pending(env, R.model)) || (st = lp_mip_record_ensure(env, R.model))) return st;
    if ((st = mip_control_create(env, R.model))) return st;
    if ((st = mipdata_solve_state_setup(env, R.model, 0, 1, nullptr))) return st;
    R.rec = R.model->mip->solve;
    R.control = R.model->mip->control;
    if ((st = mipdata_search_setup(env, R.model, R.rec))) return st;
    R.n = ZRVgetnumcols(env, R.model);
    R.model_rows = ZRVgetnumrows(env, R.model);
    return 0;
  }
  // A worker's set: a child of the record's without a shared pool.
  void install_worker_set() {
    CutPoolSet *child = nullptr;
    ASSERT_EQ(cutpool_set_create_for(env, R.model_rows, 1, R.rec->cut_pools, 0, &child), 0);
    saved_set = R.rec->cut_pools;
    R.rec->cut_pools = child;
  }

  struct Answer {
    int status;
    int32_t outcome;
    double objective;
    CutPool *found;
    int64_t ticks;
  };
  Answer run(bool unbounded_root = false) {
    int64_t iterations = 0, ticks = 0;
    Answer a{0, MIP_NODE_LP_INTEGRAL, R.objective(), nullptr, 0};
    LazyNodeCall call{.env = env,
                      .solve = R.rec,
                      .mip_problem = R.model,
                      .node_lp = R.node_lp,
                      .mip = R.model->mip,
                      .ctx = &ctx,
                      .user = R.model,
                      .node = nullptr,
                      .ctype = R.model->data->ctype,
                      .cutoff = 1e75,
                      .sos = nullptr,
                      .ind = nullptr,
                      .thread = 0,
                      .iterations = &iterations,
                      .ticks = &ticks,
                      .objective = &a.objective,
                      .outcome = &a.outcome,
                      .found = &a.found,
                      .active_position = nullptr};
    a.status = unbounded_root ? lazy_separate_unbounded_root(&call) : lazy_separate_node(&call);
    a.ticks = ticks;
    return a;
  }
  std::vector<double> point() {
    std::vector<double> x(R.n);
    EXPECT_EQ(ZRVgetx(env, R.node_lp, x.data(), 0, R.n - 1), 0);
    return x;
  }
};

// x + y <= 1 and y + z <= 1: both broken by (1, 1, 1); the optimum with them
// is 2 at (1, 0, 1).
const std::vector<Row> kTwoRows{{{0, 1}, {1, 1}, CutSense::Less, 1}, {{1, 2}, {1, 1}, CutSense::Less, 1}};

TEST_F(LazyLoopTest, BrokenRowsGoOnTheLpUntilItsPointHoldsThem) {
  open(kBinaries, kTwoRows);
  const int32_t rows = R.node_lp->data->nrows;
  const Answer a = run();
  ASSERT_EQ(a.status, 0);
  EXPECT_EQ(a.outcome, MIP_NODE_LP_INTEGRAL);
  EXPECT_NEAR(a.objective, -2.0, 1e-9);  // minimisation form
  EXPECT_EQ(R.node_lp->data->nrows, rows + 2);
  const std::vector<double> x = point();
  EXPECT_LE(x[0] + x[1], 1 + 1e-9);
  EXPECT_LE(x[1] + x[2], 1 + 1e-9);
  // The rows became rows of the whole search.
  EXPECT_EQ(cutpool_set_shared_live_count(R.rec->cut_pools), 2);
}

TEST_F(LazyLoopTest, SatisfiedPoolEndsAfterOnePassWithoutASolve) {
  open(kBinaries, {{{0, 1, 2}, {1, 1, 1}, CutSense::Less, 3}});
  const int32_t rows = R.node_lp->data->nrows;
  const Answer a = run();
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(R.node_lp->data->nrows, rows);
  EXPECT_EQ(a.ticks, 0);  // no LP solve
  EXPECT_NEAR(R.objective(), 3.0, 1e-9);
}

// A worker without a shared pool and without full dual reductions keeps its
// LP as it found it: the rows are found, taken out again, and handed over.
TEST_F(LazyLoopTest, SaveModeAnswersPendingAndLeavesTheLpsRows) {
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_REDUCE, 1), 0);
  open(kBinaries, kTwoRows);
  install_worker_set();
  const int32_t rows = R.node_lp->data->nrows;
  const Answer a = run();
  EXPECT_EQ(a.status, kLazyRowsPending);
  EXPECT_EQ(R.node_lp->data->nrows, rows);
  ASSERT_NE(a.found, nullptr);
  EXPECT_EQ(cutpool_live_count(a.found), 2);
  // The LP is solved again at its old point, and the rows wait in the
  // thread's new-cut pool.
  EXPECT_EQ(ZRVgetstat(env, R.node_lp), 1);
  EXPECT_NEAR(R.objective(), 3.0, 1e-9);
  EXPECT_EQ(cutpool_live_count(cutpool_set_get_pool(R.rec->cut_pools, 0)), 2);
  CutPool *found = a.found;
  cutpool_free(&found);
}

TEST_F(LazyLoopTest, PurgeKeepsTheNodesLocalRows) {
  open(kBinaries, {});
  const int32_t r0 = R.node_lp->data->nrows;
  // One plain row, then a local cut of the node, then another plain row.
  CutPool *pending = nullptr;
  ASSERT_EQ(cutpool_create(env, 4, 20, CUTPOOL_NO_INDEX, 0, nullptr, &pending), 0);
  int32_t ind[2] = {0, 1}, dup = 0, slot = -1;
  double val[2] = {1, 1};
  ASSERT_EQ(cutpool_add_cut(env, pending, cut_type_code(CutType::LocalCut), 0, 2, CutSense::Less, 1.5, ind, val,
                            &dup, &slot),
            0);
  double rhs = 2.5;
  char sense = 'L';
  int beg = 0;
  int cind[3] = {0, 1, 2};
  double cval[3] = {1, 1, 1};
  ASSERT_EQ(ZRVaddrows(env, R.node_lp, 0, 1, 3, &rhs, &sense, &beg, cind, cval, nullptr, nullptr), 0);
  ASSERT_EQ(lp_flush_pending(env, R.node_lp), 0);
  ASSERT_EQ(mip_add_pool_cuts_to_lp(env, R.control, R.node_lp, pending, R.rec->cut_pools, 0), 0);
  ASSERT_EQ(ZRVaddrows(env, R.node_lp, 0, 1, 3, &rhs, &sense, &beg, cind, cval, nullptr, nullptr), 0);
  ASSERT_EQ(lp_flush_pending(env, R.node_lp), 0);
  cutpool_free(&pending);
  ASSERT_EQ(R.node_lp->data->nrows, r0 + 3);
  LazyNodeCall call{.env = env,
                    .solve = R.rec,
                    .mip_problem = R.model,
                    .node_lp = R.node_lp,
                    .mip = R.model->mip,
                    .ctx = &ctx,
                    .user = R.model,
                    .node = nullptr,
                    .ctype = R.model->data->ctype,
                    .cutoff = 1e75,
                    .sos = nullptr,
                    .ind = nullptr,
                    .thread = 0,
                    .iterations = nullptr,
                    .ticks = nullptr,
                    .objective = nullptr,
                    .outcome = nullptr,
                    .found = nullptr,
                    .active_position = nullptr};
  ASSERT_EQ(lazy_purge_added_rows(&call, r0, nullptr, nullptr), 0);
  // The local cut alone stays, renumbered to the first added row.
  ASSERT_EQ(R.node_lp->data->nrows, r0 + 1);
  ASSERT_EQ(mipdata_local_cut_count(R.control->node_cuts), 1);
  EXPECT_EQ(R.control->node_cuts->rows[0], r0);
  double got = 0;
  ASSERT_EQ(ZRVgetrhs(env, R.node_lp, &got, r0, r0), 0);
  EXPECT_DOUBLE_EQ(got, 1.5);
}

// The ray (1, 1, 0) breaks neither z <= 1 nor x - 2y <= 3: with a set in
// the model every lazy row still goes on the LP, without one none does.
TEST_F(LazyLoopTest, UnboundedRootTakesEveryLazyRowOnlyWithASet) {
  for (const bool with_set : {true, false}) {
    SCOPED_TRACE(with_set ? "set" : "no set");
    TearDown();
    SetUp();
    open(with_set ? kUnboundedWithSet : kUnbounded,
         {{{2}, {1}, CutSense::Less, 1}, {{0, 1}, {1, -2}, CutSense::Less, 3}}, false);
    ASSERT_EQ(ZRVprimopt(env, R.node_lp), 0);
    ASSERT_EQ(ZRVgetstat(env, R.node_lp), 2);
    const int32_t rows = R.node_lp->data->nrows;
    const Answer a = run(true);
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(R.node_lp->data->nrows, rows + (with_set ? 2 : 0));
    EXPECT_EQ(ZRVgetstat(env, R.node_lp), 2);  // nothing bounds it
  }
}

TEST_F(LazyLoopTest, UnboundedRootBoundedOnlyByALazyRow) {
  open(kUnboundedWithSet, {{{0, 1}, {1, 1}, CutSense::Less, 4}}, false);
  ASSERT_EQ(ZRVprimopt(env, R.node_lp), 0);
  ASSERT_EQ(ZRVgetstat(env, R.node_lp), 2);
  const Answer a = run(true);
  ASSERT_EQ(a.status, 0);
  EXPECT_EQ(ZRVgetstat(env, R.node_lp), 1);
  EXPECT_NEAR(R.objective(), 4.0, 1e-9);  // x + y at its lazy bound
}

// Rows the root LP leaves slack move to the lazy pool and stay in the LP as
// empty rows; the equality, the ranged and the tight row stay; the optimum
// is the same.
TEST_F(LazyLoopTest, SlackRowsMoveToTheLazyPool) {
  std::string log;
  ZRVCHANNELptr results = nullptr, warning = nullptr, error = nullptr, logc = nullptr;
  ASSERT_EQ(ZRVgetchannels(env, &results, &warning, &error, &logc), 0);
  ASSERT_EQ(ZRVaddfuncdest(env, results, &log, collect), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 1), 0);
  open(kSlackRows, {}, true, ".mps");
  ASSERT_EQ(R.model_rows, 5);
  EXPECT_NEAR(R.objective(), -22.0, 1e-9);
  int64_t iterations = 0, ticks = 0;
  double obj = 0;
  int32_t outcome = 0;
  LazyNodeCall call{.env = env,
                    .solve = R.rec,
                    .mip_problem = R.model,
                    .node_lp = R.node_lp,
                    .mip = R.model->mip,
                    .ctx = &ctx,
                    .user = R.model,
                    .node = nullptr,
                    .ctype = R.model->data->ctype,
                    .cutoff = 1e75,
                    .sos = nullptr,
                    .ind = nullptr,
                    .thread = 0,
                    .iterations = &iterations,
                    .ticks = &ticks,
                    .objective = &obj,
                    .outcome = &outcome,
                    .found = nullptr,
                    .active_position = nullptr};
  ASSERT_EQ(lazy_move_slack_rows(&call), 0);
  ZRVdelfuncdest(env, results, &log, collect);
  EXPECT_NE(log.find("Lazy constraints: 2 of 5 (NZ in A from 11 to 6)\n"), std::string::npos) << log;
  EXPECT_EQ(cutpool_live_count(R.rec->lazy_cut_pool), 2);
  EXPECT_EQ(R.node_lp->data->nrows, 5);
  std::vector<char> sense(5);
  std::vector<double> rhs(5);
  ASSERT_EQ(ZRVgetsense(env, R.node_lp, sense.data(), 0, 4), 0);
  ASSERT_EQ(ZRVgetrhs(env, R.node_lp, rhs.data(), 0, 4), 0);
  EXPECT_EQ(std::string(sense.begin(), sense.end()), "LLERL");
  EXPECT_EQ(rhs[0], 0.0);
  EXPECT_EQ(rhs[1], 0.0);
  EXPECT_EQ(rhs[4], 12.0);
  EXPECT_EQ(ZRVgetstat(env, R.node_lp), 1);
  EXPECT_NEAR(R.objective(), -22.0, 1e-9);
  // The moved rows hold at the LP's point, as the pool says.
  std::vector<double> x = point();
  EXPECT_EQ(cutpool_all_satisfied(env, R.rec->lazy_cut_pool, x.data(), 1e-9), 1);
}

}  // namespace
