// Clause learning from node LPs, in two parts.
//
//   conflict_bench [--data DIR] [--boxes N] [--seconds S] [--no-search] [--no-boxes] [MODEL ...]
//
// Boxes: per model (read without presolve) N random node boxes (default
// 400): a random share of the integer columns (2 to 30 percent) fixed at one
// of their global bounds (every other box at the lower bound only, which
// leads to cut-off rather than infeasible LPs on covering models), the node LP solved by the dual simplex with the
// objective limit at the published optimum (optima.tsv). Every box whose LP
// is infeasible or stops at that limit is analysed with
// conflict_from_node_lp into one pool; the wall clock of those calls only.
// One line per model: columns, boxes analysed (infeasible / cut-off),
// microseconds per analysis, clauses stored, mean clause length, one-literal
// fixings. Default models: stein27, p0201, misc03, mas74, nw04.
//
// Search: per model, ZRVmipopt with one thread and a time limit of S seconds
// (default 60), with the analysis off (-1) and on (0): status, nodes,
// seconds, analyses, clauses, one-literal fixings, clauses per node. Default
// models: stein27, enigma, p0201, misc03, mas74, 10teams.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_args.h"
#include "miplib_rows.h"
#include "mip/conflict/clause_analysis.h"
#include "mip/data/mip_data.h"
#include "mip/incumbent/incumbent.h"
#include "mip/prop/conflict_pool.h"
#include "mip/prop/conflict_store.h"
#include "mip/run/control_record.h"
#include "mip/run/search_setup.h"
#include "mip/run/solve_record.h"
#include "model/edit.h"
#include "model/problem.h"
#include "runtime/param_access.h"
#include "zarno.h"

