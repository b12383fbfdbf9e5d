// Basis updates: hundreds of exchanges on random and public-model bases in
// all four builds, refusals and refactorizations, copy and restore, and the
// solves that read the update file.
#include <gtest/gtest.h>

#include "tests/factor/lu_checks.h"

namespace {

struct Build {
  int extended, offsets32;
  const char *name;
};
const Build kBuilds[] = {{0, 0, "double/64"}, {0, 1, "double/32"}, {1, 0, "extended/64"}, {1, 1, "extended/32"}};

// Brings a random nonbasic variable into the basis with a stable pivot and
// updates the factors. Returns the leaving basis column, or -1.
int exchange(TestLp &t, std::mt19937 &g, SolveBuffers &sb, int vars_from = 0) {
  std::uniform_int_distribution<int> pick(vars_from, t.n_vars() - 1);
  for (int tries = 0; tries < 50; tries++) {
    int q = pick(g);
    if (t.status[q] == 1) continue;
    auto col = t.column(q);
    std::vector<int32_t> ci;
    std::vector<double> cv;
    for (auto &e : col) {
      ci.push_back(e.first);
      cv.push_back(e.second);
    }
    PackedSparseVector a{(int)ci.size(), ci.data(), cv.data()};
    ftran_spike(t.f(), &sb.dw, &a, ticks());
    double big = 0;
    for (int i = 0; i < sb.dw.count; i++) big = std::max(big, std::fabs(sb.val[sb.dw.pattern[i]]));
    if (big < 1e-3) continue;
    std::vector<int> cand;
    for (int i = 0; i < sb.dw.count; i++)
      if (std::fabs(sb.val[sb.dw.pattern[i]]) >= 0.3 * big) cand.push_back(sb.dw.pattern[i]);
    int r = cand[g() % cand.size()];
    double alpha = sb.val[r];
    // Half of the time the leaving row is solved (and held) first, as the
    // dual simplex does, and the exchange is tested.
    if (g() & 1) {
      btran_unit_cached(t.f(), &sb.pv, r, ticks());
      int st = 0;
      lu_update_factor(&t.lp, r, q, 0, &st, std::fabs(alpha));
      EXPECT_EQ(st, 0);
    }
    int leave = t.header[r];
    t.header[r] = q;
    t.status[q] = 1;
    t.status[leave] = 0;
    int st = lu_update_or_refactor(&t.lp, r, q, leave, alpha, (double)t.val.size() + t.m);
    EXPECT_EQ(st, 0);
    return r;
  }
  return -1;
}

// Quick residual checks of the dense solves.
void check_dense(TestLp &t, uint32_t seed, double tol = 1e-8) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> d(-1, 1);
  std::vector<double> a(t.m), x(t.m);
  for (auto &v : a) v = d(g);
  ftran_dense(t.f(), x.data(), a.data(), ticks());
  EXPECT_LT(residual(t, x, a, false), tol);
  btran_dense(t.f(), x.data(), a.data(), ticks());
  EXPECT_LT(residual(t, x, a, true), tol);
  EXPECT_TRUE(work_zero(t.f()));
}

template <class F> int eta_count_of(F *f) { return f->etas.eta_count; }

} // namespace

TEST(LuUpdate, HundredsOfUpdatesMatchTheReference) {
  for (const Build &b : kBuilds) {
    SCOPED_TRACE(b.name);
    TestLp t;
    t.set(150, random_columns(150, 300, 3, 21));
    t.set_build(b.extended, b.offsets32);
    ASSERT_EQ(factor(t), 0);
    std::mt19937 g(5);
    SolveBuffers sb(t.m);
    int updates = 0;
    for (int it = 0; it < 300; it++) {
      if (exchange(t, g, sb) < 0) continue;
      with_build(t.f(), [&](auto *f) { updates += f->update_count > 0; });
      if (it % 10 == 0) check_dense(t, it);
      if (it % 60 == 59) {
        DenseOracle ref(t);
        ASSERT_FALSE(ref.singular);
        check_solves(t, &ref, it, 1e-8);
      }
    }
    EXPECT_GT(updates, 200); // most exchanges were updates, not refactorizations
  }
}

