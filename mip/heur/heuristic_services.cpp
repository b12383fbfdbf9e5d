// The shared services of the heuristics: a point or an integral working-LP
// solution becomes an incumbent only through heur_fix_and_solve and
// heur_accept_lp_solution, which refuse every candidate that is not an
// optimal LP solution below the heuristic cutoff, integral, within the
// node's working bounds (bound check on) and accepted by the incumbent's
// own checks (the model's rows, its lazy rows, the user's callback);
// heur_restore_node_lp puts the working LP back into the node's state
// whatever the heuristic left.
#include "mip/heur/heuristic_services.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "mip/branch/set_measures.h"
#include "mip/heur/solution_improvement.h"
#include "mip/incumbent/incumbent.h"
#include "mip/incumbent/pricing_norm_snapshots.h"
#include "mip/incumbent/solution_acceptance.h"
#include "mip/incumbent/solution_check.h"
#include "mip/lp/lp_solve.h"
#include "mip/run/control_record.h"
#include "mip/run/integer_infeasibility.h"
#include "mip/run/numeric_and_lp_helpers.h"
#include "mip/run/scratch_pool.h"
#include "mip/run/solve_record_worker_copy.h"
#include "mip/run/solve_record.h"
#include "mip/run/working_lp_bounds.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "runtime/limits.h"
#include "runtime/param_access.h"
#include "solution/query.h"
#include "solution/soln.h"

