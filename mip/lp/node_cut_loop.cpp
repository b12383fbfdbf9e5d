// The node cut loop: family enabling, rounds of family search with trial
// LPs, keeping cuts as rows, re-solve and classification.
#include "mip/lp/node_cut_loop.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "mip/ext/cone_data.h"
#include "mip/ext/mipquad.h"
#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/lp/node_local_lists.h"
#include "mip/lp/lp_solve.h"
#include "mip/lp/separation_round.h"
#include "mip/run/control_record.h"
#include "mip/run/worker_context.h"
#include "mip/data/mip_data.h"
#include "mip/pool/solution_pool.h"
#include "mip/run/solve_record.h"
#include "model/edit.h"
#include "model/problem.h"
#include "runtime/core.h"
#include "runtime/errors.h"
#include "runtime/params.h"
#include "solution/query.h"

MipNodeCutHooks mip_node_cut_hooks = {};

namespace {

// The families the loop treats apart.
constexpr int32_t kMir = cut_type_code(CutType::Mir);
constexpr int32_t kImplied = cut_type_code(CutType::ImpliedBounds);
constexpr int32_t kLocalImplied = cut_type_code(CutType::LocalImplied);
constexpr int32_t kBqp = cut_type_code(CutType::Bqp);
constexpr int32_t kLocalCovers = cut_type_code(CutType::LocalCovers);

constexpr double kSatisfiedTolerance = 0.010000000000000002;
constexpr double kNoGrowth = 1e75;
constexpr int32_t kBasic = 1;

bool lp_optimal(const Problem *lp) { return lp->solstat == ZRV_STAT_OPTIMAL || lp->solstat == ZRV_STAT_OPTIMAL_INFEAS; }

// Without an installed classification: from the LP status and the
// fractional integer columns of the control record's solution.
int classify_plain(Problem *mip_problem, Problem *lp, MipData *mip, int32_t *outcome) {
  MipControl *control = mip->control;
  const int32_t s = lp->solstat;
  if (s == ZRV_STAT_INFEASIBLE) {
    *outcome = MIP_NODE_INFEASIBLE;
  } else if (s == ZRV_STAT_OBJECTIVE_LIMIT || s == ZRV_STAT_DUAL_OBJECTIVE_LIMIT) {
    *outcome = MIP_NODE_CUTOFF;
  } else if (lp_optimal(lp)) {
    int32_t frac = 0;
    const char *ctype = mip_problem && mip_problem->data ? mip_problem->data->ctype : nullptr;
    if (ctype && control->node_x) {
      const int32_t n = std::min(control->ncols, mip_problem->data->ncols);
      for (int32_t j = 0; j < n; ++j) {
        if (ctype[j] == 'C') continue;
        const double v = control->node_x[j];
        if (std::fabs(v - std::floor(v + 0.5)) > control->epint) ++frac;
      }
    }
    control->frac_count = frac;
    *outcome = frac ? MIP_NODE_FRACTIONAL : MIP_NODE_INTEGRAL;
  } else {
    control->frac_count = 1;
    *outcome = MIP_NODE_NOT_SOLVED;
  }
  return 0;
}

// The cut kernel of a family search, freed when the search ends.
struct KernelHold {
  CutKernelWork *kernel = nullptr;
  KernelHold() = default;
  KernelHold(const KernelHold &) = delete;
  KernelHold &operator=(const KernelHold &) = delete;
  ~KernelHold() {
    if (kernel && mip_node_cut_hooks.kernel_free) mip_node_cut_hooks.kernel_free(&kernel);
  }
};

struct Loop {
  MipWorker *w;         // the worker: its environment, problems, solve record, node LP, LP context
  MipControl *control;  // the control record of the worker's MIP data
  int32_t lp_alg;
  int64_t *iterations;
  double *obj;
  int32_t *outcome;
  CutPoolSet *set;
  int32_t trial_mode;   // hidden 2141
  int32_t special_mir;  // the special MIR rule applies this call
  bool quad;            // the node LP carries linearised products (BQP cuts apply)
};

int classify(Loop &L) {
  if (mip_node_cut_hooks.classify)
    return mip_node_cut_hooks.classify(L.w->env, L.w->solve, L.w->lp, L.w->mip, &L.w->lp_ctx, L.outcome);
  return classify_plain(L.w->mip_problem, L.w->lp, L.w->mip, L.outcome);
}

int solve_and_classify(Loop &L) {
  const char *ctype = L.w->mip_problem && L.w->mip_problem->data ? L.w->mip_problem->data->ctype : nullptr;
  if (int st = mip_solve_lp(L.w->env, L.w->solve, L.w->lp, L.w->mip, &L.w->lp_ctx, ctype, L.lp_alg, nullptr,
                            L.iterations, nullptr, L.obj, L.control->node_x))
    return st;
  return classify(L);
}

double pseudocost_min(Environment *env, MipSolveRecord *solve) {
  return mip_node_cut_hooks.pseudocost_min_average ? mip_node_cut_hooks.pseudocost_min_average(env, solve) : 0.0;
}

// Whether a trial's objective gain and infeasibility drop keep the cuts.
bool trial_gain_keeps(Loop &L, int32_t a, bool special, double old_obj, double new_obj, int32_t old_inf,
                      int32_t new_inf, int32_t outcome) {
  if (outcome == MIP_NODE_INTEGRAL || a <= 1) return true;
  double t = 5e-4 * (std::fabs(old_obj) + std::fabs(new_obj) + 1.0);
  const double m = pseudocost_min(L.w->env, L.w->solve);
  if (a == 3) t = std::max(t, 10.0 * m);
  else if (special) t = std::max(t, m);
  if (new_obj - old_obj > t) return true;
  return a <= 2 && !special && old_inf - new_inf > 9;
}

// The basis of the LP before a trial, in the control record's save area.
int save_basis(Loop &L) {
  MipControl *c = L.control;
  const int32_t n = L.w->lp->data->ncols, m = L.w->lp->data->nrows;
  if (!c->basis_save_cstat || n > c->ncols) {
    const uint64_t bytes = 4 * static_cast<uint64_t>(std::max(1, std::max(n, c->ncols)));
    void *p = c->basis_save_cstat ? mem_realloc(c->basis_save_cstat, bytes) : mem_alloc(bytes);
    if (!p) return 1001;
    c->basis_save_cstat = static_cast<int32_t *>(p);
  }
  if (!c->basis_save_rstat || c->basis_save_rows < m) {
    const uint64_t bytes = 4 * static_cast<uint64_t>(std::max(1, m));
    void *p = c->basis_save_rstat ? mem_realloc(c->basis_save_rstat, bytes) : mem_alloc(bytes);
    if (!p) return 1001;
    c->basis_save_rstat = static_cast<int32_t *>(p);
    c->basis_save_rows = m;
  }
  return query_get_base(L.w->env, L.w->lp, c->basis_save_cstat, c->basis_save_rstat);
}

// Tries the family's new cuts (pool slots from `start` on) on the LP. Sets
// *pruned when the trial proved the node infeasible or cut off; leaves in
// the pool only the cuts to keep and the LP as it was.
int trial(Loop &L, int32_t start, bool special_mir_family, bool *pruned) {
  CutPool *pool = cutpool_set_get_pool(L.set, L.w->thread);
  if (!lp_has_basis(L.w->lp) || !pool || pool->count <= start) return 0;
  int32_t a = L.trial_mode;
  const bool special = special_mir_family;
  if (special) a = 3;
  if (a == 0) a = 1;
  if (int st = save_basis(L)) return st;
  const int32_t rows_before = L.w->lp->data->nrows;
  const double old_obj = *L.obj;
  const int32_t old_inf = L.control->frac_count;
  int st = cutpool_set_add_pool_rows_to_lp(L.w->env, L.w->lp, L.set, L.w->thread, start);
  if (!st) st = solve_and_classify(L);
  if (st) return st;
  const int32_t out = *L.outcome;
  const int32_t keep_cutoff = kParamKeepCutoffNodes.get(L.w->env);
  bool keep = false;
  if (out == MIP_NODE_INFEASIBLE || (out == MIP_NODE_CUTOFF && keep_cutoff == 0)) {
    *pruned = true;
  } else if (out == MIP_NODE_CUTOFF) {
    keep = true;
  } else if (lp_optimal(L.w->lp) && lp_has_basis(L.w->lp) && out != MIP_NODE_NOT_SOLVED) {
    keep = trial_gain_keeps(L, a, special, old_obj, *L.obj, old_inf, L.control->frac_count, out);
    if (keep) {
      // Cuts whose rows are basic in the trial LP do not bind: dropped.
      thread_local std::vector<int32_t> rstat, listed;
      const int32_t m = L.w->lp->data->nrows;
      rstat.resize(static_cast<size_t>(std::max(1, m)));
      listed.clear();
      if ((st = query_get_base(L.w->env, L.w->lp, nullptr, rstat.data()))) return st;
      for (int32_t s = start, row = rows_before; s < pool->count && row < m; ++s) {
        Cut *cut = nullptr;
        if (cutpool_get_cut(pool, s, &cut) || !cut || cut->tag < 0) continue;
        if (rstat[static_cast<size_t>(row)] == kBasic) listed.push_back(s);
        ++row;
      }
      if (!listed.empty() &&
          (st = cutpool_delete_list(L.w->env, pool, static_cast<int32_t>(listed.size()), listed.data())))
        return st;
    }
  }
  if (!keep && (st = cutpool_truncate(L.w->env, pool, start))) return st;
  // Back to the LP before the trial.
  const int32_t rows_now = L.w->lp->data->nrows;
  if (rows_now > rows_before && (st = chg_del_rows(L.w->env, L.w->lp, rows_before, rows_now - 1))) return st;
  if ((st = lp_copybase(L.w->env, L.w->lp, L.control->basis_save_cstat, L.control->basis_save_rstat))) return st;
  const int32_t trial_outcome = *L.outcome;
  if ((st = solve_and_classify(L))) return st;
  if (*pruned) *L.outcome = trial_outcome;
  return 0;
}

int run_callback(Loop &L, int32_t where, int32_t *pool_cuts, int32_t *local_cuts, int64_t *cut_budget,
                 int64_t *nnz_budget, int32_t *stop) {
  *pool_cuts = *local_cuts = 0;
  // The cones of a MIQCP searched in cone form are separated there too.
  const bool cones = mip_cone_data_of(L.w->solve) != nullptr;
  if (!mip_node_cut_hooks.cut_callback || (!L.control->cut_cb && !L.control->usercut_cb && !cones) || !L.set ||
      L.control->node_id == 0)
    return 0;
  int64_t nonzeros = 0;
  int st = mip_node_cut_hooks.cut_callback(L.w->env, L.w->solve, L.w->lp, L.w->mip, &L.w->lp_ctx, L.w->thread, where,
                                           pool_cuts, local_cuts, &nonzeros, stop);
  *cut_budget -= *local_cuts;
  *nnz_budget -= nonzeros;
  return st;
}

int local_implications(Loop &L, int32_t *found) {
  *found = 0;
  if (mip_node_cut_hooks.local_implications)
    return mip_node_cut_hooks.local_implications(L.w->env, L.w->solve, L.w->lp, L.w->mip, found);
  return mipdata_local_impl_useful_count(L.w->env, L.w->mip_problem, L.w->solve, L.control, found);
}

// The node's new local implications become rows; the loop's re-solve that
// follows classifies the LP with them.
int implication_rows(Loop &L, int32_t *rows) {
  *rows = 0;
  if (mip_node_cut_hooks.implication_rows)
    return mip_node_cut_hooks.implication_rows(L.w->env, L.w->solve, L.w->lp, L.w->mip, &L.w->lp_ctx, L.outcome,
                                               rows);
  int32_t removed = 0;
  return mipdata_local_impl_update_rows(L.w->env, L.w->mip_problem, L.w->solve, L.w->lp, L.control, rows, &removed);
}

int32_t family_level(const MipCutLevels &c, CutType family) {
  switch (family) {
    case CutType::Covers: return c.covers;
    case CutType::GubCovers: return c.gub_covers;
    case CutType::FlowCovers: return c.flow_covers;
    case CutType::Cliques: return c.cliques;
    case CutType::Mir: return c.mir;
    case CutType::FlowPaths: return c.flow_paths;
    case CutType::ImpliedBounds: return c.implied_bounds;
    case CutType::ZeroHalf: return c.zero_half;
    case CutType::Mcf: return c.mcf;
    case CutType::LocalCovers: return c.local_covers;
    case CutType::Tighten: return c.tightening;
    case CutType::LocalImplied: return c.local_implied;
    default: return -1;
  }
}

// Whether the solution-pool filters of the MIP problem hold a diversity
// filter (read without the set's lock, as the pool's own offers do).
bool has_diversity_filter(Problem *mip_problem) {
  PoolFilterSet **slot = solnpool_filter_slot(mip_problem, 0);
  const PoolFilterSet *f = slot ? *slot : nullptr;
  if (!f || !f->filters) return false;
  for (int32_t k = 0; k < f->count; ++k)
    if (f->filters[k] && f->filters[k]->kind == 1) return true;
  return false;
}

// The families of a node call: bits of the family mask.
int enable_families(Loop &L, int32_t allow, uint32_t *mask) {
  MipSolveRecord *solve = L.w->solve;
  const MipCutLevels &cut = solve->cut;
  *mask = 0;
  const int64_t passes = solve->summary.cut_passes;
  CutPool *fresh = L.set ? cutpool_set_get_pool(L.set, L.w->thread) : nullptr;
  const bool considered =
      passes != -1 && L.set && allow && cutpool_all_satisfied(L.w->env, fresh, L.control->node_x, kSatisfiedTolerance);
  if (!considered) {
    if (cut.local_implied > 2 && passes >= 0 && L.set && L.control->node_id != 0) {
      int32_t found = 0;
      if (int st = local_implications(L, &found)) return st;
      if (found > 0) *mask = cut_family_bit(CutType::LocalImplied);
    }
    return 0;
  }
  const double g = mip_node_cut_hooks.growth_average ? mip_node_cut_hooks.growth_average(L.w->env, solve) : kNoGrowth;
  const int32_t v = kParamCutFamilyAuto.get(L.w->env);
  const bool auto_test = v >= 0 && g > 0;
  L.special_mir = v > 1 && g > 0.2 && (cut.mir == 0 || cut.mir == 1);
  static constexpr CutType kAlways[] = {CutType::GubCovers,  CutType::Covers,        CutType::LocalCovers,
                                        CutType::Cliques,    CutType::ImpliedBounds, CutType::LocalImplied,
                                        CutType::FlowCovers, CutType::Mir,           CutType::FlowPaths,
                                        CutType::ZeroHalf,   CutType::Mcf,           CutType::Tighten};
  for (CutType f : kAlways)
    if (family_level(cut, f) > 1) *mask |= cut_family_bit(f);
  if (L.quad && cut.bqp_cuts > 1) *mask |= cut_family_bit(CutType::Bqp);
  // Other workers raise the count under the record's lock meanwhile.
  const int64_t nodes = __atomic_load_n(&solve->counters.nodes_done, __ATOMIC_RELAXED);
  if (auto_test) {
    for (CutType f : {CutType::Covers, CutType::ImpliedBounds, CutType::Tighten})
      if (family_level(cut, f) == 0) mip_cut_family_frequency_test(nodes, solve->sep_fails, cut_type_code(f), mask);
    if (cut.local_implied == 1 && lp_has_basis(L.w->lp)) {
      uint32_t m = 0;
      mip_cut_family_frequency_test(nodes, solve->sep_fails, kLocalImplied, &m);
      if (m) {
        int32_t found = 0;
        if (int st = local_implications(L, &found)) return st;
        if (found > 0) *mask |= m;
      }
    }
    if (L.special_mir) mip_cut_family_frequency_test(nodes, solve->sep_fails, kMir, mask);
    if (L.quad && cut.bqp_cuts == 0) mip_cut_family_frequency_test(nodes, solve->sep_fails, kBqp, mask);
  }
  // The separator starts this node afresh.
  if (*mask & cut_family_bit(CutType::Bqp)) L.control->bqp_marker = -1;
  const bool any = *mask != 0;
  if (any && cutpool_live_count(solve->reserve_cut_pool) > 0) *mask |= cut_family_bit(CutType::Reserve);
  if (cutpool_live_count(solve->user_cut_pool) > 0 && (kParamUserPoolRescan.get(L.w->env) != 1 || any))
    *mask |= cut_family_bit(CutType::ModelTable);
  if (kParamPoolGapSearch.get(L.w->env) != 0 && has_diversity_filter(L.w->mip_problem))
    *mask |= cut_family_bit(CutType::Pool);
  return 0;
}

uint32_t bit(int32_t f) { return 1u << f; }

// The work the rounds of a node that separate the products' cuts may take
// together, in ticks: a few times what a node LP has cost on average.
constexpr uint64_t kBqpNodeLpMultiple = 4;
uint64_t bqp_tick_budget(MipSolveRecord *solve) {
  const uint64_t lp_ticks = __atomic_load_n(&solve->nodelp_ticks, __ATOMIC_RELAXED);
  const int64_t nodes = __atomic_load_n(&solve->counters.nodes_done, __ATOMIC_RELAXED);
  return kBqpNodeLpMultiple * (lp_ticks / static_cast<uint64_t>(std::max<int64_t>(1, nodes)));
}

// At the end of a node's loop the products' local cuts whose rows are basic
// (they do not bind at the node's optimum) leave the LP and the node's list
// of local cuts, so that its children do not inherit them; the LP is then
// solved again (at once: its basis stays optimal).
int purge_basic_bqp_rows(Loop &L) {
  Environment *env = L.w->env;
  Problem *lp = L.w->lp;
  LocalCutList *list = L.control->node_cuts;
  const int32_t count = mipdata_local_cut_count(list);
  if (count == 0 || !list->rows || !list->cut_indices->pool || !lp_optimal(lp) || !lp_has_basis(lp)) return 0;
  if (*L.outcome != MIP_NODE_FRACTIONAL && *L.outcome != MIP_NODE_INTEGRAL) return 0;
  const int32_t m = lp->data->nrows;
  thread_local std::vector<int32_t> rstat, marks;
  rstat.assign(static_cast<size_t>(std::max(1, m)), 0);
  marks.assign(static_cast<size_t>(std::max(1, m)), 0);
  if (int st = query_get_base(env, lp, nullptr, rstat.data())) return st;
  CutIndexList *slots = list->cut_indices;
  int32_t kept = 0, dropped = 0;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t row = list->rows[k], slot = slots->entries[k];
    int32_t type = -1, nnz = 0;
    const bool drop = row >= 0 && row < m && rstat[static_cast<size_t>(row)] == kBasic &&
                      cutpool_read_cut(env, slots->pool, slot, &type, nullptr, &nnz, nullptr, nullptr, nullptr,
                                       nullptr) == 0 &&
                      type == kBqp;
    if (drop) {
      marks[static_cast<size_t>(row)] = 1;
      ++dropped;
      continue;
    }
    list->rows[kept] = row;
    slots->entries[kept] = slot;
    ++kept;
  }
  if (dropped == 0) return 0;
  slots->count = kept;
  if (int st = mip_node_delete_marked_rows(env, lp, L.control, marks.data(), env_counter(env))) return st;
  return solve_and_classify(L);
}

}  // namespace

