// Factorization, solves and updates of the basis in all four builds,
// checked against a dense LU reference and against residuals B x - a.
#include <gtest/gtest.h>

#include "tests/factor/lu_checks.h"

namespace {

struct Build {
  int extended, offsets32;
  const char *name;
};
const Build kBuilds[] = {{0, 0, "double/64"}, {0, 1, "double/32"}, {1, 0, "extended/64"}, {1, 1, "extended/32"}};

struct Case {
  int m, nstruct, extra;
  double slack_share;
  uint32_t seed;
};

// A basis of random sparse columns with some slacks.
void make_basis(TestLp &t, const Case &c) {
  auto cols = random_columns(c.m, c.nstruct, c.extra, c.seed);
  std::vector<double> sign(c.m);
  std::mt19937 g(c.seed + 7);
  for (auto &s : sign) s = (g() % 3 == 0) ? -1.0 : 1.0;
  t.set(c.m, cols, sign);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<int> perm(c.nstruct);
  for (int j = 0; j < c.nstruct; j++) perm[j] = j;
  std::shuffle(perm.begin(), perm.end(), g);
  int next = 0;
  for (int i = 0; i < c.m; i++) {
    if (u(g) >= c.slack_share && next < c.nstruct) {
      t.status[t.header[i]] = 0;
      t.header[i] = perm[next++];
      t.status[t.header[i]] = 1;
    }
  }
}

} // namespace

TEST(LuFactor, SlackBasisNeedsNoElimination) {
  for (const Build &b : kBuilds) {
    TestLp t;
    t.set(5, {{{0, 2.0}}}, {1, -1, 1, -1, 1});
    t.set_build(b.extended, b.offsets32);
    ASSERT_EQ(factor(t), 0) << b.name;
    ASSERT_EQ(t.f()->extended, b.extended);
    ASSERT_EQ(t.f()->offsets32, b.offsets32);
    with_build(t.f(), [&](auto *f) {
      EXPECT_EQ(f->nnz_l, 0);
      EXPECT_EQ(f->factor_nnz, 5);
      for (int k = 0; k < 5; k++) EXPECT_EQ(std::fabs((double)f->diag_inv[k]), 1.0);
    });
    std::vector<double> a = {1, 2, 3, 4, 5}, x(5);
    ftran_dense(t.f(), x.data(), a.data(), ticks());
    EXPECT_EQ(x, (std::vector<double>{1, -2, 3, -4, 5})) << b.name;
    double est = 0;
    EXPECT_EQ(solve_condition_estimate(&t.lp, &est, ticks()), 0);
    EXPECT_EQ(est, 1.0);
  }
}

TEST(LuFactor, RandomBasesMatchReferenceInAllBuilds) {
  const Case cases[] = {
      {12, 12, 3, 0.0, 1},   {40, 40, 2, 0.3, 2},  {120, 150, 3, 0.5, 3},
      {250, 250, 2, 0.6, 4}, {60, 60, 8, 0.0, 5},  {300, 400, 1, 0.2, 6},
  };
  for (const Case &c : cases) {
    TestLp t;
    make_basis(t, c);
    DenseOracle ref(t);
    if (ref.singular) continue;
    std::vector<std::vector<double>> results;
    for (const Build &b : kBuilds) {
      t.set_build(b.extended, b.offsets32);
      ASSERT_EQ(factor(t), 0) << b.name << " m=" << c.m;
      ASSERT_TRUE(lp_has_factor(&t.lp));
      SCOPED_TRACE(b.name);
      check_solves(t, &ref, c.seed);
      std::vector<double> a(c.m, 1.0), x(c.m);
      ftran_dense(t.f(), x.data(), a.data(), ticks());
      results.push_back(x);
    }
    // The four builds agree closely on well-conditioned bases.
    for (size_t i = 1; i < results.size(); i++)
      EXPECT_LT(max_rel_diff(results[i], std::vector<long double>(results[0].begin(), results[0].end())), 1e-10);
  }
}