TEST(LuUpdate, UpdateLimitRefusesAndRefactors) {
  TestLp t;
  t.set(80, random_columns(80, 160, 2, 8));
  t.lp.reinv = 11; // ten updates between factorizations
  ASSERT_EQ(factor(t), 0);
  std::mt19937 g(9);
  SolveBuffers sb(t.m);
  int max_updates = 0, refactors = 0;
  int64_t fc = t.lp.refactor_count;
  for (int it = 0; it < 60; it++) {
    exchange(t, g, sb);
    with_build(t.f(), [&](auto *f) {
      max_updates = std::max(max_updates, f->update_count);
      EXPECT_LE(f->etas.eta_count, f->etas.eta_max);
    });
    check_dense(t, it);
  }
  refactors = (int)(t.lp.refactor_count - fc);
  EXPECT_LE(max_updates, 10);
  EXPECT_GE(refactors, 5);
}

TEST(LuUpdate, IdentityEtaAndScaledRowAfterAnUpdate) {
  for (const Build &b : kBuilds) {
    SCOPED_TRACE(b.name);
    TestLp t;
    // Column 0 has 1.0 in row 2: entering it for slack 2 gives the leaving
    // row (w, 1) with pivot 1: the identity eta.
    t.set(4, {{{0, 0.5}, {2, 1.0}, {3, -2.0}}, {{1, 3.0}, {3, 1.0}}});
    t.set_build(b.extended, b.offsets32);
    ASSERT_EQ(factor(t), 0);
    int leave = t.header[2];
    t.header[2] = 0;
    t.status[0] = 1;
    t.status[leave] = 0;
    ASSERT_EQ(lu_update_or_refactor(&t.lp, 2, 0, leave, 1.0, 10), 0);
    with_build(t.f(), [&](auto *f) {
      EXPECT_EQ(f->etas.eta_count, 0);
      EXPECT_EQ(f->etas.eta_last_added, 0);
      EXPECT_EQ(f->etas.eta_last_len, 1);
      EXPECT_EQ(f->leaving_row_col, -1);
      EXPECT_EQ(f->spike.count, 0);
    });
    check_dense(t, 1);
    // A second exchange with a real eta, then y += d * row r of B^-1.
    leave = t.header[1];
    t.header[1] = 1;
    t.status[1] = 1;
    t.status[leave] = 0;
    // alpha = (B^-1 a_1)[1] for the basis before the exchange: row 1 holds 3.
    ASSERT_EQ(lu_update_or_refactor(&t.lp, 1, 1, leave, 3.0, 10), 0);
    with_build(t.f(), [&](auto *f) { EXPECT_EQ(eta_count_of(f), 1); });
    check_dense(t, 2);
    // The row of the last leaving column from the eta; after a fresh
    // factorization any row by a real solve.
    for (int r : {1, 2}) {
      if (r == 2) {
        ASSERT_EQ(factor(t), 0);
      }
      std::vector<double> y0 = {0.25, -1, 2, 0.5}, y = y0;
      btran_unit_add_scaled(t.f(), y.data(), r, ticks(), -2.0);
      SolveBuffers sb(4);
      btran_unit(t.f(), &sb.pv, r, ticks());
      auto row = sb.packed_to_dense();
      for (int i = 0; i < 4; i++) EXPECT_NEAR(y[i], y0[i] - 2.0 * row[i], 1e-12) << r;
      EXPECT_TRUE(work_zero(t.f()));
    }
  }
}

