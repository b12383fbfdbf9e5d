// The solve record of a MIP run: creation from the parameters, the set-up
// that keeps or rebuilds the problem's record, the trivial objective bound,
// the release of the record and of what its searches built, and the run
// summary.
#include "mip/run/solve_record.h"

#include <cmath>

#include "mip/run/best_bound.h"
#include "mip/run/control_record.h"
#include "mip/run/retained_starts.h"
#include "mip/data/mip_data.h"
#include "mip/run/work_statistics.h"
#include "model/problem.h"
#include "model/qpdata.h"
#include "runtime/env.h"
#include "runtime/param_access.h"
#include "runtime/ticks.h"
#include "runtime/limits.h"

namespace {

constexpr double kInfinite = 1e20;

// Hidden cut parameters of the MIP block (range -1 to 2, default -1).

// ZRV_PARAM_MIPEMPHASIS value that asks for the best bound.
constexpr int32_t kEmphasisBestBound = 3;

// Starts the fields whose start value is not zero.
void set_start_values(Environment *env, Problem *lp, MipSolveRecord *r) {
  r->sequence = 1;
  mip_lpstat_reset(&r->lp_status);
  r->est_factor[0] = r->est_factor[1] = 0.5;
  r->incumbent_obj = MIP_NO_VALUE;
  r->summary.bound = MIP_NO_BOUND;
  heur_statblock_seed(&r->heur_block, kParamRandomseed.get(env));
  r->ncols = lp->data->ncols;
  r->nbin = r->nint = r->neq = -1;
  r->root_intinf_count = -1;
  r->root_lp_objective = r->objective_value = r->root_relax_objective = MIP_NO_BOUND;
  r->start_ticks = static_cast<int64_t>(env_counter(env)->count);
  r->start_time = timer_wall_seconds();
  r->rw_cols = r->rw_rows = -1;
  r->rw_nnz = r->rw_entries = -1;
  // No MIP quadratic record is built yet: the problem carries no term.
  r->no_quad = 1;
  r->obj_offset = MIP_NO_BOUND;
  r->miqcp_strategy = kParamMiqcpstrat.get(env);
  r->base_rows = -1;
  r->record_bound = r->other_root_bound = r->bound_floor = MIP_NO_BOUND;
  r->root_obj_latest = r->root_bound_after_cuts = MIP_NO_BOUND;
  r->estimate_reference = MIP_NO_VALUE;
  r->pending_cutoff = MIP_NO_VALUE;
  r->injected_value = MIP_NO_VALUE;
  r->node_in_progress = 0;
}

// a*b for the corner products of the quadratic bound: 0 when a factor is 0,
// +-1e20 when a factor is infinite.
double corner_product(double a, double b) {
  if (a == 0.0 || b == 0.0) return 0.0;
  if (std::fabs(a) >= kInfinite || std::fabs(b) >= kInfinite) return (a > 0) == (b > 0) ? kInfinite : -kInfinite;
  return a * b;
}

// Adds the quadratic objective's least value over the box to bound; -1e75
// when it is unbounded below.
double quadratic_part(const Problem *lp, double s, double bound, TickCounter *ticks) {
  const QMatrix *q = lp->qp ? lp->qp->qmat : nullptr;
  if (!q) return bound;
  const LpData *d = lp->data;
  const int32_t n = d->ncols;
  if (q->separable) {
    for (int32_t j = 0; q->diag && j < n && bound > MIP_NO_BOUND; ++j) {
      const double v = s * q->diag[j];
      const double l = d->lb[j], u = d->ub[j];
      if (v > 0) {
        const double x = l > 0 ? l : u < 0 ? u : 0.0;
        bound += 0.5 * v * x * x;
      } else if (v < 0) {
        if (l <= -kInfinite || u >= kInfinite) {
          bound = MIP_NO_BOUND;
        } else {
          const double x = std::fmax(std::fabs(l), std::fabs(u));
          bound += 0.5 * v * x * x;
        }
      }
    }
    tick_add(ticks, 3 * static_cast<uint64_t>(n) + 1);
    return bound;
  }
  uint64_t work = 1;
  for (int32_t j = 0; q->qbeg && j < n && bound > MIP_NO_BOUND; ++j) {
    work += 6;
    for (int64_t k = q->qbeg[j]; k < q->qbeg[j] + q->qcnt[j]; ++k) {
      work += 4;
      const int32_t i = q->qind[k];
      const double v = s * q->qval[k];
      if (v == 0.0) continue;
      const double c[4] = {corner_product(d->lb[j], d->lb[i]), corner_product(d->lb[j], d->ub[i]),
                           corner_product(d->ub[j], d->lb[i]), corner_product(d->ub[j], d->ub[i])};
      double w = c[0];
      for (double x : c) w = v > 0 ? std::fmin(w, x) : std::fmax(w, x);
      if ((v > 0 && w <= -kInfinite) || (v < 0 && w >= kInfinite)) {
        bound = MIP_NO_BOUND;
        break;
      }
      bound += 0.5 * v * w;
    }
  }
  tick_add(ticks, work);
  return bound;
}

// The slots of the row-wise form of the matrix.
constexpr MipSlotId kRowwiseSlots[] = {MIP_SLOT_ROW_BEGINS, MIP_SLOT_ROW_ENDS,  MIP_SLOT_ROW_FULL_ENDS,
                                       MIP_SLOT_ROW_INDICES, MIP_SLOT_ROW_VALUES, MIP_SLOT_ROW_NORMS,
                                       MIP_SLOT_ROWWISE_A,  MIP_SLOT_ROWWISE_B, MIP_SLOT_ROWWISE_C,
                                       MIP_SLOT_ROWWISE_D};

void release_slot(Environment *env, MipSolveRecord *r, MipSlotId id) {
  if (r->slots) mipdata_slot_release(env, &r->slots->slot[id], id);
}

// The registered kinds of component, in walk order. Registration happens
// while the library loads, before any record is made and any thread runs;
// afterwards the list is only read.
constexpr int kMaxComponentKinds = 32;
struct ComponentKinds {
  const MipSolveComponentOps *ops[kMaxComponentKinds];
  int count;
};
ComponentKinds &component_kinds() {
  static ComponentKinds kinds{};
  return kinds;
}

// One component of each registered kind, each with the data its create
// operation makes; the first failing status.
int attach_components(Environment *env, Problem *lp, MipSolveRecord *r) {
  const ComponentKinds &k = component_kinds();
  MipSolveComponent **tail = &r->components;
  for (int i = 0; i < k.count; ++i) {
    auto *c = static_cast<MipSolveComponent *>(mem_calloc(1, sizeof(MipSolveComponent)));
    if (!c) return ZRVERR_NO_MEMORY;
    c->ops = k.ops[i];
    *tail = c;
    tail = &c->next;
    if (c->ops->create)
      if (int st = c->ops->create(env, lp, r, &c->data)) return st;
  }
  return 0;
}

// Every component releases its part, the last in order first, then the
// nodes go.
void release_components(Environment *env, MipSolveRecord *r, TickCounter *ticks) {
  MipSolveComponent *list[kMaxComponentKinds];
  int count = 0;
  for (MipSolveComponent *c = r->components; c && count < kMaxComponentKinds; c = c->next) list[count++] = c;
  while (count > 0) {
    MipSolveComponent *c = list[--count];
    if (c->ops->release) c->ops->release(env, r, c->data, ticks);
  }
  while (MipSolveComponent *c = r->components) {
    r->components = c->next;
    mem_free(&c);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Cut strategy.

void mipdata_cut_levels_from_params(Environment *env, MipCutLevels *c) {
  c->covers = kParamCovers.get(env);
  c->bqp_cuts = kParamBqpcuts.get(env);
  c->cliques = kParamCliques.get(env);
  c->flow_covers = kParamFlowcovers.get(env);
  c->flow_paths = kParamFlowpaths.get(env);
  c->implied_bounds = kParamImplbd.get(env);
  c->local_implied = kParamLocalimplbd.get(env);
  c->gub_covers = kParamGubcovers.get(env);
  c->gomory = kParamFraccuts.get(env);
  c->disjunctive = kParamDisjcuts.get(env);
  c->mir = kParamMircuts.get(env);
  c->local_covers = kParamLocalCoverCuts.get(env);
  c->tightening = kParamTightenCuts.get(env);
  c->objective_disjunction = kParamObjectiveDisjunctionCuts.get(env);
  c->zero_half = kParamZerohalfcuts.get(env);
  c->mcf = kParamMcfcuts.get(env);
  c->lift_project = kParamLandpcuts.get(env);
  // Both families on their own levels -1 or 1 let the two share their proofs.
  auto plain = [](int32_t v) { return v != 0 && v < 2; };
  c->proof_level = plain(c->covers) && plain(c->mir) ? -1 : 0;
  c->local_implied_factor = c->local_implied == 3 ? 0.01 : c->local_implied == 2 ? 0.05 : 1.0;
  if (kParamMipemphasis.get(env) != kEmphasisBestBound) return;
  int32_t *promoted[] = {&c->covers,      &c->cliques,     &c->flow_covers, &c->flow_paths,
                         &c->implied_bounds, &c->gub_covers, &c->gomory,     &c->mir,
                         &c->local_covers, &c->tightening, &c->objective_disjunction, &c->zero_half,
                         &c->mcf,         &c->lift_project};
  for (int32_t *f : promoted)
    if (*f == 0) *f = 2;
  if (c->covers == 2 && c->mir == 2) c->proof_level = 1;
}

int32_t mipdata_probing_level_from_params(Environment *env) {
  const int32_t probe = kParamProbe.get(env);
  return probe == 0 && kParamMipemphasis.get(env) == kEmphasisBestBound ? 3 : probe;
}

// ---------------------------------------------------------------------------
// Creation and release.

MipSolveRecord *mipdata_solve_record_create(Environment *env, Problem *lp, int *status) {
  int st = 0;
  if (!lp_is_valid(lp) || !lp->data) {
    if (status) *status = ZRVERR_NULL_POINTER;
    return nullptr;
  }
  auto *r = static_cast<MipSolveRecord *>(mem_calloc(1, sizeof(MipSolveRecord)));
  if (!r) {
    if (status) *status = ZRVERR_NO_MEMORY;
    return nullptr;
  }
  mip_settings_read(env, &r->settings);
  mipdata_cut_levels_from_params(env, &r->cut);
  r->probing_level = mipdata_probing_level_from_params(env);
  set_start_values(env, lp, r);
  st = mipdata_slots_create(&r->slots);
  if (!st) st = lock_rw_init(env, &r->lock);
  if (!st) st = attach_components(env, lp, r);
  if (st) {
    mipdata_solve_record_free(env, &r);
    if (status) *status = st;
    return nullptr;
  }
  if (status) *status = 0;
  return r;
}

void mipdata_solve_record_clear(Environment *env, MipSolveRecord *r) {
  if (!r) return;
  for (MipSlotId s : kRowwiseSlots) release_slot(env, r, s);
  r->rw_cols = r->rw_rows = -1;
  r->rw_nnz = r->rw_entries = -1;
  release_slot(env, r, MIP_SLOT_DOMINANCE);
  release_slot(env, r, MIP_SLOT_VARLOCKS);
  for (MipSlotId s : {MIP_SLOT_NOGOOD_DATA, MIP_SLOT_NOGOOD_POOL, MIP_SLOT_NOGOOD_INDEX, MIP_SLOT_NOGOOD_BEGINS,
                      MIP_SLOT_NOGOOD_INDICES, MIP_SLOT_NOGOOD_VALUES, MIP_SLOT_ROWCLASS_A, MIP_SLOT_ROWCLASS_B,
                      MIP_SLOT_CTYPES, MIP_SLOT_CTYPES_EXT})
    release_slot(env, r, s);
  mem_free(&r->glob_lb);
  mem_free(&r->glob_ub);
  mem_free(&r->row_flags);
  release_slot(env, r, MIP_SLOT_INT_ARRAY);
  release_slot(env, r, MIP_SLOT_RC_ROW);
  release_slot(env, r, MIP_SLOT_IMPLICATIONS);
  for (MipSlotId s : {MIP_SLOT_COVER_ENUM, MIP_SLOT_LATTICE, MIP_SLOT_GUBLINKS, MIP_SLOT_CONE, MIP_SLOT_BQP,
                      MIP_SLOT_ROW_DOUBLES})
    release_slot(env, r, s);
  stats_free(&r->work_stats[0]);
  stats_free(&r->work_stats[1]);
  r->run_record = nullptr;
}

void mipdata_solve_record_free(Environment *env, MipSolveRecord **rec) {
  if (!rec || !*rec) return;
  MipSolveRecord *r = *rec;
  {
    // Out of the host's progress query's reach first.
    AsyncReachUnlink unlink;
    *rec = nullptr;
  }
  TickCounter *ticks = lp_ticks(env);
  // The owners' parts go first: the node log, the search's records (tree,
  // root node, pseudo-costs, root bounds, cut pools, ...) and the run's
  // incumbent state and pool.
  release_components(env, r, ticks);
  release_slot(env, r, MIP_SLOT_MCF);
  mipdata_solve_record_clear(env, r);
  mipstart_free_retained(r);
  if (r->bestbound) mipdata_bestbound_free(&r->bestbound);
  if (r->slots) mipdata_slots_free(env, &r->slots);
  lock_rw_destroy(&r->lock);
  mem_free(&r);
  tick_add(ticks, 1);
}

IncumbentState *mipdata_solve_record_incumbent(const MipSolveRecord *rec) { return rec ? rec->incumbent : nullptr; }

MipRunCounters *mipdata_solve_record_counters(MipSolveRecord *rec) { return rec ? &rec->counters : nullptr; }

// ---------------------------------------------------------------------------
// Components.

void mip_solve_component_register(const MipSolveComponentOps *ops) {
  ComponentKinds &k = component_kinds();
  if (!ops || k.count >= kMaxComponentKinds) return;
  for (int i = 0; i < k.count; ++i)
    if (k.ops[i] == ops) return;
  int at = k.count;
  while (at > 0 && k.ops[at - 1]->order > ops->order) {
    k.ops[at] = k.ops[at - 1];
    --at;
  }
  k.ops[at] = ops;
  ++k.count;
}

MipSolveComponent *mip_solve_component_find(const MipSolveRecord *rec, const MipSolveComponentOps *ops) {
  for (MipSolveComponent *c = rec ? rec->components : nullptr; c; c = c->next)
    if (c->ops == ops) return c;
  return nullptr;
}

void *mip_solve_component_data(const MipSolveRecord *rec, const MipSolveComponentOps *ops) {
  const MipSolveComponent *c = mip_solve_component_find(rec, ops);
  return c ? c->data : nullptr;
}

// ---------------------------------------------------------------------------
// Trivial objective bound.

double mipdata_trivial_bound(Environment *env, const Problem *lp) {
  if (!lp_is_valid(lp) || !lp->data) return MIP_NO_BOUND;
  const LpData *d = lp->data;
  const double s = d->objsense < 0 ? -1.0 : 1.0;
  const int32_t n = d->ncols;
  TickCounter *ticks = lp_ticks(env);
  double bound = s * d->objoffset;
  int32_t visited = 0;
  for (int32_t j = 0; j < n; ++j, ++visited) {
    const double c = s * d->obj[j];
    if (c == 0.0) continue;
    // A semi-continuous or semi-integer column may also sit at 0 (its
    // bounds may both be negative, or both positive).
    const char t = d->ctype ? d->ctype[j] : 'C';
    const bool semi = t == 'S' || t == 'N';
    const double side = c > 0 ? (semi ? std::fmin(d->lb[j], 0.0) : d->lb[j])
                              : (semi ? std::fmax(d->ub[j], 0.0) : d->ub[j]);
    if (std::fabs(side) >= kInfinite) {
      bound = MIP_NO_BOUND;
      ++visited;
      break;
    }
    bound += c * side;
  }
  tick_add(ticks, 2 * static_cast<uint64_t>(visited) + 1);
  if (bound > MIP_NO_BOUND) bound = quadratic_part(lp, s, bound, ticks);
  return bound;
}

// ---------------------------------------------------------------------------
// Set-up.

int mipdata_solve_state_setup(Environment *env, Problem *lp, int32_t kind, int32_t flags,
                              const MipSolveRecord *parent) {
  if (!lp_is_valid(lp) || !lp->mip || !lp->data) return ZRVERR_NULL_POINTER;
  MipData *mip = lp->mip;
  if (mip->solve && mip->solve->kind == kind && kind == 0 && (flags & 1)) {
    // A kept record runs with this call's settings.
    mip_settings_read(env, &mip->solve->settings);
    return 0;
  }
  mipdata_solve_record_free(env, &mip->solve);
  int st = 0;
  MipSolveRecord *r = mipdata_solve_record_create(env, lp, &st);
  if (!r) return st;
  r->kind = kind;
  mip->solve = r;
  // A record made from another (a presolve of the problem that record
  // searched) counts on from it: the progress read on the new record never
  // falls below the solve's so far.
  if (parent) {
    r->node_offset = parent->node_offset + parent->counters.nodes_done;
    r->iter_offset = parent->iter_offset + parent->counters.lp_iterations;
  }
  r->bestbound = mipdata_bestbound_create(&st);
  if (!st && r->bestbound) {
    const double bound = mipdata_trivial_bound(env, lp);
    if (bound > MIP_NO_BOUND) mipdata_bestbound_fill(r->bestbound, bound);
  }
  for (MipSolveComponent *c = r->components; !st && c; c = c->next)
    if (c->ops->setup) st = c->ops->setup(env, lp, r, c->data, parent);
  if (st) mipdata_solve_record_free(env, &mip->solve);
  return st;
}

// ---------------------------------------------------------------------------
// Run summary.

void mip_run_summary_reset(MipRunSummary *s) {
  if (!s) return;
  MipRunSummary kept = *s;
  *s = MipRunSummary{};
  s->bound = MIP_NO_BOUND;
  s->search_method = kept.search_method;
  s->pump_setting = kept.pump_setting;
  s->probing = kept.probing;
  s->heur_freq = kept.heur_freq;
  s->rins_freq = kept.rins_freq;
  s->reliability_threshold = kept.reliability_threshold;
  s->cut_passes = kept.cut_passes;
  for (int k = 0; k < 10; ++k) s->int_settings[k] = kept.int_settings[k];
  for (int k = 0; k < 4; ++k) s->real_settings[k] = kept.real_settings[k];
  for (int k = 0; k < 13; ++k) s->cut_settings[k] = kept.cut_settings[k];
}

void mip_run_summary_add_tree(MipRunSummary *s, int32_t threads, double a, double b) {
  if (!s) return;
  if (s->thread_count == 0) {
    s->thread_count = threads;
    s->sums[0] = a;
    s->sums[1] = b;
  } else {
    s->sums[0] += a;
    s->sums[1] += b;
  }
}

// ---------------------------------------------------------------------------
// LP statistics and the injected value.

void mipdata_lpalg_stats_add(MipSolveRecord *r, int32_t a, uint64_t work, int64_t second) {
  if (!r || a < 0 || a >= MIP_LPALG_COUNT) return;
  r->lpalg.solves[a] += 1;
  r->lpalg.work[a] += work;
  r->lpalg.second[a] += second;
}

void mipdata_lpalg_stats_merge(MipSolveRecord *r, const MipSolveRecord *o) {
  if (!r || !o || r == o) return;
  for (int32_t a = 0; a < MIP_LPALG_COUNT; ++a) {
    if (o->lpalg.solves[a] > r->lpalg.solves[a]) r->lpalg.solves[a] = o->lpalg.solves[a];
    if (o->lpalg.work[a] > r->lpalg.work[a]) r->lpalg.work[a] = o->lpalg.work[a];
    if (o->lpalg.second[a] > r->lpalg.second[a]) r->lpalg.second[a] = o->lpalg.second[a];
  }
}

double mipdata_lpalg_avg_first(const MipSolveRecord *r, int32_t a, double extra) {
  if (!r || a < 0 || a >= MIP_LPALG_COUNT) return MIP_NO_VALUE;
  const double count = static_cast<double>(r->lpalg.solves[a]) + extra;
  return count > 0 ? static_cast<double>(r->lpalg.work[a]) / count : MIP_NO_VALUE;
}

double mipdata_lpalg_avg_second(const MipSolveRecord *r, int32_t a) {
  if (!r || a < 0 || a >= MIP_LPALG_COUNT || r->lpalg.solves[a] <= 0) return MIP_NO_VALUE;
  return static_cast<double>(r->lpalg.second[a]) / static_cast<double>(r->lpalg.solves[a]);
}

int mip_async_inject_value(Environment *env, MipSolveRecord *r, double value) {
  if (!r) return 0;
  const bool locked = lock_rw_write(env, &r->lock) == 0;
  r->injected_value = value;
  if (locked) lock_rw_unlock(&r->lock);
  return 0;
}

// ---------------------------------------------------------------------------
// What the record answers to the code below it.
namespace {
struct InstallAnswers {
  InstallAnswers() {
    // Beside the open nodes the caller counts: the node in process. (The
    // node log keeps no open nodes of its own yet.)
    mip_solve_nodes_open_hook = [](const MipSolveRecord *r) { return int64_t{r->node_in_progress}; };
    env_free_mip_solve_states_hook = mipdata_solve_state_free;
  }
} install_answers;
}  // namespace
