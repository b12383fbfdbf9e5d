// Nodes the ordinary branching leaves unsettled and the branching of
// integral nodes (see unsettled_nodes.h).
#include "mip/branch/unsettled_nodes.h"

#include <algorithm>
#include <cmath>

#include "lp/optimizer_entries.h"
#include "mip/data/bound_change_list.h"
#include "mip/branch/indicator_branching.h"
#include "mip/branch/child_records.h"
#include "mip/branch/branch_selection.h"
#include "mip/branch/set_measures.h"
#include "mip/run/submip_build.h"
#include "mip/run/submip_params.h"
#include "mip/incumbent/incumbent.h"
#include "mip/lp/cut_pool.h"
#include "mip/lp/lp_solve.h"
#include "mip/run/control_record.h"
#include "mip/data/mip_data.h"
#include "mip/run/numeric_and_lp_helpers.h"
#include "mip/run/scratch_pool.h"
#include "mip/run/solve_record.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "runtime/childenv.h"
#include "runtime/errors.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "solution/soln.h"

SpecialSosBranchFn special_sos_branch_hook = nullptr;

namespace {

constexpr double kTiny = 1e-10;
constexpr double kBigBound = 1e20;
// Objective values at or below this mark an unbounded relaxation.
constexpr double kUnboundedObjective = -9.999999999999999e35;

// Hidden parameters read here.

// Statuses of this processing.

// The cut of the no-good child: type and tag of a local branching cut.
constexpr int32_t kBranchCutType = cut_type_code(CutType::LocalCut);
constexpr int32_t kBranchCutTag = 1;

// Column-sized work arrays from the control record's pool, or allocated
// when the pool has none of that size; both kinds go back through
// mip_scratch_put_* followed by mem_free.
int32_t *scratch_int(MipControl *ctl, int32_t n) {
  int32_t *a = mip_scratch_get_int(ctl, n);
  return a ? a : static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * static_cast<uint64_t>(n > 1 ? n : 2)));
}
double *scratch_dbl(MipControl *ctl, int32_t n) {
  double *a = mip_scratch_get_dbl(ctl, n);
  return a ? a : static_cast<double *>(mem_alloc(sizeof(double) * static_cast<uint64_t>(n > 0 ? n : 1)));
}

// MIP statuses of the feasibility sub-MIP that show an integer point.
bool shows_integer_point(int status) {
  switch (status) {
    case ZRV_MIP_OPTIMAL:
    case ZRV_MIP_OPTIMAL_TOLERANCE:
    case ZRV_MIP_SOLUTION_LIMIT:
    case ZRV_MIP_POPULATE_LIMIT:
    case ZRV_MIP_ENUMERATED:
    case ZRV_MIP_ENUMERATED_POOL_TOLERANCE: return true;
    default: return false;
  }
}

bool crossed_bounds(const LpData *d) {
  for (int32_t j = 0; j < d->ncols; ++j)
    if (d->ub[j] < kBigBound && d->lb[j] - d->ub[j] > kTiny) return true;
  return false;
}

bool integral_point(const LpData *d, const char *ctype, const double *x, double epint) {
  for (int32_t j = 0; j < d->ncols; ++j) {
    if (ctype[j] == 'C') continue;
    if (x[j] - std::floor(x[j] + epint) > epint) return false;
  }
  return true;
}

// Solves the node LP again with the primal simplex: a refactoring only
// (iteration limit 0) unless it was unbounded. *solved tells whether it
// ran: an LP without a basis (or with quadratic constraints) is only
// marked changed.
int resolve_node_lp(Environment *env, const SpecialNode *n, bool unbounded, bool *solved) {
  Problem *lp = n->node_lp;
  *solved = false;
  if (n->install)
    if (int st = n->install(n->install_arg)) return st;
  const bool basis = lp_has_basic_solution(lp) || lp_has_basis(lp);
  lp_invalidate_for_change(env, lp, 42);
  if (!basis || lp_is_qcp(lp)) return 0;
  *solved = true;
  ParamRunScope scope(env);
  if (!unbounded)
    if (int st = scope.set(kParamItlim, int64_t{0})) return st;
  if (kParamFinalCheck.get(env) != 0) {
    if (int st = scope.set_int(kParamFinalCheck.number, 0)) return st;
    lp->solstat = 0;
  }
  double obj = 0.0;
  MipControl *ctl = n->mip->control;
  // A user solve callback receives the node LP as the problem it sees.
  MipLpContext ctx;
  mipdata_lpctx_init(&ctx, lp, lp, n->solve, env, lp, n->mip, const_cast<char *>(n->ctype), nullptr, 0, 0);
  const int st = mip_solve_lp(env, n->solve, lp, n->mip, &ctx, n->ctype, MIP_LP_ALG_PRIMAL, n->lp_status, nullptr,
                              nullptr, &obj, ctl->node_x);
  mipdata_lpctx_free_buffer(&ctx);
  return st;
}

