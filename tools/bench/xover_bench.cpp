// Timing of the crossover, written as a host program of the exported
// interface: LPs with a known non-vertex optimum (tests/known_optimum.h) are
// loaded with that point as a start of values and duals, then solved by the
// primal simplex (primal crossover) and by the dual simplex (dual
// crossover). For each run it prints the time, the four move counters, the
// simplex iterations after the crossover and the objective error, once with
// hidden parameter 1054 at 2 (sorted walk) and once at 3 (batch pass above
// 4000 superbasics).
//
// A model file in place of a size is first solved by the barrier without
// crossover; its interior point (values, slacks, duals, reduced costs) is
// then the start of both crossovers on a fresh copy of the model, with
// presolve off so that the crossover works on the model itself.
//
//   xover_bench [ROWSxCOLS | MODEL-FILE ...]      (default: 2000x6000 10000x30000)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

struct Interior {
  std::vector<double> x, slack, pi, dj;
};

// The barrier's interior point of a model file (crossover off). 0 or 1.
int interior_point(ZRVENVptr env, const char *path, Interior *p) {
  int st = 0;
  ZRVLPptr lp = ZRVcreateprob(env, &st, "barrier");
  if (!lp || ZRVreadcopyprob(env, lp, path, nullptr)) return 1;
  ZRVsetintparam(env, ZRV_PARAM_BARCROSSALG, -1);
  st = ZRVbaropt(env, lp);
  ZRVsetintparam(env, ZRV_PARAM_BARCROSSALG, 0);
  const int m = ZRVgetnumrows(env, lp), n = ZRVgetnumcols(env, lp);
  p->x.assign(size_t(n), 0.0), p->dj.assign(size_t(n), 0.0);
  p->slack.assign(size_t(m), 0.0), p->pi.assign(size_t(m), 0.0);
  if (!st) st = ZRVsolution(env, lp, nullptr, nullptr, p->x.data(), p->pi.data(), p->slack.data(), p->dj.data());
  ZRVfreeprob(env, &lp);
  return st ? 1 : 0;
}

int run_model(ZRVENVptr env, const char *path, const Interior &p, bool primal) {
  int st = 0;
  ZRVLPptr lp = ZRVcreateprob(env, &st, "model");
  if (!lp || ZRVreadcopyprob(env, lp, path, nullptr)) return 1;
  Interior start = p;
  if (ZRVcopystart(env, lp, nullptr, nullptr, start.x.data(), start.slack.data(), start.dj.data(), start.pi.data()))
    return 1;
  const auto t0 = Clock::now();
  st = primal ? ZRVprimopt(env, lp) : ZRVdualopt(env, lp);
  const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  double obj = NAN;
  ZRVgetobjval(env, lp, &obj);
  const char *name = std::strrchr(path, '/') ? std::strrchr(path, '/') + 1 : path;
  std::printf("%-18s %-6s  %8.3f s  ppush %6d pexch %6d dpush %6d dexch %6d  itcnt %6d  status %d  obj %.10g%s\n", name,
              primal ? "primal" : "dual", secs, ZRVgetcrossppushcnt(env, lp), ZRVgetcrosspexchcnt(env, lp),
              ZRVgetcrossdpushcnt(env, lp), ZRVgetcrossdexchcnt(env, lp), ZRVgetitcnt(env, lp), ZRVgetstat(env, lp), obj,
              st ? " (error)" : "");
  ZRVfreeprob(env, &lp);
  return st;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::pair<int, int>> sizes;
  std::vector<const char *> files;
  for (int a = 1; a < argc; ++a) {
    int m = 0, n = 0;
    if (std::sscanf(argv[a], "%dx%d", &m, &n) == 2 && m >= 1 && n > m) {
      sizes.push_back({m, n});
    } else if (std::FILE *f = std::fopen(argv[a], "rb")) {
      std::fclose(f);
      files.push_back(argv[a]);
    } else {
      std::fprintf(stderr, "usage: xover_bench [ROWSxCOLS | MODEL-FILE ...]\n");
      return 2;
    }
  }
  if (sizes.empty() && files.empty()) sizes = {{2000, 6000}, {10000, 30000}};
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  if (!env) return 1;
  ZRVsetintparam(env, ZRV_PARAM_SIMDISPLAY, 0);
  int failed = 0;
  for (const char *path : files) {
    Interior p;
    ZRVsetintparam(env, ZRV_PARAM_PREIND, 1);
    if (interior_point(env, path, &p)) {
      std::printf("%s: no interior point\n", path);
      ++failed;
      continue;
    }
    ZRVsetintparam(env, ZRV_PARAM_PREIND, 0);
    for (bool primal : {true, false}) failed += run_model(env, path, p, primal) != 0;
    ZRVsetintparam(env, ZRV_PARAM_PREIND, 1);
  }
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
