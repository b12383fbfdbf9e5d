// The conic barrier on the CBLIB second-order-cone models: iterations,
// seconds and objective per model at one thread and at the default thread
// count (tools/bench/cone_peers.py times the peers on the same files).
// Usage: cone_bench DIR MODEL...   (DIR holds MODEL.cbf.gz)
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/cone_form_loader.h"
#include "zarno.h"
#include "zarno_params.h"

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s DIR MODEL...\n", argv[0]);
    return 2;
  }
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  if (!env) return 1;
  std::printf("%-20s %7s %6s %9s %18s\n", "model", "threads", "iters", "seconds", "objective");
  for (int a = 2; a < argc; ++a) {
    CbfModel m;
    const std::string file = std::string(argv[1]) + "/" + argv[a] + ".cbf.gz";
    const std::string why = cbf_read(file, &m);
    if (!why.empty()) {
      std::printf("%-20s not read: %s\n", argv[a], why.c_str());
      continue;
    }
    for (int threads : {1, 0}) {
      ZRVsetintparam(env, ZRV_PARAM_THREADS, threads);
      ZRVLPptr lp = ZRVcreateprob(env, &st, argv[a]);
      const std::string refused = cone_form::build_cone_form(env, lp, m, &st);
      if (!refused.empty() || st) {
        std::printf("%-20s not built: %s %d\n", argv[a], refused.c_str(), st);
        ZRVfreeprob(env, &lp);
        break;
      }
      const auto t0 = std::chrono::steady_clock::now();
      st = ZRVbaropt(env, lp);
      const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      double obj = 0;
      ZRVgetobjval(env, lp, &obj);
      std::printf("%-20s %7s %6d %9.3f %18.10g  status %d\n", argv[a], threads ? "1" : "default",
                  ZRVgetbaritcnt(env, lp), secs, obj, st ? st : ZRVgetstat(env, lp));
      ZRVfreeprob(env, &lp);
    }
  }
  ZRVcloseZARNO(&env);
  return 0;
}