int64_t lp_nonzero_count(const Problem *lp) {
  if (!lp || !lp->data || lp->data->ncols <= 0) return 0;
  // Columns keep spare room behind their entries, so the end of the last
  // column overstates the count: the lengths are summed.
  const LpData *d = lp->data;
  int64_t n = 0;
  for (int32_t j = 0; j < d->ncols; ++j) n += d->matcnt[j];
  return n;
}

void mip_cut_family_frequency_test(int64_t node_count, const int64_t *failures, int32_t family, uint32_t *mask) {
  if (!failures || !mask || family < 0 || family >= CUT_TYPE_COUNT) return;
  // Other workers of an opportunistic search update the counts meanwhile.
  const int64_t every = __atomic_load_n(&failures[family], __ATOMIC_RELAXED) / 10 + 1;
  if (node_count % every == 0) *mask |= 1u << family;
}

int mip_cut_progress_test(Environment *env, MipSolveRecord *solve, int32_t special_mir, int32_t prev_outcome,
                          int32_t prev_infeasible, int32_t infeasible, double prev_obj, double obj) {
  double t = 5e-4 * (std::fabs(prev_obj) + std::fabs(obj) + 1.0);
  const double m = pseudocost_min(env, solve);
  int32_t a = kParamCutTrial.get(env);
  if (special_mir && a < 3) {
    a = 3;
    t = std::max(t, m);
  } else if (a > 2) {
    t = std::max(t, 10.0 * m);
  }
  if (obj - prev_obj > t) return 1;
  if (a <= 2 && prev_infeasible - infeasible > 9) return 1;
  return prev_outcome == MIP_NODE_INTEGRAL ? 1 : 0;
}

