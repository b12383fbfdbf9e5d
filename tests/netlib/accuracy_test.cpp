// Optimal answers are optimal to the tolerances whatever the order of the
// model: pilot, with its rows and columns reordered, solved by the dual and
// the primal simplex. Before the end-of-run clean-up such orderings ended
// "optimal" with basic values and reduced costs just inside the tolerances
// and an objective up to 4e-6 relative from the optimum.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "netlib_check.h"

namespace {

// A permutation of 0..n-1 drawn by Fisher-Yates from a 32-bit Mersenne
// twister (whose output the standard fixes), so every library draws the same.
std::vector<int> permutation(int n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<int> p(n);
  for (int k = 0; k < n; ++k) p[k] = k;
  for (int k = n - 1; k > 0; --k) {
    const int pick = static_cast<int>(gen() % static_cast<uint32_t>(k + 1));
    std::swap(p[k], p[pick]);
  }
  return p;
}

// The model with row i' = row_of[i'] and column j' = col_of[j'] of a; the
// entries of each column in the new row order.
LpArrays reordered(const LpArrays &a, const std::vector<int> &row_of, const std::vector<int> &col_of) {
  LpArrays b = a;
  std::vector<int> new_row(a.rows);
  for (int i = 0; i < a.rows; ++i) {
    new_row[row_of[i]] = i;
    b.rhs[i] = a.rhs[row_of[i]];
    b.rng[i] = a.rng[row_of[i]];
    b.sense[i] = a.sense[row_of[i]];
  }
  b.beg.assign(a.cols + 1, 0);
  b.ind.clear();
  b.val.clear();
  for (int j = 0; j < a.cols; ++j) {
    const int old = col_of[j];
    b.obj[j] = a.obj[old];
    b.lb[j] = a.lb[old];
    b.ub[j] = a.ub[old];
    b.beg[j] = static_cast<int>(b.ind.size());
    std::vector<std::pair<int, double>> entries;
    for (int q = a.beg[old]; q < a.beg[old + 1]; ++q) entries.push_back({new_row[a.ind[q]], a.val[q]});
    std::sort(entries.begin(), entries.end());
    for (const auto &[i, v] : entries) {
      b.ind.push_back(i);
      b.val.push_back(v);
    }
  }
  b.beg[a.cols] = static_cast<int>(b.ind.size());
  return b;
}

struct Solved {
  int call = -1;
  LpResult result;
};

Solved solve_copy(LpArrays &a, LpOptimizer optimize) {
  Solved out;
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ZRVLPptr lp = env ? ZRVcreateprob(env, &st, "reordered") : nullptr;
  if (!lp) return out;
  std::vector<int> counts(a.cols);
  for (int j = 0; j < a.cols; ++j) counts[j] = a.beg[j + 1] - a.beg[j];
  st = ZRVcopylp(env, lp, a.cols, a.rows, a.objsen, a.obj.data(), a.rhs.data(), a.sense.data(), a.beg.data(),
                 counts.data(), a.ind.data(), a.val.data(), a.lb.data(), a.ub.data(), a.rng.data());
  if (!st) st = optimize(env, lp);
  if (!st) st = lp_result_read(env, lp, a, &out.result);
  out.call = st;
  ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
  return out;
}

TEST(NetlibAccuracy, ReorderedPilotReachesTheOptimum) {
  const std::vector<NetlibModel> models = netlib_models_named({"pilot"});
  if (models.empty()) GTEST_SKIP() << "pilot not found below " << test_data_dir() << " (set ZARNO_TEST_DATA)";
  const NetlibModel &pilot = models[0];
  LpArrays original;
  {
    int st = 0;
    ZRVENVptr env = ZRVopenZARNO(&st);
    ZRVLPptr lp = ZRVcreateprob(env, &st, "pilot");
    ASSERT_EQ(ZRVreadcopyprob(env, lp, pilot.path.c_str(), nullptr), 0);
    ASSERT_EQ(lp_arrays_read(env, lp, &original), 0);
    ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }
  struct Method {
    const char *name;
    LpOptimizer optimize;
  };
  for (uint32_t seed : {1u, 2u, 3u}) {
    LpArrays a = reordered(original, permutation(original.rows, seed), permutation(original.cols, seed + 100));
    for (const Method &method : {Method{"dual", ZRVdualopt}, Method{"primal", ZRVprimopt}}) {
      SCOPED_TRACE(std::string(method.name) + ", seed " + std::to_string(seed));
      Solved s = solve_copy(a, method.optimize);
      ASSERT_EQ(s.call, 0);
      EXPECT_EQ(s.result.solstat, 1);
      EXPECT_LE(netlib_rel_diff(s.result.objval, pilot.optimum), 1e-8)
          << kkt_fmt("objective %.12g, published %.12g", s.result.objval, pilot.optimum);
      EXPECT_EQ(tolerance_check(a, s.result, 1e-6, 1e-6), "");
      EXPECT_EQ(kkt_check(a, s.result), "");
    }
  }
}

}  // namespace
