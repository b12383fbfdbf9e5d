#include "distmip/rampup.h"

#include <unistd.h>

#include <cmath>
#include <cstring>

#include "distmip/dispatch.h"
#include "distmip/log.h"
#include "distmip/solverset_group.h"
#include "distmip/vm_solvers.h"
#include "mip/data/mip_data.h"
#include "mip/run/numeric_and_lp_helpers.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "runtime/channel.h"
#include "runtime/param_access.h"
#include "runtime/params.h"
#include "runtime/status_codes.h"
#include "runtime/ticks.h"

namespace {

constexpr double kRawPerUnit = 1048576.0;
constexpr int64_t kMaxInterval = INT64_C(100000) * 1048576;
// The automatic first horizon and interval of the race. A solver that ends
// its solve inside a stage waits for the others to reach the stage's
// horizon, so a race decided by a proof loses up to one interval of work:
// short first stages keep that loss small on models solved in seconds,
// while the interval's growth keeps the stages of long races few.
constexpr double kAutoFirstHorizon = 1000.0;
constexpr double kAutoInterval = 500.0;

int64_t raw_of(double units) {
  const double r = units * kRawPerUnit;
  if (!(r < 9.2e18)) return kDistNoLimit;
  return r > 0 ? static_cast<int64_t>(r) : 0;
}
double units_of(int64_t raw) { return static_cast<double>(raw) / kRawPerUnit; }


bool terminate_requested(const DistMipRun *run) { return run->terminate && *run->terminate != 0; }

int state_of_lpstat(int lpstat) {
  switch (lpstat) {
    case ZRV_MIP_OPTIMAL: case ZRV_MIP_OPTIMAL_TOLERANCE: case ZRV_MIP_INFEASIBLE: case ZRV_MIP_SOLUTION_LIMIT:
    case ZRV_MIP_OPTIMAL_INFEAS: case ZRV_MIP_UNBOUNDED: case ZRV_MIP_INF_OR_UNBD:
      return RAMPUP_RESULT;
    case ZRV_MIP_NODE_LIMIT: case ZRV_MIP_NODE_LIMIT_NO_SOLUTION: case ZRV_MIP_TIME_LIMIT:
    case ZRV_MIP_TIME_LIMIT_NO_SOLUTION: case ZRV_MIP_MEMORY_LIMIT: case ZRV_MIP_MEMORY_LIMIT_NO_SOLUTION:
    case ZRV_MIP_DETTIME_LIMIT: case ZRV_MIP_DETTIME_LIMIT_NO_SOLUTION: case ZRV_MIP_ITERATION_LIMIT:
    case ZRV_MIP_ITERATION_LIMIT_NO_SOLUTION:
      return RAMPUP_LIMIT;
    case ZRV_MIP_ABORTED: case ZRV_MIP_ABORTED_NO_SOLUTION:
      return RAMPUP_STOPPED;
    default:
      return RAMPUP_FAILED;
  }
}

// A solver whose lpstat settles the run's result on its own.
bool decisive(int lpstat) {
  return lpstat == ZRV_MIP_OPTIMAL || lpstat == ZRV_MIP_OPTIMAL_TOLERANCE || lpstat == ZRV_MIP_INFEASIBLE ||
         lpstat == ZRV_MIP_OPTIMAL_INFEAS || lpstat == ZRV_MIP_UNBOUNDED || lpstat == ZRV_MIP_INF_OR_UNBD;
}

void fail(DistMipRun *run, DistMipSolver *s) {
  s->rampup_state = RAMPUP_FAILED;
  solverset_append(&run->set, SOLVER_LIST_FINISHED, s);
}

void account_ticks(DistMipRun *run, int64_t horizon, int64_t *last) {
  if (horizon > *last && horizon < kDistNoLimit) {
    tick_add(run->ticks, static_cast<uint64_t>(horizon - *last));
    *last = horizon;
  }
}

// The remote solver's final result once its solve has ended: best bound,
// incumbent, open nodes. The bound raises the run's only where the caller
// counts the solver's result.
int collect_final(DistMipRun *run, DistMipSolver *s) {
  double t = 0;
  if (int st = distremote::get_dettime(s->env, &t)) return st;
  double v = 0;
  int st = distremote::get_bestobjval(s->env, s->lp, &v);
  if (st == ZRVERR_NO_SOLUTION) {
    s->bound = -kDistNone;
  } else if (st) {
    return st;
  } else {
    s->bound = v * run->root.objsen;
  }
  double value = kDistNone;
  if (int hst = solver_harvest_incumbent(run, s->index, &value, nullptr)) return hst;
  if (value < s->incumbent) s->incumbent = value;
  if (value < s->best_seen) s->best_seen = value;
  s->open_nodes = distremote::get_nodeleftcnt(s->env, s->lp);
  return 0;
}

// Collects a solver whose call has ended in the current stage and settles
// its state; the ticks it ended at are kept for the stage's evaluation.
void collect_ended(DistMipRun *run, DistMipSolver *s) {
  int lpstat = 0;
  const int st = solver_collect_solve(s, &lpstat, nullptr);
  s->lpstat = lpstat;
  distmip_log_worker_end(run->env, s->index, lpstat);
  solverset_append(&run->set, SOLVER_LIST_FINISHED, s);
  if (st) {
    s->rampup_state = RAMPUP_FAILED;
    return;
  }
  s->stage_ended = 1;
  s->end_ticks = s->pending_ticks;
  s->pending_ticks = 0;
  if (collect_final(run, s)) {
    s->rampup_state = RAMPUP_FAILED;
    return;
  }
  s->rampup_state = state_of_lpstat(lpstat);
}

bool claims_infeasibility(const DistMipSolver &s) {
  return s.bound >= kDistNone || (s.rampup_state == RAMPUP_RESULT &&
                                  (s.lpstat == ZRV_MIP_INFEASIBLE || s.lpstat == ZRV_MIP_INF_OR_UNBD));
}

// A solver that ended with a result settles the race: a solution status
// always, a claim of infeasibility only while nothing the master knows
// contradicts it (such a claim would be disregarded, and the race go on).
bool settles_the_race(const DistMipRun *run, const DistMipSolver &s) {
  if (s.rampup_state != RAMPUP_RESULT) return false;
  if (!claims_infeasibility(s)) return true;
  if (run->inc.incumbent < kDistNone) return false;
  for (int32_t i = 0; i < run->set.nsolvers; ++i) {
    const DistMipSolver &o = run->set.solvers[i];
    if (o.rampup_state != RAMPUP_FAILED && o.incumbent < kDistNone) return false;
  }
  return true;
}

// A result reached at `ticks` ends the stage early: every running solve
// gets its horizon lowered to just past those ticks, so the others stop
// where the result was proved instead of working on to the stage's horizon.
// What a solver does before that tick count does not depend on when the
// lowering reaches it, and a solver ending at no more ticks is never
// paused by it; what it does after is not counted (see the evaluation).
// A lowering that fails is left to the next poll of that solver, which
// reports a lost link; a live one that missed it pauses at the horizon.
void end_stage_at(DistMipRun *run, int64_t ticks, int64_t *proof) {
  if (ticks >= *proof) return;
  *proof = ticks;
  Environment *root = distmip_root_env(run);
  for (DistMipSolver *r = run->set.running.first; r; r = r->next)
    if (r->call) distremote::solve_lower_horizon(root, r->call, ticks + 1, kDistNone);
}

bool proved_at(const DistMipSolver &s, int64_t proof) {
  return s.stage_ended && s.rampup_state == RAMPUP_RESULT && s.end_ticks == proof;
}

}  // namespace

