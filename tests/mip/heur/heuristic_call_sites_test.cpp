// The points of call of the heuristics in whole MIP solves: with heuristics
// off nothing reaches the runner; with them on the root asks for its lists
// and the answer is the same. Small MIPLIB 3 models with their published
// optima, one thread and four deterministic threads; every answer is
// checked on the model's own data.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "../point_check.h"
#include "heur_test_support.h"
#include "mip/heur/heuristic_runner.h"
#include "mip/heur/heuristic_services.h"
#include "mip/heur/heuristic_table.h"
#include "mip/incumbent/incumbent.h"
#include "mip/run/solve_record.h"
#include "mip/run/control_record.h"
#include "runtime/channel.h"
#include "runtime/core.h"
#include "runtime/env.h"
#include "zarno.h"

namespace {

// Runs of each method id during a solve (the workers of a parallel search
// count too).
std::atomic<int64_t> g_runs[MIP_HEUR_METHOD_COUNT];

int count_run(const HeurContext *, const HeurMethodRun *run, int32_t *, double *) {
  g_runs[run->id].fetch_add(1, std::memory_order_relaxed);
  return 0;
}

struct CountingMethods : InstalledMethods {
  CountingMethods() : InstalledMethods("counting", count_run) {
    for (auto &r : g_runs) r = 0;
  }
  int64_t total() const {
    int64_t n = 0;
    for (const auto &r : g_runs) n += r.load();
    return n;
  }
};

// The passes of the root loop that ran its heuristics and its spaced ones,
// seen by an entry of both timings, with the problem whose search made
// them (the sub-MIPs of the neighbourhood searches run root loops of their
// own).
struct PassNote {
  const Problem *problem;
  int64_t pass;
};
std::vector<PassNote> g_spaced_passes;
std::vector<PassNote> g_loop_passes;
int note_pass(const HeuristicCall *call, int32_t *found, double *) {
  *found = 0;
  if (call->thread != 0 || !call->at_root) return 0;
  (call->timing == HEUR_ROOT_LOOP_SPACED ? g_spaced_passes : g_loop_passes).push_back({call->user_problem, call->pass});
  return 0;
}
// The passes of problem's own search.
std::vector<int64_t> passes_of(const std::vector<PassNote> &notes, const Problem *problem) {
  std::vector<int64_t> out;
  for (const PassNote &n : notes)
    if (n.problem == problem) out.push_back(n.pass);
  return out;
}
const HeuristicEntry kPassNotes = {"test pass notes", HEUR_ROOT_LOOP | HEUR_ROOT_LOOP_SPACED, -100, 1, -1, false,
                                   note_pass};

class CallSitesTest : public MipTest {
 protected:
  void SetUp() override {
    MipTest::SetUp();
    // The subject is the search on the given model, not on a reduced one.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  }
  // Solves the model with the settings; its objective, the point checked.
  double solve(const std::string &name, int threads, int heurfreq) {
    if (!load(name)) return NAN;
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, threads), 0);
    if (threads > 1) {
      EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 1), 0);
    }
    EXPECT_EQ(ZRVsetlongparam(env, ZRV_PARAM_HEURFREQ, heurfreq), 0);
    EXPECT_EQ(ZRVmipopt(env, lp), 0) << errors;
    const int stat = ZRVgetstat(env, lp);
    EXPECT_TRUE(stat == 101 || stat == 102) << name << " status " << stat;
    double obj = NAN;
    EXPECT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    ModelData data;
    data.read(env, lp);
    std::vector<double> x(data.n);
    EXPECT_EQ(ZRVgetx(env, lp, x.data(), 0, data.n - 1), 0);
    double z = 0;
    EXPECT_LE(data.violation(x, &z), 1e-6) << name;
    EXPECT_NEAR(z, obj, 1e-6 * std::max(1.0, std::fabs(obj))) << name;
    return obj;
  }
  void expect_same_optima(const std::vector<const char *> &models);
};

TEST_F(CallSitesTest, HeuristicsOffReachNoMethod) {
  CountingMethods methods;
  const double obj = solve("p0033", 1, -1);
  if (std::isnan(obj)) GTEST_SKIP() << "MIPLIB 3 p0033 not in ZARNO_TEST_DATA";
  EXPECT_EQ(methods.total(), 0);
  EXPECT_NEAR(obj, miplib3_optimum("p0033"), 1e-6 * miplib3_optimum("p0033"));
  // On: the root asks for its lists (slack rounding and fix-and-propagate
  // at least once).
  ZRVfreeprob(env, &lp);
  int st = 0;
  lp = ZRVcreateprob(env, &st, "p");
  solve("p0033", 1, 0);
  EXPECT_GE(g_runs[2].load(), 1);
  EXPECT_GE(g_runs[3].load(), 1);
}