namespace {

constexpr double kNone = 1e75;
constexpr double kBoundGap = 1e-10;

// SOS marks of heur_fix_and_solve.
constexpr unsigned char kSosMember = 1;
constexpr unsigned char kSosChosen = 2;

// The column statuses of a start basis.
constexpr int32_t kAtLower = 0;
constexpr int32_t kBasic = 1;
constexpr int32_t kAtUpper = 2;

// The conflict mode while conflict analysis is not built: off.
constexpr int32_t kConflictsOff = -1;

double heuristic_cutoff(const HeurContext *ctx) {
  return ctx->solve && ctx->solve->incumbent ? incumbent_heuristic_cutoff(ctx->solve->incumbent) : kNone;
}

const char *problem_types(const HeurContext *ctx) { return ctx->mip_problem->data->ctype; }
// The column types as the search uses them: the context's, else the
// problem's own.
const char *search_types(const HeurContext *ctx) {
  return ctx->search_ctype ? ctx->search_ctype : problem_types(ctx);
}

bool is_continuous(const char *types, int32_t j) { return !types || types[j] == 'C'; }

const SosStore *problem_sets(const HeurContext *ctx) {
  const SosStore *s = ctx->mip_problem->data->sos;
  return s && s->count > 0 ? s : nullptr;
}

bool lp_optimal(const Problem *lp) { return lp->solstat == ZRV_STAT_OPTIMAL; }

// What every service needs: the problem with its data, the working LP with
// its data, the MIP data with its control record, the solve record.
int check_context(const HeurContext *ctx) {
  if (!ctx) return ZRVERR_NULL_POINTER;
  if (!ctx->env) return ZRVERR_NO_ENVIRONMENT;
  if (!ctx->mip_problem || !ctx->mip_problem->data || !ctx->lp || !ctx->lp->data) return ZRVERR_NO_PROBLEM;
  if (!ctx->solve || !ctx->mip || !ctx->mip->control || !ctx->mip->control->node_x) return ZRVERR_NULL_POINTER;
  if (ctx->lp->data->ncols < ctx->mip_problem->data->ncols) return ZRVERR_BAD_ARGUMENT;
  return 0;
}

// The restore runs to its end whatever the heuristic's budget: the tick
// deadline of the top limit record is lifted meanwhile and put back on
// every path.
struct TickDeadlineLift {
  Environment *env;
  uint64_t saved;
  explicit TickDeadlineLift(Environment *e) : env(e), saved(limit_get_tick_deadline(e)) {
    limit_set_tick_deadline(env, TICK_NO_LIMIT);
  }
  ~TickDeadlineLift() { limit_set_tick_deadline(env, saved); }
};

int solve_working_lp(const HeurContext *ctx, int64_t *iterations, double *objective) {
  MipControl *control = ctx->mip->control;
  return mip_solve_lp(ctx->env, ctx->solve, ctx->lp, ctx->mip, ctx->buffer, problem_types(ctx), control->node_alg,
                      nullptr, iterations, nullptr, objective, control->node_x);
}

// The SOS marks of point p: every member kSosMember; in a type '1' set the
// member of largest |p| (the first of ties) also kSosChosen; in a type '2'
// set the adjacent pair of largest |p_k| + |p_k+1| (the first of ties), a
// set of one member its member. Members outside the columns are skipped.
void mark_sets(const SosStore *sets, int32_t n, const double *p, unsigned char *marks, uint64_t *work) {
  for (int32_t s = 0; s < sets->count; ++s) {
    const int64_t b = sets->begins[s], e = sets->begins[s + 1];
    if (e <= b) continue;
    const int32_t *m = sets->members;
    for (int64_t k = b; k < e; ++k)
      if (m[k] >= 0 && m[k] < n) marks[m[k]] |= kSosMember;
    *work += static_cast<uint64_t>(3 * (e - b));
    auto value = [&](int64_t k) { return m[k] >= 0 && m[k] < n ? std::fabs(p[m[k]]) : 0.0; };
    auto choose = [&](int64_t k) {
      if (m[k] >= 0 && m[k] < n) marks[m[k]] |= kSosChosen;
    };
    if (sets->types[s] == '2') {
      if (e - b == 1) {
        choose(b);
        continue;
      }
      int64_t best = b;
      double best_sum = -1.0;
      for (int64_t k = b; k + 1 < e; ++k) {
        const double v = value(k) + value(k + 1);
        if (v > best_sum) best_sum = v, best = k;
      }
      choose(best);
      choose(best + 1);
    } else {
      int64_t best = b;
      double best_value = -1.0;
      for (int64_t k = b; k < e; ++k)
        if (value(k) > best_value) best_value = value(k), best = k;
      choose(best);
    }
  }
}

double clamp_int(double v) {
  if (v <= -kHeurIntClamp) return -kHeurIntClamp;
  if (v >= kHeurIntClamp) return kHeurIntClamp;
  return v;
}

// The bounds of column j in user units of the problem it was built on (the
// working LP holds them scaled when it is scaled).
int column_bounds(Environment *env, Problem *lp, int32_t j, double *lb, double *ub) {
  if (int st = query_get_lb(env, lp, lb, j, j)) return st;
  return query_get_ub(env, lp, ub, j, j);
}

// The bounds of the first n columns of lp.
int column_bounds_all(Environment *env, Problem *lp, int32_t n, double *lb, double *ub) {
  if (int st = query_get_lb(env, lp, lb, 0, n - 1)) return st;
  return query_get_ub(env, lp, ub, 0, n - 1);
}

// The node's solution again after a restore: the solve, the control
// record's infeasibility counters and, with the clean-up on, the check of an
// integral solution at the tighter tolerance (a violation marks the node).
// *first keeps the first failing status.
void resolve_node(const HeurContext *ctx, int *first) {
  Environment *env = ctx->env;
  MipControl *control = ctx->mip->control;
  auto note = [&](int st) {
    if (st && !*first) *first = st;
    return st;
  };
  double z = control->node_obj;
  const int st = note(solve_working_lp(ctx, nullptr, &z));
  const int32_t lp_status = ctx->lp->solstat;
  if (!st && (lp_optimal(ctx->lp) || lp_status == ZRV_STAT_INFEASIBLE || lp_status == ZRV_STAT_OBJECTIVE_LIMIT ||
              lp_status == ZRV_STAT_DUAL_OBJECTIVE_LIMIT)) {
    control->node_obj = z;
    if (lp_optimal(ctx->lp))
      note(mipdata_control_infeasibility(env, ctx->lp, control, problem_types(ctx),
                                         problem_sets(ctx) ? ctx->solve->sos_data : nullptr, nullptr, 0));
  } else {
    // A re-solve stopped short (a time limit, an abort) leaves the node LP
    // without an answer, and the objective in hand is the heuristic's fixed
    // problem's: no bound is known, so that no cutoff test takes the
    // heuristic's point value for the node's bound (the next solve of the
    // node gives it again).
    control->node_obj = -kNone;
  }
  if (!*first && control->frac_count == 0 && control->cleanup_resolve && lp_optimal(ctx->lp)) {
    int32_t violated = 0;
    if (!note(mipdata_node_infeasibility(env, ctx->lp, ctx->mip, problem_types(ctx),
                                         problem_sets(ctx) ? ctx->solve->sos_data : nullptr, nullptr, control->epint2,
                                         0, &violated)) &&
        violated)
      control->node_violation = 1;
  }
}

}  // namespace

