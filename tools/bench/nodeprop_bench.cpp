// Node bound propagation: prop_propagate calls per second on the node boxes
// of random dives, and the share of node presolve in the node time of a
// search.
//
//   nodeprop_bench [--data DIR] [--nodes N] [MODEL ...]
//   nodeprop_bench --search SETTING [--tilim S] [--data DIR] [MODEL ...]
//
// Dives: the model's row copy and row ranges are built as the search builds
// them, the global box is propagated once through all rows (the root), then
// a dive branches on a random unfixed integer column of its current box (a
// binary fixed either way, a general integer split at its middle) and
// propagates the child box from that column, as node presolve does with its
// parent's box. An empty box or depth 30 climbs back one to three levels
// (fixed seed). N calls per model (default 20000); what is timed is the
// engine call alone. Besides calls per second (wall clock of the calls) the
// deterministic ticks per call and the share of empty boxes are printed.
//
// Share: the model is solved with ZRV_PARAM_PRESLVND 1, one thread, a node
// limit of N/10 and a 60 s time limit; a profiling hook times node presolve
// from its first call on. The share is node-presolve time over the node
// phase (first node presolve to the end of the call).
//
// Search: each model solved with ZRV_PARAM_PRESLVND SETTING, one thread,
// time limit S (default 60); one tab-separated line per model: name,
// setting, solution status, objective, nodes, seconds (wall clock around
// ZRVmipopt), node presolve calls, integer bounds it wrote into node
// problems and nodes it found empty.
//
// Models default to air04, nw04, p2756, gesa2 and mas76 of DIR/miplib3.
// Internal engine and profiling hook: linked with the static core, whole
// like the shared library.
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
#include "mip/run/control_record.h"
#include "mip/prop/node_presolve.h"
#include "mip/prop/clause_rows.h"
#include "mip/prop/bound_propagation.h"
#include "mip/run/propagation_view.h"
#include "mip/run/search_setup.h"
#include "mip/run/solve_record.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "runtime/callbacks.h"
#include "runtime/core.h"
#include "zarno.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kMaxDepth = 30;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

std::string model_file(const std::string &dir, const std::string &name) {
  return dir + "/miplib3/" + name + ".mps.gz";
}

struct DiveFigures {
  int64_t calls = 0, empty = 0, tightened = 0;
  double seconds = 0;
  uint64_t ticks = 0;
};

