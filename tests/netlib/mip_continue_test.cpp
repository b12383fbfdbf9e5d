// A second ZRVmipopt call on an unchanged problem: after a limit stopped the
// first one, the search goes on from its kept tree to the published
// optimum with the node count carried on, with the same or other threads
// and parallel mode; after a final status the call answers at once with the
// remembered status.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "mip/cut_families.h"
#include "mip/point_check.h"
#include "mip/resume_chain.h"
#include "test_data.h"
#include "zarno.h"

namespace {

// The stopped searches need a tree on p0033: the cover, Gomory, MIR and
// flow-cover cuts would let the root alone come close to solving it.
void without_root_closing_cuts(ZRVENVptr env) {
  for (int p : kRootClosingCutFamilies)
    EXPECT_EQ(ZRVsetintparam(env, p, -1), 0);
}

struct Outcome {
  int first_stat = 0, stat = 0;
  int first_nodes = 0, nodes = 0;
  double obj = 0;
};

// Loads the model, solves under the given limit, lifts the limit and solves
// again.
Outcome solve_twice(ZRVENVptr env, const std::string &name, int threads, int param, double limit) {
  Outcome out;
  int st = 0;
  ZRVLPptr lp = ZRVcreateprob(env, &st, name.c_str());
  EXPECT_NE(lp, nullptr);
  if (!lp) return out;
  EXPECT_EQ(ZRVreadcopyprob(env, lp, data_path(miplib3_file(name)).c_str(), nullptr), 0);
  EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, threads), 0);
  EXPECT_EQ(ZRVsetdblparam(env, 2196, 0.0), 0);  // the parallel search from the root on
  EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 1), 0);
  EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
  without_root_closing_cuts(env);
  if (param == ZRV_PARAM_NODELIM) EXPECT_EQ(ZRVsetlongparam(env, param, int64_t(limit)), 0);
  else EXPECT_EQ(ZRVsetdblparam(env, param, limit), 0);
  EXPECT_EQ(ZRVmipopt(env, lp), 0);
  out.first_stat = ZRVgetstat(env, lp);
  out.first_nodes = ZRVgetnodecnt(env, lp);
  if (param == ZRV_PARAM_NODELIM) EXPECT_EQ(ZRVsetlongparam(env, param, 2000000000), 0);
  else EXPECT_EQ(ZRVsetdblparam(env, param, 1e75), 0);
  EXPECT_EQ(ZRVmipopt(env, lp), 0);
  out.stat = ZRVgetstat(env, lp);
  out.nodes = ZRVgetnodecnt(env, lp);
  EXPECT_EQ(ZRVgetobjval(env, lp, &out.obj), 0);
  ZRVfreeprob(env, &lp);
  return out;
}

struct Case {
  const char *model;
  int param;
  double limit;
  int stopped[2];  // the two forms of the limit's status
};

TEST(MipContinue, SearchStoppedByALimitGoesOnToTheOptimum) {
  SKIP_WITHOUT_TEST_DATA("miplib3/optima.tsv");
  const Case cases[] = {
      {"p0033", ZRV_PARAM_NODELIM, 20, {105, 106}},
      {"stein27", ZRV_PARAM_NODELIM, 50, {105, 106}},
      {"stein27", ZRV_PARAM_DETTILIM, 1, {131, 132}},
  };
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ASSERT_EQ(st, 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.model) + " limit param " + std::to_string(c.param));
    if (!test_data_has(miplib3_file(c.model))) GTEST_SKIP() << test_data_missing(miplib3_file(c.model));
    const double optimum = miplib3_optimum(c.model);
    ASSERT_FALSE(std::isnan(optimum));
    for (int threads : {1, 4}) {
      SCOPED_TRACE(threads);
      const Outcome a = solve_twice(env, c.model, threads, c.param, c.limit);
      EXPECT_TRUE(a.first_stat == c.stopped[0] || a.first_stat == c.stopped[1]) << a.first_stat;
      EXPECT_TRUE(a.stat == 101 || a.stat == 102) << a.stat;
      EXPECT_NEAR(a.obj, optimum, 1e-4 * std::fabs(optimum) + 1e-6);
      // The count goes on from the first call's nodes.
      EXPECT_GT(a.nodes, a.first_nodes);
      if (threads > 1) {
        // Deterministic parallel search: the same continued run again.
        const Outcome b = solve_twice(env, c.model, threads, c.param, c.limit);
        EXPECT_EQ(b.first_nodes, a.first_nodes);
        EXPECT_EQ(b.nodes, a.nodes);
        EXPECT_EQ(b.stat, a.stat);
        EXPECT_EQ(b.obj, a.obj);
      }
    }
  }
  ZRVcloseZARNO(&env);
}