void CallSitesTest::expect_same_optima(const std::vector<const char *> &models) {
  int solved = 0;
  for (const char *name : models) {
    for (int threads : {1, 4}) {
      for (int heurfreq : {-1, 0}) {
        SCOPED_TRACE(std::string(name) + " threads " + std::to_string(threads) + " heurfreq " +
                     std::to_string(heurfreq));
        ZRVfreeprob(env, &lp);
        ZRVcloseZARNO(&env);
        SetUp();
        const double obj = solve(name, threads, heurfreq);
        if (std::isnan(obj)) continue;
        ++solved;
        const double opt = miplib3_optimum(name);
        EXPECT_NEAR(obj, opt, 1e-6 * std::max(1.0, std::fabs(opt)));
      }
    }
  }
  if (solved == 0) GTEST_SKIP() << "MIPLIB 3 models not in ZARNO_TEST_DATA";
}

TEST_F(CallSitesTest, SameOptimumWithHeuristicsOnAndOff) { expect_same_optima({"p0033", "p0201"}); }

// misc03, whose search is longer (optimized builds only).
TEST_F(CallSitesTest, SameOptimumOfMisc03WithHeuristicsOnAndOff) { expect_same_optima({"misc03"}); }

TEST_F(CallSitesTest, RootLoopPassesAndItsSpacedHeuristics) {
  ASSERT_EQ(mip_heuristic_register(&kPassNotes), 0);
  g_spaced_passes.clear();
  g_loop_passes.clear();
  const double obj = solve("p0201", 1, 0);
  mip_heuristic_unregister(&kPassNotes);
  if (std::isnan(obj)) GTEST_SKIP() << "MIPLIB 3 p0201 not in ZARNO_TEST_DATA";
  // Every pass of the loop hands its number.
  const std::vector<int64_t> loop = passes_of(g_loop_passes, lp), spaced = passes_of(g_spaced_passes, lp);
  ASSERT_FALSE(loop.empty());
  for (size_t k = 0; k < loop.size(); ++k) EXPECT_EQ(loop[k], static_cast<int64_t>(k));
  int64_t last = 0;
  for (int64_t pass : spaced) {
    EXPECT_GE(pass - last, 3);
    last = pass;
  }
  EXPECT_NEAR(obj, miplib3_optimum("p0201"), 1e-6 * miplib3_optimum("p0201"));
}

// A root heuristic that installs x = (1, 0) of min -x0 - x1, 2 x0 + 2 x1 <= 3
// (binaries): the root LP's bound -1.5 and the integral objective make it
// optimal at once.
int g_root_runs = 0;
int install_root_solution(const HeuristicCall *call, int32_t *found, double *objective) {
  *found = 0;
  ++g_root_runs;
  if (!call->solve || !call->solve->incumbent || incumbent_exists(call->solve->incumbent)) return 0;
  const double x[2] = {1.0, 0.0};
  int32_t accepted = 0;
  if (int st = incumbent_update(call->solve->incumbent, call->env, nullptr, nullptr, 0, 0, -1.0, 0, 0, 0, 0, x, 0, 0,
                                nullptr, 0, nullptr, nullptr, 0, &accepted))
    return st;
  *found = accepted;
  *objective = -1.0;
  return 0;
}
const HeuristicEntry kRootSolution = {"test root solution", HEUR_ROOT, 100, 1, -1, false, install_root_solution};
// A neighbourhood search at the root (an entry with a sub-MIP): it must not
// run once the root is cut off by what the heuristics before it found.
int g_root_searches = 0;
int count_root_search(const HeuristicCall *, int32_t *found, double *) {
  *found = 0;
  ++g_root_searches;
  return 0;
}
const HeuristicEntry kRootSearch = {"test root search", HEUR_ROOT, 50, 1, -1, true, count_root_search};