int dive(ZRVENVptr env, const std::string &dir, const std::string &name, int calls, DiveFigures *f) {
  int st = 0;
  ZRVLPptr lp = ZRVcreateprob(env, &st, name.c_str());
  if (!lp) return 1;
  if ((st = ZRVreadcopyprob(env, lp, model_file(dir, name).c_str(), nullptr))) {
    std::fprintf(stderr, "%s: cannot read (status %d)\n", name.c_str(), st);
    ZRVfreeprob(env, &lp);
    return 1;
  }
  if (!st) st = lp_flush_pending(env, lp);
  if (!st) st = lp_mip_record_ensure(env, lp);
  if (!st) st = mipdata_solve_state_setup(env, lp, 0, 0, nullptr);
  MipSolveRecord *solve = st ? nullptr : lp->mip->solve;
  if (!st) st = mipdata_search_setup(env, lp, solve);
  if (!st) st = mip_control_create(env, lp);
  MipControl *control = st ? nullptr : lp->mip->control;
  if (!st) st = prop_build_row_nogoods(env, lp, solve, control);
  if (st || !solve->glob_lb) {
    std::fprintf(stderr, "%s: set-up failed (status %d)\n", name.c_str(), st);
    ZRVfreeprob(env, &lp);
    return 1;
  }
  const LpData *d = lp->data;
  const int32_t n = d->ncols;
  std::vector<int32_t> lower_changed(n, 0), upper_changed(n, 0);
  std::vector<std::vector<double>> lbs, ubs;
  lbs.emplace_back(solve->glob_lb, solve->glob_lb + n);
  ubs.emplace_back(solve->glob_ub, solve->glob_ub + n);
  TickCounter *ticks = env_counter(env);
  int64_t tightened = 0;
  int32_t changed = 0;
  {
    PropWork w;
    mipdata_propagator_init(&w, lp, solve, control, lbs[0].data(), ubs[0].data(), d->sense);
    if (prop_propagate(env, solve, control, &w, PROP_ALL_ROWS, 1, 1, 1, 0, nullptr, nullptr, 0, nullptr, nullptr,
                       &tightened, &changed, nullptr)) {
      std::fprintf(stderr, "%s: the root box is empty\n", name.c_str());
      ZRVfreeprob(env, &lp);
      return 1;
    }
  }
  std::mt19937 rng(2026);
  std::vector<int32_t> free_cols;
  while (f->calls < calls) {
    const std::vector<double> &lb = lbs.back(), &ub = ubs.back();
    free_cols.clear();
    for (int32_t j = 0; j < n; ++j)
      if (d->ctype[j] != 'C' && lb[j] < ub[j] && ub[j] - lb[j] < 1e9) free_cols.push_back(j);
    if (free_cols.empty() || static_cast<int>(lbs.size()) > kMaxDepth) {
      const size_t drop = std::min(lbs.size() - 1, size_t(1 + rng() % 3));
      lbs.resize(lbs.size() - drop), ubs.resize(ubs.size() - drop);
      if (free_cols.empty() && lbs.size() == 1) break;
      continue;
    }
    const int32_t j = free_cols[rng() % free_cols.size()];
    const char dirn = rng() % 2 ? 'U' : 'D';
    const double mid = std::floor(0.5 * (lb[j] + ub[j]));
    lbs.push_back(lb), ubs.push_back(ub);
    if (dirn == 'U') lbs.back()[j] = mid + 1;
    else ubs.back()[j] = mid;
    PropWork w;
    mipdata_propagator_init(&w, lp, solve, control, lbs.back().data(), ubs.back().data(), d->sense);
    std::fill(lower_changed.begin(), lower_changed.end(), 0);
    std::fill(upper_changed.begin(), upper_changed.end(), 0);
    const uint64_t t0 = ticks->count;
    const Clock::time_point c0 = Clock::now();
    const int bad = prop_propagate(env, solve, control, &w, PROP_FROM_LIST, 1, 0, 1, 0, &j, &dirn, 1,
                                   lower_changed.data(), upper_changed.data(), &tightened, &changed, nullptr);
    f->seconds += seconds_since(c0);
    f->ticks += ticks->count - t0;
    f->calls++;
    f->tightened += tightened;
    if (bad) {
      f->empty++;
      const size_t drop = std::min(lbs.size() - 1, size_t(1 + rng() % 3));
      lbs.resize(lbs.size() - drop), ubs.resize(ubs.size() - drop);
    }
  }
  ZRVfreeprob(env, &lp);
  return 0;
}

// Profiling hook: node presolve (10/11), timed from the first node presolve
// on.
struct Profile {
  bool started = false;
  Clock::time_point first, mark;
  double presolve = 0;
  int64_t calls = 0;
};

int on_profile(Environment *, int event, void *handle) {
  Profile *p = static_cast<Profile *>(handle);
  const Clock::time_point now = Clock::now();
  if (event == 10) {
    if (!p->started) p->started = true, p->first = now;
    p->mark = now;
  } else if (event == 11) {
    p->presolve += std::chrono::duration<double>(now - p->mark).count();
    p->calls++;
  }
  return 0;
}

int share(const std::string &dir, const std::string &name, int nodes) {
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  if (!env) return 1;
  ZRVLPptr lp = ZRVcreateprob(env, &st, name.c_str());
  Profile p;
  st = lp ? ZRVreadcopyprob(env, lp, model_file(dir, name).c_str(), nullptr) : 1;
  if (!st) st = ZRVsetintparam(env, ZRV_PARAM_PRESLVND, 1);
  if (!st) st = ZRVsetintparam(env, ZRV_PARAM_THREADS, 1);
  if (!st) st = ZRVsetintparam(env, ZRV_PARAM_NODELIM, nodes);
  if (!st) st = ZRVsetdblparam(env, ZRV_PARAM_TILIM, 60.0);
  if (!st) st = env_set_prof_callback(env, on_profile, &p);
  if (!st) {
    ZRVsetintparam(env, ZRV_PARAM_SCRIND, 0);
    st = ZRVmipopt(env, lp);
  }
  const Clock::time_point end = Clock::now();
  if (!st) {
    const double node_phase = p.started ? std::chrono::duration<double>(end - p.first).count() : 0.0;
    std::printf("%-8s share: %7d nodes %7lld presolves  node phase %8.3f s  presolve %7.3f s (%5.1f%%)  %8.2f "
                "us/presolve\n",
                name.c_str(), ZRVgetnodecnt(env, lp), static_cast<long long>(p.calls), node_phase, p.presolve,
                node_phase > 0 ? 100.0 * p.presolve / node_phase : 0.0,
                p.calls ? 1e6 * p.presolve / static_cast<double>(p.calls) : 0.0);
  } else {
    std::fprintf(stderr, "%s: search failed (status %d)\n", name.c_str(), st);
  }
  if (lp) ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
  return st ? 1 : 0;
}