// One call of a chain: threads, parallel mode (1 deterministic, -1
// opportunistic) and node limit (0: none).
struct Leg {
  int threads, mode;
  int64_t nodes;
};

// The workers of a continued run are handed a tree whose nodes were made
// with another thread count: every number a node is keyed by must stay its
// own (a worker's first node once took the root's number, whose changes are
// made global, and the optimum was cut off).
TEST(MipContinue, SearchGoesOnWithOtherThreadsAndModes) {
  SKIP_WITHOUT_TEST_DATA("miplib3/optima.tsv");
  struct Chain {
    const char *model;
    double soft_limit_mb;  // tree memory soft limit (0: none)
    Leg legs[2];
  };
  const Chain chains[] = {
      {"p0033", 0, {{1, 1, 5}, {8, 1, 0}}},    {"p0033", 0, {{1, 1, 5}, {8, -1, 0}}},
      {"stein27", 0, {{1, 1, 5}, {8, 1, 0}}},  {"stein27", 0, {{4, -1, 30}, {1, 1, 0}}},
      {"stein27", 0, {{4, 1, 30}, {3, -1, 0}}}, {"p0033", 0.01, {{4, 1, 0}, {0, 0, -1}}},
      {"stein27", 0.01, {{1, 1, 20}, {4, -1, 0}}},
  };
  constexpr int kParamTreeSoftLimit = 2158;
  for (const Chain &c : chains) {
    SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.legs[0].threads) + "/" +
                 std::to_string(c.legs[0].mode) + " then " + std::to_string(c.legs[1].threads) + "/" +
                 std::to_string(c.legs[1].mode) + " soft " + std::to_string(c.soft_limit_mb));
    if (!test_data_has(miplib3_file(c.model))) GTEST_SKIP() << test_data_missing(miplib3_file(c.model));
    const double optimum = miplib3_optimum(c.model);
    ASSERT_FALSE(std::isnan(optimum));
    int st = 0;
    ZRVENVptr env = ZRVopenZARNO(&st);
    ASSERT_EQ(st, 0);
    ZRVLPptr lp = ZRVcreateprob(env, &st, c.model);
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(ZRVreadcopyprob(env, lp, data_path(miplib3_file(c.model)).c_str(), nullptr), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
    if (c.soft_limit_mb > 0) ASSERT_EQ(ZRVsetdblparam(env, kParamTreeSoftLimit, c.soft_limit_mb), 0);
    for (const Leg &leg : c.legs) {
      if (leg.nodes < 0) break;  // a single call
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, leg.threads), 0);
      EXPECT_EQ(ZRVsetdblparam(env, 2196, 0.0), 0);  // the parallel search from the root on
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, leg.mode), 0);
      ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, leg.nodes > 0 ? leg.nodes : 2000000000), 0);
      ASSERT_EQ(ZRVmipopt(env, lp), 0);
    }
    const int stat = ZRVgetstat(env, lp);
    EXPECT_TRUE(stat == 101 || stat == 102) << stat;
    double obj = 0, bound = 0;
    EXPECT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_EQ(ZRVgetbestobjval(env, lp, &bound), 0);
    const double tol = 1e-4 * std::fabs(optimum) + 1e-6;
    EXPECT_NEAR(obj, optimum, tol);
    // The bound never passes the optimum (a cut-off optimum shows here).
    EXPECT_LE(bound, optimum + tol);
    ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }
}

