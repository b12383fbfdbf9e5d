// Timing of the solution and matrix queries, written as a host program of
// the exported interface: for each model it reads the file, solves it by the
// primal simplex (not timed), then times ZRVgetrows over all rows and
// ZRVsolution with every array, and prints the mean time per call.
//
//   query_bench [--data DIR] [--repeat N] [MODEL ...]
//
// Models default to greenbea, d6cube and fit2d, read from DIR/netlib; DIR
// defaults to ZARNO_TEST_DATA, else ../shared/data.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_args.h"
#include "zarno.h"

namespace {

using Clock = std::chrono::steady_clock;

// Mean seconds per call of f over n calls (at least one), 0 calls failing.
template <class F> double per_call(int n, F f, int *failed) {
  auto t0 = Clock::now();
  for (int k = 0; k < n; ++k)
    if (f()) ++*failed;
  return std::chrono::duration<double>(Clock::now() - t0).count() / n;
}

int run_model(ZRVENVptr env, const std::string &dir, const std::string &name, int repeat) {
  int st = 0;
  ZRVLPptr lp = ZRVcreateprob(env, &st, name.c_str());
  std::string path = dir + "/netlib/" + name + ".mps.gz";
  if (!lp || ZRVreadcopyprob(env, lp, path.c_str(), nullptr)) {
    std::printf("%-10s not read from %s\n", name.c_str(), path.c_str());
    return 1;
  }
  if ((st = ZRVprimopt(env, lp)) != 0) {
    std::printf("%-10s not solved (%d)\n", name.c_str(), st);
    return 1;
  }
  const int m = ZRVgetnumrows(env, lp), n = ZRVgetnumcols(env, lp), nz = ZRVgetnumnz(env, lp);
  std::vector<int> beg(size_t(m) + 1), ind(size_t(nz) + 1);
  std::vector<double> val(size_t(nz) + 1), x(static_cast<size_t>(n)), dj(static_cast<size_t>(n)),
      pi(static_cast<size_t>(m)), slack(static_cast<size_t>(m));
  int failed = 0, count, surplus, stat;
  double obj;
  const double rows = per_call(repeat, [&] {
    return ZRVgetrows(env, lp, &count, beg.data(), ind.data(), val.data(), nz, &surplus, 0, m - 1);
  }, &failed);
  const double soln = per_call(repeat, [&] {
    return ZRVsolution(env, lp, &stat, &obj, x.data(), pi.data(), slack.data(), dj.data());
  }, &failed);
  std::printf("%-10s %6d rows %6d cols %7d nz   getrows %10.1f us   solution %10.1f us%s\n", name.c_str(), m, n,
              nz, rows * 1e6, soln * 1e6, failed ? "   (calls failed)" : "");
  ZRVfreeprob(env, &lp);
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
  const BenchArgs args = bench_args_parse(argc, argv, "--repeat", 20, {"greenbea", "d6cube", "fit2d"});
  const std::string &dir = args.dir;
  const int repeat = args.count;
  const std::vector<std::string> &models = args.models;
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  if (!env) {
    std::fprintf(stderr, "no environment (%d)\n", st);
    return 2;
  }
  int bad = 0;
  for (const std::string &m : models) bad += run_model(env, dir, m, repeat);
  ZRVcloseZARNO(&env);
  return bad ? 1 : 0;
}