// Whether the node LP's relaxation, with its bounds and types, holds an
// integer point: solved as a MIP with a zero objective in a child
// environment, on the sub-MIP the node's bounds leave (a copy of the node LP
// when it holds parts the builder does not carry). *found 1 when it does; 108
// and 132 pass the sub-MIP's limits.
int feasibility_submip(Environment *env, const SpecialNode *n, int *found) {
  *found = 0;
  Problem *lp = n->node_lp;
  MipControl *ctl = n->mip->control;
  const LpData *d = lp->data;
  const int32_t ncols = d->ncols;
  int st = 0;
  ClonedEnv owned(env, &st);
  Environment *child = owned.env;
  if (!child) return st ? st : ZRVERR_NO_MEMORY;
  Problem *sub = nullptr;
  int32_t *idx = scratch_int(ctl, ncols);
  double *zero = scratch_dbl(ctl, ncols);
  if (!idx || !zero) st = ZRVERR_NO_MEMORY;
  // The sub-MIP is a small question asked from inside the search: one
  // thread, the search's tolerances, no display.
  ParamRunScope scope(child);
  if (!st) st = scope.set(kParamThreads, 1);
  if (!st) st = scope.set(kParamEpint, ctl->epint);
  if (!st) st = scope.set(kParamEprhs, kParamEprhs.get(env));
  if (!st) st = scope.set(kParamMipdisplay, 0);
  bool decided = false;
  if (!st) {
    int infeasible = 0;
    int32_t kept = 0;
    st = heur_submip_build(env, child, lp, lp, &sub, d->sos, ctl->epint, nullptr, n->ctype, nullptr, d->lb, d->ub,
                           nullptr, nullptr, 0, 1, 1, idx, &kept, nullptr, &infeasible);
    if (!st) {
      // Columns the bounds fix are out of the sub-MIP: an integer column
      // fixed at a fractional value leaves no integer point.
      bool fractional = false;
      for (int32_t j = 0; j < ncols && !fractional; ++j) {
        const bool fixed = kept == 0 || idx[j] < 0;
        if (fixed && (n->ctype[j] == 'I' || n->ctype[j] == 'B'))
          fractional = std::fabs(d->lb[j] - std::round(d->lb[j])) > ctl->epint;
      }
      if (infeasible || fractional || !sub) {
        decided = true;
        *found = !infeasible && !fractional;
      }
    } else if (st == ZRVERR_UNSUPPORTED) {
      st = 0;
      lp_unscale(env, lp);
      sub = lp_clone(child, lp, &st);
      if (!sub && !st) st = ZRVERR_NO_MEMORY;
      if (!st) st = mipdata_copy_ctype(child, sub, n->ctype);
      if (!st) {
        for (int32_t j = 0; j < ncols; ++j) idx[j] = j, zero[j] = 0.0;
        st = chg_obj(child, sub, ncols, idx, zero);
      }
    }
  }
  if (!st && !decided) {
    // No pool of solutions for a question of existence.
    submip_no_solution_pool(child);
    st = entry_mip_optimize(child, sub, nullptr);
    const int mip_status = sub->solstat;
    if (st == 0 || st == ZRV_MIP_TIME_LIMIT_NO_SOLUTION || st == ZRV_MIP_DETTIME_LIMIT_NO_SOLUTION) {
      if (mip_status == ZRV_MIP_TIME_LIMIT_NO_SOLUTION || mip_status == ZRV_MIP_DETTIME_LIMIT_NO_SOLUTION)
        st = mip_status;
      else if (shows_integer_point(mip_status)) *found = 1;
    }
  }
  if (sub) lp_free(child, &sub);
  mip_scratch_put_int(ctl, &idx, ncols);
  mip_scratch_put_dbl(ctl, &zero, ncols);
  mem_free(&idx), mem_free(&zero);
  return st;
}

