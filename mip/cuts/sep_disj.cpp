// Separator "disjunctive": cuts from the two branch LPs of fractional
// integer columns (see sep_disj.h).
//
// When it runs: the root loop's disjunctive rounds (DISJCUTS 3).
//
// Parameters: MIPDISPLAY, EPINT and EPOPT, read once per run into the
// entry's state; the final solution check is switched off for the branch
// solves in a run scope, the tighter optimality tolerance is the private
// problem's own cap.
//
// Steps of a call:
// 1. The node LP must be linear, optimal and basic, with a factored basis.
// 2. The standard form (columns, slacks, rows as equations, a row-wise
//    copy), the node point and basis in it, the penalties and scores, the
//    gap to the cutoff, the cut tag.
// 3. "disjd" loaded with the standard form once.
// 4. Candidates best first: penalties against the gap, the branch
//    objective, the down and the up branch from the node basis, the cut.
#include "mip/cuts/sep_disj.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "lp/optimizer_entries.h"
#include "mip/cuts/disjcut.h"
#include "mip/data/mip_data.h"
#include "mip/incumbent/incumbent.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/lp/separation_round.h"
#include "mip/lp/tableau_penalties.h"
#include "mip/run/control_record.h"
#include "mip/run/integer_infeasibility.h"
#include "mip/run/solve_record.h"
#include "mip/run/work_progress.h"
#include "model/api_cores.h"
#include "model/edit.h"
#include "model/glue.h"
#include "model/problem.h"
#include "presolve/driver/presolve.h"
#include "runtime/errors.h"
#include "runtime/limits.h"
#include "runtime/mt/locks.h"
#include "runtime/param_access.h"
#include "runtime/param_overlay.h"
#include "runtime/ticks.h"
#include "simplex/host/basis_interface.h"
#include "simplex/host/explicit_pivot.h"
#include "solution/query.h"
#include "solution/soln.h"

namespace {

constexpr double kNotEligible = -1e75;
constexpr double kNoGap = 1e37;
constexpr double kInfinite = 1e20;
constexpr double kZero = 1e-10;
constexpr double kTinyPenalty = 1e-5;
constexpr double kTightestOptTol = 1e-9;
constexpr double kOptTolShare = 0.01;
constexpr double kLineTicks = 10000;
constexpr int32_t kMaxCandidates = 100;
constexpr int32_t kModelObjectiveCandidates = 3;  // the first always, the next two unless binary
constexpr int32_t kAbortWithoutSolution = 114, kAbortWithSolution = 113;
constexpr int32_t kSolOptimal = 1, kSolInfeasible = 2, kSolUnbounded = 3;
constexpr int32_t kAutomaticPricing = 0, kSteepestEdgePricing = 2;  // dual pricing values

// The standard form and everything a call keeps per column and row.
struct Work {
  MemSlab slab;
  DisjStandardForm sf{};
  // Column-wise and row-wise matrices.
  int64_t *col_begin, *row_begin, *row_end;
  int32_t *col_row, *row_col, *row_count;
  double *col_value, *row_value;
  double *obj, *lb, *ub, *rhs, *slack_coef, *movement;
  int32_t *slack_row, *col_count;
  char *ctype, *row_sense;
  // The node point and basis in standard form; zero row statuses.
  double *xbar;
  int32_t *node_status, *row_status, *node_cstat;
  // Branch results.
  double *dj_down, *dj_up;
  int32_t *status_down, *status_up;
  // Candidates.
  int32_t *column, *position;
  double *frac, *down, *up, *score;
  // Movement objective: the tableau row of the candidate.
  double *r, *a;
  DisjCutScratch scratch{};
  int32_t *all_columns;

