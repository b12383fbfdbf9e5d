// The numeric Cholesky engine: factor and solve symmetric positive definite
// and quasi-definite matrices over thread counts, schedules and kernel
// choices, judged by the residual of the test's own product with the matrix;
// the set-up's panel split and task list; determinism of factors and ticks;
// failures and the mended faults.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "barrier/cholesky/cholesky_internal.h"
#include "chol_fixture.h"
#include "runtime/limits.h"

namespace {

struct MatrixCase {
  const char *name;
  std::function<SymMatrix()> make;
  int negatives;  // expected negative pivots
};

std::vector<MatrixCase> matrix_cases() {
  return {
      {"laplacian 30x30", [] { return laplacian2d(30, 1e-3); }, 0},
      {"random sparse 400", [] { return random_spd(400, 0.02, 7); }, 0},
      {"dense 150", [] { return dense_spd(150, 3); }, 0},
      {"quasi-definite 200+90", [] { return quasi_definite(200, 90, 0.03, 11); }, 90},
  };
}

}  // namespace

// Every matrix, 1, 2 and 4 threads, the structure from the library's
// symbolic factorization and from the test's own: small residual, the
// expected count of negative pivots, no dependent row.
TEST_F(CholTest, FactorsAndSolvesOverThreadCounts) {
  for (const MatrixCase &c : matrix_cases()) {
    SymMatrix m = c.make();
    std::vector<double> b = consistent_rhs(m, 5);
    for (int threads : {1, 2, 4}) for (bool library : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads) + (library ? "" : ", own symbolic"));
      CholHarness h;
      h.library_symbolic = library;
      ASSERT_EQ(h.setup(env, m, threads), 0);
      ASSERT_EQ(h.threads(), threads);
      ASSERT_EQ(h.factor(), 0);
      EXPECT_EQ(h.f->neg_pivots, c.negatives);
      EXPECT_EQ(h.f->tiny_pivots, 0);
      std::vector<double> x;
      ASSERT_EQ(h.solve(b, &x), 0);
      EXPECT_LT(relative_residual(m, x, b), 1e-12);
    }
  }
}

// A large work estimate gives a task list of subtrees and single panels. At a
// thread count the static and dynamic schedules give the same factor bit for
// bit (every panel receives its updates in pull-list order) and charge the
// same ticks on every run, the solves too; 1, 2 and 4 threads agree up to
// rounding (the panel width follows the thread count).
TEST_F(CholTest, SchedulesAndThreadCountsGiveOneFactorAndFixedTicks) {
  SymMatrix m = laplacian3d(16, 1e-2);
  std::vector<double> first_pivots;
  for (int threads : {1, 2, 4}) {
    uint64_t ticks_of_count = 0, solve_ticks = 0;
    std::vector<double> reference;
    for (int schedule : {0, 1, 2, 1}) {
      SCOPED_TRACE("threads " + std::to_string(threads) + ", schedule " + std::to_string(schedule));
      param_set_int(env, kParamCholSchedule.number, schedule);
      CholHarness h;
      ASSERT_EQ(h.setup(env, m, threads), 0);
      if (threads > 1) ASSERT_GT(h.f->engine->task_count, 1);
      const uint64_t before = h.ticks.count;
      ASSERT_EQ(h.factor(), 0);
      const uint64_t used = h.ticks.count - before;
      if (ticks_of_count == 0) ticks_of_count = used;
      EXPECT_EQ(used, ticks_of_count);
      std::vector<double> values(h.f->aux, h.f->aux + h.f->nnz);
      if (reference.empty()) reference = values;
      ASSERT_EQ(values.size(), reference.size());
      EXPECT_EQ(0, std::memcmp(values.data(), reference.data(), sizeof(double) * values.size()));
      if (first_pivots.empty()) first_pivots.assign(h.f->diag, h.f->diag + m.n);
      for (int32_t k = 0; k < m.n; k++) ASSERT_NEAR(h.f->diag[k], first_pivots[k], 1e-12 * first_pivots[k]) << k;
      std::vector<double> b = consistent_rhs(m, 9), x;
      const uint64_t before_solve = h.ticks.count;
      ASSERT_EQ(h.solve(b, &x), 0);
      if (solve_ticks == 0) solve_ticks = h.ticks.count - before_solve;
      EXPECT_EQ(h.ticks.count - before_solve, solve_ticks);
      EXPECT_LT(relative_residual(m, x, b), 1e-12);
    }
  }
}

