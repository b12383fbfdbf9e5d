// Starts through presolve (see lp/presolved_start.h): the primal
// feasibility start from the zero-objective problem and the installation of
// the presolved optimum in the original problem.
#include "lp/presolved_start.h"

#include <cmath>

#include "model/edit.h"
#include "model/glue.h"
#include "model/lpcomp.h"
#include "model/problem.h"
#include "simplex/basis/starting_basis.h"
#include "runtime/ticks.h"
#include "presolve/driver/presolve.h"
#include "presolve/postsolve/unpresolve.h"
#include "simplex/primal/primal_simplex.h"
#include "simplex/savestart.h"
#include "simplex/service_hooks.h"
#include "simplex/common/column_space.h"
#include "zarno_params.h"

namespace {

// Carries results of presolved problems back to the original one along two paths, which meet in
// unpresolve_solution. On the first, a finished reduced optimum is mapped into the start record,
// then checked piece by piece and copied into the solution record, so no simplex run on the
// original is needed. On the second, the objective is zeroed, the reduced problem is solved for
// feasibility, its basis is mapped back and the objective is restored. A refusal (-1) differs from
// an error status: it only says that the mapped-back point failed a check.
constexpr int kRefused = -1;

bool finite_lower(double l) { return l > -SPLX_INF; }
bool finite_upper(double u) { return u < SPLX_INF; }

// Basis positions assembled from the start, never more than m.
struct Positions {
  // Borrowed: the struct only writes into the record's basis arrays and does not own them.
  SolutionRecord *sol;
  int32_t m;
  int32_t count = 0;
  // Fills the next basis position and marks column j basic. When all m positions are taken it
  // returns false before writing anything, so a start with too many basic columns cannot run past
  // the arrays.
  bool append(int32_t j, double x, double lo, double up, double cost) {
    if (count >= m) return false;
    sol->head[count] = j;
    sol->basic_x[count] = x;
    sol->basic_lower[count] = lo;
    sol->basic_upper[count] = up;
    sol->basic_cost[count] = cost;
    sol->status_all[j] = SPLX_BASIC;
    ++count;
    return true;
  }
};

}  // namespace

bool splx_compression_wanted(Environment *env, const Problem *lp) {
  if (lp->probtype == PROBTYPE_NODELP || lp->probtype == PROBTYPE_NODEQP || lp->probtype == PROBTYPE_NODEQCP)
    return false;
  // One setting decides alone when it is 1; only 0 lets the memory emphasis decide, and any other
  // value means no compression.
  const int32_t h1066 = kParamCompress.get(env);
  return h1066 == 1 || (h1066 == 0 && kParamMemoryemphasis.get(env) != 0);
}

// ---------------------------------------------------------------------------
// Installing the presolved optimum.