  bool allocate(int32_t n, int32_t N, int32_t m, int64_t entries, int32_t C) {
    const uint64_t un = static_cast<uint64_t>(n), uN = static_cast<uint64_t>(N), um = static_cast<uint64_t>(m);
    const uint64_t ue = static_cast<uint64_t>(entries), uc = static_cast<uint64_t>(std::max(C, 1));
    slab.add(&col_begin, uN + 1);
    slab.add(&row_begin, um + 1);
    slab.add(&row_end, um);
    slab.add(&col_row, ue);
    slab.add(&row_col, ue);
    slab.add(&row_count, um);
    slab.add(&col_value, ue);
    slab.add(&row_value, ue);
    slab.add(&obj, 2 * uN);  // the model objective, then the movement objective
    slab.add(&lb, uN);
    slab.add(&ub, uN);
    slab.add(&rhs, um);
    slab.add(&slack_coef, uN - un);
    slab.add(&slack_row, uN - un);
    slab.add(&ctype, un);
    slab.add(&col_count, uN);
    slab.add(&row_sense, um);
    slab.add(&xbar, uN);
    slab.add(&node_status, 2 * uN + um);  // standard form, then the node LP's cstat
    slab.add(&row_status, um);
    slab.add(&dj_down, 2 * uN);
    slab.add(&status_down, 2 * uN);
    slab.add(&column, 2 * uc);
    slab.add(&frac, 4 * uc);
    slab.add(&r, um + uN);
    slab.add(&scratch.gamma, 3 * uN);
    slab.add(&scratch.in_d, 4 * uN);
    slab.add(&scratch.y, 2 * um);
    slab.add(&scratch.head, um);
    slab.add(&scratch.mark_side, 2 * un);
    slab.add(&scratch.mark_value, 2 * un);
    slab.add(&all_columns, uN);
    if (!slab.allocate()) return false;
    movement = obj + N;
    node_cstat = node_status + N;
    dj_up = dj_down + N;
    status_up = status_down + N;
    position = column + std::max(C, 1);
    down = frac + std::max(C, 1);
    up = down + std::max(C, 1);
    score = up + std::max(C, 1);
    a = r + m;
    scratch.mu = scratch.gamma + N;
    scratch.nu = scratch.mu + N;
    scratch.in_u = scratch.in_d + N;
    scratch.up_row = scratch.in_u + N;
    scratch.basic_x = scratch.y + m;
    scratch.cut_index = scratch.mark_side + n;
    scratch.cut_value = scratch.mark_value + n;
    return true;
  }
};

// The problem "disjd", freed on every way out.
struct PrivateLp {
  Environment *env;
  Problem *lp = nullptr;
  explicit PrivateLp(Environment *e) : env(e) {}
  PrivateLp(const PrivateLp &) = delete;
  PrivateLp &operator=(const PrivateLp &) = delete;
  ~PrivateLp() {
    if (lp) lp_free(env, &lp);
  }
};

// Counts the entries of the standard form: the node LP's, one per slack.
int64_t count_entries(const LpData *d, int32_t *slacks) {
  int64_t e = 0;
  for (int32_t j = 0; j < d->ncols; ++j) e += d->matcnt[j];
  *slacks = 0;
  for (int32_t i = 0; i < d->nrows; ++i)
    if (d->sense[i] != 'E') ++*slacks;
  return e + *slacks;
}

// Writes the node LP in standard form into W, in the model's space: the
// stored (scaled) values times their factors as the kernel reads them.
void build_standard_form(Work *W, const Problem *lp, const Problem *mip_problem, int32_t model_rows,
                         TickCounter *ticks) {
  const LpData *d = lp->data;
  const int32_t n = d->ncols, m = d->nrows;
  const bool scaled = lp_is_scaled(lp);
  const double *rs = scaled ? d->rowscale : nullptr, *cs = scaled ? d->colscale : nullptr;
  const double sense = d->objsense < 0 ? -1.0 : 1.0;
  const char *types = mip_problem && mip_problem->data && mip_problem->data->ncols == n && mip_problem->data->ctype
                          ? mip_problem->data->ctype
                          : d->ctype;
  int64_t e = 0;
  for (int32_t j = 0; j < n; ++j) {
    const double f = cs ? cs[j] : 1.0;
    W->col_begin[j] = e;
    for (int64_t q = d->matbeg[j], end = d->matbeg[j] + d->matcnt[j]; q < end; ++q) {
      const int32_t i = d->matind[q];
      W->col_row[e] = i;
      W->col_value[e++] = d->matval[q] * f * (rs ? rs[i] : 1.0);
    }
    W->obj[j] = sense * d->obj[j] * f;
    W->lb[j] = d->lb[j] > -kInfinite ? d->lb[j] / f : d->lb[j];
    W->ub[j] = d->ub[j] < kInfinite ? d->ub[j] / f : d->ub[j];
    W->ctype[j] = types && (types[j] == 'B' || types[j] == 'I') ? types[j] : 'C';
  }
  int32_t N = n;
  for (int32_t i = 0; i < m; ++i) {
    const double f = rs ? rs[i] : 1.0;
    const char s = d->sense[i];
    W->rhs[i] = d->rhs[i] * f;
    if (s == 'E') continue;
    // 'L': a x + s = b; 'G': a x - s = b; ranged: a x - s = its lower end
    // with s in [0, width].
    double width = kInfinite;
    if (s == 'R') {
      const double range = (d->rngval ? d->rngval[i] : 0.0) * f;
      if (range < 0) W->rhs[i] += range;
      width = std::fabs(range);
    }
    const int32_t k = N - n;
    W->col_begin[N] = e;
    W->col_row[e] = i;
    W->col_value[e++] = s == 'L' ? 1.0 : -1.0;
    W->slack_row[k] = i;
    W->slack_coef[k] = s == 'L' ? 1.0 : -1.0;
    W->obj[N] = 0.0;
    W->lb[N] = 0.0;
    W->ub[N] = width;
    ++N;
  }
  W->col_begin[N] = e;
  for (int32_t j = 0; j < N; ++j) W->col_count[j] = static_cast<int32_t>(W->col_begin[j + 1] - W->col_begin[j]);
  for (int32_t i = 0; i < m; ++i) W->row_sense[i] = 'E';
  for (int32_t i = 0; i < m; ++i) W->row_count[i] = 0;
  for (int64_t q = 0; q < e; ++q) ++W->row_count[W->col_row[q]];
  presolve_build_row_copy(m, N, W->row_count, W->col_begin, W->col_begin + 1, W->col_row, -1.0, W->col_value,
                          W->row_begin, W->row_end, W->row_col, W->row_value, ticks);
  W->row_begin[m] = e;
  for (int32_t j = 0; j < N; ++j) W->all_columns[j] = j;
  tick_add(ticks, 2 * static_cast<uint64_t>(e) + static_cast<uint64_t>(N) + static_cast<uint64_t>(m) + 1);

  DisjStandardForm &sf = W->sf;
  sf.n = n;
  sf.N = N;
  sf.m = m;
  sf.model_rows = model_rows;
  sf.col_begin = W->col_begin;
  sf.col_row = W->col_row;
  sf.col_value = W->col_value;
  sf.row_begin = W->row_begin;
  sf.row_col = W->row_col;
  sf.row_value = W->row_value;
  sf.obj = W->obj;
  sf.lb = W->lb;
  sf.ub = W->ub;
  sf.rhs = W->rhs;
  sf.slack_row = W->slack_row;
  sf.slack_coef = W->slack_coef;
  sf.ctype = W->ctype;
}

// The node point and basis in standard form: slack values from the point
// (s = sigma (b - a x)), each slack with its row's status; a slack without
// an upper bound is never at it.
int node_point_and_basis(Environment *env, Problem *lp, Work *W, TickCounter *ticks) {
  const DisjStandardForm &sf = W->sf;
  const int32_t n = sf.n, m = sf.m;
  if (int st = soln_extract(env, lp, nullptr, nullptr, W->xbar, nullptr, nullptr, nullptr, 0, -1, 0, n - 1)) return -st;
  if (int st = query_get_base(env, lp, W->node_cstat, W->row_status)) return -st;
  for (int32_t j = 0; j < n; ++j) W->node_status[j] = W->node_cstat[j];
  for (int32_t j = n; j < sf.N; ++j) {
    const int32_t i = sf.slack_row[j - n];
    double activity = 0.0;
    for (int64_t q = sf.row_begin[i]; q < sf.row_begin[i + 1]; ++q)
      if (sf.row_col[q] < n) activity += sf.row_value[q] * W->xbar[sf.row_col[q]];
    W->xbar[j] = sf.slack_coef[j - n] * (sf.rhs[i] - activity);
    int32_t s = W->row_status[i];
    if (s == kDisjAtUpper && !(sf.ub[j] < kInfinite)) s = kDisjAtLower;
    W->node_status[j] = s;
  }
  // An equation row basic in the node basis keeps its own variable basic
  // (fixed at 0), so that the basis stays complete; every other row's own
  // variable is nonbasic.
  for (int32_t i = 0; i < m; ++i)
    W->row_status[i] = lp->data->sense[i] == 'E' && W->row_status[i] == kDisjBasic ? kDisjBasic : kDisjAtLower;
  tick_add(ticks, static_cast<uint64_t>(sf.row_begin[m]) + static_cast<uint64_t>(sf.N) + 1);
  return 0;
}

// One call, its counters and its reports.
struct Separation {
  const DisjCall *call;
  Environment *env;
  TickCounter *ticks;
  Work *W;
  Problem *disjd = nullptr;
  int32_t *cuts;
  int64_t *nonzeros;
  int32_t planned = 0;
  bool warned = false;
  uint64_t mark = 0;
  Stopwatch watch{};

