// Probing at tree nodes: the gate that decides from PRESLVND and the run's
// statistics how hard a node is probed, and the probing of one node on a
// work record over the node's box.
#include "mip/prop/node_probing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#ifdef ZARNO_CHECK_REFPOINT
#include <vector>

#include "mip/incumbent/incumbent.h"
#include "mip/run/reference_point_check.h"
#endif
#include "mip/data/bound_change_list.h"
#include "mip/prop/bound_propagation.h"
#include "mip/prop/node_presolve.h"
#include "mip/prop/probe_column.h"
#include "mip/prop/probe_work.h"
#include "mip/run/control_record.h"
#include "mip/run/integer_infeasibility.h"
#include "mip/run/propagation_view.h"
#include "mip/run/solve_record.h"
#include "mip/run/working_lp_bounds.h"
#include "model/problem.h"
#include "runtime/blockpool.h"
#include "runtime/errors.h"
#include "runtime/limits.h"
#include "runtime/mt/locks.h"
#include "runtime/params.h"

namespace {

// A budget is granted only while more than this much of it is left.
constexpr uint64_t kLeastBudget = 9999999;
// Share of the run's work a budget grants, and the cap of the yield factor.
constexpr double kWorkShare = 0.05;
constexpr double kYieldCap = 5.0;
// A forced bound cuts the node's LP solution when it lies beyond it by more.
constexpr double kCutTolerance = 1e-6;

// Columns whose bounds node probing may tighten: the integer kinds, not the
// continuous and semi-continuous ones.
bool integral_type(char t) { return t != 'C' && t != 'S'; }

// The four trails of the column probe, released when the call ends.
struct Trails {
  Environment *env;
  RevArray rev[4];
  explicit Trails(Environment *e) : env(e) {
    for (RevArray &r : rev) prop_rev_clear(&r);
  }
  Trails(const Trails &) = delete;
  Trails &operator=(const Trails &) = delete;
  ~Trails() {
    for (RevArray &r : rev) prop_rev_free(env, &r);
  }
};

// What one call counts.
struct NodeProbeCounts {
  int64_t probes = 0, fixed = 0, tightened = 0, cutting = 0;
};

// The run's work so far in tick units, read on the run's stopwatch in the
// control record (a worker's is rebased to the run's ticks).
uint64_t run_work(Environment *env, const MipControl *control) {
  return tick_from_dettime(timer_elapsed_ticks(env, &control->timer));
}

bool lock_ready(const MipSolveRecord *solve) { return solve && solve->lock.magic == RWLOCK_MAGIC_READY; }

// The run's statistics are counters that only grow; the workers of a
// search that shares the record raise and read them atomically instead of
// under the record's lock, which every worker takes for its node
// bookkeeping: a probing gate waiting on that lock at every node held the
// workers of such a search up more than the probing itself.
void add_stat(int64_t *at, int64_t v) {
  if (v) __atomic_fetch_add(at, v, __ATOMIC_RELAXED);
}
int64_t load_stat(const int64_t *at) { return __atomic_load_n(at, __ATOMIC_RELAXED); }

// Raises the run's statistics by one call's figures.
int raise_stats(MipSolveRecord *solve, const NodeProbeCounts &c, uint64_t spent) {
  if (!lock_ready(solve)) return 0;
  NodeProbeStats &s = solve->probe_stats;
  add_stat(&s.calls, 1);
  add_stat(&s.probes, c.probes);
  add_stat(&s.fixed, c.fixed);
  add_stat(&s.tightened, c.tightened);
  add_stat(&s.cutting, c.cutting);
  add_stat(&s.ticks, static_cast<int64_t>(std::min<uint64_t>(spent, INT64_MAX)));
  return 0;
}

// What the gate weighs of the run's statistics.
NodeProbeStats read_stats(const MipSolveRecord *solve) {
  const NodeProbeStats &s = solve->probe_stats;
  return NodeProbeStats{load_stat(&s.calls),     load_stat(&s.probes),  load_stat(&s.fixed), load_stat(&s.further),
                        load_stat(&s.tightened), load_stat(&s.cutting), load_stat(&s.ticks)};
}

// The probing of one node once its records are checked.
struct NodeProbe {
  Environment *env = nullptr;
  Problem *mip_lp = nullptr;
  Problem *node_lp = nullptr;
  MipSolveRecord *solve = nullptr;
  MipControl *control = nullptr;
  int32_t level = 0;
  uint64_t budget = 0;
  TickCounter *ticks = nullptr;
  uint64_t start = 0;
  int32_t n = 0, R = 0;
  const char *ctype = nullptr;
  ProbeWork w{};
  PropQueue rows{}, lits{};
  int32_t *cand = nullptr;
  int32_t ncand = 0;
  int32_t *scratch = nullptr;
  ProbeResultList list{};
  NodeProbeCounts counts;
  int64_t applied = 0;
  bool empty = false;  // the work record's box became empty: the node holds no point
};

// The node's box: its columns as node presolve sees them (the node problem's
// bounds with the box propagated for this node, or the global bounds), the
// row slacks from the global bounds.
int read_box(NodeProbe *P, double *lower, double *upper) {
  int32_t from_stored = 0;
  if (int st = prop_get_node_bounds(P->env, P->solve, P->node_lp, P->control, P->ctype, P->control->node_id, lower,
                                    upper, 0, P->n - 1, &from_stored))
    return st;
  if (P->R > 0) {
    // Other threads may tighten the global bounds meanwhile.
    if (int st = lock_rw_read(P->env, &P->solve->lock)) return st;
    std::memcpy(lower + P->n, P->solve->glob_lb + P->n, sizeof(double) * static_cast<size_t>(P->R));
    std::memcpy(upper + P->n, P->solve->glob_ub + P->n, sizeof(double) * static_cast<size_t>(P->R));
    lock_rw_unlock(&P->solve->lock);
    tick_add(P->ticks, static_cast<uint64_t>(P->R));
  }
  return 0;
}

// The candidates: the binary columns of the node's fractional list in list
// order; at level 3 then every other free binary column in index order.
void collect_candidates(NodeProbe *P, int32_t *marks) {
  const MipControl *c = P->control;
  const double *lower = P->w.view.lower, *upper = P->w.view.upper;
  if (P->level >= 3) std::memset(marks, 0, sizeof(int32_t) * static_cast<size_t>(P->n));
  const int32_t listed = c->cand_list ? std::min(c->frac_count, c->cand_capacity) : 0;
  for (int32_t k = 0; k < listed; ++k) {
    const int32_t j = mip_candidate_column(P->node_lp, c->cand_list[k]);
    if (j < 0 || j >= P->n || P->ctype[j] != 'B') continue;
    if (P->level >= 3) {
      if (marks[j]) continue;
      marks[j] = 1;
    }
    P->cand[P->ncand++] = j;
  }
  if (P->level >= 3)
    for (int32_t j = 0; j < P->n; ++j)
      if (P->ctype[j] == 'B' && lower[j] < upper[j] - 0.5 && !marks[j]) P->cand[P->ncand++] = j;
  tick_add(P->ticks, static_cast<uint64_t>(listed) + (P->level >= 3 ? 2 * static_cast<uint64_t>(P->n) : 0) + 1);
}

// Records, applies and counts the forced changes of one probe on integer
// columns; continuous columns are left alone.
int use_results(NodeProbe *P) {
  ProbeResultList &L = P->list;
  const double *x = P->control->node_x;
  int32_t used = 0;
  for (int32_t e = 0; e < L.count; ++e) {
    const int32_t k = L.cols[e];
    const char sense = L.senses[e];
    const double value = L.values[e];
    if (k < 0 || k >= P->n || !integral_type(P->ctype[k])) continue;
    if (int st = mipdata_bdlist_add(P->control->node_changes, k, sense, P->ctype[k], P->ticks, value)) return st;
    // The change stays on the work record, with what it implies.
    probe_reset_trails(&P->w);
    prop_queue_clear(&P->rows, P->ticks);
    prop_queue_clear(&P->lits, P->ticks);
    int infeasible = 0;
    probe_set_bound(&P->w, &P->rows, &P->lits, k, sense, value, &infeasible, nullptr, nullptr);
    if (!infeasible) probe_propagate(&P->w, &P->rows, &P->lits, &infeasible, nullptr, nullptr);
    probe_reset_trails(&P->w);
    if (infeasible) {
      P->empty = true;
      prop_queue_clear(&P->rows, P->ticks);
      prop_queue_clear(&P->lits, P->ticks);
    }
    const bool cuts = x && (sense == 'L' ? value > x[k] + kCutTolerance : value < x[k] - kCutTolerance);
    if (cuts) ++P->counts.cutting;
    else if (P->ctype[k] == 'B') ++P->counts.fixed;
    else ++P->counts.tightened;
    L.cols[used] = k;
    L.senses[used] = sense;
    L.values[used] = value;
    ++used;
  }
  if (used == 0) return 0;
  if (int st = mipdata_apply_bound_changes(P->env, P->node_lp, used, L.cols, L.senses, L.values, nullptr)) return st;
  P->applied += used;
  return 0;
}

// Steps over the candidates: each one still free is probed (unless the
// budget is spent) and its forced changes are used.
int probe_candidates(NodeProbe *P, RevArray *rev) {
  const double *lower = P->w.view.lower, *upper = P->w.view.upper;
  for (int32_t p = 0; p < P->ncand && !P->empty; ++p) {
    const int32_t j = P->cand[p];
    if (!(lower[j] <= 0.5 && 0.5 <= upper[j])) continue;
    // The budget only grows more spent: every later candidate is passed over.
    if (P->budget > 0 && P->ticks->count - P->start > P->budget) break;
    if (int t = limit_check_termination(P->env)) return limit_status_to_mip_nosol(t);
    ++P->counts.probes;
    int32_t failed = -1;
    P->list.count = 0;
    if (int st = probe_column(P->env, P->node_lp, &P->w, rev, &P->rows, &P->lits, nullptr, j, -1, &failed, nullptr,
                              nullptr, P->scratch, &P->list, nullptr, nullptr, 0))
      return st;
    if (int st = use_results(P)) return st;
  }
  return 0;
}

int run_node_probe(NodeProbe *P) {
  Environment *env = P->env;
  const int32_t n = P->n, R = P->R;
  const int64_t nvars = int64_t{n} + R;
  MipControl *control = P->control;
  const int64_t sets = P->mip_lp->data->sos ? P->mip_lp->data->sos->count : 0;
  const int64_t row_items = 2 * int64_t{R} + sets;
  // Probing's queues run over the control record's buffers.
  if (!control->row_work_a || !control->row_work_b || control->row_work_size < row_items || !control->col_work_a ||
      !control->col_work_b || control->col_work_size < 2 * int64_t{n})
    return 0;

  BlockCacheArrays a(env ? env->block_cache : nullptr);
  double *lower = a.take<double>(nvars), *upper = a.take<double>(nvars);
  char *senses = a.take<char>(R);
  P->w.act_min = a.take<double>(R);
  P->w.act_max = a.take<double>(R);
  P->w.inf_min = a.take<int32_t>(R);
  P->w.inf_max = a.take<int32_t>(R);
  P->cand = a.take<int32_t>(n);
  int32_t *marks = a.take<int32_t>(n);
  P->scratch = a.take<int32_t>(std::max(nvars, 2 * int64_t{R}));
  const int64_t room = 2 * nvars;
  P->list.cols = a.take<int32_t>(room);
  P->list.senses = a.take<char>(room);
  P->list.values = a.take<double>(room);
  P->list.capacity = static_cast<int32_t>(std::min<int64_t>(room, INT32_MAX));
  if (!lower || !upper || !senses || !P->w.act_min || !P->w.act_max || !P->w.inf_min || !P->w.inf_max || !P->cand ||
      !marks || !P->scratch || !P->list.cols || !P->list.senses || !P->list.values)
    return ZRVERR_NO_MEMORY;

  if (int st = read_box(P, lower, upper)) return st;
  if (R > 0) std::memcpy(senses, P->mip_lp->data->sense, static_cast<size_t>(R));

  // The work record: the problem's views over the local box; nothing is
  // learned here, so the tables trials add to stay null.
  ProbeWork &w = P->w;
  mipdata_propagator_init(&w.view, P->mip_lp, P->solve, control, lower, upper, senses);
  // Probing needs the search's types, both matrices and the row ranges of
  // the root (which decide when a row is queued).
  if (!w.view.var_types || !w.view.row_begin || !w.view.col_begin || !w.view.row_rhs || !w.view.col_types ||
      (R > 0 && !w.view.row_ranges))
    return 0;
  w.senses = senses;
  w.var_types = w.view.var_types;
  w.impls = static_cast<const ImplicationTable *>(w.view.impls);
  w.gub = static_cast<const GubLinkSet *>(w.view.gub_links);
  if (w.gub) {
    w.gub_fix_list = prop_fix_buffer(control, n);
    if (!w.gub_fix_list) return ZRVERR_NO_MEMORY;
    w.gub_fix_capacity = control->fix_buffer_size;
  }
  w.cost_test = P->solve->settings.prune_with_incumbent;
  w.ticks = P->ticks;
  probe_activities_init(&w, 0);

  Trails trails(env);
  for (RevArray &r : trails.rev) {
    double *values = &r == &trails.rev[0] || &r == &trails.rev[1] ? lower : upper;
    if (prop_rev_create(env, &r, static_cast<int32_t>(nvars), values)) return ZRVERR_NO_MEMORY;
  }
  w.rev_lower = &trails.rev[0];
  w.rev_upper = &trails.rev[2];
  prop_queue_init(&P->rows, static_cast<int32_t>(row_items), control->row_work_a, control->row_work_b, P->ticks);
  prop_queue_init(&P->lits, 2 * n, control->col_work_a, control->col_work_b, P->ticks);

  collect_candidates(P, marks);
#ifdef ZARNO_CHECK_REFPOINT
  // The box after node probing must keep the reference point whenever the
  // box before did, unless the cutoff the trials' cost test used excludes it.
  const double *ref = lp_is_scaled(P->mip_lp) ? nullptr : refpoint_get(n);
  std::vector<double> ref_lb, ref_ub;
  if (ref) {
    ref_lb.assign(lower, lower + n);
    ref_ub.assign(upper, upper + n);
  }
#endif
  const int st = probe_candidates(P, trails.rev);
#ifdef ZARNO_CHECK_REFPOINT
  if (ref && !st) {
    double value = w.view.obj_offset;
    for (int64_t k = 0; w.view.obj_cols && k < w.view.obj_nnz; ++k) value += w.view.obj_values[k] * ref[w.view.obj_cols[k]];
    const double cutoff = P->solve->incumbent ? incumbent_get_reduction_cutoff(env, P->solve->incumbent) : 1e75;
    const RefpointCheck check{control->node_id, n, P->ctype, ref_lb.data(), ref_ub.data(), lower, upper, 0, value, cutoff};
    refpoint_check(ref, &check);
  }
#endif
  // The control record's buffers are left with clear marks.
  prop_queue_clear(&P->rows, P->ticks);
  prop_queue_clear(&P->lits, P->ticks);
  return st;
}

}  // namespace

