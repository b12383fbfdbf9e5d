// The indefinite solver on the quasi-definite KKT matrix [-D A'; A E] of every
// Netlib model, with the identity and the fill-reducing ordering: the inertia
// must be exactly (m, n, 0) and the refined solve must reach a relative
// residual below 1e-14.
#include <gtest/gtest.h>

#include "indef/kkt_netlib.h"

TEST(IndefKktSweep, EveryNetlibModelBothOrderings) {
  auto models = netlib_models();
  if (models.empty()) GTEST_SKIP() << "Netlib models not found (set ZARNO_TEST_DATA)";
  for (const NetlibModel &mdl : models) {
    LowerCols l;
    int n = 0, m = 0;
    if (!kkt_of_model(mdl, &l, &n, &m)) {
      ADD_FAILURE() << mdl.name << ": model not read";
      continue;
    }
    for (int ordering : {-1, 0}) {
      SCOPED_TRACE(mdl.name + " ordering " + std::to_string(ordering));
      kkt_check(l, n, m, ordering, 1);
    }
  }
}

// Figures for the record: analysis, factorization and refined solve of the
// KKT matrices of four larger models on 1 and 4 threads, beside the Cholesky
// engine's factor and solve of the same quasi-definite matrix.
#include <chrono>

#include "barrier/chol_fixture.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

SymMatrix both_triangles(const LowerCols &l) {
  std::vector<std::tuple<int32_t, int32_t, double>> e;
  for (int j = 0; j < l.n; ++j)
    for (int64_t k = l.beg[static_cast<size_t>(j)]; k < l.beg[static_cast<size_t>(j) + 1]; ++k)
      e.emplace_back(l.ind[static_cast<size_t>(k)], j, l.val[static_cast<size_t>(k)]);
  return SymMatrix::from_entries(l.n, e);
}

}  // namespace

TEST(IndefKktBench, FactorAndSolveBesideTheCholeskyEngine) {
  auto models = netlib_models_named({"25fv47", "pilot", "greenbea", "d6cube"});
  if (models.empty()) GTEST_SKIP() << "Netlib models not found (set ZARNO_TEST_DATA)";
  std::printf("%-10s %7s %3s | %9s %9s %9s %9s | %9s %9s %9s\n", "model", "order", "T", "analyse", "factor",
              "solve", "rel.res", "chol fac", "chol sol", "chol res");
  for (const NetlibModel &mdl : models) {
    LowerCols l;
    int n = 0, m = 0;
    ASSERT_TRUE(kkt_of_model(mdl, &l, &n, &m));
    SymMatrix sym = both_triangles(l);
    std::vector<double> b(static_cast<size_t>(l.n));
    for (int i = 0; i < l.n; ++i) b[static_cast<size_t>(i)] = 1.0 + (i % 7);
    for (int threads : {1, 4}) {
      DravoHandle *h = nullptr;
      ASSERT_EQ(DravoCreate(&h, threads, l.n, static_cast<int64_t>(l.ind.size()), l.beg.data(), l.ind.data()), 0);
      auto t0 = std::chrono::steady_clock::now();
      ASSERT_EQ(DravoAnalyze(h, 0), 0);
      ASSERT_EQ(DravoSetValues(h, l.val.data()), 0);
      double ta = seconds_since(t0);
      t0 = std::chrono::steady_clock::now();
      ASSERT_EQ(DravoFactorize(h, 0, 0, 0), 0);
      double tf = seconds_since(t0);
      std::vector<double> x = b;
      double ri, r1, rr = -1;
      t0 = std::chrono::steady_clock::now();
      EXPECT_EQ(DravoSolveRefined(h, x.data(), &ri, &r1, &rr), 0);
      double ts = seconds_since(t0);
      DravoFree(&h);
      // The Cholesky engine on the same matrix (minimum-degree order of its own).
      int st = 0;
      Environment *env = env_open(&st);
      ASSERT_EQ(st, 0);
      param_set_int(env, ZRV_PARAM_BARDISPLAY, 0);
      param_set_int(env, ZRV_PARAM_BARORDER, ORDER_MIN_DEGREE);
      double cf = -1, cs = -1, cr = -1;
      {
        CholHarness ch;
        if (ch.setup(env, sym, threads) == 0) {
          t0 = std::chrono::steady_clock::now();
          if (ch.factor() == 0) {
            cf = seconds_since(t0);
            std::vector<double> cx;
            t0 = std::chrono::steady_clock::now();
            if (ch.solve(b, &cx) == 0) {
              cs = seconds_since(t0);
              cr = relative_residual(sym, cx, b);
            }
          }
        }
      }
      env_close(&env);
      std::printf("%-10s %3d+%-4d %2d | %9.4f %9.4f %9.4f %9.1e | %9.4f %9.4f %9.1e\n", mdl.name.c_str(), n, m,
                  threads, ta, tf, ts, rr, cf, cs, cr);
    }
  }
}