  int report(double fraction, bool force) {
    MipWorkProgress p{call->mip_problem, call->solve, call->lp, call->thread, fraction, MIP_PROGRESS_DISJUNCTIVE, 0,
                      &mark, force};
    return mip_report_work_progress(env, &p);
  }
  void line(int64_t done) {
    if (call->settings->display <= 0 || call->solve->summary.restart_count != 0) return;
    if (!timer_ticks_since_mark(env, &watch, kLineTicks)) return;
    msg_printf(env->chan_results, "Elapsed time = %.2f sec. (%.2f ticks) for %lld of %lld disjunctive candidates\n",
               timer_elapsed_seconds(env, &watch), timer_elapsed_ticks(env, &watch), static_cast<long long>(done),
               static_cast<long long>(planned));
  }

  // Moves a root bound of column j past a branch that holds nothing better
  // (lower: raises the lower bound to v, else lowers the upper bound); the
  // caller counts the candidate as one cut.
  int move_root_bound(int32_t j, bool lower, double v) {
    MipSolveRecord *rec = call->solve;
    if (rec->glob_lb && rec->glob_ub && rec->ncols == W->sf.n) {
      if (int st = lock_rw_write(env, &rec->lock)) return st;
      if (lower) rec->glob_lb[j] = std::max(rec->glob_lb[j], v);
      else rec->glob_ub[j] = std::min(rec->glob_ub[j], v);
      lock_rw_unlock(&rec->lock);
    }
    return 0;
  }

