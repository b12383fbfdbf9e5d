// The root cut-and-heuristic loop: passes of re-solve, classify, separate
// and add cuts until the passes stop making progress.
#include "mip/search/root/root_cut_loop.h"

#include "mip/cuts/sep_cone.h"
#include "mip/ext/cone_data.h"
#include "mip/ext/mipquad.h"
#include "mip/ext/mipquad_polish.h"
#include "mip/prop/implication_table.h"
#include "mip/prop/orbit_probing.h"
#include "mip/search/root/root_symmetry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "mip/cuts/cut_kernel.h"
#include "mip/cuts/sep_bqp.h"
#include "mip/cuts/sep_landp.h"
#include "mip/run/best_bound.h"
#include "mip/heur/heuristic_table.h"
#include "mip/incumbent/incumbent.h"
#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/lp/cut_row_purge.h"
#include "mip/lp/cut_selection.h"
#include "mip/lp/lp_solve.h"
#include "mip/lp/node_cut_loop.h"
#include "mip/lp/separation_round.h"
#include "mip/prop/lp_face_search.h"
#include "mip/prop/probing.h"
#include "mip/prop/root_table_reference_check.h"
#include "mip/run/control_record.h"
#include "mip/run/lp_pass_check.h"
#include "mip/data/mip_data.h"
#include "mip/run/numeric_and_lp_helpers.h"
#include "mip/run/working_lp_bounds.h"
#include "mip/incumbent/reduced_cost_fixing.h"
#include "mip/search/callbacks/callback_calls.h"
#include "mip/search/callbacks/lazy_separation.h"
#include "model/mipparts.h"
#include "mip/search/stop_tests.h"
#include "mip/search/node_log.h"
#include "mip/search/nodes/open_node.h"
#include "mip/search/root/auxiliary_root_threads.h"
#include "mip/search/callbacks/callback_calls.h"
#include "mip/search/callbacks/lazy_separation.h"
#include "model/mipparts.h"
#include "mip/search/root/root_processing.h"
#include "mip/search/root/root_bound_strengthening.h"
#include "mip/search/root/root_submip_watch.h"
#include "mip/search/tree/heuristic_search_services.h"
#include "mip/search/nodes/run_records.h"
#include "mip/search/nodes/tree.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "runtime/core.h"
#include "runtime/errors.h"
#include "solution/query.h"
#include "solution/soln.h"
#include "runtime/params.h"
#include "runtime/ticks.h"
#include "zarno.h"

int mip_root_loop_can_separate(void) {
  for (int32_t k = 0; k < mip_separator_count(); ++k)
    if (!(cut_family_bit(mip_separator_at(k)->type) & kRootPoolRescans)) return 1;
  return 0;
}

namespace {
constexpr double kInfinity = 1e75;

// Solution statuses of the node LP.

// Outcome codes of a classification.
enum : int32_t { kIntegral = 0, kInfeasible = 1, kCutOff = 2, kNotSolved = 3, kFractional = 4 };

bool landp_switched_off(const RootLoopShape *s) {
  const int32_t noncont = s->nbin + s->nint;
  if (s->ncols <= 0 || 10LL * noncont < 9LL * s->ncols) return false;
  const int32_t ineq = s->base_rows - s->neq;
  if (s->nbin == 0 && s->neq > 0) return true;
  if (s->nint > 0 && ineq == 0) return true;
  return 10LL * s->nbin <= 3LL * noncont && 10LL * ineq <= 3LL * s->base_rows;
}

}  // namespace

void mip_root_loop_settings(Environment *env, const MipSolveRecord *solve, const RootLoopShape *shape,
                            RootLoopSettings *out) {
  std::memset(out, 0, sizeof *out);
  const MipCutLevels &c = solve->cut;
  const bool wide = int64_t(shape->ncols) >= 10LL * std::max(shape->base_rows, 0);
  const bool all_binary = shape->nbin == shape->ncols;
  const bool wide_binary = wide && all_binary;

  uint32_t m = kRootPoolRescans;
  if (c.covers >= 0) {
    m |= cut_family_bit(CutType::Covers);
    if (c.gub_covers >= 0) m |= cut_family_bit(CutType::GubCovers);
    if (c.covers != 1 && c.mir != -1 && c.flow_covers != -1) m |= cut_family_bit(CutType::Gcs);
  } else if (c.gub_covers >= 0) {
    m |= cut_family_bit(CutType::GubCovers);
  }
  if (c.cliques >= 0) m |= cut_family_bit(CutType::Cliques);
  if (c.implied_bounds >= 0) m |= cut_family_bit(CutType::ImpliedBounds);
  if (c.flow_paths >= 0) m |= cut_family_bit(CutType::FlowPaths);
  if (c.zero_half >= 0) m |= cut_family_bit(CutType::ZeroHalf);
  if (c.mcf >= 0) m |= cut_family_bit(CutType::Mcf);
  if (c.tightening >= 0) m |= cut_family_bit(CutType::Tighten);
  if (c.flow_covers >= 0 || c.mir >= 0) m |= cut_family_bit(CutType::Mir);
  if (c.bqp_cuts >= 0 && shape->has_bqp_record) m |= cut_family_bit(CutType::Bqp);
  out->family_mask = m;

  if (c.flow_covers < 0) out->mir_mode = 2;
  else if (c.flow_covers == 0) out->mir_mode = c.mir < 0 ? 1 : (c.mir == 0 ? 0 : 2);
  else out->mir_mode = c.mir >= 1 ? 3 : 1;

  switch (c.gomory) {
    case -1: out->gomory_passes = 0; break;
    case 1: out->gomory_passes = 2; break;
    case 2: out->gomory_passes = wide ? 2 : 10; break;
    default: {
      const int64_t fracpass = param_long(env, ZRV_PARAM_FRACPASS);
      out->gomory_passes = fracpass > 0 ? fracpass : (wide_binary ? 0 : 2);
    }
  }

  const int32_t lp_level = c.lift_project;
  if (shape->has_quad_constraints) {
    out->landp_passes = lp_level == 0 ? 100 : lp_level == 1 ? 10 : lp_level == 2 ? 500
                        : lp_level == 3 ? ROOT_PASSES_UNLIMITED : 0;
  } else if (lp_level == 1) {
    out->landp_passes = 2;
  } else if (lp_level == 2) {
    out->landp_passes = 10;
  } else if (lp_level == 3) {
    out->landp_passes = ROOT_PASSES_UNLIMITED;
  } else if (lp_level == 0) {
    if (kParamLandpAuto.get(env) >= 2) out->landp_passes = wide ? 2 : 10;
    else out->landp_passes = wide_binary ? 0 : 2;
  }
  if ((lp_level == 0 || lp_level == 1) && landp_switched_off(shape)) out->landp_passes = 0;

  out->disj_passes = c.disjunctive == 3 ? 5 : 0;

  const int64_t cutpass = param_long(env, ZRV_PARAM_CUTPASS);
  if (cutpass != 0) out->pass_limit = cutpass;
  else out->pass_limit = param_int(env, ZRV_PARAM_MIPEMPHASIS) == 1 ? 3 : ROOT_PASSES_UNLIMITED;

  const int32_t r = solve->summary.restart_count;
  out->stall_limit = 2 * r + 2;
  out->rowlimit_stall_limit = shape->has_quad_constraints ? 2 * r + 2 : 1;

  out->objdisj_level = c.objective_disjunction;
  if (kParamStageDelay.get(env) == 0) {
    out->gomory_left = out->gomory_passes;
    out->landp_left = out->landp_passes;
    out->disj_left = out->disj_passes;
    out->second_stage = out->objdisj_level < 0 ? 1 : 0;
  } else {
    out->second_stage = 0;
  }
  out->user_cuts = solve->user_cut_pool && cutpool_live_count(solve->user_cut_pool) > 0;
}