// The violations of the working LP's solution: fractional integer columns
// of the problem's own types, violated sets. Indicator constraints have no
// owner in this build: a problem carries none.
int heur_count_violations(const HeurContext *ctx, int32_t *total) {
  *total = 0;
  if (int st = check_context(ctx)) return st;
  MipControl *control = ctx->mip->control;
  int32_t fractional = 0, sets = 0;
  double sum = 0.0;
  mipdata_count_fractional(ctx->env, ctx->lp, problem_types(ctx), 0, &fractional, &sum, control->epint, nullptr,
                           nullptr);
  if (problem_sets(ctx) && ctx->solve->sos_data) {
    if (int st = branch_sos_infeasibility(ctx->env, ctx->lp, ctx->solve->sos_data, control->node_x, control->epint,
                                          0, &sets, &sum))
      return st;
  }
  *total = fractional + sets;
  return 0;
}

int heur_fix_and_solve(const HeurContext *ctx, const double *point, int32_t no_bound_check, int32_t tag,
                       const int32_t *cstat, int32_t nrstat, const int32_t *rstat, const double *reference,
                       int64_t *iterations, int32_t *found, int32_t *extra, double *objective) {
  if (found) *found = 0;
  if (int st = check_context(ctx)) return st;
  if (!point || (rstat && nrstat < 0)) return ZRVERR_BAD_ARGUMENT;
  Environment *env = ctx->env;
  MipControl *control = ctx->mip->control;
  const int32_t n = ctx->mip_problem->data->ncols;
  const int32_t m = ctx->lp->data->nrows;
  const char *stypes = search_types(ctx), *ptypes = problem_types(ctx);
  // A point without a value for some column is no candidate.
  for (int32_t j = 0; j < n; ++j)
    if (!std::isfinite(point[j])) return 0;
  const double *wlb = heur_work_lb(ctx), *wub = heur_work_ub(ctx);
  if (!wlb || !wub) return ZRVERR_NULL_POINTER;
  const double cutoff = heuristic_cutoff(ctx);
  uint64_t work = 2 * static_cast<uint64_t>(n);

  // The SOS marks.
  MemArray<unsigned char> marks(n);
  if (!marks.data) return ZRVERR_NO_MEMORY;
  std::memset(marks.data, 0, static_cast<size_t>(n > 0 ? n : 1));
  if (const SosStore *sets = problem_sets(ctx)) mark_sets(sets, n, point, marks.data, &work);

  // The bound edits, all in one call: at most two per column (a range or
  // a fix, then the start's move).
  MemArray<int32_t> index(2 * int64_t{n});
  MemArray<char> letter(2 * int64_t{n});
  MemArray<double> value(2 * int64_t{n});
  if (!index.data || !letter.data || !value.data) return ZRVERR_NO_MEMORY;
  int32_t count = 0;
  auto edit = [&](int32_t j, char l, double v) {
    index.data[count] = j, letter.data[count] = l, value.data[count++] = v;
  };
  for (int32_t j = 0; j < n; ++j) {
    bool fixed = false;
    if (!is_continuous(stypes, j)) {
      edit(j, 'B', std::floor(point[j] + 0.5));
      fixed = true;
    } else if (!is_continuous(ptypes, j)) {
      // An integer column the search treats as continuous moves between
      // integral bounds.
      edit(j, 'L', std::floor(clamp_int(wlb[j]) + control->epint));
      edit(j, 'U', std::ceil(clamp_int(wub[j]) - control->epint));
    } else if (marks.data[j] == kSosMember) {
      edit(j, 'B', 0.0);
      fixed = true;
    }
    // The start basis holds the column at a bound: that bound moves to the
    // point, so that the start matches it. A fixed column keeps its fix.
    if (cstat && !fixed && (cstat[j] == kAtLower || cstat[j] == kAtUpper)) {
      double lb = 0.0, ub = 0.0;
      if (int st = column_bounds(env, ctx->mip_problem, j, &lb, &ub)) return st;
      if (cstat[j] == kAtLower && std::fabs(point[j] - lb) > kBoundGap) edit(j, 'L', point[j]);
      else if (cstat[j] == kAtUpper && std::fabs(point[j] - ub) > kBoundGap) edit(j, 'U', point[j]);
    }
  }
  if (count > 0)
    if (int st = mipdata_chg_bounds_warn(env, ctx->lp, count, index.data, letter.data, value.data, nullptr))
      return st;

  // The entries of the indicator table the rounded point switches on bound
  // their continuous targets (several on one target: the tightest); a point
  // whose entries cross a target's bounds is no candidate.
  if (const IndicatorData *t = lp_indicator_data(ctx->mip_problem); t && t->count > 0) {
    MemArray<double> lo(n), hi(n);
    if (!lo.data || !hi.data) return ZRVERR_NO_MEMORY;
    std::memset(marks.data, 0, static_cast<size_t>(n > 0 ? n : 1));
    for (int32_t k = 0; k < t->count; ++k) {
      const int32_t state = t->state[k], z = t->binary_col[k], y = t->target_col[k];
      if (state == IND_STATE_DROPPED || y < 0 || y >= n || !is_continuous(stypes, y)) continue;
      if (state != IND_STATE_ALWAYS_ACTIVE) {
        if (z < 0 || z >= n || is_continuous(stypes, z)) continue;
        const double active = state == IND_STATE_ACTIVE_ON_ZERO ? 0.0 : 1.0;
        if (std::floor(point[z] + 0.5) != active) continue;
      }
      if (!marks.data[y]) lo.data[y] = wlb[y], hi.data[y] = wub[y], marks.data[y] = 1;
      const double rhs = t->rhs[k];
      if (t->sense[k] != 'G' && rhs < hi.data[y]) hi.data[y] = rhs;
      if (t->sense[k] != 'L' && rhs > lo.data[y]) lo.data[y] = rhs;
    }
    work += static_cast<uint64_t>(t->count);
    const double eprhs = kParamEprhs.get(env);
    count = 0;
    for (int32_t j = 0; j < n; ++j) {
      if (!marks.data[j]) continue;
      if (lo.data[j] > hi.data[j] + eprhs) return 0;
      if (lo.data[j] > hi.data[j]) lo.data[j] = hi.data[j];
      if (lo.data[j] != wlb[j]) edit(j, 'L', lo.data[j]);
      if (hi.data[j] != wub[j]) edit(j, 'U', hi.data[j]);
    }
    if (count > 0)
      if (int st = mipdata_chg_bounds_warn(env, ctx->lp, count, index.data, letter.data, value.data, nullptr))
        return st;
  }

  // The start: missing row statuses basic.
  if (cstat) {
    MemArray<int32_t> rows(m);
    if (!rows.data) return ZRVERR_NO_MEMORY;
    const int32_t given = rstat ? std::min(nrstat, m) : 0;
    for (int32_t i = 0; i < m; ++i) rows.data[i] = i < given ? rstat[i] : kBasic;
    work += static_cast<uint64_t>(m - given);
    MemArray<int32_t> cols(ctx->lp->data->ncols);
    if (!cols.data) return ZRVERR_NO_MEMORY;
    for (int32_t j = 0; j < ctx->lp->data->ncols; ++j) cols.data[j] = j < n ? cstat[j] : kAtLower;
    if (int st = lp_copy_start_arrays(env, ctx->lp, cols.data, rows.data, nullptr, nullptr, nullptr, nullptr, 0))
      return st;
  }

  // The solve.
  int64_t its = 0;
  double z = kNone;
  if (int st = solve_working_lp(ctx, &its, &z)) return st;
  if (iterations) *iterations += its;

  // An LP that is not optimal could teach a conflict with the reference
  // point (an infeasible one, or one stopped at its objective limit from
  // mode 2 on). Conflict analysis is not built: the mode is off and nothing
  // is learned; its call belongs here.
  static_assert(kConflictsOff == -1);
  (void)reference;

  // An integral optimum below the cutoff is offered.
  int status = 0;
  if (lp_optimal(ctx->lp) && z < cutoff) {
    int32_t violations = 0;
    status = heur_count_violations(ctx, &violations);
    if (!status && violations == 0) {
      int32_t accepted = 0;
      status = heur_accept_lp_solution(ctx, no_bound_check, tag, &z, &accepted, extra, objective, 1);
      if (found) *found = accepted;
    }
  }
  tick_add(env_counter(env), work);
  return status;
}