  // Solves one branch with column p in [lo, hi] from the node basis. *solstat
  // is the solution status; on an optimal end z, the reduced costs and the
  // column statuses are read. The bounds of p are put back unless keep.
  int branch(int32_t p, double lo, double hi, bool keep, int *solstat, double *z, double *dj, int32_t *status) {
    const int32_t N = W->sf.N;
    const int32_t idx[2] = {p, p};
    const char kinds[2] = {'L', 'U'};
    const double set[2] = {lo, hi}, back[2] = {W->lb[p], W->ub[p]};
    *solstat = 0;
    if (int st = chg_bds(env, disjd, 2, idx, kinds, set)) return st;
    if (int st = lp_copybase_entry(env, disjd, W->node_status, W->row_status)) return -st;
    if (int t = limit_check_termination(env)) return limit_status_to_mip_nosol(t);
    if (int st = entry_dual_simplex(env, disjd, nullptr)) return -st;
    if (int st = soln_extract(env, disjd, solstat, z, nullptr, nullptr, nullptr, dj, 0, -1, 0, N - 1)) return -st;
    if (*solstat == kSolOptimal)
      if (int st = query_get_base(env, disjd, status, W->scratch.head)) return -st;
    if (!keep || *solstat != kSolOptimal)
      if (int st = chg_bds(env, disjd, 2, idx, kinds, back)) return st;
    return 0;
  }

