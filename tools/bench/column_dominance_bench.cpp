// Dominated columns on MIPLIB models: the model with its MIP records after
// the search set-up (tests/mip/root_lp_kernel.h), as the root holds it
// before its dominance step. Prints per model the dominated pairs found, the
// columns that dominate some other, and the milliseconds of detection
// (best of three runs). Linked with the static core.
//
//   column_dominance_bench [--data DIR] [MODEL ...]
//
// Models default to air04, nw04, p2756 and gesa2, read from DIR/miplib3.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "root_model_bench.h"
#include "mip/prop/column_dominance.h"
#include "mip/root_lp_kernel.h"
#include "zarno.h"

namespace {

int run_model(ZRVENVptr env, const std::string &dir, const std::string &name) {
  RootLpKernel root;
  if (!bench_open_root(&root, env, dir, name)) return 1;
  double best = 1e300;
  int st = 0;
  for (int rep = 0; rep < 3 && !st; ++rep) {
    const auto t0 = BenchClock::now();
    st = dom_find_dominated_columns(env, root.model, root.rec, root.control);
    best = std::min(best, bench_ms_since(t0));
  }
  const DominanceLists *lists = dom_lists_of(root.rec);
  int dominating = 0;
  for (int j = 0; lists && j < lists->ncols; ++j) dominating += lists->lengths[j] > 0;
  std::printf("%-10s columns %6d  pairs %7lld  dominating columns %5d  detect %8.2f ms  status %d\n", name.c_str(),
              root.n, lists ? static_cast<long long>(lists->pairs) : 0LL, dominating, best, st);
  return st ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
  const BenchArgs args = bench_args_parse(argc, argv, nullptr, 1, {"air04", "nw04", "p2756", "gesa2"});
  return bench_each_model(args, [&](ZRVENVptr env, const std::string &m) { return run_model(env, args.dir, m); });
}