int splx_install_start_as_optimum(Environment *env, Problem *lp, int32_t method) {
  LpData *d = lp->data;
  SolutionRecord *sol = lp->solution;
  const StartRecord *start = lp->start;
  // All three parts are needed: the basis gives the statuses, the primal start x and the row
  // values, the dual start the duals and reduced costs.
  if (!sol || !lp_has_basis(lp) || !lp_has_primal_start(lp) || !lp_has_dual_start(lp)) return kRefused;
  // Columns are numbered in three blocks: structural ones in [0, nu), range columns in [nu, s),
  // slacks in [s, N). The loops below choose bounds and coefficients by these limits.
  const int32_t m = d->nrows, nu = d->ncols, s = d->ncols_total, N = d->ncols_slack;
  const double eprhs = kParamEprhs.get(env);
  const double epopt = lp_opt_tol(env, lp);
  TickCounter *ticks = lp_ticks(env);

  splx_sync_column_count(lp);
  for (int32_t i = 0; i < m; ++i) sol->pi[i] = start->pi[i];
  for (int32_t j = 0; j < nu; ++j) sol->dj[j] = start->dj[j];
  splx_idxlist_clear(&sol->superbasic_primal, ticks);

  // Basis positions from the statuses; a basis naming more or fewer than m
  // columns is refused rather than installed.
  Positions pos{sol, m};
  for (int32_t j = 0; j < nu; ++j) {
    const double l = d->lb[j], u = d->ub[j], x = start->x[j];
    const int32_t st = start->cstat[j];
    sol->status_all[j] = st;
    // Bounds that cross by more than the feasibility tolerance leave no feasible value, whatever
    // the status says.
    if (l - u > eprhs) return kRefused;
    if (st == SPLX_BASIC) {
      // A basic column must have a reduced cost of zero within the optimality tolerance. Its cost
      // is stored times objsense, so a maximization enters the record as a minimization.
      if (!pos.append(j, x, l, u, d->obj[j] * d->objsense) || std::fabs(sol->dj[j]) > epopt) return kRefused;
    } else if (st == SPLX_AT_LOWER) {
      if (std::fabs(x - l) > eprhs) return kRefused;
    } else if (st == SPLX_AT_UPPER) {
      if (std::fabs(x - u) > eprhs) return kRefused;
    } else if (st == SPLX_FREE_OR_SUPERBASIC) {
      // A column with this status is accepted only at zero. If it has a finite bound it also goes
      // on the superbasic list, since zero need not be one of its bounds; a truly free column
      // needs no entry.
      if (std::fabs(x) > eprhs) return kRefused;
      if (finite_lower(l) || finite_upper(u))
        if (int r = splx_idxlist_set(&sol->superbasic_primal, j, ticks, x)) return r;
    } else {
      return kRefused;
    }
  }
  // Range and slack columns take their row's status and value.
  for (int32_t j = nu; j < N; ++j) {
    const int32_t r = splx_column_row(d, j);
    const double v = start->rowact[r];
    const bool basic = start->rstat[r] == SPLX_START_ROW_BASIC;
    // A range column copies the row's status as it stands, while a slack, having no upper bound,
    // can only be basic or at lower.
    sol->status_all[j] = j < s ? start->rstat[r] : (basic ? SPLX_BASIC : SPLX_AT_LOWER);
    if (!basic) {
      if (std::fabs(v) > eprhs) return kRefused;
      continue;
    }
    const double lo = j < s ? d->lb[j] : 0.0, up = j < s ? d->ub[j] : SPLX_INF;
    // Range and slack columns have zero cost, so a basic one requires its row's dual to be zero
    // within the optimality tolerance.
    if (!pos.append(j, v, lo, up, 0.0) || std::fabs(start->pi[r]) > epopt) return kRefused;
  }
  // A basic equality row is represented by a fresh unit column.
  for (int32_t i = 0; i < m; ++i) {
    // Equality rows have no slack to stand for them in the basis. The added column is fixed with
    // both bounds at zero, so the later bound check accepts it only if the row value is zero
    // within the tolerance.
    if (d->sense[i] != 'E' || start->rstat[i] != SPLX_START_ROW_BASIC) continue;
    // Checked before the column is created, so a full basis does not add a column that has no
    // position.
    if (pos.count >= m) return kRefused;
    const int32_t j = splx_add_unit_column(lp, i);
    if (j < 0) return ZRVERR_NO_MEMORY;
    pos.append(j, start->rowact[i], 0.0, 0.0, 0.0);
  }
  // Surplus columns were refused on the way; this catches a shortage. With m = 3, two basic
  // structural columns and one basic slack pass, but two basic columns alone do not.
  if (pos.count != m) return kRefused;
  for (int32_t k = 0; k < m; ++k)
    if (sol->basic_x[k] < sol->basic_lower[k] - eprhs || sol->basic_x[k] > sol->basic_upper[k] + eprhs)
      return kRefused;

  // Reduced costs of the nonbasic columns, signed by their bound.
  for (int32_t j = 0; j < N; ++j) {
    const int32_t st = sol->status_all[j];
    if (st == SPLX_BASIC) {
      sol->dj[j] = 0.0;
      continue;
    }
    // With zero cost the reduced cost is just minus the dual times the column's single
    // coefficient, which is in the matrix for a range column and in ineq_coef for a slack.
    if (j >= nu) sol->dj[j] = -start->pi[splx_column_row(d, j)] * (j < s ? d->matval[d->matbeg[j]] : d->ineq_coef[j - s]);
    // The flip lets one test serve both bounds: at upper, a reduced cost of -3 is optimal and
    // becomes 3, which passes the check for nonnegative values below. The flipped value stays in
    // the record.
    if (st == SPLX_AT_UPPER) sol->dj[j] = -sol->dj[j];
  }
  // The start keeps reduced costs and duals in the minimization form the
  // solution record uses (negated for a maximization), so they are checked
  // and installed as they are.
  for (int32_t j = 0; j < N; ++j) {
    const int32_t st = sol->status_all[j];
    if (st == SPLX_BASIC) continue;
    const double r = sol->dj[j];
    if (r < -epopt || (st == SPLX_FREE_OR_SUPERBASIC && r > epopt)) return kRefused;
  }
  tick_add(ticks, 4 * uint64_t(N) + 3 * uint64_t(m) + 1);

  const int32_t dpriind = kParamDpriind.get(env);
  if ((method == SPLX_METHOD_PRIMAL && dpriind == 3) || (method == SPLX_METHOD_DUAL && (dpriind == 4 || dpriind == 0)))
    splx_store_dual_norms(lp, nullptr, ticks);
  // Set only after every check has passed. A refusal above may leave duals and basis positions
  // overwritten, but it never marks the problem optimal.
  lp->solstat = ZRV_STAT_OPTIMAL;
  sol->primal_feasible = sol->dual_feasible = 1;
  sol->present = 1;
  return 0;
}