  // The movement objective of candidate c with column p at basis position
  // row of the node LP.
  int movement_objective(int32_t c, int32_t p, int32_t row, double fl, double ce) {
    const DisjStandardForm &sf = W->sf;
    const int32_t N = sf.N, m = sf.m;
    for (int32_t i = 0; i < m; ++i) W->r[i] = 0.0;
    W->r[row] = 1.0;
    if (int st = splx_btran(env, call->lp, W->r)) return -st;
    for (int32_t j = 0; j < N; ++j) W->a[j] = 0.0;
    for (int32_t i = 0; i < m; ++i) {
      const double ri = W->r[i];
      if (!(std::fabs(ri) > kZero)) continue;
      for (int64_t q = sf.row_begin[i]; q < sf.row_begin[i + 1]; ++q) W->a[sf.row_col[q]] += ri * sf.row_value[q];
      tick_add(ticks, static_cast<uint64_t>(sf.row_begin[i + 1] - sf.row_begin[i]) + 1);
    }
    if (W->down[c] < kTinyPenalty && W->up[c] < kTinyPenalty) {
      W->up[c] = ce - W->xbar[p];
      W->down[c] = W->xbar[p] - fl;
    }
    const bool lower_p = W->down[c] > W->up[c];
    for (int32_t j = 0; j < N; ++j) {
      const int32_t s = W->node_status[j];
      double aj = W->a[j];
      if (!lower_p) aj = -aj;
      const bool keep = (s == kDisjAtLower && aj >= kZero) || (s == kDisjAtUpper && aj <= -kZero);
      W->movement[j] = !keep ? 0.0 : s == kDisjAtLower ? 1.0 : -1.0;
    }
    tick_add(ticks, 2 * static_cast<uint64_t>(N) + static_cast<uint64_t>(m) + 1);
    return chg_obj(env, disjd, N, W->all_columns, W->movement);
  }
};

}  // namespace

double disj_branch_opt_tol(double epopt) {
  return epopt > kTightestOptTol ? std::max(kTightestOptTol, kOptTolShare * epopt) : epopt;
}

void disj_settings_read(Environment *env, DisjSettings *out) {
  out->display = kParamMipdisplay.get(env);
  out->epint = kParamEpint.get(env);
  out->epopt = kParamEpopt.get(env);
}

