// Cut rows, their clean-up and the shared finishing of the row generators,
// on small kernels built by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "hand_kernel.h"
#include "mip/cuts/cut_cleanup.h"
#include "mip/cuts/cut_generators.h"
#include "mip/cuts/cut_kernel.h"
#include "mip/cuts/cut_row.h"
#include "presolve/working/column_lattice.h"

namespace {

// The map holds exactly the row's columns.
void expect_map_consistent(CutRow *r) {
  const int32_t *pos = cut_row_position_map(r, nullptr);
  int32_t present = 0;
  for (int32_t j = 0; j < r->ncols + r->nrows; ++j) {
    if (pos[j] < 0) continue;
    ++present;
    ASSERT_LT(pos[j], r->nnz);
    EXPECT_EQ(r->index[pos[j]], j);
  }
  EXPECT_EQ(present, r->nnz);
}

// Three columns x0 in [0, 3], x1 in [1, 4], x2 fixed at 2; rows
// 0: x0 + 2 x1 <= 10, 1: x0 - x2 >= -1, 2: x0 + x1 + x2 = 5.
HandKernel small_kernel() {
  return HandKernel({{0, 3, 'I'}, {1, 4, 'I'}, {2, 2, 'C'}},
                    {{{0, 1}, {1.0, 2.0}, 'L', 10.0, 0},
                     {{0, 2}, {1.0, -1.0}, 'G', -1.0, 3},
                     {{0, 1, 2}, {1.0, 1.0, 1.0}, 'E', 5.0, 0}});
}

TEST(CutRow, KernelRowOriginTagAndFixedColumns) {
  HandKernel h = small_kernel();
  HeldRow r(h.get());
  cut_row_add_kernel_row(r, h.get(), 0, nullptr, 1.0);
  int32_t i = -2;
  char s = '?';
  cut_row_origin(r, &i, &s);
  EXPECT_EQ(i, 0);
  EXPECT_EQ(s, 'L');
  EXPECT_EQ(r->nnz, 3);  // x0, x1 and the slack
  // Row 1 holds the fixed x2: its bound moves to rhs, the column never enters.
  cut_row_add_kernel_row(r, h.get(), 1, nullptr, 1.0);
  cut_row_origin(r, &i, &s);
  EXPECT_EQ(i, -1);
  EXPECT_EQ(s, 'N');
  EXPECT_EQ(cut_row_get_coef(r, 2, nullptr), 0.0);
  EXPECT_DOUBLE_EQ(r->rhs, 10.0 - 1.0 + 2.0);
  EXPECT_EQ(r->tag, 3);
  expect_map_consistent(r);

  HeldRow g(h.get());
  cut_row_add_kernel_row(g, h.get(), 0, nullptr, -1.0);
  cut_row_origin(g, &i, &s);
  EXPECT_EQ(i, 0);
  EXPECT_EQ(s, 'G');
  // The same row with the opposite multiplier cancels everything.
  cut_row_add_kernel_row(g, h.get(), 0, nullptr, 1.0);
  EXPECT_EQ(g->nnz, 0);
  EXPECT_EQ(g->origin, kCutOriginMixed);
  expect_map_consistent(g);
}

TEST(CutRow, CoefficientChangesKeepTheMap) {
  HandKernel h = small_kernel();
  HeldRow r(h.get());
  cut_row_add_coef(r, 0, nullptr, 1.0);
  cut_row_add_coef(r, 1, nullptr, 2.0);
  cut_row_add_coef(r, 3, nullptr, 3.0);
  cut_row_add_coef(r, 4, nullptr, 1e-11);  // negligible: nothing
  EXPECT_EQ(r->nnz, 3);
  cut_row_set_coef(r, 0, nullptr, 1e-11);  // removes column 0; the last entry takes its place
  EXPECT_EQ(r->nnz, 2);
  EXPECT_EQ(r->index[0], 3);
  EXPECT_EQ(cut_row_get_coef(r, 3, nullptr), 3.0);
  cut_row_add_coef(r, 1, nullptr, -2.0);  // cancels
  EXPECT_EQ(r->nnz, 1);
  expect_map_consistent(r);
  cut_row_invalidate_map(r);
  EXPECT_EQ(cut_row_get_coef(r, 3, nullptr), 3.0);  // rebuilt on lookup
  expect_map_consistent(r);
}

TEST(CutRow, StrictAddingMovesNegligibleTermsOrStops) {
  // Column 1's coefficient 1e-12 times t is negligible but not ignorable.
  struct Case {
    char sense;
    double coef;
    double lb1, ub1;
    int stopped;
    double rhs;  // after adding row 0 with t = 1
  };
  const Case cases[] = {
      {'E', 1e-12, 0, 5, 1, 4.0},          // an equation cannot absorb it
      {'L', 1e-12, 2, 5, 0, 4.0 - 2e-12},  // 'L', a > 0: at its lower bound
      {'L', -1e-12, 2, 5, 0, 4.0 + 5e-12}, // 'L', a < 0: at its upper bound
      {'L', 1e-12, -1e7, 5, 1, 4.0},       // the lower bound needed is -1e7
      {'G', 1e-12, 2, 1e7, 1, 4.0},        // 'G', a > 0 needs the upper bound
  };
  for (const Case &c : cases) {
    HandKernel h({{0, 3, 'I'}, {c.lb1, c.ub1, 'I'}}, {{{0, 1}, {1.0, c.coef}, c.sense, 4.0, 0}});
    HeldRow r(h.get());
    EXPECT_EQ(cut_row_add_kernel_row_strict(r, h.get(), 0, nullptr, 1.0), c.stopped) << c.sense << " " << c.coef;
    if (!c.stopped) EXPECT_DOUBLE_EQ(r->rhs, c.rhs);
    EXPECT_EQ(cut_row_get_coef(r, 1, nullptr), 0.0);
  }
}

TEST(CutRow, ChvatalGomoryAdding) {
  // x0 integer in [0, 3], x1 continuous in [0, 1e20]; row 2 x0 + 0.5 x1 <= 3.7.
  // Row 0's slack counts as integer: it stays in the row.
  HandKernel h({{0, 3, 'I'}, {0, 1e20, 'C'}},
               {{{0, 1}, {2.0, 0.5}, 'L', 3.7, 0, 1e20, 'I'}, {{0, 1}, {2.0, -0.5}, 'L', 3.7, 0}});
  HeldRow r(h.get());
  // Continuous x1 with positive multiple leaves at its lower bound 0; the
  // rest (2 x0 + s0) is integral, so 3.7 rounds down to 3.
  EXPECT_DOUBLE_EQ(cut_row_add_kernel_row_cg(r, h.get(), 0, nullptr, 1.0), 3.0);
  EXPECT_DOUBLE_EQ(r->rhs, 3.0);
  EXPECT_EQ(cut_row_get_coef(r, 1, nullptr), 0.0);
  // Row 1 needs x1's infinite upper bound: the row is unusable.
  HeldRow u(h.get());
  cut_row_add_kernel_row_cg(u, h.get(), 1, nullptr, 1.0);
  EXPECT_EQ(u->rhs, kCutRowUnusable);
}

TEST(CutRow, EliminationAndLatticeMapping) {
  HandKernel h = small_kernel();
  HeldRow r(h.get());
  cut_row_add_coef(r, 0, nullptr, 2.0);
  cut_row_add_coef(r, 1, nullptr, 1.0);
  // Column 1 eliminated by row 0 (coefficient 2): t = -0.5.
  std::vector<int32_t> row_of{-1, 0, -1};
  std::vector<double> coef{0, 2.0, 0};
  int32_t done = 0;
  cut_row_eliminate_by_rows(r, h.get(), 5, row_of.data(), coef.data(), &done, 0.1, 10.0, nullptr);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(cut_row_get_coef(r, 1, nullptr), 0.0);
  EXPECT_DOUBLE_EQ(cut_row_get_coef(r, 0, nullptr), 1.5);
  EXPECT_DOUBLE_EQ(cut_row_get_coef(r, 3, nullptr), -0.5);
  EXPECT_DOUBLE_EQ(r->rhs, -5.0);
  // A multiplier outside the window is not used.
  cut_row_clear(r, nullptr);
  cut_row_add_coef(r, 1, nullptr, 100.0);
  cut_row_eliminate_by_rows(r, h.get(), 5, row_of.data(), coef.data(), &done, 0.1, 10.0, nullptr);
  EXPECT_EQ(done, 0);

  // Lattice: x0 = 2 y0 + 1 maps a coefficient 4 on y0 to 2 on x0, rhs + 2.
  std::vector<double> pairs{2.0, 1.0, 1.0, 0.0};
  ColumnLattice lat{pairs.data(), 2, 2};
  cut_row_clear(r, nullptr);
  cut_row_add_coef(r, 0, nullptr, 4.0);
  cut_row_add_coef(r, 1, nullptr, 3.0);
  const int32_t origin = r->origin;
  cut_row_unmap_lattice(r, &lat, nullptr);
  EXPECT_DOUBLE_EQ(cut_row_get_coef(r, 0, nullptr), 2.0);
  EXPECT_DOUBLE_EQ(cut_row_get_coef(r, 1, nullptr), 3.0);
  EXPECT_DOUBLE_EQ(r->rhs, 2.0);
  EXPECT_EQ(r->origin, origin);
}

TEST(CutCleanup, ScalingAndSlackSubstitution) {
  HandKernel h = small_kernel();
  HeldRow r(h.get());
  cut_row_add_kernel_row(r, h.get(), 1, nullptr, 1.0);
  const int32_t origin = r->origin;
  cut_row_scale(r, nullptr, -1.0);
  EXPECT_EQ(r->origin, -origin);
  cut_row_scale(r, nullptr, -1.0);
  EXPECT_EQ(r->origin, origin);

  // 'G' row's slack with coefficient c leaves through +c times the row:
  // x0 + 2 s1 <= 4 with x0 - x2 - s1 = -1 gives 3 x0 - 2 x2 <= 2, x2 fixed
  // at 2: 3 x0 <= 6.
  cut_row_clear(r, nullptr);
  cut_row_add_coef(r, 0, nullptr, 1.0);
  cut_row_add_coef(r, 4, nullptr, 2.0);
  cut_row_set_rhs(r, 4.0);
  cut_row_substitute_slacks(r, h.get(), nullptr);
  EXPECT_EQ(r->nnz, 1);
  EXPECT_DOUBLE_EQ(cut_row_get_coef(r, 0, nullptr), 3.0);
  EXPECT_DOUBLE_EQ(r->rhs, 6.0);
  EXPECT_EQ(r->tag, 3);

  // Only fixed slacks: the row ends empty with their bounds in rhs.
  h.lb()[3] = h.ub()[3] = 1.5;
  cut_row_clear(r, nullptr);
  cut_row_add_coef(r, 3, nullptr, 2.0);
  cut_row_add_coef(r, 5, nullptr, 1.0);  // the 'E' row's slack is [0, 0]
  cut_row_set_rhs(r, 1.0);
  cut_row_substitute_slacks(r, h.get(), nullptr);
  EXPECT_EQ(r->nnz, 0);
  EXPECT_DOUBLE_EQ(r->rhs, -2.0);
}

TEST(CutCleanup, SmallAndNarrowEntries) {
  HandKernel h({{0, 4, 'I'}, {-1e20, 5, 'C'}, {0, 1e-8, 'C'}});
  HeldRow r(h.get());
  cut_row_add_coef(r, 0, nullptr, 1e-3);
  cut_row_add_coef(r, 1, nullptr, 1e-3);  // needs the infinite lower bound: stays
  cut_row_add_coef(r, 2, nullptr, 5.0);
  int32_t all = 1;
  cut_row_drop_small(r, h.get(), &all, nullptr, 0.01);
  EXPECT_EQ(all, 0);
  EXPECT_EQ(r->nnz, 2);
  EXPECT_EQ(cut_row_get_coef(r, 1, nullptr), 1e-3);

  struct Case {
    double rhs;
    double after;
    int32_t changed;
  };
  for (const Case &c : {Case{2.85, 3.0, 1}, Case{2.7, 2.7, 0}, Case{2.99999999999, 3.0, 0}}) {
    HandKernel w({{0, 4, 'I'}});
    HeldRow q(w.get());
    cut_row_add_coef(q, 0, nullptr, 1.0);
    cut_row_set_rhs(q, c.rhs);
    int32_t changed = -1;
    cut_row_drop_narrow(q, w.get(), &changed, nullptr, 0.2);
    EXPECT_DOUBLE_EQ(q->rhs, c.after) << c.rhs;
    EXPECT_EQ(changed, c.changed) << c.rhs;
  }
  // A narrow entry (range 1e-8 times 5) leaves at its bound.
  int32_t changed = 0;
  cut_row_drop_narrow(r, h.get(), &changed, nullptr, 1e-6);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(cut_row_get_coef(r, 2, nullptr), 0.0);
  expect_map_consistent(r);
}

TEST(CutCleanup, ContradictionMeasuresAndTableauTest) {
  HandKernel h({{-1e20, 5, 'C'}, {0, 1, 'B'}});
  HeldRow r(h.get());
  EXPECT_DOUBLE_EQ(cut_row_make_contradiction(r, h.get(), nullptr), -1.0);
  EXPECT_EQ(r->nnz, 1);
  EXPECT_EQ(r->index[0], 1);
  EXPECT_EQ(r->value[0], 1.0);

  double lo = 0, hi = 1;
  cut_row_clear(r, nullptr);
  cut_row_abs_range(r, &lo, &hi, nullptr);
  EXPECT_EQ(lo, 1e75);
  EXPECT_EQ(hi, 0.0);

  // x_key + 0.5 x1 = 2.25 with x1 at its upper bound 1: x_key = 1.75.
  HandKernel t({{0, 3, 'I'}, {0, 1, 'I'}, {0, 1, 'C'}});
  HeldRow tr(t.get());
  cut_row_add_coef(tr, 0, nullptr, 1.0);
  cut_row_add_coef(tr, 1, nullptr, 0.5);
  cut_row_set_rhs(tr, 2.25);
  std::vector<int32_t> status{1, 2, 0};
  double fl = 0;
  EXPECT_EQ(cut_row_tableau_fraction(tr, 0, t.lb(), t.ub(), status.data(), nullptr, 1e7, 0.01, &fl), 1);
  EXPECT_EQ(fl, 1.0);
  status[1] = 1;  // a basic column with a coefficient fails the test
  EXPECT_EQ(cut_row_tableau_fraction(tr, 0, t.lb(), t.ub(), status.data(), nullptr, 1e7, 0.01, &fl), 0);
}

TEST(CutFinish, RulesDecideWhatSurvives) {
  // x0, x1 integer in [0, 10], x2 integer with an infinite upper bound.
  HandKernel h({{0, 10, 'I', -1, 0.9}, {0, 10, 'I', -1, 0.9}, {0, 1e20, 'I', -1, 0.0}});
  auto run = [&](std::vector<double> a, double rhs, int32_t base_tag, double nu, const CutFinishRule &rule,
                 double *violation, CutRow **keep) {
    CutRow *r = nullptr;
    cut_row_create(&r, h.get(), nullptr);
    for (int32_t j = 0; j < 3; ++j) cut_row_add_coef(r, j, nullptr, a[j]);
    cut_row_set_rhs(r, rhs);
    const int kept = cutgen_finish(h.get(), base_tag, r, h.x(), nu, &rule, violation, nullptr);
    *keep = r;
    return kept;
  };
  double v = 0;
  CutRow *r = nullptr;
  // x0 + x1 <= 1 at (0.9, 0.9): violation 0.8, tag base + 1.
  EXPECT_EQ(run({1, 1, 0}, 1.0, 4, -0.001, kFinishCmir, &v, &r), 1);
  EXPECT_DOUBLE_EQ(v, 0.8);
  EXPECT_EQ(r->tag, 5);
  cut_row_free(&r);
  // Scaled to largest magnitude 1: reports U.
  EXPECT_EQ(run({4, 2, 0}, 4.0, 0, -0.001, kFinishGomory, &v, &r), 1);
  EXPECT_DOUBLE_EQ(cut_row_max_abs(r, nullptr), 1.0);
  EXPECT_NEAR(v, (4 * 0.9 + 2 * 0.9 - 4.0) / 4.0, 1e-12);
  cut_row_free(&r);
  // Range 1e5: Gomory accepts it from an untagged base row, rejects from a tagged one.
  EXPECT_EQ(run({1e5, 1, 0}, 1e5 * 0.5, 0, -0.001, kFinishGomory, &v, &r), 1);
  cut_row_free(&r);
  EXPECT_EQ(run({1e5, 1, 0}, 1e5 * 0.5, 1, -0.001, kFinishGomory, &v, &r), 0);
  EXPECT_EQ(r->nnz, 0);
  EXPECT_EQ(v, 0.0);
  cut_row_free(&r);
  // Range above 1e6: the small coefficient on a bounded column leaves...
  EXPECT_EQ(run({1e7, 1, 0}, 1e7 * 0.5, 0, -0.001, kFinishCmir, &v, &r), 1);
  EXPECT_EQ(r->nnz, 1);
  cut_row_free(&r);
  // ...and on a column whose needed bound is infinite the cut is rejected.
  EXPECT_EQ(run({1e7, 0, -1}, 1e7 * 0.5, 0, -0.001, kFinishCmir, &v, &r), 0);
  cut_row_free(&r);
  // A bound of magnitude 1e7 counts as infinite for these generators: the
  // small coefficient cannot leave at it.
  h.ub()[1] = 1e7;
  EXPECT_EQ(run({1e7, -1, 0}, 1e7 * 0.5, 0, -0.001, kFinishCmir, &v, &r), 0);
  cut_row_free(&r);
  h.ub()[1] = 10;
  // A negative nu asks |nu| per non-zero, a positive one nu in total.
  EXPECT_EQ(run({1, 1, 0}, 1.79, 0, -0.006, kFinishCmir, &v, &r), 0);  // 0.01 < 0.012
  cut_row_free(&r);
  EXPECT_EQ(run({1, 1, 0}, 1.79, 0, 0.006, kFinishCmir, &v, &r), 1);
  cut_row_free(&r);
  // An empty cut with rhs below -1e-6 becomes a contradiction row.
  EXPECT_EQ(run({0, 0, 0}, -0.5, 0, -0.001, kFinishFlowCover, &v, &r), 1);
  EXPECT_EQ(r->nnz, 1);
  EXPECT_GT(v, 0.0);
  cut_row_free(&r);
  EXPECT_EQ(run({0, 0, 0}, -1e-7, 0, -0.001, kFinishFlowCover, &v, &r), 0);
  cut_row_free(&r);
}

}  // namespace

