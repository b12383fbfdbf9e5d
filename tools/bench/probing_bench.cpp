// Root probing (mode 0) on MIPLIB models with one task and with four: the
// model with its MIP records after the search set-up (tests/mip/root_lp_kernel.h),
// its row ranges, implication and clique tables, clique growth and
// domination and the GUB links, as the root runs them before probing; then
// one probing run inside a deterministic team of four threads with the task
// cap at 1 or 4. Each level (3 and the record's default) runs once with one
// task and twice with four; the two four-task runs must agree on every
// figure and on the root bounds. Prints per run the seconds (wall clock and
// the probing watch), ticks, probes, fixed, tightened, cliques,
// implications and aggregations added, and the probing-kind cliques of two
// or more literals in the table with their distinct literal sets (equal
// when no pair is stored twice). Linked with the static core.
//
//   probing_bench [--data DIR] [MODEL ...]
//
// Models default to p2756, air04, nw04, fast0507 and gesa2, read from
// DIR/miplib3. The exit status is 1 when a model could not be set up, a run
// failed or the four-task runs differ.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "root_model_bench.h"
#include "mip/prop/clause_rows.h"
#include "mip/prop/clique_growth.h"
#include "mip/prop/clique_merge.h"
#include "mip/prop/clique_table.h"
#include "mip/prop/gub_links.h"
#include "mip/prop/implication_table.h"
#include "mip/prop/probing.h"
#include "mip/root_lp_kernel.h"
#include "mip/run/solve_record.h"
#include "runtime/mt/team.h"
#include "runtime/param_access.h"
#include "runtime/params.h"
#include "zarno.h"