TEST(LuUpdate, RestoreGivesTheSavedFactorBack) {
  TestLp t;
  t.set(60, random_columns(60, 120, 3, 33));
  t.set_build(1, 1);
  ASSERT_EQ(factor(t), 0);
  std::mt19937 g(2);
  SolveBuffers sb(t.m);
  for (int i = 0; i < 5; i++) exchange(t, g, sb);
  // The saved copy is taken out of the problem, as strong branching does.
  LuFactorBase *saved = t.lp.factor;
  t.lp.factor = nullptr;
  auto header0 = t.header;
  auto status0 = t.status;
  std::vector<double> a(t.m), want(t.m), x(t.m);
  for (int i = 0; i < t.m; i++) a[i] = std::sin(i + 1.0);
  ftran_dense(saved, want.data(), a.data(), ticks());
  t.lp.build_extended = -1; // a double object first, then the copy's build
  ASSERT_EQ(lu_alloc(&t.lp), 0);
  for (int round = 0; round < 3; round++) {
    t.header = header0;
    t.status = status0;
    t.wire();
    ASSERT_EQ(lu_restore_from_copy(&t.lp, saved), 0);
    EXPECT_EQ(t.f()->extended, 1);
    EXPECT_EQ(t.f()->offsets32, 1);
    ftran_dense(t.f(), x.data(), a.data(), ticks());
    EXPECT_EQ(x, want);
    check_dense(t, round);
    // Work on the restored object; the saved one stays as it was.
    for (int i = 0; i < 40; i++) exchange(t, g, sb);
    check_dense(t, 10 + round);
  }
  ftran_dense(saved, x.data(), a.data(), ticks());
  EXPECT_EQ(x, want);
  LuProblem holder;
  holder.factor = saved;
  lu_free(&holder);
}

TEST(LuUpdate, PublicModelBasesInAllBuilds) {
  // A handful of models; each starts from its slack basis and brings in
  // structural columns by exchanges, then the final basis is factored
  // afresh in all four builds.
  auto models = test_data_present({"afiro", "sc205", "stocfor1", "share2b", "israel"}, netlib_file);
  if (models.empty()) GTEST_SKIP() << test_data_missing("netlib/{afiro,sc205,stocfor1,share2b,israel}.mps.gz");
  int which = 0;
  for (const std::string &name : models) {
    SCOPED_TRACE(name);
    int m = 0;
    std::vector<std::vector<std::pair<int, double>>> cols;
    ASSERT_TRUE(read_mps_matrix(netlib_path(name), &m, &cols)) << netlib_path(name);
    TestLp t;
    t.set(m, cols);
    const Build &b = kBuilds[which++ % 4];
    t.set_build(b.extended, b.offsets32);
    ASSERT_EQ(factor(t), 0);
    std::mt19937 g(which);
    SolveBuffers sb(t.m);
    for (int it = 0; it < 250; it++) {
      exchange(t, g, sb);
      if (it % 25 == 0) check_dense(t, it, 1e-7);
    }
    check_solves(t, nullptr, 7, 1e-7);
    std::vector<double> a(m), first(m), x(m);
    for (int i = 0; i < m; i++) a[i] = 1.0 + (i % 7);
    for (int k = 0; k < 4; k++) {
      t.set_build(kBuilds[k].extended, kBuilds[k].offsets32);
      ASSERT_EQ(factor(t), 0) << kBuilds[k].name;
      check_solves(t, nullptr, 8, 1e-7);
      ftran_dense(t.f(), x.data(), a.data(), ticks());
      if (k == 0)
        first = x;
      else
        EXPECT_LT(max_rel_diff(x, std::vector<long double>(first.begin(), first.end())), 1e-7) << kBuilds[k].name;
    }
  }
}

TEST(LuSolve, PatternCountBoundsTheRowsOfTheInverse) {
  TestLp t;
  t.set(40, random_columns(40, 40, 3, 17));
  for (int i = 0; i < 40; i += 2) {
    t.status[t.header[i]] = 0;
    t.header[i] = i;
    t.status[i] = 1;
  }
  t.wire();
  int st = factor(t);
  ASSERT_TRUE(st == 0 || st == LU_REPAIRED);
  std::vector<double> ones(40, 1.0), cnt(40);
  ftran_pattern_count(t.f(), cnt.data(), ones.data(), ticks());
  SolveBuffers sb(40);
  for (int c = 0; c < 40; c++) {
    btran_unit(t.f(), &sb.pv, c, ticks());
    EXPECT_GE(cnt[c], sb.pv.count) << c;
    EXPECT_LE(cnt[c], 40.0);
  }
  // In place, and the identity basis gives ones.
  TestLp s;
  s.set(6, {});
  ASSERT_EQ(factor(s), 0);
  std::vector<double> v(6, 1.0);
  ftran_pattern_count(s.f(), v.data(), v.data(), ticks());
  EXPECT_EQ(v, std::vector<double>(6, 1.0));
}

