// Timing of the ranging and the condition numbers of a solved model: each
// model is read and solved by the dual simplex (not timed), then the bench
// times ZRVrhssa over all rows, ZRVobjsa over all columns through each of
// its two workers (one transposed solve per basic column of the range, or
// one solve per nonbasic variable), ZRVboundsa, and the estimated and the
// exact condition number of the final basis. Linked with the static core,
// since the workers and the condition numbers are internal.
//
//   sens_bench [--data DIR] [MODEL ...]
//
// Models default to 25fv47 and greenbea, read from DIR/netlib; DIR defaults
// to ZARNO_TEST_DATA, else ../shared/data.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_args.h"
#include "solution/condition.h"
#include "solution/sens.h"
#include "zarno.h"

namespace {

using Clock = std::chrono::steady_clock;

template <class F> double seconds(F f, int *status) {
  auto t0 = Clock::now();
  *status = f();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

int run_model(ZRVENVptr env, const std::string &dir, const std::string &name) {
  int st = 0;
  ZRVLPptr lp = ZRVcreateprob(env, &st, name.c_str());
  const std::string path = dir + "/netlib/" + name + ".mps.gz";
  if (!lp || ZRVreadcopyprob(env, lp, path.c_str(), nullptr)) {
    std::printf("%-10s not read from %s\n", name.c_str(), path.c_str());
    return 1;
  }
  if ((st = ZRVdualopt(env, lp)) != 0 || ZRVgetstat(env, lp) != 1) {
    std::printf("%-10s not solved (%d)\n", name.c_str(), st);
    return 1;
  }
  const int m = ZRVgetnumrows(env, lp), n = ZRVgetnumcols(env, lp);
  std::vector<double> a(m), b(m), c(n), d(n), e(n), f(n);
  int s1, s2, s3, s4, s5, s6, s7;
  double k_est = 0, k_exact = 0;
  const double t_rhs = seconds([&] { return ZRVrhssa(env, lp, 0, m - 1, a.data(), b.data()); }, &s1);
  const double t_rows = seconds([&] { return sens_objsa_by_rows(env, lp, 0, n - 1, c.data(), d.data()); }, &s2);
  const double t_cols = seconds([&] { return sens_objsa_by_columns(env, lp, 0, n - 1, e.data(), f.data()); }, &s3);
  const double t_obj = seconds([&] { return ZRVobjsa(env, lp, 0, n - 1, c.data(), d.data()); }, &s4);
  std::vector<double> g(n), h(n);
  const double t_bnd =
      seconds([&] { return ZRVboundsa(env, lp, 0, n - 1, c.data(), d.data(), g.data(), h.data()); }, &s5);
  const double t_est = seconds([&] { return quality_get_kappa(env, lp, &k_est); }, &s6);
  const double t_exact = seconds([&] { return quality_exact_kappa(env, lp, &k_exact); }, &s7);
  std::printf("%-10s %6d %6d  rhssa %8.4f  objsa rows %8.4f cols %8.4f auto %8.4f  boundsa %8.4f  "
              "kappa est %9.3e (%7.4f s) exact %9.3e (%7.4f s)  status %d %d %d %d %d %d %d\n",
              name.c_str(), m, n, t_rhs, t_rows, t_cols, t_obj, t_bnd, k_est, t_est, k_exact, t_exact, s1, s2, s3,
              s4, s5, s6, s7);
  ZRVfreeprob(env, &lp);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  const BenchArgs args = bench_args_parse(argc, argv, nullptr, 1, {"25fv47", "greenbea"});
  const std::string &dir = args.dir;
  const std::vector<std::string> &models = args.models;
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  if (!env) return 1;
  std::printf("model        rows   cols  seconds per call (whole range)\n");
  int failed = 0;
  for (const std::string &m : models) failed += run_model(env, dir, m);
  ZRVcloseZARNO(&env);
  return failed ? 1 : 0;
}
