// The readers of a hand-made symmetric pattern set: orbit probing at the
// root, and node presolve's block fixing (symmetry mode 5) and spreading of
// lowered upper bounds over the images of their columns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mip/prop/node_presolve.h"
#include "mip/prop/orbit_probing.h"
#include "mip/prop/run_fixture.h"
#include "mip/run/control_record.h"
#include "mip/run/solve_record.h"
#include "mip/run/work_statistics.h"
#include "model/edit.h"
#include "pattern_install.h"
#include "runtime/ticks.h"

namespace {

// A run set up on a MIP the test builds, with a node problem beside it.
class PatternReaders : public MipRunFixture {
 protected:
  void build(const std::string &types, const std::vector<double> &lo, const std::vector<double> &up,
             const std::vector<std::vector<double>> &rows, const std::string &senses, const std::vector<double> &rhs) {
    MipRunFixture::build(types, lo, up, rows, senses, rhs, true);
    if (HasFatalFailure()) return;
    if (!solve->work_stats[1]) ASSERT_EQ(stats_create(env, &solve->work_stats[1]), 0);
  }
  std::vector<double> global(bool upper) const {
    const double *a = upper ? solve->glob_ub : solve->glob_lb;
    return std::vector<double>(a, a + lp->data->ncols);
  }
  int orbits(int32_t mode, const double *x, int64_t *count) {
    Stopwatch watch{};
    timer_init(&watch);
    return probe_orbits(env, lp, solve, control, x, mode, &watch, count);
  }
};

// ---------------------------------------------------------------------------
// Orbit probing.

// x0, x1, x2 interchangeable binaries with x0 + x1 + x2 >= 1: all three at 0
// is infeasible, so one of them is 1, and by symmetry x0 may be taken to be
// it. x1 and x2 then form an orbit whose trial at 0 is feasible.
TEST_F(PatternReaders, InfeasibleOrbitTrialRaisesTheFirstColumnOnly) {
  build("BBB", {0, 0, 0}, {1, 1, 1}, {{1, 1, 1}}, "G", {1});
  ASSERT_EQ(install_patterns(env, lp, {{3, 1, {0, 1, 2}}}), 0);
  int64_t count = -1;
  ASSERT_EQ(orbits(0, nullptr, &count), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(global(false), (std::vector<double>{1, 0, 0}));
  EXPECT_EQ(global(true), (std::vector<double>{1, 1, 1}));
  EXPECT_EQ(bounds(lp->node, false), (std::vector<double>{1, 0, 0})) << "the node problem takes the new bounds";
  ASSERT_NE(control->orbit_marks, nullptr);
  EXPECT_EQ(control->orbit_marks[1], 1);
  EXPECT_EQ(control->orbit_marks[2], 1);
  // A second round finds nothing new.
  ASSERT_EQ(orbits(0, nullptr, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(global(false), (std::vector<double>{1, 0, 0}));
}

// Integer columns in [0, 4] with x0 + x1 + x2 >= 1. Mode 1 passes over a
// column whose LP value is integral within ZRV_PARAM_EPINT (1e-5): the first
// orbit probed is then x1's, and x1 is raised instead of x0.
TEST_F(PatternReaders, ModeOneSkipsColumnsIntegralAtTheLp) {
  struct Case {
    const char *what;
    int32_t mode;
    double x0;
    std::vector<double> lower;
  } cases[] = {
      {"mode 0 probes x0", 0, 3.0000001, {1, 0, 0}},
      {"x0 at 3.0000001 is integral", 1, 3.0000001, {0, 1, 0}},
      {"x0 at 3.1 is fractional", 1, 3.1, {1, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    build("III", {0, 0, 0}, {4, 4, 4}, {{1, 1, 1}}, "G", {1});
    ASSERT_EQ(install_patterns(env, lp, {{3, 1, {0, 1, 2}}}), 0);
    const std::vector<double> x = {c.x0, 2.5, 2.5};
    int64_t count = -1;
    ASSERT_EQ(orbits(c.mode, x.data(), &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(global(false), c.lower);
  }
}

// x1 and x2 are fixed at 0: x0's orbit shrinks to x0 alone, which is marked
// and not probed (x0 >= 1 would follow from the row, but no trial is made).
TEST_F(PatternReaders, OrbitShrinkingToItsColumnMarksItAndProbesNothing) {
  build("BBB", {0, 0, 0}, {1, 0, 0}, {{1, 1, 1}}, "G", {1});
  ASSERT_EQ(install_patterns(env, lp, {{3, 1, {0, 1, 2}}}), 0);
  int64_t count = -1;
  ASSERT_EQ(orbits(0, nullptr, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(global(false), (std::vector<double>{0, 0, 0}));
  ASSERT_NE(control->orbit_marks, nullptr);
  EXPECT_EQ(control->orbit_marks[0], 1);
}

// x0 + x1 + x2 >= 1 and x0 + x1 + x2 <= 0: the orbit trial fails and so does
// x0 >= 1. The problem has no point; without an incumbent that is 103, and
// the bounds are left as they were.
TEST_F(PatternReaders, RaisedBoundWithoutAPointEndsTheCallAsInfeasible) {
  build("BBB", {0, 0, 0}, {1, 1, 1}, {{1, 1, 1}, {1, 1, 1}}, "GL", {1, 0});
  ASSERT_EQ(install_patterns(env, lp, {{3, 1, {0, 1, 2}}}), 0);
  int64_t count = -1;
  EXPECT_EQ(orbits(0, nullptr, &count), ZRV_MIP_INFEASIBLE);
  EXPECT_EQ(global(false), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(global(true), (std::vector<double>{1, 1, 1}));
}

// Blocks (x0, u0) and (x1, u1) with x0 <= u0, x1 <= u1, x0 + x1 >= 1 are
// interchangeable in the model, but the global bounds fix u0 at 0 (as a root
// reduction may). Over the lower bounds alone x1 would be in x0's orbit, the
// trial x0 = x1 = 0 fails, and raising x0 would declare the problem
// infeasible although x1 = u1 = 1 is a point. The blocks differ in an upper
// bound, so each orbit is its column alone.
TEST_F(PatternReaders, BlocksThatDifferInAnUpperBoundAreNoOrbit) {
  build("BBBB", {0, 0, 0, 0}, {1, 1, 1, 1}, {{1, 0, -1, 0}, {0, 1, 0, -1}, {1, 1, 0, 0}}, "LLG", {0, 0, 1});
  ASSERT_EQ(install_patterns(env, lp, {{2, 2, {0, 2, 1, 3}}}), 0);
  solve->glob_ub[2] = 0;
  int64_t count = -1;
  ASSERT_EQ(orbits(0, nullptr, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(global(false), (std::vector<double>{0, 0, 0, 0}));
  EXPECT_EQ(global(true), (std::vector<double>{1, 1, 0, 1})) << "the point x1 = u1 = 1 stays";
}

// ---------------------------------------------------------------------------
// Node presolve.

// x0, x1, x2 integer in [0, 5] (the blocks of one pattern), x3 binary, x4
// integer in [0, 5] in no row:
//   x0 + 4 x3 <= 5,  x1 + 4 x3 <= 9,  x2 + 4 x3 <= 9.
// Branching x3 up lowers x0 to 1 through the first row; the other rows
// leave x1 and x2 alone. The node problem may also have x0 <= 2 (a down
// branch of x0 further up) or x1 >= 1.
class NodePresolveOnPatterns : public PatternReaders {
 protected:
  void SetUp() override {
    PatternReaders::SetUp();
    build("IIIBI", {0, 0, 0, 0, 0}, {5, 5, 5, 1, 5}, {{1, 0, 0, 4, 0}, {0, 1, 0, 4, 0}, {0, 0, 1, 4, 0}}, "LLL",
          {5, 9, 9});
  }
  // Node presolve of a node that branched column col in direction dir, on
  // a node problem with the given bounds.
  std::vector<double> run(const std::vector<double> &lo, const std::vector<double> &up, int32_t col, char dir,
                          int64_t *moved = nullptr) {
    int st = 0;
    ZRVLPptr p = ZRVcloneprob(env, lp, &st);
    EXPECT_EQ(st, 0);
    nodes.push_back(p);
    std::vector<int> idx = {0, 1, 2, 3, 4};
    std::vector<char> l(5, 'L'), u(5, 'U');
    std::vector<double> lv = lo, uv = up;
    EXPECT_EQ(ZRVchgbds(env, p, 5, idx.data(), l.data(), lv.data()), 0);
    EXPECT_EQ(ZRVchgbds(env, p, 5, idx.data(), u.data(), uv.data()), 0);
    control->node_id += 1;
    NodePresolveNode node{col, -1, dir, 0, 0.0, 0.0};
    int64_t transferred = -1;
    int32_t infeasible = -1;
    EXPECT_EQ(prop_node_presolve(env, lp->mip, solve, lp, p, &node, control, 0, &transferred, &infeasible), 0);
    EXPECT_EQ(infeasible, 0);
    if (moved) *moved = transferred;
    return bounds(p, true);
  }
};

TEST_F(NodePresolveOnPatterns, LoweredUpperBoundsSpreadOverImagesWithEqualLowerBounds) {
  ASSERT_EQ(install_patterns(env, lp, {{3, 1, {0, 1, 2}}}), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PRESLVND, 1), 0);
  struct Case {
    const char *what;
    int32_t setting;  // ZRV_PARAM_SYMMETRY as the run read it
    double lower1;    // x1's lower bound in the node problem
    std::vector<double> upper;
  } cases[] = {
      {"x0 <= 1 spreads to x1 and x2", -1, 0, {1, 1, 1, 1, 5}},
      {"setting 4 likewise", 4, 0, {1, 1, 1, 1, 5}},
      {"setting 2 spreads nothing", 2, 0, {1, 5, 5, 1, 5}},
      {"x1's block has another lower bound", -1, 1, {1, 5, 1, 1, 5}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    control->symmetry_setting = c.setting;
    int64_t moved = -1;
    EXPECT_EQ(run({0, c.lower1, 0, 1, 0}, {5, 5, 5, 1, 5}, 3, 'U', &moved), c.upper);
    int64_t expect = 0;
    for (int j = 0; j < 3; ++j) expect += c.upper[j] < 5 ? 1 : 0;
    EXPECT_EQ(moved, expect);
  }
}

// Symmetry mode 5: before propagation, each integer position of a pattern
// takes the smallest upper bound among the blocks of equal lower bounds;
// no spreading follows the propagation.
TEST_F(NodePresolveOnPatterns, BlockFixingLowersUpperBoundsByClassesOfBlocks) {
  ASSERT_EQ(install_patterns(env, lp, {{3, 1, {0, 1, 2}}}), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PRESLVND, 1), 0);
  control->symmetry_mode = 5;
  control->symmetry_setting = 5;
  struct Case {
    const char *what;
    double lower1, upper0;
    std::vector<double> upper;
  } cases[] = {
      {"x0 <= 2 fixes the other blocks, then x0 <= 1", 0, 2, {1, 2, 2, 1, 5}},
      {"x1 alone in its class keeps its bound", 1, 2, {1, 5, 2, 1, 5}},
      {"no smaller bound: only the propagation", 0, 5, {1, 5, 5, 1, 5}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(run({0, c.lower1, 0, 1, 0}, {c.upper0, 5, 5, 1, 5}, 3, 'U'), c.upper);
  }
}

// Patterns {x1 | x2 | x4} (three blocks, stored first) and {x0 | x1}
// overlap: x0 <= 2 reaches x1 through the second pattern, and x2 and x4
// only in a second pass over the first.
TEST_F(NodePresolveOnPatterns, OverlappingPatternsRepeatThePass) {
  ASSERT_EQ(install_patterns(env, lp, {{2, 1, {0, 1}}, {3, 1, {1, 2, 4}}}), 0);
  ASSERT_EQ(lp->mip->symmetry_view->overlap, 1);
  ASSERT_EQ(lp->mip->symmetry_view->block_count[0], 3) << "the pattern of three blocks comes first";
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PRESLVND, 1), 0);
  control->symmetry_mode = 5;
  EXPECT_EQ(run({0, 0, 0, 0, 0}, {2, 5, 5, 0, 5}, 3, 'D'), (std::vector<double>{2, 2, 2, 0, 2}));
}

// Block fixing runs even when the automatic budget leaves no propagation;
// such a call does not count in the statistics.
TEST_F(NodePresolveOnPatterns, BlockFixingWorksWithoutABudget) {
  ASSERT_EQ(install_patterns(env, lp, {{3, 1, {0, 1, 2}}}), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PRESLVND, 0), 0);
  int64_t spent[WORK_STATS_COUNT] = {};
  spent[6] = int64_t{1} << 50;
  ASSERT_EQ(stats_add_shared(env, solve->work_stats[1], spent), 0);
  control->symmetry_mode = 5;
  EXPECT_EQ(run({0, 0, 0, 1, 0}, {2, 5, 5, 1, 5}, 3, 'U'), (std::vector<double>{2, 2, 2, 1, 5}))
      << "x0 <= 1 would need the propagation";
  int64_t c[WORK_STATS_COUNT] = {};
  ASSERT_EQ(stats_read_shared(env, solve->work_stats[1], c), 0);
  EXPECT_EQ(c[0], 0);
  control->symmetry_mode = 0;
  EXPECT_EQ(run({0, 0, 0, 1, 0}, {2, 5, 5, 1, 5}, 3, 'U'), (std::vector<double>{2, 5, 5, 1, 5})) << "mode 0: nothing";
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// A whole search with a pattern set installed on the problem before it.

// Five items of weights 4, 4, 3, 3, 2 into three identical bins of capacity
// 6: y_b (columns 0..2) says bin b is used, x_ib (column 3 + 3 i + b) puts
// item i into it. The bins are interchangeable, block b = (y_b, x_0b, ...,
// x_4b). The weights sum to 16, so three bins are needed, and
// {4, 2}, {3, 3}, {4} fits: the optimum is 3. Without presolve the search
// runs on the problem itself, so branching and node presolve read the set
// (the images of a branching column in its down child; with the setting -1
// also the spreading of lowered upper bounds).
class SymmetricBins : public MipTest {};

TEST_F(SymmetricBins, OptimumStaysWithThePatternSetInstalled) {
  const int bins = 3, items = 5;
  const double weight[items] = {4, 4, 3, 3, 2};
  const int n = bins + bins * items;
  for (int setting : {-1, 0}) {
    SCOPED_TRACE(setting);
    TearDown();
    SetUp();
    std::vector<double> obj(n, 0.0), lo(n, 0.0), up(n, 1.0);
    for (int b = 0; b < bins; ++b) obj[b] = 1.0;
    ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), lo.data(), up.data(), const_cast<char *>(std::string(n, 'B').c_str()),
                         nullptr),
              0);
    auto x = [&](int i, int b) { return bins + bins * i + b; };
    for (int i = 0; i < items; ++i) add_row({{x(i, 0), 1.0}, {x(i, 1), 1.0}, {x(i, 2), 1.0}}, 'E', 1);
    for (int b = 0; b < bins; ++b) {
      std::vector<std::pair<int, double>> terms = {{b, -6.0}};
      for (int i = 0; i < items; ++i) terms.push_back({x(i, b), weight[i]});
      add_row(terms, 'L', 0);
    }
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    std::vector<int32_t> blocks;
    for (int b = 0; b < bins; ++b) {
      blocks.push_back(b);
      for (int i = 0; i < items; ++i) blocks.push_back(x(i, b));
    }
    ASSERT_EQ(install_patterns(env, lp, {{bins, 1 + items, blocks}}), 0);
    const SymmPatternSet *installed = lp->mip->symmetry_view;
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SYMMETRY, setting), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PRESLVND, 1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
    // Branching, not cuts or heuristics, settles it.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CUTPASS, -1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_HEURFREQ, -1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PROBE, -1), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    const int stat = ZRVgetstat(env, lp);
    EXPECT_TRUE(stat == ZRV_MIP_OPTIMAL || stat == ZRV_MIP_OPTIMAL_TOLERANCE) << stat;
    double value = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &value), 0);
    EXPECT_NEAR(value, 3.0, 1e-9);
    EXPECT_EQ(lp->mip ? lp->mip->symmetry_view : nullptr, installed) << "the search only reads the set";
  }
}

}  // namespace
