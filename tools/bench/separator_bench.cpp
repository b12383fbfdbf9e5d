// Time per round of each cut separator at the root of MIPLIB models: each
// model is solved to the end of its root (ZRV_PARAM_NODELIM 0, one thread,
// the settings otherwise default or as given), and the separator counts the
// run keeps with its cut-pool set are printed per separator that ran: calls
// (one per separating round that asked for its family), milliseconds per
// call, cuts reported and calls without a cut; then the root bound and the
// seconds of the whole run. Linked with the whole static core (the
// separators register themselves), since the separator counts are internal.
//
//   separator_bench [--data DIR] [-p NUMBER=VALUE ...] [MODEL ...]
//
// Models default to p2756, gesa2, pp08a, 10teams and air04, read from
// DIR/miplib3.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_params.h"
#include "mip/data/mip_data.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/lp/separation_round.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "zarno.h"

namespace {

int run_model(const std::string &path, const std::string &name, const std::vector<BenchSetting> &settings) {
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  if (!env) return 1;
  ZRVsetintparam(env, ZRV_PARAM_THREADS, 1);
  ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0);
  ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 0);
  bench_apply_settings(env, settings);
  ZRVLPptr lp = ZRVcreateprob(env, &st, name.c_str());
  if (!lp || ZRVreadcopyprob(env, lp, path.c_str(), nullptr) != 0) {
    std::printf("%-10s not read\n", name.c_str());
    ZRVcloseZARNO(&env);
    return 1;
  }
  const auto t0 = std::chrono::steady_clock::now();
  st = ZRVmipopt(env, lp);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  double bound = 0;
  ZRVgetbestobjval(env, lp, &bound);
  std::printf("%-10s status %d, root bound %.6f, %.2f s\n", name.c_str(), st ? st : ZRVgetstat(env, lp), bound,
              seconds);
  const MipSolveRecord *rec = lp->mip ? lp->mip->solve : nullptr;
  SeparatorRun *run = rec && rec->cut_pools ? cutpool_set_separators(rec->cut_pools) : nullptr;
  if (run) {
    for (int32_t k = 0; k < run->count; ++k) {
      const SeparatorStats &s = run->stats[k];
      if (s.calls == 0 && !std::getenv("SEPARATOR_BENCH_ALL")) continue;
      std::printf("  %-22s calls %5lld  ms/call %9.3f  cuts %7lld  empty %5lld\n", run->entry[k]->name,
                  static_cast<long long>(s.calls), s.nanoseconds / 1e6 / s.calls, static_cast<long long>(s.cuts),
                  static_cast<long long>(s.failures));
    }
  } else {
    std::printf("  (no separator counts kept)\n");
  }
  ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  const char *env_dir = std::getenv("ZARNO_TEST_DATA");
  std::string data = env_dir && *env_dir ? env_dir : "../shared/data";
  std::vector<BenchSetting> settings;
  std::vector<std::string> models;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--data" && i + 1 < argc) {
      data = argv[++i];
    } else if (const int taken = bench_take_setting(&i, argc, argv, &settings)) {
      if (taken < 0) return 2;
    } else {
      models.push_back(a);
    }
  }
  if (models.empty()) models = {"p2756", "gesa2", "pp08a", "10teams", "air04"};
  int failures = 0;
  for (const std::string &m : models) failures += run_model(data + "/miplib3/" + m + ".mps.gz", m, settings);
  return failures ? 1 : 0;
}