// A search stopped by a node or time limit, and resumed by calling the
// optimizer again, goes on from the open nodes it kept: it never answers
// "optimal" at the incumbent the limit left (p0201 at 7865, flugpl at
// 1202700, p0548 at 13697 were answered at once), and ends at
// the published optimum, at one and four threads in both parallel modes.
TEST(MipContinue, StopAndResumeEndsAtThePublishedOptimum) {
  SKIP_WITHOUT_TEST_DATA("miplib3/optima.tsv");
  const std::vector<ResumeStop> nodes = {{false, 100}, {false, 200}, {false, 0}};
  const std::vector<ResumeStop> times = {{true, 0.1}, {true, 0.2}, {false, 0}};
  const ResumeCase cases[] = {
      {"p0201", 1, 1, nodes, true},  {"p0201", 4, 1, nodes, true},  {"p0201", 4, -1, nodes, true},
      {"flugpl", 1, 1, nodes, true}, {"flugpl", 4, 1, nodes, true}, {"flugpl", 4, -1, nodes, true},
      {"p0548", 1, 1, nodes, true},  {"p0548", 4, 1, nodes, true},  {"misc03", 4, -1, nodes, true},
      {"stein27", 1, 1, nodes, true}, {"p0201", 1, 1, times, true}, {"p0201", 4, 1, times, true},
      {"p0548", 4, -1, times, true},
      // pk1 takes about a minute: its answers hold over the first 3000 nodes.
      {"pk1", 4, 1, {{false, 100}, {false, 200}, {false, 3000}}, false},
      {"pk1", 1, 1, {{false, 100}, {false, 1000}}, false},
  };
  int ran = 0;
  for (const ResumeCase &c : cases) ran += run_resume_chain(c) ? 1 : 0;
  if (!ran) GTEST_SKIP() << test_data_missing(miplib3_file("p0201"));
}

// A search the next call cannot go on with starts again and answers for
// the model as it is then: a bound changed between the calls (a column of
// the optimal point fixed at its value, which the stopped search's
// incumbent breaks, or fixed the other way), and another search strategy
// (a record made for traditional branch and cut, continued by the dynamic
// search, answered "optimal" at once at the incumbent the limit left).
TEST(MipContinue, SearchThatCannotGoOnStartsAgain) {
  SKIP_WITHOUT_TEST_DATA("miplib3/optima.tsv");
  const char *name = "p0201";
  if (!test_data_has(miplib3_file(name))) {
    GTEST_SKIP() << test_data_missing(miplib3_file(name));
  }
  const double opt = miplib3_optimum(name);
  const double tol = 1e-4 * std::fabs(opt) + 1e-6;
  // A node limit the search stops at before it proves the optimum (with
  // the bounds probing tightens before the search, p0201 may close within
  // 100 nodes).
  constexpr int64_t kStopNodes = 20;
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
  without_root_closing_cuts(env);
  auto load = [&]() {
    ZRVLPptr lp = ZRVcreateprob(env, &st, name);
    EXPECT_NE(lp, nullptr);
    if (lp) {
      EXPECT_EQ(ZRVreadcopyprob(env, lp, data_path(miplib3_file(name)).c_str(), nullptr), 0);
    }
    return lp;
  };
  auto solve = [&](ZRVLPptr lp, int64_t node_limit, std::vector<double> *x) {
    EXPECT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, node_limit > 0 ? node_limit : 9223372036800000000LL), 0);
    EXPECT_EQ(ZRVmipopt(env, lp), 0);
    if (x) {
      x->assign(size_t(ZRVgetnumcols(env, lp)), 0.0);
      EXPECT_EQ(ZRVgetx(env, lp, x->data(), 0, int(x->size()) - 1), 0);
    }
    return ZRVgetstat(env, lp);
  };
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, threads), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPSEARCH, 0), 0);
    // The optimal point, and the incumbent a node limit of 100 leaves.
    ZRVLPptr full = load();
    std::vector<double> best, stopped;
    ASSERT_EQ(solve(full, 0, &best), 101);
    ZRVfreeprob(env, &full);
    ZRVLPptr probe = load();
    const int first = solve(probe, kStopNodes, &stopped);
    ZRVfreeprob(env, &probe);
    ASSERT_EQ(first, 105) << "the limit must leave an incumbent";
    int col = -1;
    for (size_t j = 0; j < best.size() && col < 0; ++j)
      if (std::fabs(best[j] - stopped[j]) > 0.5) col = int(j);
    ASSERT_GE(col, 0);

    for (const bool keep_optimum : {true, false}) {
      SCOPED_TRACE(keep_optimum ? "fixed at the optimal point's value" : "fixed the other way");
      double value = keep_optimum ? best[size_t(col)] : stopped[size_t(col)];
      char both = 'B';
      // The optimum stays where the optimal point is kept; fixed the other
      // way, the changed model solved in one call gives the answer, which
      // the published optimum bounds.
      double reference = opt;
      if (!keep_optimum) {
        ZRVLPptr fresh = load();
        ASSERT_EQ(ZRVchgbds(env, fresh, 1, &col, &both, &value), 0);
        ASSERT_EQ(solve(fresh, 0, nullptr), 101);
        ASSERT_EQ(ZRVgetobjval(env, fresh, &reference), 0);
        ZRVfreeprob(env, &fresh);
        EXPECT_GE(reference, opt - tol);
      }

      ZRVLPptr lp = load();
      ModelData model;
      ASSERT_EQ(solve(lp, kStopNodes, nullptr), 105);
      ASSERT_EQ(ZRVchgbds(env, lp, 1, &col, &both, &value), 0);
      model.read(env, lp);
      std::vector<double> x;
      EXPECT_EQ(solve(lp, 0, &x), 101);
      double obj = 0, point_obj = 0;
      ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
      EXPECT_NEAR(obj, reference, tol);
      EXPECT_LT(model.violation(x, &point_obj), 1e-6);
      EXPECT_NEAR(point_obj, obj, 1e-6 * (1 + std::fabs(obj)));
      ZRVfreeprob(env, &lp);
    }

    // Traditional branch and cut stopped, then the dynamic search.
    ZRVLPptr lp = load();
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPSEARCH, 1), 0);
    ASSERT_EQ(solve(lp, kStopNodes, nullptr), 105);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPSEARCH, 2), 0);
    EXPECT_EQ(solve(lp, 0, nullptr), 101);
    double obj = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, opt, tol);
    ZRVfreeprob(env, &lp);
  }
  ZRVsetintparam(env, ZRV_PARAM_MIPSEARCH, 0);
  ZRVcloseZARNO(&env);
}