int mip_root_loop_separates(const RootLoopSettings *s) {
  if ((s->family_mask & ~kRootPoolRescans) != 0 || s->gomory_left > 0 || s->landp_left > 0 || s->disj_left > 0 ||
      s->user_cuts)
    return 1;
  // A second stage still ahead brings families of its own: the passes go
  // on until it starts.
  return !s->second_stage && (s->objdisj_level >= 0 || s->gomory_passes > 0 || s->landp_passes > 0 ||
                              s->disj_passes > 0);
}

double mip_root_progress_threshold(const RootProgressInput *in) {
  const int64_t k = in->restarts > 0 ? std::max<int64_t>(0, in->j - 10) : in->j;
  double t = 5e-6 * double(k) * (std::fabs(in->p) + 1.0 + std::fabs(in->q)) + 1e-10;
  if (in->p < in->record_bound && in->record_bound > in->other_root_bound)
    t = std::max(t, 0.1 * (in->record_bound - in->p));
  return t;
}

// Passes between two polishings of the root LP point of a linearised
// quadratic objective on the QP companion.
constexpr int64_t kQuadPolishPasses = 5;

// The spaced root heuristics wait for this much LP work since their last
// run (tick units of the node LPs).
constexpr uint64_t kSpacedLpWork = 100000000;

int mip_root_spaced_heuristics_due(const RootSpacedMark *mark, int64_t j, uint64_t lp_work, double incumbent) {
  return j - mark->pass >= 3 && lp_work >= mark->lp_work && lp_work - mark->lp_work >= kSpacedLpWork &&
         incumbent < 0.999 * mark->incumbent;
}

int mip_root_pass_progress(const RootProgressInput *in) {
  if (in->cut_passes > 0 || in->j == 0) return 1;
  if (in->q - in->p > mip_root_progress_threshold(in)) return 1;
  if (in->intinf_prev >= 0 && in->intinf_now >= 0 && int64_t(in->intinf_prev) - in->intinf_now >= in->j) return 1;
  if (in->frac_pass_positive && in->gomory_left > 0 && in->last_fract_cuts > 0) return 1;
  return in->bqp_in_progress ? 1 : 0;
}

void mip_root_stall_update(RootLoopSettings *s, int32_t *stall, int progress, int64_t iters,
                           int64_t last_sep_iters, int rows_at_limit) {
  if (!(progress && iters != last_sep_iters)) {
    if (iters == last_sep_iters) *stall = s->stall_limit;
    ++*stall;
    if (*stall >= s->stall_limit) {
      if (s->second_stage) {
        // Every separator is done, the user's too: a callback that keeps
        // adding rows the LP satisfies already (or rows of the pool again)
        // moves nothing and would hold the root forever.
        s->family_mask = 0;
        s->gomory_left = s->landp_left = s->disj_left = 0;
        s->user_cuts = 0;
      } else {
        s->second_stage = 1;
        s->gomory_left = s->gomory_passes;
        s->landp_left = s->landp_passes;
        s->disj_left = s->disj_passes;
        if (s->objdisj_level >= 0) {
          *stall = 0;
          s->family_mask |= cut_family_bit(CutType::ObjectiveDisjunctive);
        }
      }
    }
  }
  if (rows_at_limit && *stall >= s->rowlimit_stall_limit) {
    s->family_mask = 0;
    s->gomory_left = s->landp_left = s->disj_left = 0;
    s->user_cuts = 0;
  }
}