TEST(LuFactor, DenseRemainderIsFactoredByTheDenseKernel) {
  // A full 50x50 block: the Markowitz phase hands over at once.
  std::vector<std::vector<std::pair<int, double>>> cols(50);
  std::mt19937 g(11);
  std::uniform_real_distribution<double> d(-1, 1);
  for (int j = 0; j < 50; j++)
    for (int i = 0; i < 50; i++) cols[j].push_back({i, d(g) + (i == j ? 4.0 : 0.0)});
  for (const Build &b : kBuilds) {
    TestLp t;
    t.set(50, cols);
    for (int i = 0; i < 50; i++) t.header[i] = i;
    t.set_build(b.extended, b.offsets32);
    ASSERT_EQ(factor(t), 0);
    DenseOracle ref(t);
    SCOPED_TRACE(b.name);
    check_solves(t, &ref, 3);
  }
}

TEST(LuFactor, ExtendedBuildsCarryTheExtraBits) {
  // Column 0 = (3, 1), column 1 = slack of row 1. The second basic value is
  // fl(1/3) - 1/3: zero in double arithmetic, about -1.85e-17 in 80 bits.
  const double third = 1.0 / 3.0;
  const long double exact = (long double)third - 1.0L / 3.0L;
  for (const Build &b : kBuilds) {
    TestLp t;
    t.set(2, {{{0, 3.0}, {1, 1.0}}});
    t.header = {0, 2};
    t.wire();
    t.set_build(b.extended, b.offsets32);
    ASSERT_EQ(factor(t), 0);
    std::vector<double> a = {1.0, third}, x(2);
    ftran_dense(t.f(), x.data(), a.data(), ticks());
    if (b.extended) {
      EXPECT_NE(x[1], 0.0) << b.name;
      EXPECT_NEAR(x[1], (double)exact, 1e-30) << b.name;
    } else {
      EXPECT_EQ(x[1], 0.0) << b.name;
    }
  }
}

TEST(LuFactor, SingularBasisIsRepairedWithSlacks) {
  for (const Build &b : kBuilds) {
    TestLp t;
    // Columns 0 and 1 are equal; column 2 is independent.
    t.set(3, {{{0, 1.0}, {1, 1.0}}, {{0, 1.0}, {1, 1.0}}, {{2, 1.0}}});
    t.header = {0, 1, 2};
    t.wire();
    t.set_build(b.extended, b.offsets32);
    EXPECT_EQ(factor(t), LU_REPAIRED) << b.name;
    EXPECT_TRUE(lp_has_factor(&t.lp));
    // One of the equal columns left the basis for a slack of rows 0 or 1.
    int slacks = 0;
    for (int v : t.header) slacks += v >= 3;
    EXPECT_EQ(slacks, 1);
    DenseOracle ref(t);
    ASSERT_FALSE(ref.singular);
    check_solves(t, &ref, 1);
  }
}

TEST(LuFactor, PivotRatioRaisesTheThreshold) {
  TestLp t;
  t.set(2, {{{0, 1.0}}, {{1, 1e-10}}});
  t.header = {0, 1};
  t.wire();
  double thr = 0.01, ratio = 0;
  // With a ratio output the ratio is reported and nothing else happens.
  EXPECT_EQ(lu_factor_basis(&t.lp, &thr, 1, &ratio, 1e-11), 0);
  EXPECT_DOUBLE_EQ(ratio, 1e10);
  thr = 0.01;
  EXPECT_EQ(lu_factor_basis(&t.lp, &thr, 1, nullptr, 1e-11), 0);
  EXPECT_DOUBLE_EQ(thr, 0.1);
}

