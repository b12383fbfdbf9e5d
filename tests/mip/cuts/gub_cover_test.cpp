// GUB covers: the generator on hand-made knapsacks over hand-made clique
// tables and on random small ones, every cut checked at every 0/1 point
// that satisfies the row and the cliques (enumeration) and at the LP point;
// the neutral state of the work arrays between calls; the tolerance codes of
// the dispatcher; and the root marking of row sides with clique structure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "../../test_data.h"
#include "hand_kernel.h"
#include "kernel_fixture.h"
#include "mip/cuts/clique_detection.h"
#include "mip/cuts/cut_cleanup.h"
#include "mip/cuts/cut_kernel.h"
#include "mip/cuts/gen_gub_cover.h"
#include "mip/prop/binary_row_knapsacks.h"
#include "mip/prop/clique_table.h"
#include "mip/prop/row_classes.h"
#include "mip/run/search_setup.h"
#include "mip/run/solve_record.h"
#include "model/edit.h"
#include "model/problem.h"

namespace {

// Literals as the clique table codes them.
int32_t on(int32_t j) { return j + 1; }
int32_t off(int32_t j) { return -(j + 1); }

using Cliques = std::vector<std::vector<int32_t>>;

CliqueTable *make_table(int32_t n, const Cliques &cliques) {
  CliqueTable *t = nullptr;
  TickCounter ticks{};
  EXPECT_EQ(clique_table_create(&t, n, 1, &ticks), 0);
  for (const auto &c : cliques)
    EXPECT_EQ(clique_table_add(t, int32_t(c.size()), c.data(), CLIQUE_KIND_PACKING, nullptr, &ticks), 0);
  return t;
}

bool literal_true(int32_t lit, uint32_t point) {
  const int32_t j = clique_literal_column(lit);
  const bool one = (point >> j) & 1u;
  return lit > 0 ? one : !one;
}

// A knapsack row sum row[j] x_j <= rhs over binaries 0..n-1 (n = x.size()),
// the cliques holding at most one true literal each, and the LP point.
struct GubProblem {
  std::vector<double> row;
  double rhs;
  Cliques cliques;
  std::vector<double> x;
};

// The generator's answer on a problem, with the checks every cut must pass.
struct GubOutcome {
  int status = -1;
  bool cut = false;
  std::map<int32_t, double> terms;
  double rhs = 0, efficacy = 0, violation = 0;
  int32_t tag = 0;
  bool neutral = true;  // work arrays back in their between-call state
};

// Fails the test when a 0/1 point of the row and the cliques violates the
// cut, naming it.
void expect_valid(const GubProblem &p, const std::map<int32_t, double> &terms, double rhs, const std::string &name) {
  const int32_t n = int32_t(p.x.size());
  for (uint32_t point = 0; point < (1u << n); ++point) {
    double lhs = 0;
    for (int32_t j = 0; j < n; ++j) lhs += ((point >> j) & 1u) ? p.row[j] : 0.0;
    if (lhs > p.rhs + 1e-9) continue;
    bool clique_ok = true;
    for (const auto &c : p.cliques) {
      int32_t ones = 0;
      for (int32_t lit : c) ones += literal_true(lit, point) ? 1 : 0;
      clique_ok = clique_ok && ones <= 1;
    }
    if (!clique_ok) continue;
    double cut = 0;
    for (const auto &[j, a] : terms) cut += ((point >> j) & 1u) ? a : 0.0;
    ASSERT_LE(cut, rhs + 1e-9) << name << ": feasible point " << point << " cut off";
  }
}

GubOutcome run_generator(Environment *env, const GubProblem &p, double tol, int32_t base_tag = 0,
                         int repeat = 1) {
  std::vector<HandColumn> cols;
  for (double v : p.x) cols.push_back(HandColumn{0, 1, 'B', -1, v});
  HandKernel hk(cols);
  MipSolveRecord rec{};
  rec.cliques = make_table(int32_t(p.x.size()), p.cliques);
  HeldRow base(hk.get()), cut(hk.get());
  std::vector<int32_t> idx;
  for (int32_t j = 0; j < int32_t(p.row.size()); ++j) idx.push_back(j);
  base.set(idx, p.row, p.rhs, base_tag);
  GubOutcome out;
  for (int r = 0; r < repeat; ++r)
    out.status = gub_cover_generate(env, &rec, hk.get(), base, hk.x(), tol, cut, &out.efficacy);
  out.cut = cut_row_nnz(cut) > 0;
  out.terms = cut.terms();
  out.rhs = cut_row_rhs(cut);
  out.tag = cut_row_tag(cut);
  TickCounter ticks{};
  if (out.cut) out.violation = cut_row_violation(cut, hk.x(), &ticks);
  const CutKernelWork *k = hk.get();
  if (k->families & CUT_FAMILY_GUB) {
    const int32_t *set_of = cut_kernel_slot<int32_t>(k, 3);
    const int32_t *counts = cut_kernel_slot<int32_t>(k, 16);
    for (int32_t j = 0; j < k->ncols; ++j) out.neutral = out.neutral && set_of[j] == -2;
    for (int32_t c = 0; c < k->cap_gub; ++c) out.neutral = out.neutral && counts[c] == 0;
  }
  clique_table_free(&rec.cliques);
  return out;
}

class GubCoverTest : public MipTest {};

struct GubCase {
  const char *name;
  GubProblem problem;
  bool cut;
  std::map<int32_t, double> terms;  // the expected cut when given
  double cut_rhs;
};

// Row 3x0 + 3x1 + 2x2 + 2x3 <= 4 over the sets {x0, x1} and {x2, x3}: no
// item of one set fits with one of the other, so at most one item is 1.
const std::vector<double> kTwoSetRow{3, 3, 2, 2};
const Cliques kTwoSets{{on(0), on(1)}, {on(2), on(3)}};

TEST_F(GubCoverTest, HandKnapsacksGiveValidViolatedCutsOrNone) {
  const std::vector<GubCase> cases{
      // Nonnegative weights in both sets: no member stands for a set's
      // slack, the cut keeps right-hand side |C| - 1 and positive terms.
      {"two sets, nonnegative weights", {kTwoSetRow, 4, kTwoSets, {0.5, 0.3, 0.4, 0.2}}, true,
       {{0, 1}, {1, 1}, {2, 1}, {3, 1}}, 1},
      // x0 + x1 >= 1 through the complement literals: the set is rewritten
      // over 1 - x0, 1 - x1, whose weights are negative, so 1 - x0 becomes
      // the set's slack x0 + x1 - 1, lifted to 1 beside the cover x2, x3.
      {"complemented members", {{1, 1, 3, 3}, 4, {{off(0), off(1)}}, {0.7, 0.6, 0.45, 0.45}}, true,
       {{0, 1}, {1, 1}, {2, 1}, {3, 1}}, 2},
      // A negative row coefficient: the item is complemented in the
      // knapsack, a set of its own whose member is its slack.
      {"complemented singleton", {{3, 3, 2, 2, -2}, 2, kTwoSets, {0.5, 0.3, 0.4, 0.2, 0.7}}, true, {}, 0},
      // x0 <= x1: the clique {x0, 1 - x1} gives a set whose slack is
      // lifted to 0; {x2, x3} never fits, so x2 and x3 are sets of their own.
      {"mixed literals in one clique", {{1, 1, 3, 3}, 4, {{on(0), off(1)}, {on(2), on(3)}}, {0.6, 0.7, 0.5, 0.4}},
       true, {{0, 1}, {2, 1}, {3, 1}}, 1},
      {"items share no clique", {kTwoSetRow, 4, {{on(0), on(4)}, {on(2), on(5)}}, {0.5, 0.3, 0.4, 0.2, 0.5, 0.5}},
       false, {}, 0},
      {"clique pairs never fit", {{3, 3, 1}, 4, {{on(0), on(1)}}, {0.6, 0.6, 0.5}}, false, {}, 0},
      {"no clique at all", {kTwoSetRow, 4, {}, {0.5, 0.3, 0.4, 0.2}}, false, {}, 0},
      {"values within 1e-6 of 0 or 1", {kTwoSetRow, 4, kTwoSets, {1 - 5e-7, 0, 4e-7, 1}}, false, {}, 0},
      {"violation below the tolerance", {kTwoSetRow, 4, kTwoSets, {0.3, 0.25, 0.3, 0.2}}, false, {}, 0},
  };
  for (const GubCase &c : cases) {
    SCOPED_TRACE(c.name);
    const GubOutcome out = run_generator(env, c.problem, 0.1, 7);
    ASSERT_EQ(out.status, 0);
    EXPECT_TRUE(out.neutral);
    ASSERT_EQ(out.cut, c.cut);
    if (!out.cut) {
      EXPECT_EQ(out.efficacy, 0);
      continue;
    }
    expect_valid(c.problem, out.terms, out.rhs, c.name);
    EXPECT_GE(out.violation, 0.1 - 1e-9);
    EXPECT_NEAR(out.efficacy, out.violation, 1e-9);
    EXPECT_EQ(out.tag, 8);
    if (!c.terms.empty()) expect_cut_terms(out.terms, c.terms, out.rhs, c.cut_rhs);
  }
}

// The dispatcher's tolerance codes reach the generator as 0.1 and 0.01: a
// cut violated by 0.05 passes only the tight one.
TEST_F(GubCoverTest, ToleranceCodesThroughTheDispatcher) {
  std::vector<HandColumn> cols;
  for (double v : {0.3, 0.25, 0.3, 0.2}) cols.push_back(HandColumn{0, 1, 'B', -1, v});
  HandKernel hk(cols);
  MipSolveRecord rec{};
  rec.cliques = make_table(4, kTwoSets);
  HeldRow base(hk.get()), cut(hk.get());
  base.set({0, 1, 2, 3}, kTwoSetRow, 4);
  double divisor = 0, violation = 0;
  for (const auto &[tol, expect_cut] : {std::pair{kCutTolDefault, false}, std::pair{kCutTolTight, true}}) {
    ASSERT_EQ(cut_kernel_dispatch(env, &rec, hk.get(), base, hk.x(), nullptr, 0.5, tol, nullptr, nullptr, 0, cut,
                                  &divisor, &violation),
              0);
    EXPECT_EQ(cut_row_nnz(cut) > 0, expect_cut);
    if (expect_cut) EXPECT_NEAR(violation, 0.05, 1e-9);
    else EXPECT_EQ(violation, 0);
  }
  clique_table_free(&rec.cliques);
}

// A base row taken from a kernel row carries the row's slack: as the row
// ('L', slack at its lower bound 0) it is the knapsack of the hand case;
// negated, the slack would have to sit at its infinite upper bound, so there
// is no knapsack and no cut.
TEST_F(GubCoverTest, BaseRowFromAKernelRowInBothOrientations) {
  std::vector<HandColumn> cols;
  for (double v : {0.5, 0.3, 0.4, 0.2}) cols.push_back(HandColumn{0, 1, 'B', -1, v});
  HandKernel hk(cols, {HandRow{{0, 1, 2, 3}, kTwoSetRow, 'L', 4, 3}});
  MipSolveRecord rec{};
  rec.cliques = make_table(4, kTwoSets);
  HeldRow base(hk.get()), cut(hk.get());
  TickCounter ticks{};
  for (double t : {1.0, -1.0}) {
    cut_row_clear(base, &ticks);
    cut_row_add_kernel_row(base, hk.get(), 0, &ticks, t);
    double eff = 0;
    ASSERT_EQ(gub_cover_generate(env, &rec, hk.get(), base, hk.x(), 0.1, cut, &eff), 0);
    if (t > 0) {
      expect_cut_terms(cut.terms(), {{0, 1}, {1, 1}, {2, 1}, {3, 1}}, cut_row_rhs(cut), 1);
      EXPECT_EQ(cut_row_tag(cut), 4);
      EXPECT_NEAR(eff, 0.4, 1e-9);
    } else {
      EXPECT_EQ(cut_row_nnz(cut), 0);
      EXPECT_EQ(eff, 0);
    }
  }
  clique_table_free(&rec.cliques);
}

// Missing pieces answer with a status or no cut, never a crash.
TEST_F(GubCoverTest, BadInputAndTooManyItems) {
  std::vector<HandColumn> cols(4, HandColumn{0, 1, 'B', -1, 0.5});
  HandKernel hk(cols);
  HeldRow base(hk.get()), cut(hk.get());
  base.set({0, 1, 2, 3}, kTwoSetRow, 4);
  double eff = 1;
  EXPECT_EQ(gub_cover_generate(env, nullptr, nullptr, base, hk.x(), 0.1, cut, &eff), ZRVERR_NULL_POINTER);
  EXPECT_EQ(eff, 0);
  EXPECT_EQ(gub_cover_generate(env, nullptr, hk.get(), base, hk.x(), 0.1, nullptr, &eff), ZRVERR_NULL_POINTER);
  // Without a record there is no clique table: no cut.
  EXPECT_EQ(gub_cover_generate(env, nullptr, hk.get(), base, hk.x(), 0.1, cut, &eff), 0);
  EXPECT_EQ(cut_row_nnz(cut), 0);

  // 501 items in pairs of cliques: not examined.
  const int32_t n = kGubCoverMaxItems + 1;
  GubProblem big;
  for (int32_t j = 0; j < n; ++j) big.row.push_back(2 + (j % 3)), big.x.push_back(0.5);
  for (int32_t j = 0; j + 1 < n; j += 2) big.cliques.push_back({on(j), on(j + 1)});
  big.rhs = 5;
  std::vector<HandColumn> bcols;
  for (double v : big.x) bcols.push_back(HandColumn{0, 1, 'B', -1, v});
  HandKernel bk(bcols);
  MipSolveRecord rec{};
  rec.cliques = make_table(n, big.cliques);
  HeldRow bbase(bk.get()), bcut(bk.get());
  std::vector<int32_t> idx;
  for (int32_t j = 0; j < n; ++j) idx.push_back(j);
  bbase.set(idx, big.row, big.rhs);
  EXPECT_EQ(gub_cover_generate(env, &rec, bk.get(), bbase, bk.x(), 0.1, bcut, &eff), 0);
  EXPECT_EQ(cut_row_nnz(bcut), 0);
  // One item fewer is examined and cut.
  bbase.set(std::vector<int32_t>(idx.begin(), idx.end() - 1), std::vector<double>(big.row.begin(), big.row.end() - 1),
            big.rhs);
  EXPECT_EQ(gub_cover_generate(env, &rec, bk.get(), bbase, bk.x(), 0.1, bcut, &eff), 0);
  EXPECT_GT(cut_row_nnz(bcut), 0);
  clique_table_free(&rec.cliques);
}

// A small deterministic generator.
struct Draw {
  uint64_t s;
  uint64_t next() {
    uint64_t z = (s += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  int32_t below(int32_t k) { return int32_t(next() % uint64_t(k)); }
  double unit() { return double(next() >> 11) * 0x1.0p-53; }
};

// Random knapsacks of 4 to 9 binaries (some negative coefficients) over 1 to
// 3 random cliques (some complement literals, overlapping), at random LP
// points, at both tolerances; every cut is checked by enumeration, and the
// same kernel serves every call of a trial so stale work arrays would show.
TEST_F(GubCoverTest, RandomKnapsacksAgainstEnumeration) {
  Draw d{20261229};
  int32_t cuts = 0, with_slack_terms = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    GubProblem p;
    const int32_t n = 4 + d.below(6);
    double positive = 0;
    for (int32_t j = 0; j < n; ++j) {
      double a = 1 + d.below(9);
      if (d.below(6) == 0) a = -a;
      else positive += a;
      p.row.push_back(a);
      const double r = d.unit();
      p.x.push_back(r < 0.15 ? 0.0 : r < 0.25 ? 1.0 : 0.05 + 0.9 * d.unit());
    }
    p.rhs = 1 + d.below(int32_t(positive / 2) + 1);
    const int32_t nc = 1 + d.below(3);
    for (int32_t c = 0; c < nc; ++c) {
      const int32_t size = 2 + d.below(3);
      std::vector<int32_t> lits;
      std::vector<bool> used(n, false);
      for (int32_t t = 0; t < size; ++t) {
        const int32_t j = d.below(n);
        if (used[j]) continue;
        used[j] = true;
        lits.push_back(d.below(5) == 0 ? off(j) : on(j));
      }
      if (lits.size() >= 2) p.cliques.push_back(lits);
    }
    for (double tol : {0.1, 0.01}) {
      const GubOutcome out = run_generator(env, p, tol, 0, 2);
      ASSERT_EQ(out.status, 0);
      ASSERT_TRUE(out.neutral) << "trial " << trial;
      if (!out.cut) continue;
      ++cuts;
      for (const auto &[j, a] : out.terms) with_slack_terms += a < 0 ? 1 : 0;
      expect_valid(p, out.terms, out.rhs, "trial " + std::to_string(trial));
      if (HasFatalFailure()) return;
      ASSERT_GE(out.violation, tol - 1e-9) << "trial " << trial;
    }
  }
  // The draws must reach the generator's cuts, also those with negative
  // terms (complements and set slacks).
  EXPECT_GT(cuts, 200);
  EXPECT_GT(with_slack_terms, 10);
}

// The marking over a model: rows
//   0  x0 + x1 + 2x4 + 2x5 <= 3         {x0, x1} holds a fitting pair: L side
//   1  -x2 - x3 - 2x4 - 2x5 >= -3       the same on the G side
//   2  x0 + x1 + 2x4 + x5 = 2           both sides
//   3  x2 + 2x4 + x5 <= 2               one item per clique: nothing
//   4  3x0 + 3x1 + x4 <= 4              {x0, x1} never fits: nothing
class GubMarkTest : public MipTest {
 protected:
  MipSolveRecord *rec = nullptr;
  void TearDown() override {
    mipdata_solve_record_free(env, &rec);
    MipTest::TearDown();
  }
  void build() {
    const int n = 6;
    std::vector<double> obj(n, -1.0), lo(n, 0.0), hi(n, 1.0);
    std::vector<char> types(n, 'B');
    ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), lo.data(), hi.data(), types.data(), nullptr), 0);
    add_row({{0, 1}, {1, 1}, {4, 2}, {5, 2}}, 'L', 3);
    add_row({{2, -1}, {3, -1}, {4, -2}, {5, -2}}, 'G', -3);
    add_row({{0, 1}, {1, 1}, {4, 2}, {5, 1}}, 'E', 2);
    add_row({{2, 1}, {4, 2}, {5, 1}}, 'L', 2);
    add_row({{0, 3}, {1, 3}, {4, 1}}, 'L', 4);
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    int st = 0;
    rec = mipdata_solve_record_create(env, lp, &st);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(mipdata_search_setup(env, lp, rec), 0);
    ASSERT_EQ(dom_row_flags_init(env, lp, rec), 0);
  }
};