int splx_install_presolved_optimum(Environment *env, Problem *lp, int32_t method) {
  if (kParamMemoryemphasis.get(env) == 0) return 1;
  Problem *pre = presolve_reduced(lp);
  // Tested before the original is touched, so a refusal here leaves its scaling and solution as
  // they were.
  if (!pre || pre->solstat != ZRV_STAT_OPTIMAL || !pre->solution) return kRefused;
  // Unscaling comes first so that the mapped-back values are checked against bounds and costs in
  // the user's units.
  lp_unscale(env, lp);
  if (int r = unpresolve_solution(env, lp, 0)) return r;
  if (int r = lp_solution_init(lp, method, lp_ticks(env))) return r;
  SolutionRecord *sol = lp->solution;
  const SolutionRecord *ps = pre->solution;
  // No simplex runs on the original, so the counts and the objective value must come from the
  // reduced solve; the installation below does not compute them.
  sol->itcnt = ps->itcnt;
  sol->phase1_cnt = ps->phase1_cnt;
  sol->cross_ppush = ps->cross_ppush;
  sol->cross_pexch = ps->cross_pexch;
  sol->cross_dpush = ps->cross_dpush;
  sol->cross_dexch = ps->cross_dexch;
  sol->objective = ps->objective;
  return splx_install_start_as_optimum(env, lp, method);
}

// ---------------------------------------------------------------------------
// Feasibility start.