namespace {

// Rounds of lazy rows the root takes before leaving its point to the tree.
constexpr int32_t kRootLazyRounds = 50;


// Everything one loop works with.
struct Loop {
  Environment *env;
  Problem *work;
  Problem *lp;
  MipData *mip;
  MipSolveRecord *solve;
  MipControl *control;
  MipLpContext ctx;
  char *ctype;
  int32_t ncols;
  double obj = -kInfinity;
  int32_t intinf = -1;
  double *x = nullptr;
  int64_t x_capacity = 0;
  LiftProjectState *landp = nullptr;  // the lift-and-project state of the root, or null
};

// The solution vector covers every internal column of the node LP (range
// columns and row slacks included), which grows as cut rows arrive.
int ensure_x(Loop *L) {
  const LpData *d = L->lp->data;
  const int64_t need = std::max<int64_t>({1, d->ncols, d->ncols_total, d->ncols_slack});
  if (need <= L->x_capacity) return 0;
  void *grown = L->x ? mem_realloc(L->x, uint64_t(need) * sizeof(double)) : mem_alloc(uint64_t(need) * sizeof(double));
  if (!grown) return ZRVERR_NO_MEMORY;
  L->x = static_cast<double *>(grown);
  L->x_capacity = need;
  return 0;
}

// Classifies the node LP the last solve left: integral, infeasible, cut off,
// not solved or fractional. The infeasibility count goes to *intinf.
int32_t classify(Loop *L, int32_t *intinf) {
  *intinf = -1;
  if (mip_node_cut_hooks.classify) {
    int32_t outcome = kNotSolved;
    if (mip_node_cut_hooks.classify(L->env, L->solve, L->lp, L->mip, &L->ctx, &outcome)) return kNotSolved;
    return outcome;
  }
  const int32_t stat = L->lp->solstat;
  if (stat == ZRV_STAT_INFEASIBLE) return kInfeasible;
  if (stat == ZRV_STAT_OBJECTIVE_LIMIT || stat == ZRV_STAT_DUAL_OBJECTIVE_LIMIT) return kCutOff;
  if (stat != ZRV_STAT_OPTIMAL && stat != ZRV_STAT_OPTIMAL_INFEAS) return kNotSolved;
  const double cutoff = L->solve->incumbent ? incumbent_get_cutoff(L->env, L->solve->incumbent) : kInfinity;
  if (L->obj >= cutoff) return kCutOff;
  const double epint = std::max(param_dbl(L->env, ZRV_PARAM_EPINT), 1e-9);
  int32_t n = 0;
  for (int32_t j = 0; j < L->ncols; ++j) {
    if (!L->ctype || L->ctype[j] == 'C') continue;
    const double f = L->x[j] - std::floor(L->x[j]);
    if (f > epint && f < 1.0 - epint) ++n;
  }
  *intinf = n;
  return n ? kFractional : kIntegral;
}

// Re-solves the node LP and classifies it; adds iterations and the LP's
// work (tick units) to the record.
int resolve(Loop *L, int32_t *outcome, int64_t *iterations) {
  int64_t it = 0;
  if (int st = ensure_x(L)) return st;
  const TickCounter *counter = env_counter(L->env);
  const uint64_t ticks_before = counter->count;
  // The dual simplex from the basis before the new rows; a root relaxation
  // that keeps the cones (MIQCP strategy 1) has no basis and is solved by
  // the barrier again.
  const int32_t alg = lp_is_qcp(L->lp) ? MIP_LP_ALG_AUTO : MIP_LP_ALG_DUAL;
  const int st = mip_solve_lp(L->env, L->solve, L->lp, L->mip, &L->ctx, L->ctype, alg, nullptr, &it, nullptr,
                              &L->obj, L->x);
  *iterations += it;
  L->solve->counters.lp_iterations += it;
  L->solve->nodelp_ticks += counter->count - ticks_before;
  if (st) return st;
  *outcome = classify(L, &L->intinf);
  return 0;
}

// Purges the cut rows that stopped binding at the LP's optimum (by the basis
// when aggressive, else by the slacks) and, when rows left, takes the
// re-solve's point and classifies it again. The loop's position in the
// active list drops by the entries removed, all of them behind it.
int purge_cut_rows(Loop *L, int aggressive, int32_t *outcome, int64_t *iterations, int32_t *active_position) {
  if (!L->solve->cut_pools || !lp_solution_is_optimal(L->lp)) return 0;
  if (int st = ensure_x(L)) return st;
  CutRowPurge purge{};
  purge.use_basis = aggressive;
  purge.obj = &L->obj;
  purge.x = L->x;
  const int st = mipnodelp_purge_cut_rows(L->env, L->work, L->lp, &L->ctx, &purge);
  *active_position = std::max(0, *active_position - purge.deleted);
  *iterations += purge.iterations;
  L->solve->counters.lp_iterations += purge.iterations;
  if (st) return st;
  if (purge.resolved) *outcome = classify(L, &L->intinf);
  return 0;
}

// Root probing on the LP's fractional binaries: rounds of probing while a
// round changes bounds, each change loaded into the LP and the LP solved
// again. At most kRootProbeRounds rounds, and none once the node LPs spent
// more than the loop's probing budget since the rounds began. *changed: a
// round changed something (the outcome is then the re-solve's). 0, a
// probing status (101 / 103 when probing proved the root infeasible) or the
// status of the re-solve.
constexpr int32_t kRootProbeRounds = 20;
// The pass at which the main root looks for symmetry.
constexpr int64_t kSymmetryPass = 5;

struct RootProbing {
  bool on = false;
  int32_t *marks = nullptr;  // n + R: candidates probed at this root already
  Stopwatch clock;           // probing's time at this root
  double budget = 0.0;       // node-LP ticks the rounds may take
  bool symmetric = false;    // probe the orbits of symmetric columns too
  RootProbing() = default;
  RootProbing(const RootProbing &) = delete;
  RootProbing &operator=(const RootProbing &) = delete;
  ~RootProbing() { mem_free(&marks); }
};

int root_probing_rounds(Loop *L, RootProbing *P, int32_t *outcome, int64_t *iterations, bool *changed) {
  *changed = false;
  const uint64_t start = L->solve->nodelp_ticks;
  for (int32_t round = 0; round < kRootProbeRounds; ++round) {
    if (static_cast<double>(L->solve->nodelp_ticks - start) > P->budget) break;
    int64_t found = 0;
    if (int st = probe_run(L->env, L->work, L->solve, L->control, L->x, 0, 1, &P->clock, P->marks, &found)) return st;
    // The orbits of symmetric columns on the LP's fractional ones.
    if (P->symmetric) {
      int64_t orbit_found = 0;
      if (int st = probe_orbits(L->env, L->work, L->solve, L->control, L->x, 1, &P->clock, &orbit_found)) return st;
      found += orbit_found;
    }
#ifdef ZARNO_CHECK_REFPOINT
    refpoint_check_root_tables(L->solve, L->work->data->ncols);
#endif
    if (found == 0) break;
    *changed = true;
    if (int st = mipdata_set_lp_bounds(L->env, L->lp, std::min(L->lp->data->nrows, L->work->data->nrows),
                                       L->solve->glob_lb, L->solve->glob_ub, nullptr))
      return st;
    if (int st = resolve(L, outcome, iterations)) return st;
    L->solve->root_obj_latest = L->obj;
    if (L->intinf >= 0) L->solve->root_intinf_count = L->intinf;
    if (*outcome != kFractional) break;
  }
  return 0;
}

// The search for a more integral vertex of the root LP's optimal face, then
// the re-solve that reads the (possibly new) vertex. *last_iterations notes
// the loop's iteration count at the pass.
int face_pass(Loop *L, int32_t *outcome, int64_t *iterations, int64_t *last_iterations) {
  *last_iterations = *iterations;
  if (!L->ctype || L->ncols != L->lp->data->ncols || !lp_has_basic_solution(L->lp)) return 0;
#ifdef ZARNO_CHECK_LP_PASSES
  const double tol = std::max(kParamEpint.get(L->env), 1e-9);
  LpPassSnapshot before;
  lp_pass_snapshot(L->env, L->lp, L->ctype, tol, &before);
  const int face_status = lp_face_search(L->env, L->solve, L->lp, L->ctype);
  lp_pass_check(L->env, L->lp, L->ctype, tol, before, LP_PASS_FACE_SEARCH, face_status);
  if (int st = face_status) return st < 0 ? -st : st;
#else
  if (int st = lp_face_search(L->env, L->solve, L->lp, L->ctype)) return st < 0 ? -st : st;
#endif
  return resolve(L, outcome, iterations);
}

// One separation round of the separator table (budgets read and written
// back).
int separate(Loop *L, CutKernelWork *kernel, uint32_t mask, int32_t per_call, int32_t mir_mode, int64_t *rows,
             int64_t *nz) {
  if (!mask) return 0;
  const int32_t agg = param_int(L->env, ZRV_PARAM_AGGCUTLIM);
  MipSepRound round{};
  round.env = L->env;
  round.mip_problem = L->work;
  round.solve = L->solve;
  round.lp = L->lp;
  round.mip = L->mip;
  round.ctx = &L->ctx;
  round.x = L->x;
  round.kernel = kernel;
  round.bqp_to_set = 1;
  round.has_quad = L->work->probtype == PROBTYPE_MIQCP;
  round.per_call_limit = per_call;
  round.aggr_limit = agg;
  round.mir_mode = mir_mode;
  round.mask = mask;
  round.cut_budget = *rows;
  round.nonzero_budget = *nz;
  round.landp = L->landp;
  const int st = mip_separation_round(&round);
  *rows = round.cut_budget;
  *nz = round.nonzero_budget;
  // A separator re-solved the node LP: the loop's point and objective, and
  // the kernel's load point, follow the LP for the later rounds of the pass
  // and the cut selection.
  if (round.lp_resolved && round.x && L->x && round.x != L->x) {
    const int32_t n = std::min<int32_t>(L->lp->data->ncols, L->control->ncols);
    std::copy(round.x, round.x + n, L->x);
    L->obj = L->control->node_obj;
    if (kernel) kernel->load_point = L->x;
  }
  return st;
}

// The lift-and-project state of the root, freed when the loop returns.
struct RootLandpState {
  LiftProjectState *state = nullptr;
  RootLandpState() = default;
  RootLandpState(const RootLandpState &) = delete;
  RootLandpState &operator=(const RootLandpState &) = delete;
  ~RootLandpState() { liftproj_state_free(&state); }
};

// The cut kernel of one separating pass (own row copy, root), freed when
// the pass ends, on every way out of it.
struct PassKernel {
  CutKernelWork *kernel = nullptr;
  PassKernel() = default;
  PassKernel(const PassKernel &) = delete;
  PassKernel &operator=(const PassKernel &) = delete;
  ~PassKernel() { cut_kernel_free(&kernel); }
};

}  // namespace