TEST(LuFactor, GivenBasisWithSurplusCandidates) {
  // Five candidates for three rows, no mask: every row is pivoted and the
  // surplus candidates stay unpivoted; nothing is written past the m-entry
  // pivot arrays (the sanitizer build checks that).
  TestLp t;
  t.set(3, {{{0, 1.0}, {1, 1.0}, {2, 1.0}},
            {{0, 1.0}, {1, 2.0}, {2, 3.0}},
            {{0, 1.0}, {1, 4.0}, {2, 9.0}},
            {{0, 2.0}, {1, 2.0}, {2, 2.0}},
            {{1, 1.0}}});
  int hdr[5] = {0, 1, 2, 3, 4};
  int cflags[5], rflags[3];
  EXPECT_EQ(lu_factor_given_basis(&t.lp, 5, hdr, cflags, rflags, 0.01, 1e-11, nullptr), 0);
  EXPECT_EQ(rflags[0] + rflags[1] + rflags[2], 3);
  int pivoted = 0;
  for (int c : cflags) pivoted += c;
  EXPECT_EQ(pivoted, 3);
  // Two equal candidates for two rows: singular, one of them pivoted.
  TestLp s;
  s.set(2, {{{0, 1.0}, {1, 1.0}}, {{0, 1.0}, {1, 1.0}}});
  int h2[2] = {0, 1};
  int c2[2], r2[2];
  EXPECT_EQ(lu_factor_given_basis(&s.lp, 2, h2, c2, r2, 0.01, 1e-11, nullptr), LU_REPAIRED);
  EXPECT_EQ(c2[0] + c2[1], 1);
  EXPECT_EQ(r2[0] + r2[1], 1);
}

