// Probing's propagation on small hand-built work records: the rounding,
// clamping and significance of one bound change, the clique, set,
// implication, indicator and row-side rules, and on random rows the exact
// undo of a propagated trial and the validity of every bound it derives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "mip/prop/gub_links.h"
#include "probe_fixture.h"
#include "zarno.h"

namespace {

constexpr double kInf = 1e20;

class ProbeProp : public ::testing::Test {
 protected:
  ZRVENVptr handle = nullptr;
  Environment *env = nullptr;
  void SetUp() override {
    int st = -1;
    handle = ZRVopenZARNO(&st);
    ASSERT_EQ(st, 0);
    env = reinterpret_cast<Environment *>(handle);
  }
  void TearDown() override { ZRVcloseZARNO(&handle); }

  static std::vector<int32_t> drain(PropQueue *q) {
    std::vector<int32_t> out;
    while (!prop_queue_empty(q)) out.push_back(prop_queue_pop(q));
    return out;
  }
};

// Lattice rounding and the clamp to the other bound, for both senses.
TEST_F(ProbeProp, SetBoundRoundsOntoTheLatticeAndClampsToTheOtherBound) {
  struct Case {
    const char *what;
    char type;
    double step, offset, lo, up;
    char sense;
    double x, want;
    int infeasible;
  };
  const Case cases[] = {
      {"integer up", 'I', 1, 0, 0, 10, 'L', 2.3, 3, 0},
      {"integer within tolerance", 'I', 1, 0, 0, 10, 'L', 2.000001, 2, 0},
      {"integer down", 'I', 1, 0, 0, 10, 'U', 7.7, 7, 0},
      {"integer down within tolerance", 'I', 1, 0, 0, 10, 'U', 7.999999, 8, 0},
      {"step 2 offset 1", 'I', 2, 1, -5, 11, 'L', 3.2, 5, 0},
      {"step 2 offset 1 down", 'I', 2, 1, -5, 11, 'U', 2.9, 1, 0},
      {"continuous keeps value", 'C', 0, 0, 0, 10, 'L', 2.3, 2.3, 0},
      {"past the upper bound by 5e-7", 'C', 0, 0, 0, 5, 'L', 5.0000005, 5, 0},
      {"past the upper bound by 0.1", 'C', 0, 0, 0, 5, 'L', 5.1, 5.1, 1},
      {"below the lower bound by 5e-7", 'C', 0, 0, 2, 8, 'U', 1.9999995, 2, 0},
      {"below the lower bound by 0.1", 'C', 0, 0, 2, 8, 'U', 1.9, 1.9, 1},
      {"from minus infinity", 'C', 0, 0, -kInf, 8, 'L', -3, -3, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ProbeBox b;
    b.types = std::string(1, c.type) + "C";
    b.rows = {{{1, 1}, 'L', 100}};
    b.lower = {c.lo, 0};
    b.upper = {c.up, 1};
    b.steps = {c.step, c.offset, 0, 0};
    ASSERT_TRUE(b.finish(env));
    int bad = -1;
    int64_t fixed = 0, tightened = 0;
    probe_set_bound(&b.w, &b.rq, &b.lq, 0, c.sense, c.x, &bad, &fixed, &tightened);
    EXPECT_EQ(bad, c.infeasible);
    EXPECT_DOUBLE_EQ(c.sense == 'L' ? b.lower[0] : b.upper[0], c.want);
    EXPECT_EQ(tightened, 1);
    EXPECT_TRUE(prop_rev_holds(c.sense == 'L' ? &b.rev_lower : &b.rev_upper, 0));
    // The maintained activities agree with a fresh computation.
    double amin, amax;
    int32_t imin, imax;
    b.fresh_activity(0, &amin, &imin, &amax, &imax);
    EXPECT_EQ(b.inf_min[0], imin);
    EXPECT_EQ(b.inf_max[0], imax);
    EXPECT_NEAR(b.act_min[0], amin, 1e-9);
    EXPECT_NEAR(b.act_max[0], amax, 1e-9);
  }
}

// A change below 0.1% of the column's range moves the bound but queues no
// row; a larger one queues the row side whose slack fell below its range.
TEST_F(ProbeProp, OnlySignificantChangesQueueRows) {
  struct Case {
    double x;
    std::vector<int32_t> queued;
  };
  for (const Case &c : {Case{0.0005, {}}, Case{0.002, {0}}}) {
    ProbeBox b;
    b.types = "CC";
    b.rows = {{{1, 1}, 'L', 0.5}};
    b.lower = {0, 0};
    b.upper = {1, 1};
    ASSERT_TRUE(b.finish(env));
    int bad = -1;
    probe_set_bound(&b.w, &b.rq, &b.lq, 0, 'L', c.x, &bad, nullptr, nullptr);
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(b.lower[0], c.x);
    EXPECT_EQ(drain(&b.rq), c.queued) << c.x;
    // A no-change request leaves the trail alone.
    probe_set_bound(&b.w, &b.rq, &b.lq, 0, 'L', c.x * 0.5, &bad, nullptr, nullptr);
    EXPECT_EQ(b.rev_lower.trail_len, 1);
  }
}

// Binary fixings go to the literal queue unless marked link-free; cliques
// then fix the other literals, plain and complemented.
TEST_F(ProbeProp, CliqueFixingsFromApplyAndFromTheLiteralQueue) {
  for (int via_queue = 0; via_queue < 2; ++via_queue) {
    SCOPED_TRACE(via_queue ? "literal queue" : "apply bound");
    ProbeBox b;
    b.types = "BBBBB";
    b.lower = {0, 0, 0, 0, 0};
    b.upper = {1, 1, 1, 1, 1};
    b.clique_list = {{1, 2, 3}, {1, -5}};  // x0 + x1 + x2 = 1, x0 + (1 - x4) <= 1
    b.clique_kinds = {CLIQUE_KIND_EQUALITY, CLIQUE_KIND_PACKING};
    ASSERT_TRUE(b.finish(env));
    int bad = -1;
    int64_t fixed = 0, tightened = 0;
    if (via_queue) {
      probe_set_bound(&b.w, &b.rq, &b.lq, 0, 'L', 1.0, &bad, &fixed, &tightened);
      ASSERT_EQ(b.lq.length, 1);
      probe_propagate(&b.w, &b.rq, &b.lq, &bad, &fixed, &tightened);
    } else {
      probe_apply_bound(&b.w, 0, 'L', 1.0, &b.rq, &b.lq, 0, &bad, &fixed, &tightened);
    }
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(b.upper[1], 0.0);
    EXPECT_EQ(b.upper[2], 0.0);
    EXPECT_EQ(b.lower[4], 1.0);
    EXPECT_EQ(b.upper[3], 1.0);
    EXPECT_EQ(fixed, 4);
    EXPECT_EQ(tightened, 0);
  }
  // A link-free literal is never queued.
  ProbeBox b;
  b.types = "BB";
  b.lower = {0, 0};
  b.upper = {1, 1};
  ASSERT_TRUE(b.finish(env));
  std::vector<int32_t> link_free = {0, 0, 1, 0};  // column 0 at 1 has nothing to propagate
  b.w.link_free = link_free.data();
  int bad = -1;
  probe_set_bound(&b.w, &b.rq, &b.lq, 0, 'L', 1.0, &bad, nullptr, nullptr);
  probe_set_bound(&b.w, &b.rq, &b.lq, 1, 'L', 1.0, &bad, nullptr, nullptr);
  EXPECT_EQ(drain(&b.lq), (std::vector<int32_t>{3}));
  // Two literals of one clique at 1 leave no point.
  ProbeBox c;
  c.types = "BB";
  c.lower = {0, 1};
  c.upper = {1, 1};
  c.clique_list = {{1, 2}};
  ASSERT_TRUE(c.finish(env));
  probe_apply_bound(&c.w, 0, 'L', 1.0, &c.rq, &c.lq, 0, &bad, nullptr, nullptr);
  EXPECT_EQ(bad, 1);
  EXPECT_TRUE(prop_queue_empty(&c.rq) && prop_queue_empty(&c.lq));
}

// Special ordered sets: members whose lower bound becomes positive decide
// which members must be 0.
TEST_F(ProbeProp, SpecialOrderedSetRule) {
  struct Case {
    const char *what;
    char type;
    std::vector<int32_t> nonzero;  // positions given a positive lower bound
    int infeasible;
    std::vector<double> upper;     // expected upper bounds of the five members
  };
  const Case cases[] = {
      {"type 2 at 1 and 3", '2', {1, 3}, 1, {}},
      {"type 2 at 1 and 2", '2', {1, 2}, 0, {0, 4, 4, 0, 0}},
      {"type 2 at 2 alone", '2', {2}, 0, {0, 4, 4, 4, 0}},
      {"type 2 at 0 alone", '2', {0}, 0, {4, 4, 0, 0, 0}},
      {"type 2 three members", '2', {1, 2, 3}, 1, {}},
      {"type 1 at 3", '1', {3}, 0, {0, 0, 0, 4, 0}},
      {"type 1 at 0 and 4", '1', {0, 4}, 1, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ProbeBox b;
    b.types = "CCCCC";
    b.lower = {0, 0, 0, 0, 0};
    b.upper = {4, 4, 4, 4, 4};
    b.sets = {{0, 1, 2, 3, 4}};
    b.set_types = std::string(1, c.type);
    ASSERT_TRUE(b.finish(env));
    int bad = 0;
    for (int32_t p : c.nonzero) probe_set_bound(&b.w, &b.rq, &b.lq, p, 'L', 0.5, &bad, nullptr, nullptr);
    ASSERT_EQ(b.rq.length, 1);  // the set, queued once
    probe_propagate(&b.w, &b.rq, &b.lq, &bad, nullptr, nullptr);
    EXPECT_EQ(bad, c.infeasible);
    if (!c.infeasible) {
      EXPECT_EQ(std::vector<double>(b.upper.begin(), b.upper.begin() + 5), c.upper);
    }
    EXPECT_TRUE(prop_queue_empty(&b.rq));
  }
}

// One row side: the binary prefix, the general integer and continuous
// rules, infeasibility and the fixed-activity check.
TEST_F(ProbeProp, RowSideRules) {
  struct Case {
    const char *what;
    std::string types;
    std::vector<double> a;
    char sense;
    double rhs;
    std::vector<double> lower, upper;   // bounds before the side runs
    int side;
    int infeasible;
    std::vector<double> want_lower, want_upper;
  };
  const Case cases[] = {
      {"3x+2y+z<=3 with x=1", "BBB", {3, 2, 1}, 'L', 3, {1, 0, 0}, {1, 1, 1}, 0, 0, {1, 0, 0}, {1, 0, 0}},
      {"3x+2y+z<=4 with x=1", "BBB", {3, 2, 1}, 'L', 4, {1, 0, 0}, {1, 1, 1}, 0, 0, {1, 0, 0}, {1, 0, 1}},
      {"-3x-2y>=-3 on side 1 with x=1", "BBB", {-3, -2, 0.5}, 'G', -3, {1, 0, 0}, {1, 1, 1}, 1, 0,
       {1, 0, 0}, {1, 0, 1}},
      {"x-2y<=-1 fixes y at 1", "BB", {1, -2}, 'L', -1, {0, 0}, {1, 1}, 0, 0, {0, 1}, {1, 1}},
      {"integer 2b+3w<=10", "BI", {2, 3}, 'L', 10, {0, 0}, {1, 10}, 0, 0, {0, 0}, {1, 3}},
      {"continuous 2b+3w<=10", "BC", {2, 3}, 'L', 10, {0, 0}, {1, 10}, 0, 0, {0, 0}, {1, 10.0 / 3}},
      {"integer lower from a G row", "I", {-2}, 'G', -7, {-10}, {10}, 1, 0, {-10}, {3}},
      {"w-v>=2 raises w", "II", {1, -1}, 'G', 2, {0, 0}, {9, 4}, 1, 0, {2, 0}, {9, 4}},
      {"slack below -0.001", "BBC", {1, 1, 1}, 'L', 1, {1, 1, 0}, {1, 1, 5}, 0, 1, {}, {}},
      {"side the sense does not allow", "BB", {1, 1}, 'G', 0.5, {0, 0}, {1, 1}, 0, 0, {0, 0}, {1, 1}},
      {"fixed E row off by 0.0005", "BB", {1, 1}, 'E', 1.0005, {1, 0}, {1, 0}, 0, 0, {1, 0}, {1, 0}},
      {"fixed E row off by 0.002", "BB", {1, 1}, 'E', 1.002, {1, 0}, {1, 0}, 0, 1, {}, {}},
      {"fixed L row over by 0.002", "BB", {1, 1}, 'L', 0.998, {1, 0}, {1, 0}, 1, 1, {}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ProbeBox b;
    b.types = c.types;
    b.rows = {{c.a, c.sense, c.rhs}};
    b.lower = c.lower;
    b.upper = c.upper;
    ASSERT_TRUE(b.finish(env));
    int bad = -1;
    int64_t fixed = 0, tightened = 0;
    probe_row_side(&b.w, 0, c.side, &b.rq, &b.lq, &bad, &fixed, &tightened);
    EXPECT_EQ(bad, c.infeasible);
    if (c.infeasible) continue;
    const int32_t n = static_cast<int32_t>(c.types.size());
    EXPECT_EQ(std::vector<double>(b.lower.begin(), b.lower.begin() + n), c.want_lower);
    for (int32_t j = 0; j < n; ++j) EXPECT_NEAR(b.upper[j], c.want_upper[j], 1e-12) << j;
    EXPECT_EQ(b.rq.marks[c.side], 0);  // the row's own mark is given back
  }
}

// A row marked as a GUB link goes to the link rule: the binaries whose
// literal would push the linked column past its bound are fixed at 0, and
// every point of the row stays in the box.
TEST_F(ProbeProp, GubLinkRowsUseTheLinkRule) {
  ProbeBox b;
  b.types = "BBBBBC";
  b.rows = {{{1, 2, 3, 4, 5, -1}, 'E', 0}};  // y = x0 + 2 x1 + ... + 5 x4, at most one x at 1
  b.lower = {0, 0, 0, 0, 0, 2.5};
  b.upper = {1, 1, 1, 1, 1, 10};
  b.clique_list = {{1, 2, 3, 4, 5}};
  b.ranges = {1e76};
  ASSERT_TRUE(b.finish(env));
  GubLinkSet *set = nullptr;
  ASSERT_EQ(gub_link_set_create(6, 1, 1, 5, &set), 0);
  set->link_row[0] = 0;
  set->row_link[0] = 0;
  set->link_flags[0] = GUB_LINK_LE | GUB_LINK_GE | GUB_LINK_ALL_PLAIN | GUB_LINK_COEF_POS;
  set->link_const[0] = 0;
  set->link_pol_offset[0] = 0;
  b.w.gub = set;
  int bad = 0;
  int64_t fixed = 0, tightened = 0;
  for (int side = 0; side < 2 && !bad; ++side) probe_row_side(&b.w, 0, side, &b.rq, &b.lq, &bad, &fixed, &tightened);
  EXPECT_EQ(bad, 0);
  // y >= 2.5 needs the one binary at 1 to have coefficient 3 or more: a
  // rule on the row alone, without the clique, finds nothing here.
  EXPECT_EQ(b.upper[0], 0.0);
  EXPECT_EQ(b.upper[1], 0.0);
  EXPECT_EQ(fixed, 2);
  for (int32_t j = 2; j < 5; ++j) EXPECT_EQ(b.upper[j], 1.0) << j;
  // The row's points y = 3, 4, 5 stay in the box.
  EXPECT_GE(b.lower[5], 2.5);
  EXPECT_LE(b.lower[5], 3.0);
  EXPECT_GE(b.upper[5], 5.0);
  gub_link_set_free(&set);
}

// Rows left to the clause store carry no activity and never move or
// propagate; the others are maintained over the restricted matrix.
TEST_F(ProbeProp, UntrackedRowsStayOutOfTheActivities) {
  ProbeBox b;
  b.types = "BBBBBBBBBBC";
  std::vector<double> cover(11, 1.0), knap = {3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  cover[10] = 0;
  b.rows = {{cover, 'G', 1}, {knap, 'L', 3}};
  b.lower.assign(11, 0.0);
  b.upper.assign(11, 1.0);
  b.lower[10] = -kInf;
  ASSERT_TRUE(b.finish(env));
  // Row 0 is a covering clause of ten entries; row 1 a mixed row.
  std::vector<int32_t> classes = {0, 15};
  b.w.view.row_class_a = classes.data();
  std::vector<int64_t> rcol_begin(12, 0);
  for (int32_t j = 0; j <= 11; ++j) rcol_begin[j] = b.col_begin[j];
  b.w.view.rcol_begin = rcol_begin.data();
  b.w.view.rcol_rows = b.col_rows.data();
  b.w.view.rcol_values = b.col_values.data();
  probe_activities_init(&b.w, 0);
  EXPECT_EQ(b.inf_min[0], kProbeRowUntracked);
  EXPECT_EQ(b.act_max[0], 0.0);
  EXPECT_EQ(b.inf_min[1], 1);
  int bad = -1;
  probe_set_bound(&b.w, &b.rq, &b.lq, 0, 'L', 1.0, &bad, nullptr, nullptr);
  probe_set_bound(&b.w, &b.rq, &b.lq, 10, 'L', -1.0, &bad, nullptr, nullptr);
  EXPECT_EQ(b.inf_min[0], kProbeRowUntracked);
  EXPECT_EQ(b.inf_max[0], kProbeRowUntracked);
  EXPECT_EQ(b.act_min[0], 0.0);
  EXPECT_EQ(b.inf_min[1], 0);
  EXPECT_NEAR(b.act_min[1], 2.0, 1e-12);
  probe_row_side(&b.w, 0, 1, &b.rq, &b.lq, &bad, nullptr, nullptr);
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(b.inf_max[0], kProbeRowUntracked);
  // The undo of the activities leaves the untracked row alone as well.
  probe_undo_activities(&b.w);
  prop_rev_undo(&b.rev_lower, &b.ticks);
  EXPECT_EQ(b.inf_min[0], kProbeRowUntracked);
  EXPECT_EQ(b.inf_min[1], 1);
  EXPECT_NEAR(b.act_min[1], 0.0, 1e-12);  // the term of the infinite bound leaves the sum
  probe_activities_init(&b.w, 1);
  EXPECT_EQ(b.inf_min[0], 0);
  EXPECT_NEAR(b.act_max[0], 10.0, 1e-12);
}

// The implication pass reads the learned table before the given one,
// applies only premises that hold and skips implied row slacks.
TEST_F(ProbeProp, ImplicationsFollowTheTrails) {
  ProbeBox b;
  b.types = "BBIC";
  b.rows = {{{1, 1, 1, 1}, 'L', 100}};
  b.lower = {0, 0, 0, 0};
  b.upper = {1, 1, 10, 10};
  b.want_implications();
  ASSERT_TRUE(b.finish(env));
  ImplicationTable *learned = nullptr;
  ASSERT_EQ(impl_table_alloc(&learned, 1, 4, 16, 1000, &b.ticks), 0);
  ASSERT_EQ(impl_add(b.impls, nullptr, nullptr, 0, 2, 'I', 6, 'U', 1, 0), 0);     // x0 = 1 => w <= 6
  ASSERT_EQ(impl_add(learned, nullptr, nullptr, 0, 2, 'I', 4, 'U', 1, 0), 0);     // x0 = 1 => w <= 4
  ASSERT_EQ(impl_add(b.impls, nullptr, nullptr, 0, 3, 'C', 2.5, 'L', 1, 0), 0);   // x0 = 1 => c >= 2.5
  ASSERT_EQ(impl_add(b.impls, nullptr, nullptr, 0, 4, 'C', 0.0, 'U', 1, 0), 0);   // x0 = 1 => slack <= 0
  ASSERT_EQ(impl_add(b.impls, nullptr, nullptr, 1, 3, 'C', 1.0, 'U', 0, 0), 0);   // x1 = 0 => c <= 1
  b.w.new_impls = learned;
  int bad = -1;
  int64_t fixed = 0, tightened = 0;
  probe_apply_bound(&b.w, 0, 'L', 1.0, &b.rq, &b.lq, 1, &bad, &fixed, &tightened);
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(b.upper[2], 4.0);
  EXPECT_EQ(b.lower[3], 2.5);
  EXPECT_EQ(b.upper[4], kInf);   // row slack untouched
  EXPECT_EQ(b.upper[3], 10.0);   // x1 was never fixed at 0
  EXPECT_EQ(fixed, 1);
  EXPECT_EQ(tightened, 2);
  // x1 on the upper trail with its bound written back unchanged is no premise.
  prop_rev_set(&b.rev_upper, 1, 1.0);
  probe_implication_pass(&b.w, &b.rq, &b.lq, &bad, nullptr, nullptr);
  EXPECT_EQ(b.upper[3], 10.0);
  b.w.new_impls = nullptr;
  impl_table_free(&learned);
}

// Indicators activated by a fixing of their binary bound their column.
TEST_F(ProbeProp, IndicatorFixings) {
  struct Case {
    const char *what;
    char fix;           // 'L': binary to 1, 'U': to 0
    int32_t active;     // value of the binary that activates
    char sense;
    char type;
    double rhs;
    double want_lower, want_upper;
  };
  const Case cases[] = {
      {"at 1, integer <=", 'L', 1, 'L', 'I', 4.7, -10, 4},
      {"at 1, integer =", 'L', 1, 'E', 'I', 3.0000001, 3, 3},
      {"at 0, continuous >=", 'U', -1, 'G', 'C', 2.5, 2.5, 10},
      {"inactive value", 'L', -1, 'L', 'I', 4.7, -10, 10},
      {"right-hand side too large", 'L', 1, 'L', 'I', 3e9, -10, 10},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ProbeBox b;
    b.types = std::string("B") + c.type;
    b.lower = {0, -10};
    b.upper = {1, 10};
    ASSERT_TRUE(b.finish(env));
    const int32_t ind_col = 1, ind_binary = 0, active = c.active;
    const char sense = c.sense;
    const double rhs = c.rhs;
    const int32_t col_ind_begin[3] = {0, 1, 1};
    const int32_t col_ind_list[1] = {0};
    PropWork &v = b.w.view;
    v.ind_count = 1;
    v.ind_col = &ind_col;
    v.ind_binary = &ind_binary;
    v.ind_sense = &sense;
    v.ind_rhs = &rhs;
    v.ind_active = &active;
    v.col_ind_begin = col_ind_begin;
    v.col_ind_list = col_ind_list;
    int bad = -1;
    probe_apply_bound(&b.w, 0, c.fix, c.fix == 'L' ? 1.0 : 0.0, &b.rq, &b.lq, 0, &bad, nullptr, nullptr);
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(b.lower[1], c.want_lower);
    EXPECT_EQ(b.upper[1], c.want_upper);
  }
}

// probe_apply_list: the direct changes, the mark between them and what
// propagation found, and infeasibility with empty queues.
TEST_F(ProbeProp, ApplyListMarksTheDirectChanges) {
  ProbeBox b;
  b.types = "BBB";
  b.rows = {{{3, 2, 1}, 'L', 3}};
  b.lower = {0, 0, 0};
  b.upper = {1, 1, 1};
  ASSERT_TRUE(b.finish(env));
  const int32_t cols[1] = {0};
  const char senses[1] = {'L'};
  const double values[1] = {1.0};
  int bad = -1;
  int64_t fixed = 0;
  probe_apply_list(&b.w, &b.rq, &b.lq, 1, cols, senses, values, 0, &bad, &fixed, nullptr);
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(fixed, 3);
  EXPECT_EQ(b.rev_lower.protected_len, 1);
  EXPECT_EQ(b.rev_upper.protected_len, 0);
  EXPECT_EQ(b.rev_upper.trail_len, 2);
  EXPECT_TRUE(prop_queue_empty(&b.rq) && prop_queue_empty(&b.lq));
  // The same row with every column forced to 1 is infeasible.
  const int32_t all[3] = {0, 1, 2};
  const char up[3] = {'L', 'L', 'L'};
  const double ones[3] = {1, 1, 1};
  probe_apply_list(&b.w, &b.rq, &b.lq, 3, all, up, ones, 1, &bad, nullptr, nullptr);
  EXPECT_EQ(bad, 1);
  EXPECT_TRUE(prop_queue_empty(&b.rq) && prop_queue_empty(&b.lq));
}

// Random small integer rows and cliques: a trial of bound changes and propagation,
// checked against every integer point of the box, then undone.
TEST_F(ProbeProp, RandomTrialsDeriveValidBoundsAndUndoExactly) {
  std::mt19937 rng(20261229);
  int trials_with_consequences = 0, infeasible_trials = 0;
  for (int round = 0; round < 300; ++round) {
    const int n = 3 + static_cast<int>(rng() % 3), m = 2 + static_cast<int>(rng() % 3);
    ProbeBox b;
    for (int j = 0; j < n; ++j) {
      const bool binary = rng() % 2 == 0;
      b.types.push_back(binary ? 'B' : 'I');
      b.lower.push_back(binary ? 0 : -static_cast<double>(rng() % 3));
      b.upper.push_back(binary ? 1 : static_cast<double>(rng() % 4));
    }
    for (int i = 0; i < m; ++i) {
      ProbeBox::Row r{std::vector<double>(n, 0.0), "LGE"[rng() % 3], 0};
      double lo = 0, hi = 0;
      for (int j = 0; j < n; ++j)
        if (rng() % 4 != 0) {
          r.a[j] = static_cast<double>(static_cast<int>(rng() % 9) - 4);
          lo += std::fmin(r.a[j] * b.lower[j], r.a[j] * b.upper[j]);
          hi += std::fmax(r.a[j] * b.lower[j], r.a[j] * b.upper[j]);
        }
      r.rhs = std::round(lo + (hi - lo) * (rng() % 1000) / 1000.0);
      if (r.sense == 'E' && rng() % 2) r.sense = 'L';
      b.rows.push_back(r);
    }
    // Now and then a clique over two or three binaries, random polarities.
    std::vector<int32_t> bins;
    for (int j = 0; j < n; ++j)
      if (b.types[j] == 'B') bins.push_back(j);
    if (bins.size() >= 2 && rng() % 2) {
      std::vector<int32_t> clique;
      for (int32_t j : bins)
        if (clique.size() < 3 && rng() % 3 != 0) clique.push_back(rng() % 2 ? j + 1 : -(j + 1));
      if (clique.size() >= 2) b.clique_list.push_back(clique);
    }
    ASSERT_TRUE(b.finish(env));
    const std::vector<double> lower0 = b.lower, upper0 = b.upper;
    const std::vector<double> amin0 = b.act_min, amax0 = b.act_max;
    const std::vector<int32_t> imin0 = b.inf_min, imax0 = b.inf_max;

    // One or two direct changes within the box.
    std::vector<int32_t> cols;
    std::string senses;
    std::vector<double> values;
    for (int k = 0; k < 1 + static_cast<int>(rng() % 2); ++k) {
      const int32_t j = static_cast<int32_t>(rng() % n);
      const bool raise = rng() % 2 == 0;
      const double l = b.lower[j], u = b.upper[j];
      const double x = l + static_cast<double>(rng() % static_cast<uint32_t>(u - l + 1));
      cols.push_back(j);
      senses.push_back(raise ? 'L' : 'U');
      values.push_back(x);
    }
    // The trial box the changes define, for the enumeration.
    std::vector<double> tl(lower0.begin(), lower0.begin() + n), tu(upper0.begin(), upper0.begin() + n);
    for (size_t k = 0; k < cols.size(); ++k) {
      if (senses[k] == 'L') tl[cols[k]] = std::fmax(tl[cols[k]], values[k]);
      else tu[cols[k]] = std::fmin(tu[cols[k]], values[k]);
    }
    int bad = -1;
    probe_apply_list(&b.w, &b.rq, &b.lq, static_cast<int32_t>(cols.size()), cols.data(), senses.c_str(),
                     values.data(), rng() % 2, &bad, nullptr, nullptr);

    // Every integer point of the trial box satisfying the rows lies in the
    // propagated box; with none, the trial may be infeasible.
    bool any_point = false;
    std::vector<double> x(tl);
    bool empty_box = false;
    for (int j = 0; j < n; ++j) empty_box = empty_box || tl[j] > tu[j];
    while (!empty_box) {
      bool ok = true;
      for (int i = 0; i < m && ok; ++i) {
        double act = 0;
        for (int j = 0; j < n; ++j) act += b.rows[i].a[j] * x[j];
        const char s = b.rows[i].sense;
        const double r = b.rows[i].rhs;
        ok = (s == 'L' && act <= r + 1e-9) || (s == 'G' && act >= r - 1e-9) || (s == 'E' && std::fabs(act - r) < 1e-9);
      }
      for (const auto &clique : b.clique_list) {
        int on = 0;
        for (int32_t l : clique) on += l > 0 ? x[l - 1] > 0.5 : x[-l - 1] < 0.5;
        ok = ok && on <= 1;
      }
      if (ok) {
        any_point = true;
        ASSERT_EQ(bad, 0) << "round " << round << ": a feasible point exists";
        for (int j = 0; j < n; ++j) {
          ASSERT_GE(x[j], b.lower[j] - 1e-9) << "round " << round << " column " << j;
          ASSERT_LE(x[j], b.upper[j] + 1e-9) << "round " << round << " column " << j;
        }
      }
      int j = 0;
      while (j < n && x[j] >= tu[j]) x[j] = tl[j], ++j;
      if (j == n) break;
      x[j] += 1;
    }
    if (bad) ++infeasible_trials;
    else if (b.rev_lower.trail_len + b.rev_upper.trail_len > static_cast<int32_t>(cols.size()))
      ++trials_with_consequences;
    (void)any_point;

    // During a feasible trial the maintained activities match the bounds.
    if (!bad)
      for (int i = 0; i < m; ++i) {
        double amin, amax;
        int32_t imin, imax;
        b.fresh_activity(i, &amin, &imin, &amax, &imax);
        ASSERT_EQ(b.inf_min[i], imin);
        ASSERT_EQ(b.inf_max[i], imax);
        ASSERT_NEAR(b.act_min[i], amin, 1e-7) << "round " << round << " row " << i;
        ASSERT_NEAR(b.act_max[i], amax, 1e-7) << "round " << round << " row " << i;
      }

    probe_undo_activities(&b.w);
    prop_rev_undo(&b.rev_lower, &b.ticks);
    prop_rev_undo(&b.rev_upper, &b.ticks);
    ASSERT_EQ(b.lower, lower0) << "round " << round;
    ASSERT_EQ(b.upper, upper0) << "round " << round;
    ASSERT_EQ(b.inf_min, imin0);
    ASSERT_EQ(b.inf_max, imax0);
    for (int i = 0; i < m; ++i) {
      ASSERT_NEAR(b.act_min[i], amin0[i], 1e-9) << "round " << round << " row " << i;
      ASSERT_NEAR(b.act_max[i], amax0[i], 1e-9) << "round " << round << " row " << i;
    }
  }
  // The sample exercises both propagation and infeasible trials.
  EXPECT_GT(trials_with_consequences, 20);
  EXPECT_GT(infeasible_trials, 5);
}

}  // namespace