int primal_feasibility_start_wanted(Environment *env, Problem *lp) {
  const LpData *d = lp->data;
  const int32_t m = d->nrows, nu = d->ncols, s = d->ncols_total;
  if (m < 2000) return 0;
  bool objective = false;
  // With a zero objective already, the zero-objective problem would be the same problem and
  // nothing would be gained.
  for (int32_t j = 0; j < nu && !objective; ++j) objective = d->obj[j] != 0.0;
  if (!objective) return 0;
  // One block holds both row estimates, each m + 1 long: for m = 2000 it has 4002 entries and up
  // begins at 2001. Freeing lo therefore frees both.
  double *lo = static_cast<double *>(mem_calloc(2 * (uint64_t(m) + 1), sizeof(double)));
  if (!lo) return -1;
  double *up = lo + m + 1;
  // Adds a bound's contribution; an infinite bound sets the estimate to
  // infinity, and later contributions add to that value.
  auto add = [](double *est, double bound, double a, double inf) {
    if (std::fabs(bound) >= SPLX_INF) *est = inf;
    else *est += bound * a;
  };
  bool candidate = false;
  uint64_t work = uint64_t(s) + uint64_t(m);
  for (int32_t j = 0; j < s; ++j) {
    const double l = d->lb[j], u = d->ub[j];
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    work += uint64_t(e - b);
    // A single-entry column can be set for its row alone, so it widens the row's interval instead
    // of adding a fixed value. With bounds 0 and 5, a coefficient of 2 adds 0 to lo and 10 to up;
    // -2 adds -10 to lo and 0 to up.
    if (e - b == 1) {
      const int32_t r = d->matind[b];
      const double a = d->matval[b];
      if (a > 0.0) add(&lo[r], l, a, -SPLX_INF), add(&up[r], u, a, SPLX_INF);
      else add(&up[r], l, a, SPLX_INF), add(&lo[r], u, a, -SPLX_INF);
      candidate = true;
      continue;
    }
    double v;
    if (l >= 0.0) v = l;
    else if (!finite_lower(l)) v = finite_upper(u) ? u : 0.0;
    else v = u <= -l ? u : l;
    int32_t increase = 0, decrease = 0;
    bool counting = true;
    for (int64_t q = b; q < e; ++q) {
      const int32_t r = d->matind[q];
      const double a = d->matval[q];
      lo[r] += v * a;
      up[r] += v * a;
      if (!counting) continue;
      const char sense = d->sense[r];
      // Counts the rows that an increase or a decrease pushes toward violation. A coefficient of 1
      // in an L row and -2 in a G row give increase 2 and decrease 0, so the column can move down
      // freely. A row of another sense stops the counting, but the activities are still summed.
      if (sense == 'L') (a > 0.0 ? increase : decrease) += 1;
      else if (sense == 'G') (a > 0.0 ? decrease : increase) += 1;
      else counting = false;
    }
    if (counting && (increase == 0 || decrease == 0)) candidate = true;
  }
  int32_t violated = 0;
  if (candidate) {
    const double e = kParamEprhs.get(env);
    for (int32_t i = 0; i < m; ++i) {
      const double b = d->rhs[i];
      const char sense = d->sense[i];
      // A row is violated only if its whole interval misses the right-hand side. With lo 4, up 6
      // and right-hand side 3, an L row is violated and a G row is not.
      const bool over = lo[i] > b + e, under = b - e > up[i];
      if ((sense == 'L' && over) || (sense == 'G' && under) || ((sense == 'E' || sense == 'R') && (over || under)))
        ++violated;
    }
  }
  mem_free(&lo);
  tick_add(lp_ticks(env), work + 1);
  return violated > 0 ? 1 : 0;
}

namespace {

// Parameters the feasibility start changes for its run: hidden 1097 (its own
// switch), hidden 1043, PREDUAL and PREIND; the run's values go on every exit.
struct FeasStartParams : SplxParamHold<4> {
  explicit FeasStartParams(Environment *e)
      : SplxParamHold<4>(e, {kParamFeasibleStart.number, kParamPresolveDisplay.number, ZRV_PARAM_PREDUAL, ZRV_PARAM_PREIND},
                         {0, 0, 0, 1}) {}
  // The index follows the parameter order in the constructor, so reordering that list would make
  // this read another parameter.
  int32_t h1097() const { return value[0]; }
};

// Presolve's outcomes that leave no start but are no error.
bool quiet_outcome(int r) {
  // The caller turns these codes into 0. They are returned before built is set, so the run simply
  // goes on without a start.
  return r == 1101 || r == 1106 || r == 1117 || r == 1118 || r == 1123 || r == 1124 || r == SPLX_NOT_BUILT;
}

// The solve of the zero-objective problem, with the objective already
// zero. 0 or an error.
int zero_objective_solve(Environment *env, Problem *lp, ParamRunScope *params, Stopwatch *sw, int32_t *pricing,
                         int aborted_in, int64_t *iterations, double *markowitz, int32_t *built) {
  // The primal main loop calls the feasibility start through its hook; a negative switch makes
  // that inner call return at once instead of recursing.
  params->set_int(kParamFeasibleStart.number, -1);
  params->set_int(ZRV_PARAM_PREDUAL, -1);
  params->set_int(ZRV_PARAM_PREIND, 1);
  if (!lp->presolve) {
    if (int r = presolve_lp(env, lp, SPLX_METHOD_PRIMAL)) return r;
  }
  if (!lp->presolve) return 0;
  Problem *pre = presolve_reduced(lp);
  if (pre) {
    // Decided once and reused after the solve, so compressing and decompressing stay paired.
    const bool compress = splx_compression_wanted(env, lp);
    CompressionHolder holder{};
    if (compress) lp_compress_matrix(env, lp, &holder);
    int restart = 0;
    int run = primal_simplex_main(env, pre, 0, 0, 0, sw, kParamPpriind.get(env), markowitz,
                                  aborted_in, &restart, 0);
    // Comes before the run's status is examined, so an error return does not leave the original
    // matrix compressed, and unpresolve finds it restored.
    if (compress)
      if (int r = lp_decompress_matrix(env, lp, &holder)) return r;
    // Running out of memory in this optional solve is not passed on; what the reduced problem
    // holds decides how it continues.
    if (run == ZRVERR_NO_MEMORY) run = 0;
    if (run) return run;
    if (const PrimalSimplexWork *pw = pre->primal_work) *pricing = pw->devex ? 1 : pw->pricing_kind;
    if (pre->solution) *iterations = pre->solution->phase1_cnt;
    const int32_t ps = pre->solstat;
    if (ps == ZRV_STAT_OPTIMAL || ps == ZRV_STAT_UNBOUNDED || ps == ZRV_STAT_INFEASIBLE ||
        ps == ZRV_STAT_OPTIMAL_INFEAS)
      lp_invalidate_for_change(env, pre, 58);
    if (!lp_has_basic_solution_status(pre)) {
      lp_free_solution(lp);
      *built = 1;
      return 0;
    }
  }
  if (int r = unpresolve_solution(env, lp, -1)) return r;
  *built = 1;
  return 0;
}

}  // namespace

