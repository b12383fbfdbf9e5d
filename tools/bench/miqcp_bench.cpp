// Mixed-integer models with second-order cones (CBLIB files holding INT)
// through ZRVmipopt: per model, strategy (ZRV_PARAM_MIQCPSTRAT 0, 1, 2) and
// thread count (1 and the default), the nodes, seconds, status, objective,
// best bound and the objective's relative error against the published
// optimum of optima.tsv. The models are loaded in plain form (the cones on
// the file's own variables where a member is one). A model named
// "portfolio-N" is generated instead of read: a buy-in portfolio of N assets
// (fixed seed), x_j = 0 or 0.02 <= x_j <= 0.2 with its binary, weights
// summing to 1, at most N/4 held, the return maximised under the risk
// budget sum sigma_j^2 x_j^2 <= 0.01. The environment variables
// MIQCP_BENCH_STRATEGIES and MIQCP_BENCH_THREADS (comma lists, such as "1"
// or "0,2") narrow the runs; the MIP iteration count is printed beside the
// nodes.
// Usage: miqcp_bench [-p NUMBER=VALUE]... DIR MODEL...
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bench_params.h"

#include "tools/cblib_loader.h"
#include "zarno.h"
#include "zarno_params.h"

namespace {

// The comma list in environment variable name, or fallback.
std::vector<int> list_from_env(const char *name, std::vector<int> fallback) {
  const char *v = std::getenv(name);
  if (!v || !*v) return fallback;
  std::vector<int> out;
  for (const char *p = v; *p;) {
    char *end = nullptr;
    out.push_back(int(std::strtol(p, &end, 10)));
    if (end == p) break;
    p = *end == ',' ? end + 1 : end;
  }
  return out;
}

// The buy-in portfolio of n assets described above, onto lp.
int load_portfolio(ZRVENVptr env, ZRVLPptr lp, int n) {
  uint64_t state = 0x2545f4914f6cdd1dULL + uint64_t(n);
  auto uniform = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return double(state >> 11) * (1.0 / 9007199254740992.0);
  };
  std::vector<double> obj, lb, ub, sig;
  std::vector<char> type;
  for (int j = 0; j < n; ++j) {
    const double s = 0.08 + 0.3 * uniform();
    sig.push_back(s);
    obj.push_back(0.04 + 0.3 * s + 0.03 * uniform());
    lb.push_back(0), ub.push_back(0.2), type.push_back('C');
  }
  for (int j = 0; j < n; ++j) obj.push_back(0), lb.push_back(0), ub.push_back(1), type.push_back('B');
  int st = ZRVnewcols(env, lp, 2 * n, obj.data(), lb.data(), ub.data(), type.data(), nullptr);
  int beg = 0;
  for (int j = 0; j < n && !st; ++j) {
    int ind[2] = {j, n + j};
    double hi[2] = {1, -0.2}, lo[2] = {1, -0.02}, zero = 0;
    char l = 'L', g = 'G';
    st = ZRVaddrows(env, lp, 0, 1, 2, &zero, &l, &beg, ind, hi, nullptr, nullptr);
    if (!st) st = ZRVaddrows(env, lp, 0, 1, 2, &zero, &g, &beg, ind, lo, nullptr, nullptr);
  }
  std::vector<int> x, z;
  std::vector<double> ones(size_t(n), 1.0), var;
  for (int j = 0; j < n; ++j) x.push_back(j), z.push_back(n + j), var.push_back(sig[j] * sig[j]);
  double one = 1, card = double(n / 4);
  char e = 'E', l = 'L';
  if (!st) st = ZRVaddrows(env, lp, 0, 1, n, &one, &e, &beg, x.data(), ones.data(), nullptr, nullptr);
  if (!st) st = ZRVaddrows(env, lp, 0, 1, n, &card, &l, &beg, z.data(), ones.data(), nullptr, nullptr);
  if (!st) st = ZRVaddqconstr(env, lp, 0, n, 0.01, 'L', nullptr, nullptr, x.data(), x.data(), var.data(), nullptr);
  if (!st) st = ZRVchgobjsen(env, lp, -1);
  return st;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<char *> args;
  int code = 0;
  ZRVENVptr env = bench_open_with_args(argc, argv, 2, &args, &code);
  if (!env) return code;
  const std::map<std::string, double> optima = cbf_optima(std::string(args[0]) + "/optima.tsv");
  std::printf("%-20s %5s %7s %8s %10s %9s %6s %18s %18s %9s\n", "model", "strat", "threads", "nodes", "iterations",
              "seconds", "status", "objective", "bound", "rel.err");
  for (size_t a = 1; a < args.size(); ++a) {
    CbfModel m;
    const std::string name = args[a];
    const int assets = name.rfind("portfolio-", 0) == 0 ? std::atoi(name.c_str() + 10) : 0;
    const std::string why = assets > 0 ? "" : cbf_read(std::string(args[0]) + "/" + name + ".cbf.gz", &m);
    if (!why.empty()) {
      std::printf("%-20s not read: %s\n", args[a], why.c_str());
      continue;
    }
    const auto known = optima.find(args[a]);
    for (int strategy : list_from_env("MIQCP_BENCH_STRATEGIES", {0, 1, 2})) {
      for (int threads : list_from_env("MIQCP_BENCH_THREADS", {1, 0})) {
        int st = 0;
        ZRVLPptr lp = ZRVcreateprob(env, &st, args[a]);
        if (!lp || (st = assets > 0 ? load_portfolio(env, lp, assets) : cbf_load(env, lp, m, false)) != 0) {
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
        std::printf("%-20s %5d %7d %8d %10d %9.2f %6d %18.10g %18.10g %9.1e\n", args[a], strategy, threads,
                    ZRVgetnodecnt(env, lp), ZRVgetmipitcnt(env, lp), secs, st ? st : ZRVgetstat(env, lp), obj, bound,
                    err);
        std::fflush(stdout);
        ZRVfreeprob(env, &lp);
      }
    }
  }
  ZRVcloseZARNO(&env);
  return 0;
}