// An engine set up for four threads computes the same factor and the same
// solutions, bit for bit, on four threads, on the two that the work sizes
// allow, and on one after a resize (which keeps the panel split and the task
// list): however the tasks are shared out, every panel and every solve entry
// receives its updates in one fixed order.
// The band matrix in its natural order has a path for its tree: a long run
// of single-panel tasks above one subtree, which the solves take as a chain.
TEST_F(CholTest, FactorAndSolvesDoNotDependOnTheThreadsThatRunThem) {
  for (bool path : {false, true}) for (int schedule : {1, 2}) {
    SCOPED_TRACE(std::string(path ? "band" : "grid") + ", schedule " + std::to_string(schedule));
    SymMatrix m = path ? band_spd(6000, 40) : laplacian3d(14, 1e-2);
    std::vector<double> b = consistent_rhs(m, 3);
    param_set_int(env, kParamCholSchedule.number, schedule);
    CholHarness h;
    ASSERT_EQ(h.setup(env, m, 4, !path), 0);
    ASSERT_GT(h.f->engine->task_count, 4);
    std::vector<std::vector<double>> values, solutions;
    auto run = [&] {
      ASSERT_EQ(h.factor(), 0);
      values.emplace_back(h.f->aux, h.f->aux + h.f->nnz);
      values.back().insert(values.back().end(), h.f->diag, h.f->diag + m.n);
      std::vector<double> x;
      ASSERT_EQ(h.solve(b, &x), 0);
      EXPECT_LT(relative_residual(m, x, b), 1e-12);
      solutions.push_back(x);
    };
    run();
    {
      // Factor work for two threads only, solves for one.
      BarParallelSizes sizes = bar_parallel_sizes;
      bar_parallel_sizes.flops_per_thread = h.f->flops / 2;
      bar_parallel_sizes.solve_values = h.f->nnz + 1;
      run();
      bar_parallel_sizes = sizes;
    }
    ASSERT_EQ(chol_init(env, nullptr, h.f, nullptr, 1), 0);
    ASSERT_EQ(h.threads(), 1);
    run();
    ASSERT_EQ(values.size(), 3u);
    for (size_t k = 1; k < values.size(); k++) {
      EXPECT_EQ(0, std::memcmp(values[k].data(), values[0].data(), sizeof(double) * values[0].size())) << k;
      EXPECT_EQ(solutions[k], solutions[0]) << k;
    }
  }
}