int heur_accept_lp_solution(const HeurContext *ctx, int32_t no_bound_check, int32_t tag, double *lp_objective,
                            int32_t *found, int32_t *extra, double *objective, int32_t improve) {
  if (found) *found = 0;
  if (int st = check_context(ctx)) return st;
  if (!lp_objective) return ZRVERR_NULL_POINTER;
  Environment *env = ctx->env;
  MipSolveRecord *solve = ctx->solve;
  MipControl *control = ctx->mip->control;
  HeurNestingGuard nesting(control);
  const int32_t n = ctx->mip_problem->data->ncols;
  const char *stypes = search_types(ctx), *ptypes = problem_types(ctx);
  tick_add(env_counter(env), 3 * static_cast<uint64_t>(n));
  if (!solve->incumbent) return ZRVERR_NULL_POINTER;
  double cutoff = heuristic_cutoff(ctx);

  // The improvement step, on a problem whose every part it keeps.
  if (improve && !problem_sets(ctx) && !lp_is_qp(ctx->mip_problem) && !lp_has_qconstrs(ctx->mip_problem) &&
      control->heur_freq != -1 && control->node_skip == 0 && lp_optimal(ctx->lp)) {
    if (int st = mipimpr_improve_solution(env, solve, ctx->mip_problem, ctx->lp, ctx->mip, ctx->buffer, lp_objective))
      return st;
  }

  // An optimal solution below the cutoff. The lazy rows are checked by
  // the incumbent's acceptance, which refuses a point they cut off.
  if (!lp_optimal(ctx->lp) || !(*lp_objective < cutoff)) return 0;
  if (int st = soln_get_x(env, ctx->lp, control->node_x, 0, n - 1)) return st;

  // Integral?
  int32_t violations = 0;
  if (int st = heur_count_violations(ctx, &violations)) return st;
  if (violations != 0) return 0;

  // The clean-up: the integer columns fixed at their values and the LP
  // solved again, so that the continuous part holds the LP tolerances
  // exactly with the integers as they will be taken.
  if (control->cleanup_resolve) {
    const SosStore *sets = problem_sets(ctx);
    MemArray<unsigned char> members(n);
    if (!members.data) return ZRVERR_NO_MEMORY;
    std::memset(members.data, 0, static_cast<size_t>(n > 0 ? n : 1));
    for (int32_t s = 0; sets && s < sets->count; ++s)
      for (int64_t k = sets->begins[s]; k < sets->begins[s + 1]; ++k)
        if (sets->members[k] >= 0 && sets->members[k] < n) members.data[sets->members[k]] = 1;
    MemArray<int32_t> index(n);
    MemArray<double> value(n);
    MemArray<char> letter(n);
    if (!index.data || !value.data || !letter.data) return ZRVERR_NO_MEMORY;
    int32_t count = 0;
    for (int32_t j = 0; j < n; ++j) {
      double lb = 0.0, ub = 0.0;
      if (int st = column_bounds(env, ctx->lp, j, &lb, &ub)) return st;
      if (!(ub - lb > kBoundGap)) continue;
      const double x = control->node_x[j];
      if (!is_continuous(stypes, j)) {
        index.data[count] = j, letter.data[count] = 'B', value.data[count++] = std::floor(x + control->epint);
      } else if (members.data[j] && std::fabs(x) < control->epint) {
        index.data[count] = j, letter.data[count] = 'B', value.data[count++] = 0.0;
      }
    }
    if (count > 0) {
      if (int st = mipdata_chg_bounds_warn(env, ctx->lp, count, index.data, letter.data, value.data, nullptr))
        return st;
      if (int st = solve_working_lp(ctx, nullptr, lp_objective)) return st;
      if (!lp_optimal(ctx->lp) || !(*lp_objective < cutoff)) return 0;
      if (int st = heur_count_violations(ctx, &violations)) return st;
      if (violations != 0) return 0;
    }
    if (int st = mipdata_resolve_without_fixed_basics(env, solve, ctx->lp, ctx->mip, ctx->buffer, stypes, ptypes,
                                                      sets, lp_objective))
      return st;
    if (!lp_optimal(ctx->lp)) return 0;
    if (int st = soln_get_x(env, ctx->lp, control->node_x, 0, n - 1)) return st;
  }

  // The acceptance.
  cutoff = heuristic_cutoff(ctx);
  if (!(*lp_objective < cutoff)) return 0;
  if (!no_bound_check) {
    const double *wlb = heur_work_lb(ctx), *wub = heur_work_ub(ctx);
    if (!wlb || !wub) return ZRVERR_NULL_POINTER;
    for (int32_t j = 0; j < n; ++j) {
      if (is_continuous(ptypes, j)) continue;
      const double x = control->node_x[j];
      if (x < wlb[j] - control->epint || x > wub[j] + control->epint) return 0;
    }
  }
  // Other workers of an opportunistic search raise the counters meanwhile.
  const int64_t nodes = __atomic_load_n(&solve->counters.nodes_done, __ATOMIC_RELAXED);
  const int64_t plain = __atomic_load_n(&solve->counters.plain_node_counter, __ATOMIC_RELAXED);
  int32_t accepted = 0, accept_status = 0;
  if (int st = incumbent_accept(solve, solve->incumbent, ctx->mip_problem, control, solve->pool, ctx->thread,
                                *lp_objective, solve->summary.restart_count, nodes,
                                nodes + solve->summary.nodes_before_restart, plain,
                                ctx->buffer, nullptr, extra, tag, 1, env, ctx->lp, ctx->node, &accepted, nullptr,
                                &accept_status))
    return st;
  if (accepted) {
    if (found) *found = 1;
    if (objective) *objective = incumbent_get_objective(solve->incumbent);
  }
  return 0;
}

