// Orbit probing on symmetric structures (see orbit_probing.h).
#include "mip/prop/orbit_probing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/data/mip_data.h"
#include "mip/data/symmetry_patterns.h"
#include "mip/incumbent/incumbent.h"
#include "mip/prop/gub_links.h"
#include "mip/prop/bound_propagation.h"
#include "mip/prop/implication_table.h"
#include "mip/prop/probe_column.h"
#include "mip/prop/probe_work.h"
#include "mip/run/control_record.h"
#include "mip/run/propagation_view.h"
#include "mip/run/solve_record.h"
#include "mip/run/working_lp_bounds.h"
#include "model/problem.h"
#include "runtime/blockpool.h"
#include "runtime/errors.h"
#include "runtime/limits.h"
#include "runtime/param_access.h"
#include "runtime/ticks.h"

namespace {

// A column is free to probe while its bounds lie further apart.
constexpr double kOpen = 0.5;
// The work of one call: this share of the run's work plus a fixed allowance.
constexpr double kRunShare = 0.1;
constexpr double kAllowance = 1e8;

// The two trails over the global bounds, released when the call ends.
struct OrbitTrails {
  Environment *env;
  RevArray lower, upper;
  explicit OrbitTrails(Environment *e) : env(e) {
    prop_rev_clear(&lower);
    prop_rev_clear(&upper);
  }
  OrbitTrails(const OrbitTrails &) = delete;
  OrbitTrails &operator=(const OrbitTrails &) = delete;
  ~OrbitTrails() {
    prop_rev_free(env, &lower);
    prop_rev_free(env, &upper);
  }
};

// The caller's stopwatch runs while the call does.
struct WatchRun {
  Environment *env;
  Stopwatch *watch;
  bool resumed;
  WatchRun(Environment *e, Stopwatch *w) : env(e), watch(w), resumed(w && !timer_is_running(w)) {
    if (resumed) timer_resume(env, watch);
  }
  WatchRun(const WatchRun &) = delete;
  WatchRun &operator=(const WatchRun &) = delete;
  ~WatchRun() {
    if (resumed) timer_stop(env, watch);
  }
};

bool probed_type(char t) { return t == 'B' || t == 'I'; }

// Mode 1 probes only columns whose LP value is not integral within epint.
bool integral_value(double x, double epint) { return x - std::floor(x + epint) <= epint; }

// The column loop over the work record once it is set up.
struct OrbitLoop {
  Environment *env;
  const SymmPatternSet *set;
  ProbeWork *w;
  PropQueue *rows, *lits;
  const char *ctype;
  int32_t n;
  int32_t *marks;
  const double *lp_x;  // mode 1: the LP values, else null
  int32_t *orbit;
  char *senses;
  double *values;
  const IncumbentState *incumbent;
  int64_t fixed = 0, tightened = 0;
};

void reset_trails(ProbeWork *w) {
  prop_rev_reset(w->rev_lower);
  prop_rev_reset(w->rev_upper);
}

// Probes the orbit of j: every free member at j's lower bound at once. When
// that is infeasible some member lies above the bound, and by symmetry it
// may be j: its lower bound rises by one (the change stays). When it is
// feasible the members need no further trial.
int probe_one_orbit(OrbitLoop *L, int32_t j) {
  double *lower = L->w->view.lower, *upper = L->w->view.upper;
  int32_t count = 0;
  // Members stand in for j only in blocks that agree with its block on both
  // bounds: a fixing that broke a symmetry of the box (a column fixed in one
  // block, free in the other) leaves no image there.
  if (int st = symm_column_orbit(L->env, L->set, lower, upper, j, &count, L->orbit, L->w->ticks)) return st;
  int32_t kept = 0;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t c = L->orbit[k];
    if (upper[c] - lower[c] > kOpen)
      L->orbit[kept++] = c;
  }
  tick_add(L->w->ticks, static_cast<uint64_t>(count));
  if (kept < 2) {
    L->marks[j] = 1;
    return 0;
  }
  const double at = lower[j];
  for (int32_t k = 0; k < kept; ++k) L->values[k] = at;
  int infeasible = 0;
  reset_trails(L->w);
  probe_apply_list(L->w, L->rows, L->lits, kept, L->orbit, L->senses, L->values, 0, &infeasible, nullptr, nullptr);
  probe_undo(L->w);
  reset_trails(L->w);
  if (!infeasible) {
    for (int32_t k = 0; k < kept; ++k) L->marks[L->orbit[k]] = 1;
    return 0;
  }
  const char raise = 'L';
  const double above = at + 1.0;
  int empty = 0;
  probe_apply_list(L->w, L->rows, L->lits, 1, &j, &raise, &above, 1, &empty, &L->fixed, &L->tightened);
  if (empty) {
    // The bounds go back as they were: the status tells the problem has no
    // point.
    probe_undo(L->w);
    reset_trails(L->w);
    return incumbent_exists(L->incumbent) ? ZRV_MIP_OPTIMAL : ZRV_MIP_INFEASIBLE;
  }
  reset_trails(L->w);
  return 0;
}

int run_loop(OrbitLoop *L, double epint, uint64_t budget) {
  const double *lower = L->w->view.lower, *upper = L->w->view.upper;
  TickCounter *ticks = L->w->ticks;
  const uint64_t start = ticks->count;
  // Columns beyond the set's have no orbit.
  const int32_t reach = std::min(L->n, L->set->column_count);
  for (int32_t j = 0; j < reach; ++j) {
    if (!probed_type(L->ctype[j]) || L->marks[j]) continue;
    if (L->lp_x && integral_value(L->lp_x[j], epint)) continue;
    if (upper[j] - lower[j] <= kOpen) continue;
    if (int t = limit_check_termination(L->env)) return limit_status_to_mip_nosol(t);
    if (ticks->count - start >= budget) break;
    if (lower[j] <= -1e20) continue;
    if (int st = probe_one_orbit(L, j)) return st;
  }
  return 0;
}

}  // namespace

