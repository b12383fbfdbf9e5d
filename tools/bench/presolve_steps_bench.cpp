// What each step of the MIP presolve does on MIPLIB models: one presolve
// (mode 1, the settings as given) per model and the step statistics the
// record keeps: per step that ran, its calls and ticks, the rows and columns
// it removed and added, and the coefficients and bounds it changed; then the
// model's sizes as read and as presolved, the presolve seconds and ticks.
// Hidden parameters are set by number (-p 2189=536870912 switches a step off
// by its bit). Linked with the whole static core.
//
//   presolve_steps_bench [--data DIR] [-p NUMBER=VALUE ...] [MODEL ...]
//
// Models default to the thirteen of the presolve module tests, read from
// DIR/miplib3. One TSV line per step and one "total" line per model.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_args.h"
#include "bench_params.h"
#include "mip/presolve/mip_presolve.h"
#include "mip/presolve/mip_presolve_steps.h"
#include "model/problem.h"
#include "presolve/driver/presolve.h"
#include "runtime/core.h"
#include "zarno.h"

namespace {

int run_model(ZRVENVptr env, const std::string &dir, const std::string &name) {
  const std::string path = dir + "/miplib3/" + name + ".mps.gz";
  int st = 0;
  ZRVLPptr lp = ZRVcreateprob(env, &st, name.c_str());
  if (st || (st = ZRVreadcopyprob(env, lp, path.c_str(), nullptr))) {
    std::printf("%s\tmissing\t%d\n", name.c_str(), st);
    ZRVfreeprob(env, &lp);
    return st;
  }
  const int m = ZRVgetnumrows(env, lp), n = ZRVgetnumcols(env, lp), nz = ZRVgetnumnz(env, lp);
  const uint64_t t0 = lp_ticks(env)->count;
  const auto w0 = std::chrono::steady_clock::now();
  st = mip_presolve(env, lp, 1);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
  const double ticks = tick_to_dettime(lp_ticks(env)->count - t0);
  const PresolveData *pd = lp->presolve;
  int rm = m, rn = n, rnz = nz;
  if (!st && pd) {
    for (int32_t id = 0; id < MIPPRE_STEP_COUNT; ++id) {
      const PresolveStepStats &s = pd->step_stats[id];
      if (s.calls == 0) continue;
      std::printf("%s\t%s\t%lld\t%lld\t%lld\t%lld\t%lld\t%lld\t%lld\t%.2f\n", name.c_str(), mippre_step(id)->name,
                  static_cast<long long>(s.calls), static_cast<long long>(s.rows_removed),
                  static_cast<long long>(s.cols_removed), static_cast<long long>(s.rows_added),
                  static_cast<long long>(s.cols_added), static_cast<long long>(s.coefs_changed),
                  static_cast<long long>(s.bound_changes), tick_to_dettime(s.ticks));
    }
    if (Problem *red = presolve_reduced(lp)) {
      rm = ZRVgetnumrows(env, red), rn = ZRVgetnumcols(env, red), rnz = ZRVgetnumnz(env, red);
    } else {
      rm = rn = rnz = 0;
    }
  }
  std::printf("%s\ttotal\t%d\t%d x %d (%d)\t->\t%d x %d (%d)\t%.3f s\t%.2f ticks\n", name.c_str(), st, m, n, nz, rm,
              rn, rnz, seconds, ticks);
  ZRVfreeprob(env, &lp);
  return st;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<BenchSetting> settings;
  std::vector<char *> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (const int taken = bench_take_setting(&i, argc, argv, &settings)) {
      if (taken < 0) return 2;
    } else {
      rest.push_back(argv[i]);
    }
  }
  const BenchArgs args = bench_args_parse(static_cast<int>(rest.size()), rest.data(), nullptr, 1,
                                          {"p0033", "p0201", "lseu", "stein27", "mod008", "flugpl", "egout", "bell3a",
                                           "misc03", "vpm1", "pp08a", "gesa2", "qnet1"});
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  if (!env) return 1;
  ZRVsetintparam(env, ZRV_PARAM_THREADS, 1);
  if (int e = bench_apply_settings(env, settings)) std::fprintf(stderr, "a parameter was refused: status %d\n", e);
  std::printf("model\tstep\tcalls\trows removed\tcolumns removed\trows added\tcolumns added\tcoefficients\tbounds\tticks\n");
  int failed = 0;
  for (const std::string &name : args.models) failed |= run_model(env, args.dir, name) != 0;
  ZRVcloseZARNO(&env);
  return failed;
}
