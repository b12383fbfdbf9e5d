// Batch pivots on a generated LP with many rows and one or two entries per
// column (rows / average column length well above 500): both simplex methods
// reach the same optimum with the batch on (hidden parameter 1054 = 3), with
// the primal batch only (2) and with none (1), and every answer passes the
// independent optimality check. A dual run stopped by the iteration limit
// shows that a pass counts one iteration per eight pivots.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "entries/entry_fixture.h"
#include "netlib_check.h"
#include "simplex/update/batch_pivots.h"

namespace {

constexpr int kPivotStrategy = 1054;

// min c'x with c > 0 over rows a'x >= b (ge = true; the slack basis is dual
// feasible and violates every row) or max c'x over rows a'x <= b (the slack
// basis is primal feasible and every column attractive); bounds [0, 10].
// Column j has an entry in row j and, for odd j, one in a scattered row.
Problem *generated(Environment *env, int32_t m, bool ge) {
  int st = 0;
  Problem *lp = lp_create_named(env, &st, "batch");
  const int32_t n = m;
  std::vector<double> obj(n), lb(n, 0.0), ub(n, 10.0), rhs(m), val;
  std::vector<char> sense(m, ge ? 'G' : 'L');
  std::vector<int64_t> beg(n);
  std::vector<int32_t> cnt(n), ind;
  uint64_t seed = 12345;
  auto next = [&]() {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>((seed >> 33) % 1000) / 1000.0;
  };
  for (int32_t j = 0; j < n; ++j) {
    obj[j] = 1.0 + 9.0 * next();
    beg[j] = static_cast<int64_t>(ind.size());
    ind.push_back(j);
    val.push_back(1.0 + next());
    if (j % 2 == 1) {
      ind.push_back(static_cast<int32_t>((static_cast<int64_t>(j) * 7 + 3) % m));
      if (ind.back() == j) ind.back() = (j + 1) % m;
      val.push_back(0.5 + next());
    }
    cnt[j] = static_cast<int32_t>(ind.size() - static_cast<size_t>(beg[j]));
  }
  for (int32_t i = 0; i < m; ++i) rhs[i] = 1.0 + 4.0 * next();
  EXPECT_EQ(chg_copylp(env, lp, n, m, ge ? 1 : -1, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(),
                       ind.data(), val.data(), lb.data(), ub.data(), nullptr, nullptr, nullptr),
            0);
  return lp;
}

class BatchTest : public DrvTest {};

struct Run {
  const char *method;
  bool ge;
  int strategy;
};

// Same optimum with and without the batch, checked independently.
TEST_F(BatchTest, SameOptimumWithAndWithoutBatchPivots) {
  for (bool ge : {true, false}) {
    for (const char *method : {"dual", "primal"}) {
      double reference = NAN;
      for (int strategy : {1, 2, 3}) {
        SCOPED_TRACE(std::string(method) + (ge ? " min >=" : " max <=") + " 1054=" + std::to_string(strategy));
        Problem *lp = generated(env, 2000, ge);
        LpArrays a;
        ASSERT_EQ(lp_arrays_read(env, lp, &a), 0);
        ASSERT_EQ(ZRVsetintparam(env, kPivotStrategy, strategy), 0);
        ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
        const int st = std::string(method) == "dual" ? ZRVdualopt(env, lp) : ZRVprimopt(env, lp);
        ASSERT_EQ(st, 0);
        LpResult r;
        ASSERT_EQ(lp_result_read(env, lp, a, &r), 0);
        EXPECT_EQ(r.solstat, 1);
        EXPECT_EQ(kkt_check(a, r, 1e-6), "");
        if (std::isnan(reference)) reference = r.objval;
        EXPECT_NEAR(r.objval, reference, 1e-7 * std::max(1.0, std::fabs(reference)));
        lp_free(env, &lp);
      }
    }
  }
}

// A run with the batch on and iteration limit k stops the first pass after
// its (8(k-1)+1)-th pivot, when the pass has counted k iterations: that many
// structural columns entered the slack basis, each replacing a slack. The
// dual batch runs with 1054 = 3, the primal one from 1054 = 2 on (the dual on
// the >= model, whose slack basis violates every row; the primal on the <=
// model, where every column is attractive). Without a batch k iterations
// bring in at most k columns.
TEST_F(BatchTest, OneIterationPerEightPivots) {
  for (bool dual : {true, false}) {
    for (int k : {1, 3, 5}) {
      for (int strategy : {1, 2, 3}) {
        SCOPED_TRACE(std::string(dual ? "dual" : "primal") + ", limit " + std::to_string(k) + ", 1054=" +
                     std::to_string(strategy));
        const bool batch = dual ? strategy == 3 : strategy >= 2;
        Problem *lp = generated(env, 2000, dual);
        ASSERT_EQ(ZRVsetintparam(env, kPivotStrategy, strategy), 0);
        ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
        ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_ITLIM, k), 0);
        ASSERT_EQ(dual ? ZRVdualopt(env, lp) : ZRVprimopt(env, lp), 0);
        EXPECT_EQ(ZRVgetstat(env, lp), 10);
        // The main loops test the limit before the batch, not after it: one
        // ordinary iteration may follow the pass.
        const int64_t extra = lp->solution->itcnt - k;
        EXPECT_TRUE(extra == 0 || (batch && extra == 1)) << lp->solution->itcnt;
        std::vector<int> cstat(2000), rstat(2000);
        ASSERT_EQ(ZRVgetbase(env, lp, cstat.data(), rstat.data()), 0);
        int basic = 0;
        for (int s : cstat) basic += s == 1;
        if (batch) {
          EXPECT_EQ(basic, 8 * (k - 1) + 1 + extra);
        } else {
          EXPECT_LE(basic, k);
        }
        lp_free(env, &lp);
      }
    }
  }
  ZRVsetlongparam(env, ZRV_PARAM_ITLIM, 9223372036800000000LL);
}

// Below the size threshold nothing happens, whatever the setting.
TEST_F(BatchTest, SmallProblemsNeverRunTheBatch) {
  Problem *lp = generated(env, 600, true);  // 600 / 2 = 300 < 500
  ASSERT_EQ(ZRVsetintparam(env, kPivotStrategy, 3), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_ITLIM, 2), 0);
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  std::vector<int> cstat(600), rstat(600);
  ASSERT_EQ(ZRVgetbase(env, lp, cstat.data(), rstat.data()), 0);
  int basic = 0;
  for (int s : cstat) basic += s == 1;
  EXPECT_LE(basic, 2);
  lp_free(env, &lp);
}

}  // namespace
