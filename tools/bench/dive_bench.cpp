// Dives on MIPLIB relaxations: each node's bounds (the root box with the
// branching bounds of the path from the root, depth at most 20) are loaded
// into one LP, which the dual simplex solves warm from the parent's basis,
// factor and norms; a copy of the same node LP is solved cold from a slack
// basis. The dive branches on a fractional integer column of the last warm
// solution and climbs back a few levels after an infeasible or integral node,
// at depth 20 and now and then at random (fixed seed). Prints iterations and
// microseconds per node LP, warm and cold, refactorizations per 100 nodes
// and the allocations of a warm node solve; times are CPU time of the
// solving thread. Linked with the static core,
// since the node load, the simplex state and the allocation counter are
// internal.
//
//   dive_bench [--data DIR] [--nodes N] [--warm-only] [MODEL ...]
//
// --warm-only skips the cold solves (for profiling the warm path).
//
// Models default to p0201, misc06, gesa2, air04 and mas76, read from
// DIR/miplib3.
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <ctime>
#include <vector>

#include "bench_args.h"
#include "mip/run/working_lp_bounds.h"
#include "mip/relaxation.h"
#include "model/problem.h"
#include "runtime/core.h"
#include "simplex/simplex_state.h"
#include "zarno.h"

namespace {

constexpr int kMaxDepth = 20;

struct Branch {
  int col;
  bool up;
  double bound;
};

struct Side {
  double its = 0, us = 0, refactors = 0, allocations = 0;
};

constexpr int64_t kCountdown = int64_t{1} << 60;

int64_t refactors(ZRVLPptr lp) { return lp->simplex ? lp->simplex->refactor_count : 0; }

// CPU time of the calling thread (the solves run on it alone), so that
// other processes on a loaded machine do not inflate the figures.
double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

template <class Fn> double micros(Fn &&fn) {
  const double t0 = thread_seconds();
  fn();
  return (thread_seconds() - t0) * 1e6;
}

int run_model(ZRVENVptr env, const std::string &dir, const std::string &name, int nodes, bool warm_only) {
  int st = 0;
  std::vector<char> ctype;
  ZRVLPptr lp = read_solved_relaxation(env, dir, name, &ctype);
  if (!lp) return 1;
  const int n = ZRVgetnumcols(env, lp), m = ZRVgetnumrows(env, lp);
  std::vector<double> root_lb(n), root_ub(n), x(n), L(n), U(size_t(n) + m, 1e20);
  ZRVgetlb(env, lp, root_lb.data(), 0, n - 1);
  ZRVgetub(env, lp, root_ub.data(), 0, n - 1);
  ZRVgetx(env, lp, x.data(), 0, n - 1);
  std::vector<int> integers;
  for (int j = 0; j < n; ++j)
    if (ctype[j] != 'C') integers.push_back(j);

  std::mt19937 rng(2026);
  auto uniform = [&] { return std::uniform_real_distribution<double>(0.0, 1.0)(rng); };
  std::vector<Branch> path;
  Side warm, cold;
  bool last_optimal = true;
  int failures = 0;
  for (int node = 0; node < nodes; ++node) {
    std::vector<int> frac;
    if (last_optimal)
      for (int j : integers)
        if (std::fabs(x[j] - std::round(x[j])) > 1e-6) frac.push_back(j);
    if (frac.empty() || int(path.size()) >= kMaxDepth || uniform() < 0.1) {
      const size_t drop = std::min(path.size(), size_t(1 + rng() % 3));
      path.resize(path.size() - drop);
    }
    if (!frac.empty()) {
      const int j = frac[rng() % frac.size()];
      const bool up = uniform() < 0.5;
      path.push_back({j, up, up ? std::ceil(x[j]) : std::floor(x[j])});
    }
    for (int j = 0; j < n; ++j) L[j] = root_lb[j], U[j] = root_ub[j];
    for (const Branch &b : path) {
      if (b.up) L[b.col] = std::fmax(L[b.col], b.bound);
      else U[b.col] = std::fmin(U[b.col], b.bound);
    }
    mipdata_load_node_bounds(env, lp, m, L.data(), U.data());
    ZRVLPptr copy = ZRVcloneprob(env, lp, &st);  // the same node LP, solved cold below
    if (!copy) {
      ++failures;
      break;
    }
    mem_fail_after(kCountdown);
    warm.us += micros([&] { failures += ZRVdualopt(env, lp) != 0; });
    warm.allocations += static_cast<double>(kCountdown - mem_fail_after(0));
    warm.its += ZRVgetitcnt(env, lp);
    warm.refactors += static_cast<double>(refactors(lp));
    last_optimal = ZRVgetstat(env, lp) == 1;
    if (last_optimal) ZRVgetx(env, lp, x.data(), 0, n - 1);

    if (warm_only) {
      ZRVfreeprob(env, &copy);
      continue;
    }
    ZRVsetintparam(env, ZRV_PARAM_ADVIND, 0);
    cold.us += micros([&] { failures += ZRVdualopt(env, copy) != 0; });
    ZRVsetintparam(env, ZRV_PARAM_ADVIND, 1);
    cold.its += ZRVgetitcnt(env, copy);
    cold.refactors += static_cast<double>(refactors(copy));
    if ((ZRVgetstat(env, copy) == 1) != last_optimal) ++failures;
    if (last_optimal) {  // the warm optimum must be the cold one
      double warm_obj = 0, cold_obj = 0;
      ZRVgetobjval(env, lp, &warm_obj);
      ZRVgetobjval(env, copy, &cold_obj);
      if (std::fabs(warm_obj - cold_obj) > 1e-7 * std::fmax(1.0, std::fabs(cold_obj))) ++failures;
    }
    ZRVfreeprob(env, &copy);
  }
  const double k = nodes;
  std::printf("%-8s %6d rows %6d cols  warm %8.1f its %10.1f us %7.1f refact/100 %5.1f allocs   "
              "cold %8.1f its %10.1f us %7.1f refact/100   ratio its %.3f us %.3f%s\n",
              name.c_str(), m, n, warm.its / k, warm.us / k, 100.0 * warm.refactors / k, warm.allocations / k,
              cold.its / k, cold.us / k, 100.0 * cold.refactors / k, warm.its / cold.its, warm.us / cold.us,
              failures ? "  (failures)" : "");
  ZRVfreeprob(env, &lp);
  return failures;
}

}  // namespace

int main(int argc, char **argv) {
  bool warm_only = false;
  std::vector<char *> rest;
  for (int i = 0; i < argc; ++i)
    if (std::string(argv[i]) == "--warm-only") warm_only = true;
    else rest.push_back(argv[i]);
  const BenchArgs args = bench_args_parse(static_cast<int>(rest.size()), rest.data(), "--nodes", 200,
                                          {"p0201", "misc06", "gesa2", "air04", "mas76"});
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  if (!env) return 1;
  ZRVsetintparam(env, ZRV_PARAM_PREIND, 0);
  int failures = 0;
  for (const std::string &name : args.models) failures += run_model(env, args.dir, name, args.count, warm_only);
  ZRVcloseZARNO(&env);
  return failures ? 1 : 0;
}