int heur_accept_node_solution(const HeurContext *ctx, int32_t *found, double *objective, int32_t restore) {
  if (found) *found = 0;
  if (int st = check_context(ctx)) return st;
  MipControl *control = ctx->mip->control;
  const bool pack = restore || control->branch_cb;
  if (pack) {
    if (!ctx->node) return ZRVERR_UNSUPPORTED;
    if (int st = heur_pack_node(ctx)) return st;
  }
  const int status = heur_accept_lp_solution(ctx, 0, 0, &control->node_obj, found, nullptr, objective, 1);
  if (!pack) return status;
  return heur_restore_node_lp(ctx, 0, status);
}

int heur_restore_node_lp(const HeurContext *ctx, int32_t row_count, int status) {
  if (int st = check_context(ctx)) return status ? status : st;
  Environment *env = ctx->env;
  TickDeadlineLift lift(env);
  int first = 0;
  auto note = [&](int st) {
    if (st && !first) first = st;
    return st;
  };

  // The rows the heuristic added, also those a failed change left pending.
  const int32_t m = query_get_numrows(ctx->lp);
  const int32_t own = ctx->node && ctx->search && ctx->search->node_rows ? ctx->search->node_rows(ctx->node) : -1;
  if (row_count > 0 && own >= 0 && own < m) {
    const int32_t last = std::min(row_count, m) - 1;
    if (last >= own) note(chg_del_rows(env, ctx->lp, own, last));
  }
  // Indicator constraints fixed by the working bounds: a problem carries
  // none in this build.

  // The working bounds.
  const double *wlb = heur_work_lb(ctx), *wub = heur_work_ub(ctx);
  if (!wlb || !wub) return status ? status : ZRVERR_NULL_POINTER;
  const int32_t nrows = std::min(ctx->lp->data->nrows, ctx->mip_problem->data->nrows);
  note(mipdata_set_lp_bounds(env, ctx->lp, nrows, wlb, wub, nullptr));

  // The node's sub-problem (rows, bounds, basis).
  int rebuilt = ZRVERR_UNSUPPORTED;
  if (ctx->node && ctx->search && ctx->search->node_subproblem)
    rebuilt = ctx->search->node_subproblem(env, ctx->mip_problem, ctx->solve, ctx->lp, ctx->mip, problem_types(ctx),
                                           wlb, wub, ctx->node);
  else if (!ctx->node)
    rebuilt = 0;  // the root bounds alone are the node
  note(rebuilt);

  if (rebuilt == 0) resolve_node(ctx, &first);
  return status ? status : first;
}

