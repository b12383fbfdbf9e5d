// Mixed-integer models with second-order cones (CBLIB files holding INT)
// through ZRVmipopt: per model, strategy (ZRV_PARAM_MIQCPSTRAT 0, 1, 2) and
// thread count (1 and the default), the nodes, seconds, status, objective,
// best bound and the objective's relative error against the published
// optimum of optima.tsv. The models are loaded in plain form (the cones on
// the file's own variables where a member is one).
// Usage: miqcp_bench [-p NUMBER=VALUE]... DIR MODEL...
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench_params.h"

#include "tools/cblib_loader.h"
#include "zarno.h"
#include "zarno_params.h"

int main(int argc, char **argv) {
  std::vector<char *> args;
  int code = 0;
  ZRVENVptr env = bench_open_with_args(argc, argv, 2, &args, &code);
  if (!env) return code;
  const std::map<std::string, double> optima = cbf_optima(std::string(args[0]) + "/optima.tsv");
  std::printf("%-20s %5s %7s %8s %9s %6s %18s %18s %9s\n", "model", "strat", "threads", "nodes", "seconds", "status",
              "objective", "bound", "rel.err");
  for (size_t a = 1; a < args.size(); ++a) {
    CbfModel m;
    const std::string why = cbf_read(std::string(args[0]) + "/" + args[a] + ".cbf.gz", &m);
    if (!why.empty()) {
      std::printf("%-20s not read: %s\n", args[a], why.c_str());
      continue;
    }
    const auto known = optima.find(args[a]);
    for (int strategy : {0, 1, 2}) {
      for (int threads : {1, 0}) {
        int st = 0;
        ZRVLPptr lp = ZRVcreateprob(env, &st, args[a]);
        if (!lp || (st = cbf_load(env, lp, m, false)) != 0) {
          std::printf("%-20s not loaded: status %d\n", args[a], st);
          if (lp) ZRVfreeprob(env, &lp);
          break;
        }
        ZRVsetintparam(env, ZRV_PARAM_MIQCPSTRAT, strategy);
        ZRVsetintparam(env, ZRV_PARAM_THREADS, threads);
        const auto t0 = std::chrono::steady_clock::now();
        st = ZRVmipopt(env, lp);
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        double obj = NAN, bound = NAN;
        ZRVgetobjval(env, lp, &obj);
        ZRVgetbestobjval(env, lp, &bound);
        const double err =
            known == optima.end() ? NAN : std::fabs(obj - known->second) / std::max(1.0, std::fabs(known->second));
        std::printf("%-20s %5d %7s %8d %9.2f %6d %18.10g %18.10g %9.1e\n", args[a], strategy,
                    threads ? "1" : "default", ZRVgetnodecnt(env, lp), secs, st ? st : ZRVgetstat(env, lp), obj,
                    bound, err);
        std::fflush(stdout);
        ZRVfreeprob(env, &lp);
      }
    }
  }
  ZRVcloseZARNO(&env);
  return 0;
}