TEST(LuSolve, ConditionEstimate) {
  TestLp t;
  t.set(2, {{{0, 1.0}}, {{1, 1e-6}}});
  t.header = {0, 1};
  t.wire();
  double est = 0;
  EXPECT_EQ(solve_condition_estimate(&t.lp, &est, ticks()), ZRVERR_NO_FACTOR);
  EXPECT_EQ(est, -1);
  double thr = 0.5;
  ASSERT_EQ(lu_factor_basis(&t.lp, &thr, 1, nullptr, 1e-11), 0);
  EXPECT_EQ(solve_condition_estimate(&t.lp, &est, ticks()), 0);
  EXPECT_NEAR(est, 1e6, 1e-3);
  // A huge U entry: the first solve meets a candidate of about -1e300,
  // which must stop the estimate at 1e75 instead of overflowing.
  TestLp h;
  h.set(2, {{{0, 1.0}}, {{0, 1e300}, {1, 1.0}}});
  h.header = {0, 1};
  h.wire();
  thr = 0.01;
  ASSERT_EQ(lu_factor_basis(&h.lp, &thr, 1, &est, 1e-11), 0);
  EXPECT_EQ(solve_condition_estimate(&h.lp, &est, ticks()), 0);
  EXPECT_EQ(est, 1e75);
  EXPECT_TRUE(work_zero(h.f()));
}

TEST(LuUpdate, SmallerIntervalOnRefreshKeepsTheHeldEtas) {
  TestLp t;
  t.set(60, random_columns(60, 120, 2, 51));
  ASSERT_EQ(factor(t), 0);
  std::mt19937 g(3);
  SolveBuffers sb(t.m);
  for (int i = 0; i < 30; i++) exchange(t, g, sb);
  int held = with_build(t.f(), [](auto *f) { return f->etas.eta_count; });
  ASSERT_GT(held, 11);
  // A new run with a refactorization interval of 10 keeps the factorization.
  t.lp.reinv = 11;
  ASSERT_EQ(lu_alloc(&t.lp), 0);
  ASSERT_TRUE(lp_has_factor(&t.lp));
  with_build(t.f(), [&](auto *f) {
    EXPECT_EQ(f->etas.eta_count, held);
    EXPECT_LE(f->etas.eta_count, f->etas.eta_max);
  });
  check_dense(t, 1);
  // The next exchange is refused by the update limit and refactors.
  int64_t before = t.lp.refactor_count;
  exchange(t, g, sb);
  EXPECT_EQ(t.lp.refactor_count, before + 1);
  check_dense(t, 2);
}

TEST(LuFactorEntry, HeaderSortMovesTheBasicValuesAlong) {
  TestLp t;
  std::vector<std::vector<std::pair<int, double>>> cols(30);
  for (int j = 0; j < 30; j++) cols[j] = {{j, 2.0}, {(j + 1) % 30, 0.5}};
  t.set(30, cols);
  // Structural columns in decreasing order at the even positions.
  for (int i = 0; i < 30; i += 2) {
    t.status[t.header[i]] = 0;
    t.header[i] = 29 - i;
    t.status[29 - i] = 1;
  }
  for (int i = 0; i < 30; i++) t.xb[i] = 1000.0 + t.header[i];
  t.wire();
  t.lp.iterations = 1000;
  ASSERT_EQ(factor(t), 0);
  for (int i = 1; i < 30; i++) EXPECT_LT(t.header[i - 1], t.header[i]);
  for (int i = 0; i < 30; i++) EXPECT_EQ(t.xb[i], 1000.0 + t.header[i]);
  check_dense(t, 1);
  // Not again before another 0.1 m + 50 iterations.
  std::swap(t.header[0], t.header[1]);
  ASSERT_EQ(factor(t), 0);
  EXPECT_GT(t.header[0], t.header[1]);
}

