// Strong branching entries, threads and trials (see simplex/host/strong_branching.h).
#include "simplex/host/strong_branching.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "factor/lu_factor.h"
#include "model/edit.h"
#include "model/glue.h"
#include "runtime/channel.h"
#include "runtime/checks.h"
#include "runtime/childenv.h"
#include "runtime/envclones.h"
#include "runtime/limits.h"
#include "runtime/mt/team.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "runtime/ticks.h"
#include "simplex/host/branch_score.h"
#include "simplex/pricing/bias_weights.h"
#include "simplex/pricing/dual_pricing.h"
#include "simplex/dual/dual_simplex.h"
#include "simplex/dual/dual_work.h"
#include "simplex/update/factor_view.h"
#include "simplex/scoped_settings.h"
#include "simplex/pricing/row_copy.h"
#include "simplex/savestart.h"
#include "simplex/simplex_state.h"

namespace {

constexpr int kParamExtended = kParamNoExtended.number;  // hidden 1093
constexpr int64_t kMaxThreads = 2100000000;

// A nonzero status stays; else an aborted run, a reached time limit or a
// termination request becomes the strong-branching status.
int check_abort(int status, Environment *env, const Problem *lp) {
  if (status) return status;
  if (lp->solstat == ZRV_STAT_ABORTED) return ZRVERR_STRONG_ABORTED;
  switch (limit_check_termination(env)) {
    case 0: return 0;
    case ZRV_STAT_TIME_LIMIT: return ZRVERR_STRONG_TIME_LIMIT;
    case ZRV_STAT_DETTIME_LIMIT: return ZRVERR_STRONG_DET_TIME_LIMIT;
    case ZRV_STAT_ABORTED: return ZRVERR_STRONG_ABORTED;
    default: return ZRVERR_STRONG_ABORTED;
  }
}

bool optimal(int32_t s) { return s == ZRV_STAT_OPTIMAL || s == ZRV_STAT_OPTIMAL_INFEAS; }

// What a trial restores from: the base solve's factor and solution record
// (detached from the problem), its cached factor sizes, its dual
// steepest-edge weights and its signed and working costs.
struct BaseState {
  LuFactor *factor = nullptr;
  SolutionRecord *solution = nullptr;
  double row_file_mul = 0, col_file_mul = 0;
  int64_t update_capacity = 0, u_allowance = 0;
  int32_t ref_cols = 0;
  std::vector<double> norms;  // empty: no steepest-edge weights were valid
  std::vector<double> signed_costs, work_costs;
  int32_t columns = 0;  // entries of the column-indexed solution arrays
  bool row_copy_saved = false;   // the pricing copy of the base basis is in its image
  // The base's largest dual infeasibility, measured with the marks of its
  // bounds (infinite when they are not current): a trial that keeps the
  // base's reduced costs starts in its phase without a pass.
  double dual_max = HUGE_VAL;
};

void save_cached(BaseState *b, const LpData *d) {
  b->row_file_mul = d->row_file_mul;
  b->col_file_mul = d->col_file_mul;
  b->update_capacity = d->update_file_capacity;
  b->u_allowance = d->u_update_allowance;
  b->ref_cols = d->ref_cols;
}

void restore_cached(const BaseState *b, LpData *d) {
  d->row_file_mul = b->row_file_mul;
  d->col_file_mul = b->col_file_mul;
  d->update_file_capacity = b->update_capacity;
  d->u_update_allowance = b->u_allowance;
  d->ref_cols = b->ref_cols;
}

// The dual work's weights and costs back as the base solve left them. A
// trial without saved weights starts from unit weights (unit_if_none).
void restore_pricing(const BaseState *b, Problem *lp, bool unit_if_none) {
  DualSimplexWork *dw = lp->dual_work;
  if (!dw) return;
  DualSteepPricing *steep = dw->steep;
  if (steep && steep->norms && steep->m == lp->data->nrows && (unit_if_none || !b->norms.empty())) {
    if (!b->norms.empty()) std::memcpy(steep->norms, b->norms.data(), sizeof(double) * b->norms.size());
    else
      for (int32_t i = 0; i < steep->m; ++i) steep->norms[i] = 1.0;
    heap_minsel_invalidate(&steep->selector);
    steep->norms_valid = 1;
  }
  if (!b->signed_costs.empty() && dw->alloc_cols == static_cast<int32_t>(b->signed_costs.size())) {
    std::memcpy(dw->signed_costs, b->signed_costs.data(), sizeof(double) * b->signed_costs.size());
    std::memcpy(dw->work_costs, b->work_costs.data(), sizeof(double) * b->work_costs.size());
    dw->costs_valid = 1;
  }
}

// Sets the bounds of structural column j, keeping the simplex state's
// classification (fixed and free counts, marks, unfixed entries) in step;
// the fixed columns are collected again by the next run.
// A nonbasic column whose mark changes enters or leaves the pricing copy,
// which is then filled again.
void set_col_bounds(Problem *lp, int32_t j, double lower, double upper) {
  LpData *d = lp->data;
  SimplexState *st = lp->simplex;
  if (st && st->state_flag && st->col_ints && j < st->col_ints_len) {
    const bool was_free = d->lb[j] <= -SPLX_INF && d->ub[j] >= SPLX_INF;
    const int32_t old_mark = st->col_ints[j];
    if (st->col_ints[j] == SPLX_MARK_FIXED) {
      st->nz_unfixed += d->matcnt[j];
      st->n_fixed -= 1;
      st->col_ints[j] = SPLX_MARK_ELIGIBLE;
    } else if (was_free) {
      st->n_free -= 1;
    }
    if (lower <= -SPLX_INF && upper >= SPLX_INF) {
      st->n_free += 1;
    } else if (upper - lower < -SPLX_FIXED_GAP) {
      lp_clear_simplex_state_flag(lp);  // crossing bounds are classified (and reported) by the run
    } else if (upper - lower < SPLX_FIXED_GAP) {
      st->col_ints[j] = SPLX_MARK_FIXED;
      st->n_fixed += 1;
      st->nz_unfixed -= d->matcnt[j];
    }
    const SolutionRecord *s = lp->solution;
    if (st->col_ints[j] != old_mark && !(s && s->status_all && s->status_all[j] == SPLX_BASIC))
      price_mark_row_copy_stale(lp);
  }
  d->lb[j] = lower;
  d->ub[j] = upper;
  lp_clear_simplex_second_flag(lp);
}

// The problem's solution record, factor and pricing as the base solve left
// them, ready for the next trial. 0 or the status of the factor copy.
int restore_basis(Environment *env, Problem *lp, const BaseState *b) {
  TickCounter *ticks = lp_ticks(env);
  restore_cached(b, lp->data);
  lp_solution_copy_simplex(lp->solution, b->solution, lp->data->nrows, b->columns, ticks);
  SplxFactorView fv;
  int st = splx_factor_view(lp, &fv);
  if (!st) {
    st = lu_restore_from_copy(&fv.lu, reinterpret_cast<const LuFactorBase *>(b->factor));
    splx_factor_view_store(lp, &fv);
  }
  if (st) {
    lp_invalidate_for_change(env, lp, 46);
    return st;
  }
  // The base's pricing copy comes back as it was saved while the marks
  // still describe the base bounds; else it is filled from the basis.
  if (!b->row_copy_saved || !lp_simplex_marks_valid(lp) || !price_restore_row_copy(lp, ticks))
    price_mark_row_copy_stale(lp);
  restore_pricing(b, lp, true);
  return 0;
}

// One dual simplex run of a trial with the loop's pricing and threshold;
// the iterations are added to *total.
int run_dual(Environment *env, Problem *lp, int32_t pricing, double *markowitz, int64_t *total) {
  int st = dual_simplex_main(env, lp, 0, 0, 0, nullptr, pricing, markowitz, 0, nullptr, 0);
  if (lp->solution) lp->solution->duals_kept = 0;
  st = check_abort(st, env, lp);
  if (lp->solution) *total += lp->solution->itcnt;
  return st;
}

// What MIP mode adds to a call: the status outputs (their presence selects
// it), the hints, the look-ahead and the data the fractional count needs.
struct MipMode {
  const SosBranchData *sos;
  const IndicatorData *ind;
  const char *ctype;
  double tolerance;
  int32_t *down_status;
  int32_t *up_status;
  const char *hints;
  int32_t lookahead;
  int32_t relax_limits;
  // Set candidates: set index and split position of each, the L and R
  // child's values and statuses (statuses may be null).
  const int32_t *sos_sets = nullptr;
  const int64_t *sos_splits = nullptr;
  int32_t sos_count = 0;
  double *left = nullptr;
  double *right = nullptr;
  int32_t *left_status = nullptr;
  int32_t *right_status = nullptr;
};

// The loop's state shared by its steps.
struct Loop {
  Environment *env = nullptr;
  Problem *lp = nullptr;
  int32_t pricing = 0;
  double markowitz = 0.0;
  int64_t iterations = 0;
  double base = 0.0;
  double cutoff = 0.0;
  int32_t sense = 1;
  const MipMode *mip = nullptr;  // null: plain mode
  bool base_read = false;        // the base objective is known
  std::vector<int32_t> position;  // base basis position of each column, -1 nonbasic
  std::vector<double> trial_x;    // a trial's column values, user units (MIP mode)
  // The candidate columns, distinct, and their marks: without ordered sets a
  // trial's values are read for these alone (all the settlement compares).
  std::vector<int32_t> settled_cols;
  std::vector<char> settled_mark;
  std::vector<int32_t> marks;     // zero per column, for the indicator services
  SbBoundChanges list{};          // implied bound changes of a trial
  std::vector<int32_t> list_index;
  std::vector<char> list_letter;
  std::vector<double> list_value, list_old_lower, list_old_upper;
};

// The result of one branch.
struct TrialResult {
  double value = 0.0;
  int32_t status = SB_STATUS_NO_COUNT;
  bool optimal = false;     // the trial ended optimal (trial_x holds its solution)
  double objective = 0.0;   // its objective when optimal
};

double col_scale(const Problem *lp, int32_t j) { return lp_is_scaled(lp) ? lp->data->colscale[j] : 1.0; }

// Column values (user units) of lp's basic solution into x: basic columns
// from their positions, nonbasic ones at the bound their status names (0
// when free or superbasic and at an infinite bound). With a list (distinct
// columns, each marked 1 in listed) only those are read, the other entries
// of x left as they are.
void read_column_values(const Problem *lp, const std::vector<int32_t> *cols, const std::vector<char> *listed,
                        std::vector<double> *x) {
  const LpData *d = lp->data;
  const SolutionRecord *s = lp->solution;
  const int32_t n = d->ncols;
  x->resize(static_cast<size_t>(n), 0.0);
  auto each = [&](auto fn) {
    if (cols)
      for (int32_t j : *cols) fn(j);
    else
      for (int32_t j = 0; j < n; ++j) fn(j);
  };
  each([&](int32_t j) {
    const int32_t st = s->status_all ? s->status_all[j] : 0;
    double v = st == 0 ? d->lb[j] : st == 2 ? d->ub[j] : 0.0;
    (*x)[static_cast<size_t>(j)] = v <= -SPLX_INF || v >= SPLX_INF ? 0.0 : v;
  });
  for (int32_t p = 0; p < d->nrows; ++p) {
    const int32_t j = s->head[p];
    if (j >= 0 && j < n && (!listed || (*listed)[static_cast<size_t>(j)]))
      (*x)[static_cast<size_t>(j)] = s->basic_x[p];
  }
  if (lp_is_scaled(lp)) each([&](int32_t j) { (*x)[static_cast<size_t>(j)] /= d->colscale[j]; });
}

// Applies the list's entries (user values) to the bounds on top of column
// j's trial bounds, saving the old ones; undone by undo_list, last first.
void apply_list(Loop *L) {
  Problem *lp = L->lp;
  LpData *d = lp->data;
  SolutionRecord *s = lp->solution;
  for (int32_t e = 0; e < L->list.count; ++e) {
    const int32_t c = L->list.index[e];
    L->list_old_lower[e] = d->lb[c];
    L->list_old_upper[e] = d->ub[c];
    const double v = L->list.value[e] * col_scale(lp, c);
    double lo = d->lb[c], up = d->ub[c];
    const char k = L->list.letter[e];
    if (k == 'L' || k == 'B') lo = std::fmax(lo, v);
    if (k == 'U' || k == 'B') up = std::fmin(up, v);
    set_col_bounds(lp, c, lo, up);
    // A nonbasic status must name a finite bound.
    if (s && s->status_all) {
      int32_t &st = s->status_all[c];
      const bool lo_inf = lo <= -SPLX_INF, up_inf = up >= SPLX_INF;
      const int32_t was = st;
      if (st == 0 && lo_inf) st = up_inf ? 3 : 2;
      else if (st == 2 && up_inf) st = lo_inf ? 3 : 0;
      else if (st == 3) st = !lo_inf ? 0 : (!up_inf ? 2 : 3);
      if (st != was) price_mark_row_copy_stale(lp);  // the copy's sign of c follows the status
    }
  }
}

void undo_list(Loop *L) {
  for (int32_t e = L->list.count - 1; e >= 0; --e)
    set_col_bounds(L->lp, L->list.index[e], L->list_old_lower[e], L->list_old_upper[e]);
}

// 1 when the list's entries, applied in order on top of [lower, upper] for
// column j, make some lower bound exceed its upper bound by more than 1e-10.
bool list_conflict(const Loop *L, int32_t j, double lower, double upper) {
  const Problem *lp = L->lp;
  const LpData *d = lp->data;
  for (int32_t e = 0; e < L->list.count; ++e) {
    const int32_t c = L->list.index[e];
    // The effect of the earlier entries on c, then this one.
    double lo = c == j ? lower : d->lb[c], up = c == j ? upper : d->ub[c];
    for (int32_t f = 0; f <= e; ++f) {
      if (L->list.index[f] != c) continue;
      const double v = L->list.value[f] * col_scale(lp, c);
      const char k = L->list.letter[f];
      if (k == 'L' || k == 'B') lo = std::fmax(lo, v);
      if (k == 'U' || k == 'B') up = std::fmin(up, v);
    }
    if (lo > up + SPLX_FIXED_GAP) return true;
  }
  return false;
}

// One branch of column j with bounds [lower, upper] (and the list's implied
// changes): its value, and in MIP mode its status. 0 or an error.
int trial(Loop *L, const BaseState *b, int32_t j, double lower, double upper, TrialResult *r) {
  Environment *env = L->env;
  Problem *lp = L->lp;
  LpData *d = lp->data;
  r->optimal = false;
  r->status = SB_STATUS_NO_COUNT;
  if (lower > upper + SPLX_FIXED_GAP || (L->list.count > 0 && list_conflict(L, j, lower, upper))) {
    r->value = L->sense * SB_INFEASIBLE_VALUE;
    return 0;
  }
  int st = restore_basis(env, lp, b);
  if (st) return st;
  // The base's duals and reduced costs hold for the trial when only the
  // bounds of a basic column change: costs, basis and the other statuses
  // stay (a changed status would flip the sign its reduced cost is kept in).
  // The run must also keep the scaling they were computed under.
  lp->solution->duals_kept = j >= 0 && L->list.count == 0 && b->solution->status_all &&
                             b->solution->status_all[j] == SPLX_BASIC &&
                             lp_scaling_kept(lp, kParamScaind.get(env));
  lp->solution->kept_dual_max = b->dual_max;
  // j < 0: a set child, defined by the list alone.
  const double old_lower = j >= 0 ? d->lb[j] : 0.0, old_upper = j >= 0 ? d->ub[j] : 0.0;
  if (j >= 0) set_col_bounds(lp, j, lower, upper);
  apply_list(L);
  if (!lp_simplex_marks_valid(lp)) price_mark_row_copy_stale(lp);  // the run classifies the columns again
  {
    ParamRunScope relaxed(env);
    if (L->mip && L->mip->relax_limits) {
      relaxed.set_dbl(ZRV_PARAM_OBJLLIM, -1e75);
      relaxed.set_dbl(ZRV_PARAM_OBJULIM, 1e75);
    }
    st = run_dual(env, lp, L->pricing, &L->markowitz, &L->iterations);
  }
  bool second = false;
  if (!st && lp->solution && lp->solution->dual_feasible != 1) {
    // Not dual feasible yet: a second run stops as soon as it is.
    ParamRunScope until_feasible(env);
    until_feasible.set_dbl(ZRV_PARAM_OBJLLIM, 1e75);
    until_feasible.set_dbl(ZRV_PARAM_OBJULIM, -1e75);
    st = run_dual(env, lp, L->pricing, &L->markowitz, &L->iterations);
    second = true;
  }
  const SolutionRecord *s = lp->solution;
  const bool dual_feasible = s && s->dual_feasible == 1;
  const double objective = s ? s->objective : L->base;
  const bool counted = L->mip && (j >= 0 ? L->mip->down_status : L->mip->left_status);
  if (!st && counted && lp->solstat == ZRV_STAT_OPTIMAL && s && s->head && s->basic_x) {
    // The trial's solution: its fractional integer columns, or when none its
    // violated sets, and its column values for the settlement.
    r->optimal = true;
    r->objective = objective;
    int32_t count = SB_STATUS_NO_COUNT;
    if (strong_branch_mip_services.count_fractional)
      strong_branch_mip_services.count_fractional(env, lp, L->mip->ctype, 0, &count, nullptr, L->mip->tolerance,
                                                  nullptr, nullptr);
    if (L->mip->sos || L->settled_mark.empty()) read_column_values(lp, nullptr, nullptr, &L->trial_x);
    else read_column_values(lp, &L->settled_cols, &L->settled_mark, &L->trial_x);
    if (count == 0 && L->mip->sos && strong_branch_mip_services.sos_infeasibility) {
      int32_t sets = 0;
      double sum = 0.0;
      st = strong_branch_mip_services.sos_infeasibility(env, lp, L->mip->sos, L->trial_x.data(),
                                                        L->mip->tolerance, 0, &sets, &sum);
      count = sets;
    }
    r->status = count;
  }
  undo_list(L);
  if (j >= 0) set_col_bounds(lp, j, old_lower, old_upper);
  if (st) return st;
  switch (lp->solstat) {
    case ZRV_STAT_INFEASIBLE: r->value = L->sense * SB_INFEASIBLE_VALUE; break;
    case ZRV_STAT_OBJECTIVE_LIMIT: r->value = second ? objective : L->cutoff; break;
    default: r->value = dual_feasible ? objective : L->base; break;
  }
  return 0;
}

// The base basis position of every column.
void build_positions(Loop *L, const SolutionRecord *s) {
  const LpData *d = L->lp->data;
  L->position.assign(static_cast<size_t>(d->ncols_total), -1);
  for (int32_t p = 0; p < d->nrows; ++p)
    if (s->head[p] >= 0 && s->head[p] < d->ncols_total) L->position[static_cast<size_t>(s->head[p])] = p;
}

// The candidates in order; statuses of called operations end the loop.
int run_trials(Loop *L, const BaseState *b, const int32_t *candidates, int32_t count, double *down, double *up) {
  Environment *env = L->env;
  const LpData *d = L->lp->data;
  const SolutionRecord *s = b->solution;
  build_positions(L, s);
  const bool scaled = lp_is_scaled(L->lp);
  for (int32_t k = 0; k < count; ++k) {
    const int32_t j = candidates[k];
    if (j < 0 || j >= d->ncols) {
      const int st = util_report_index(env, 'c', j);  // printed here, returned negative
      return st < 0 ? st : -st;
    }
    const int32_t pos = L->position[static_cast<size_t>(j)];
    if (pos < 0) {
      down[k] = up[k] = -L->sense * SB_NOT_BRANCHABLE_VALUE;
      continue;
    }
    const double scale = scaled ? d->colscale[j] : 1.0;
    const double fl = std::floor(s->basic_x[pos] / scale);
    const double lower = d->lb[j], upper = d->ub[j];
    TrialResult r;
    int st = trial(L, b, j, lower, std::fmax(lower, fl * scale), &r);
    down[k] = r.value;
    if (!st) st = trial(L, b, j, std::fmin(upper, (fl + 1.0) * scale), upper, &r);
    if (!st) up[k] = r.value;
    if (st) return st;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// MIP mode.

// The per-call state of MIP mode: thresholds of the settlement and the best
// score of the look-ahead.
struct MipLoop {
  std::vector<double> lo, hi;  // a trial solution at or below lo lies in the down branch, at or above hi in the up
  std::vector<double> base_x;  // base value of each candidate, user units
  double best = -1e75;         // best product score so far
  int32_t best_index = 0;
};

bool known(const Loop *L, double v) { return L->sense * v < SB_INFEASIBLE_VALUE; }

double score_of(const Loop *L, double down, double up) {
  return branch_score_product(L->sense * (down - L->base), L->sense * (up - L->base));
}

bool uses_indicators(const Loop *L, int32_t j) {
  return L->mip->ind && strong_branch_mip_services.ind_column_used &&
         strong_branch_mip_services.ind_column_used(L->mip->ind, j);
}

// Thresholds and base values of the column candidates.
void mip_setup(Loop *L, MipLoop *M, const SolutionRecord *s, const int32_t *candidates, int32_t count) {
  const Problem *lp = L->lp;
  const LpData *d = lp->data;
  const double eprhs = kParamEprhs.get(L->env);
  std::vector<char> members;
  if (L->mip->sos) {
    members.assign(static_cast<size_t>(d->ncols), strong_branch_mip_services.sos_mark_members ? 0 : 1);
    if (strong_branch_mip_services.sos_mark_members)
      strong_branch_mip_services.sos_mark_members(L->mip->sos, d->ncols, members.data());
  }
  std::vector<double> x;
  read_column_values(lp, nullptr, nullptr, &x);
  M->lo.assign(static_cast<size_t>(count), -1e20);
  M->hi.assign(static_cast<size_t>(count), 1e20);
  M->base_x.assign(static_cast<size_t>(count), 0.0);
  for (int32_t k = 0; k < count; ++k) {
    const int32_t j = candidates[k];
    if (j < 0 || j >= d->ncols) continue;
    const int32_t pos = L->position[static_cast<size_t>(j)];
    const double v = pos >= 0 ? s->basic_x[pos] / col_scale(lp, j) : x[static_cast<size_t>(j)];
    M->base_x[k] = v;
    if ((!members.empty() && members[static_cast<size_t>(j)]) || uses_indicators(L, j)) continue;
    M->lo[k] = std::floor(v) + eprhs;
    M->hi[k] = std::floor(v) + 1.0 - eprhs;
  }
}

// After an optimal trial with objective o: every branch of the candidates
// from `from` on whose threshold the trial's solution meets contains that
// solution, so its optimum is at most o; when o is the base objective the
// branch is settled with the trial's count.
void settle(Loop *L, MipLoop *M, int32_t from, const int32_t *candidates, int32_t count, double *down, double *up,
            const TrialResult &r) {
  const MipMode *mm = L->mip;
  const bool same = (r.objective - L->base) * L->sense <= kParamEpopt.get(L->env);
  const int32_t n = L->lp->data->ncols;
  for (int32_t m = from; m < count; ++m) {
    const int32_t j = candidates[m];
    if (j < 0 || j >= n) continue;
    const double xm = L->trial_x[static_cast<size_t>(j)];
    double *value = nullptr;
    int32_t *status = nullptr;
    if (mm->down_status[m] == SB_STATUS_NOT_EVALUATED && M->lo[m] >= xm) value = &down[m], status = &mm->down_status[m];
    else if (mm->up_status[m] == SB_STATUS_NOT_EVALUATED && xm >= M->hi[m]) value = &up[m], status = &mm->up_status[m];
    if (!value) continue;
    if (same) {
      *value = L->base;
      *status = r.status;
    } else {
      *value = L->sense * std::fmin(L->sense * *value, L->sense * r.objective);
    }
    if (mm->down_status[m] != SB_STATUS_NOT_EVALUATED && mm->up_status[m] != SB_STATUS_NOT_EVALUATED &&
        known(L, down[m]) && known(L, up[m]))
      M->best = std::fmax(M->best, score_of(L, down[m], up[m]));
  }
}

// Column candidates in MIP mode: settled candidates and those whose
// estimate cannot win are passed over; the look-ahead and a candidate with
// both branches cut off end the loop.
int run_trials_mip(Loop *L, const BaseState *b, const int32_t *candidates, int32_t count, double *down, double *up) {
  Environment *env = L->env;
  const MipMode *mm = L->mip;
  const LpData *d = L->lp->data;
  const SolutionRecord *s = b->solution;
  int32_t *ds = mm->down_status, *us = mm->up_status;
  build_positions(L, s);
  MipLoop M;
  mip_setup(L, &M, s, candidates, count);
  const int32_t ncols = d->ncols;
  if (mm->ind) L->marks.assign(static_cast<size_t>(ncols), 0);
  L->settled_mark.assign(static_cast<size_t>(ncols), 0);
  L->settled_cols.clear();
  for (int32_t m = 0; m < count; ++m) {
    const int32_t j = candidates[m];
    if (j < 0 || j >= ncols || L->settled_mark[static_cast<size_t>(j)]) continue;
    L->settled_mark[static_cast<size_t>(j)] = 1;
    L->settled_cols.push_back(j);
  }
  const double sense = L->sense;
  int32_t k = 0;
  for (;;) {
    // The next candidate to evaluate.
    for (; k < count; ++k) {
      const bool down_done = ds[k] != SB_STATUS_NOT_EVALUATED, up_done = us[k] != SB_STATUS_NOT_EVALUATED;
      if (down_done && up_done) continue;
      const char hint = mm->hints ? mm->hints[k] : 0;
      if (hint != 'B' && down_done != up_done && known(L, down[k]) && known(L, up[k]) &&
          score_of(L, down[k], up[k]) < branch_shrink_value(M.best))
        continue;
      break;
    }
    if (k >= count) break;
    const int32_t j = candidates[k];
    if (j < 0 || j >= ncols) {
      const int st = util_report_index(env, 'c', j);
      return st < 0 ? st : -st;
    }
    const bool ind_col = uses_indicators(L, j);
    const int32_t pos = L->position[static_cast<size_t>(j)];
    if (pos < 0 && !(ind_col && d->ub[j] - d->lb[j] >= SPLX_FIXED_GAP)) {
      down[k] = up[k] = -sense * SB_NOT_BRANCHABLE_VALUE;
      ds[k] = us[k] = SB_STATUS_NO_COUNT;
      continue;
    }
    // The direction: the other one after one trial; else the hint, else the
    // branch with the larger current value first.
    bool go_down;
    if (ds[k] != SB_STATUS_NOT_EVALUATED) go_down = false;
    else if (us[k] != SB_STATUS_NOT_EVALUATED) go_down = true;
    else {
      const char hint = mm->hints ? mm->hints[k] : 0;
      if (hint == 'D') go_down = true;
      else if (hint == 'U') go_down = false;
      else go_down = !(sense * up[k] > sense * down[k]);
    }
    const double scale = col_scale(L->lp, j);
    const double lower = d->lb[j], upper = d->ub[j];
    double new_lower = lower, new_upper = upper;
    if (go_down) new_upper = std::fmax(lower, (ind_col ? 0.0 : std::floor(M.base_x[k])) * scale);
    else new_lower = std::fmin(upper, (ind_col ? 1.0 : std::floor(M.base_x[k]) + 1.0) * scale);
    L->list.count = 0;
    if (mm->ind && strong_branch_mip_services.ind_implied_bound_changes) {
      const int st = strong_branch_mip_services.ind_implied_bound_changes(env, L->lp, mm->ind, j, go_down ? 0.0 : 1.0,
                                                                          L->marks.data(), &L->list);
      if (st) return st;
    }
    TrialResult r;
    const int st = trial(L, b, j, new_lower, new_upper, &r);
    L->list.count = 0;
    if (st) return st;
    // The trial settles the later candidates; its own candidate is settled
    // by the recording below, so that a better score it reaches makes it
    // the best of the look-ahead.
    if (r.optimal) settle(L, &M, k + 1, candidates, count, down, up, r);
    if (go_down) down[k] = r.value, ds[k] = r.status;
    else up[k] = r.value, us[k] = r.status;
    if (ds[k] == SB_STATUS_NOT_EVALUATED || us[k] == SB_STATUS_NOT_EVALUATED) continue;
    // Both branches done.
    const bool down_cut = sense * down[k] >= sense * L->cutoff, up_cut = sense * up[k] >= sense * L->cutoff;
    if (mm->lookahead < count) {
      if (down_cut || up_cut) {
        M.best_index = k;
      } else {
        const double sc = score_of(L, down[k], up[k]);
        if (sc > M.best + 1e-10) M.best = sc, M.best_index = k;
      }
      if (static_cast<int64_t>(k) >= static_cast<int64_t>(M.best_index) + mm->lookahead) break;
    }
    if (down_cut && up_cut) break;  // the node can be pruned
  }
  return 0;
}

// Set candidates, each in order: the L child, then the R child, each
// defined by the fixings of its side; crossing bounds make a child
// infeasible without a solve.
int run_sos_trials(Loop *L, const BaseState *b) {
  const MipMode *mm = L->mip;
  if (!strong_branch_mip_services.sos_child_bounds) return 0;
  for (int32_t k = 0; k < mm->sos_count; ++k) {
    for (const char side : {'L', 'R'}) {
      L->list.count = 0;
      if (int st = strong_branch_mip_services.sos_child_bounds(L->env, L->lp, mm->sos, mm->sos_sets[k],
                                                               mm->sos_splits[k], side, &L->list))
        return st;
      TrialResult r;
      const int st = trial(L, b, -1, 0.0, 0.0, &r);
      L->list.count = 0;
      if (st) return st;
      (side == 'L' ? mm->left : mm->right)[k] = r.value;
      if (int32_t *status = side == 'L' ? mm->left_status : mm->right_status) status[k] = r.status;
    }
  }
  return 0;
}

}  // namespace

double strong_branch_cutoff(double base, int32_t sense, double objllim, double objulim) {
  double k = 1.0;
  while (k < std::fabs(base) && k < 1e300) k *= 10.0;
  double v = sense * 1e5 * k;
  if (sense > 0 && objulim < v) v = objulim + 1e-10 * std::fabs(objulim);
  if (sense < 0 && objllim > v) v = objllim - 1e-10 * std::fabs(objllim);
  return v;
}

namespace {

// Unevaluated column directions of MIP mode get the base objective (-1e75
// when the base was never read).
void fill_unevaluated(const Loop *L, const MipMode *mip, int32_t count, double *down, double *up) {
  if (!mip || !mip->down_status) return;
  if (!L)
    for (int32_t k = 0; k < count; ++k) mip->down_status[k] = mip->up_status[k] = SB_STATUS_NOT_EVALUATED;
  const double v = L && L->base_read ? L->base : -1e75;
  for (int32_t k = 0; k < count; ++k) {
    if (mip->down_status[k] == SB_STATUS_NOT_EVALUATED) down[k] = v;
    if (mip->up_status[k] == SB_STATUS_NOT_EVALUATED) up[k] = v;
  }
}

// Set candidates not evaluated (all of them before the base is read): the
// base objective (-1e75 when never read) with status -1.
void fill_sos_unevaluated(const Loop *L, const MipMode *mip) {
  if (!mip || mip->sos_count <= 0) return;
  const double v = L && L->base_read ? L->base : -1e75;
  for (int32_t k = 0; k < mip->sos_count; ++k) {
    mip->left[k] = mip->right[k] = v;
    if (mip->left_status) mip->left_status[k] = mip->right_status[k] = SB_STATUS_NOT_EVALUATED;
  }
}

// The trials on one problem: plain mode without mip (or without its status
// outputs), else MIP mode.
int loop_run(Environment *env, Problem *lp, const int32_t *candidates, int32_t count, double *down, double *up,
             int64_t iteration_limit, int64_t *iterations, const MipMode *mip) {
  if (iterations) *iterations = 0;
  if (mip && !mip->down_status && mip->sos_count <= 0) mip = nullptr;
  if (mip && mip->down_status)
    for (int32_t k = 0; k < count; ++k) mip->down_status[k] = mip->up_status[k] = SB_STATUS_NOT_EVALUATED;
  fill_sos_unevaluated(nullptr, mip);
  if (!optimal(lp->solstat)) {
    fill_unevaluated(nullptr, mip, count, down, up);
    return ZRVERR_NOT_OPTIMAL;
  }
  // The loop's own parameter values, gone on return.
  ParamRunScope run(env);
  // The factor work of the base and of the trials (outside the dual runs,
  // which open the same scope) is the caller's: charged to its counter, not
  // to the problem's root environment, whose counter belongs to the thread
  // that runs the root environment.
  SplxRunEnv run_env(env, lp);
  TickCounter *ticks = lp_ticks(env);
  LpData *d = lp->data;
  const StartRecord *start = lp->start;
  const bool dual_norms = start && start->dnorm && start->dnorm_count > 0;
  int32_t pricing = kParamDpriind.get(env);
  if (!dual_norms) pricing = 5;
  else if (pricing < 2 || pricing > 4) pricing = 4;
  run.set_int(ZRV_PARAM_DPRIIND, pricing);
  int32_t interval = 0;
  lp_get_refactor_interval(env, &interval, nullptr);
  if (interval < iteration_limit && iteration_limit <= 200)
    run.set_int(ZRV_PARAM_REINV, static_cast<int32_t>(iteration_limit) + 1);
  if (lp->factor && lu_update_count(splx_factor_of(lp)) > 0) {
    SplxFactorView fv;
    if (splx_factor_view(lp, &fv) == 0) lu_invalidate(&fv.lu);
    splx_factor_view_store(lp, &fv);
  }
  // Primal norms of the start go back into it at the end.
  std::vector<double> pnorm_col, pnorm_row;
  if (start && start->pnorm_col && start->pnorm_row && start->pnorm_count > 0) {
    pnorm_col.assign(start->pnorm_col, start->pnorm_col + start->pnorm_count);
    pnorm_row.assign(start->pnorm_row, start->pnorm_row + d->nrows);
  }
  run.set_int(ZRV_PARAM_ADVIND, 1);
  run.set_int(kParamFinalCheck.number, 0);
  Loop L;
  L.env = env;
  L.lp = lp;
  L.pricing = pricing;
  L.markowitz = kParamEpmrk.get(env);
  L.mip = mip;
  if (mip && (mip->ind || mip->sos_count > 0)) {
    // Room for the implied changes or the set fixings of one trial.
    const size_t cap = static_cast<size_t>(2 * static_cast<int64_t>(d->ncols) + 16);
    L.list_index.resize(cap);
    L.list_letter.resize(cap);
    L.list_value.resize(cap);
    L.list_old_lower.resize(cap);
    L.list_old_upper.resize(cap);
    L.list = SbBoundChanges{0, static_cast<int32_t>(cap), L.list_index.data(), L.list_letter.data(),
                            L.list_value.data()};
  }
  if (kParamNumericalemphasis.get(env) != 0 && L.markowitz == 0.01) L.markowitz = 0.9;
  L.sense = d->objsense < 0 ? -1 : 1;

  // The base: a run from the optimal basis that makes a fresh factor without
  // updates and the pricing state the trials start from.
  int status = run_dual(env, lp, pricing, &L.markowitz, &L.iterations);
  if (!status && !optimal(lp->solstat)) status = ZRVERR_NOT_OPTIMAL;
  if (!status && (lp->solution->superbasic_primal.count > 0 || lp->solution->superbasic_dual.count > 0))
    status = ZRVERR_NO_BASIC_SOLUTION;
  if (status) {
    fill_unevaluated(nullptr, mip, count, down, up);
    if (iterations) *iterations = L.iterations;
    return status;
  }
  L.base = lp->solution->objective;
  L.base_read = true;
  // Plain mode: every value starts at the base; MIP mode: not yet known.
  const double start_value = mip && mip->down_status ? L.sense * SB_INFEASIBLE_VALUE : L.base;
  for (int32_t k = 0; k < count; ++k) down[k] = up[k] = start_value;
  fill_sos_unevaluated(&L, mip);
  L.cutoff = strong_branch_cutoff(L.base, L.sense, kParamObjllim.get(env), kParamObjulim.get(env));
  run.set_long(ZRV_PARAM_ITLIM, iteration_limit);
  run.set_int(kParamFinalCheck.number, 3);

  BaseState b;
  b.row_copy_saved = lp_simplex_marks_valid(lp) && price_save_row_copy(lp, ticks);
  if (lp_simplex_marks_valid(lp)) b.dual_max = dual_largest_violation(lp, ticks);
  const int32_t base_status = lp->solstat;
  b.columns = d->ref_cols > d->ncols_slack ? d->ref_cols : d->ncols_slack;
  save_cached(&b, d);
  DualSimplexWork *dw = lp->dual_work;
  if (dw && dw->steep && dw->steep->norms_valid && dw->steep->norms)
    b.norms.assign(dw->steep->norms, dw->steep->norms + dw->steep->m);
  if (dw && dw->costs_valid && dw->signed_costs && dw->work_costs) {
    b.signed_costs.assign(dw->signed_costs, dw->signed_costs + dw->alloc_cols);
    b.work_costs.assign(dw->work_costs, dw->work_costs + dw->alloc_cols);
  }
  // The base factor and solution record are detached; the trials work on
  // fresh ones restored from them.
  b.factor = lp->factor;
  b.solution = lp->solution;
  lp->factor = nullptr;
  lp->solution = nullptr;
  {
    SplxFactorView fv;
    status = splx_factor_view(lp, &fv);
    if (!status) status = lu_alloc(&fv.lu);
    splx_factor_view_store(lp, &fv);
  }
  if (!status) status = lp_solution_replace(lp, SPLX_METHOD_DUAL, ticks);
  if (!status) {
    if (!mip) status = run_trials(&L, &b, candidates, count, down, up);
    else if (mip->down_status && count > 0) status = run_trials_mip(&L, &b, candidates, count, down, up);
  }
  if (!status && mip && mip->sos_count > 0) status = run_sos_trials(&L, &b);
  fill_unevaluated(&L, mip, count, down, up);

  // The problem as it came: the trial's records go, the base's come back;
  // so does the base's pricing copy when its image is valid (it is kept out
  // of the release and put back after it), else the copy goes with them.
  PricingRowCopy *kept_copy = b.row_copy_saved ? lp->row_copy : nullptr;
  if (kept_copy) lp->row_copy = nullptr;
  lp_invalidate_for_change(env, lp, 46);
  if (kept_copy) {
    price_free_row_copy(lp, ticks);  // no copy attached: empties the dual pivot row, as the release does
    lp->row_copy = kept_copy;
  }
  if (lp->factor) {
    SplxFactorView fv;
    if (splx_factor_view(lp, &fv) == 0) lu_free(&fv.lu);
    splx_factor_view_store(lp, &fv);
  }
  lp_free_solution(lp);
  lp->factor = b.factor;
  lp->solution = b.solution;
  restore_cached(&b, d);
  lp->solstat = base_status;
  restore_pricing(&b, lp, false);
  if (kept_copy && (!lp_simplex_marks_valid(lp) || !price_restore_row_copy(lp, ticks))) price_free_row_copy(lp, ticks);
  price_forget_row_copy_image(lp);
  if (lp_has_basic_solution(lp)) {
    const int st = splx_store_start(env, lp, b.norms.empty() ? nullptr : b.norms.data());
    if (!st && !pnorm_col.empty())
      lp_copypnorms(env, lp, pnorm_col.data(), pnorm_row.data(), static_cast<int32_t>(pnorm_col.size()));
    if (!status) status = st;
  }
  if (iterations) *iterations = L.iterations;
  return status;
}

}  // namespace

int strong_branch_loop(Environment *env, Problem *lp, const int32_t *candidates, int32_t count, double *down,
                       double *up, int64_t iteration_limit, int64_t *iterations) {
  return loop_run(env, lp, candidates, count, down, up, iteration_limit, iterations, nullptr);
}

// ---------------------------------------------------------------------------
// Threads.

namespace {

// One thread's share of a parallel run.
struct StrongBranchTask {
  Environment *child;
  Environment *parent;
  Problem *lp;
  const int32_t *candidates;
  int32_t count;
  double *down;
  double *up;
  int64_t iteration_limit;
  StrongBranchSolve solve;
  const MipMode *mip;  // null: plain mode
  int32_t threads;
  int32_t thread;
  double seconds;  // time and deterministic time left to the call when the threads start
  double dettime;
  int status;
  int64_t iterations;
};

// The copy of the problem in the child environment with the source's
// factor, so that its trials start exactly where the caller's would.
int worker_copy(StrongBranchTask *t, Problem **out) {
  int status = 0;
  Problem *copy = mip_clone_problem(t->child, t->lp, &status);
  if (!copy) return status ? status : ZRVERR_NO_MEMORY;
  if (copy->solution && t->lp->factor && lp_has_factor(t->lp)) {
    SplxRunEnv run_env(t->child, copy);
    SplxFactorView fv;
    status = splx_factor_view(copy, &fv);
    if (!status) status = lu_restore_from_copy(&fv.lu, splx_factor_of(t->lp));
    splx_factor_view_store(copy, &fv);
  }
  if (status) {
    lp_free(t->child, &copy);
    return status;
  }
  *out = copy;
  return 0;
}

int strong_branch_worker(Environment *child, void *arg) {
  auto *t = static_cast<StrongBranchTask *>(arg);
  // The child works with the caller's settings; its own come back after.
  ParamSnapshot *own = nullptr;
  t->status = env_save_params(child, &own);
  if (t->status) return t->status;
  env_copy_params(child, t->parent);
  param_set_int(child, ZRV_PARAM_THREADS, 1);
  // The call's limits, as far as they are left, hold for each thread.
  limit_push_with(child, t->seconds, t->dettime);
  Problem *copy = nullptr;
  t->status = worker_copy(t, &copy);
  if (!t->status && !lp_has_basic_solution(copy)) {
    // Without the solution the copy is solved from the copied start.
    t->status = t->solve ? t->solve(child, copy, nullptr) : ZRVERR_NOT_OPTIMAL;
  }
  if (!t->status) {
    if (copy->solstat == ZRV_STAT_TIME_LIMIT) t->status = ZRVERR_STRONG_TIME_LIMIT;
    else if (copy->solstat == ZRV_STAT_DETTIME_LIMIT) t->status = ZRVERR_STRONG_DET_TIME_LIMIT;
  }
  if (!t->status) {
    if (copy->dual_work) bias_set_mode(&copy->dual_work->bias, 4, lp_ticks(child));
    int32_t begin, end, sos_begin = 0, sos_end = 0;
    strong_branch_block(t->count, t->threads, t->thread, &begin, &end);
    // The thread with the first column block takes the last set block.
    if (t->mip && t->mip->sos_count > 0)
      strong_branch_block(t->mip->sos_count, t->threads, t->threads - 1 - t->thread, &sos_begin, &sos_end);
    if (end > begin || sos_end > sos_begin) {
      int64_t its = 0;
      // The block's slices; every candidate of the block is evaluated.
      MipMode slice{};
      const MipMode *mode = nullptr;
      if (t->mip) {
        slice = *t->mip;
        if (slice.down_status) slice.down_status += begin, slice.up_status += begin;
        if (slice.hints) slice.hints += begin;
        slice.lookahead = SB_LOOKAHEAD_NEVER;
        slice.sos_count = sos_end - sos_begin;
        if (slice.sos_count > 0) {
          slice.sos_sets += sos_begin;
          slice.sos_splits += sos_begin;
          slice.left += sos_begin;
          slice.right += sos_begin;
          if (slice.left_status) slice.left_status += sos_begin, slice.right_status += sos_begin;
        }
        mode = &slice;
      }
      t->status = loop_run(child, copy, t->candidates ? t->candidates + begin : nullptr, end - begin,
                           t->down ? t->down + begin : nullptr, t->up ? t->up + begin : nullptr,
                           t->iteration_limit, &its, mode);
      t->iterations += its;
    }
  }
  if (copy) lp_free(child, &copy);
  limit_pop(child);
  env_restore_params(child, own);
  env_free_param_snapshot(&own);
  return t->status;
}

int parallel_run(Environment *env, Problem *lp, const int32_t *candidates, int32_t count, double *down, double *up,
                 int64_t iteration_limit, int32_t threads, int64_t *iterations, StrongBranchSolve solve,
                 const MipMode *mip) {
  if (iterations) *iterations = 0;
  if (env->clone_count <= 0 || !env->clones) {
    const int st = mip_clone_envs(env, threads);
    if (st) return st;
  }
  const int32_t n = env->clone_count < threads ? env->clone_count : threads;
  double seconds = 1e75, dettime = 1e75;
  strong_branch_limits_left(env, &seconds, &dettime);
  std::vector<StrongBranchTask> tasks(static_cast<size_t>(n));
  std::vector<Environment *> targets(static_cast<size_t>(n));
  std::vector<void *> args(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    tasks[i] = StrongBranchTask{env->clones[i], env, lp, candidates, count, down, up, iteration_limit, solve, mip, n,
                                i, seconds, dettime, 0, 0};
    targets[i] = env->clones[i];
    args[i] = &tasks[i];
  }
  Environment *first = env->clones[0];
  const bool set_current = first && !first->current_lp;
  if (set_current) first->current_lp = lp;
  int status;
  {
    CounterSwap quiet(env, tick_default_counter());
    status = team_spawn_many(env, strong_branch_worker, targets.data(), args.data(), n, 0, 1, nullptr);
  }
  if (set_current) first->current_lp = nullptr;
  int64_t total = 0;
  for (int32_t i = 0; i < n; ++i) total += tasks[i].iterations;
  if (iterations) *iterations = total;
  if (status) return status;
  for (int32_t i = n - 1; i >= 0; --i)
    if (tasks[i].status) return tasks[i].status;
  return 0;
}

// The run both entries share: the problem optimized with the dual simplex
// (solve; skipped without one), the pricing bias saved, the trials on the
// calling thread or on `threads` child environments, and the precision
// and bias put back.
int common_run(Environment *env, Problem *p, const int32_t *candidates, int32_t count, double *down, double *up,
               int64_t iteration_limit, int64_t threads, int64_t *iterations, StrongBranchSolve solve,
               const MipMode *mip) {
  // Nothing evaluated yet, whatever ends the call (a failing first solve,
  // a thread that never reaches its block).
  fill_unevaluated(nullptr, mip && mip->down_status ? mip : nullptr, count, down, up);
  fill_sos_unevaluated(nullptr, mip);
  // The trials keep the precision of the current factor; the first solve
  // keeps the final checks off; the pricing bias is off during the trials.
  ParamRunScope trials(env);
  trials.set_int(kParamExtended, p->factor && splx_factor_of(p)->extended ? 1 : -1);
  int status = 0;
  if (solve) {
    ParamRunScope first_solve(env);
    first_solve.set_int(kParamFinalCheck.number, 0);
    status = solve(env, p, nullptr);
  }
  if (status) return status;
  PricingBiasSave bias{};
  bool bias_saved = false;
  if (p->dual_work) {
    if ((status = bias_save(&p->dual_work->bias, &bias, lp_ticks(env))) != 0) return status;
    bias_saved = true;
  }
  if (threads > 1)
    status = parallel_run(env, p, candidates, count, down, up, iteration_limit, static_cast<int32_t>(threads),
                          iterations, solve, mip);
  else status = loop_run(env, p, candidates, count, down, up, iteration_limit, iterations, mip);
  if (bias_saved && p->dual_work) bias_restore(&p->dual_work->bias, &bias, lp_ticks(env));
  return status;
}

}  // namespace

void strong_branch_limits_left(Environment *env, double *seconds, double *dettime) {
  *seconds = *dettime = 1e75;
  if (const LimitRecord *r = env->limits) {
    if (r->time_deadline < 1e75) *seconds = std::fmax(0.0, r->time_deadline - timer_now(env));
    const TickCounter *c = env_counter(env);
    if (r->tick_deadline != TICK_NO_LIMIT && c != tick_default_counter())
      *dettime = r->tick_deadline > c->count ? tick_to_dettime(r->tick_deadline - c->count) : 0.0;
  }
}

void strong_branch_block(int32_t c, int32_t n, int32_t i, int32_t *begin, int32_t *end) {
  if (n < 1) n = 1;
  const int32_t q = c / n, r = c % n;
  *begin = q * i + (i < r ? i : r);
  *end = q * (i + 1) + (i + 1 < r ? i + 1 : r);
}

int strong_branch_parallel(Environment *env, Problem *lp, const int32_t *candidates, int32_t count, double *down,
                           double *up, int64_t iteration_limit, int32_t threads, int64_t *iterations,
                           StrongBranchSolve solve) {
  return parallel_run(env, lp, candidates, count, down, up, iteration_limit, threads, iterations, solve, nullptr);
}

// ---------------------------------------------------------------------------
// Entries.

StrongBranchMipServices strong_branch_mip_services = {};
StrongBranchQpServices strong_branch_qp_services = {};

int strong_branch_run(Environment *env, Problem *lp, const int32_t *candidates, int32_t count, double *down,
                      double *up, int64_t iteration_limit, StrongBranchSolve solve) {
  if (!env_is_valid(env)) return ZRVERR_NO_ENVIRONMENT;
  Problem *p = lp;
  if (!lp_is_valid(lp) || !lp_resolve_fixed_for_solve(lp, &p)) return ZRVERR_NO_PROBLEM;
  int status = lp_flush_pending(env, p);
  if (status) return status;
  if (lp_is_mip(p)) return ZRVERR_NOT_FOR_MIP;
  if (lp_is_qp(p)) return ZRVERR_NOT_FOR_QP;
  if (lp_is_qcp(p)) return ZRVERR_NOT_FOR_QCP;
  if (count < 0) return ZRVERR_BAD_ARGUMENT;
  if (count == 0) {
    msg_printf(env->chan_warning, "Warning:  Variable list empty.\n");
    return 0;
  }
  if (!candidates || !down || !up) return ZRVERR_NULL_POINTER;
  int64_t threads = static_cast<int64_t>(team_idle_count(env)) + 1;
  if (threads > kMaxThreads) threads = kMaxThreads;
  if (threads > count) threads = count;
  return common_run(env, p, candidates, count, down, up, iteration_limit, threads, nullptr, solve, nullptr);
}

namespace {

// The problem the trials of the MIP forms run on (a fixed problem's own
// sub-problem), with pending changes applied. A QP goes to the entry its
// owner installed (1018 without one).
int trial_problem(Environment *env, Problem *lp, int32_t count, Problem **out) {
  if (!env_is_valid(env)) return ZRVERR_NO_ENVIRONMENT;
  Problem *p = lp;
  if (!lp_is_valid(lp) || !lp_resolve_fixed_for_solve(lp, &p)) return ZRVERR_NO_PROBLEM;
  if (int st = lp_flush_pending(env, p)) return st;
  if (lp_is_qp(p) && !strong_branch_qp_services.run) return ZRVERR_NOT_FOR_QP;
  if (lp_is_qcp(p)) return ZRVERR_NOT_FOR_QCP;
  if (count < 0) return ZRVERR_BAD_ARGUMENT;
  *out = p;
  return 0;
}

// What both MIP forms hand a QP's run in common; no candidates, one thread,
// no look-ahead.
StrongBranchQpRequest qp_request(const SosBranchData *sos, const IndicatorData *ind, const char *ctype,
                                 double tolerance, int64_t iteration_limit, int32_t relax_limits) {
  StrongBranchQpRequest req{};
  req.sos = sos;
  req.ind = ind;
  req.ctype = ctype;
  req.tolerance = tolerance;
  req.iteration_limit = iteration_limit;
  req.lookahead = SB_LOOKAHEAD_NEVER;
  req.relax_limits = relax_limits;
  req.threads = 1;
  return req;
}

}  // namespace

int strong_branch_mip(Environment *env, Problem *lp, const SosBranchData *sos, const IndicatorData *ind,
                      const char *ctype, const int32_t *candidates, double tolerance, int32_t count, double *down,
                      double *up, int32_t *down_status, int32_t *up_status, const char *hints,
                      int64_t iteration_limit, int32_t lookahead, int32_t relax_limits, int32_t threads,
                      int64_t *iterations) {
  if (iterations) *iterations = 0;
  Problem *p = nullptr;
  if (int st = trial_problem(env, lp, count, &p)) return st;
  if (count > 0 && (!candidates || !down || !up)) return ZRVERR_NULL_POINTER;
  if ((down_status == nullptr) != (up_status == nullptr)) return ZRVERR_NULL_POINTER;
  int64_t t = threads;
  if (t > 1) {
    const int64_t idle = static_cast<int64_t>(team_idle_count(env)) + 1;
    if (t > idle) t = idle;
  }
  if (t > kMaxThreads) t = kMaxThreads;
  if (t > count) t = count;
  if (lp_is_qp(p)) {
    // With a team every candidate is evaluated in its thread's block.
    StrongBranchQpRequest req = qp_request(sos, ind, ctype, tolerance, iteration_limit, relax_limits);
    req.candidates = candidates;
    req.count = count;
    req.down = down;
    req.up = up;
    req.down_count = down_status;
    req.up_count = up_status;
    req.lookahead = t > 1 ? SB_LOOKAHEAD_NEVER : lookahead;
    req.iterations = iterations;
    req.threads = static_cast<int32_t>(t);
    return strong_branch_qp_services.run(env, p, &req);
  }
  const MipMode mode{sos, ind, ctype, tolerance, down_status, up_status, hints, lookahead, relax_limits};
  return common_run(env, p, candidates, count, down, up, iteration_limit, t, iterations,
                    strong_branch_mip_services.solve, &mode);
}

int strong_branch_mip_ext(Environment *env, Problem *lp, const SosBranchData *sos, const IndicatorData *ind,
                          const char *ctype, double tolerance, const int32_t *sets, const int64_t *splits,
                          int32_t count, double *left, double *right, int32_t *left_status, int32_t *right_status,
                          int64_t iteration_limit, int32_t relax_limits, int32_t threads) {
  Problem *p = nullptr;
  if (int st = trial_problem(env, lp, count, &p)) return st;
  if (count == 0) return 0;
  if (!sos || !sets || !splits || !left || !right) return ZRVERR_NULL_POINTER;
  if ((left_status == nullptr) != (right_status == nullptr)) return ZRVERR_NULL_POINTER;
  if (lp_is_qp(p)) {
    StrongBranchQpRequest req = qp_request(sos, ind, ctype, tolerance, iteration_limit, relax_limits);
    req.sos_sets = sets;
    req.sos_splits = splits;
    req.sos_count = count;
    req.sos_down = left;
    req.sos_up = right;
    req.sos_down_count = left_status;
    req.sos_up_count = right_status;
    return strong_branch_qp_services.run(env, p, &req);
  }
  MipMode mode{sos, ind, ctype, tolerance, nullptr, nullptr, nullptr, SB_LOOKAHEAD_NEVER, relax_limits};
  mode.sos_sets = sets;
  mode.sos_splits = splits;
  mode.sos_count = count;
  mode.left = left;
  mode.right = right;
  mode.left_status = left_status;
  mode.right_status = right_status;
  const int64_t t = std::min<int64_t>(threads, kMaxThreads);
  return common_run(env, p, nullptr, 0, nullptr, nullptr, iteration_limit, t, nullptr,
                    strong_branch_mip_services.solve, &mode);
}
