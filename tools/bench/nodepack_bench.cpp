// Timing of node packing and node installation on MIPLIB models: each
// model's relaxation is solved by the dual simplex (not timed) for a basis
// and LP values; then random dives of depth 5 to 50 (bound changes on
// integer columns at a rounding of the LP value) are packed with that basis,
// and every packed node is installed on the node LP in turn (root bounds
// back, unpacking, bounds applied). Prints microseconds per pack and per
// unpack plus install, the allocations of each, and the bytes an open node
// takes beside the two bound arrays a node would otherwise copy. Linked with
// the static core, since packing and installation are internal.
//
//   nodepack_bench [--data DIR] [--nodes N] [MODEL ...]
//
// Models default to air04, gesa2, misc06 and nw04, read from DIR/miplib3;
// DIR defaults to ZARNO_TEST_DATA, else ../shared/data.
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
#include "mip/data/bound_change_list.h"
#include "mip/data/column_classes.h"
#include "mip/run/control_record.h"
#include "mip/data/mip_data.h"
#include "mip/relaxation.h"
#include "mip/data/column_class_fill.h"
#include "mip/search/tree/node_install.h"
#include "mip/search/nodes/open_node.h"
#include "mip/search/nodes/node_packing.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "runtime/core.h"
#include "zarno.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int64_t kCountdown = int64_t{1} << 60;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

int run_model(ZRVENVptr env, const std::string &dir, const std::string &name, int nodes) {
  int st = 0;
  std::vector<char> ctype;
  ZRVLPptr lp = read_solved_relaxation(env, dir, name, &ctype);
  if (!lp) return 1;
  const int n = ZRVgetnumcols(env, lp), m = ZRVgetnumrows(env, lp);
  std::vector<double> x(n), root_lb(n), root_ub(n);
  std::vector<int> cstat(n), rstat(m);
  ZRVgetx(env, lp, x.data(), 0, n - 1);
  ZRVgetlb(env, lp, root_lb.data(), 0, n - 1);
  ZRVgetub(env, lp, root_ub.data(), 0, n - 1);
  ZRVgetbase(env, lp, cstat.data(), rstat.data());
  // The node LP: the relaxation with its column types, MIP data, filled
  // column classes, a control record and the relaxation's basis.
  if ((st = ZRVcopyctype(env, lp, ctype.data())) || (st = lp_mip_record_ensure(env, lp)) ||
      (st = mipdata_colclass_create(lp)) || (st = mip_colclass_fill(env, lp, lp->mip->col_classes)) ||
      (st = mip_control_create(env, lp)) || (st = lp_start_new(lp))) {
    std::printf("%-8s set-up failed (%d)\n", name.c_str(), st);
    ZRVfreeprob(env, &lp);
    return 1;
  }
  StartRecord *s = lp->start;
  s->cstat = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * (lp->data->colcap + 1)));
  s->rstat = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * (lp->data->rowcap + 1)));
  std::copy(cstat.begin(), cstat.end(), s->cstat);
  std::copy(rstat.begin(), rstat.end(), s->rstat);
  std::vector<int> integers;
  for (int j = 0; j < n; ++j)
    if (ctype[j] != 'C') integers.push_back(j);

  std::mt19937 rng(50);
  std::vector<BbNode *> pool(nodes, nullptr);
  BoundChangeList *current = lp->mip->control->node_changes;
  const SubproblemLists lists = {current, nullptr, nullptr, nullptr};
  double pack_s = 0;
  int64_t pack_allocs = 0, entries = 0;
  int failed = 0;
  for (int k = 0; k < nodes; ++k) {
    const int depth = 5 + static_cast<int>(rng() % 46);
    current->count = 0;
    for (int d = 0; d < depth && !integers.empty(); ++d) {
      const int j = integers[rng() % integers.size()];
      const bool up = rng() % 2;
      const double v = std::fmin(std::fmax(up ? std::ceil(x[j]) : std::floor(x[j]), root_lb[j]), root_ub[j]);
      failed += mipdata_bdlist_add(current, j, up ? 'L' : 'U', ctype[j], nullptr, v) != 0;
    }
    entries += current->count;
    pool[k] = node_create();
    mem_fail_after(kCountdown);
    const auto t0 = Clock::now();
    failed += mip_pack_node(env, lp, lp->mip, ctype.data(), pool[k], &lists, 0) != 0;
    pack_s += seconds_since(t0);
    pack_allocs += kCountdown - mem_fail_after(0);
  }
  int64_t bytes = 0;
  for (BbNode *node : pool) bytes += node_packed_size(node);

  current->count = 0;
  mem_fail_after(kCountdown);
  const auto t0 = Clock::now();
  for (BbNode *node : pool)
    failed += mip_node_subproblem(env, lp, nullptr, lp, lp->mip, ctype.data(), nullptr, root_lb.data(),
                                  root_ub.data(), node) != 0;
  const double install_s = seconds_since(t0);
  const int64_t install_allocs = kCountdown - mem_fail_after(0);
  for (BbNode *&node : pool) mip_node_free(env, &node);

  std::printf(
      "%-8s %6d rows %6d cols  %5.1f changes/node   pack %7.2f us (%.2f allocs)   unpack+install %7.2f us (%.2f "
      "allocs)   open node %7.0f bytes vs %7d bytes of bound arrays%s\n",
      name.c_str(), m, n, double(entries) / nodes, pack_s * 1e6 / nodes, double(pack_allocs) / nodes,
      install_s * 1e6 / nodes, double(install_allocs) / nodes, double(bytes) / nodes, 16 * n,
      failed ? "   (failures)" : "");
  ZRVfreeprob(env, &lp);
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
  const BenchArgs args = bench_args_parse(argc, argv, "--nodes", 2000, {"air04", "gesa2", "misc06", "nw04"});
  const std::string &dir = args.dir;
  const int nodes = args.count;
  const std::vector<std::string> &models = args.models;
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  if (!env) return 1;
  ZRVsetintparam(env, ZRV_PARAM_PREIND, 0);
  int failures = 0;
  for (const std::string &name : models) failures += run_model(env, dir, name, nodes);
  ZRVcloseZARNO(&env);
  return failures ? 1 : 0;
}