void heur_lp_snapshot_free(HeurLpSnapshot *snap) {
  if (!snap) return;
  mem_free(&snap->lb), mem_free(&snap->ub), mem_free(&snap->cstat), mem_free(&snap->rstat);
  norms_snapshot_free(&snap->norms);
  *snap = HeurLpSnapshot{};
}

int heur_lp_snapshot_take(const HeurContext *ctx, HeurLpSnapshot *snap) {
  *snap = HeurLpSnapshot{};
  if (int st = check_context(ctx)) return st;
  Problem *lp = ctx->lp;
  const int32_t n = lp->data->ncols, m = lp->data->nrows;
  snap->ncols = n, snap->nrows = m;
  snap->lb = static_cast<double *>(mem_alloc(sizeof(double) * (static_cast<uint64_t>(n) + 1)));
  snap->ub = static_cast<double *>(mem_alloc(sizeof(double) * (static_cast<uint64_t>(n) + 1)));
  int st = snap->lb && snap->ub ? 0 : ZRVERR_NO_MEMORY;
  if (!st && n > 0) st = column_bounds_all(ctx->env, lp, n, snap->lb, snap->ub);
  if (!st && lp_has_basis(lp)) {
    snap->cstat = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * (static_cast<uint64_t>(n) + 1)));
    snap->rstat = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * (static_cast<uint64_t>(m) + 1)));
    st = snap->cstat && snap->rstat ? query_get_base(ctx->env, lp, snap->cstat, snap->rstat) : ZRVERR_NO_MEMORY;
    // The norms the pricing keeps with this basis (none taken is no error).
    if (!st) norms_snapshot_capture(ctx->env, lp, 0, &snap->norms);
  }
  if (st) heur_lp_snapshot_free(snap);
  return st;
}