namespace {

TEST(CutKernelLife, WorkSlotsFollowTheFamilies) {
  auto *k = static_cast<CutKernelWork *>(mem_calloc(1, sizeof(CutKernelWork)));
  ASSERT_NE(k, nullptr);
  k->ncols = 4;
  k->nrows = 3;
  k->ncols_total = 7;
  k->own_rows = 1;
  EXPECT_EQ(cut_kernel_reserve(nullptr, 0, 0, CUT_FAMILY_MIR), ZRVERR_NULL_POINTER);
  ASSERT_EQ(cut_kernel_reserve(k, 0, 0, CUT_FAMILY_MIR), 0);
  EXPECT_EQ(k->families, CUT_FAMILY_MIR);
  for (int32_t s : {1, 5, 6, 7, 8, 9, 23, 24, 25, 26, 27, 28}) EXPECT_NE(k->slot[s], nullptr) << s;
  for (int32_t s : {2, 3, 4, 14, 15, 16, 29, 30, 31, 32, 35}) EXPECT_EQ(k->slot[s], nullptr) << s;
  void *shared = k->slot[1];
  ASSERT_EQ(cut_kernel_reserve(k, 0, 0, CUT_FAMILY_KNAPSACK), 0);
  EXPECT_EQ(k->slot[1], shared);  // made once, shared by every family that lists it
  EXPECT_EQ(k->cap_pair, 8);
  EXPECT_NE(k->slot[35], nullptr);
  const int64_t *zeroed = static_cast<const int64_t *>(k->slot[32]);
  for (int32_t j = 0; j < 7; ++j) EXPECT_EQ(zeroed[j], 0);
  ASSERT_EQ(cut_kernel_reserve(k, 5, 0, CUT_FAMILY_GUB), 0);
  k->gub_cache_valid = 1;
  ASSERT_EQ(cut_kernel_reserve(k, 5, 0, CUT_FAMILY_GUB), 0);
  EXPECT_EQ(k->gub_cache_valid, 1);  // no growth keeps the cache
  ASSERT_EQ(cut_kernel_reserve(k, 12, 0, CUT_FAMILY_GUB), 0);
  EXPECT_EQ(k->cap_gub, 12);
  EXPECT_EQ(k->gub_cache_valid, 0);
  EXPECT_NE(k->slot[16], nullptr);
  EXPECT_NE(cut_kernel_owned_slot(k, 10, 64), nullptr);
  EXPECT_EQ(cut_kernel_owned_slot(k, 14, 64), nullptr);  // not a generator-owned slot
  cut_kernel_free(&k);
  EXPECT_EQ(k, nullptr);
  cut_kernel_free(&k);  // a null handle is a no-op
}

}  // namespace