TEST_F(GubMarkTest, MarksSidesWithFittingCliquePairs) {
  build();
  int32_t count = -1;
  // No clique table: nothing marked.
  clique_table_free(&rec->cliques);
  ASSERT_EQ(gub_cover_mark_rows(env, lp, rec, &count), 0);
  EXPECT_EQ(count, 0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(rec->row_flags[i] & (ROW_GUB_LE | ROW_GUB_GE), 0);

  rec->cliques = make_table(6, {{on(0), on(1)}, {on(2), on(3)}});
  ASSERT_EQ(gub_cover_mark_rows(env, lp, rec, &count), 0);
  const std::vector<int32_t> expected{ROW_GUB_LE, ROW_GUB_GE, ROW_GUB_LE | ROW_GUB_GE, 0, 0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(rec->row_flags[i] & (ROW_GUB_LE | ROW_GUB_GE), expected[i]) << "row " << i;
  EXPECT_EQ(count, 4);
  // The other bits are the classification's: untouched.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(rec->row_flags[i] & ~(ROW_GUB_LE | ROW_GUB_GE) & 0x3f, 0) << "row " << i;
}

// The pair test on its own: the lightest weight per clique, the capacity
// with its slack, the 500-item limit, and the scratch restored.
TEST(GubPairTest, LightestPairAgainstCapacity) {
  CliqueTable *t = make_table(4, {{on(0), on(1), off(2)}, {on(3), on(2)}});
  std::vector<double> lightest(2, 1e75);
  std::vector<int32_t> touched(2);
  struct Case {
    std::vector<int32_t> cols;
    std::vector<double> w;
    double capacity;
    int32_t found;
  } cases[] = {
      {{0, 1, 3}, {3, 2, 4}, 5, 1},           // 3 + 2 in the first clique
      {{0, 1, 3}, {3, 2, 4}, 5 - 1e-9, 0},    // just short
      {{0, 1, 3}, {3, 2, 4}, 5 - 1e-11, 1},   // within the slack
      {{0, 3}, {3, 4}, 100, 0},               // no clique holds both
      {{0, 2}, {1, 1}, 2, 1},                 // through the complement list of column 2
  };
  for (const Case &c : cases) {
    int32_t found = -1;
    ASSERT_EQ(gub_knapsack_has_clique_pair(int32_t(c.cols.size()), c.cols.data(), c.w.data(), lightest.data(),
                                           touched.data(), t, c.capacity, &found, nullptr),
              0);
    EXPECT_EQ(found, c.found) << c.capacity;
    EXPECT_EQ(lightest[0], 1e75);
    EXPECT_EQ(lightest[1], 1e75);
  }
  std::vector<int32_t> many(kGubCoverMaxItems + 1, 0);
  std::vector<double> weights(kGubCoverMaxItems + 1, 0.0);
  int32_t found = -1;
  EXPECT_EQ(gub_knapsack_has_clique_pair(int32_t(many.size()), many.data(), weights.data(), lightest.data(),
                                         touched.data(), t, 10, &found, nullptr),
            0);
  EXPECT_EQ(found, 0);
  clique_table_free(&t);
}

// MIPLIB 3 models with knapsack rows over clique structure. The optimum is
// solved on a copy, checked on the original rows and bounds and against the
// published value; every GUB cover the generator derives from a model row,
// in either orientation, at a fractional point over the clique table the
// rows give must keep it.
class GubMiplibTest : public KernelFixture {};

// The largest violation of the original rows, bounds and integrality at x.
double original_infeasibility(const LpData *d, const std::vector<double> &x) {
  std::vector<double> activity(d->nrows, 0.0);
  double worst = 0;
  for (int32_t j = 0; j < d->ncols; ++j) {
    for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) activity[d->matind[p]] += d->matval[p] * x[j];
    worst = std::max({worst, d->lb[j] - x[j], x[j] - d->ub[j]});
    if (d->ctype && d->ctype[j] != 'C') worst = std::max(worst, std::fabs(x[j] - std::round(x[j])));
  }
  for (int32_t i = 0; i < d->nrows; ++i) {
    const double r = activity[i] - d->rhs[i];
    worst = std::max(worst, d->sense[i] == 'L' ? r : d->sense[i] == 'G' ? -r : std::fabs(r));
  }
  return worst;
}

TEST_F(GubMiplibTest, CutsOnModelRowsKeepTheOptimum) {
  int32_t cuts = 0, models = 0;
  for (const std::string name : {"p0033", "p0201", "lseu", "mod008", "p0548"}) {
    SCOPED_TRACE(name);
    if (!MipTest::load(name)) continue;
    ++models;
    const double published = miplib3_optimum(name);
    ASSERT_FALSE(std::isnan(published));
    const int32_t n = lp->data->ncols;
    std::vector<double> best(n);
    {
      int st = 0;
      ZRVLPptr copy = ZRVcreateprob(env, &st, name.c_str());
      ASSERT_EQ(ZRVreadcopyprob(env, copy, data_path(miplib3_file(name)).c_str(), nullptr), 0);
      ASSERT_EQ(ZRVmipopt(env, copy), 0) << errors;
      double obj = 0;
      ASSERT_EQ(ZRVgetobjval(env, copy, &obj), 0);
      ASSERT_NEAR(obj, published, 1e-6 * std::max(1.0, std::fabs(published)));
      ASSERT_EQ(ZRVgetx(env, copy, best.data(), 0, n - 1), 0);
      ZRVfreeprob(env, &copy);
    }
    ASSERT_LE(original_infeasibility(lp->data, best), 1e-6);
    setup();
    ASSERT_EQ(mipdata_row_class_build(env, lp, rec), 0);
    ASSERT_EQ(clique_table_build(env, lp, rec, nullptr), 0);
    if (clique_table_count(rec->cliques) == 0) {
      mipdata_solve_record_free(env, &rec);
      continue;
    }
    // A fractional point pulled towards the optimum.
    Draw d{uint64_t(n)};
    point.assign(n, 0.0);
    for (int32_t j = 0; j < n; ++j) {
      const double l = lp->data->lb[j], u = lp->data->ub[j];
      point[j] = u - l < 1e10 ? 0.5 * best[j] + 0.5 * (l + (u - l) * d.unit()) : best[j];
    }
    CutKernelWork *k = load(1);
    ASSERT_NE(k, nullptr);
    HeldRow base(k), cut(k);
    TickCounter ticks{};
    for (int32_t i = 0; i < k->model_rows; ++i)
      for (double t : {1.0, -1.0}) {
        cut_row_clear(base, &ticks);
        cut_row_add_kernel_row(base, k, i, &ticks, t);
        double eff = 0;
        ASSERT_EQ(gub_cover_generate(env, rec, k, base, k->x, 0.01, cut, &eff), 0);
        if (cut_row_nnz(cut) == 0) continue;
        ++cuts;
        EXPECT_GE(eff, 0.01 - 1e-9);
        double at_best = 0;
        for (int32_t q = 0; q < cut_row_nnz(cut); ++q) {
          const int32_t j = cut_row_indices(cut)[q];
          ASSERT_LT(j, n) << "a slack left in the cut";
          at_best += cut_row_values(cut)[q] * best[j];
        }
        EXPECT_LE(at_best, cut_row_rhs(cut) + 1e-6) << "row " << i << " orientation " << t;
      }
    cut_kernel_free(&kernels.back());
    kernels.pop_back();
    mipdata_solve_record_free(env, &rec);
  }
  if (models == 0) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
  std::printf("[   INFO   ] %d GUB covers checked\n", cuts);
  EXPECT_GT(cuts, 0);
}

}  // namespace