int64_t rampup_counted_proof(const DistMipRun *run, int64_t proof) {
  if (proof >= kDistNoLimit) return kDistNoLimit;
  bool solution_known = run->inc.incumbent < kDistNone;
  for (int32_t i = 0; i < run->set.nsolvers && !solution_known; ++i) {
    const DistMipSolver &s = run->set.solvers[i];
    solution_known = s.rampup_state != RAMPUP_FAILED && s.incumbent < kDistNone;
  }
  // A claim of infeasibility that a solution found by any solver
  // contradicts (one that reached it past those ticks, say) settles
  // nothing: the stage is judged as a whole, on every report.
  for (int32_t i = 0; i < run->set.nsolvers; ++i) {
    const DistMipSolver &s = run->set.solvers[i];
    if (proved_at(s, proof) && claims_infeasibility(s) && solution_known) return kDistNoLimit;
  }
  return proof;
}

namespace {

// Waits until the solver's call has ended (after a finish or an interrupt):
// 0 once it has, 1 when the test failed or the call did not end in time.
int wait_call_end(DistMipRun *run, DistMipSolver *s) {
  constexpr double kMaxWaitSeconds = 120.0;
  const double deadline = timer_wall_seconds() + kMaxWaitSeconds;
  for (;;) {
    int state = 0;
    if (solverset_poll_call(run, s, &state)) return 1;
    if (state == 0) return 0;
    if (timer_wall_seconds() > deadline) return 1;
    usleep(1000);
  }
}

// Ends every paused solve and collects it. Uncounted (after a stage that a
// result ended early), the solvers' ticks, bounds and incumbents are left
// out: where each paused depends on when the lowered horizon reached it.
void finish_paused(DistMipRun *run, int64_t *reached, bool counted) {
  for (DistMipSolver *s = run->set.paused.first; s; s = s->next) distremote::solve_finish(s->env, s->call);
  for (DistMipSolver *s = run->set.paused.first; s;) {
    DistMipSolver *next = s->next;
    int lpstat = 0;
    const int st = wait_call_end(run, s) == 0 ? solver_collect_solve(s, &lpstat, nullptr) : ZRVERR_PROTOCOL;
    s->lpstat = lpstat;
    distmip_log_worker_end(run->env, s->index, lpstat);
    if (counted && s->pending_ticks > *reached) *reached = s->pending_ticks;
    s->pending_ticks = 0;
    if (st) {
      fail(run, s);
    } else {
      solverset_append(&run->set, SOLVER_LIST_FINISHED, s);
      s->rampup_state = collect_final(run, s) ? RAMPUP_FAILED : RAMPUP_STOPPED;
      if (counted && s->rampup_state == RAMPUP_STOPPED && s->bound > run->best_bound) run->best_bound = s->bound;
    }
    s = next;
  }
  if (!counted) incheap_clear(&run->incheap);
}

void forward_log(void *handle, const char *text) {
  auto *ch = static_cast<Channel *>(handle);
  if (ch && text) msg_puts(ch->env, ch, text);
}

struct Forwarding {
  bool installed = false;
  Channel *local[4] = {};
  Channel *remote[4] = {};
};

int install_forwarding(DistMipRun *run, Forwarding *f) {
  Environment *env = run->env;
  Environment *first = run->set.solvers[0].env;
  f->local[0] = env->chan_results;
  f->local[1] = env->chan_warning;
  f->local[2] = env->chan_error;
  f->local[3] = env->chan_log;
  if (int st = distremote::get_channels(first, &f->remote[0], &f->remote[1], &f->remote[2], &f->remote[3])) return st;
  for (int i = 0; i < 4; ++i) {
    if (int st = distremote::add_funcdest(first, f->remote[i], f->local[i], forward_log)) {
      for (int j = i - 1; j >= 0; --j) distremote::del_funcdest(first, f->remote[j], f->local[j], forward_log);
      return st;
    }
  }
  f->installed = true;
  const int display[6] = {kParamPresolveDisplay.number, ZRV_PARAM_MIPDISPLAY, ZRV_PARAM_SIMDISPLAY, ZRV_PARAM_BARDISPLAY,
                          ZRV_PARAM_NETDISPLAY, ZRV_PARAM_SIFTDISPLAY};
  for (int n : display) {
    int32_t v = 0;
    if (param_get_int(env, n, &v)) continue;
    if (int st = distremote::set_int(first, n, v)) return st;
  }
  return 0;
}

int remove_forwarding(DistMipRun *run, Forwarding *f) {
  if (!f->installed) return 0;
  Environment *first = run->set.solvers[0].env;
  int first_st = 0;
  for (int i = 0; i < 4; ++i) {
    int st = distremote::del_funcdest(first, f->remote[i], f->local[i], forward_log);
    if (st && !first_st) first_st = st;
  }
  f->installed = false;
  // A solver already lost cannot take its destinations back; that is no
  // failure of the run.
  return run->set.solvers[0].rampup_state == RAMPUP_FAILED ? 0 : first_st;
}

struct Strategy {
  const char *name;
  double weight;
  int32_t max_workers;  // negative ends the table
};
// The built-in table: one row without parameters.
constexpr Strategy kStrategies[] = {
    {"default", 1.0, 2100000000},
    {"end_of_strategies", -1.0, -1},
};

}  // namespace

