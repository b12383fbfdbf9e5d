// The factor of Q that presolve and the QP code read: its non-zero counts,
// 2x2 and negative pivots, the maps, the 2x2 eigen-decomposition, and the
// release of a record whatever state it is in.
#include <gtest/gtest.h>

#include <cmath>

#include "alloc_failure.h"
#include "aug_fixture.h"
#include "netlib_check.h"

namespace {

using QFactor = AugEnvTest;

struct Counts {
  int status = -1;
  int32_t n2x2 = -1, nneg = -1;
  int64_t total = -1;
  std::vector<int32_t> per_index;
};

Counts build_and_count(Environment *env, AugCase &c) {
  Counts out;
  out.status = augsys_qfactor_build(env, c.p, tick_default_counter());
  if (out.status) return out;
  AugSystemFactor *f = c.qp.aug_qfactor;
  augsys_qfactor_count(f, tick_default_counter(), &out.n2x2, &out.nneg);
  out.total = f->nz_total;
  out.per_index.assign(f->nz_count, f->nz_count + f->dim);
  return out;
}

TEST_F(QFactor, CountsOfDiagonalTwoByTwoAndIndefiniteQ) {
  struct QCase {
    const char *name;
    int n;
    std::vector<double> Q;
    bool separable;
    int32_t n2x2, nneg;
    int64_t total;
  } cases[] = {
      // Positive definite diagonal: one count per column, nothing else. The
      // column without a Q term is not part of the factor.
      {"diagonal PD", 4, {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}, true, 0, 0, 3},
      {"diagonal PD, general storage", 3, {2, 0, 0, 0, 3, 0, 0, 0, 5}, false, 0, 0, 3},
      // [0 1; 1 0]: no 1x1 pivot exists, one 2x2 with both columns counted.
      {"2x2", 2, {0, 1, 1, 0}, false, 1, 0, 2},
      // An indefinite diagonal: one negative pivot.
      {"indefinite diagonal", 2, {2, 0, 0, -3}, false, 0, 1, 2},
      // A pivot below 1e-26 counts nothing for its column.
      {"tiny pivot", 2, {1e-30, 0, 0, 1}, false, 0, 0, 1},
  };
  for (const QCase &qc : cases) {
    SCOPED_TRACE(qc.name);
    AugCase c(qc.n, 0, {}, std::vector<double>(static_cast<size_t>(qc.n), 0.0));
    c.set_q(qc.Q, qc.separable);
    Counts got = build_and_count(env, c);
    ASSERT_EQ(got.status, 0);
    EXPECT_EQ(got.n2x2, qc.n2x2);
    EXPECT_EQ(got.nneg, qc.nneg);
    EXPECT_EQ(got.total, qc.total);
    int64_t sum = 0;
    for (int32_t v : got.per_index) sum += v;
    EXPECT_EQ(sum, got.total);
    int32_t *cols = nullptr, *nz = nullptr;
    augsys_qfactor_maps(c.p, &cols, &nz);
    EXPECT_EQ(cols, c.q.qpos_col);
    EXPECT_EQ(nz, c.qp.aug_qfactor->nz_count);
    augsys_factor_free(&c.qp.aug_qfactor, tick_default_counter());
    EXPECT_EQ(c.qp.aug_qfactor, nullptr);
  }
}

TEST_F(QFactor, DenseQFactorMatchesLapackInertia) {
  // A general Q with off-diagonal terms over 4 columns, maximization: the
  // factor is of sigma Q = -Q.
  const std::vector<double> Q = {4, 1, 0, 2, 1, -3, 1, 0, 0, 1, 2, 1, 2, 0, 1, -1};
  AugCase c(4, 0, {}, std::vector<double>(4, 0.0), -1);
  c.set_q(Q, false);
  ASSERT_EQ(augsys_qfactor_build(env, c.p, tick_default_counter()), 0);
  Inertia in;
  augsys_factor_inertia(env, c.qp.aug_qfactor, &in.pos, &in.neg, &in.zer);
  DenseSym d(4);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) d.at(i, j) = -Q[static_cast<size_t>(i) * 4 + j];
  EXPECT_EQ(in, lapack_inertia(d));
  // A rebuild replaces the old factor.
  ASSERT_EQ(augsys_qfactor_build(env, c.p, tick_default_counter()), 0);
  augsys_factor_free(&c.qp.aug_qfactor, tick_default_counter());
}

TEST_F(QFactor, BuildFailuresKeepAReleasableFactor) {
  AugCase c(3, 0, {}, std::vector<double>(3, 0.0));
  c.set_q({2, 1, 0, 1, 2, 1, 0, 1, 2}, false);
  EXPECT_EQ(augsys_qfactor_build(env, nullptr, tick_default_counter()), 1003);
  for (int nth = 1; nth <= 60; ++nth) {
    SCOPED_TRACE(nth);
    int st = 0;
    bool fired = false;
    {
      FailAllocation fail(nth);
      st = augsys_qfactor_build(env, c.p, tick_default_counter());
      fired = fail.fired();
    }
    augsys_factor_free(&c.qp.aug_qfactor, tick_default_counter());
    EXPECT_EQ(c.qp.aug_qfactor, nullptr);
    if (!fired) {
      EXPECT_EQ(st, 0);
      break;
    }
    EXPECT_EQ(st, 1001);
  }
}

TEST(Sym2x2Eigen, DiagonalGeneralAndEqualDiagonal) {
  double l1, l2, p, q, r, t;
  sym2x2_eigen(&l1, &l2, &p, &q, &r, &t, 5, 0, 2);
  EXPECT_EQ(l1, 5);
  EXPECT_EQ(l2, 2);
  EXPECT_EQ(p, 1);
  EXPECT_EQ(q, 0);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(t, -1);
  // [[2, 1], [1, 2]]: eigenvalues 3 and 1, vectors along (1, 1) and (1, -1).
  sym2x2_eigen(&l1, &l2, &p, &q, &r, &t, 2, 1, 2);
  EXPECT_NEAR(l1, 3, 1e-15);
  EXPECT_NEAR(l2, 1, 1e-15);
  EXPECT_NEAR(std::fabs(p), std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(p, q, 1e-15);
  EXPECT_NEAR(r, -t, 1e-15);
  EXPECT_NEAR(p * r + q * t, 0, 1e-15);
  // A multiple of the identity: any orthonormal pair, never zero vectors.
  sym2x2_eigen(&l1, &l2, &p, &q, &r, &t, 4, 0, 4);
  EXPECT_EQ(l1, 4);
  EXPECT_EQ(l2, 4);
  EXPECT_NEAR(std::hypot(p, q), 1, 1e-15);
  EXPECT_NEAR(std::hypot(r, t), 1, 1e-15);
  EXPECT_NEAR(p * r + q * t, 0, 1e-15);
}

}  // namespace
