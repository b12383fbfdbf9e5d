// Robust optimization entry (see robust.h).
#include "analysis/robust.h"

#include <cmath>

#include "analysis/robustcp.h"
#include "analysis/robustdev.h"
#include "analysis/setaside.h"
#include "lp/optimizer_entries.h"
#include "mip/data/mip_data.h"
#include "mip/data/mip_starts.h"
#include "mip/incumbent/incumbent.h"
#include "mip/run/solve_record.h"
#include "model/edit.h"
#include "model/glue.h"
#include "model/workvec_lp.h"
#include "presolve/working/derived_vectors.h"
#include "runtime/core.h"
#include "runtime/env.h"
#include "runtime/errors.h"
#include "runtime/mt/team.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "solution/query.h"
#include "solution/soln.h"

namespace {

constexpr int32_t kMethodPrimalOnly = 13;

// Accepts a null record and a partly built one: make_record allocates it zeroed, so members not
// yet reached are null. The members must go before the record that holds their pointers.
void free_record(RobustRestoreRecord **r) {
  if (!*r) return;
  mem_free(&(*r)->lb);
  mem_free(&(*r)->ub);
  mem_free(&(*r)->kinds);
  mem_free(&(*r)->indices);
  mem_free(r);
}

// Must run before the counterpart is built. It allocates kinds and indices as work space for
// robust_restore, so that the restore needs no memory of its own. The output is written only on
// success; after a failure the caller's pointer is still null.
int make_record(Environment *env, Problem *lp, RobustRestoreRecord **out) {
  auto *r = static_cast<RobustRestoreRecord *>(mem_calloc(1, sizeof(RobustRestoreRecord)));
  if (!r) return ZRVERR_NO_MEMORY;
  r->n = query_get_numcols(lp);
  r->m = query_get_numrows(lp);
  // At least one element is requested, so that a problem without columns is not taken for a failed
  // allocation.
  const uint64_t n = uint64_t(r->n > 0 ? r->n : 1);
  r->lb = static_cast<double *>(mem_alloc(n * sizeof(double)));
  r->ub = static_cast<double *>(mem_alloc(n * sizeof(double)));
  r->kinds = static_cast<char *>(mem_alloc(n));
  r->indices = static_cast<int32_t *>(mem_alloc(n * sizeof(int32_t)));
  int st = r->lb && r->ub && r->kinds && r->indices ? 0 : ZRVERR_NO_MEMORY;
  if (!st && r->n > 0) st = query_get_lb(env, lp, r->lb, 0, r->n - 1);
  if (!st && r->n > 0) st = query_get_ub(env, lp, r->ub, 0, r->n - 1);
  if (st) {
    free_record(&r);
    return st;
  }
  *out = r;
  return 0;
}

// The statuses whose solve leaves a point worth installing.
bool status_has_solution(int c) {
  switch (c) {
    case 1: case 5: case 6: case 101: case 102: case 104: case 105: case 107: case 109: case 111: case 113:
    case 115: case 116: case 131: case 203:
      return true;
    default:
      return false;
  }
}

// The order of the tests matters: a problem with integer columns goes to the MIP optimizer even
// when it also has quadratic parts.
int optimize(Environment *env, Problem *lp) {
  if (lp_is_mip(lp)) return entry_mip_optimize(env, lp, nullptr);
  if (lp_is_qcp(lp)) return entry_barrier(env, lp, nullptr);
  if (lp_is_qp(lp)) return entry_qp_optimize(env, lp, nullptr);
  return entry_lp_optimize(env, lp, nullptr);
}

// The counterpart's point and objective, read before the restore.
int read_point(Environment *env, Problem *lp, int32_t n, double *x, double *z) {
  // Here n is the nominal column count, so the appended budget and protection columns are not
  // read.
  int st = n > 0 ? soln_get_x(env, lp, x, 0, n - 1) : 0;
  if (!st) st = soln_get_objval(env, lp, z);
  return st;
}

// Runs on the restored problem. The array idx is the caller's work space of n entries. Besides
// becoming the incumbent, the point is stored as a full MIP start.
int install_mip(Environment *env, Problem *lp, const double *x, double z, int32_t *idx, int32_t n) {
  if (!lp->mip)
    if (int st = mipdata_create(env, lp)) return st;
  if (int st = mipdata_solve_state_setup(env, lp, 0, 0, nullptr)) return st;
  MipSolveRecord *rec = lp->mip->solve;
  if (!rec || !rec->incumbent) return ZRVERR_NO_MEMORY;
  // The incumbent takes its objective in minimisation form, so a maximisation value of 42 is
  // passed as -42.
  const double sense = lp->data->objsense < 0 ? -1.0 : 1.0;
  int32_t accepted = 0;
  // The point goes to the incumbent only: the run pool was sized by the
  // counterpart's solve and holds none of the nominal problem's points.
  const int st = incumbent_update(rec->incumbent, env, lp, nullptr, 0, 0, sense * z, 0, 0, 0, 0, x, 0, 0, nullptr, 0,
                                  nullptr, nullptr, 1, &accepted);
  // Only a positive code stops the installation here.
  if (st > 0) return st;
  if (int mst = incumbent_merge_thread(rec->incumbent, env, 0)) return mst;
  for (int32_t j = 0; j < n; ++j) idx[j] = j;
  return mipstart_copy_single(env, lp, n, idx, x);
}

// The record is made anew by lp_solution_init, so it must come first. The feasibility flags are
// those of the counterpart's solution, which the caller read before the restore.
int install_continuous(Environment *env, Problem *lp, const double *x, double z, int32_t pfeas, int32_t dfeas) {
  if (int st = lp_solution_init(lp, kMethodPrimalOnly, lp_ticks(env))) return st;
  SolutionRecord *s = lp->solution;
  const int32_t n = lp->data->ncols, m = lp->data->nrows;
  s->objective = z;
  for (int32_t j = 0; j < n; ++j) s->x[j] = x[j];
  if (int st = presolve_slack_from_x(env, lp, x, s->slack, 0, lp_ticks(env))) return st;
  // The record keeps the slack of a 'G' row negated, as relax_install does: a computed 2 is stored
  // as -2.
  for (int32_t i = 0; i < m; ++i)
    if (lp->data->sense[i] == 'G') s->slack[i] = -s->slack[i];
  s->primal_feasible = pfeas;
  s->dual_feasible = dfeas;
  s->present = 1;
  return 0;
}

// The objective budget to build with: the default for a negative one; at
// most the number k of uncertain objective coefficients, as more deviations
// than there are cannot happen (an infinite budget asks for all of them).
double objective_budget(Environment *env, Problem *dev_lower, Problem *dev_upper, double asked, int *status) {
  const int32_t n = query_get_numcols(dev_lower);
  MemArray<double> lo(n), up(n);
  if (!lo.data || !up.data) {
    *status = ZRVERR_NO_MEMORY;
    return 0;
  }
  if (n > 0 && ((*status = query_get_obj(env, dev_lower, lo.data, 0, n - 1)) ||
                (*status = query_get_obj(env, dev_upper, up.data, 0, n - 1))))
    return 0;
  double k = 0;
  // A column counts once even if it deviates in both directions. With lower deviations 0, 1, 0 and
  // upper ones 2, 3, 0, k is 2: a negative budget with a fraction of 0.5 gives 1, and a budget of
  // 1e20 is cut to 2.
  for (int32_t j = 0; j < n; ++j) k += lo.data[j] != 0.0 || up.data[j] != 0.0 ? 1 : 0;
  const double g = asked < 0 ? kParamRobustBudgetFraction.get(env) * k : asked;
  return g < k ? g : k;
}

// Row i may deviate in f times its entry count, an 'E' row not at all.
int default_row_budgets(Environment *env, Problem *lp, double *budgets) {
  const int32_t n = query_get_numcols(lp), m = query_get_numrows(lp);
  const double f = kParamRobustBudgetFraction.get(env);
  // The array first serves as a counter of the nominal entries per row and is then turned into
  // budgets in place.
  for (int32_t i = 0; i < m; ++i) budgets[i] = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    PackedSparseVector col;
    lp_get_col_with_slacks(lp, j, &col);
    for (int32_t q = 0; q < col.count; ++q) budgets[col.indices[q]] += 1.0;
  }
  MemArray<char> sense(m);
  if (!sense.data) return ZRVERR_NO_MEMORY;
  if (m > 0)
    if (int st = query_get_sense(env, lp, sense.data, 0, m - 1)) return st;
  for (int32_t i = 0; i < m; ++i) {
    const double k = budgets[i], g = f * k;
    // A row with 4 entries gets 1.2 for a fraction of 0.3 and at most 4 for a fraction above 1.
    // The 0 of an 'E' row makes the builder pass over its deviations; a positive budget there
    // would force columns to 0 or end the build with status 3.
    budgets[i] = sense.data[i] == 'E' || g < 0 ? 0.0 : g < k ? g : k;
  }
  return 0;
}

}  // namespace