int rampup_read_settings(Environment *env, RampupSettings *out) {
  *out = RampupSettings{0, kDistNone, kDistNone, 0, 0.0, 0.0, -1};
  if (int st = param_get_int(env, ZRV_PARAM_RAMPUPDURATION, &out->duration)) return st;
  if (int st = param_get_dbl(env, ZRV_PARAM_RAMPUPDETTILIM, &out->dettime_limit)) return st;
  if (int st = param_get_dbl(env, ZRV_PARAM_RAMPUPTILIM, &out->time_limit)) return st;
  out->winner_nodes = kParamDistWinnerNodes.get(env);
  out->first_horizon = kParamDistFirstHorizon.get(env);
  out->interval = kParamDistStageInterval.get(env);
  out->poll_ms = kParamDistPollMs.get(env);
  return 0;
}

void rampup_settle_duration(RampupSettings *s) {
  const bool no_limits = s->time_limit >= kDistNone && s->dettime_limit >= kDistNone;
  if (s->duration == 0)
    s->duration = no_limits && (s->winner_nodes == 0 || s->winner_nodes >= kDistNoLimit) ? 2 : 1;
  if (s->duration == 2) {
    s->time_limit = kDistNone;
    s->dettime_limit = kDistNone;
    s->winner_nodes = kDistNoLimit;
  } else if (s->duration == 1 && s->winner_nodes == 0) {
    s->winner_nodes = no_limits ? -1 : kDistNoLimit;
  }
}

