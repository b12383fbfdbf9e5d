// Pivot choice, delays and perturbation of one front, the placement of the
// delayed columns of several children, the retry ladder, the refinement's
// stop rules, the dependent-set rebuild, and the stand-alone interface's
// messages and input checks.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "indef_fixture.h"

namespace {

// One entry of the lower triangle. lower_from neither checks i >= j nor merges duplicates, so the
// caller must give each position once.
struct Entry {
  int i, j;
  double v;
};

// Lower triangle from entries (i >= j), structure kept also for zero values;
// every diagonal is present.
LowerCols lower_from(int n, std::vector<Entry> e) {
  for (int j = 0; j < n; ++j) {
    bool has = false;
    for (const Entry &x : e) has = has || (x.i == j && x.j == j);
    if (!has) e.push_back({j, j, 0.0});
  }
  // Sorting by column and then row puts the diagonal first in each column and the rows in
  // ascending order, the layout that DravoCreate insists on.
  std::sort(e.begin(), e.end(), [](const Entry &a, const Entry &b) { return std::tie(a.j, a.i) < std::tie(b.j, b.i); });
  LowerCols l;
  l.n = n;
  l.beg.assign(static_cast<size_t>(n) + 1, 0);
  for (const Entry &x : e) {
    l.ind.push_back(x.i);
    l.val.push_back(x.v);
    // Counted one slot late so that the running sum below yields starts: columns with 2, 2 and 1
    // entries give 0, 2, 4, 5.
    ++l.beg[static_cast<size_t>(x.j) + 1];
  }
  for (int j = 0; j < n; ++j) l.beg[static_cast<size_t>(j) + 1] += l.beg[static_cast<size_t>(j)];
  return l;
}

// The dense reference for the inertia and residual checks. Entries stored as explicit zeros simply
// become zeros here.
DenseSym dense_from(const LowerCols &l) {
  DenseSym d(l.n);
  for (int j = 0; j < l.n; ++j)
    for (int64_t k = l.beg[static_cast<size_t>(j)]; k < l.beg[static_cast<size_t>(j) + 1]; ++k)
      d.set(l.ind[static_cast<size_t>(k)], j, l.val[static_cast<size_t>(k)]);
  return d;
}

// A handle whose solver has a partition of our choosing (consecutive
// columns; rows given per supernode), in place of the analysis.
struct Custom {
  // Owned together with the solver hung on it and released by the destructor, so a Custom must not
  // be copied.
  DravoHandle *h = nullptr;
  Custom(const LowerCols &l, const std::vector<int32_t> &ncols, const std::vector<std::vector<int32_t>> &rows,
         int threads = 1) {
    EXPECT_EQ(DravoCreate(&h, threads, l.n, static_cast<int64_t>(l.ind.size()), l.beg.data(), l.ind.data()), 0);
    int32_t S = static_cast<int32_t>(ncols.size());
    std::vector<int32_t> nrows(ncols.size());
    // nrows counts a supernode's own columns as well as its off-diagonal rows: two columns with
    // the row 3 below them make 3.
    for (size_t k = 0; k < ncols.size(); ++k) nrows[k] = ncols[k] + static_cast<int32_t>(rows[k].size());
    // The solver is stored in the handle itself, where the Dravo calls look for it. Without one
    // they return 1003, so this step replaces DravoAnalyze.
    EXPECT_EQ(indef_solver_setup(h->env, &h->solver, l.n, S, ncols.data(), nrows.data(), 0), 0);
    IndefSolver *s = h->solver;
    // rows holds only the off-diagonal rows, as global column numbers. They must be in place
    // before the dependent sets are built.
    for (int32_t k = 0; k < S; ++k)
      for (size_t r = 0; r < rows[static_cast<size_t>(k)].size(); ++r) s->supernodes[k]->rows[r] = rows[static_cast<size_t>(k)][r];
    EXPECT_EQ(indef_build_depend_sets_solver(s, 0, tick_default_counter()), 0);
    // Saving follows the build, so that the saved sets are the ones derived from these rows.
    EXPECT_EQ(indef_save_depend_sets(s, tick_default_counter()), 0);
    s->matrix->colform = h;
    mem_free(&s->matrix->aug_diag);
    // The values come last, when the solver and its column form are already in place.
    EXPECT_EQ(DravoSetValues(h, l.val.data()), 0);
  }
  ~Custom() { DravoFree(&h); }
  IndefSolver *s() const { return h->solver; }
  Inertia inertia() const {
    Inertia in;
    // The order here is positive, negative, zero; the expected counts passed to DravoFactorize are
    // ordered positive, zero, negative.
    DravoGetInertia(h, &in.pos, &in.neg, &in.zer);
    return in;
  }
};

// The pivot threshold: with dmax the largest diagonal and omax the largest off-diagonal candidate,
// a 1x1 pivot is taken when dmax is at least kAlpha * omax.
constexpr double kAlpha = 0.640388203;

// Front {0,1} with the off-diagonal row 3, root {2,3}.
TEST(IndefFront, PivotChoiceDelayAndPerturbation) {
  // The five values fill columns 0 and 1 of K; the root block is the same in each case but the
  // all-zero one. With omax = 1, a largest diagonal of 2 or exactly kAlpha gives 1x1 pivots, while
  // 0.5 gives a 2x2 pivot with determinant 0.5 * 0 - 1 = -1.
  struct Case {
    const char *name;
    double a00, a10, a11, a30, a31;
    double perturb_tol;
    std::vector<int32_t> cols;         // supernode 0 columns after the factorization
    // Kind 0 marks a 1x1 pivot; 1 and 2 mark the first and second column of a 2x2 pivot.
    std::vector<unsigned char> kinds;  // and their pivot kinds
    int delayed, perturbed;
    // Off for the perturbed case, whose factor belongs to a changed matrix and need not have the
    // inertia of K.
    bool check_inertia;
  } cases[] = {
      {"equal candidates: the first largest diagonal", 2, 1, 2, 1, 1, 1, {0, 1}, {0, 0}, 0, 0, true},
      {"dmax equal to alpha times omax: 1x1", kAlpha, 1, 0, 1, 1, 1, {0, 1}, {0, 0}, 0, 0, true},
      {"dmax below alpha times omax: 2x2", 0.5, 1, 0, 1, 1, 1, {0, 1}, {1, 2}, 0, 0, true},
      {"zero candidate block: all columns delayed", 0, 0, 0, 1, 2, 1, {}, {}, 2, 0, true},
      {"all-zero matrix", 0, 0, 0, 0, 0, 1, {}, {}, 2, 0, true},
      {"tiny diagonal perturbed once, the other delayed", 1e-30, 0, 0, 1, 1, 0, {0}, {0}, 1, 1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Only the all-zero case has a30 == 0, so that value also serves to select the zero root
    // block.
    bool zero = c.a30 == 0;
    // Zero values keep their place in the structure, so the fronts have the same pattern in each
    // case.
    LowerCols l = lower_from(4, {{0, 0, c.a00}, {1, 0, c.a10}, {1, 1, c.a11}, {3, 0, c.a30}, {3, 1, c.a31},
                                 {2, 2, zero ? 0.0 : 1.0}, {3, 2, zero ? 0.0 : 1.0}, {3, 3, zero ? 0.0 : -1.0}});
    Custom cu(l, {2, 2}, {{3}, {}});
    // Possible only now, since the tolerance is kept in the solver and the call returns 1003
    // without one.
    ASSERT_EQ(DravoSetPerturbTolerance(cu.h, c.perturb_tol), 0);
    ASSERT_EQ(DravoFactorize(cu.h, 0, 0, 0), 0);
    IndefSupernode *s0 = cu.s()->supernodes[0];
    // ncols is read after the factorization and no longer counts the delayed columns: with both
    // delayed it is 0 and the expected lists are empty.
    EXPECT_EQ(std::vector<int32_t>(s0->cols, s0->cols + s0->ncols), c.cols);
    EXPECT_EQ(std::vector<unsigned char>(s0->kind, s0->kind + s0->ncols), c.kinds);
    EXPECT_EQ(cu.s()->n_delayed, c.delayed);
    EXPECT_EQ(cu.s()->n_perturbed, c.perturbed);
    if (c.delayed == 2) {
      // The delayed columns became off-diagonal rows, re-sorted.
      EXPECT_EQ(std::vector<int32_t>(s0->rows, s0->rows + (s0->nrows - s0->ncols)), (std::vector<int32_t>{0, 1, 3}));
      // Bit 1 of changed marks the front that gave columns away, bit 2 the one that received them.
      EXPECT_EQ(s0->changed & 1, 1);
      EXPECT_EQ(cu.s()->supernodes[1]->changed & 2, 2);
    }
    DenseSym d = dense_from(l);
    if (c.check_inertia) {
      // A delay moves a pivot to another front but leaves the inertia of K as it is, so the
      // delayed cases are compared too.
      EXPECT_EQ(cu.inertia(), lapack_inertia(d));
    }
    if (zero) {
      EXPECT_EQ(cu.inertia(), (Inertia{0, 0, 4}));
    }
    // The delayed structure persists: a second factorization on the same
    // object gives the same factor.
    if (c.check_inertia && !zero && c.delayed == 0) {
      // The solve overwrites x with the solution, so b keeps the right-hand side for the residual.
      std::vector<double> x = {1, 2, 3, 4}, b = x;
      double ri, r1, rr;
      ASSERT_EQ(DravoSolveRefined(cu.h, x.data(), &ri, &r1, &rr), 0);
      EXPECT_LT(dense_rel_residual(d, x, b), 1e-14);
    }
  }
}

TEST(IndefFront, RefactorizationKeepsTheDelayedStructure) {
  // A leaf with a zero diagonal delays to the root; the next factorization
  // assembles the changed fronts from the matrix and solves the same system.
  LowerCols l = lower_from(3, {{0, 0, 0.0}, {2, 0, 1.0}, {1, 1, 3.0}, {2, 1, 1.0}, {2, 2, 0.5}});
  // Each column is its own front. The delayed column 0 meets column 2 in the root, where the
  // coupling 1 makes a 2x2 pivot possible; with the pivot 3 of leaf 1 the inertia is (2, 1, 0).
  Custom cu(l, {1, 1, 1}, {{2}, {2}, {}});
  DenseSym d = dense_from(l);
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(DravoFactorize(cu.h, 0, 0, 0), 0);
    // Only the first round delays. Afterwards front 0 has no columns left to give and the root
    // already has two.
    EXPECT_EQ(cu.s()->n_delayed, round == 0 ? 1 : 0);
    EXPECT_EQ(cu.s()->supernodes[0]->ncols, 0);
    EXPECT_EQ(cu.s()->supernodes[2]->ncols, 2);
    EXPECT_EQ(cu.inertia(), lapack_inertia(d));
    std::vector<double> x = {1, -1, 2}, b = x;
    double ri, r1, rr;
    ASSERT_EQ(DravoSolveRefined(cu.h, x.data(), &ri, &r1, &rr), 0);
    EXPECT_LT(dense_rel_residual(d, x, b), 1e-14);
  }
}

TEST(IndefFront, SeveralSendersLowestLast) {
  // Leaves 0 and 1 with zero diagonals both delay into the root {2,3}.
  LowerCols l = lower_from(4, {{3, 0, 1.0}, {3, 1, 2.0}, {2, 2, 1.0}, {3, 2, 1.0}, {3, 3, 1.0}});
  // lower_from supplies the zero diagonals of columns 0 and 1, which the entry list leaves out.
  Custom cu(l, {1, 1, 2}, {{3}, {3}, {}});
  IndefSolver *s = cu.s();
  TickCounter *tc = tick_default_counter();
  int st = 0;
  // The stages are run by hand (norm, assembly, leaf factors, root assembly, taking the delayed
  // columns), so that the root can be examined before its own pivoting reorders it.
  indef_matrix_norm(s, &st, tc);
  ASSERT_EQ(st, 0);
  std::vector<int32_t> colmap(4, -1);
  int32_t delayed = 0, perturbed = 0;
  // The leaves come first because the root can take only columns that they have already delayed.
  // The two counters run on across the calls, hence the total of 2.
  for (int32_t i = 0; i < 2; ++i) {
    ASSERT_EQ(indef_assemble_supernode(s, i, indef_input_map(s), colmap.data(), 0, tc), 0);
    ASSERT_EQ(indef_factor_super(s->supernodes[i], i, s, 0, &delayed, &perturbed, s->pivot_tol, tc), 0);
  }
  EXPECT_EQ(delayed, 2);
  ASSERT_EQ(indef_assemble_supernode(s, 2, indef_input_map(s), colmap.data(), 0, tc), 0);
  ASSERT_EQ(indef_take_delayed(s->supernodes[2], s, 2, 0, tc), 0);
  IndefSupernode *root = s->supernodes[2];
  // Delayed columns go in front of the root's own, the later sender first: column 1 before column
  // 0, then 2 and 3.
  EXPECT_EQ(std::vector<int32_t>(root->cols, root->cols + root->ncols), (std::vector<int32_t>{1, 0, 2, 3}));
  EXPECT_EQ(root->nrows, 4);
  // Entries of the delayed columns in the root's rows: K(3,1) = 2, K(3,0) = 1.
  EXPECT_EQ(root->values[3 + 0 * 4], 2.0);
  // Values are stored by columns with 4 rows each, so row 3 of the second column is element 3 + 1
  // * 4 = 7, and that column is K's column 0.
  EXPECT_EQ(root->values[3 + 1 * 4], 1.0);
}

TEST(IndefDriver, RetryLadder) {
  // With a positive perturbation tolerance each retry multiplies the pivot tolerance by 10 up to
  // 0.1, so five retries from 0.001 end at 0.1. With a tolerance of 0 the pivot tolerance stays,
  // and the perturbation is 1e-14 after one retry and 1e-12 after three. A pivot tolerance of 0
  // starts at 1e-14, and a negative perturbation tolerance becomes 0.
  struct Case {
    double pivot0, perturb0;
    int retries;
    double pivot, perturb;
  } cases[] = {
      {0.001, 1.0, 0, 0.001, 1.0},  {0.001, 1.0, 1, 0.01, 1.0},   {0.001, 1.0, 2, 0.1, 1.0},
      {0.001, 1.0, 5, 0.1, 1.0},    {0.001, 0.0, 1, 0.001, 1e-14}, {0.001, 0.0, 3, 0.001, 1e-12},
      {0.0, 1.0, 1, 1e-14, 1.0},    {0.001, -1.0, 1, 0.001, 0.0},
  };
  LowerCols l = lower_from(2, {{0, 0, 2.0}, {1, 0, 1.0}, {1, 1, -1.0}});
  for (const Case &c : cases) {
    // A new solver for each case, because the factorization changes the tolerances that it starts
    // from.
    Custom cu(l, {2}, {{}});
    indef_set_pivot_tol(cu.s(), c.pivot0);
    indef_set_perturb_tol(cu.s(), c.perturb0);
    // Stands in for earlier failed solves. The factorization turns the count into new tolerances
    // and sets it back to 0.
    cu.s()->retries = c.retries;
    ASSERT_EQ(DravoFactorize(cu.h, 0, 0, 0), 0);
    EXPECT_NEAR(cu.s()->pivot_tol, c.pivot, 1e-12 * c.pivot) << c.retries;
    // The margin is relative, so an expected 0 has to be met exactly.
    EXPECT_NEAR(cu.s()->perturb_tol, c.perturb, 1e-9 * c.perturb) << c.retries;
    EXPECT_EQ(cu.s()->retries, 0);
  }
}

TEST(IndefSolve, RefinementStopRules) {
  // K = [1] with D^-1 replaced by c: each pass leaves (1 - c) of the residual.
  struct Case {
    // After p passes the residual is (1 - c)^p of the first. For 0.95 that is about 1e-13 after
    // ten passes and 5e-15 after eleven, below 1e-14; for 0.9 it is still 1e-11. For 2.5 the
    // factor is -1.5, so it grows.
    double c;
    int status;
  } cases[] = {
      {1.0, 0},      // exact after one pass
      {0.95, 0},     // the target is met in the eleventh pass: success
      {0.9, 9028},   // still decreasing after eleven passes
      {2.5, 9029},   // the residual grows
  };
  LowerCols l = lower_from(1, {{0, 0, 1.0}});
  for (const Case &c : cases) {
    Custom cu(l, {1}, {{}});
    ASSERT_EQ(DravoFactorize(cu.h, 0, 0, 0), 0);
    // Must follow the factorization, which computes dinv itself; the true value for K = [1] is 1.
    cu.s()->dinv[0] = c.c;
    double x = 3.0, ri = -1, r1 = -1, rr = -1;
    EXPECT_EQ(DravoSolveRefined(cu.h, &x, &ri, &r1, &rr), c.status) << c.c;
    if (c.status == 0) {
      EXPECT_LT(rr, 1e-14);
    } else {
      // A failed refinement leaves its mark in retries, from which the next factorization raises
      // the tolerances.
      EXPECT_EQ(cu.s()->retries, 1);
    }
  }
  // A zero right-hand side: x = 0 and zero outputs.
  Custom cu(l, {1}, {{}});
  // A fresh handle, so dinv is the true inverse again and not one of the altered values.
  ASSERT_EQ(DravoFactorize(cu.h, 0, 0, 0), 0);
  double x = 0.0, ri = -1, r1 = -1, rr = -1;
  EXPECT_EQ(DravoSolveRefined(cu.h, &x, &ri, &r1, &rr), 0);
  EXPECT_EQ(x, 0.0);
  EXPECT_EQ(ri + r1 + rr, 0.0);
}

TEST(IndefDriver, ManyEmptyUpdatesRebuildTheDependentSets) {
  // Five leaves coupled to the last column only; each leaf is listed, beside
  // its real dependants, in the sets of the later leaves, whose updates are
  // empty.
  const int k = 5;
  std::vector<Entry> e;
  for (int i = 0; i < k; ++i) {
    e.push_back({i, i, 1.0 + i});
    e.push_back({k, i, 1.0});
  }
  e.push_back({k, k, -3.0});
  LowerCols l = lower_from(k + 1, e);
  std::vector<int32_t> ncols(k + 1, 1);
  std::vector<std::vector<int32_t>> rows(k + 1, std::vector<int32_t>{k});
  // The last column is the root and has no rows below it.
  rows[k].clear();
  Custom cu(l, ncols, rows);
  IndefSolver *s = cu.s();
  // Added after Custom has built the correct sets. Leaf j lists the j leaves before it, 0 + 1 + 2
  // + 3 + 4 = 10 false entries, and no leaf has a row in another, so each such update is empty.
  for (int j = 1; j < k; ++j)
    for (int i = 0; i < j; ++i) ASSERT_EQ(intset_append(s->supernodes[j]->depend, i), 0);
  ASSERT_EQ(DravoFactorize(cu.h, 0, 0, 0), 0);
  EXPECT_EQ(s->n_empty_updates, k * (k - 1) / 2);
  for (int j = 0; j < k; ++j) {
    // After the rebuild the false entries are gone: the leaves depend on nothing, and the root
    // lists the five leaves.
    EXPECT_EQ(s->supernodes[j]->depend->count, 0) << j;
    EXPECT_EQ(s->supernodes[j]->parent, k);
  }
  EXPECT_EQ(s->supernodes[k]->depend->count, k);
  EXPECT_EQ(s->supernodes[k]->parent, -1);
  DenseSym d = dense_from(l);
  // The leaf pivots 1 to 5 are positive and the root's is -3 - (1 + 1/2 + 1/3 + 1/4 + 1/5), about
  // -5.28, so the inertia is (5, 1, 0).
  EXPECT_EQ(cu.inertia(), lapack_inertia(d));
  ASSERT_EQ(DravoFactorize(cu.h, 0, 0, 0), 0);
  // The rebuilt sets are kept, so the second factorization meets no empty update.
  EXPECT_EQ(s->n_empty_updates, 0);
}

TEST(IndefUpdate, PositiveAndNegativeDiagonalTermsAreSummedApart) {
  // Column 2 assembled as 3 receives the terms -5 (from a 1x1 pivot of -1
  // with multiplier... the entry gains +5) and +4: 3 + 5 - 4 = 4.
  LowerCols l = lower_from(3, {{0, 0, -1.0 / 5.0}, {2, 0, 1.0}, {1, 1, 1.0 / 4.0}, {2, 1, 1.0}, {2, 2, 3.0}});
  // Eliminating a pivot d with coupling 1 adds -1/d to the last diagonal: -1/5 gives +5 and 1/4
  // gives -4.
  Custom cu(l, {1, 1, 1}, {{2}, {2}, {}});
  ASSERT_EQ(DravoFactorize(cu.h, 0, 0, 0), 0);
  // The positive sum includes the assembled diagonal: 3 + 5 = 8. The pivot checked below is 8 - 4
  // = 4.
  EXPECT_DOUBLE_EQ(cu.s()->diag_pos_sum[2], 8.0);
  EXPECT_DOUBLE_EQ(cu.s()->diag_neg_sum[2], -4.0);
  EXPECT_DOUBLE_EQ(cu.s()->supernodes[2]->d_rec->diag[0], 4.0);
}

TEST(Dravo, IncreaseNumericsMessagesAndLimits) {
  LowerCols l = lower_from(1, {{0, 0, 1.0}});
  DravoHandle *h = nullptr;
  ASSERT_EQ(DravoCreate(&h, 1, 1, 1, l.beg.data(), l.ind.data()), 0);
  // The pivot tolerance lives in the solver, which exists only after the analysis.
  ASSERT_EQ(DravoAnalyze(h, -1), 0);
  ASSERT_EQ(DravoSetPivotTolerance(h, 0.001), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(DravoIncreaseNumerics(h, 10), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Note: multiplying deferral tolerance by 10\n");
  EXPECT_NEAR(h->solver->pivot_tol, 0.01, 1e-15);
  testing::internal::CaptureStderr();
  // A negative factor is turned down with a warning but still returns 0; the return value alone
  // doesn't show that nothing changed.
  EXPECT_EQ(DravoIncreaseNumerics(h, -2), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: user tried to decrease numerics\nWarning in function DravoIncreaseNumerics: -2\n");
  EXPECT_NEAR(h->solver->pivot_tol, 0.01, 1e-15);  // unchanged, not 0
  testing::internal::CaptureStdout();
  // A factor of 0 changes nothing and prints nothing.
  EXPECT_EQ(DravoIncreaseNumerics(h, 0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_NEAR(h->solver->pivot_tol, 0.01, 1e-15);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // 0.01 * 1000 would be 10, so the tolerance stops at 0.1. The call still returns 0, because the
  // tolerance did rise.
  EXPECT_EQ(DravoIncreaseNumerics(h, 1000), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: Pivot tolerance now at its max value (0.1)\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Note: multiplying deferral tolerance by 1000\n");
  EXPECT_EQ(h->solver->pivot_tol, 0.1);
  testing::internal::CaptureStdout();
  // Already at the maximum, so nothing can be raised and the result is 1.
  EXPECT_EQ(DravoIncreaseNumerics(h, 10), 1);
  // Ends the capture and drops the text; a stream left captured could not be captured again.
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(h->solver->pivot_tol, 0.1);
  // An expected inertia is refused with its two messages.
  testing::internal::CaptureStderr();
  EXPECT_EQ(DravoFactorize(h, 0, 1, 0), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Specifying the expected inertia before factorizing is not yet supported\n"
            "Error in function DravoFactorize: pos = 0, zer = 1, neg = 0\n");
  // DravoFree sets the handle to null, so freeing twice is harmless, as is a null argument.
  EXPECT_EQ(DravoFree(&h), 0);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(DravoFree(&h), 0);
  EXPECT_EQ(DravoFree(nullptr), 0);
}

TEST(Dravo, MalformedInputIsRefusedUnread) {
  struct Case {
    const char *name;
    int n;
    int64_t nnz;
    std::vector<int64_t> beg;
    std::vector<int> ind;
    // A misplaced diagonal or a row outside its range gives 1200; a bad order, entry count, column
    // start or row sequence gives 1003.
    int status;
  } cases[] = {
      {"diagonal not first", 2, 3, {0, 2, 3}, {1, 0, 1}, 1200},
      {"row above the column", 2, 3, {0, 1, 3}, {0, 1, 0}, 1200},
      {"row past the order", 2, 3, {0, 2, 3}, {0, 7, 1}, 1200},
      {"starts not ascending", 2, 3, {0, 3, 2}, {0, 1, 1}, 1003},
      {"last start not nnz", 2, 3, {0, 2, 4}, {0, 1, 1}, 1003},
      {"fewer entries than columns", 2, 1, {0, 1, 1}, {0}, 1003},
      {"rows out of order", 3, 5, {0, 3, 4, 5}, {0, 2, 1, 1, 2}, 1003},
      {"negative order", -1, 0, {0}, {}, 1003},
  };
  for (const Case &c : cases) {
    // The handle starts at a value that isn't null, so the check below proves that a refused call
    // wrote null to it.
    DravoHandle *h = reinterpret_cast<DravoHandle *>(0x1);
    EXPECT_EQ(DravoCreate(&h, 1, c.n, c.nnz, c.beg.data(), c.ind.data()), c.status) << c.name;
    EXPECT_EQ(h, nullptr) << c.name;
  }
  EXPECT_EQ(DravoCreate(nullptr, 1, 1, 1, nullptr, nullptr), 1004);
  DravoHandle *h = nullptr;
  EXPECT_EQ(DravoCreate(&h, 1, 1, 1, nullptr, nullptr), 1004);
  // Calls that need the solver before the analysis made one.
  LowerCols l = lower_from(2, {{0, 0, 1.0}, {1, 0, 2.0}, {1, 1, 1.0}});
  ASSERT_EQ(DravoCreate(&h, 1, 2, 3, l.beg.data(), l.ind.data()), 0);
  double v[2] = {1, 2}, w[2];
  int a, b, c;
  // Before the analysis, calls that need the solver return 1003; a null handle gives 1004 instead.
  EXPECT_EQ(DravoFactorize(h, 0, 0, 0), 1003);
  EXPECT_EQ(DravoGetInertia(h, &a, &b, &c), 1003);
  EXPECT_EQ(DravoSolve(h, v), 1003);
  EXPECT_EQ(DravoSolveRefined(h, v, nullptr, nullptr, nullptr), 1003);
  EXPECT_EQ(DravoSolveForward(h, v, w), 1003);
  EXPECT_EQ(DravoSolveBackward(h, v, w), 1003);
  EXPECT_EQ(DravoIncreaseNumerics(h, 10), 1003);
  EXPECT_EQ(DravoSetPivotTolerance(h, 0.1), 1003);
  EXPECT_EQ(DravoSetPerturbTolerance(h, 0.1), 1003);
  // Values are kept in the handle, so they can be set before any analysis.
  EXPECT_EQ(DravoSetValues(h, l.val.data()), 0);
  EXPECT_EQ(DravoSolve(nullptr, v), 1004);
  EXPECT_EQ(DravoAnalyze(nullptr, 0), 1004);
  // v went through the refused solves, and none of them may have altered it.
  EXPECT_EQ(v[0], 1.0);
  EXPECT_EQ(v[1], 2.0);
  DravoFree(&h);
}

TEST(Dravo, OrderingsAndOneShotSolves) {
  LowerCols l = lower_from(4, {{0, 0, 4.0}, {2, 0, 1.0}, {1, 1, -3.0}, {3, 1, 1.0}, {2, 2, 0.0}, {3, 2, 2.0},
                               {3, 3, 1.0}});
  DenseSym d = dense_from(l);
  DravoHandle *h = nullptr;
  ASSERT_EQ(DravoCreate(&h, 1, 4, static_cast<int64_t>(l.ind.size()), l.beg.data(), l.ind.data()), 0);
  // Ordering -1 keeps the input order, so both maps are the identity.
  ASSERT_EQ(DravoAnalyze(h, -1), 0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(h->to_input[i], i);
    EXPECT_EQ(h->from_input[i], i);
  }
  // A handle can be analyzed again; each call replaces the ordering unless the code is one, such
  // as 5, that keeps it.
  ASSERT_EQ(DravoAnalyze(h, 0), 0);
  std::vector<int32_t> order(h->to_input, h->to_input + 4);
  ASSERT_EQ(DravoAnalyze(h, 5), 0);  // keeps the previous ordering
  EXPECT_EQ(std::vector<int32_t>(h->to_input, h->to_input + 4), order);
  ASSERT_EQ(DravoSetValues(h, l.val.data()), 0);
  ASSERT_EQ(DravoFactorize(h, 0, 0, 0), 0);
  std::vector<double> b = {1, 2, 3, 4}, x = b;
  ASSERT_EQ(DravoSolve(h, x.data()), 0);
  EXPECT_LT(dense_rel_residual(d, x, b), 1e-14);
  // Forward, diagonal and backward steps one by one give the same solution.
  std::vector<double> v = b, w(4), t(4);
  // v carries the result from step to step and has to pass through them in this order, the
  // diagonal step working on it in place.
  ASSERT_EQ(DravoSolveForward(h, v.data(), w.data()), 0);
  indef_solve_diagonal(h->solver, v.data(), tick_default_counter());
  ASSERT_EQ(DravoSolveBackward(h, v.data(), t.data()), 0);
  for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(v[static_cast<size_t>(i)], x[static_cast<size_t>(i)]);
  // A changed diagonal keeps the off-diagonal row sums.
  EXPECT_EQ(h->solver->norm_state, 2);
  // Given in input order, as the update of d below uses it. Of the stored norm data only the
  // diagonal part is outdated, so norm_state drops from 2 to 1, not to 0.
  double diag[4] = {5, -2, 1, 3};
  ASSERT_EQ(DravoSetDiagonal(h, diag), 0);
  EXPECT_EQ(h->solver->norm_state, 1);
  EXPECT_EQ(h->solver->diag_ready, 0);
  // New values need a new factorization, but the analysis stays valid because the structure is the
  // same.
  ASSERT_EQ(DravoFactorize(h, 0, 0, 0), 0);
  // The reference must follow the change, or the residual would be measured against the old
  // matrix.
  for (int j = 0; j < 4; ++j) d.set(j, j, diag[j]);
  x = b;
  double ri, r1, rr;
  ASSERT_EQ(DravoSolveRefined(h, x.data(), &ri, &r1, &rr), 0);
  EXPECT_LT(dense_rel_residual(d, x, b), 1e-14);
  DravoFree(&h);
}

}  // namespace

namespace {

TEST(Dravo, EmptyMatrix) {
  // An order of n needs n + 1 starts, so even the empty matrix has one, equal to its entry count
  // 0.
  int64_t beg[1] = {0};
  for (int threads : {1, 4}) {
    DravoHandle *h = nullptr;
    // With no entries to read, a null index array is accepted here, whereas for an order of 1 it
    // is refused with 1004.
    ASSERT_EQ(DravoCreate(&h, threads, 0, 0, beg, nullptr), 0);
    for (int ordering : {-1, 0}) {
      ASSERT_EQ(DravoAnalyze(h, ordering), 0);
      ASSERT_EQ(DravoSetValues(h, nullptr), 0);
      ASSERT_EQ(DravoFactorize(h, 0, 0, 0), 0);
      // Started at -1 to show that the counts are written even when they are 0.
      Inertia in{-1, -1, -1};
      ASSERT_EQ(DravoGetInertia(h, &in.pos, &in.neg, &in.zer), 0);
      EXPECT_EQ(in, (Inertia{0, 0, 0}));
      double ri = -1, r1 = -1, rr = -1;
      EXPECT_EQ(DravoSolve(h, nullptr), 0);
      EXPECT_EQ(DravoSolveRefined(h, nullptr, &ri, &r1, &rr), 0);
      EXPECT_EQ(rr, 0.0);
    }
    EXPECT_EQ(DravoFree(&h), 0);
  }
}

}  // namespace