namespace {

using Clock = std::chrono::steady_clock;

bool load(ZRVENVptr env, ZRVLPptr *lp, const std::string &dir, const std::string &name) {
  int st = 0;
  *lp = ZRVcreateprob(env, &st, name.c_str());
  if (!*lp) return false;
  const std::string file = dir + "/miplib3/" + name + ".mps.gz";
  if ((st = ZRVreadcopyprob(env, *lp, file.c_str(), nullptr))) {
    std::fprintf(stderr, "%s: cannot read (status %d)\n", name.c_str(), st);
    ZRVfreeprob(env, lp);
    return false;
  }
  return true;
}

// The search records of lp as a run without presolve makes them.
bool search_records(ZRVENVptr env, ZRVLPptr lp) {
  return !lp_flush_pending(env, lp) && !lp_mip_record_ensure(env, lp) && !mipdata_create(env, lp) &&
         !mipdata_solve_state_setup(env, lp, 0, 0, nullptr) && !mip_control_create(env, lp) &&
         !mipdata_search_setup(env, lp, lp->mip->solve);
}

int boxes(ZRVENVptr env, const std::string &dir, const std::string &name, double optimum, int count) {
  ZRVLPptr lp = nullptr;
  if (!load(env, &lp, dir, name)) return 1;
  ZRVsetintparam(env, ZRV_PARAM_PREIND, 0);
  if (!search_records(env, lp)) {
    std::fprintf(stderr, "%s: no search records\n", name.c_str());
    ZRVfreeprob(env, &lp);
    return 1;
  }
  MipSolveRecord *solve = lp->mip->solve;
  MipControl *control = lp->mip->control;
  const int32_t n = ZRVgetnumcols(env, lp);
  ConflictPool *pool = nullptr;
  ConflictStore *store = nullptr;
  if (conflict_pool_create(env, &pool, n) || conflict_store_create(&store, n, 1, 0, nullptr)) return 1;
  incumbent_apply_user_cutoff(env, solve->incumbent, optimum);
  ZRVsetdblparam(env, ZRV_PARAM_OBJULIM, incumbent_get_cutoff(env, solve->incumbent));
  int st = 0;
  ZRVLPptr node = ZRVcloneprob(env, lp, &st);
  if (!node || ZRVchgprobtype(env, node, 0)) return 1;
  std::vector<char> ctype(n);
  ZRVgetctype(env, lp, ctype.data(), 0, n - 1);
  std::vector<int32_t> ints;
  for (int32_t j = 0; j < n; ++j)
    if (ctype[j] != 'C') ints.push_back(j);
  const std::vector<double> glb(solve->glob_lb, solve->glob_lb + n), gub(solve->glob_ub, solve->glob_ub + n);
  ClauseAnalysisSettings settings{};
  clause_analysis_settings(env, &settings);

  std::mt19937 rng(108);
  std::vector<int> ind;
  std::vector<char> lu;
  std::vector<double> bd;
  int64_t analysed[2] = {0, 0}, fixings = 0, clauses = 0, literals = 0;
  double seconds = 0;
  for (int box = 0; box < count; ++box) {
    // Empty clauses cross column 0: start again from the model's bounds.
    if (solve->glob_lb[0] > solve->glob_ub[0])
      std::copy(glb.begin(), glb.end(), solve->glob_lb), std::copy(gub.begin(), gub.end(), solve->glob_ub);
    ind.clear(), lu.clear(), bd.clear();
    const double share = 0.02 + 0.28 * std::uniform_real_distribution<double>(0, 1)(rng);
    const bool lower_only = box % 2 == 0;
    for (int32_t j = 0; j < n; ++j) {
      double lo = solve->glob_lb[j], up = solve->glob_ub[j];
      if (ctype[j] != 'C' && std::uniform_real_distribution<double>(0, 1)(rng) < share) {
        const bool at_upper = !lower_only && rng() % 2 && up < 1e20;
        if (at_upper || lo > -1e20) lo = up = at_upper ? up : lo;
      }
      ind.push_back(j), lu.push_back('L'), bd.push_back(lo);
      ind.push_back(j), lu.push_back('U'), bd.push_back(up);
    }
    if (ZRVchgbds(env, node, static_cast<int>(ind.size()), ind.data(), lu.data(), bd.data()) ||
        ZRVdualopt(env, node))
      continue;
    const int stat = ZRVgetstat(env, node);
    if (stat != ZRV_STAT_INFEASIBLE && stat != ZRV_STAT_OBJECTIVE_LIMIT) continue;
    const int32_t before = pool->conflict_count;
    const int64_t total_before = conflict_pool_literal_total(pool);
    int32_t length = -1;
    const auto t0 = Clock::now();
    st = conflict_from_node_lp(env, lp, node, solve, control, pool, store, &settings, &length);
    seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    if (st) {
      std::fprintf(stderr, "%s: analysis status %d\n", name.c_str(), st);
      break;
    }
    ++analysed[stat == ZRV_STAT_INFEASIBLE ? 0 : 1];
    fixings += length == 1;
    if (pool->conflict_count > before) {
      clauses += pool->conflict_count - before;
      literals += conflict_pool_literal_total(pool) - total_before;
    }
  }
  const int64_t total = analysed[0] + analysed[1];
  std::printf("%-10s %7d %6lld %6lld %6lld %12.1f %8lld %8.2f %8lld\n", name.c_str(), n,
              static_cast<long long>(total), static_cast<long long>(analysed[0]),
              static_cast<long long>(analysed[1]), total ? 1e6 * seconds / static_cast<double>(total) : 0.0,
              static_cast<long long>(clauses), clauses ? static_cast<double>(literals) / static_cast<double>(clauses) : 0.0,
              static_cast<long long>(fixings));
  std::fflush(stdout);
  conflict_store_free(&store);
  conflict_pool_free(&pool);
  ZRVfreeprob(env, &node);
  ZRVfreeprob(env, &lp);
  return 0;
}

int search(ZRVENVptr env, const std::string &dir, const std::string &name, double seconds, int mode) {
  ZRVLPptr lp = nullptr;
  if (!load(env, &lp, dir, name)) return 1;
  ZRVsetintparam(env, ZRV_PARAM_THREADS, 1);
  ZRVsetdblparam(env, ZRV_PARAM_TILIM, seconds);
  ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0);
  ZRVsetintparam(env, kParamNumericsAnalysis.number, mode);
  const auto t0 = Clock::now();
  const int call = ZRVmipopt(env, lp);
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const long long nodes = ZRVgetnodecnt(env, lp);
  int64_t analyses = 0, clauses = 0, fixings = 0;
  if (lp->mip && lp->mip->solve) {
    const MipRunCounters &c = lp->mip->solve->counters;
    for (int k = 0; k < 2; ++k)
      analyses += c.conflict_analyses[k], clauses += c.conflict_clauses[k], fixings += c.conflict_fixings[k];
  }
  std::printf("%-10s %5d %5d %6d %10lld %8.2f %9lld %9lld %8lld %8.3f\n", name.c_str(), mode, call,
              ZRVgetstat(env, lp), nodes, wall, static_cast<long long>(analyses), static_cast<long long>(clauses),
              static_cast<long long>(fixings), nodes ? static_cast<double>(clauses) / static_cast<double>(nodes) : 0.0);
  std::fflush(stdout);
  ZRVfreeprob(env, &lp);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  int box_count = 400;
  double seconds = 60;
  bool run_boxes = true, run_search = true;
  std::vector<char *> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--boxes") && i + 1 < argc) box_count = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) seconds = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--no-search")) run_search = false;
    else if (!std::strcmp(argv[i], "--no-boxes")) run_boxes = false;
    else rest.push_back(argv[i]);
  }
  const BenchArgs a = bench_args_parse(static_cast<int>(rest.size()), rest.data(), nullptr, 1, {});
  const std::map<std::string, double> optima = read_optima(a.dir, nullptr);
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  if (!env) return 1;
  int failed = 0;
  if (run_boxes) {
    std::printf("%-10s %7s %6s %6s %6s %12s %8s %8s %8s\n", "model", "cols", "boxes", "infeas", "cutoff",
                "us/analysis", "clauses", "mean_len", "fixings");
    const std::vector<std::string> models =
        a.models.empty() ? std::vector<std::string>{"stein27", "p0201", "misc03", "mas74", "nw04"} : a.models;
    for (const std::string &m : models) {
      if (!optima.count(m)) {
        std::fprintf(stderr, "%s: no published optimum\n", m.c_str());
        ++failed;
        continue;
      }
      failed += boxes(env, a.dir, m, optima.at(m), box_count);
      ZRVsetdefaults(env);
    }
  }
  if (run_search) {
    std::printf("%-10s %5s %5s %6s %10s %8s %9s %9s %8s %8s\n", "model", "2140", "call", "stat", "nodes", "seconds",
                "analyses", "clauses", "fixings", "cl/node");
    const std::vector<std::string> models =
        a.models.empty() ? std::vector<std::string>{"stein27", "enigma", "p0201", "misc03", "mas74", "10teams"}
                         : a.models;
    for (const std::string &m : models)
      for (int mode : {-1, 0}) {
        failed += search(env, a.dir, m, seconds, mode);
        ZRVsetdefaults(env);
      }
  }
  ZRVcloseZARNO(&env);
  return failed ? 1 : 0;
}