int64_t rampup_first_horizon(const RampupSettings *s, double run_dettime_left) {
  int64_t u = raw_of(s->first_horizon > 0 ? s->first_horizon : kAutoFirstHorizon);
  if (run_dettime_left < kDistNone) {
    const int64_t left = raw_of(run_dettime_left > 0 ? run_dettime_left : 0.0);
    if (left < u) u = left;
  }
  if (s->dettime_limit < kDistNone) {
    const int64_t r = raw_of(s->dettime_limit);
    if (r < u) u = r;
  }
  return u + raw_of(1.0);
}

int64_t rampup_first_interval(const RampupSettings *s) { return raw_of(s->interval > 0 ? s->interval : kAutoInterval); }

void rampup_next_horizon(const RampupSettings *s, int64_t *u, int64_t *v) {
  *u += *v;
  if (s->dettime_limit < kDistNone) {
    const int64_t r = raw_of(s->dettime_limit);
    *u = (*u < r ? *u : r) + raw_of(0.001);
  }
  const double grown = 1.1 * static_cast<double>(*v);
  *v = grown < static_cast<double>(kMaxInterval) ? static_cast<int64_t>(grown) : kMaxInterval;
}

int rampup_assign_strategies(DistMipRun *run, const int32_t *indices, int32_t count, int32_t *assigned,
                             int32_t *seed) {
  *assigned = 0;
  int32_t rows = 0;
  while (kStrategies[rows].max_workers >= 0) ++rows;
  if (rows == 0 || count <= 0) return 0;
  int32_t share[8] = {};
  bool capped[8] = {};
  double dmax = 0;
  for (int32_t k = 0; k < rows; ++k)
    if (kStrategies[k].weight > dmax) dmax = kStrategies[k].weight;
  // The weight of the rows still open and the workers the capped rows took.
  auto open_weight = [&](int32_t *given) {
    double w = 0;
    *given = 0;
    for (int32_t k = 0; k < rows; ++k) {
      if (capped[k]) *given += share[k];
      else w += kStrategies[k].weight;
    }
    return w;
  };
  // Rows whose share reaches their maximum get the maximum, until no pass
  // caps another row.
  for (bool again = true; again;) {
    again = false;
    int32_t given = 0;
    const double w = open_weight(&given);
    const int32_t c = count - given;
    for (int32_t k = 0; k < rows && w > 0; ++k) {
      if (capped[k]) continue;
      if (std::floor(kStrategies[k].weight * c / w) >= kStrategies[k].max_workers) {
        share[k] = kStrategies[k].max_workers;
        capped[k] = true;
        again = true;
      }
    }
  }
  int32_t given = 0;
  const double w = open_weight(&given);
  const int32_t c = count - given;
  double key[8] = {};
  int32_t total = given;
  for (int32_t k = 0; k < rows; ++k) {
    if (capped[k] || w <= 0) continue;
    share[k] = static_cast<int32_t>(std::floor(kStrategies[k].weight * c / w));
    key[k] = kStrategies[k].weight - 2 * dmax * share[k];
    total += share[k];
  }
  if (total < count) {
    int32_t order[8];
    for (int32_t k = 0; k < rows; ++k) order[k] = k;
    for (int32_t a = 1; a < rows; ++a)
      for (int32_t b = a; b > 0 && key[order[b]] > key[order[b - 1]]; --b) std::swap(order[b], order[b - 1]);
    for (int32_t a = 0; a < rows && total < count; ++a) {
      if (key[order[a]] <= 0 || capped[order[a]]) continue;
      share[order[a]] += 1;
      total += 1;
    }
  }
  int32_t next = 0;
  for (int32_t k = 0; k < rows; ++k) {
    for (int32_t l = 0; l < share[k] && next < count; ++l) {
      Environment *e = run->set.solvers[indices[next++]].env;
      if (int st = distremote::set_int(e, ZRV_PARAM_RANDOMSEED, *seed + l)) return st;
      if (int st = distremote::set_int(e, kParamDepthHeap.number, 1)) return st;
      *assigned += 1;
    }
    *seed += 10000;
  }
  return 0;
}

