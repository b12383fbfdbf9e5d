// The link between the augmented-system factor and the indefinite solver:
// the solver reads K from the problem with exactly the barrier diagonal, the
// quadratic block follows the objective sense, solves in the barrier's index
// order match a dense solve, and an inaccurate factor is refactorized with
// raised tolerances.
#include <gtest/gtest.h>

#include "aug_fixture.h"
#include "barrier/augmented/augmented_barrier_steps.h"
#include "barrier/indefinite/indefinite_solver.h"
#include "runtime/params.h"
#include "zarno.h"

namespace {

class AugLink : public AugEnvTest {
 protected:
  void TearDown() override {
    augsys_factor_free(&f, tick_default_counter());
    AugEnvTest::TearDown();
  }
  // Ordering, symbolic analysis and the solver of K, factored through the link.
  int build(AugCase &c, int with_q) {
    EXPECT_EQ(augsys_factor_create(&f, c.n + c.m, tick_default_counter()), 0);
    f->solver_kind = 1;
    int st = augsys_order(env, c.p, &c.work, f, with_q);
    if (!st) st = augsys_symbolic(env, c.p, &c.work, f, with_q, 0, AUG_KIND_BARRIER);
    if (!st) st = augsys_indef_maybe_create(env, c.p, &c.work, f, with_q);
    if (!st) st = augsys_factor_numeric(env, c.p, &c.work, f, with_q, AUG_KIND_BARRIER);
    return st;
  }
  AugSystemFactor *f = nullptr;
};

// 2 rows, 3 columns; Q couples columns 0 and 2.
const std::vector<double> kA = {1, 2, 0, 0, 1, -1};
const std::vector<double> kQ = {4, 0, 1, 0, 0, 0, 1, 0, 3};
const std::vector<double> kDiag = {-1.5, -0.5, -2, 0.25, 0.0};

struct LinkCase {
  const char *name;
  int objsense;
  bool attach_q, separable;
  int with_q;
};

TEST_F(AugLink, DiagonalQuadraticBlockAndSolve) {
  const LinkCase cases[] = {
      {"LP", 1, false, false, 0},
      {"Q present, not included", 1, true, false, 0},
      {"general Q, minimize", 1, true, false, 1},
      {"general Q, maximize: +Q", -1, true, false, 1},
      {"diagonal Q, maximize", -1, true, true, 1},
  };
  for (const LinkCase &lc : cases) {
    SCOPED_TRACE(lc.name);
    AugCase c(3, 2, kA, kDiag, lc.objsense);
    if (lc.attach_q) c.set_q(kQ, lc.separable);
    std::vector<double> Q = kQ;
    if (lc.separable) Q = {4, 0, 0, 0, 0, 0, 0, 0, 3};
    ASSERT_EQ(build(c, lc.with_q), 0);
    IndefSolver *s = f->solver;
    ASSERT_NE(s, nullptr);
    for (int p = 0; p < 5; ++p) {
      const int a = s->perm[p];
      EXPECT_EQ(s->matrix->aug_diag[a], kDiag[a]);
      const double qjj = a < 3 && lc.with_q ? Q[static_cast<size_t>(a) * 3 + a] : 0.0;
      EXPECT_EQ(s->base_diag[p], -lc.objsense * qjj) << p;
    }
    if (lc.with_q && !lc.separable) {
      // Entry (0, 2) of K is -s Q(0, 2): +1 when maximizing.
      int p0 = -1, p2 = -1;
      for (int p = 0; p < 5; ++p) {
        if (s->perm[p] == 0) p0 = p;
        if (s->perm[p] == 2) p2 = p;
      }
      EXPECT_EQ(indef_matrix_entry(s->matrix, p0, p2, 1, tick_default_counter()), -lc.objsense * 1.0);
    }
    DenseSym k = c.dense(lc.with_q != 0, &Q);
    const std::vector<double> b = {1, -2, 0.5, 3, -1};
    std::vector<double> x = b;
    EXPECT_EQ(augsys_factor_solve(env, f, x.data()), 0);
    EXPECT_LT(max_abs_diff(x, lapack_solve(k, b)), 1e-10);
    augsys_factor_free(&f, tick_default_counter());
  }
}

// With no threshold and no perturbation the first factor of a K whose
// leading pivot is tiny fails the accuracy check; the link raises the
// tolerances until the factor passes.
TEST_F(AugLink, InaccurateFactorRaisesTolerances) {
  ASSERT_EQ(ZRVsetdblparam(env, kParamAugPivotTol.number, 0.0), 0);
  ASSERT_EQ(ZRVsetdblparam(env, kParamAugPerturbTol.number, 0.0), 0);
  AugCase c(2, 1, {1, 1}, {-1e-13, -1e-13, 1e-13});
  ASSERT_EQ(build(c, 0), 0);
  IndefSolver *s = f->solver;
  EXPECT_GT(s->perturb_tol + s->pivot_tol, 0.0);
  DenseSym k = c.dense(false);
  const std::vector<double> b = {1, 1, 1};
  std::vector<double> x = b;
  EXPECT_EQ(augsys_factor_solve(env, f, x.data()), 0);
  EXPECT_LT(dense_rel_residual(k, x, b), 1e-8);
}

}  // namespace