TEST_F(CallSitesTest, RootCutOffByAHeuristicsIncumbentEndsTheSearch) {
  std::vector<double> obj{-1.0, -1.0}, lb{0.0, 0.0}, ub{1.0, 1.0};
  ASSERT_EQ(ZRVnewcols(env, lp, 2, obj.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
  char types[] = "BB";
  ASSERT_EQ(ZRVcopyctype(env, lp, types), 0);
  add_row({{0, 2.0}, {1, 2.0}}, 'L', 3.0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_CUTPASS, -1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
  ASSERT_EQ(mip_heuristic_register(&kRootSolution), 0);
  ASSERT_EQ(mip_heuristic_register(&kRootSearch), 0);
  g_root_runs = 0;
  g_root_searches = 0;
  const int st = ZRVmipopt(env, lp);
  mip_heuristic_unregister(&kRootSearch);
  mip_heuristic_unregister(&kRootSolution);
  ASSERT_EQ(st, 0) << errors;
  EXPECT_EQ(g_root_runs, 1);
  EXPECT_EQ(g_root_searches, 0);
  const int stat = ZRVgetstat(env, lp);
  EXPECT_TRUE(stat == 101 || stat == 102) << stat;
  double z = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &z), 0);
  EXPECT_EQ(z, -1.0);
  EXPECT_EQ(ZRVgetnodecnt(env, lp), 0);
}


// A method of the randomised list (id 4) that spends more ticks than the
// progress line's interval at every run, and a note of where the search's
// results output stood when it first reached a node below the root.
std::string g_results;
size_t g_tree_start = std::string::npos;
void keep_results(void *, const char *text) { g_results.append(text); }
int spend_ticks(const HeurContext *ctx, const HeurMethodRun *, int32_t *found, double *) {
  *found = 0;
  tick_add(env_counter(ctx->env), 10001ull * 1048576ull);
  return 0;
}
int note_tree(const HeuristicCall *call, int32_t *found, double *) {
  *found = 0;
  if (!call->at_root && call->depth > 0 && g_tree_start == std::string::npos) g_tree_start = g_results.size();
  return 0;
}
const HeuristicEntry kTreeNote = {"test tree note", HEUR_NODE, 100, 1, -1, false, note_tree};

size_t count_lines(const std::string &text, const std::string &line) {
  size_t n = 0;
  for (size_t p = text.find(line); p != std::string::npos; p = text.find(line, p + 1)) ++n;
  return n;
}

// "Heuristic still looking." marks the root's long method lists; the lists
// at the nodes, as slow, never print it.
TEST_F(CallSitesTest, StillLookingOnlyAtTheRoot) {
  if (!load("p0201")) GTEST_SKIP() << "MIPLIB 3 p0201 not in ZARNO_TEST_DATA";
  MethodTableGuard guard;
  const HeurMethodEntry slow = {4, "test slow method", spend_ticks};
  heur_method_table.entry[4] = &slow;
  Channel *res, *warn, *err, *log;
  env_get_channels(env, &res, &warn, &err, &log);
  g_results.clear();
  g_tree_start = std::string::npos;
  msg_add_func_destination(env, res, nullptr, keep_results);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 2), 0);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_HEURFREQ, 1), 0);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 50), 0);
  ASSERT_EQ(mip_heuristic_register(&kTreeNote), 0);
  const int st = ZRVmipopt(env, lp);
  mip_heuristic_unregister(&kTreeNote);
  msg_del_func_destination(env, res, nullptr, keep_results);
  ASSERT_EQ(st, 0) << errors;
  ASSERT_NE(g_tree_start, std::string::npos) << "the search never left the root";
  const std::string line = "Heuristic still looking.";
  EXPECT_GE(count_lines(g_results.substr(0, g_tree_start), line), 1u);
  EXPECT_EQ(count_lines(g_results.substr(g_tree_start), line), 0u) << g_results.substr(g_tree_start);
}


// A method that works as every heuristic on the node LP does: it packs the
// node, fixes the integer columns at the rounded-up LP point through the
// shared service and restores the node.
int round_up_and_restore(const HeurContext *ctx, const HeurMethodRun *, int32_t *found, double *objective) {
  *found = 0;
  MipControl *c = heur_control(ctx);
  if (!c || !c->node_x || !ctx->node || !ctx->search || !ctx->search->pack_node) return 0;
  if (int st = ctx->search->pack_node(ctx->env, ctx->lp, ctx->mip, ctx->mip_problem->data->ctype, ctx->node))
    return st;
  std::vector<double> x(c->node_x, c->node_x + ctx->lp->data->ncols);
  for (double &v : x) v = std::ceil(v - 1e-6);
  int32_t extra = 0;
  const int st =
      heur_fix_and_solve(ctx, x.data(), 1, 0, nullptr, 0, nullptr, nullptr, nullptr, found, &extra, objective);
  return heur_restore_node_lp(ctx, 0, st);
}

// Run at every node from the first below the root on (whose worker has
// installed no node yet), the method leaves each node LP as it was: the
// search ends at the optimum, with one thread and with four.
TEST_F(CallSitesTest, MethodAtEveryNodeKeepsTheOptimum) {
  MethodTableGuard guard;
  const HeurMethodEntry method = {MIP_HEUR_FIX_ROUND_LP, "test round up", round_up_and_restore};
  heur_method_table.entry[MIP_HEUR_FIX_ROUND_LP] = &method;
  for (int threads : {1, 4}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    const double obj = solve("p0201", threads, 1);
    if (std::isnan(obj)) GTEST_SKIP() << "MIPLIB 3 p0201 not in ZARNO_TEST_DATA";
    EXPECT_NEAR(obj, miplib3_optimum("p0201"), 1e-6 * miplib3_optimum("p0201"));
  }
}

}  // namespace