void probe_node_settings_read(Environment *env, NodeProbeSettings *s) {
  s->setting = kParamPreslvnd.get(env);
  s->budget_scale = kParamNodePresolveBudgetScale.get(env);
}

int32_t probe_node_plan(const NodeProbeSettings *settings, const NodeProbeStats *stats, uint64_t run_work,
                        uint64_t *budget) {
  *budget = 0;
  const int32_t p = settings->setting;
  if (p == 3) return 3;
  if (p != 0 && p != 2) return 0;
  const NodeProbeStats none{};
  const NodeProbeStats &t = stats ? *stats : none;
  const double calls = static_cast<double>(t.calls), probes = static_cast<double>(t.probes);
  double r = probes / (calls + 1.0) + 100.0;
  r = (20.0 * static_cast<double>(t.fixed) + 10.0 * static_cast<double>(t.further) +
       5.0 * static_cast<double>(t.tightened) + 100.0 * static_cast<double>(t.cutting) + r) /
      (probes + r);
  const double product =
      std::floor(std::min(kYieldCap, r) * settings->budget_scale * kWorkShare * static_cast<double>(run_work));
  // All ones from 2^64 on; nothing for a product that is not positive.
  const uint64_t B = !(product > 0.0)                 ? 0
                     : product >= 18446744073709551616.0 ? UINT64_MAX
                                                         : static_cast<uint64_t>(product);
  const uint64_t spent = t.ticks > 0 ? static_cast<uint64_t>(t.ticks) : 0;
  const uint64_t left = spent < B ? B - spent : 1;
  const bool paced = t.calls < 1 || left >= 2 * (spent / static_cast<uint64_t>(t.calls));
  if (paced && spent < B && B - spent > kLeastBudget) {
    *budget = left;
    return 3;
  }
  return p == 2 ? 2 : 0;
}