int primal_feasibility_start(Environment *env, Problem *lp, int32_t *pricing, int aborted, int64_t *iterations,
                             double *markowitz, int32_t *built) {
  *built = 0;
  *iterations = 0;
  if (!lp || !lp->data) return 0;
  FeasStartParams saved(env);
  if (saved.h1097() < 0) return 0;
  // Zero leaves the decision to the automatic test; a positive value skips the test and keeps the
  // presolve display setting.
  if (saved.h1097() == 0) {
    const int wanted = primal_feasibility_start_wanted(env, lp);
    if (wanted < 0) return ZRVERR_NO_MEMORY;
    if (wanted == 0) return 0;
    saved.run.set_int(kParamPresolveDisplay.number, 0);
  }
  Stopwatch sw;
  timer_start(env, &sw);
  LpData *d = lp->data;
  const int32_t n = d->ncols;
  double *obj = static_cast<double *>(mem_alloc(sizeof(double) * (uint64_t(n) + 1)));
  double *zero = static_cast<double *>(mem_calloc(uint64_t(n) + 1, sizeof(double)));
  int32_t *index = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * (uint64_t(n) + 1)));
  SplxBlocks release(&obj, &zero, &index);
  if (!obj || !zero || !index) return ZRVERR_NO_MEMORY;
  // The objective in the caller's units, so that putting it back is exact.
  for (int32_t j = 0; j < n; ++j) {
    index[j] = j;
    obj[j] = d->colscale ? d->obj[j] * d->colscale[j] : d->obj[j];
  }
  if (int r = chg_obj(env, lp, n, index, zero)) return r;
  // The solve works on copies, so the caller's pricing choice and iteration count change only when
  // a start was made.
  int32_t choice = *pricing;
  int64_t its = 0;
  int32_t made = 0;
  int r = zero_objective_solve(env, lp, &saved.run, &sw, &choice, aborted, &its, markowitz, &made);
  if (quiet_outcome(r)) r = 0;
  if (r == 0 && made) {
    *pricing = choice;
    *iterations = its;
    *built = 1;
  }
  // The presolve data goes before the objective comes back, so putting the
  // objective back does not drop a presolved problem with a warning.
  presolve_free_data(env, lp);
  // Runs after a failed solve too, so the real objective is put back either way; the solve's error
  // takes precedence over one from this step.
  const int back = chg_obj(env, lp, n, index, obj);
  return r ? r : back;
}

namespace {

// The primal main loop reaches the feasibility start through its hook.
struct InstallFeasibilityStart {
  // The constructor of this file-level object sets the hook during static initialization, so no
  // explicit start-up call is needed.
  InstallFeasibilityStart() { splx_feasibility_start_hook = primal_feasibility_start; }
} install_feasibility_start;

}  // namespace