TEST(LuFactor, DependentEqualityRows) {
  // x + y = 1, x + y + 1e-9 z = 3, x - y = 0 (equalities) and an inequality row.
  TestLp t;
  t.set(4, {{{0, 1.0}, {1, 1.0}, {2, 1.0}, {3, 1.0}}, {{0, 1.0}, {1, 1.0}, {2, -1.0}}, {{1, 1e-9}}});
  const char senses[] = {'E', 'E', 'E', 'L'};
  const double rhs[] = {1, 3, 0, 5};
  std::vector<double> lb(t.n_vars() + 4, 0.0), ub(t.n_vars() + 4, 0.0); // fixed columns: no absorption
  t.lp.senses = senses;
  t.lp.rhs = rhs;
  t.lp.lb = lb.data();
  t.lp.ub = ub.data();
  int count = -1, flags[4];
  double values[4];
  ASSERT_EQ(lu_find_dependent_rows(&t.lp, &count, flags, values, 1e-8), 0);
  EXPECT_EQ(count, 1);
  int dep = -1;
  for (int i = 0; i < 4; i++)
    if (flags[i]) dep = i;
  ASSERT_TRUE(dep == 0 || dep == 1);
  EXPECT_EQ(dep, 1);
  EXPECT_NEAR(std::fabs(values[dep]), 2.0, 1e-12);
  EXPECT_EQ(t.lp.factor, nullptr);
  // When z may move, its tiny coefficient absorbs the residual: the flag is
  // cleared but the count keeps the row.
  std::fill(ub.begin(), ub.end(), 1e20);
  ASSERT_EQ(lu_find_dependent_rows(&t.lp, &count, flags, values, 1e-8), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(flags[0] + flags[1] + flags[2] + flags[3], 0);
}

TEST(LuFactor, BadInputIsRefused) {
  double thr = 0.01;
  EXPECT_EQ(lu_factor_basis(nullptr, &thr, 1, nullptr, 1e-11), ZRVERR_NO_PROBLEM);
  TestLp t;
  t.set(3, {{{0, 1.0}}});
  t.header = {0, 77, -5}; // out-of-range variables count as empty columns
  t.wire();
  EXPECT_EQ(lu_factor_basis(&t.lp, &thr, 1, nullptr, 1e-11), LU_REPAIRED);
  for (int v : t.header) EXPECT_TRUE(v >= 0 && v < t.n_vars());
  t.lp.header = nullptr;
  EXPECT_EQ(lu_factor_basis(&t.lp, &thr, 1, nullptr, 1e-11), ZRVERR_NULL_POINTER);
}

TEST(LuFactor, UpdatedEntryWithinTheMarginLeavesTheRowMaximumInFront) {
  // Row 1 = (1e-6, 5e-7, -(5e-7 + 5e-11)) over A, B, C. The first pivot is
  // row 0 at C (the only column of count 2); it adds 5e-7 + 5e-11 to row 1's
  // B entry, which then exceeds the untouched front entry 1e-6 by less than
  // the 1e-10 margin, so 1e-6 stays in front. Row 1 is then searched first:
  // with u = 0.99999 both of its entries pass against 1e-6, and A (3 entries)
  // is cheaper than B (4). Had the row been rescanned, the B entry would be
  // in front, 1e-6 would fail the threshold and B would be the pivot.
  const std::vector<std::vector<std::pair<int, double>>> cols = {
      {{1, 1e-6}, {2, 2.0}, {3, 3.0}},                     // A
      {{0, 1.0}, {1, 5e-7}, {2, 1.0}, {3, 1.0}, {4, 1.0}}, // B
      {{0, 1.0}, {1, -(5e-7 + 5e-11)}},                    // C
      {{2, 1.0}, {4, 2.0}, {5, 1.0}},                      // D
      {{3, 1.0}, {4, 1.0}, {5, 3.0}},                      // E
      {{2, 1.0}, {3, 2.0}, {5, 1.0}},                      // F
  };
  for (const Build &b : kBuilds) {
    TestLp t;
    t.set(6, cols);
    t.header = {0, 1, 2, 3, 4, 5};
    t.wire();
    t.set_build(b.extended, b.offsets32);
    DenseOracle ref(t);
    ASSERT_FALSE(ref.singular);
    ASSERT_EQ(lu_alloc(&t.lp), 0);
    with_build(t.f(), [](auto *f) { f->dense_density = 10.0; });
    ASSERT_EQ(factor(t, 0.99999), 0) << b.name;
    with_build(t.f(), [&](auto *f) {
      EXPECT_EQ(f->pos_row[0], 0) << b.name;
      EXPECT_EQ(f->ustep_col[0], 2) << b.name;
      EXPECT_EQ(f->pos_row[1], 1) << b.name;
      EXPECT_EQ(f->ustep_col[1], 0) << b.name;
    });
    check_solves(t, &ref, 3, 1e-9);
  }
}

TEST(LuFactor, SquareBasisBorrowsTheFactorStorage) {
  // A square basis keeps its done flags in the spike's buffers and needs no
  // work block; a basis with more columns than rows gets one from the kernel.
  TestLp t;
  auto cols = random_columns(30, 30, 4, 9);
  for (int j = 0; j < 30; j++) {
    std::map<int, double> c(cols[j].begin(), cols[j].end());
    c[j] = 4.0; // a dominant diagonal: not singular, elimination needed
    cols[j].assign(c.begin(), c.end());
  }
  t.set(30, cols);
  for (int i = 0; i < 30; i++) t.header[i] = i;
  t.wire();
  ASSERT_EQ(lu_alloc(&t.lp), 0);
  std::vector<int> wide(t.header);
  wide.push_back(t.n + 29); // a slack as well: one column more than rows
  with_build(t.f(), [&](auto *f) {
    using B = LuBuildOf<std::remove_pointer_t<decltype(f)>>;
    int *wb = nullptr, *rd = nullptr, *cd = nullptr;
    ASSERT_EQ((lu_factor_kernel<typename B::Real, typename B::Off>(&t.lp, t.header.data(), 30, &wb, &rd, 0.01, 1e-11,
                                                                   1e60, &cd, 1, nullptr, nullptr, ticks())),
              0);
    EXPECT_EQ(wb, nullptr);
    EXPECT_EQ(rd, f->spike.indices);
    EXPECT_EQ(static_cast<void *>(cd), static_cast<void *>(f->spike.values));
    for (int i = 0; i < 30; i++) EXPECT_EQ(rd[i], 1);
    EXPECT_EQ((lu_factor_kernel<typename B::Real, typename B::Off>(&t.lp, wide.data(), 31, &wb, &rd, 0.01, 1e-11,
                                                                   1e60, &cd, 1, nullptr, nullptr, ticks())),
              0);
    ASSERT_NE(wb, nullptr);
    EXPECT_EQ(rd, wb);
    EXPECT_EQ(cd, wb + 30);
    mem_free(&wb);
  });
  ASSERT_EQ(factor(t), 0);
  check_solves(t, nullptr, 4, 1e-9);
}