int heur_lp_snapshot_put_bounds(const HeurContext *ctx, const HeurLpSnapshot *snap) {
  if (!snap || !snap->lb) return 0;
  if (int st = check_context(ctx)) return st;
  Environment *env = ctx->env;
  Problem *lp = ctx->lp;
  // Column by column, where they moved, so that this takes no memory of its
  // own and cannot fail half way for want of it.
  const int32_t n = std::min(snap->ncols, lp->data->ncols);
  for (int32_t j = 0; j < n; ++j) {
    double l = 0, u = 0;
    if (int st = column_bounds(env, lp, j, &l, &u)) return st;
    if (l == snap->lb[j] && u == snap->ub[j]) continue;
    int32_t idx[2] = {j, j};
    char kinds[2] = {'L', 'U'};
    double vals[2] = {snap->lb[j], snap->ub[j]};
    if (int st = chg_bds(env, lp, 2, idx, kinds, vals)) return st;
  }
  return 0;
}

int heur_lp_snapshot_restore(const HeurContext *ctx, HeurLpSnapshot *snap, int status) {
  struct Release {
    HeurLpSnapshot *s;
    ~Release() { heur_lp_snapshot_free(s); }
  } release{snap};
  if (!snap || !snap->lb) return status;
  if (int st = check_context(ctx)) return status ? status : st;
  Environment *env = ctx->env;
  Problem *lp = ctx->lp;
  TickDeadlineLift lift(env);
  int first = 0;
  auto note = [&](int st) {
    if (st && !first) first = st;
    return st;
  };
  // Rows added since the snapshot, also those a failed change left pending.
  const int32_t m = query_get_numrows(lp);
  if (m > snap->nrows) note(chg_del_rows(env, lp, snap->nrows, m - 1));
  note(heur_lp_snapshot_put_bounds(ctx, snap));
  // The basis, when the rows are those of the snapshot.
  if (snap->cstat && lp->data->nrows == snap->nrows && lp->data->ncols == snap->ncols) {
    const int put = note(lp_copy_start_arrays(env, lp, snap->cstat, snap->rstat, nullptr, nullptr, nullptr, nullptr, 0));
    if (!put && snap->norms) note(norms_snapshot_restore(env, lp, &snap->norms));
  }
  if (!first) resolve_node(ctx, &first);
  return status ? status : first;
}

int heur_search_done_status(const HeurContext *ctx, int64_t solution_limit) {
  if (!ctx || !ctx->search || !ctx->search->search_done_status || !ctx->solve) return 0;
  return ctx->search->search_done_status(ctx->env, ctx->mip_problem, ctx->solve, solution_limit);
}

int heur_charge_batch(Environment *env, TickCounter *ticks, uint64_t *pending) {
  constexpr uint64_t kBatch = 10000000;
  if (*pending <= kBatch) return 0;
  tick_add(ticks, *pending);
  *pending = 0;
  const int st = limit_check_termination(env);
  return st ? limit_status_to_mip_nosol(st) : 0;
}

