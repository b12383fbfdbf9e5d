// The root heuristics on MIPLIB 3 models, end to end. Per model:
//
//  * each method id with an entry in the method table, alone: the root is
//    solved as usual (one thread, ZRV_PARAM_HEURFREQ 1 so that no budget
//    holds a method back) with every other method's entry taken out, and
//    once, after the root's cut loop and before any other heuristic, the
//    method is started through the runner (mip_heuristic_manager) on the
//    root LP's solution. The node limit is 1 and is lowered to 0 by the
//    probe once the method ran, so that the root stops right after it and
//    the answer is the method's. A row per id:
//    whether it found an incumbent, its objective (the run's answer, in the
//    model's sense), the gap to the published optimum, whether the answer is
//    feasible on the model (rows and bounds 1e-6, integrality 1e-5), and the
//    seconds (wall clock) and deterministic ticks of the method's run.
//  * the default root: the same solve with the library's defaults (one
//    thread, node limit 0 or --nodelim N) and every method's entry wrapped
//    so that the first method to install an incumbent is known: its id and
//    the seconds and ticks from the start of the optimize call, and the
//    root's answer. Only the methods of the run itself count, not those of
//    the sub-MIPs it solves (they run in environments of their own).
//
// Every model runs in a child process of its own under a time limit, so
// that a crash or a hang shows up as a row and the next model runs. Output
// is TSV on standard output, one header line first.
//
//   root_heuristics_bench [--data DIR] [--timeout S] [--ids 2,3,..] [--nodelim N] [--no-default] [--no-ids]
//                         [MODEL ...]
//
// Models default to every model of DIR/miplib3/optima.tsv found in the
// folder. tools/bench/root_heuristics_peers.py puts these rows beside the
// first solutions of a peer solver.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "mip/data/mip_data.h"
#include "mip/heur/heuristic_runner.h"
#include "mip/heur/heuristic_table.h"
#include "mip/incumbent/incumbent.h"
#include "mip/run/control_record.h"
#include "mip/run/solve_record.h"
#include "runtime/ticks.h"
#include "zarno.h"
#include "miplib_rows.h"

namespace {

// --- one method alone at the root ------------------------------------------

struct Alone {
  Environment *env = nullptr;  // the run's own (sub-MIPs have theirs)
  int32_t id = 0;
  HeurMethodTable table{};  // the library's entries
  bool fired = false;
  int status = 0, found = 0, had_incumbent = 0;
  double seconds = NAN, ticks = NAN;
};
Alone g_alone;

// After the root's cut loop, before the method lists (priority above
// theirs): the one method through the runner, on the root LP's solution.
int run_alone(const HeuristicCall *call, int32_t *found, double *objective) {
  *found = 0;
  Alone &a = g_alone;
  if (a.fired || call->env != a.env || !call->at_root || call->root_lists == 0 || !call->mip || !call->mip->control)
    return 0;
  a.fired = true;
  HeurContext ctx;
  heur_context_from_call(call, &ctx);
  const IncumbentState *inc = call->solve ? call->solve->incumbent : nullptr;
  a.had_incumbent = inc && incumbent_exists(inc);
  const double *point = a.id == MIP_HEUR_SHIFT_SEARCH || a.id == MIP_HEUR_FIX_AND_PROVE ? call->mip->control->node_x
                                                                                     : nullptr;
  heur_method_table.entry[a.id] = a.table.entry[a.id];
  const double t0 = wall_seconds(), k0 = env_ticks(call->env);
  double value = 1e75;
  a.status = mip_heuristic_manager(&ctx, a.id, point, -1, found, &value);
  a.seconds = wall_seconds() - t0;
  a.ticks = env_ticks(call->env) - k0;
  heur_method_table.entry[a.id] = nullptr;
  call->mip->control->node_limit = 0;  // the search stops at its first node
  a.found = *found;
  if (*found) *objective = value;
  return a.status;
}
const HeuristicEntry kAlone = {"bench: one method", HEUR_ROOT, 1000, 1, -1, false, run_alone};

// --- the default root, every method wrapped --------------------------------

struct FirstFinder {
  HeurMethodTable table{};
  HeurMethodEntry wrapped[MIP_HEUR_METHOD_COUNT]{};
  Environment *user_env = nullptr;
  double t0 = 0, k0 = 0;
  int32_t id = -1;
  double seconds = NAN, ticks = NAN;
  int64_t runs = 0;
};
FirstFinder g_first;

int run_wrapped(const HeurContext *ctx, const HeurMethodRun *run, int32_t *found, double *objective) {
  FirstFinder &f = g_first;
  const HeurMethodEntry *e = f.table.entry[run->id];
  const bool own = ctx->env == f.user_env;
  f.runs += own;
  const int st = e->run(ctx, run, found, objective);
  if (own && *found && f.id < 0) {
    f.id = run->id;
    f.seconds = wall_seconds() - f.t0;
    f.ticks = env_ticks(ctx->env) - f.k0;
  }
  return st;
}

void root_params(ZRVENVptr env, int64_t nodelim) {
  ZRVsetintparam(env, ZRV_PARAM_THREADS, 1);
  ZRVsetlongparam(env, ZRV_PARAM_NODELIM, nodelim);
  ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0);
}