int rampup_take_progress(DistMipRun *run, DistMipSolver *s) {
  const int64_t n = run->inc.ncols;
  auto *buffer = static_cast<double *>(mem_alloc(static_cast<uint64_t>(n > 0 ? n : 1) * sizeof(double)));
  if (!buffer) return ZRVERR_NO_MEMORY;
  DistProgressRecord rec{};
  rec.x = buffer;
  rec.capacity = n;
  int st = distremote::solve_progress(s->env, s->call, &rec);
  if (!st) {
    s->progress = rec.progress;
    s->handover = rec.handover;
    s->open_nodes = rec.open_nodes;
    s->bound = rec.bound;
    const double v = rec.incumbent;
    if (std::fabs(v) < kDistNone && v != s->incumbent) {
      IncumbentCandidate cand{v, s->index, run->root.objsen * v, nullptr, 0};
      if (incheap_would_accept(&run->incheap, &cand) && rec.delivered > 0) {
        // A vector counts only when it covers the shipped problem's columns.
        if (rec.delivered != run->root.ncols) st = ZRVERR_PROTOCOL;
        if (!st) {
          cand.x = static_cast<double *>(mem_alloc(static_cast<uint64_t>(n > 0 ? n : 1) * sizeof(double)));
          if (!cand.x) st = ZRVERR_NO_MEMORY;
        }
        if (!st && run->presolved) {
          std::memcpy(run->x_pre, buffer, static_cast<size_t>(run->root.ncols) * sizeof(double));
          st = uncrush_x(run->env, run->lp, cand.x, run->x_pre, static_cast<int32_t>(n));
        } else if (!st) {
          std::memcpy(cand.x, buffer, static_cast<size_t>(n) * sizeof(double));
        }
        cand.length = n;
        if (!st) st = incheap_insert(&run->incheap, 1, &cand);
        mem_free(&cand.x);
      }
      if (!st) {
        if (v < s->incumbent) s->incumbent = v;
        if (v < s->best_seen) s->best_seen = v;
      }
    }
  }
  mem_free(&buffer);
  return st;
}

