// A stop-and-resume chain of MIP calls on one problem, judged against the
// published MIPLIB 3 optimum: each call stops at a node limit (counted over
// every call) or a time limit, and the next call goes on from what the last
// one kept.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "test_data.h"
#include "zarno.h"

// One call of a chain: a node limit or a time limit in seconds; 0 runs
// without a limit.
struct ResumeStop {
  bool time;
  double limit;
};

struct ResumeCase {
  const char *model;
  int threads, mode;  // mode: ZRV_PARAM_PARALLELMODE (1 deterministic, -1 opportunistic)
  std::vector<ResumeStop> stops;
  bool must_finish;   // the last call runs without a limit and ends at the optimum
  int search = 0;     // ZRV_PARAM_MIPSEARCH when not 0
};

// The calls of a chain on a loaded problem (objective sense s, optimum opt).
inline void resume_chain_calls(ZRVENVptr env, ZRVLPptr lp, const ResumeCase &c, int s, double opt) {
  const double tol = 1e-4 * std::fabs(opt) + 1e-6 * (1 + std::fabs(opt));
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, c.threads), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, c.mode), 0);
  if (c.search != 0) ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPSEARCH, c.search), 0);
  int last_nodes = 0, stat = 0;
  double obj = 0;
  for (size_t k = 0; k < c.stops.size(); ++k) {
    const ResumeStop &stop = c.stops[k];
    SCOPED_TRACE("call " + std::to_string(k) + (stop.time ? " time limit " : " node limit ") +
                 std::to_string(stop.limit));
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM,
                              !stop.time && stop.limit > 0 ? int64_t(stop.limit) : 9223372036800000000LL),
              0);
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_TILIM, stop.time && stop.limit > 0 ? stop.limit : 1e75), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    stat = ZRVgetstat(env, lp);
    const int nodes = ZRVgetnodecnt(env, lp);
    EXPECT_GE(nodes, last_nodes);
    last_nodes = nodes;
    EXPECT_TRUE(stat != 103 && stat != 118 && stat != 119) << stat;
    const bool has_x = ZRVgetobjval(env, lp, &obj) == 0;
    // A stop status names whether a solution is there: the "no solution"
    // forms without one, the others with one (also when a solution came in
    // as the stop was settled).
    for (int no_solution : {106, 108, 112, 114, 132, 204}) {
      if (stat == no_solution) EXPECT_FALSE(has_x) << "status " << stat << " with a solution";
      if (stat == no_solution - 1) EXPECT_TRUE(has_x) << "status " << stat;
    }
    double bound = 0;
    ASSERT_EQ(ZRVgetbestobjval(env, lp, &bound), 0);
    if (stat == 101 || stat == 102) {
      EXPECT_TRUE(has_x);
      EXPECT_NEAR(obj, opt, tol) << "status " << stat << " at node " << nodes;
      // Optimal within the default gaps: the bound says so too.
      EXPECT_LE(s * (obj - bound), std::max(1e-6, 1e-4 * std::fabs(obj)) + 1e-9) << "bound " << bound;
    } else if (has_x) {
      EXPECT_GE(s * obj, s * opt - tol);
    }
    EXPECT_LE(s * bound, s * opt + tol) << "status " << stat;
  }
  if (c.must_finish) {
    EXPECT_TRUE(stat == 101 || stat == 102) << stat;
    EXPECT_NEAR(obj, opt, tol);
  }
}

// Runs a chain: every answer holds against the published optimum (101 or
// 102 only at it and with a best bound that closes the gap, an incumbent
// never better than it, a best bound never past it, never infeasible) and the count of nodes never falls from call to
// call. False (nothing run) when the model's file is not found.
inline bool run_resume_chain(const ResumeCase &c) {
  if (!test_data_has(miplib3_file(c.model))) return false;
  SCOPED_TRACE(std::string(c.model) + " threads " + std::to_string(c.threads) + " mode " +
               std::to_string(c.mode) + " search " + std::to_string(c.search));
  const double opt = miplib3_optimum(c.model);
  EXPECT_FALSE(std::isnan(opt));
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  EXPECT_EQ(st, 0);
  if (!env) return true;
  ZRVLPptr lp = ZRVcreateprob(env, &st, c.model);
  EXPECT_NE(lp, nullptr);
  if (lp && ZRVreadcopyprob(env, lp, data_path(miplib3_file(c.model)).c_str(), nullptr) == 0)
    resume_chain_calls(env, lp, c, ZRVgetobjsen(env, lp), opt);
  else
    ADD_FAILURE() << "cannot read " << c.model;
  if (lp) ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
  return true;
}