// A set branching through the owner of set branching; nothing without it.
int sos_branch(Environment *env, const SpecialNode *n, int has_solution, BranchChildRecord **records,
               int32_t *record_count, int32_t *branched) {
  if (!n->sos || !special_sos_branch_hook) return 0;
  int32_t children = 0;
  if (int st = special_sos_branch_hook(env, n->node_lp, n->mip->control, n->sos, has_solution, records,
                                       record_count, &children))
    return st;
  if (children > 0) *branched = 1;
  return 0;
}

}  // namespace

int mip_node_special(Environment *env, const SpecialNode *n, int32_t *node_state, BranchChildRecord **records,
                     int32_t *record_count, int32_t *branched) {
  if (!branched || !node_state) return ZRVERR_NULL_POINTER;
  *branched = 0;
  if (!n || !lp_is_valid(n->node_lp) || !n->mip || !n->mip->control || !n->ctype || !records || !record_count)
    return ZRVERR_NULL_POINTER;
  Problem *lp = n->node_lp;
  MipControl *ctl = n->mip->control;
  const LpData *d = lp->data;
  if (ctl->ncols < d->ncols || !ctl->node_x) return ZRVERR_NULL_POINTER;
  const bool unbounded = lp_stat_is_unbounded(lp) != 0;

  // Bounds that cross: no point, no LP needed.
  if (crossed_bounds(d)) {
    *node_state = SPECIAL_NODE_DROP;
    return 0;
  }
  // An LP stopped at its iteration limit goes back to the caller as it is.
  if (lp_stat_is_itlim(lp)) return 0;

  const int32_t enumerate = kParamPoolGapSearch.get(env);
  if (ctl->infeas_total == 0 && enumerate == 1) {
    IncumbentState *inc = n->solve ? n->solve->incumbent : nullptr;
    if (inc && incumbent_pool_gap_cutoff(inc) < ctl->node_obj) return 0;
  } else {
    bool solved = false;
    if (int st = resolve_node_lp(env, n, unbounded, &solved)) return st;
    if (solved && unbounded && !lp_stat_is_unbounded(lp) && lp->solstat != ZRV_STAT_OPTIMAL) {
      *node_state = SPECIAL_NODE_DROP;
      return 0;
    }
  }

  int method = 0, type = 0, pfeas = 0, dfeas = 0;
  if (int st = soln_info(env, lp, &method, &type, &pfeas, &dfeas)) return st;
  const int has_solution = type != 0;
  if (has_solution)
    if (int st = soln_get_x(env, lp, ctl->node_x, 0, d->ncols - 1)) return st;

  // An unbounded relaxation all the way from the root.
  const double root_obj = n->solve ? n->solve->root_lp_objective : 0.0;
  if (unbounded && (n->sos || n->ind) && root_obj <= kUnboundedObjective &&
      n->parent_bound <= kUnboundedObjective) {
    ctl->infeas_sum = 1.0;
    if (int st = sos_branch(env, n, has_solution, records, record_count, branched)) return st;
    if (*branched) {
      ctl->infeas_total = 1;
      return 0;
    }
    if (has_solution && integral_point(d, n->ctype, ctl->node_x, ctl->epint)) return ZRV_MIP_UNBOUNDED;
    int found = 0;
    if (int st = feasibility_submip(env, n, &found)) return st;
    if (found) return ZRV_MIP_UNBOUNDED;
    *node_state = SPECIAL_NODE_DROP;
    return 0;
  }

  int32_t children = 0;
  if (int st = branch_select_unfixed_integer(env, lp, ctl, n->ctype, has_solution, records, record_count, &children))
    return st;
  if (children > 0) *branched = 1;
  if (!*branched)
    if (int st = sos_branch(env, n, has_solution, records, record_count, branched)) return st;
  // Every integer column and set settled: an indicator entry the point
  // breaks, or one whose binary is still free, is branched on.
  if (!*branched && n->ind) {
    int32_t made = 0;
    if (int st = ind_branch_on_violated(env, lp, ctl, n->ind, has_solution, records, record_count, &made)) return st;
    if (made > 0) *branched = 1;
  }
  if (*branched) {
    ctl->infeas_total = 1;
    return 0;
  }

  // Nothing settles the node.
  if (n->lp_status && mip_lpstat_is_error(n->lp_status)) return mip_lpstat_code(n->lp_status);
  if (kParamIntegerFixingGate.get(env) != 0 || *node_state == SPECIAL_NODE_NO_ERROR) return 0;
  if (enumerate == 0 && kParamPruneWithIncumbent.get(env) != 0) return ZRVERR_SUBPROBLEM_FAILED;
  *node_state = SPECIAL_NODE_DROP;
  return 0;
}