int probe_orbits(Environment *env, Problem *lp, MipSolveRecord *solve, MipControl *control, const double *lp_x,
                 int32_t mode, Stopwatch *watch, int64_t *count) {
  if (!count) return ZRVERR_NULL_POINTER;
  *count = 0;
  if (!lp_is_valid(lp)) return ZRVERR_NULL_POINTER;
  if (mode != 0 && mode != 1) return ZRVERR_BAD_ARGUMENT;
  if (!env) return ZRVERR_NO_ENVIRONMENT;
  WatchRun running(env, watch);
  const SymmPatternSet *set = lp->mip ? lp->mip->symmetry_view : nullptr;
  if (!symm_has_symmetry(set)) return 0;
  if (watch && (!(timer_elapsed_seconds(env, watch) < kParamProbetime.get(env)) ||
                !(timer_elapsed_ticks(env, watch) < kParamProbedettime.get(env))))
    return 0;
  if (!solve || !control) return ZRVERR_NULL_POINTER;
  LpData *d = lp->data;
  const int32_t n = d->ncols, R = d->nrows;
  // Only a problem the run's row copy and global bounds describe is probed,
  // with a set over its columns.
  if (n <= 0 || !d->ctype || !solve->glob_lb || !solve->glob_ub || solve->ncols != n || control->ncols != n ||
      set->column_count > n)
    return 0;
  if (mode == 1 && !lp_x) return 0;  // no column is known to be fractional
  const int64_t sets = d->sos ? d->sos->count : 0;
  const int64_t row_items = 2 * int64_t{R} + sets;
  if (!control->row_work_a || !control->row_work_b || control->row_work_size < row_items || !control->col_work_a ||
      !control->col_work_b || control->col_work_size < 2 * int64_t{n})
    return 0;
  TickCounter *ticks = env_counter(env);

  ProbeWork w{};
  mipdata_propagator_init(&w.view, lp, solve, control, solve->glob_lb, solve->glob_ub, d->sense);
  if (!w.view.var_types || !w.view.row_begin || !w.view.col_begin || w.view.row_count != R || w.view.col_count != n)
    return 0;
  if (!control->orbit_marks) {
    control->orbit_marks = static_cast<int32_t *>(mem_calloc(static_cast<uint64_t>(n), sizeof(int32_t)));
    if (!control->orbit_marks) return ZRVERR_NO_MEMORY;
  } else if (mode == 0) {
    std::memset(control->orbit_marks, 0, sizeof(int32_t) * static_cast<size_t>(n));
  }

  BlockCacheArrays a(env->block_cache);
  w.act_min = a.take<double>(R);
  w.act_max = a.take<double>(R);
  w.inf_min = a.take<int32_t>(R);
  w.inf_max = a.take<int32_t>(R);
  int32_t *orbit = a.take<int32_t>(n);
  char *senses = a.take<char>(n);
  double *values = a.take<double>(n);
  if (!w.act_min || !w.act_max || !w.inf_min || !w.inf_max || !orbit || !senses || !values) return ZRVERR_NO_MEMORY;
  std::memset(senses, 'U', static_cast<size_t>(n));

  w.senses = d->sense;
  w.var_types = w.view.var_types;
  w.impls = impl_table_of(solve);
  w.gub = gub_link_set_of(solve);
  w.ticks = ticks;
  if (w.view.conflict_pool || gub_link_any(solve)) {
    w.gub_fix_list = prop_fix_buffer(control, n);
    if (!w.gub_fix_list) return ZRVERR_NO_MEMORY;
    w.gub_fix_capacity = control->fix_buffer_size;
    w.view.gub_fix_list = w.gub_fix_list;
  }
  probe_activities_init(&w, 1);

  OrbitTrails trails(env);
  if (prop_rev_create(env, &trails.lower, n + R, w.view.lower) ||
      prop_rev_create(env, &trails.upper, n + R, w.view.upper))
    return ZRVERR_NO_MEMORY;
  w.rev_lower = &trails.lower;
  w.rev_upper = &trails.upper;
  PropQueue rows{}, lits{};
  prop_queue_init(&rows, static_cast<int32_t>(row_items), control->row_work_a, control->row_work_b, ticks);
  prop_queue_init(&lits, 2 * n, control->col_work_a, control->col_work_b, ticks);

  OrbitLoop L{env, set, &w, &rows, &lits, d->ctype, n, control->orbit_marks, mode == 1 ? lp_x : nullptr,
              orbit, senses, values, solve->incumbent};
  const double run_work = tick_from_dettime(timer_elapsed_ticks(env, &control->timer));
  const double allowed = kRunShare * run_work + kAllowance;
  const uint64_t budget = allowed < 1.8e19 ? static_cast<uint64_t>(allowed) : UINT64_MAX;
  int st = run_loop(&L, kParamEpint.get(env), budget);
  // The control record's buffers are left with clear marks.
  prop_queue_clear(&rows, ticks);
  prop_queue_clear(&lits, ticks);
  const int64_t changes = L.fixed + L.tightened;
  Problem *node = lp->node;
  if (!st && changes > 0 && node && lp_is_valid(node))
    st = mipdata_set_lp_bounds(env, node, std::min(node->data->nrows, R), solve->glob_lb, solve->glob_ub, nullptr);
  *count = changes;
  return st;
}
