// Whole tree searches on 1 to 8 workers, for ThreadSanitizer (label mt):
// deterministic searches reach the published optima of p0033, stein27 and
// flugpl and repeat their node and iteration counts; opportunistic searches
// reach the published optima of p0033 and stein27 (18).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "mip/cut_families.h"
#include "mip/search/root/root_processing.h"
#include "mip/search/tree/tree_search.h"
#include "test_data.h"
#include "zarno.h"

namespace {

// A test program holds the library objects it names: the root and the tree
// search install themselves in the MIP driver when their objects are part of
// the program.
[[maybe_unused]] int (*const kSearch)(Environment *, Problem *, Problem *, BbNode **) = &mip_tree_search;
[[maybe_unused]] int (*const kRoot)(MipDriverRun *, int32_t, int32_t) = &mip_root_run;


struct SearchRun {
  int call = -1, stat = -1;
  double obj = 0;
  int64_t nodes = -1, iterations = -1;
};

// Limits set on a run beside the thread count and mode (none by default).
struct RunLimits {
  double tree_mb = 0;       // tree memory limit in megabytes, when above 0
  double seconds = 0;       // time limit, when above 0
  int clock = -1;           // clock type, when not negative
  double dettime = 0;       // deterministic time limit, when above 0
  long long nodes = -1;     // node limit, when not negative
  bool root_closing_off = false;  // with cuts, the families that close models at the root off
};

SearchRun solve_model(const char *model, int threads, int mode, bool cuts, const RunLimits &limits) {
  SearchRun r;
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  EXPECT_EQ(st, 0);
  ZRVLPptr lp = ZRVcreateprob(env, &st, model);
  EXPECT_EQ(ZRVreadcopyprob(env, lp, data_path(miplib3_file(model)).c_str(), nullptr), 0);
  if (!cuts)
    for (int p : kCutFamilies) EXPECT_EQ(ZRVsetintparam(env, p, -1), 0);
  if (limits.root_closing_off)
    for (int p : kRootClosingCutFamilies) EXPECT_EQ(ZRVsetintparam(env, p, -1), 0);
  EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, threads), 0);
  EXPECT_EQ(ZRVsetdblparam(env, 2196, 0.0), 0);  // the parallel search from the root on
  EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, mode), 0);
  if (limits.tree_mb > 0) EXPECT_EQ(ZRVsetdblparam(env, ZRV_PARAM_TRELIM, limits.tree_mb), 0);
  if (limits.seconds > 0) EXPECT_EQ(ZRVsetdblparam(env, ZRV_PARAM_TILIM, limits.seconds), 0);
  if (limits.clock >= 0) EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_CLOCKTYPE, limits.clock), 0);
  if (limits.dettime > 0) EXPECT_EQ(ZRVsetdblparam(env, ZRV_PARAM_DETTILIM, limits.dettime), 0);
  if (limits.nodes >= 0) EXPECT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, limits.nodes), 0);
  r.call = ZRVmipopt(env, lp);
  r.stat = ZRVgetstat(env, lp);
  ZRVgetobjval(env, lp, &r.obj);
  r.nodes = ZRVgetnodecnt(env, lp);
  r.iterations = ZRVgetmipitcnt(env, lp);
  ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
  return r;
}

SearchRun solve_model(const char *model, int threads, int mode, bool cuts = false, double tree_limit = 0) {
  RunLimits limits;
  limits.tree_mb = tree_limit;
  return solve_model(model, threads, mode, cuts, limits);
}

void expect_optimum(const SearchRun &r, double optimum) {
  EXPECT_EQ(r.call, 0);
  EXPECT_TRUE(r.stat == 101 || r.stat == 102) << r.stat;
  EXPECT_LE(std::fabs(r.obj - optimum), 1e-4 * std::fabs(optimum));
}

