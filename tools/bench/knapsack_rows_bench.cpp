// Knapsack rows on MIPLIB models: the model with its MIP records after the
// search set-up (tests/mip/root_lp_kernel.h), its row ranges and the
// implication table of its rows (whose variable upper bounds the knapsacks
// substitute), then the flag words and the classification of every row side
// as the root relaxation runs them. Prints per model the knapsack sides
// found, the small ones and the milliseconds of the classification (best of
// five runs, flag words made afresh each time). Linked with the static core.
//
//   knapsack_rows_bench [--data DIR] [MODEL ...]
//
// Models default to air04, nw04, p2756 and gesa2, read from DIR/miplib3.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "root_model_bench.h"
#include "mip/prop/binary_row_knapsacks.h"
#include "mip/prop/clause_rows.h"
#include "mip/prop/implication_table.h"
#include "mip/root_lp_kernel.h"
#include "zarno.h"

namespace {

int run_model(ZRVENVptr env, const std::string &dir, const std::string &name) {
  RootLpKernel root;
  if (!bench_open_root(&root, env, dir, name)) return 1;
  MipSolveRecord *rec = root.rec;
  int st = bench_root_implications(env, &root);
  if (st) {
    std::printf("%-10s tables not built (%d)\n", name.c_str(), st);
    return 1;
  }
  int32_t links = 0;
  if (const int32_t *map = impl_binary_link_map(impl_table_of(rec)))
    links = static_cast<int32_t>(std::count_if(map, map + root.n, [](int32_t z) { return z >= 0; }));
  KnapsackRowCounts counts{};
  double best = 1e300;
  for (int run = 0; run < 5 && !st; ++run) {
    const auto t0 = BenchClock::now();
    st = dom_row_flags_init(env, root.model, rec);
    if (!st) st = dom_classify_rows(env, root.model, rec, root.control, &counts);
    best = std::min(best, bench_ms_since(t0));
  }
  std::printf("%-10s rows %7d  vub links %6d  knapsack sides %7lld (small %lld)  classify %8.2f ms  status %d\n",
              name.c_str(), root.model_rows, links, static_cast<long long>(counts.sides),
              static_cast<long long>(counts.small), best, st);
  return st ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
  const BenchArgs args = bench_args_parse(argc, argv, nullptr, 1, {"air04", "nw04", "p2756", "gesa2"});
  return bench_each_model(args, [&](ZRVENVptr env, const std::string &m) { return run_model(env, args.dir, m); });
}