TEST(MipContinue, CallAfterAFinalStatusAnswersAtOnce) {
  SKIP_WITHOUT_TEST_DATA("miplib3/optima.tsv");
  if (!test_data_has(miplib3_file("p0033"))) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ASSERT_EQ(st, 0);
  ZRVLPptr lp = ZRVcreateprob(env, &st, "p0033");
  ASSERT_NE(lp, nullptr);
  ASSERT_EQ(ZRVreadcopyprob(env, lp, data_path(miplib3_file("p0033")).c_str(), nullptr), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  ASSERT_EQ(ZRVgetstat(env, lp), 101);
  const int nodes = ZRVgetnodecnt(env, lp);
  double obj = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
  EXPECT_NEAR(obj, 3089, 1e-6);
  // A node limit now would stop a new search at once with 105/106; the kept
  // final status is answered without searching.
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 1), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), 101);
  EXPECT_EQ(ZRVgetnodecnt(env, lp), nodes);
  double again = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &again), 0);
  EXPECT_EQ(again, obj);
  ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
}

void ZRVPUBLIC collect(void *handle, const char *text) { static_cast<std::string *>(handle)->append(text); }

// p0033 in an environment of its own whose results channel writes into
// log, on one thread with the display off.
struct LoggedP0033 {
  ZRVENVptr env = nullptr;
  ZRVLPptr lp = nullptr;
  std::string log;
  void open() {
    int st = 0;
    env = ZRVopenZARNO(&st);
    ASSERT_EQ(st, 0);
    ZRVCHANNELptr results = nullptr, warning = nullptr, error = nullptr, logc = nullptr;
    ASSERT_EQ(ZRVgetchannels(env, &results, &warning, &error, &logc), 0);
    ASSERT_EQ(ZRVaddfuncdest(env, results, &log, collect), 0);
    lp = ZRVcreateprob(env, &st, "p0033");
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(ZRVreadcopyprob(env, lp, data_path(miplib3_file("p0033")).c_str(), nullptr), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
    without_root_closing_cuts(env);
  }
  ~LoggedP0033() {
    if (lp) ZRVfreeprob(env, &lp);
    if (env) ZRVcloseZARNO(&env);
  }
};

// Settings changed between the stopped call and the continued one take
// effect in the continued search: the node log appears when the display is
// switched on, and another node or variable selection (strong branching needs
// score arrays the first call's rule did not) still reaches the optimum.
TEST(MipContinue, SettingsChangedBetweenCallsTakeEffect) {
  SKIP_WITHOUT_TEST_DATA("miplib3/optima.tsv");
  if (!test_data_has(miplib3_file("p0033"))) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
  struct Change {
    int param, first, second;
  };
  const Change changes[] = {
      {ZRV_PARAM_MIPDISPLAY, 0, 2},
      {ZRV_PARAM_VARSEL, 1, 3},
      {ZRV_PARAM_NODESEL, 1, 0},
      {ZRV_PARAM_VARSEL, 1, 2},
      {ZRV_PARAM_MIPSEARCH, 1, 2},
  };
  for (const Change &c : changes) {
    SCOPED_TRACE(std::to_string(c.param) + ": " + std::to_string(c.first) + " -> " + std::to_string(c.second));
    LoggedP0033 run;
    ASSERT_NO_FATAL_FAILURE(run.open());
    ZRVENVptr env = run.env;
    ZRVLPptr lp = run.lp;
    std::string &log = run.log;
    ASSERT_EQ(ZRVsetintparam(env, c.param, c.first), 0);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 5), 0);
    log.clear();  // the reader's lines
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    const int first = ZRVgetstat(env, lp);
    ASSERT_TRUE(first == 105 || first == 106) << first;
    // Presolve reports its reductions; no node log appears yet.
    EXPECT_EQ(log.find("   Node  Left"), std::string::npos) << log;
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 2000000000), 0);
    ASSERT_EQ(ZRVsetintparam(env, c.param, c.second), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    const int stat = ZRVgetstat(env, lp);
    EXPECT_TRUE(stat == 101 || stat == 102) << stat;
    double obj = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, 3089, 1e-6);
    EXPECT_GT(ZRVgetnodecnt(env, lp), 5);
    EXPECT_EQ(log.find("   Node  Left     Objective"), c.param == ZRV_PARAM_MIPDISPLAY ? log.find("   Node  Left")
                                                                                        : std::string::npos)
        << log;
    if (c.param == ZRV_PARAM_MIPDISPLAY) {
      EXPECT_NE(log.find("   Node  Left     Objective"), std::string::npos) << log;
    }
  }
}