void rampup_evaluate(DistMipRun *run, const RampupSettings *cfg, int64_t horizon, int64_t proof, RampupResult *r) {
  SolverSet *set = &run->set;
  r->winner = -1;
  r->status = -1;
  // After a stage that a result ended early, only the solvers that ended at
  // the fewest ticks count; the others' state depends on timing.
  const bool early = proof < kDistNoLimit;
  auto counts = [&](const DistMipSolver &s) { return !early || proved_at(s, proof); };
  int32_t k0 = 0, k3 = 0, k4 = 0;
  double t = kDistNone;
  for (int32_t i = 0; i < set->nsolvers; ++i) {
    const DistMipSolver &s = set->solvers[i];
    if (s.rampup_state == RAMPUP_ALIVE) ++k0;
    if (s.rampup_state == RAMPUP_RESULT && counts(s)) ++k3;
    if (s.rampup_state == RAMPUP_FAILED) ++k4;
    else if (s.incumbent < t && counts(s)) t = s.incumbent;
  }
  if (t < r->objective) r->objective = t;
  // An incumbent installed from a solver that failed since still counts.
  if (run->inc.incumbent < r->objective) r->objective = run->inc.incumbent;
  const bool feasible = r->objective < kDistNone;
  auto no_tree = [&]() {
    r->status = feasible ? ZRV_MIP_ERROR_NO_TREE : ZRV_MIP_ERROR_NO_SOLUTION_NO_TREE;
    r->winner = -1;
    r->winner_open_nodes = 0;
    r->winner_handover = 0;
    r->bound = -kDistNone;
  };
  if (k4 == set->nsolvers) {
    no_tree();
    return;
  }
  double m = -kDistNone;
  int32_t a = -1;
  for (int32_t i = 0; i < set->nsolvers; ++i) {
    DistMipSolver &s = set->solvers[i];
    if (s.rampup_state == RAMPUP_FAILED || !counts(s)) continue;
    // A claim of infeasibility (an infinite bound, or an infeasible end)
    // against a solution the run holds is disregarded.
    if (feasible && claims_infeasibility(s)) {
      distmip_log_disregard(run->env, &r->disagreement_said, s.index);
      if (s.rampup_state == RAMPUP_RESULT) --k3;  // its end decides nothing
      continue;
    }
    if (s.bound >= m) {
      m = s.bound;
      a = i;
    }
    if (s.rampup_state == RAMPUP_RESULT && (decisive(s.lpstat) || r->winner < 0)) {
      r->winner = i;
      r->winner_open_nodes = decisive(s.lpstat) ? 0 : s.open_nodes;
      r->status = s.lpstat;
      r->winner_handover = s.handover;
      if (s.bound > r->bound) r->bound = s.bound;
    }
  }
  if (k3 > 0) {
    if (r->winner < 0) no_tree();
    return;
  }
  // Every early result disregarded (results that contradict each other):
  // the stage is judged on everything the solvers reported.
  if (early) {
    rampup_evaluate(run, cfg, horizon, kDistNoLimit, r);
    return;
  }
  if (k0 == 0) {
    for (int32_t i = 0; i < set->nsolvers; ++i) {
      const DistMipSolver &s = set->solvers[i];
      if (s.rampup_state != RAMPUP_LIMIT) continue;
      r->winner = i;
      r->status = s.lpstat;
      r->winner_handover = s.handover;
      r->winner_open_nodes = s.open_nodes;
      if (s.bound > r->bound) r->bound = s.bound;
      return;
    }
  }
  // Every usable solver disregarded against an incumbent: no winner exists,
  // the run ends as when every solver failed.
  if (a < 0) {
    no_tree();
    return;
  }
  const DistMipSolver &w = set->solvers[a];
  r->winner = a;
  r->winner_open_nodes = w.open_nodes;
  r->winner_handover = w.handover;
  if (w.bound > r->bound) r->bound = w.bound;
  const double seconds = distmip_run_seconds(run);
  if (feasible && t <= m + 1e-10) {
    r->status = ZRV_MIP_OPTIMAL;
  } else if (feasible && (mipdata_rel_gap(1, t, m) <= run->limits.rel_gap || std::fabs(t - m) <= run->limits.abs_gap)) {
    r->status = ZRV_MIP_OPTIMAL_TOLERANCE;
  } else if (run->limits.time_limit < kDistNone && seconds - run->start_time > run->limits.time_limit) {
    r->status = feasible ? ZRV_MIP_TIME_LIMIT : ZRV_MIP_TIME_LIMIT_NO_SOLUTION;
  } else if (run->limits.dettime_limit < kDistNone &&
             units_of(horizon) + run->rampup_start_dettime - run->start_dettime > run->limits.dettime_limit) {
    r->status = feasible ? ZRV_MIP_DETTIME_LIMIT : ZRV_MIP_DETTIME_LIMIT_NO_SOLUTION;
  } else if (run->inc.solutions >= run->limits.solution_limit || r->status == ZRV_MIP_SOLUTION_LIMIT) {
    r->status = ZRV_MIP_SOLUTION_LIMIT;
  } else if (w.open_nodes >= cfg->winner_nodes && w.handover) {
    r->status = 0;
  } else if (cfg->time_limit < kDistNone && seconds - run->rampup_start_time > cfg->time_limit) {
    r->status = 0;
  } else if (cfg->dettime_limit < kDistNone && units_of(horizon) > cfg->dettime_limit) {
    r->status = 0;
  } else if (terminate_requested(run)) {
    r->status = ZRV_MIP_ABORTED_NO_SOLUTION;
  } else {
    r->status = -1;
  }
}