// The answer of a finished solve: status, objective, feasibility.
struct Answer {
  int call = 0, stat = 0, feasible = -1;
  double objective = NAN;
};
Answer answer_of(ZRVENVptr env, ZRVLPptr lp, const ModelCheck &model, int call) {
  Answer a;
  a.call = call;
  a.stat = ZRVgetstat(env, lp);
  double v = 0;
  if (ZRVgetobjval(env, lp, &v) == 0) {
    a.objective = v;
    a.feasible = model.feasible(env, lp);
  }
  return a;
}

const char *feas_text(int f) { return f < 0 ? "-" : f ? "yes" : "NO"; }

// The rows of one model (runs in the child).
int run_model(const std::string &dir, const std::string &name, double optimum, const std::vector<int> &ids,
              bool ids_on, bool default_on, int64_t nodelim) {
  const std::string path = dir + "/miplib3/" + name + ".mps.gz";
  int failures = 0;
  if (ids_on) {
    g_alone.table = heur_method_table;
    for (int id : ids) {
      if (!g_alone.table.entry[id]) continue;
      int st = 0;
      ZRVENVptr env = ZRVopenZARNO(&st);
      ModelCheck model;
      ZRVLPptr lp = env ? load(env, path, &model) : nullptr;
      if (!lp) {
        std::printf("%s\tid\t%d\tnot read\n", name.c_str(), id);
        if (env) ZRVcloseZARNO(&env);
        return 1;
      }
      root_params(env, 1);
      ZRVsetlongparam(env, ZRV_PARAM_HEURFREQ, 1);
      g_alone.env = env;
      for (auto &e : heur_method_table.entry) e = nullptr;
      g_alone.id = id;
      g_alone.fired = false;
      g_alone.found = g_alone.had_incumbent = g_alone.status = 0;
      g_alone.seconds = g_alone.ticks = NAN;
      mip_heuristic_register(&kAlone);
      const int call = ZRVmipopt(env, lp);
      mip_heuristic_unregister(&kAlone);
      heur_method_table = g_alone.table;
      const Answer a = answer_of(env, lp, model, call);
      const bool mine = g_alone.found && !g_alone.had_incumbent;
      const double obj = mine ? a.objective : NAN;
      // id, name, ran, status, found, objective, gap, feasible, seconds, ticks
      std::printf("%s\tid\t%d\t%s\t%s\tst=%d\t%d\t%s\t%s\t%s\t%s\t%s\n", name.c_str(), id,
                  g_alone.table.entry[id]->name,
                  !g_alone.fired ? "no root call" : g_alone.had_incumbent ? "incumbent before" : "ran",
                  g_alone.status, mine ? 1 : 0, fmt(obj, "%.10g").c_str(), gap(obj, optimum).c_str(),
                  mine ? feas_text(a.feasible) : "-", fmt(g_alone.seconds, "%.3f").c_str(),
                  fmt(g_alone.ticks, "%.2f").c_str());
      std::fflush(stdout);
      failures += (g_alone.status != 0) + (mine && a.feasible == 0);
      ZRVfreeprob(env, &lp);
      ZRVcloseZARNO(&env);
    }
  }
  if (default_on) {
    int st = 0;
    ZRVENVptr env = ZRVopenZARNO(&st);
    ModelCheck model;
    ZRVLPptr lp = env ? load(env, path, &model) : nullptr;
    if (!lp) {
      std::printf("%s\tdefault\t-\tnot read\n", name.c_str());
      if (env) ZRVcloseZARNO(&env);
      return 1;
    }
    root_params(env, nodelim);
    FirstFinder &f = g_first;
    f.user_env = env;
    f.table = heur_method_table;
    for (int32_t id = 0; id < MIP_HEUR_METHOD_COUNT; ++id) {
      if (!f.table.entry[id]) continue;
      f.wrapped[id] = *f.table.entry[id];
      f.wrapped[id].run = run_wrapped;
      heur_method_table.entry[id] = &f.wrapped[id];
    }
    f.id = -1;
    f.runs = 0;
    f.seconds = f.ticks = NAN;
    ZRVgetdettime(env, &f.k0);
    f.t0 = wall_seconds();
    const int call = ZRVmipopt(env, lp);
    const double seconds = wall_seconds() - f.t0;
    double k1 = 0;
    ZRVgetdettime(env, &k1);
    heur_method_table = f.table;
    const Answer a = answer_of(env, lp, model, call);
    // default, first id, its name, status, objective, gap, feasible, first
    // seconds, first ticks, root seconds, root ticks, method runs
    std::printf("%s\tdefault\t%s\t%s\tst=%d/%d\t%d\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%lld\n", name.c_str(),
                f.id >= 0 ? std::to_string(f.id).c_str() : "-", f.id >= 0 ? f.table.entry[f.id]->name : "-",
                a.call, a.stat, std::isnan(a.objective) ? 0 : 1, fmt(a.objective, "%.10g").c_str(),
                gap(a.objective, optimum).c_str(), feas_text(a.feasible), fmt(f.seconds, "%.3f").c_str(),
                fmt(f.ticks, "%.2f").c_str(), fmt(seconds, "%.3f").c_str(), fmt(k1 - f.k0, "%.2f").c_str(),
                static_cast<long long>(f.runs));
    std::fflush(stdout);
    failures += a.call != 0 || a.feasible == 0;
    ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }
  return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
  const char *env_dir = std::getenv("ZARNO_TEST_DATA");
  std::string dir = env_dir && *env_dir ? env_dir : "../shared/data";
  double timeout = 300;
  int64_t nodelim = 0;
  bool ids_on = true, default_on = true;
  std::vector<int> ids;
  std::vector<std::string> models;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--data") && i + 1 < argc) dir = argv[++i];
    else if (!std::strcmp(argv[i], "--timeout") && i + 1 < argc) timeout = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--nodelim") && i + 1 < argc) nodelim = std::atoll(argv[++i]);
    else if (!std::strcmp(argv[i], "--no-default")) default_on = false;
    else if (!std::strcmp(argv[i], "--no-ids")) ids_on = false;
    else if (!std::strcmp(argv[i], "--ids") && i + 1 < argc) parse_int_list(argv[++i], &ids);
    else models.push_back(argv[i]);
  }
  std::vector<std::string> listed;
  const std::map<std::string, double> optima = read_optima(dir, &listed);
  if (models.empty()) models = listed;
  if (ids.empty())
    for (int id = 2; id < MIP_HEUR_METHOD_COUNT; ++id) ids.push_back(id);
  std::vector<int> kept;
  for (int id : ids)
    if (id >= 0 && id < MIP_HEUR_METHOD_COUNT && heur_method_table.entry[id]) kept.push_back(id);
  std::printf("# methods with an entry:");
  for (int id : kept) std::printf(" %d", id);
  std::printf("\n# model\tid\tid\tname\tran\tstatus\tfound\tobjective\tgap\tfeasible\tseconds\tticks\n");
  std::printf("# model\tdefault\tfirst_id\tname\tstatus\tfound\tobjective\tgap\tfeasible\tfirst_seconds\tfirst_ticks"
              "\troot_seconds\troot_ticks\tmethod_runs\n");
  const int failed = each_miplib_model(dir, models, optima, [&](const std::string &name, double optimum) {
    return in_child(timeout, name, [&] { return run_model(dir, name, optimum, kept, ids_on, default_on, nodelim); });
  });
  return failed ? 1 : 0;
}
