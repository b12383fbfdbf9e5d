// GUB links on MIPLIB models: the model with its MIP records after the
// search set-up (tests/mip/root_lp_kernel.h), its row ranges, the implication
// and clique tables of its rows, clique growth (at the budget of the
// record's probing level) and domination, as the root runs them before its
// GUB step. Prints per model the links found by kind (all plain, all
// complemented, mixed; exact), the columns given a special row, the
// milliseconds of detection and of the pass over the root bounds, the bounds
// that pass tightened and its status. Linked with the static core.
//
//   gub_link_bench [--data DIR] [MODEL ...]
//
// Models default to air04, nw04, p2756 and gesa2, read from DIR/miplib3.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "root_model_bench.h"
#include "mip/prop/clause_rows.h"
#include "mip/prop/clique_growth.h"
#include "mip/prop/clique_merge.h"
#include "mip/prop/clique_table.h"
#include "mip/prop/gub_links.h"
#include "mip/prop/implication_table.h"
#include "mip/root_lp_kernel.h"
#include "mip/run/shared_slots.h"
#include "zarno.h"

namespace {

int run_model(ZRVENVptr env, const std::string &dir, const std::string &name) {
  RootLpKernel root;
  if (!bench_open_root(&root, env, dir, name)) return 1;
  MipSolveRecord *rec = root.rec;
  int st = bench_root_cliques(env, &root);
  if (st) {
    std::printf("%-10s tables not built (%d)\n", name.c_str(), st);
    return 1;
  }
  auto t0 = BenchClock::now();
  st = gub_link_detect(env, root.model, rec);
  const double detect_ms = bench_ms_since(t0);
  const GubLinkSet *set = gub_link_set_of(rec);
  int plain = 0, compl_ = 0, mixed = 0, exact = 0;
  for (int32_t i = 0; set && i < set->nlinks; ++i) {
    const uint8_t f = set->link_flags[i];
    if (f & GUB_LINK_ALL_PLAIN) ++plain;
    else if (f & GUB_LINK_ALL_COMPL) ++compl_;
    else ++mixed;
    exact += (f & GUB_LINK_EXACT) != 0;
  }
  int special = 0;
  if (const int32_t *s = mipdata_slot_view<const int32_t>(rec, MIP_SLOT_INT_ARRAY))
    for (int j = 0; j < root.n; ++j) special += s[j] >= 0;
  const std::vector<double> lb(rec->glob_lb, rec->glob_lb + root.n), ub(rec->glob_ub, rec->glob_ub + root.n);
  t0 = BenchClock::now();
  const int pass = st ? st : gub_link_root_pass(env, root.model, rec);
  const double pass_ms = bench_ms_since(t0);
  int tightened = 0;
  for (int j = 0; j < root.n; ++j)
    tightened += rec->glob_lb[j] > lb[j] + 1e-9 || rec->glob_ub[j] < ub[j] - 1e-9;
  std::printf("%-10s links %5d (plain %d, complemented %d, mixed %d; exact %d)  special columns %5d  "
              "detect %8.2f ms  pass %7.2f ms  tightened %4d  status %d/%d\n",
              name.c_str(), set ? set->nlinks : 0, plain, compl_, mixed, exact, special, detect_ms, pass_ms,
              tightened, st, pass);
  return st ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
  const BenchArgs args = bench_args_parse(argc, argv, nullptr, 1, {"air04", "nw04", "p2756", "gesa2"});
  return bench_each_model(args, [&](ZRVENVptr env, const std::string &m) { return run_model(env, args.dir, m); });
}
