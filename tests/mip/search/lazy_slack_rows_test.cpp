// Slack rows of the root moved to the lazy pool, end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "zarno.h"

namespace {

struct Env {
  ZRVENVptr env = nullptr;
  Env() {
    int st = 0;
    env = ZRVopenZARNO(&st);
  }
  ~Env() { ZRVcloseZARNO(&env); }
};

// A knapsack-like model whose root leaves several rows slack: with hidden
// parameter 2057 at 1 those rows move to the lazy pool (the line says how
// many), and the optimum (found by enumeration) is the same at one and four
// threads.
void ZRVPUBLIC collect(void *handle, const char *text) { static_cast<std::string *>(handle)->append(text); }

constexpr int kItems = 6;
const double kValue[kItems] = {10, 13, 7, 8, 9, 4};
const double kWeight[2][kItems] = {{5, 7, 3, 4, 5, 2}, {2, 1, 4, 3, 2, 1}};
const double kCapacity[2] = {15, 40};  // the second row never binds

double best_packing() {
  double best = 0;
  for (unsigned m = 0; m < (1u << kItems); ++m) {
    double v = 0, w0 = 0, w1 = 0;
    int a = 0;
    for (int j = 0; j < kItems; ++j)
      if (m >> j & 1u) v += kValue[j], w0 += kWeight[0][j], w1 += kWeight[1][j], a += j < 3;
    if (w0 <= kCapacity[0] && w1 <= kCapacity[1] && a <= 2) best = std::max(best, v);
  }
  return best;
}

TEST(LazyTree, SlackRowsMovedToTheLazyPoolKeepTheOptimum) {
  const double best = best_packing();
  for (int threads : {1, 4})
    for (int move : {0, 1}) {
      SCOPED_TRACE("threads " + std::to_string(threads) + ", move " + std::to_string(move));
      Env e;
      int st = 0;
      ZRVLPptr lp = ZRVcreateprob(e.env, &st, "pack");
      ASSERT_NE(lp, nullptr);
      std::vector<double> lb(kItems, 0), ub(kItems, 1);
      std::vector<char> ctype(kItems, 'B');
      ASSERT_EQ(ZRVnewcols(e.env, lp, kItems, const_cast<double *>(kValue), lb.data(), ub.data(), ctype.data(),
                           nullptr),
                0);
      std::vector<int> all(kItems);
      std::iota(all.begin(), all.end(), 0);
      for (int r = 0; r < 2; ++r) {
        double rhs = kCapacity[r];
        char sense = 'L';
        int beg = 0;
        ASSERT_EQ(ZRVaddrows(e.env, lp, 0, 1, kItems, &rhs, &sense, &beg, all.data(),
                             const_cast<double *>(kWeight[r]), nullptr, nullptr),
                  0);
      }
      // At most two of the first three items: slack at the root as well.
      double rhs = 2, ones[3] = {1, 1, 1};
      char sense = 'L';
      int beg = 0, first[3] = {0, 1, 2};
      ASSERT_EQ(ZRVaddrows(e.env, lp, 0, 1, 3, &rhs, &sense, &beg, first, ones, nullptr, nullptr), 0);
      ASSERT_EQ(ZRVchgobjsen(e.env, lp, -1), 0);
      ASSERT_EQ(ZRVsetintparam(e.env, ZRV_PARAM_THREADS, threads), 0);
      ASSERT_EQ(ZRVsetintparam(e.env, ZRV_PARAM_PARALLELMODE, 1), 0);
      ASSERT_EQ(ZRVsetintparam(e.env, ZRV_PARAM_PREIND, 0), 0);
      ASSERT_EQ(ZRVsetintparam(e.env, ZRV_PARAM_MIPDISPLAY, 1), 0);
      ASSERT_EQ(ZRVsetintparam(e.env, 2057, move), 0);
      // The root goes on to its processing: no heuristics, no cuts.
      ASSERT_EQ(ZRVsetlongparam(e.env, ZRV_PARAM_HEURFREQ, -1), 0);
      for (int p : {ZRV_PARAM_CLIQUES, ZRV_PARAM_COVERS, ZRV_PARAM_FLOWCOVERS, ZRV_PARAM_FRACCUTS,
                    ZRV_PARAM_GUBCOVERS, ZRV_PARAM_IMPLBD, ZRV_PARAM_MCFCUTS, ZRV_PARAM_LANDPCUTS, ZRV_PARAM_MIRCUTS,
                    ZRV_PARAM_FLOWPATHS, ZRV_PARAM_ZEROHALFCUTS, ZRV_PARAM_DISJCUTS})
        ASSERT_EQ(ZRVsetintparam(e.env, p, -1), 0);
      std::string log;
      ZRVCHANNELptr results = nullptr, warning = nullptr, error = nullptr, logc = nullptr;
      ASSERT_EQ(ZRVgetchannels(e.env, &results, &warning, &error, &logc), 0);
      ASSERT_EQ(ZRVaddfuncdest(e.env, results, &log, collect), 0);
      ASSERT_EQ(ZRVmipopt(e.env, lp), 0);
      ZRVdelfuncdest(e.env, results, &log, collect);
      EXPECT_EQ(ZRVgetstat(e.env, lp), 101);
      double z = 0;
      ASSERT_EQ(ZRVgetobjval(e.env, lp, &z), 0);
      EXPECT_NEAR(z, best, 1e-6);
      const bool line = log.find("Lazy constraints: ") != std::string::npos;
      EXPECT_EQ(line, move == 1) << log;
      ZRVfreeprob(e.env, &lp);
    }
}

}  // namespace