namespace {

// Fixes the member at position p at 0 in the list.
int close_member(BoundChangeList *list, const SosStore *s, int64_t p, TickCounter *ticks) {
  const int32_t j = s->members[p];
  if (int st = mipdata_bdlist_add(list, j, 'L', 'C', ticks, 0.0)) return st;
  return mipdata_bdlist_add(list, j, 'U', 'C', ticks, 0.0);
}

// The split of the first set not settled by its bounds: a type-1 set at the
// member J the node solution marks (the first child keeps only J open, the
// second closes J); a type-2 set between its first member with a non-zero
// bound, a, and the next position (the first child closes every position
// after a + 1, the second every position before it). Each child closes at
// least one member with a non-zero bound, and every point the set allows
// lies in one of them. *split 0 when every set is settled.
int split_first_open_set(Environment *env, const Problem *lp, const SosStore *s, const double *x, double epint,
                         BranchChildRecord *first, BranchChildRecord *second, int32_t *split) {
  *split = 0;
  TickCounter *ticks = lp_ticks(env);
  const LpData *d = lp->data;
  const SosSets sets = sos_sets_of_store(s);
  for (int32_t i = 0; i < s->count; ++i) {
    int64_t a = -1;
    if (branch_sos_set_resolved(lp, &sets, i, &a)) continue;
    const int64_t begin = s->begins[i], end = s->begins[i + 1];
    if (s->types[i] == '1') {
      int64_t J = branch_sos_threshold_split(&sets, i, x, epint);
      const int32_t jm = J >= 0 ? s->members[J] : -1;
      if (J < 0 || (d->lb[jm] == 0.0 && d->ub[jm] == 0.0)) J = a;
      for (int64_t p = begin; p < end; ++p)
        if (int st = close_member(p == J ? second->changes : first->changes, s, p, ticks)) return st;
    } else {
      const int64_t keep = a + 1;  // b >= a + 2 for an unsettled type-2 set
      for (int64_t p = begin; p < end; ++p) {
        if (p == keep) continue;
        if (int st = close_member(p > keep ? first->changes : second->changes, s, p, ticks)) return st;
      }
    }
    *split = 1;
    return 0;
  }
  return 0;
}

}  // namespace