int robust_restore(Environment *env, Problem *lp, RobustRestoreRecord **record) {
  RobustRestoreRecord *r = *record;
  if (!r) return 0;
  int first = 0;
  // Keeps the first error and lets the remaining steps run, so that as much as possible of the
  // problem is put back.
  auto keep = [&first](int st) {
    if (st && !first) first = st;
  };
  const int32_t m = query_get_numrows(lp), n = query_get_numcols(lp);
  // The counterpart only appends, so all that lies behind the saved counts is its own. The last
  // index is inclusive.
  if (m > r->m) keep(chg_del_rows(env, lp, r->m, m - 1));
  if (n > r->n) keep(chg_del_cols(env, lp, r->n, n - 1));
  if (r->n > 0) {
    for (int32_t j = 0; j < r->n; ++j) {
      r->indices[j] = j;
      r->kinds[j] = 'L';
    }
    // Bounds need restoring as well, because a deviation in an 'E' row with a positive budget sets
    // nominal bounds to 0. The kinds array serves twice, first all 'L' and then all 'U'.
    keep(chg_bds(env, lp, r->n, r->indices, r->kinds, r->lb));
    for (int32_t j = 0; j < r->n; ++j) r->kinds[j] = 'U';
    keep(chg_bds(env, lp, r->n, r->indices, r->kinds, r->ub));
  }
  free_record(record);
  return first;
}

