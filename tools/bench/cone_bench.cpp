// The conic barrier on the CBLIB second-order-cone models: iterations,
// seconds and objective per model at one thread and at the default thread
// count (tools/bench/cone_peers.py times the peers on the same files).
// Usage: cone_bench [-p NUMBER=VALUE]... DIR MODEL...   (DIR holds
// MODEL.cbf.gz and optima.tsv, whose published optimum gives the relative
// error column)
#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench_params.h"

#include "tools/cblib_loader.h"
#include "tools/cone_form_loader.h"
#include "zarno.h"
#include "zarno_params.h"

int main(int argc, char **argv) {
  std::vector<char *> args;
  int code = 0;
  ZRVENVptr env = bench_open_with_args(argc, argv, 2, &args, &code);
  if (!env) return code;
  int st = 0;
  const std::map<std::string, double> optima = cbf_optima(std::string(args[0]) + "/optima.tsv");
  std::printf("%-20s %7s %6s %9s %18s %9s\n", "model", "threads", "iters", "seconds", "objective", "rel.err");
  for (size_t a = 1; a < args.size(); ++a) {
    CbfModel m;
    const std::string file = std::string(args[0]) + "/" + args[a] + ".cbf.gz";
    const std::string why = cbf_read(file, &m);
    if (!why.empty()) {
      std::printf("%-20s not read: %s\n", args[a], why.c_str());
      continue;
    }
    for (int threads : {1, 0}) {
      ZRVsetintparam(env, ZRV_PARAM_THREADS, threads);
      ZRVLPptr lp = ZRVcreateprob(env, &st, args[a]);
      const std::string refused = cone_form::build_cone_form(env, lp, m, &st);
      if (!refused.empty() || st) {
        std::printf("%-20s not built: %s %d\n", args[a], refused.c_str(), st);
        ZRVfreeprob(env, &lp);
        break;
      }
      const auto t0 = std::chrono::steady_clock::now();
      st = ZRVbaropt(env, lp);
      const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      double obj = 0;
      ZRVgetobjval(env, lp, &obj);
      const auto known = optima.find(args[a]);
      const double err = known == optima.end()
                             ? NAN
                             : std::fabs(obj - known->second) / std::max(1.0, std::fabs(known->second));
      std::printf("%-20s %7s %6d %9.3f %18.10g %9.1e  status %d\n", args[a], threads ? "1" : "default",
                  ZRVgetbaritcnt(env, lp), secs, obj, err, st ? st : ZRVgetstat(env, lp));
      ZRVfreeprob(env, &lp);
    }
  }
  ZRVcloseZARNO(&env);
  return 0;
}
