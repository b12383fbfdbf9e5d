// Timing of the crossover, written as a host program of the exported
// interface: LPs with a known non-vertex optimum (tests/known_optimum.h) are
// loaded with that point as a start of values and duals, then solved by the
// primal simplex (primal crossover) and by the dual simplex (dual
// crossover). For each run it prints the time, the four move counters, the
// simplex iterations after the crossover and the objective error, once with
// hidden parameter 1054 at 2 (sorted walk) and once at 3 (batch pass above
// 4000 superbasics).
//
//   xover_bench [ROWSxCOLS ...]      (default: 2000x6000 10000x30000)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "known_optimum.h"
#include "zarno.h"

namespace {

using Clock = std::chrono::steady_clock;

int run(ZRVENVptr env, KnownOptimumLp &k, bool primal, int order) {
  int st = 0;
  ZRVsetintparam(env, 1054, order);
  ZRVLPptr lp = ZRVcreateprob(env, &st, k.name.c_str());
  if (!lp || k.copy_to(env, lp) || k.copy_start(env, lp)) return 1;
  const auto t0 = Clock::now();
  st = primal ? ZRVprimopt(env, lp) : ZRVdualopt(env, lp);
  const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  double obj = NAN;
  ZRVgetobjval(env, lp, &obj);
  std::printf("%-18s %-6s 1054=%d  %8.2f s  ppush %6d pexch %6d dpush %6d dexch %6d  itcnt %6d  status %d  "
              "objerr %.1e%s\n",
              k.name.c_str(), primal ? "primal" : "dual", order, secs, ZRVgetcrossppushcnt(env, lp),
              ZRVgetcrosspexchcnt(env, lp), ZRVgetcrossdpushcnt(env, lp), ZRVgetcrossdexchcnt(env, lp),
              ZRVgetitcnt(env, lp), ZRVgetstat(env, lp), std::fabs(obj - k.objval) / std::max(1.0, std::fabs(k.objval)),
              st ? " (error)" : "");
  ZRVfreeprob(env, &lp);
  return st;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::pair<int, int>> sizes;
  for (int a = 1; a < argc; ++a) {
    int m = 0, n = 0;
    if (std::sscanf(argv[a], "%dx%d", &m, &n) != 2 || m < 1 || n <= m) {
      std::fprintf(stderr, "usage: xover_bench [ROWSxCOLS ...]\n");
      return 2;
    }
    sizes.push_back({m, n});
  }
  if (sizes.empty()) sizes = {{2000, 6000}, {10000, 30000}};
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  if (!env) return 1;
  ZRVsetintparam(env, ZRV_PARAM_SIMDISPLAY, 0);
  int failed = 0;
  for (auto [m, n] : sizes) {
    KnownOptimumShape shape{m, n, 7};
    shape.interior = m + (n - m) * 3 / 4;
    KnownOptimumLp k = known_optimum_lp(shape);
    for (bool primal : {true, false})
      for (int order : {2, 3}) failed += run(env, k, primal, order) != 0;
  }
  ZRVcloseZARNO(&env);
  return failed ? 1 : 0;
}