int robust_solve(Environment *env, Problem *lp, Problem *dev_lower, Problem *dev_upper, const double *row_budgets,
                 double obj_budget) {
  // No incumbent files while the counterpart is solved: the run's readers
  // see an empty prefix, the user's value stays.
  ParamRunScope scope(env);
  if (int st = scope.set(kParamIntsolfileprefix, "")) return st;
  lp_unscale(env, dev_lower);
  lp_unscale(env, dev_upper);
  // Pending edits must be in the problem before its shape is recorded, or the restore would cut at
  // the wrong counts.
  if (int st = lp_flush_pending(env, lp)) return st;
  RobustRestoreRecord *rec = nullptr;
  // From here on no path returns before robust_restore has run; errors are gathered in st instead.
  if (int st = make_record(env, lp, &rec)) return st;
  const int32_t n = rec->n, m = rec->m;
  int st = 0;
  obj_budget = objective_budget(env, dev_lower, dev_upper, obj_budget, &st);
  // Stays empty when the caller gives budgets. Otherwise row_budgets points into it, so it has to
  // live until the counterpart is built.
  MemArray<double> own(row_budgets ? 0 : m);
  if (!st && !row_budgets) {
    if (!own.data) st = ZRVERR_NO_MEMORY;
    else if (!(st = default_row_budgets(env, lp, own.data))) row_budgets = own.data;
  }
  MemArray<double> x(n);
  MemArray<int32_t> idx(n);
  if (!st && (!x.data || !idx.data)) st = ZRVERR_NO_MEMORY;
  // Cleared so that a nonzero status after the build can only come from the build itself. It sets
  // 3 for a deviating right-hand side of an 'E' row with a positive budget, and the optimizer is
  // then skipped.
  lp->solstat = 0;
  if (!st) st = robust_build_counterpart(env, lp, dev_lower, dev_upper, row_budgets, obj_budget);
  int c = lp->solstat;
  if (!st && c == 0) {
    st = optimize(env, lp);
    c = lp->solstat;
  }
  if (st) {
    // The error that stopped the run is returned, not one from the restore.
    robust_restore(env, lp, &rec);
    return st;
  }
  if (status_has_solution(c)) {
    double z = 0.0;
    // The problem type and the flags are read before the restore, whose edits may discard the
    // solution they describe.
    const bool mip = lp_is_mip(lp) != 0;
    const int32_t pfeas = lp->solution ? lp->solution->primal_feasible : 0;
    const int32_t dfeas = lp->solution ? lp->solution->dual_feasible : 0;
    st = read_point(env, lp, n, x.data, &z);
    // The restore runs even if the point could not be read; the reading error then takes
    // precedence.
    const int rst = robust_restore(env, lp, &rec);
    if (!st) st = rst;
    if (!st) {
      // The point is in unscaled terms, so the data its slacks are computed from must be unscaled
      // too.
      lp_unscale(env, lp);
      st = mip ? install_mip(env, lp, x.data, z, idx.data, n) : install_continuous(env, lp, x.data, z, pfeas, dfeas);
    }
  } else {
    // Without a usable point the nominal problem is only put back, and the status still reports
    // the outcome.
    st = robust_restore(env, lp, &rec);
  }
  robust_restore(env, lp, &rec);
  if (st) return st;
  // Written last, since the restore and the installation work on the same problem and may change
  // its status.
  lp->solstat = c;
  return 0;
}