// Two runs on the same thread count give the same nodes, iterations and
// objective, at the published optimum; the ring's turns per cycle must keep
// every worker in the same cycle and the exchange in the same order.
// stein27 and flugpl (general integers) run with cuts, so the cut pools and
// the run records pass through the turns too.
TEST(TreeSearchThreads, DeterministicSearchesRepeatAndReachTheOptimum) {
  const struct {
    const char *model;
    double optimum;
    bool cuts;
    int threads[4];
  } cases[] = {{"p0033", 3089.0, false, {1, 2, 4, 8}},
               {"stein27", 18.0, true, {1, 2, 4, 8}},
               {"flugpl", 1201500.0, true, {1, 2, 4, 8}}};
  int ran = 0;
  for (const auto &c : cases) {
    if (!test_data_has(miplib3_file(c.model))) continue;
    for (int threads : c.threads) {
      if (!threads) continue;
      SCOPED_TRACE(std::string(c.model) + " threads " + std::to_string(threads));
      const SearchRun r = solve_model(c.model, threads, 1, c.cuts);
      expect_optimum(r, c.optimum);
      const SearchRun again = solve_model(c.model, threads, 1, c.cuts);
      EXPECT_EQ(again.nodes, r.nodes);
      EXPECT_EQ(again.iterations, r.iterations);
      EXPECT_EQ(again.obj, r.obj);
      ++ran;
    }
  }
  if (!ran) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
}

// Opportunistic searches share the tree, the incumbent, the pseudo-costs and
// the solve record's counters without turns; ThreadSanitizer checks every
// cross-worker access, and the answers must still be the published optima.
// With cuts the workers' node cut loops share the separator statistics; a
// tree memory limit (never reached) has every worker measure the shared tree.
// The root-closing families stay off there: they can close p0033 at the
// root, and the workers need a tree.
TEST(TreeSearchThreads, OpportunisticSearchesReachTheOptimum) {
  const struct {
    const char *model;
    double optimum;
    bool cuts;
    double tree_limit;
  } cases[] = {{"p0033", 3089.0, false, 0}, {"p0033", 3089.0, true, 0}, {"stein27", 18.0, false, 100}};
  for (const auto &c : cases) {
    if (!test_data_has(miplib3_file(c.model))) GTEST_SKIP() << test_data_missing(miplib3_file(c.model));
    // Now and then an opportunistic run ends at its root, when what the
    // auxiliary root threads found closes the gap first (seen about once in
    // a hundred runs of p0033): the two runs of a case together must search
    // a tree.
    int64_t nodes = 0;
    for (int threads : {4, 8}) {
      SCOPED_TRACE(std::string(c.model) + (c.cuts ? " with cuts" : "") + " threads " + std::to_string(threads));
      RunLimits limits;
      limits.tree_mb = c.tree_limit;
      limits.root_closing_off = c.cuts;
      const SearchRun r = solve_model(c.model, threads, -1, c.cuts, limits);
      expect_optimum(r, c.optimum);
      nodes += r.nodes;
    }
    EXPECT_GT(nodes, 0) << c.model;
  }
}

// A time limit that is never reached has every worker read the clock in the
// termination check it makes before each node (opportunistic mode) or once
// per cycle (deterministic mode), on the wall clock, the processor clock and
// beside a deterministic time limit: the check's counters and the clock's
// set-up are shared by all workers.
TEST(TreeSearchThreads, WorkersReadTheClockInTheirTerminationChecks) {
  if (!test_data_has(miplib3_file("p0033"))) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
  RunLimits wall, cpu, both;
  wall.seconds = cpu.seconds = both.seconds = 1e5;
  cpu.clock = 1;
  both.dettime = 1e7;
  const struct {
    const char *name;
    const RunLimits *limits;
  } cases[] = {{"wall clock", &wall}, {"processor clock", &cpu}, {"with a deterministic limit", &both}};
  for (const auto &c : cases) {
    for (int mode : {1, -1}) {
      SCOPED_TRACE(std::string(c.name) + (mode == 1 ? ", deterministic" : ", opportunistic"));
      const SearchRun r = solve_model("p0033", 8, mode, false, *c.limits);
      expect_optimum(r, 3089.0);
    }
  }
}

}  // namespace