int distmip_rampup(DistMipRun *run, RampupResult *result, int32_t *duration_out) {
  Environment *env = run->env;
  SolverSet *set = &run->set;
  Environment *root = distmip_root_env(run);
  const double t0_seconds = distmip_run_seconds(run), t0_ticks = distmip_run_ticks(run);
  RampupSettings cfg{};
  int st = rampup_read_settings(env, &cfg);
  if (st) return st;
  rampup_settle_duration(&cfg);
  Forwarding fwd;
  int64_t reached = 0, accounted = 0, horizon = 0, interval = 0;
  *result = RampupResult{-1, -1, 0, 0, -kDistNone, kDistNone, 0};
  bool failed = false;  // a failing operation, not a decided status
  if (cfg.duration == -1) {
    *result = RampupResult{0, 0, -1, 0, -kDistNone, kDistNone, 0};
  } else {
    distmip_log(env, "Starting ramp-up.");
    run->rampup_start_time = distmip_run_seconds(run);
    run->rampup_start_dettime = distmip_run_ticks(run);
    for (int32_t i = 0; !st && i < set->nsolvers; ++i) st = distremote::set_defaults(set->solvers[i].env);
    if (!st) st = solverset_copy_changed_params(run, env);
    if (!st && std::fabs(run->inc.cutoff) < kDistNone) st = solverset_broadcast_cutoff(set, run->inc.cutoff);
    int32_t seed = 0, assigned = 0;
    if (!st) st = param_get_int(env, ZRV_PARAM_RANDOMSEED, &seed);
    if (!st) {
      auto *plain = static_cast<int32_t *>(mem_alloc(static_cast<uint64_t>(set->nsolvers) * sizeof(int32_t)));
      int32_t nplain = 0;
      if (!plain) st = ZRVERR_NO_MEMORY;
      if (!st) vm_list_plain_machines(run->config, run->remotes, plain, &nplain);
      if (!st) st = rampup_assign_strategies(run, plain, nplain, &assigned, &seed);
      mem_free(&plain);
    }
    if (!st) st = vm_apply_machine_params(run->config, run->remotes, 1, &seed);
    if (!st && cfg.winner_nodes == -1) cfg.winner_nodes = 2 * assigned > 50 ? 2 * assigned : 50;
    if (!st) {
      const double left = run->limits.dettime_limit < kDistNone
                              ? run->limits.dettime_limit - (run->rampup_start_dettime - run->start_dettime)
                              : kDistNone;
      horizon = rampup_first_horizon(&cfg, left);
      interval = rampup_first_interval(&cfg);
      const SolveLimits limits{kDistNoLimit, horizon, kDistNone, 0, 0.0, 0};
      solverset_set_limits(set, &limits);
    }
    if (!st && (run->limits.time_limit < kDistNone || cfg.time_limit < kDistNone)) {
      double rest = run->limits.time_limit - (distmip_run_seconds(run) - run->start_time);
      if (cfg.time_limit < rest) rest = cfg.time_limit;
      // A limit already passed still gives the solvers a valid (tiny) one.
      st = distremote::group_set_dbl(root, set->group, ZRV_PARAM_TILIM, (rest > 0 ? rest : 0.0) + 0.001);
    }
    if (!st && cfg.duration == 1) st = solverset_disable_presolve_steps(set, run->miqp);
    // The tree search that follows starts each solver from the branching
    // statistics its race taught it (its problem keeps them across the node
    // loads).
    if (!st && cfg.duration == 1)
      st = distremote::group_set_int(root, set->group, kParamKeepBranchStatistics.number, 1);
    if (!st) st = vm_apply_machine_params(run->config, run->remotes, 0, nullptr);
    if (!st) st = install_forwarding(run, &fwd);
    if (!st) {
      run->super_nodes += 1;
      for (int32_t i = 0; i < set->nsolvers; ++i) set->solvers[i].rampup_state = RAMPUP_ALIVE;
      // The time limits are in the group's time limit and the horizon; the
      // node and iteration limits go to every racing solver, whose own
      // search is the run's until a winner hands over.
      st = solverset_start_all(run, DIST_SKIP_TIME | DIST_SKIP_DETTIME);
      // A solver without a started solve cannot race.
      for (int32_t i = 0; !st && i < set->nsolvers; ++i)
        if (set->solvers[i].on_list != SOLVER_LIST_RUNNING) fail(run, &set->solvers[i]);
    }
    failed = st != 0;
    while (!failed) {
      // The fewest ticks at which a solver ended this stage with a result
      // that settles the race.
      int64_t proof = kDistNoLimit;
      for (int32_t i = 0; i < set->nsolvers; ++i) set->solvers[i].stage_ended = 0;
      // Polling: until every solver has paused at the horizon or ended.
      while (set->running.count > 0) {
        if (terminate_requested(run)) {
          run->status = ZRV_MIP_ABORTED_NO_SOLUTION;
          while (set->paused.first) solverset_append(set, SOLVER_LIST_RUNNING, set->paused.first);
          for (DistMipSolver *s = set->running.first; s; s = s->next)
            if (s->call) distremote::async_interrupt(root, s->call);
          while (DistMipSolver *s = set->running.first) {
            const int ended = wait_call_end(run, s);
            solverset_append(set, SOLVER_LIST_FINISHED, s);
            int lpstat = 0;
            if (ended != 0 || solver_collect_solve(s, &lpstat, &run->total_iterations)) {
              s->rampup_state = RAMPUP_FAILED;
              continue;
            }
            s->lpstat = lpstat;
            distmip_log_worker_end(env, s->index, lpstat);
            double value = kDistNone;
            if (solver_harvest_incumbent(run, s->index, &value, nullptr)) {
              s->rampup_state = RAMPUP_FAILED;
              continue;
            }
            if (value < s->incumbent) s->incumbent = value;
            if (s->pending_ticks > reached) reached = s->pending_ticks;
            s->pending_ticks = 0;
            s->rampup_state = state_of_lpstat(lpstat);
          }
          break;
        }
        for (DistMipSolver *s = set->running.first; s;) {
          DistMipSolver *next = s->next;
          int state = 0;
          if (solverset_poll_call(run, s, &state)) {
            fail(run, s);
          } else if (state == 2) {
            solverset_unlink(set, s);
            if (rampup_take_progress(run, s)) fail(run, s);
            else solverset_append(set, SOLVER_LIST_PAUSED, s);
          } else if (state == 0) {
            collect_ended(run, s);
            if (settles_the_race(run, *s)) end_stage_at(run, s->end_ticks, &proof);
          }
          s = next;
        }
        if (set->running.count == 0) break;
        const int64_t k = set->running.count;
        int64_t ms = cfg.poll_ms;
        if (ms == -1) {
          const bool some_done = set->paused.count > 0 || set->finished.count > 0;
          ms = some_done ? (k < 10 ? k : 10) : (10 * k < 1000 ? 10 * k : 1000);
        }
        usleep(static_cast<useconds_t>(ms * 1000));
      }
      // Evaluation. A stage ended early by a result counts the ticks of the
      // first result and only the solvers that reached it: their incumbents
      // are harvested again, as the heap may hold what the others found
      // past those ticks.
      proof = rampup_counted_proof(run, proof);
      const bool early = proof < kDistNoLimit;
      for (int32_t i = 0; i < set->nsolvers; ++i) {
        DistMipSolver &s = set->solvers[i];
        if (!s.stage_ended || (early && !proved_at(s, proof))) continue;
        if (s.end_ticks > reached) reached = s.end_ticks;
        if (s.rampup_state != RAMPUP_FAILED && s.bound > run->best_bound) run->best_bound = s.bound;
      }
      if (early) {
        incheap_clear(&run->incheap);
        for (int32_t i = 0; !st && i < set->nsolvers; ++i)
          if (proved_at(set->solvers[i], proof)) st = solver_harvest_incumbent(run, i, nullptr, nullptr);
      }
      if (set->finished.count == 0 && horizon > reached) reached = horizon;
      account_ticks(run, reached, &accounted);
      if (!st) st = distmip_install_best(run, nullptr);
      if (st) {
        failed = true;
        break;
      }
      rampup_evaluate(run, &cfg, horizon, proof, result);
      if (result->status == -1) rampup_next_horizon(&cfg, &horizon, &interval);
      if (distmip_is_error_status(result->status)) break;
      // The problem shows the race's bound, and the progress callbacks run;
      // a callback asking to stop ends the ramp-up (paused solves stay
      // paused until the run is released).
      if (distmip_report_progress(run, result->bound, 0, 0, 0, 1)) {
        result->status = ZRV_MIP_ABORTED_NO_SOLUTION;
        break;
      }
      if (result->status == -1) {
        for (DistMipSolver *s = set->paused.first; s;) {
          DistMipSolver *next = s->next;
          int rst = distremote::solve_set_objbound(s->env, s->call, run->root.objsen * result->objective);
          if (!rst) rst = distremote::solve_resume(s->env, s->call, horizon, kDistNone);
          if (rst) fail(run, s);
          else solverset_append(set, SOLVER_LIST_RUNNING, s);
          s = next;
        }
        // Nothing left to race while undecided: the solvers were stopped.
        if (set->running.count == 0) {
          result->status = result->objective < kDistNone ? ZRV_MIP_ABORTED : ZRV_MIP_ABORTED_NO_SOLUTION;
          break;
        }
        continue;
      }
      finish_paused(run, &reached, !early);
      if (result->winner >= 0) {
        const int64_t it = distremote::get_mipitcnt(set->solvers[result->winner].env, set->solvers[result->winner].lp);
        if (it > 0) run->total_iterations += it;
      }
      break;
    }
  }
  // End.
  if (failed) {
    while (set->running.first) solverset_append(set, SOLVER_LIST_PAUSED, set->running.first);
    finish_paused(run, &reached, true);
  }
  solverset_clear_lists(set);
  const int ist = distmip_install_best(run, nullptr);
  if (!st) st = ist;
  account_ticks(run, reached, &accounted);
  const int fst = remove_forwarding(run, &fwd);
  if (!st) st = fst;
  run->rampup_seconds = distmip_run_seconds(run) - t0_seconds;
  if (cfg.duration == -1) {
    distmip_log(env, "Skipped ramp-up.");
  } else {
    distmip_log(env, "%s", "");
    distmip_log(env, "Ramp-up finished (winner: %d).", result->winner);
    distmip_log(env, "Ramp-up time = %.2f sec. (%.2f ticks)", run->rampup_seconds, distmip_run_ticks(run) - t0_ticks);
  }
  if (duration_out) *duration_out = cfg.duration;
  return st;
}