int disj_cuts_separate(const DisjCall *call, int32_t *cuts, int64_t *nonzeros) {
  if (!cuts || !nonzeros) return ZRVERR_NULL_POINTER;
  *cuts = 0;
  *nonzeros = 0;
  if (!call || call->cut_limit < 1 || call->nonzero_limit < 1) return 0;
  Environment *env = call->env;
  Problem *lp = call->lp;
  MipControl *control = call->control;
  MipSolveRecord *solve = call->solve;
  if (!env || !lp_is_valid(lp) || !control || !solve || !call->settings) return 0;
  if (lp_is_qcp(lp) || lp_has_qobj(lp)) return 0;
  if (!lp_solution_is_optimal(lp) || !lp_has_basic_solution_status(lp)) return 0;
  const DisjSettings &S = *call->settings;
  TickCounter *ticks = env_counter(env);
  // The branch solves run without the final solution check; the user's
  // value is untouched.
  ParamRunScope scope(env);
  if (int st = scope.set(kParamFinalCheck, 0)) return st;
  // Every branch starts from a fresh copy of the node basis, without edge
  // weights: with automatic dual pricing, steepest edge with exact start
  // weights takes far fewer pivots on large degenerate models than the
  // automatic start from unit weights.
  if (kParamDpriind.get(env) == kAutomaticPricing)
    if (int st = scope.set(kParamDpriind, kSteepestEdgePricing)) return st;
  {
    FactoredBasisHold check(env, lp);
    if (int st = check.take()) return st;
  }

  const LpData *d = lp->data;
  const int32_t n = d->ncols, m = d->nrows;
  if (n < 1 || m < 1) return 0;
  const int32_t model_rows = std::clamp(solve->rw_rows >= 0 ? solve->rw_rows : m, 0, m);
  const int32_t C = std::clamp(std::min(control->frac_count, control->cand_capacity), 0, INT32_MAX);
  int32_t slacks = 0;
  const int64_t entries = count_entries(d, &slacks);
  Work W;
  if (!W.allocate(n, n + slacks, m, entries, C)) return ZRVERR_NO_MEMORY;
  build_standard_form(&W, lp, call->mip_problem, model_rows, ticks);
  const int32_t N = W.sf.N;
  if (int st = node_point_and_basis(env, lp, &W, ticks)) return st;

  // The tag: one above the tags of the pool cuts behind the cut rows.
  int32_t tag = 0;
  if (call->set)
    for (int32_t position = 0; position < m - model_rows; ++position)
      tag = std::max(tag, cutpool_set_active_tag(env, call->set, position));
  ++tag;

  // Candidates, penalties, scores and the gap.
  for (int32_t c = 0; c < C; ++c) {
    const int32_t entry = control->cand_list[c];
    const int32_t j = mip_candidate_column_checked(lp, entry);
    W.column[c] = j >= 0 && j < n ? j : -1;
    W.position[c] = entry;
    W.frac[c] = W.column[c] >= 0 ? W.xbar[j] - std::floor(W.xbar[j]) : 0.0;
    W.down[c] = W.up[c] = 0.0;
  }
  if (C > 0) branch_tableau_penalties(env, lp, C, W.position, W.frac, W.down, S.epint, W.up);
  for (int32_t c = 0; c < C; ++c)
    W.score[c] = W.column[c] < 0 ? kNotEligible
                                 : 100.0 * std::min(W.down[c], W.up[c]) + std::max(W.down[c], W.up[c]);
  tick_add(ticks, 4 * static_cast<uint64_t>(C) + 1);
  const double cutoff = solve->incumbent ? incumbent_get_cutoff(env, solve->incumbent) : 1e75;
  double objective = 0.0;
  if (int st = soln_get_objval(env, lp, &objective)) return -st;
  if (d->objsense < 0) objective = -objective;
  const double gap = std::min(kNoGap, cutoff - objective);

  // The private problem, loaded once.
  PrivateLp priv(env);
  int st = 0;
  priv.lp = lp_create_named(env, &st, "disjd");
  if (!priv.lp) return st ? st : ZRVERR_NO_MEMORY;
  priv.lp->probtype = PROBTYPE_NODELP;
  priv.lp->opt_tol_cap = disj_branch_opt_tol(S.epopt);
  if ((st = chg_copylp(env, priv.lp, N, m, 1, W.obj, W.rhs, W.row_sense, W.col_begin, W.col_count, W.col_row, W.col_value,
                       W.lb, W.ub, nullptr, nullptr, nullptr)))
    return st;

  FactoredBasisHold basis(env, lp);
  if ((st = basis.take())) return st;

  Separation R{};
  R.call = call;
  R.env = env;
  R.ticks = ticks;
  R.W = &W;
  R.disjd = priv.lp;
  R.cuts = cuts;
  R.nonzeros = nonzeros;
  R.planned = std::min(C, kMaxCandidates);
  timer_start(env, &R.watch);
  st = R.report(0.0, true);
  bool model_objective = true;
  bool ended = false;
  for (int32_t k = 0; !st && k < R.planned; ++k) {
    if (*cuts >= call->cut_limit || *nonzeros >= call->nonzero_limit) break;
    if (int t = limit_check_termination(env)) {
      st = limit_status_to_mip_nosol(t);
      break;
    }
    if ((st = R.report(static_cast<double>(k) / static_cast<double>(R.planned), false))) break;
    R.line(k);
    int32_t best = -1;
    for (int32_t c = 0; c < C; ++c)
      if (W.score[c] > kNotEligible && (best < 0 || W.score[c] > W.score[best])) best = c;
    tick_add(ticks, static_cast<uint64_t>(C) + 1);
    if (best < 0) break;
    W.score[best] = kNotEligible;
    const int32_t p = W.column[best];
    const double fl = std::floor(W.xbar[p]), ce = std::ceil(W.xbar[p]);
    if (W.lb[p] > fl || ce > W.ub[p] || fl == ce) continue;

    // Penalties that reach the gap move the root bounds without a solve.
    const bool up_closed = W.up[best] >= gap, down_closed = W.down[best] >= gap;
    if (up_closed || down_closed) {
      if (up_closed && (st = R.move_root_bound(p, false, fl))) break;
      if (down_closed && (st = R.move_root_bound(p, true, ce))) break;
      ++*cuts;
      continue;
    }

    // The branch objective.
    const bool use_model = k == 0 || (k < kModelObjectiveCandidates && W.ctype[p] != 'B');
    if (use_model) {
      if (!model_objective && (st = chg_obj(env, priv.lp, N, W.all_columns, W.obj))) break;
      model_objective = true;
    } else {
      if ((st = R.movement_objective(best, p, W.position[best], fl, ce))) break;
      model_objective = false;
    }

    // Down branch.
    int solstat = 0;
    double z_down = 0.0, z_up = 0.0;
    if ((st = R.branch(p, fl - 1.0, fl, false, &solstat, &z_down, W.dj_down, W.status_down))) break;
    if (solstat == kSolInfeasible || solstat == kSolUnbounded) {
      if ((st = R.move_root_bound(p, true, ce))) break;
      ++*cuts;
      continue;
    }
    if (solstat != kSolOptimal) {
      ended = true;
      break;
    }
    if (W.status_down[p] != kDisjAtUpper) continue;

    // Up branch, its bounds kept for the derivation.
    if ((st = R.branch(p, ce, ce + 1.0, true, &solstat, &z_up, W.dj_up, W.status_up))) break;
    if (solstat == kSolInfeasible || solstat == kSolUnbounded) {
      if ((st = R.move_root_bound(p, false, fl))) break;
      ++*cuts;
      continue;
    }
    if (solstat != kSolOptimal) {
      ended = true;
      break;
    }
    const int32_t idx[2] = {p, p};
    const char kinds[2] = {'L', 'U'};
    const double back[2] = {W.lb[p], W.ub[p]};
    if (W.status_up[p] == kDisjAtLower) {
      DisjCutInput in{env, priv.lp, &W.sf, W.xbar, p, fl, ce, tag, call->set, call->thread, &W.scratch};
      DisjBranch down{z_down, W.dj_down, W.status_down}, up{z_up, W.dj_up, W.status_up};
      DisjOutcome outcome = DisjOutcome::NoCut;
      int32_t nnz = 0;
      double rhs = 0.0;
      if ((st = disj_cut_derive(&in, &down, &up, &outcome, &nnz, &rhs))) break;
      if (outcome == DisjOutcome::Cut) {
        ++*cuts;
        *nonzeros += nnz;
      } else if (outcome == DisjOutcome::NoMemory && !R.warned) {
        R.warned = true;
        if (S.display > 0) msg_printf(mdl_warning(env), "Warning: memory low for generating disjunctive cuts.\n");
      } else if (outcome == DisjOutcome::EndCall) {
        ended = true;
      }
    }
    if ((st = chg_bds(env, priv.lp, 2, idx, kinds, back))) break;
    if (ended) break;
  }
  if (!st && !ended) st = R.report(1.0, true);
  if (st == kAbortWithoutSolution && solve->incumbent && incumbent_exists(solve->incumbent)) st = kAbortWithSolution;
  return st;
}

namespace {

using State = SeparatorSettingsState<DisjSettings, disj_settings_read>;

int separate(MipSepRound *round, const void *state, int32_t *cuts, int64_t *nonzeros) {
  *cuts = 0;
  *nonzeros = 0;
  if (round->has_quad) return 0;
  DisjSettings read{};
  const DisjSettings *settings = State::of(round->env, state, &read);
  DisjCall call{};
  call.env = round->env;
  call.mip_problem = round->mip_problem;
  call.lp = round->lp;
  call.control = round->mip ? round->mip->control : nullptr;
  call.solve = round->solve;
  call.set = round->solve ? round->solve->cut_pools : nullptr;
  call.thread = round->thread;
  call.cut_limit = round->cut_limit;
  call.nonzero_limit = round->nonzero_limit;
  call.settings = settings;
  return disj_cuts_separate(&call, cuts, nonzeros);
}

constexpr SeparatorEntry kDisjunctive = {"disjunctive", CutType::Disjunctive, kSeparatorPriorityDisjunctive, 1,
                                         State::init, separate, nullptr, State::exit};

struct Register {
  Register() { mip_separator_register(&kDisjunctive); }
} register_entry;

}  // namespace