int mip_root_cut_selection(Environment *env, Problem *work, Problem *node_lp, const double *x) {
  if (!env || !work || !work->data || !work->mip || !work->mip->solve || !node_lp || !node_lp->data || !x)
    return ZRVERR_NULL_POINTER;
  const int32_t level = kParamRootCutSelection.get(env);
  MipSolveRecord *solve = work->mip->solve;
  if (level == -1 || !solve->cut_pools) return 0;
  const int64_t C = work->data->ncols, R = work->data->nrows;
  const int64_t B = solve->base_rows >= 0 ? solve->base_rows : R;
  const int64_t Z = lp_nonzero_count(work);
  CutSelectSettings set{};
  set.second_threshold = -1e75;
  set.ncols = node_lp->data->ncols;
  set.support_limit = std::min<int64_t>(C / 5 + 100 * Z / std::max<int64_t>(1, B) + 100, kSupportUnlimited);
  if (level >= 2) {
    set.min_violation = 0.005;
    set.min_score = 0.01;
    set.parallelism = 0.5;
    set.budget = set.first_budget = R / 4 + 100;
    set.nnz_budget = Z / 2 + 10000;
  } else {
    set.min_violation = 0.001;
    set.min_score = 0.001;
    set.parallelism = 0.1;
    set.budget = R / 4 < 50 ? 150 : R / 4 + 100;
    set.first_budget = R / 4 + 100;
    set.nnz_budget = std::numeric_limits<int64_t>::max();  // unlimited
  }
  // The points and bounds the scores read: the LP point, the incumbent
  // (a vector of tag 0), the root bounds, the LP's reduced costs.
  const int32_t n = set.ncols;
  std::vector<double> y, rc;
  IncumbentState *inc = solve->incumbent;
  if (inc && incumbent_has_x(inc) && incumbent_get_tag(inc) == 0 && incumbent_get_column_count(inc) == n) {
    y.resize(static_cast<size_t>(std::max(n, 1)));
    if (incumbent_copy_x(env, inc, y.data())) y.clear();
  }
  if (lp_has_dual_values(node_lp) && n > 0) {
    rc.resize(static_cast<size_t>(n));
    if (soln_get_dj(env, node_lp, rc.data(), 0, n - 1)) rc.clear();
  }
  std::vector<double> lb, ub;
  if (solve->glob_lb && solve->glob_ub && solve->ncols == n) {
    set.l = solve->glob_lb;
    set.u = solve->glob_ub;
  } else {
    lb.resize(static_cast<size_t>(std::max(n, 1)));
    ub.resize(static_cast<size_t>(std::max(n, 1)));
    if (n > 0) {
      if (int st = query_get_lb(env, node_lp, lb.data(), 0, n - 1)) return st;
      if (int st = query_get_ub(env, node_lp, ub.data(), 0, n - 1)) return st;
    }
    set.l = lb.data();
    set.u = ub.data();
  }
  set.x = x;
  set.y = y.empty() ? nullptr : y.data();
  set.r = rc.empty() ? nullptr : rc.data();
  return cutpool_set_select_thread(env, solve->cut_pools, 0, &set, solve->reserve_cut_pool);
}

