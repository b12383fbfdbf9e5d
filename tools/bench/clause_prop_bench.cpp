// Propagation of stored clauses: microseconds per clause propagation call
// on random dives over a model's columns with a pool of random clauses.
//
//   clause_prop_bench [--data DIR] [--calls N] [MODEL ...]
//
// The pool holds 20 clauses per integer column (at least 1000) of 3 to 12
// literals over the model's integer columns (a binary as either value, a
// general integer as a bound inside its range; fixed seed). Every clause
// holds at one planted point of the box, as learned clauses hold at every
// feasible point, so that dives are not cut off at once. A dive fixes a random open integer column of its box
// (a binary either way, a general integer split at its middle) and runs the
// clause phase as node propagation does: the store's bound scan, the watched
// propagation with its purge, and the snapshot. A violated clause, an empty
// box or depth 30 restarts the dive at the model's bounds. N calls per model
// (default 20000). One line per model: name, columns, clauses, calls,
// microseconds per call (wall clock of the calls), clauses propagated per
// call, share of violated calls.
//
// Models default to stein27, p0201, misc03 and mas74 of DIR/miplib3.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_args.h"
#include "mip/prop/conflict_pool.h"
#include "mip/prop/conflict_propagation.h"
#include "mip/prop/conflict_store.h"
#include "mip/prop/propagation_queue.h"
#include "runtime/core.h"
#include "zarno.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kMaxDepth = 30;

int run_model(ZRVENVptr env, const std::string &dir, const std::string &name, int calls) {
  int st = 0;
  ZRVLPptr lp = ZRVcreateprob(env, &st, name.c_str());
  if (!lp) return 1;
  const std::string file = dir + "/miplib3/" + name + ".mps.gz";
  if ((st = ZRVreadcopyprob(env, lp, file.c_str(), nullptr))) {
    std::fprintf(stderr, "%s: cannot read (status %d)\n", name.c_str(), st);
    ZRVfreeprob(env, &lp);
    return 1;
  }
  const int32_t n = ZRVgetnumcols(env, lp);
  std::vector<double> glb(n), gub(n);
  std::vector<char> ctype(n);
  ZRVgetlb(env, lp, glb.data(), 0, n - 1);
  ZRVgetub(env, lp, gub.data(), 0, n - 1);
  ZRVgetctype(env, lp, ctype.data(), 0, n - 1);
  std::vector<int32_t> ints;
  for (int32_t j = 0; j < n; ++j)
    if (ctype[j] != 'C' && gub[j] - glb[j] >= 1 && gub[j] - glb[j] < 1e9) ints.push_back(j);
  ZRVfreeprob(env, &lp);
  if (ints.size() < 8) {
    std::fprintf(stderr, "%s: too few integer columns\n", name.c_str());
    return 1;
  }

  std::mt19937 rng(2026);
  const int clauses = std::max(1000, 20 * static_cast<int>(ints.size()));
  std::vector<double> planted(n, 0.0);
  for (int32_t j : ints) planted[j] = glb[j] + static_cast<double>(rng() % static_cast<uint32_t>(gub[j] - glb[j] + 1));
  ConflictPool *pool = nullptr;
  ConflictStore *store = nullptr;
  if (conflict_pool_create(env, &pool, n) || conflict_store_create(&store, n, 1, 0, env_counter(env))) return 1;
  std::vector<int32_t> cols;
  std::vector<double> vals;
  std::vector<char> kinds;
  for (int c = 0; c < clauses; ++c) {
    cols.clear(), vals.clear(), kinds.clear();
    const int len = 3 + static_cast<int>(rng() % 10);
    for (int k = 0; k < len; ++k) {
      const int32_t j = ints[rng() % ints.size()];
      if (std::find(cols.begin(), cols.end(), j) != cols.end()) continue;
      cols.push_back(j);
      // The first literal holds at the planted point.
      if (ctype[j] == 'B') {
        const bool one = k == 0 ? planted[j] == 1.0 : rng() % 2;
        kinds.push_back(one ? '1' : '0');
        vals.push_back(0.0);
      } else if (k == 0) {
        const bool upper = rng() % 2;
        kinds.push_back(upper ? 'L' : 'G');
        vals.push_back(planted[j]);
      } else {
        const bool upper = rng() % 2;
        const double v = glb[j] + static_cast<double>(rng() % static_cast<uint32_t>(gub[j] - glb[j]));
        kinds.push_back(upper ? 'L' : 'G');
        vals.push_back(upper ? v : v + 1);
      }
    }
    if (conflict_pool_add(env, pool, static_cast<int32_t>(cols.size()), cols.data(), vals.data(), kinds.data(),
                          nullptr))
      return 1;
  }

  std::vector<int32_t> items(2 * n), marks(2 * n);
  PropQueue changes{};
  std::vector<double> lb = glb, ub = gub;
  int depth = 0;
  int64_t propagated = 0, violated_calls = 0;
  double seconds = 0;
  std::vector<int32_t> open;
  for (int call = 0; call < calls; ++call) {
    open.clear();
    for (int32_t j : ints)
      if (lb[j] < ub[j]) open.push_back(j);
    if (open.empty() || depth >= kMaxDepth) {
      lb = glb, ub = gub, depth = 0;
      continue;
    }
    const int32_t j = open[rng() % open.size()];
    const double mid = std::floor(0.5 * (lb[j] + ub[j]));
    if (rng() % 2) lb[j] = mid + 1;
    else ub[j] = mid;
    ++depth;
    const Clock::time_point t0 = Clock::now();
    prop_queue_init(&changes, 2 * n, items.data(), marks.data(), env_counter(env));
    conflict_store_scan_bounds(env, store, nullptr, lb.data(), ub.data());
    int32_t violated = 0, count = 0;
    conflict_propagate(env, pool, store, &changes, lb.data(), ub.data(), &violated, &count);
    conflict_store_purge(env, pool, store);
    if (conflict_store_watched_count(store) > 0)
      conflict_store_snapshot_bounds(store, lb.data(), ub.data(), env_counter(env));
    prop_queue_clear(&changes, env_counter(env));
    seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    propagated += count;
    if (violated) {
      ++violated_calls;
      lb = glb, ub = gub, depth = 0;
    }
  }
  std::printf("%s\t%d\t%d\t%d\t%.3f\t%.2f\t%.3f\n", name.c_str(), n, clauses, calls, 1e6 * seconds / calls,
              static_cast<double>(propagated) / calls, static_cast<double>(violated_calls) / calls);
  conflict_store_free(&store);
  conflict_pool_free(&pool);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  const BenchArgs a = bench_args_parse(argc, argv, "--calls", 20000, {"stein27", "p0201", "misc03", "mas74"});
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  if (!env) return 1;
  std::printf("model\tcolumns\tclauses\tcalls\tus_per_call\tpropagated_per_call\tviolated_share\n");
  int failed = 0;
  for (const std::string &m : a.models) failed |= run_model(env, a.dir, m, a.count);
  ZRVcloseZARNO(&env);
  return failed;
}