TEST(LuUpdate, ScaledRowAfterARestoreDoesNotTrustTheLastEta) {
  // The saved copy holds updates; the restored object does not know the
  // last update's eta, so the scaled row is solved for real.
  TestLp t;
  t.set(50, random_columns(50, 100, 2, 71));
  ASSERT_EQ(factor(t), 0);
  std::mt19937 g(12);
  SolveBuffers sb(t.m);
  for (int i = 0; i < 6; i++) exchange(t, g, sb);
  LuFactorBase *saved = t.lp.factor;
  t.lp.factor = nullptr;
  ASSERT_EQ(lu_restore_from_copy(&t.lp, saved), 0);
  for (int r : {0, 7, 31}) {
    std::vector<double> y(t.m, 0.5), want(t.m);
    btran_unit_add_scaled(t.f(), y.data(), r, ticks(), 3.0);
    btran_unit(t.f(), &sb.pv, r, ticks());
    auto row = sb.packed_to_dense();
    for (int i = 0; i < t.m; i++) EXPECT_NEAR(y[i], 0.5 + 3.0 * row[i], 1e-12);
  }
  LuProblem holder;
  holder.factor = saved;
  lu_free(&holder);
}

TEST(LuSolve, HypersparseAndDenseRoutesAgree) {
  // The same factors with the row-wise L and the hypersparse paths on and
  // off give the same sparse results (within the drop tolerance).
  SKIP_WITHOUT_TEST_DATA(netlib_file("sc205"));
  int m = 0;
  std::vector<std::vector<std::pair<int, double>>> cols;
  ASSERT_TRUE(read_mps_matrix(netlib_path("sc205"), &m, &cols));
  for (const Build &b : kBuilds) {
    SCOPED_TRACE(b.name);
    TestLp t;
    t.set(m, cols);
    t.set_build(b.extended, b.offsets32);
    ASSERT_EQ(factor(t), 0);
    std::mt19937 g(5);
    SolveBuffers sb(t.m), sb2(t.m);
    for (int i = 0; i < 120; i++) exchange(t, g, sb);
    ASSERT_EQ(with_build(t.f(), [](auto *f) { return f->hyper_off; }), 0);
    for (int rep = 0; rep < 20; rep++) {
      int q = (int)(g() % t.n);
      PackedSparseVector a{t.cnt[q], t.idx.data() + t.beg[q], t.val.data() + t.beg[q]};
      int r = (int)(g() % t.m);
      std::vector<double> x[2], y[2];
      for (int off = 0; off < 2; off++) {
        with_build(t.f(), [&](auto *f) { f->hyper_off = off; });
        ftran_sparse(t.f(), &sb.dw, &a, ticks());
        x[off] = sb.dense_result();
        btran_unit(t.f(), &sb2.pv, r, ticks());
        y[off] = sb2.packed_to_dense();
        EXPECT_TRUE(work_zero(t.f()));
      }
      with_build(t.f(), [](auto *f) { f->hyper_off = 0; });
      for (int i = 0; i < t.m; i++) {
        EXPECT_NEAR(x[0][i], x[1][i], 1e-11 * (1 + std::fabs(x[1][i])));
        EXPECT_NEAR(y[0][i], y[1][i], 1e-11 * (1 + std::fabs(y[1][i])));
      }
    }
  }
}

TEST(LuUpdate, StabilityTestKeepsTheVectorsHeldOnEntry) {
  // Slack basis of 3 rows; variable 0 = (2, 1, 0) would enter at basis
  // column 0 with pivot 2.
  struct Case {
    bool hold_other; // a leaving-row vector held for basis column 1
    int discard;
    bool lr_kept, spike_kept;
  } cases[] = {
      {true, 1, true, false},
      {false, 1, false, false},
      {false, 0, true, true},
  };
  for (const Case &c : cases) {
    TestLp t;
    t.set(3, {{{0, 2.0}, {1, 1.0}}});
    ASSERT_EQ(factor(t), 0);
    if (c.hold_other) solve_leaving_row(t.f(), 1, ticks());
    int st = 0;
    lu_update_factor(&t.lp, 0, 0, c.discard, &st, 2.0);
    EXPECT_EQ(st, 0);
    with_build(t.f(), [&](auto *f) {
      EXPECT_EQ(f->leaving_row.count > 0, c.lr_kept) << c.hold_other << c.discard;
      if (c.lr_kept) {
        EXPECT_EQ(f->leaving_row_col, 0);
      }
      EXPECT_EQ(f->spike.count > 0, c.spike_kept) << c.hold_other << c.discard;
    });
  }
}