int mip_branch_integral(Environment *env, Problem *lp, MipControl *ctl, const char *ctype, const SosStore *sos,
                        BranchChildRecord **records, int32_t *record_count, int32_t *numbered, int32_t *children) {
  if (!children) return ZRVERR_NULL_POINTER;
  *children = 0;
  if (!lp_is_valid(lp) || !ctl || !ctype || !records || !record_count || !numbered || !ctl->node_x)
    return ZRVERR_NULL_POINTER;
  if (ctl->infeas_total != 0) return 0;
  const LpData *d = lp->data;
  const int32_t n = d->ncols;
  if (ctl->ncols < n) return ZRVERR_NULL_POINTER;
  TickCounter *ticks = lp_ticks(env);
  if (*record_count < 2)
    if (int st = branch_worker_array_grow(records, record_count, 2, ticks)) return st;
  BranchChildRecord *fix = &(*records)[0], *cut = &(*records)[1];
  const int64_t seq0 = *numbered >= 1 ? branch_worker_get_seq(fix) : mip_next_sequence(ctl);
  const int64_t seq1 = *numbered >= 2 ? branch_worker_get_seq(cut) : mip_next_sequence(ctl);
  *numbered = 2;
  const double z = ctl->node_obj;
  branch_worker_reset(env, fix, 'A', -1, -1, seq0, 0.0, z, 0.0);
  branch_worker_reset(env, cut, 'A', -1, -1, seq1, 0.0, z, 0.0);
  for (BranchChildRecord *r : {fix, cut}) {
    if (r->changes) continue;
    int st = 0;
    r->changes = mipdata_bdlist_create(&st);
    if (!r->changes) return st ? st : ZRVERR_NO_MEMORY;
  }
  if (!cut->cuts)
    if (int st = cutpool_create(env, 1, 20, -2, 0, nullptr, &cut->cuts)) return st;

  // Work arrays: the entries of the cut and the bounds of the first child.
  int32_t *cols = scratch_int(ctl, n);
  double *coef = scratch_dbl(ctl, n);
  double *lower = scratch_dbl(ctl, n);
  double *upper = scratch_dbl(ctl, n);
  auto give_back = [&](int status) {
    mip_scratch_put_int(ctl, &cols, n);
    mip_scratch_put_dbl(ctl, &coef, n);
    mip_scratch_put_dbl(ctl, &lower, n);
    mip_scratch_put_dbl(ctl, &upper, n);
    mem_free(&cols), mem_free(&coef), mem_free(&lower), mem_free(&upper);
    return status;
  };
  if (!cols || !coef || !lower || !upper) return give_back(ZRVERR_NO_MEMORY);

  const double *scale = lp_is_scaled(lp) ? d->colscale : nullptr;
  const double *x = ctl->node_x;
  int32_t entries = 0;
  double E = -1.0;
  for (int32_t j = 0; j < n; ++j) {
    lower[j] = -kBigBound;
    upper[j] = kBigBound;
    if (!(d->ub[j] - d->lb[j] > kTiny)) continue;
    if (ctype[j] == 'B') {
      if (x[j] >= 0.5) {
        cols[entries] = j, coef[entries++] = 1.0, E += 1.0, lower[j] = 1.0;
      } else {
        cols[entries] = j, coef[entries++] = -1.0, upper[j] = 0.0;
      }
    } else if (ctype[j] == 'I') {
      const double s = scale ? scale[j] : 1.0;
      const double l = d->lb[j] / s, u = d->ub[j] / s;
      if (std::fabs(x[j] - l) < 0.5) {
        cols[entries] = j, coef[entries++] = -1.0, E -= l, upper[j] = l;
      } else if (std::fabs(x[j] - u) < 0.5) {
        cols[entries] = j, coef[entries++] = 1.0, E += u, lower[j] = u;
      }
    }
  }
  if (int st = mipdata_bdlist_merge_bounds(fix->changes, lower, upper, ctype, n, ticks)) return give_back(st);

  if (entries > 0) {
    // At the node's point the row's left side is E + 1: the second child
    // holds every assignment of these columns but that one.
    int32_t dup = 0, slot = -1;
    if (int st = cutpool_add_cut(env, cut->cuts, kBranchCutType, kBranchCutTag, entries, CutSense::Less, E, cols,
                                 coef, &dup, &slot))
      return give_back(st);
    *children = 2;
    return give_back(0);
  }

  // No binary or general integer at a bound: a dichotomy on the first
  // unfixed general integer.
  for (int32_t k = 0; k < n; ++k) {
    if (ctype[k] != 'I' || !(d->ub[k] - d->lb[k] > kTiny)) continue;
    const double s = scale ? scale[k] : 1.0;
    const double l = d->lb[k] / s, u = d->ub[k] / s;
    const double H = std::floor(ctl->epint + x[k]);
    int st;
    if (u - H <= H - l) {
      st = mipdata_bdlist_add(fix->changes, k, 'L', 'I', ticks, H);
      if (!st) st = mipdata_bdlist_add(cut->changes, k, 'U', 'I', ticks, H - 1.0);
    } else {
      st = mipdata_bdlist_add(fix->changes, k, 'U', 'I', ticks, H);
      if (!st) st = mipdata_bdlist_add(cut->changes, k, 'L', 'I', ticks, H + 1.0);
    }
    if (!st) *children = 2;
    return give_back(st);
  }

  // Every integer column fixed: an ordered set its bounds do not settle.
  if (sos && sos->count > 0) {
    int32_t split = 0;
    if (int st = split_first_open_set(env, lp, sos, x, ctl->epint, fix, cut, &split)) return give_back(st);
    if (split) *children = 2;
  }
  return give_back(0);
}