int search(const std::string &dir, const std::string &name, int setting, double tilim) {
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  if (!env) return 1;
  ZRVLPptr lp = ZRVcreateprob(env, &st, name.c_str());
  st = lp ? ZRVreadcopyprob(env, lp, model_file(dir, name).c_str(), nullptr) : 1;
  if (!st) st = ZRVsetintparam(env, ZRV_PARAM_PRESLVND, setting);
  if (!st) st = ZRVsetintparam(env, ZRV_PARAM_THREADS, 1);
  if (!st) st = ZRVsetdblparam(env, ZRV_PARAM_TILIM, tilim);
  const Clock::time_point t0 = Clock::now();
  if (!st) st = ZRVmipopt(env, lp);
  const double seconds = seconds_since(t0);
  int64_t calls = 0, transferred = 0, empty = 0;
  double objective = NAN;
  if (!st) {
    ZRVgetobjval(env, lp, &objective);
    if (lp->mip && lp->mip->solve) prop_node_presolve_totals(env, lp->mip->solve, &calls, &transferred, &empty);
  }
  std::printf("%s\t%d\t%d\t%.12g\t%d\t%.3f\t%lld\t%lld\t%lld\n", name.c_str(), setting,
              st ? st : ZRVgetstat(env, lp), objective, st ? -1 : ZRVgetnodecnt(env, lp), seconds,
              static_cast<long long>(calls), static_cast<long long>(transferred), static_cast<long long>(empty));
  std::fflush(stdout);
  if (lp) ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
  return st ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<char *> rest;
  int setting = -2;
  double tilim = 60.0;
  for (int i = 0; i < argc; ++i) {
    if (std::string(argv[i]) == "--search" && i + 1 < argc) setting = std::atoi(argv[++i]);
    else if (std::string(argv[i]) == "--tilim" && i + 1 < argc) tilim = std::atof(argv[++i]);
    else rest.push_back(argv[i]);
  }
  argc = static_cast<int>(rest.size());
  argv = rest.data();
  if (setting >= -1) {
    const BenchArgs args = bench_args_parse(argc, argv, nullptr, 1, {"p0201", "p0548", "p2756", "lseu", "mod008",
                                                                     "misc03", "bell3a", "vpm1", "gesa2"});
    int failures = 0;
    for (const std::string &name : args.models) failures += search(args.dir, name, setting, tilim);
    return failures ? 1 : 0;
  }
  const BenchArgs args =
      bench_args_parse(argc, argv, "--nodes", 20000, {"air04", "nw04", "p2756", "gesa2", "mas76"});
  int st = 0, failures = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  if (!env) return 1;
  ZRVsetintparam(env, ZRV_PARAM_SCRIND, 0);
  for (const std::string &name : args.models) {
    DiveFigures f;
    if (dive(env, args.dir, name, args.count, &f)) {
      ++failures;
      continue;
    }
    std::printf("%-8s dives: %7lld calls  %10.0f calls/s  %8.1f us/call  %8.0f ticks/call  %5.1f%% empty  %6.1f "
                "bounds/call\n",
                name.c_str(), static_cast<long long>(f.calls), f.seconds > 0 ? f.calls / f.seconds : 0.0,
                f.calls ? 1e6 * f.seconds / f.calls : 0.0, f.calls ? double(f.ticks) / f.calls : 0.0,
                f.calls ? 100.0 * f.empty / f.calls : 0.0, f.calls ? double(f.tightened) / f.calls : 0.0);
    std::fflush(stdout);
  }
  ZRVcloseZARNO(&env);
  for (const std::string &name : args.models) failures += share(args.dir, name, std::max(1, args.count / 10));
  return failures ? 1 : 0;
}