void probe_reset_trails(ProbeWork *w) {
  prop_rev_reset(w->rev_lower);
  prop_rev_reset(w->rev_upper);
}

int probe_node_gate(Environment *env, Problem *mip_lp, Problem *node_lp, MipSolveRecord *solve, MipControl *control,
                    const NodeProbeSettings *settings, int64_t *count) {
  if (!count) return ZRVERR_NULL_POINTER;
  *count = 0;
  if (!settings || !solve || !control || !lp_is_valid(mip_lp)) return ZRVERR_NULL_POINTER;
  const int32_t p = settings->setting;
  if (mip_lp->data->ncols <= 0 || p == 1 || p == -1) return 0;
  NodeProbeStats seen{};
  const NodeProbeStats *stats = nullptr;
  if ((p == 0 || p == 2) && lock_ready(solve) && settings->budget_scale > 0.0) {
    seen = read_stats(solve);
    stats = &seen;
  }
  uint64_t budget = 0;
  const int32_t level = probe_node_plan(settings, stats, run_work(env, control), &budget);
  if (level == 0) return 0;
  return probe_node(env, mip_lp, node_lp, solve, control, level, budget, count);
}

int probe_node(Environment *env, Problem *mip_lp, Problem *node_lp, MipSolveRecord *solve, MipControl *control,
               int32_t level, uint64_t budget, int64_t *count) {
  if (!count) return ZRVERR_NULL_POINTER;
  *count = 0;
  if (!env || !solve || !control || !lp_is_valid(mip_lp) || !lp_is_valid(node_lp)) return ZRVERR_NULL_POINTER;
  const LpData *d = mip_lp->data;
  // Only a problem the run's row copy and root bounds describe is probed.
  if (d->ncols <= 0 || !d->ctype || node_lp->data->ncols < d->ncols || solve->rw_rows != d->nrows ||
      solve->rw_cols != d->ncols || !solve->glob_lb || !solve->glob_ub)
    return 0;
  NodeProbe P;
  P.env = env;
  P.mip_lp = mip_lp;
  P.node_lp = node_lp;
  P.solve = solve;
  P.control = control;
  P.level = level;
  P.budget = budget;
  P.ticks = env_counter(env);
  P.start = P.ticks->count;
  P.n = d->ncols;
  P.R = d->nrows;
  P.ctype = d->ctype;
  const int st = run_node_probe(&P);
  *count = P.applied;
  const int raised = raise_stats(solve, P.counts, P.ticks->count - P.start);
  return st ? st : raised;
}