// The solves' task list: every task of the factorization's list in order,
// each multi-panel task alone and the single panels in chains, each panel's
// parent the next one. A path of single panels is one chain, and with no
// more parallelism than that the solves stay on one thread however many
// the factor's values would pay for; the tree of a grid keeps its threads.
TEST_F(CholTest, SolvesTakeChainsOfSinglePanelsAsOneTask) {
  struct Case {
    const char *name;
    SymMatrix m;
    bool order;
  };
  const Case cases[] = {{"band", band_spd(6000, 40), false}, {"grid", laplacian3d(14, 1e-2), true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CholHarness h;
    ASSERT_EQ(h.setup(env, c.m, 4, c.order), 0);
    const CholEngine *e = h.f->engine;
    const int32_t T = e->task_count, S = e->solve_task_count;
    ASSERT_GT(T, 4);
    ASSERT_LT(S, T);
    ASSERT_EQ(e->solve_tasks[0], 0);
    ASSERT_EQ(e->solve_tasks[S], T);
    auto single = [&](int32_t t) { return h.f->task_end[t] == e->map[h.f->task_first[t]] + 1; };
    auto parent = [&](int32_t j) {
      const int32_t w = chol_panel_width(e->map, j);
      return e->count[j] > w ? chol_panel_of(e->map, e->rows[j][w]) : c.m.n;
    };
    for (int32_t k = 0; k < S; k++) {
      const int32_t a = e->solve_tasks[k], z = e->solve_tasks[k + 1];
      ASSERT_LT(a, z);
      if (!single(a)) {
        EXPECT_EQ(z, a + 1) << k;
        continue;
      }
      for (int32_t t = a + 1; t < z; t++) {
        ASSERT_TRUE(single(t)) << t;
        EXPECT_EQ(parent(h.f->task_first[t - 1]), h.f->task_first[t]) << t;
      }
    }
    BarParallelSizes sizes = bar_parallel_sizes;
    bar_parallel_sizes.solve_values = 1;
    bar_parallel_sizes.solve_parallelism = 1.0;
    const int32_t threads = chol_solve_threads(e);
    bar_parallel_sizes = sizes;
    if (c.order) {
      EXPECT_GT(e->solve_parallelism, 1.5);
      EXPECT_GT(threads, 1);
    } else {
      EXPECT_EQ(S, 2);
      EXPECT_LT(e->solve_parallelism, 1.01);
      EXPECT_EQ(threads, 1);
    }
  }
}

// A dense matrix is one wide supernode: it is cut into panels of the width
// limit (the last one taking the rest), and every update-kernel choice and
// kernel-flag setting factors it alike up to rounding.
TEST_F(CholTest, WideSupernodeSplitIntoPanelsUnderEveryKernel) {
  SymMatrix m = dense_spd(250, 21);
  std::vector<double> b = consistent_rhs(m, 2), pivots;
  for (int flags : {-1, 0, 1, 2, 3}) {
    for (int choice : {0, 1, 2, 3}) {
      SCOPED_TRACE("flags " + std::to_string(flags) + ", choice " + std::to_string(choice));
      param_set_int(env, kParamCholKernelFlags.number, flags);
      param_set_int(env, kParamCholUpdateKernel.number, choice);
      CholHarness h;
      ASSERT_EQ(h.setup(env, m, 1), 0);
      const CholEngine *e = h.f->engine;
      ASSERT_EQ(h.f->snode[0], 249);  // one supernode
      const int32_t limit = e->panel_limit;
      ASSERT_GE(limit, 24);
      ASSERT_LT(limit, 250);
      for (int32_t j = 0; j < 250; j = e->map[j] + 1)
        EXPECT_EQ(chol_panel_width(e->map, j), std::min(limit, 250 - j)) << j;
      // Left automatic, a factor this small runs without the BLAS.
      EXPECT_EQ(e->kernel_flags, flags < 0 ? 0 : flags == 0 ? 1 : flags);
      ASSERT_EQ(h.factor(), 0);
      std::vector<double> x;
      ASSERT_EQ(h.solve(b, &x), 0);
      EXPECT_LT(relative_residual(m, x, b), 1e-13);
      if (pivots.empty()) pivots.assign(h.f->diag, h.f->diag + 250);
      for (int32_t k = 0; k < 250; k++) EXPECT_NEAR(h.f->diag[k], pivots[k], 1e-12 * std::fabs(pivots[k]));
    }
  }
}

// Left automatic, the kernel flags take the BLAS only for a factor whose
// operation count pays for opening the library; both factor the same.
TEST_F(CholTest, AutomaticKernelsTakeTheBlasOnlyForLargeFactors) {
  struct Case {
    int32_t n;
    bool blas;
  };
  for (const Case c : {Case{250, false}, Case{420, true}}) {
    SCOPED_TRACE("dense " + std::to_string(c.n));
    param_set_int(env, kParamCholKernelFlags.number, 0);
    SymMatrix m = dense_spd(c.n, 5);
    std::vector<double> b = consistent_rhs(m, 3), x;
    CholHarness h;
    ASSERT_EQ(h.setup(env, m, 1), 0);
    EXPECT_EQ((h.f->engine->kernel_flags & CHOL_KERNEL_BLAS) != 0, c.blas) << h.f->flops;
    EXPECT_EQ(chol_may_use_blas(env, h.f) != 0, c.blas);
    ASSERT_EQ(h.factor(), 0);
    ASSERT_EQ(h.solve(b, &x), 0);
    EXPECT_LT(relative_residual(m, x, b), 1e-12);
  }
}

// Set-up facts: the pull lists name every earlier panel that reaches into a
// panel, in increasing order of source, with the position of its first row
// there; a small work estimate gives one task over all columns.
TEST_F(CholTest, PullListsAndSingleTask) {
  SymMatrix m = random_spd(120, 0.05, 4);
  CholHarness h;
  ASSERT_EQ(h.setup(env, m, 4), 0);
  const CholEngine *e = h.f->engine;
  ASSERT_EQ(e->task_count, 1);
  EXPECT_EQ(h.f->task_first[0], 0);
  EXPECT_EQ(h.f->task_end[0], 120);
  const int32_t n = 120;
  for (int32_t J = 0; J < n; J = e->map[J] + 1) {
    std::vector<std::pair<int32_t, int32_t>> want;
    for (int32_t s = 0; s < J; s = e->map[s] + 1) {
      const int32_t *R = e->rows[s];
      for (int32_t k = chol_panel_width(e->map, s); k < e->count[s]; k++)
        if (R[k] >= J && R[k] <= e->map[J]) {
          want.emplace_back(s, k);
          break;
        }
    }
    std::vector<std::pair<int32_t, int32_t>> got;
    for (int64_t i = e->pull_beg[J]; i < e->pull_beg[J + 1]; i++) got.emplace_back(e->pull_src[i], e->pull_pos[i]);
    EXPECT_EQ(got, want) << "panel " << J;
  }
}

// Quasi-definite matrices through the regularised rule and through the plain
// one (hidden switch): the same count of negative pivots, small residuals.
TEST_F(CholTest, QuasiDefiniteUnderBothPivotRules) {
  SymMatrix m = quasi_definite(60, 40, 0.1, 5);
  std::vector<double> b = consistent_rhs(m, 3);
  for (int plain : {0, 1}) {
    param_set_int(env, kParamCholPlainLdlt.number, plain);
    CholHarness h;
    ASSERT_EQ(h.setup(env, m, 1), 0);
    ASSERT_EQ(h.factor(), 0);
    EXPECT_EQ(h.f->neg_pivots, 40) << plain;
    std::vector<double> x;
    ASSERT_EQ(h.solve(b, &x), 0);
    EXPECT_LT(relative_residual(m, x, b), 1e-12) << plain;
  }
}

// Two right-hand sides at once equal two single solves; with one and with
// four threads.
TEST_F(CholTest, TwoRightHandSidesMatchSingleSolves) {
  SymMatrix m = laplacian2d(70, 1e-2);
  for (int threads : {1, 4}) {
    CholHarness h;
    ASSERT_EQ(h.setup(env, m, threads), 0);
    ASSERT_EQ(h.factor(), 0);
    const int32_t n = m.n;
    std::vector<double> a = consistent_rhs(m, 1), b = consistent_rhs(m, 2), a1 = a, b1 = b;
    ASSERT_EQ(run_on_team(env, threads, [&] { return chol_forward_solve2(h.f, a.data(), b.data(), &h.ticks); }), 0);
    ASSERT_EQ(run_on_team(env, threads, [&] { return chol_forward_solve(h.f, a1.data(), &h.ticks); }), 0);
    ASSERT_EQ(run_on_team(env, threads, [&] { return chol_forward_solve(h.f, b1.data(), &h.ticks); }), 0);
    for (int32_t k = 0; k < n; k++) {
      EXPECT_NEAR(a[k], a1[k], 1e-12 * (1 + std::fabs(a1[k])));
      EXPECT_NEAR(b[k], b1[k], 1e-12 * (1 + std::fabs(b1[k])));
    }
    ASSERT_EQ(run_on_team(env, threads, [&] { return chol_backward_solve2(h.f, a.data(), b.data(), &h.ticks); }), 0);
    ASSERT_EQ(run_on_team(env, threads, [&] { return chol_backward_solve(h.f, a1.data(), &h.ticks); }), 0);
    ASSERT_EQ(run_on_team(env, threads, [&] { return chol_backward_solve(h.f, b1.data(), &h.ticks); }), 0);
    for (int32_t k = 0; k < n; k++) {
      EXPECT_NEAR(a[k], a1[k], 1e-12 * (1 + std::fabs(a1[k])));
      EXPECT_NEAR(b[k], b1[k], 1e-12 * (1 + std::fabs(b1[k])));
    }
  }
}