int mip_node_cut_loop(MipWorker *w, BbNode *node, int32_t allow_separation, int32_t lp_alg, int64_t *iterations,
                      double *obj, int32_t *outcome) {
  (void)node;
  if (!w) return 1004;
  Environment *env = w->env;
  Problem *mip_problem = w->mip_problem, *lp = w->lp;
  MipSolveRecord *solve = w->solve;
  MipData *mip = w->mip;
  MipLpContext *ctx = &w->lp_ctx;
  const int32_t thread = w->thread, worker = w->index;
  if (!env || !solve || !lp || !lp->data || !mip || !mip->control || !iterations || !obj || !outcome) return 1004;
  if (!lp_is_valid(mip_problem)) return ZRVERR_NO_PROBLEM;
  Loop L{w, mip->control, lp_alg, iterations, obj, outcome, solve->cut_pools, kParamCutTrial.get(env), 0,
         qp_mip_record_flag(lp) != 0};
  // Implication candidates hold at this node only: none comes in from an
  // earlier node and none is left behind, on every way out.
  struct ClearCandidates {
    MipControl *control;
    ~ClearCandidates() { mipdata_impl_cand_clear(control->impl_candidates); }
  } clear_candidates{L.control};
  mipdata_impl_cand_clear(L.control->impl_candidates);
  uint32_t mask = 0;
  if (int st = enable_families(L, allow_separation, &mask)) return st;

  const int32_t per_call = param_int(env, ZRV_PARAM_EACHCUTLIM);
  const int32_t aggr = param_int(env, ZRV_PARAM_AGGCUTLIM);
  const int32_t fc = solve->cut.flow_covers, mir = solve->cut.mir;
  const int32_t mir_mode = fc == 2 && mir == 2 ? 3 : fc == 2 ? 1 : 2;
  bool first = true, stop_separating = false;
  int32_t last_family = -1, prev_outcome = *outcome, prev_inf = L.control->frac_count;
  double prev_obj = *obj;
  TickCounter *ticks = env_counter(env);
  const uint64_t ticks_at_start = ticks ? ticks->count : 0;
  const uint64_t bqp_budget = bqp_tick_budget(solve);
  bool bqp_ran = false;
  int st = 0;
  while (true) {
    int64_t cut_budget = int64_t(solve->cut_limit) - lp->data->nrows;
    int64_t nnz_budget = solve->lp_nz_limit - lp_nonzero_count(lp);
    if (!first && last_family >= 0) {
      // At the very aggressive BQP level the separator's own state decides:
      // it goes on while its last round found cuts.
      const bool goes_on = last_family == kBqp && L.quad && solve->cut.bqp_cuts == 3
                               ? L.control->bqp_marker == 0
                               : mip_cut_progress_test(env, solve, L.special_mir && last_family == kMir, prev_outcome,
                                                       prev_inf, L.control->frac_count, prev_obj, *obj) != 0;
      if (!goes_on) mask &= ~bit(last_family);
    }
    prev_outcome = *outcome;
    prev_inf = L.control->frac_count;
    prev_obj = *obj;

    int32_t cb_pool = 0, cb_local = 0, cb_stop = 0;
    if ((st = run_callback(L, 106, &cb_pool, &cb_local, &cut_budget, &nnz_budget, &cb_stop))) break;
    if (cb_stop || lp->data->nrows >= solve->lp_row_limit) stop_separating = true;
    if (stop_separating) mask = 0;

    int32_t pool_added = cb_pool, local_added = cb_local, bqp_added = 0;
    bool pruned = false, implications = false;
    if (!pool_added && !local_added && mask && L.set) {
      const int32_t start_family = (mask & bit(kImplied))        ? kImplied
                                   : (mask & bit(kLocalImplied)) ? kLocalImplied
                                                                 : kImplied;
      CutPool *fresh = cutpool_set_get_pool(L.set, thread);
      // One cut kernel serves the whole family search; it is freed on every
      // way out of the search.
      KernelHold kernel;
      if (mip_node_cut_hooks.kernel_create && mip_node_cut_hooks.kernel_free &&
          (st = mip_node_cut_hooks.kernel_create(&kernel.kernel, mip_problem, lp, solve)))
        break;
      for (int32_t visit = 0, f = start_family; visit < CUT_TYPE_COUNT && !st; ++visit) {
        if (visit > 0) {
          f = visit - 1;
          if (f >= start_family) ++f;
          if (f >= CUT_TYPE_COUNT) break;
        }
        if (!(mask & bit(f))) continue;
        const int32_t start = fresh ? fresh->count : 0;
        uint32_t family_bits = bit(f);
        // Workers of an opportunistic search share these counts.
        if (first) __atomic_fetch_add(&solve->sep_fails[f], 1, __ATOMIC_RELAXED);
        if (f == kImplied && (mask & bit(kLocalImplied))) {
          family_bits |= bit(kLocalImplied);
          mask &= ~bit(kLocalImplied);
          if (first) __atomic_fetch_add(&solve->sep_fails[kLocalImplied], 1, __ATOMIC_RELAXED);
        }
        MipSepRound round{};
        round.env = env;
        round.mip_problem = mip_problem;
        round.solve = solve;
        round.lp = lp;
        round.mip = mip;
        round.ctx = ctx;
        round.x = L.control->node_x;
        round.kernel = kernel.kernel;
        round.thread = thread;
        round.worker = worker;
        round.per_call_limit = per_call;
        round.aggr_limit = aggr;
        round.mir_mode = mir_mode;
        round.mask = family_bits;
        round.cut_budget = cut_budget;
        round.nonzero_budget = nnz_budget;
        const int64_t budget_before = cut_budget;
        st = mip_separation_round(&round);
        cut_budget = round.cut_budget;
        nnz_budget = round.nonzero_budget;
        if (st) break;
        last_family = f;
        int32_t kept = 0;
        const bool local_family = f == kBqp || f == kLocalCovers;
        if (f == kBqp) bqp_ran = true;
        if (local_family) {
          kept = static_cast<int32_t>(budget_before - cut_budget);
          if (kept <= 0) continue;
          local_added += kept;
          if (f == kBqp) bqp_added += kept;
        } else {
          const int32_t live_before = fresh ? cutpool_live_count(fresh) - (fresh->count - start) : 0;
          if (!fresh || fresh->count <= start) continue;
          if (L.trial_mode != -1 && (st = trial(L, start, L.special_mir && f == kMir, &pruned))) break;
          kept = cutpool_live_count(fresh) - live_before;
          pool_added += std::max(0, kept);
        }
        if (kept > 0 && first) {
          __atomic_store_n(&solve->sep_fails[f], 0, __ATOMIC_RELAXED);
          __atomic_fetch_add(&solve->sep_successes[f], 1, __ATOMIC_RELAXED);
        }
        // Local cuts of linearised products leave the other families their
        // turn: the products' cuts rarely make those of the rows needless.
        if (pruned || (kept > 0 && !(local_family && L.quad))) break;
      }
      if (st || pruned) break;
    }
    if (*outcome == MIP_NODE_NOT_SOLVED) break;

    // Keep the cuts.
    if (pool_added > 0) {
      int32_t position = kCutPositionAtMerge;
      if ((st = cutpool_set_merge_thread(env, L.set, thread, &position, nullptr))) break;
      if ((st = cutpool_set_add_rows_to_lp(env, lp, L.set, thread))) break;
    }
    if (local_added > 0 && L.control->pending_cuts) {
      if ((st = mip_add_pool_cuts_to_lp(env, L.control, lp, L.control->pending_cuts, L.set, thread))) break;
      cutpool_clear(env, L.control->pending_cuts);
    }
    {
      int32_t rows = 0;
      if ((st = implication_rows(L, &rows))) break;
      implications = rows > 0;
      if (implications && *outcome != MIP_NODE_FRACTIONAL) break;
    }
    if (pool_added == 0 && local_added == 0 && !implications) {
      if ((st = run_callback(L, 114, &cb_pool, &cb_local, &cut_budget, &nnz_budget, &cb_stop))) break;
      if (cb_pool == 0 && cb_local == 0) break;
      if (cb_pool > 0) {
        int32_t position = kCutPositionAtMerge;
        if ((st = cutpool_set_merge_thread(env, L.set, thread, &position, nullptr))) break;
        if ((st = cutpool_set_add_rows_to_lp(env, lp, L.set, thread))) break;
      }
      if (cb_local > 0 && L.control->pending_cuts) {
        if ((st = mip_add_pool_cuts_to_lp(env, L.control, lp, L.control->pending_cuts, L.set, thread))) break;
        cutpool_clear(env, L.control->pending_cuts);
      }
    }

    // Re-solve and classify.
    const int64_t its_before = *iterations;
    if ((st = solve_and_classify(L))) break;
    if (*outcome != MIP_NODE_FRACTIONAL || *iterations == its_before) break;
    first = false;
    // Later rounds separate only local implied bounds, when they still come,
    // and the products' cuts while they come and their budget of work lasts.
    mask = solve->cut.local_implied > 2 && implications ? bit(kLocalImplied) : 0u;
    if (L.quad && solve->cut.bqp_cuts >= 0 && bqp_added > 0) {
      if (ticks && ticks->count - ticks_at_start > bqp_budget) break;
      mask |= bit(kBqp);
    }
  }
  if (!st && bqp_ran) {
    try {
      st = purge_basic_bqp_rows(L);
    } catch (const std::bad_alloc &) {
      st = ZRVERR_NO_MEMORY;
    }
  }
  return st;
}