int mip_root_loop(Environment *env, Problem *orig, Problem *work, Problem *node_lp, void *aux, void *task,
                  int main_root, void *probing, BbNode **root_slot, int *represolve, RootLoopReport *report) {
  (void)probing;  // root probing keeps its marks in the loop's own record
  if (represolve) *represolve = 0;
  if (report) *report = RootLoopReport{};
  if (!env) return ZRVERR_NO_ENVIRONMENT;
  if (!work || !work->data || !work->mip || !work->mip->solve || !work->mip->control || !node_lp || !node_lp->data ||
      !root_slot || !*root_slot)
    return ZRVERR_NULL_POINTER;

  Loop L{};
  L.env = env;
  L.work = work;
  L.lp = node_lp;
  L.mip = work->mip;
  L.solve = work->mip->solve;
  L.control = work->mip->control;
  L.ncols = node_lp->data->ncols;
  L.ctype = work->data->ctype;
  MipSolveRecord *solve = L.solve;
  MipControl *control = L.control;
  mipdata_lpctx_init(&L.ctx, orig ? orig : work, work, solve, env, node_lp, L.mip, L.ctype, nullptr, 0, 0);

  // The shape of the working MIP and the settings.
  RootLoopShape shape{};
  shape.ncols = work->data->ncols;
  shape.base_rows = solve->base_rows >= 0 ? solve->base_rows : work->data->nrows;
  for (int32_t j = 0; j < shape.ncols; ++j) {
    const char t = L.ctype ? L.ctype[j] : 'C';
    if (t == 'B') ++shape.nbin;
    else if (t == 'I') ++shape.nint;
  }
  shape.neq = solve->neq >= 0 ? solve->neq : 0;
  shape.has_quad_constraints = work->probtype == PROBTYPE_MIQCP;
  shape.has_bqp_record = qp_mip_record_flag(node_lp);
  RootLoopSettings set{};
  mip_root_loop_settings(env, solve, &shape, &set);
  // The user's cut callbacks separate too.
  const bool user_cut_cb = control->cut_cb || control->usercut_cb;
  const bool lazy_check =
      mip_lazy_check_wanted(control, orig ? orig : work, work) || cutpool_live_count(solve->lazy_cut_pool) > 0;
  if (user_cut_cb) set.user_cuts = 1;
  bool user_cuts_stopped = false;
  int32_t lazy_rounds = 0;
  // A call of the cut callbacks on the root LP.
  auto root_frame = [&](MipCbFrame *f, BbNode *node, int32_t where) {
    mip_cb_frame_init(f, env, orig ? orig : work, work, solve, node_lp, L.mip, L.ctype, 0, control, node, where);
  };
  auto user_cuts = [&](BbNode *node, int32_t where) {
    if (!user_cut_cb || user_cuts_stopped) return 0;
    MipCbFrame f;
    root_frame(&f, node, where);
    int32_t cuts = 0, local = 0, stop = 0;
    int64_t nonzeros = 0;
    const int st = mip_callback_cut(env, &f, &cuts, &local, &nonzeros, &stop);
    if (stop) user_cuts_stopped = true;
    return st;
  };

  int status = 0;
  if (int st = ensure_x(&L)) return st;
  // Probing on the root LP's point.
  RootProbing probing_state;
  timer_init(&probing_state.clock);
  probing_state.budget = 2.0 * static_cast<double>(solve->nodelp_ticks) + 1e9;
  // Only the main root probes: an auxiliary root's copy of the record
  // shares the run's clique and implication tables, which probing writes.
  probing_state.on = main_root && solve->probing_level >= 0 && solve->glob_lb && solve->glob_ub;
  RootSymmetrySettings symmetry;
  root_symmetry_settings(env, work, control, &symmetry);
  probing_state.symmetric = symmetry.probing >= 0;
  if (probing_state.on) {
    const int64_t marks = int64_t{work->data->ncols} + work->data->nrows;
    probing_state.marks = static_cast<int32_t *>(mem_calloc(static_cast<uint64_t>(marks > 0 ? marks : 1),
                                                            sizeof(int32_t)));
    if (!probing_state.marks) {
      mem_free_ptr(reinterpret_cast<void **>(&L.x));
      return ZRVERR_NO_MEMORY;
    }
  }
  if (solve->cut_pools) {
    if (int st = cutpool_set_add_threads(env, solve->cut_pools, 1)) {
      mem_free_ptr(reinterpret_cast<void **>(&L.x));
      return st;
    }
  }
  // With lift-and-project passes the separator keeps its state for the
  // whole root, its call limit the pass count.
  RootLandpState landp;
  if (set.landp_passes > 0) {
    if (int st = liftproj_state_create(&landp.state, set.landp_passes)) {
      mem_free_ptr(reinterpret_cast<void **>(&L.x));
      return st;
    }
    L.landp = landp.state;
  }

  BbNode *root = *root_slot;
  *root_slot = nullptr;
  solve->counters.nodes_open = (solve->tree ? tree_open_node_count(solve->tree) : 0) + 1;
  root->branch_dir = 'N';
  mip_control_set_current_node(control, root);
  control->node_obj = root->bound;
  const bool nodelim_raised = control->node_limit == 0;
  if (nodelim_raised) control->node_limit = 1;

  int32_t stall = 0;
  double previous = root->bound;
  double first_objective = -kInfinity;
  int32_t previous_intinf = -1;
  int64_t iterations = 0;
  int64_t last_sep_iters = -1;
  // The face search: hidden 2132 (0 counts as 1, -1 off) and the loop's
  // iteration count at its last run.
  const int32_t face_level = kParamSlackPass.get(env) == 0 ? 1 : kParamSlackPass.get(env);
  int64_t last_face_iters = -1;
  int32_t last_fract = 0;
  int32_t outcome = kNotSolved;
  // Rows beyond the problem's hold the first active cuts (those a callback
  // put on an unbounded root LP): they are on the LP already.
  int32_t active_position = 0;
  if (const CutIndexList *active = solve->cut_pools ? cutpool_set_active_list(solve->cut_pools) : nullptr)
    active_position = std::clamp(node_lp->data->nrows - solve->cut_pools->nrows, 0, active->count);
  bool root_freed = false;
  // The rows the last pass put on the LP: the next pass's round in the run
  // records carries them.
  int32_t rows_added = 0;
  Stopwatch loop_clock;
  timer_init(&loop_clock);
  timer_start(env, &loop_clock);
  const int64_t cutpass = param_long(env, ZRV_PARAM_CUTPASS);
  const int frac_pass_positive = param_long(env, ZRV_PARAM_FRACPASS) > 0;

  // The last pass that ran the spaced root heuristics: its number, the LP
  // work counter and the incumbent's value then.
  RootSpacedMark spaced{0, solve->nodelp_ticks, kInfinity};
  // The iteration budget of a problem with a linearised quadratic
  // objective, -1 for any other. The branch and cut's root keeps its cuts
  // for every node, whose LPs grow with them: it may take more than the
  // product search's (250 iterations per line closed the dense box QPs
  // with a row that 75 left open after 60 s).
  constexpr int64_t kQuadItersPerLine = 250;
  const int64_t quad_budget =
      mipquad_record(node_lp)
          ? bqp_root_iteration_budget(env, int64_t{node_lp->data->nrows} + node_lp->data->ncols, kQuadItersPerLine)
          : -1;
  constexpr int32_t kQuadStallPasses = 3;
  constexpr double kQuadStallFraction = 0.01;
  // The bounds of the last passes, oldest first.
  double quad_bounds[kQuadStallPasses] = {};
  for (int64_t j = 0;; ++j) {
    const int lim = mip_check_limits(env, work, solve, control, nullptr, -1, 0.0);
    if (lim && lim != -5) {
      status = lim;
      break;
    }
    if (report) ++report->passes;
    // The exchange with the auxiliary root threads (main side or the
    // root-loop task's side); the bounds it brings are installed below.
    if (aux || task) {
      // An incumbent the exchange brings is installed on the node LP, which
      // is solved again afterwards: when that solve takes up the rows of the
      // last separation, the pass's own re-solve finds the LP optimal and
      // counts no iterations, and the stall test would read the cuts as
      // having left the LP where it was and end the separation. The
      // exchange's iterations count as the loop's. Whether it solved the LP
      // is read before the shared bounds go in: installing them clears the
      // solution status even where the optimum stays (fixings of columns at
      // the bound they sit at), and the re-solve then counts nothing either.
      const bool solved_before = lp_solution_is_optimal(node_lp);
      int solved_in_exchange = 0;
      if (int st = mip_root_sync_bounds(env, work, solve, &L.ctx, static_cast<AuxRootSet *>(aux),
                                        static_cast<AuxLoopTask *>(task), &solved_in_exchange)) {
        status = st;
        break;
      }
      if (!solved_before && solved_in_exchange) iterations += std::max<int64_t>(1, query_get_itcnt(env, node_lp));
    }
    const double cutoff = solve->incumbent ? incumbent_get_cutoff(env, solve->incumbent) : kInfinity;
    if (cutoff <= root->bound) {
      outcome = kCutOff;
      L.obj = root->bound;
    } else {
      if (solve->glob_lb && solve->glob_ub) {
        // The root bounds cover the working MIP's columns and rows; cut rows
        // beyond them keep theirs.
        if (int st = mipdata_set_lp_bounds(env, node_lp, std::min(node_lp->data->nrows, work->data->nrows),
                                           solve->glob_lb, solve->glob_ub,
                                           nullptr)) {
          status = st;
          break;
        }
      }
      if (int st = resolve(&L, &outcome, &iterations)) {
        status = st;
        break;
      }
      // From the second pass on, the LP with the last pass's rows is a
      // round of the run's root (its bound when the LP has one).
      if (j > 0 && (outcome == kIntegral || outcome == kFractional))
        runrec_root_round(env, solve->run_record, solve->counters.lp_iterations, rows_added, L.obj);
      // From the second pass on, cut rows that stopped binding leave.
      if (j > 0)
        if (int st = purge_cut_rows(&L, 0, &outcome, &iterations, &active_position)) {
          status = st;
          break;
        }
      solve->root_obj_latest = L.obj;
      // An outcome measured without a count (the installed classification)
      // keeps the root's: a negative count means a root never solved, and a
      // later call would take the processed root and its tree for none.
      if (L.intinf >= 0) solve->root_intinf_count = L.intinf;
    }
    if (j == 0) first_objective = L.obj;

    // Progress and the stall counter.
    RootProgressInput in{};
    in.j = j;
    in.restarts = solve->summary.restart_count;
    in.p = previous;
    in.q = L.obj;
    in.record_bound = solve->record_bound;
    in.other_root_bound = solve->other_root_bound;
    in.intinf_prev = previous_intinf;
    in.intinf_now = L.intinf;
    in.cut_passes = cutpass;
    in.frac_pass_positive = frac_pass_positive;
    in.gomory_left = set.gomory_left;
    in.last_fract_cuts = last_fract;
    const int progress = mip_root_pass_progress(&in);
    mip_root_stall_update(&set, &stall, progress, iterations, last_sep_iters,
                          solve->lp_row_limit > 0 && node_lp->data->nrows >= solve->lp_row_limit);
    previous = L.obj;
    previous_intinf = L.intinf;

    // Best bound.
    double bound = mip_local_bound(solve, &root, 1);
    if ((outcome == kIntegral || outcome == kNotSolved || outcome == kFractional) && L.obj < bound) bound = L.obj;
    if (solve->bestbound) mipdata_bestbound_set(solve->bestbound, 0, bound);

    // A root the LP proves infeasible, or cut off by the incumbent, decides
    // the run.
    auto decide = [&] {
      mip_stats_node_done(env, solve->run_record, root, 4);
      mip_node_free(env, &root);
      root_freed = true;
      if (solve->bestbound) mipdata_bestbound_fill(solve->bestbound, kInfinity);
      control->node_obj = kInfinity;
      status = solve->incumbent && incumbent_exists(solve->incumbent) ? ZRV_MIP_OPTIMAL : ZRV_MIP_INFEASIBLE;
    };
    if (outcome == kInfeasible || outcome == kCutOff) {
      decide();
      break;
    }
    // An integral root meets the lazy constraints and the user's callbacks:
    // the rows they find go on the LP, and the pass starts again on it.
    if (outcome == kIntegral && lazy_check && lazy_rounds < kRootLazyRounds && solve->cut_pools) {
      ++lazy_rounds;
      const int32_t rows = node_lp->data->nrows;
      int32_t lazy_outcome = outcome;
      LazyNodeCall call{.env = env,
                        .solve = solve,
                        .mip_problem = work,
                        .node_lp = node_lp,
                        .mip = L.mip,
                        .ctx = &L.ctx,
                        .user = orig,
                        .node = root,
                        .ctype = L.ctype,
                        .cutoff = cutoff,
                        .sos = solve->sos_data,
                        .ind = lp_indicator_data(work),
                        .thread = 0,
                        .iterations = &iterations,
                        .ticks = nullptr,
                        .objective = &L.obj,
                        .outcome = &lazy_outcome,
                        .found = nullptr,
                        .active_position = &active_position};
      int st = lazy_separate_node(&call);
      // Rows a loop in save mode found wait in the thread's new-cut pool.
      if (st == kLazyRowsPending) st = 0;
      if (!st && node_lp->data->nrows != rows) {
        if (int est = ensure_x(&L)) st = est;
        else continue;
      }
      if (st) {
        status = st;
        break;
      }
    }
    // An integral root goes back to root processing, which offers it as
    // incumbent; an unsolved LP ends the passes.
    if (outcome != kFractional) break;
    if (j >= set.pass_limit) break;
    // A linearised quadratic objective: the LP point is a point of the
    // model once its product columns are put on their products, and is
    // offered so (with the QP companion's polishing at the first pass and
    // every fifth), so that a long loop leaves a solution behind; the
    // loop's solves keep to their budget of iterations.
    if (quad_budget >= 0) {
      int32_t found = 0;
      if (int st = quadaux_offer_point(env, node_lp, work, L.ctype, L.x, solve->incumbent, solve->pool, 0,
                                       j % kQuadPolishPasses == 0, &found)) {
        status = st;
        break;
      }
      if (iterations >= quad_budget) break;
      // Passes that together closed less than a hundredth of the gap to the
      // incumbent leave the rest to the tree, whatever the budget left.
      const double before = quad_bounds[0];
      std::copy(quad_bounds + 1, quad_bounds + kQuadStallPasses, quad_bounds);
      quad_bounds[kQuadStallPasses - 1] = L.obj;
      if (solve->incumbent && j >= kQuadStallPasses &&
          bqp_root_loop_stalled(before, L.obj, incumbent_get_objective(solve->incumbent), kQuadStallFraction))
        break;
    }
    // Reduced-cost fixing on the global bounds with this pass's LP (the
    // first pass's LP is the one the root set-up fixed with); the next pass
    // installs them.
    if (j > 0 && mipdata_rc_fixing_on(env))
      if (int st = mipdata_rc_fixing_root(env, work, node_lp, solve, control)) {
        status = st;
        break;
      }

    // The root-loop heuristics on the root LP's solution (the user's
    // callback, then the method lists); then, in passes spaced apart by at
    // least three passes, 1e8 units of LP work and an incumbent improved by
    // a thousandth, the neighbourhood searches. A solution one brings is
    // logged, may cut the root off, and may end the run by a limit.
    auto root_heuristics = [&](uint32_t timing) -> bool {
      HeuristicCall call{timing, env, orig ? orig : work, work, solve, node_lp, L.mip, L.ctype, 0, control, root, 0};
      call.search_ops = mip_heur_search_ops_caller_logs();
      call.buffer = &L.ctx;
      call.at_root = 1;
      call.pass = j;
      int32_t found = 0;
      double value = kInfinity;
      // On the main side the heuristics' sub-MIPs watch the auxiliary
      // threads: a shared solution that cuts the root off ends them and
      // enters the record, and the root is decided below as after a
      // solution of their own.
      const double root_bound = outcome == kFractional ? std::max(root->bound, L.obj) : root->bound;
      RootSubmipWatchScope watch(env, work, solve, static_cast<AuxRootSet *>(aux), root_bound);
      int hst = mip_heuristics_run(&call, &found, &value);
      if (!hst) hst = watch.status();
      if (hst) {
        status = hst;
        return true;
      }
      if (!found && !watch.cut_off()) return false;
      if (found && solve->node_log && control->display != 0) {
        NodeLogHandle handle{solve->node_log, 0};
        mip_nodelog_incumbent_line(env, &handle, solve, control, node_lp, value, 0, solve->counters.lp_iterations, 1);
      }
      if (int st = resolve(&L, &outcome, &iterations)) {
        status = st;
        return true;
      }
      if (outcome == kInfeasible || outcome == kCutOff) {
        decide();
        return true;
      }
      if (outcome != kFractional) return true;
      const int hlim = mip_check_limits(env, work, solve, control, nullptr, -1, 0.0);
      if (hlim && hlim != -5) {
        status = hlim;
        return true;
      }
      return false;
    };
    if (root_heuristics(HEUR_ROOT_LOOP)) break;
    if (control->heur_freq != -1) {
      const double incumbent_now = solve->incumbent ? incumbent_get_objective(solve->incumbent) : kInfinity;
      if (mip_root_spaced_heuristics_due(&spaced, j, solve->nodelp_ticks, incumbent_now)) {
        if (root_heuristics(HEUR_ROOT_LOOP_SPACED)) break;
        spaced = {j, solve->nodelp_ticks,
                  solve->incumbent ? incumbent_get_objective(solve->incumbent) : kInfinity};
      }
    }
    // Once the root's first passes have settled the LP: the symmetric
    // patterns and, at the fixing setting, the fixing of interchangeable
    // blocks with this LP's solution.
    if (main_root && j == kSymmetryPass && symmetry.allowed && root_symmetry_group_level(symmetry.level)) {
      if (int st = mip_root_find_symmetry(env, work, solve, &symmetry)) {
        status = st;
        break;
      }
      int32_t moved = 0;
      if (int st = mip_root_symmetry_fixing(env, work, node_lp, solve, &symmetry, &moved)) {
        status = st;
        break;
      }
      if (moved) {
        if (int st = resolve(&L, &outcome, &iterations)) {
          status = st;
          break;
        }
        if (outcome == kInfeasible || outcome == kCutOff) {
          decide();
          break;
        }
        if (outcome != kFractional) break;
      }
    }
    // Probing on the fractional binaries of the root LP.
    if (probing_state.on) {
      bool changed = false;
      const int st = root_probing_rounds(&L, &probing_state, &outcome, &iterations, &changed);
      if (st == ZRV_MIP_OPTIMAL || st == ZRV_MIP_INFEASIBLE) {
        decide();
        break;
      }
      if (st) {
        status = st;
        break;
      }
      if (changed) {
        if (outcome == kInfeasible || outcome == kCutOff) {
          decide();
          break;
        }
        if (outcome != kFractional) break;
        const int plim = mip_check_limits(env, work, solve, control, nullptr, -1, 0.0);
        if (plim && plim != -5) {
          status = plim;
          break;
        }
      }
    }
    if (!solve->cut_pools || !mip_root_loop_separates(&set)) break;

    // Separation.
    last_sep_iters = iterations;
    root->bound = L.obj;
    int64_t rows = solve->cut_limit - node_lp->data->nrows;
    int nz_status = 0;
    int64_t nz = solve->lp_nz_limit - query_get_numnz(env, node_lp, &nz_status);
    CutPoolSet *pools = solve->cut_pools;
    cutpool_set_clear_thread(env, pools, 0);
    const int32_t each = param_int(env, ZRV_PARAM_EACHCUTLIM);
    // The pass's kernel loads the loop's own solution array.
    PassKernel pass;
    int st = cut_kernel_create(&pass.kernel, work, node_lp, solve, 1, 1);
    if (!st) pass.kernel->load_point = L.x;
    if (!st) st = separate(&L, pass.kernel, set.family_mask, each, set.mir_mode, &rows, &nz);
    if (!st && set.disj_left > 0) {
      --set.disj_left;
      st = separate(&L, pass.kernel, cut_family_bit(CutType::Disjunctive), each, set.mir_mode, &rows, &nz);
    }
    if (!st && (set.gomory_left > 0 || set.landp_left > 0)) {
      uint32_t mask = 0;
      if (set.gomory_left > 0) {
        --set.gomory_left;
        mask |= cut_family_bit(CutType::Gomory);
      }
      if (set.landp_left > 0) {
        --set.landp_left;
        mask |= cut_family_bit(CutType::LiftProject);
      }
      st = separate(&L, pass.kernel, mask, param_int(env, ZRV_PARAM_FRACCAND), set.mir_mode, &rows, &nz);
    }
    cut_kernel_free(&pass.kernel);
    if (!st) st = user_cuts(root, 106);
    // A MIQCP searched in cone form: every cone the pass's point breaks gets
    // its tangent.
    if (const MipConeData *cones = mip_cone_data_of(solve); !st && cones) {
      int32_t cone_cuts = 0;
      st = cone_cuts_separate(env, cones, impl_table_of(solve), pools, 0, L.x, kConeModeRoot, &cone_cuts);
    }
    if (st) {
      status = st;
      break;
    }
    if (report) ++report->separating_passes;

    // A stalled root LP may move to a more integral vertex of its optimal
    // face. Passes after the first skip it at levels up to 2 while they make
    // progress and either the LP moved little since the last search or the
    // objective rose.
    if (face_level != -1 && iterations != last_face_iters && lp_has_basic_solution(node_lp)) {
      const bool moved_little = iterations - last_face_iters <= int64_t(node_lp->data->nrows / 2 + 10);
      const bool rose = L.obj - first_objective >= 1e-8 * (std::fabs(first_objective) + 1.0 + std::fabs(L.obj));
      if (!(j > 0 && face_level <= 2 && progress && (moved_little || rose))) {
        if ((st = face_pass(&L, &outcome, &iterations, &last_face_iters))) {
          status = st;
          break;
        }
      }
    }

    int32_t counts[CUT_TYPE_COUNT];
    int64_t found = 0;
    for (int32_t call = 0; call < 2 && found == 0; ++call) {
      // Nothing separated: the user's callback has its last say (114).
      if (call == 1 && (st = user_cuts(root, 114))) break;
      if ((st = mip_root_cut_selection(env, work, node_lp, L.x))) break;
      cutpool_set_thread_type_counts(pools, 0, counts);
      for (int32_t t = 0; t < CUT_TYPE_COUNT; ++t) found += counts[t];
    }
    if (st) {
      status = st;
      break;
    }
    last_fract = counts[4];
    rows_added = 0;
    if (found > 0) {
      const int32_t before = node_lp->data->nrows;
      st = cutpool_set_merge_thread(env, pools, 0, &active_position, nullptr);
      if (!st) st = cutpool_set_add_rows_to_lp(env, node_lp, pools, 0);
      rows_added = node_lp->data->nrows - before;
      if (report) report->cuts_added += rows_added;
      if (st) {
        status = st;
        break;
      }
    } else {
      // Nothing found: after the second stage the loop ends; else the next
      // pass starts it.
      if (set.second_stage) break;
      stall = set.stall_limit;
    }
    // The global bounds propagated once more; the next pass installs them.
    if (kParamBndstrenind.get(env) != 0)
      if (int bst = mip_root_bound_propagate(env, work, solve, control, nullptr)) {
        status = bst;
        break;
      }
  }

  // The end of the passes: the cut rows that stopped binding leave, by the
  // basis (aggressive) under hidden 2141 at 2 or more when the loop gained
  // little, absolutely or against the best known bound.
  if (!status && !root_freed && (outcome == kFractional || outcome == kNotSolved)) {
    const double gain = L.obj - first_objective;
    const double best = std::max(solve->record_bound,
                                 solve->bestbound ? mipdata_bestbound_get(solve->bestbound) : -kInfinity);
    const bool little = gain <= 1e-5 * (std::fabs(first_objective) + 1.0) + 1e-10 ||
                        gain <= 0.7 * (best - first_objective);
    const int aggressive = kParamCutTrial.get(env) >= 2 && little ? 1 : 0;
    status = purge_cut_rows(&L, aggressive, &outcome, &iterations, &active_position);
    // A last face search when the level asks for it or the loop gained
    // (almost) nothing.
    const double end_gain = L.obj - first_objective;
    if (!status && face_level != -1 && iterations != last_face_iters && lp_has_basic_solution(node_lp) &&
        (face_level > 1 || end_gain < 1e-8 * (std::fabs(first_objective) + 1.0 + std::fabs(L.obj))))
      status = face_pass(&L, &outcome, &iterations, &last_face_iters);
  }
  if (!status && !root_freed) {
    solve->root_lp_objective = L.obj;
    root->bound = std::max(root->bound, L.obj);
  }
  timer_stop(env, &loop_clock);
  if (!root_freed && !err_is_error_code(status))
    runrec_set_times(solve->run_record, kRunTimesCutLoop, timer_elapsed_seconds(env, &loop_clock),
                     timer_elapsed_ticks(env, &loop_clock));
  if (report) {
    report->first_objective = first_objective;
    report->last_objective = L.obj;
  }
  if (nodelim_raised) {
    control->node_limit = 0;
    if (status == 0)
      status =
          solve->incumbent && incumbent_exists(solve->incumbent) ? ZRV_MIP_NODE_LIMIT : ZRV_MIP_NODE_LIMIT_NO_SOLUTION;
  }
  mip_control_set_current_node(control, nullptr);
  if (!root_freed && !*root_slot) *root_slot = root;
  else if (!root_freed) mip_node_free(env, &root);
  mipdata_lpctx_free_buffer(&L.ctx);
  mem_free_ptr(reinterpret_cast<void **>(&L.x));
  return status;
}