int heur_offer_direct(const HeurContext *ctx, const double *x, const Stopwatch *watch, int32_t *accepted,
                      double *objective) {
  if (accepted) *accepted = 0;
  if (objective) *objective = 1e75;
  if (!ctx || !ctx->env || !ctx->solve || !ctx->mip_problem || !ctx->mip_problem->data || !x)
    return ZRVERR_NULL_POINTER;
  Environment *env = ctx->env;
  Problem *lp = ctx->mip_problem;
  int32_t taken = 0;
  double value = 1e75;
  int st = mip_offer_checked_point(env, lp, problem_types(ctx), x, ctx->solve->incumbent, ctx->thread, 1,
                                   ctx->solve->pool, &value, &taken);
  if (st) return st;
  if (!taken) return 0;
  if (accepted) *accepted = 1;
  if (objective) *objective = value;
  const MipControl *control = heur_control(ctx);
  const int display = control ? control->display : kParamMipdisplay.get(env);
  if (display > 1 && ctx->search && ctx->search->found_line)
    ctx->search->found_line(env, ctx->solve, watch, lp->data->objsense < 0 ? -1 : 1, value);
  return heur_search_done_status(ctx, kParamIntsollim.get(env));
}

int heur_pack_node(const HeurContext *ctx) {
  if (int st = check_context(ctx)) return st;
  if (!ctx->node) return 0;
  if (!ctx->search || !ctx->search->pack_node || !ctx->search->node_subproblem) return ZRVERR_UNSUPPORTED;
  // Packing reports its failed allocations as the tree's own code; to a
  // heuristic they are what they are.
  const int st = ctx->search->pack_node(ctx->env, ctx->lp, ctx->mip, problem_types(ctx), ctx->node);
  return st == ZRVERR_MIP_NO_MEMORY ? ZRVERR_NO_MEMORY : st;
}

int heur_shared_varlocks(const HeurContext *ctx, const VarLocks **locks) {
  *locks = nullptr;
  if (int st = check_context(ctx)) return st;
  if (!ctx->solve->slots) return ZRVERR_NULL_POINTER;
  // Threads on one record make and publish the locks once.
  static std::mutex publishing;
  std::lock_guard<std::mutex> hold(publishing);
  if (const VarLocks *have = mipdata_slot_view<VarLocks>(ctx->solve, MIP_SLOT_VARLOCKS)) {
    *locks = have;
    return 0;
  }
  VarLocks *made = nullptr;
  if (int st = mipdata_varlocks_create(&made, ctx->mip_problem, env_counter(ctx->env))) return st;
  if (int st = mipdata_set_shared_varlocks(ctx->env, ctx->solve, made)) {
    mipdata_varlocks_free(&made);
    return st;
  }
  *locks = mipdata_slot_view<VarLocks>(ctx->solve, MIP_SLOT_VARLOCKS);
  return *locks ? 0 : ZRVERR_NULL_POINTER;
}

HeurWorkingColumns::~HeurWorkingColumns() {
  mem_free(&lb);
  mem_free(&ub);
  mem_free(&ctype);
}

int heur_working_columns(const HeurContext *ctx, HeurWorkingColumns *cols) {
  Problem *lp = ctx->lp;
  lp_unscale(ctx->env, lp);
  const LpData *d = lp->data;
  const uint64_t m = static_cast<uint64_t>(d->ncols) + 1;
  double *lb = cols->lb = static_cast<double *>(mem_alloc(sizeof(double) * m));
  double *ub = cols->ub = static_cast<double *>(mem_alloc(sizeof(double) * m));
  char *ctype = cols->ctype = static_cast<char *>(mem_alloc(m));
  if (!lb || !ub || !ctype) return ZRVERR_NO_MEMORY;
  const int32_t n = ctx->mip_problem->data->ncols;
  const double *wlb = heur_work_lb(ctx), *wub = heur_work_ub(ctx);
  const char *types = ctx->mip_problem->data->ctype;
  for (int32_t j = 0; j < d->ncols; ++j) {
    const bool own = j < n;
    lb[j] = own ? wlb[j] : d->lb[j];
    ub[j] = own ? wub[j] : d->ub[j];
    ctype[j] = own && types ? types[j] : 'C';
  }
  tick_add(env_counter(ctx->env), m);
  return 0;
}

int heur_check_context(const HeurContext *ctx) {
  if (int st = check_context(ctx)) return st;
  return heur_work_lb(ctx) && heur_work_ub(ctx) ? 0 : ZRVERR_NULL_POINTER;
}