// A problem changed after a stopped presolved search drops that search and
// its reduced problem: the next call answers for the changed model. A column
// at 1 in the optimum is fixed at 0; the answer keeps it there, holds on the
// changed data, is no better than the published optimum and is the one a
// fresh solve of the changed model gives.
TEST(MipContinue, ChangeAfterAStoppedPresolvedSearchIsSolvedAnew) {
  SKIP_WITHOUT_TEST_DATA("miplib3/optima.tsv");
  if (!test_data_has(miplib3_file("p0033"))) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
  auto solve = [](LoggedP0033 &r, long long nodes) {
    EXPECT_EQ(ZRVsetlongparam(r.env, ZRV_PARAM_NODELIM, nodes), 0);
    EXPECT_EQ(ZRVmipopt(r.env, r.lp), 0);
    return ZRVgetstat(r.env, r.lp);
  };
  LoggedP0033 full;
  ASSERT_NO_FATAL_FAILURE(full.open());
  ASSERT_EQ(solve(full, 2000000000), 101);
  const int n = ZRVgetnumcols(full.env, full.lp);
  std::vector<double> x(n);
  ASSERT_EQ(ZRVgetx(full.env, full.lp, x.data(), 0, n - 1), 0);
  int j = 0;
  while (j < n && x[j] < 0.5) ++j;
  ASSERT_LT(j, n);
  char upper = 'U';
  double zero = 0.0;

  LoggedP0033 fresh;
  ASSERT_NO_FATAL_FAILURE(fresh.open());
  ASSERT_EQ(ZRVchgbds(fresh.env, fresh.lp, 1, &j, &upper, &zero), 0);
  ASSERT_EQ(solve(fresh, 2000000000), 101);
  double fresh_obj = 0;
  ASSERT_EQ(ZRVgetobjval(fresh.env, fresh.lp, &fresh_obj), 0);

  LoggedP0033 run;
  ASSERT_NO_FATAL_FAILURE(run.open());
  const int first = solve(run, 5);
  ASSERT_TRUE(first == 105 || first == 106) << first;
  ASSERT_EQ(ZRVchgbds(run.env, run.lp, 1, &j, &upper, &zero), 0);
  const int stat = solve(run, 2000000000);
  EXPECT_EQ(stat, 101);
  double obj = 0;
  ASSERT_EQ(ZRVgetobjval(run.env, run.lp, &obj), 0);
  ASSERT_EQ(ZRVgetx(run.env, run.lp, x.data(), 0, n - 1), 0);
  EXPECT_EQ(x[j], 0.0);
  ModelData d;
  ASSERT_NO_FATAL_FAILURE(d.read(run.env, run.lp));
  double at = 0;
  EXPECT_LE(d.violation(x, &at), 1e-6);
  EXPECT_NEAR(at, obj, 1e-6 * (1 + std::fabs(obj)));
  EXPECT_GE(obj, 3089 - 1e-6);
  EXPECT_NEAR(obj, fresh_obj, 1e-6 * (1 + std::fabs(obj)));
}