namespace {

constexpr int kTeamThreads = 4;

struct ProbeFigures {
  int status = -1;
  double wall_s = 0, watch_s = 0, ticks = 0;
  int64_t probes = 0, fixed = 0, tightened = 0, cliques = 0, implications = 0, aggregations = 0;
  int64_t pairs = 0, distinct = 0;  // cliques of the probing kind, and their distinct literal sets
  std::vector<double> lb, ub;
  bool same_result(const ProbeFigures &o) const {
    return status == o.status && probes == o.probes && fixed == o.fixed && tightened == o.tightened &&
           cliques == o.cliques && pairs == o.pairs && distinct == o.distinct && implications == o.implications && aggregations == o.aggregations &&
           ticks == o.ticks && lb == o.lb && ub == o.ub;
  }
};

// The cliques of the probing kind with two or more literals left (only
// probing adds them before the root's merging) and the distinct literal sets
// among them.
void probing_cliques(const CliqueTable *t, int64_t *count, int64_t *distinct) {
  std::set<std::vector<int32_t>> seen;
  *count = 0;
  for (int32_t i = 0; i < clique_table_count(t); ++i) {
    const int32_t size = clique_table_size_of(t, i);
    if (size < 2 || clique_table_kind_of(t, i) != CLIQUE_KIND_PROBING) continue;
    ++*count;
    const int32_t *lits = clique_table_literals_of(t, i);
    std::vector<int32_t> key(lits, lits + size);
    std::sort(key.begin(), key.end());
    seen.insert(std::move(key));
  }
  *distinct = static_cast<int64_t>(seen.size());
}

struct ProbeCall {
  RootLpKernel *root;
  int32_t level;
  ProbeFigures fig;
};

int probe_in_team(Environment *e, void *arg) {
  auto *c = static_cast<ProbeCall *>(arg);
  RootLpKernel *root = c->root;
  MipSolveRecord *rec = root->rec;
  const auto t0 = BenchClock::now();
  c->fig.status = probe_main(e, root->model, rec, root->control, nullptr, c->level, 0, nullptr, nullptr, nullptr);
  c->fig.wall_s = bench_ms_since(t0) / 1000.0;
  const RootProbeFigures &f = rec->root_probe;
  c->fig.watch_s = f.seconds;
  c->fig.ticks = f.ticks;
  c->fig.probes = f.probes;
  c->fig.fixed = f.fixed;
  c->fig.tightened = f.tightened;
  c->fig.cliques = f.cliques;
  c->fig.implications = f.implications;
  c->fig.aggregations = f.aggregations;
  probing_cliques(rec->cliques, &c->fig.pairs, &c->fig.distinct);
  c->fig.lb.assign(rec->glob_lb, rec->glob_lb + root->n);
  c->fig.ub.assign(rec->glob_ub, rec->glob_ub + root->n);
  return 0;
}

// The root's steps before probing on a freshly opened model, then one
// probing run at the record's level with at most `tasks` tasks.
ProbeFigures probe_once(ZRVENVptr env, const std::string &dir, const std::string &name, int32_t tasks) {
  ProbeFigures none;
  if (param_set_int(env, kParamProbeTaskLimit.number, tasks)) return none;
  RootLpKernel root;
  if (!bench_open_root(&root, env, dir, name)) return none;
  MipSolveRecord *rec = root.rec;
  int st = bench_root_cliques(env, &root);
  if (!st) st = gub_link_detect(env, root.model, rec);
  if (!st) st = gub_link_root_pass(env, root.model, rec);
  if (st) {
    std::printf("%-10s root steps before probing failed (%d)\n", name.c_str(), st);
    return none;
  }
  ProbeCall call{&root, rec->probing_level, {}};
  st = team_run(env, &call, probe_in_team, kTeamThreads, 1, 0);
  if (st) call.fig.status = st;
  return call.fig;
}

void print_row(const std::string &name, int32_t level, int32_t tasks, const ProbeFigures &f) {
  std::printf("%-9s %5d %5d %8.3f %8.3f %12.3f %7lld %7lld %7lld %7lld %8lld %6lld %7lld %7lld  %d\n", name.c_str(), level,
              tasks, f.wall_s, f.watch_s, f.ticks, static_cast<long long>(f.probes), static_cast<long long>(f.fixed),
              static_cast<long long>(f.tightened), static_cast<long long>(f.cliques),
              static_cast<long long>(f.implications), static_cast<long long>(f.aggregations),
              static_cast<long long>(f.pairs), static_cast<long long>(f.distinct), f.status);
  std::fflush(stdout);
}

int run_model(ZRVENVptr env, const std::string &dir, const std::string &name) {
  int failed = 0;
  // Level 3, then the default level (probing parameter 0): the record reads
  // its level from the parameter at set-up.
  for (int32_t probe_param : {3, 0}) {
    if (ZRVsetintparam(env, ZRV_PARAM_PROBE, probe_param)) return 1;
    const int32_t level = mipdata_probing_level_from_params(env);
    const ProbeFigures one = probe_once(env, dir, name, 1);
    print_row(name, level, 1, one);
    const ProbeFigures four = probe_once(env, dir, name, 4);
    print_row(name, level, 4, four);
    const ProbeFigures again = probe_once(env, dir, name, 4);
    print_row(name, level, 4, again);
    if (!four.same_result(again)) {
      std::printf("%-9s level %d: the two four-task runs differ\n", name.c_str(), level);
      ++failed;
    }
    failed += one.status != 0 || four.status != 0;
  }
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
  const BenchArgs args = bench_args_parse(argc, argv, nullptr, 1, {"p2756", "air04", "nw04", "fast0507", "gesa2"});
  std::printf("%-9s %5s %5s %8s %8s %12s %7s %7s %7s %7s %8s %6s %7s %7s  %s\n", "model", "level", "tasks", "wall s",
              "watch s", "ticks", "probes", "fixed", "tighten", "cliques", "implics", "aggs", "pairs", "unique", "status");
  return bench_each_model(args, [&](ZRVENVptr env, const std::string &m) {
    int st = ZRVsetintparam(env, ZRV_PARAM_THREADS, kTeamThreads);
    if (!st) st = ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 1);
    if (!st) st = ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0);
    return st ? 1 : run_model(env, args.dir, m);
  });
}
