// The indefinite solver's parallel factorization on 1, 2 and 4 threads: the
// same inertia (checked against LAPACK) and residual target, bitwise-equal
// solutions and equal tick counts when a run is repeated at one thread count,
// and an abort request that ends the factorization with 13 and leaves the
// solver freeable.
#include <gtest/gtest.h>

#include <atomic>

#include "indef/indef_fixture.h"

namespace {

// A sparse symmetric indefinite matrix with some zero diagonals (2x2 pivots
// and delayed columns) and a band that couples its parts.
DenseSym mt_matrix(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  DenseSym d(n);
  for (int j = 0; j < n; ++j) {
    d.set(j, j, j % 5 == 0 ? 0.0 : u(rng));
    if (j + 1 < n) d.set(j + 1, j, u(rng));
    for (int k = 0; k < 2; ++k) {
      int i = static_cast<int>(rng() % static_cast<unsigned>(n));
      if (i != j) d.set(i, j, u(rng));
    }
  }
  return d;
}

struct Outcome {
  int status = 0;
  Inertia inertia;
  std::vector<double> x;
  double res_rel = 1;
  uint64_t ticks = 0;
  int delayed = 0;
};

std::atomic<int> g_calls{0};
int abort_after_some_calls(Environment *, void *) { return g_calls.fetch_add(1) >= 20 ? 1 : 0; }

Outcome run(const LowerCols &l, int threads, bool abort_midway) {
  Outcome o;
  // These factors are far below the work at which the solver takes its team:
  // the parallel schedule is forced.
  const double serial_flops = indef_serial_flops;
  indef_serial_flops = 0;
  DravoHandle *h = nullptr;
  EXPECT_EQ(DravoCreate(&h, threads, l.n, static_cast<int64_t>(l.ind.size()), l.beg.data(), l.ind.data()), 0);
  EXPECT_EQ(DravoAnalyze(h, 0), 0);
  EXPECT_EQ(h->solver->nthreads, threads);
  EXPECT_EQ(DravoSetValues(h, l.val.data()), 0);
  if (abort_midway) {
    g_calls = 0;
    h->env->terminate_func = abort_after_some_calls;
  }
  uint64_t before = env_counter(h->env)->count;
  o.status = DravoFactorize(h, 0, 0, 0);
  o.ticks = env_counter(h->env)->count - before;
  if (!o.status) {
    o.delayed = h->solver->n_delayed;
    DravoGetInertia(h, &o.inertia.pos, &o.inertia.neg, &o.inertia.zer);
    o.x.assign(static_cast<size_t>(l.n), 1.0);
    double ri, r1;
    EXPECT_EQ(DravoSolveRefined(h, o.x.data(), &ri, &r1, &o.res_rel), 0);
  }
  EXPECT_EQ(DravoFree(&h), 0);
  indef_serial_flops = serial_flops;
  return o;
}

TEST(IndefThreads, SameFactorOnOneTwoAndFourThreads) {
  DenseSym d = mt_matrix(240, 5);
  LowerCols l = lower_of(d);
  Inertia want = lapack_inertia(d);
  for (int threads : {1, 2, 4}) {
    SCOPED_TRACE(threads);
    Outcome a = run(l, threads, false), b = run(l, threads, false);
    ASSERT_EQ(a.status, 0);
    ASSERT_EQ(b.status, 0);
    EXPECT_EQ(a.inertia, want);
    EXPECT_LT(a.res_rel, 1e-14);
    EXPECT_GT(a.delayed, 0);
    EXPECT_EQ(a.x, b.x);  // bitwise
    EXPECT_EQ(a.ticks, b.ticks);
    EXPECT_GT(a.ticks, 0u);
  }
}

TEST(IndefThreads, AbortEndsWithThirteenAndFreesCleanly) {
  DenseSym d = mt_matrix(240, 6);
  LowerCols l = lower_of(d);
  for (int threads : {1, 4}) {
    Outcome o = run(l, threads, true);
    EXPECT_EQ(o.status, 13) << threads;
  }
}

}  // namespace