// The node log of a continued search goes on from the stopped one: the
// incumbent that search found is known, not reported again as a new one;
// every incumbent line of the continued call improves on it.
TEST(MipContinue, ContinuedNodeLogKnowsTheEarlierIncumbent) {
  SKIP_WITHOUT_TEST_DATA("miplib3/optima.tsv");
  if (!test_data_has(miplib3_file("p0033"))) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
  LoggedP0033 run;
  ASSERT_NO_FATAL_FAILURE(run.open());
  ZRVENVptr env = run.env;
  ZRVLPptr lp = run.lp;
  const std::string &log = run.log;
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPINTERVAL, 1), 0);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 30), 0);
  // With the root-closing cuts, or the root heuristics, the first 30 nodes
  // already find the optimum.
  without_root_closing_cuts(env);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_HEURFREQ, -1), 0);
  // The search of the presolved model finds the optimum as its first
  // incumbent; the unpresolved one has a worse one after 30 nodes.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  ASSERT_EQ(ZRVgetstat(env, lp), 105);
  double first = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &first), 0);
  ASSERT_GT(first, 3089 + 1e-6) << "the stopped search's incumbent is not yet the optimum";
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 2000000000), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 2), 0);
  run.log.clear();
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), 101);
  // Incumbent lines: '*', the node count, then the best integer among the
  // figures.
  int incumbent_lines = 0;
  size_t at = 0;
  while ((at = log.find("\n*", at)) != std::string::npos) {
    const size_t end = log.find('\n', at + 1);
    const std::string line = log.substr(at + 1, end - at - 1);
    at = end;
    ++incumbent_lines;
    EXPECT_EQ(line.find(std::to_string(static_cast<long>(first)) + ".0000"), std::string::npos) << line;
  }
  EXPECT_GE(incumbent_lines, 1) << log;
}

// Advanced starts off: the second call uses nothing of the stopped search
// (which it would otherwise continue) and solves from the root; a third call
// solves again instead of answering the remembered status.
TEST(MipContinue, WithoutAdvancedStartTheSearchStartsOver) {
  SKIP_WITHOUT_TEST_DATA("miplib3/optima.tsv");
  if (!test_data_has(miplib3_file("p0033"))) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
  auto load = [&](ZRVLPptr *lp) {
    *lp = ZRVcreateprob(env, &st, "p0033");
    ASSERT_NE(*lp, nullptr);
    ASSERT_EQ(ZRVreadcopyprob(env, *lp, data_path(miplib3_file("p0033")).c_str(), nullptr), 0);
  };
  ZRVLPptr lp = nullptr;
  load(&lp);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 5), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 2000000000), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ADVIND, 0), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), 101);
  const int nodes = ZRVgetnodecnt(env, lp);
  double obj = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
  EXPECT_NEAR(obj, 3089, 1e-6);
  // A solved problem is solved again as well (the same search again, where
  // a remembered status would answer without one).
  std::string log;
  ZRVCHANNELptr results = nullptr, warning = nullptr, error = nullptr, logc = nullptr;
  ASSERT_EQ(ZRVgetchannels(env, &results, &warning, &error, &logc), 0);
  ASSERT_EQ(ZRVaddfuncdest(env, results, &log, collect), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 2), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), 101);
  EXPECT_EQ(ZRVgetnodecnt(env, lp), nodes);
  EXPECT_NE(log.find("   Node  Left     Objective"), std::string::npos) << log;
  ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
}

}  // namespace
