// Timing of the node-LP bound edits on MIPLIB relaxations: each model's
// relaxation is solved by the dual simplex (not timed); then the bench loads
// node bound arrays that differ from the last one in 20 integer columns
// (fixed at a rounding of the LP value, and back), and sets the whole bound
// arrays at once the same way, and prints microseconds per call and the
// allocations made per node load. Linked with the static core, since the
// edits and the allocation counter are internal.
//
//   nodeload_bench [--data DIR] [--loads N] [MODEL ...]
//
// Models default to air04, nw04 and p2756, read from DIR/miplib3; DIR
// defaults to ZARNO_TEST_DATA, else ../shared/data.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_args.h"
#include "mip/run/working_lp_bounds.h"
#include "mip/relaxation.h"
#include "runtime/core.h"
#include "zarno.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int64_t kCountdown = int64_t{1} << 60;

int run_model(ZRVENVptr env, const std::string &dir, const std::string &name, int loads) {
  std::vector<char> ctype;
  ZRVLPptr lp = read_solved_relaxation(env, dir, name, &ctype);
  if (!lp) return 1;
  const int n = ZRVgetnumcols(env, lp), m = ZRVgetnumrows(env, lp);
  std::vector<double> x(n), base_lower(n), base_upper(size_t(n) + m, 1e20);
  ZRVgetx(env, lp, x.data(), 0, n - 1);
  ZRVgetlb(env, lp, base_lower.data(), 0, n - 1);
  ZRVgetub(env, lp, base_upper.data(), 0, n - 1);
  std::vector<int> integers;
  for (int j = 0; j < n; ++j)
    if (ctype[j] != 'C') integers.push_back(j);

  // Node k differs from the base in 20 integer columns chosen anew for every
  // odd k; even nodes are the base again, so every load changes 20 columns.
  std::mt19937 rng(2756);
  const int variants = 64;
  std::vector<std::vector<double>> lower(variants, base_lower), upper(variants, base_upper);
  for (int v = 0; v < variants; ++v)
    for (int c = 0; c < 20 && !integers.empty(); ++c) {
      const int j = integers[rng() % integers.size()];
      const double b = rng() % 2 ? std::floor(x[j]) : std::ceil(x[j]);
      lower[v][j] = upper[v][j] = std::fmin(std::fmax(b, base_lower[j]), base_upper[j]);
    }
  auto node_lower = [&](int k) { return k % 2 ? lower[(k / 2) % variants].data() : base_lower.data(); };
  auto node_upper = [&](int k) { return k % 2 ? upper[(k / 2) % variants].data() : base_upper.data(); };

  mem_fail_after(kCountdown);
  auto t0 = Clock::now();
  for (int k = 0; k < loads; ++k) mipdata_load_node_bounds(env, lp, m, node_lower(k), node_upper(k));
  const double load_us = std::chrono::duration<double>(Clock::now() - t0).count() * 1e6 / loads;
  const int64_t load_allocs = kCountdown - mem_fail_after(0);

  int failed = 0;
  int32_t tightened = 0;
  t0 = Clock::now();
  for (int k = 0; k < loads; ++k)
    failed += mipdata_set_lp_bounds(env, lp, m, node_lower(k), node_upper(k), &tightened) != 0;
  const double set_us = std::chrono::duration<double>(Clock::now() - t0).count() * 1e6 / loads;

  std::printf("%-8s %6d rows %6d cols   node load %9.2f us   full set %9.2f us   allocations per load %.3f%s\n",
              name.c_str(), m, n, load_us, set_us, static_cast<double>(load_allocs) / loads,
              failed ? "   (sets failed)" : "");
  ZRVfreeprob(env, &lp);
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
  const BenchArgs args = bench_args_parse(argc, argv, "--loads", 2000, {"air04", "nw04", "p2756"});
  const std::string &dir = args.dir;
  const int loads = args.count;
  const std::vector<std::string> &models = args.models;
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  if (!env) return 1;
  ZRVsetintparam(env, ZRV_PARAM_PREIND, 0);
  int failures = 0;
  for (const std::string &name : models) failures += run_model(env, dir, name, loads);
  ZRVcloseZARNO(&env);
  return failures ? 1 : 0;
}