namespace {

// The arguments of robust_opt in one object, because the team body takes a single pointer. It
// lives on the stack of robust_opt during the run.
struct RobustArgs {
  Problem *lp, *dev_lower, *dev_upper;
  const double *row_budgets;
  double obj_budget;
};

int run(Environment *env, const RobustArgs *a) {
  LimitScope limits(env);
  if (limits.status) return limits.status;
  Problem *lo = a->dev_lower, *up = a->dev_upper;
  int st = lp_flush_pending(env, lo);
  if (!st) st = lp_flush_pending(env, up);
  if (st) return st;
  lp_unscale(env, lo);
  lp_unscale(env, up);
  // The pair is normalised in two calls with the roles swapped and the sign reversed. Both change
  // the deviation problems themselves and must be done before robust_solve reads them.
  if ((st = robust_normalize_pair(env, up, lo, +1))) return st;
  if ((st = robust_normalize_pair(env, lo, up, -1))) return st;
  return robust_solve(env, a->lp, lo, up, a->row_budgets, a->obj_budget);
}

int robust_opt_team_body(Environment *env, void *arg) {
  if (!env) return ZRVERR_NO_ENVIRONMENT;
  auto *a = static_cast<RobustArgs *>(arg);
  // The previous current problem is put back whether or not the run succeeds.
  Problem *previous = env->current_lp;
  env->current_lp = a->lp;
  const int st = run(env, a);
  env->current_lp = previous;
  return st;
}

// The three problems must be valid problems of the environment, the
// deviation problems of lp's shape with equal senses: checked before
// anything changes.
int check_problems(Environment *env, Problem *lp, Problem *lo, Problem *up) {
  for (Problem *p : {lp, lo, up}) {
    const int st = env_check_lp_single(env, p);
    // The callback code alone does not disqualify a problem.
    if (st && st != ZRVERR_CALLBACK_INFO) return st;
  }
  // The three must be distinct objects: the run edits lp and normalises the other two, so a shared
  // one would change while it is being read as another.
  if (lo == lp || up == lp || lo == up) return ROBUST_ERR_INCONSISTENT;
  // Flushed before the comparison, so that the counts and the senses read directly from the data
  // include pending edits.
  for (Problem *p : {lp, lo, up})
    if (int st = lp_flush_pending(env, p)) return st;
  const int32_t n = query_get_numcols(lp), m = query_get_numrows(lp);
  for (Problem *p : {lo, up})
    if (query_get_numcols(p) != n || query_get_numrows(p) != m) return ROBUST_ERR_INCONSISTENT;
  for (int32_t i = 0; i < m; ++i)
    if (lo->data->sense[i] != up->data->sense[i]) return ROBUST_ERR_INCONSISTENT;
  return 0;
}

}  // namespace

int robust_opt(Environment *env, Problem *lp, Problem *dev_lower, Problem *dev_upper, const double *row_budgets,
               double obj_budget) {
  if (int st = check_problems(env, lp, dev_lower, dev_upper)) return st;
  // A budget that is no number says nothing of how much may deviate.
  if (std::isnan(obj_budget)) return ZRVERR_BAD_ARGUMENT;
  RobustArgs a{lp, dev_lower, dev_upper, row_budgets, obj_budget};
  // A call from inside a team run goes straight to the body instead of starting another team.
  if (env_not_in_team_run(env)) return team_run(env, &a, robust_opt_team_body, team_max_size(env), team_needed(env), 0);
  return robust_opt_team_body(env, &a);
}
