// Stop and resume on every MIPLIB 3 model whose whole search takes more than
// 100 nodes and a few seconds at most: each is stopped by node limits and by
// time limits and resumed, several calls in a row, at one thread and at four
// in both parallel modes. No answer on the way contradicts the published
// optimum and the last call ends at it. The longer searches (bell3a, mitre,
// 10teams, vpm1, pk1) are swept by tools/bench/resume_sweep.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip/resume_chain.h"
#include "test_data.h"

TEST(MiplibResume, EveryStoppedSearchResumesToThePublishedOptimum) {
  SKIP_WITHOUT_TEST_DATA("miplib3/optima.tsv");
  const char *const models[] = {"blend2", "egout", "enigma",  "flugpl", "gen",   "gesa3",  "gt2",   "l152lav",
                                "lseu",   "misc03", "mod008", "p0033",  "p0201", "p0548", "qnet1", "stein27"};
  const std::vector<std::vector<ResumeStop>> chains = {
      {{false, 100}, {false, 0}},
      {{false, 100}, {false, 200}, {false, 500}, {false, 0}},
      {{true, 0.05}, {true, 0.2}, {false, 0}},
  };
  const int configs[3][2] = {{1, 1}, {4, 1}, {4, -1}};
  int ran = 0;
  for (const char *model : models)
    for (const auto &stops : chains)
      for (const auto &tm : configs) ran += run_resume_chain({model, tm[0], tm[1], stops, true}) ? 1 : 0;
  if (!ran) GTEST_SKIP() << test_data_missing(miplib3_file("p0201"));
}

// The dynamic search asked for by name restarts on these models, within a
// call or between two: the count of nodes a call reports is the whole
// solve's, so it never falls from call to call, and every answer holds.
TEST(MiplibResume, RestartedSearchesResumeWithTheirCounts) {
  SKIP_WITHOUT_TEST_DATA("miplib3/optima.tsv");
  constexpr int kDynamicSearch = 2;  // ZRV_PARAM_MIPSEARCH
  const std::vector<ResumeStop> stops = {{false, 100}, {false, 200}, {false, 500}, {false, 0}};
  int ran = 0;
  for (const char *model : {"blend2", "l152lav", "mod008", "p2756"})
    for (int threads : {1, 4})
      ran += run_resume_chain({model, threads, 1, stops, true, kDynamicSearch}) ? 1 : 0;
  if (!ran) GTEST_SKIP() << test_data_missing(miplib3_file("blend2"));
}

// Deterministic-time stops close to the end of a deterministic search on
// four threads: some land after the last open node was finished or cut off.
// Such a call has nothing left to explore and answers as a finished search
// (at the published optimum); the call after every stop goes on from it, its
// node count never below the stopped one's, and ends at the optimum.
TEST(MiplibResume, AStopAfterTheLastOpenNodeEndsTheSearch) {
  const char *model = "blend2";
  SKIP_WITHOUT_TEST_DATA("miplib3/optima.tsv");
  SKIP_WITHOUT_TEST_DATA(miplib3_file(model));
  const double opt = miplib3_optimum(model);
  ASSERT_FALSE(std::isnan(opt));
  const double tol = 1e-4 * std::fabs(opt) + 1e-6 * (1 + std::fabs(opt));
  struct Call {
    int stat, nodes, left;
    double obj;
  };
  // One call under the deterministic time limit (none: 1e75), counted in
  // ticks of this call alone.
  auto call = [&](ZRVENVptr env, ZRVLPptr lp, double limit, double *ticks) {
    double t0 = 0, t1 = 0;
    EXPECT_EQ(ZRVsetdblparam(env, ZRV_PARAM_DETTILIM, limit), 0);
    EXPECT_EQ(ZRVgetdettime(env, &t0), 0);
    EXPECT_EQ(ZRVmipopt(env, lp), 0);
    EXPECT_EQ(ZRVgetdettime(env, &t1), 0);
    if (ticks) *ticks = t1 - t0;
    Call c{ZRVgetstat(env, lp), ZRVgetnodecnt(env, lp), ZRVgetnodeleftcnt(env, lp), NAN};
    if (ZRVgetobjval(env, lp, &c.obj)) c.obj = NAN;
    return c;
  };
  auto chain = [&](double first_limit, double *ticks) {
    std::vector<Call> calls;
    int st = 0;
    ZRVENVptr env = ZRVopenZARNO(&st);
    EXPECT_NE(env, nullptr);
    if (!env) return calls;
    ZRVLPptr lp = ZRVcreateprob(env, &st, model);
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 4), 0);
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 1), 0);
    // The search must end at its last open node, not earlier at the gap.
    EXPECT_EQ(ZRVsetdblparam(env, ZRV_PARAM_EPGAP, 0.0), 0);
    // The tick limits are those of searches without cover cuts and without
    // the root heuristics.
    for (int p : {ZRV_PARAM_COVERS, ZRV_PARAM_GUBCOVERS}) EXPECT_EQ(ZRVsetintparam(env, p, -1), 0);
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_HEURFREQ, -1), 0);
    if (lp && ZRVreadcopyprob(env, lp, data_path(miplib3_file(model)).c_str(), nullptr) == 0) {
      calls.push_back(call(env, lp, first_limit, ticks));
      if (first_limit < 1e75) calls.push_back(call(env, lp, 1e75, nullptr));
    } else {
      ADD_FAILURE() << "cannot read " << model;
    }
    if (lp) ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
    return calls;
  };
  double whole = 0;
  const std::vector<Call> full = chain(1e75, &whole);
  ASSERT_EQ(full.size(), 1u);
  ASSERT_TRUE(full[0].stat == 101 || full[0].stat == 102) << full[0].stat;
  ASSERT_GT(whole, 0);
  // Limits over the last half per mille of the whole search's ticks: the
  // work after its last node is small.
  int finished_stops = 0;
  for (int k = 1; k <= 25; ++k) {
    const double limit = whole * (1 - 0.00002 * k);
    SCOPED_TRACE("deterministic time limit " + std::to_string(limit) + " of " + std::to_string(whole));
    const std::vector<Call> calls = chain(limit, nullptr);
    ASSERT_EQ(calls.size(), 2u);
    const Call &stop = calls[0], &resumed = calls[1];
    const bool stop_finished = stop.stat == 101 || stop.stat == 102;
    if (stop.left == 0) EXPECT_TRUE(stop_finished) << "status " << stop.stat << " with no node left";
    else EXPECT_TRUE(stop_finished || stop.stat == 131) << stop.stat;
    if (stop_finished) {
      ++finished_stops;
      EXPECT_NEAR(stop.obj, opt, tol);
    }
    EXPECT_GE(resumed.nodes, stop.nodes);
    EXPECT_TRUE(resumed.stat == 101 || resumed.stat == 102) << resumed.stat;
    EXPECT_NEAR(resumed.obj, opt, tol);
  }
  // The sweep reaches the search's last nodes.
  EXPECT_GT(finished_stops, 0);
}
