// Infeasibility finder (see iis.h).
#include "analysis/iis.h"

#include <cmath>
#include <cstring>

#include "lp/optimizer_entries.h"
#include "model/api_cores.h"
#include "model/edit.h"
#include "runtime/checks.h"
#include "runtime/core.h"
#include "runtime/env.h"
#include "runtime/errors.h"
#include "runtime/limits.h"
#include "runtime/mt/team.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "simplex/host/basis_interface.h"
#include "solution/query.h"
#include "solution/soln.h"

namespace {

constexpr double kInf = 1e20;
// A multiplier below this is no use of the member by the proof.
constexpr double kZeroMultiplier = 1e-13;
// The objective limit that keeps every solve after the first from stopping
// on the copy's (zero) objective.
constexpr double kObjLimitOff = 1.01e75;
// Hidden parameters: the finder's method (0 default, 1 elastic filter
// first) and a long setting the search turns off.
constexpr int kProgressEvery = 100;
// LP methods of the copy's solves and of its proof.
constexpr int kMethodPrimal = 1;
constexpr int kMethodDual = 2;
constexpr int32_t kMinimize = 1;

// Solution statuses read by the finder.
constexpr int kStatOptimal = 1;
constexpr int kStatUnbounded = 2;
constexpr int kStatInfeasible = 3;
constexpr int kStatOptimalUnscaled = 5;
constexpr int kStatNumerical = 6;
constexpr int kStatItLim = 10;
constexpr int kStatTimeLim = 11;
constexpr int kStatObjLim = 12;
constexpr int kStatAbort = 13;
constexpr int kStatFeasibleLimits[] = {21, 22};
constexpr int kStatDetTimeLim = 25;

// Basis statuses.
constexpr int32_t kAtLower = 0;
constexpr int32_t kBasic = 1;
constexpr int32_t kAtUpper = 2;
constexpr int32_t kFreeNonbasic = 3;

// Row and column statuses of this finder's record.
constexpr int32_t kLowerSide = 0;
constexpr int32_t kBothSides = 1;
constexpr int32_t kUpperSide = 2;
// The same meanings in the priority finder's codes.
constexpr int32_t kPrioBoth = 3;
constexpr int32_t kPrioLower = 4;
constexpr int32_t kPrioUpper = 5;

int method_param(Environment *env) {
  int32_t v = 0;
  if (param_get_int(env, kParamIisMethod.number, &v)) v = 0;
  return v;
}

template <class T> T *alloc_array(int64_t n) {
  return static_cast<T *>(mem_alloc(static_cast<uint64_t>(n > 0 ? n : 1) * sizeof(T)));
}

bool is_feasible_limit_status(int s) {
  for (int v : kStatFeasibleLimits)
    if (s == v) return true;
  return false;
}

// The state of one search.
struct Search {
  Environment *env;
  Problem *lp;    // the searched problem
  Problem *copy;  // "iislp"
  int32_t m, n;
  int32_t ncopy;  // columns of the copy
  int elastic;
  int method;     // 1 primal, 2 dual: LP method of the solves and of the proof
  int display;    // the caller's simplex display was on
  int64_t k;      // iteration counter
  // Column-wise matrix of the problem (for the column multipliers).
  int64_t *beg;
  int32_t *ind;
  double *val;
  double *lb, *ub;  // the problem's bounds
  char *sense;
  double *rngval;   // null without ranges
  int32_t *rmark, *cmark;
  double *y, *d;
  int32_t *cstat, *rstat;
  int32_t *dropped_rows, *dropped_cols;  // the members one multiplier pass dropped
  int32_t iis_status;
};

void free_search(Search *s) {
  mem_free(&s->beg);
  mem_free(&s->ind);
  mem_free(&s->val);
  mem_free(&s->lb);
  mem_free(&s->ub);
  mem_free(&s->sense);
  mem_free(&s->rngval);
  mem_free(&s->y);
  mem_free(&s->d);
  mem_free(&s->cstat);
  mem_free(&s->rstat);
  mem_free(&s->dropped_rows);
  mem_free(&s->dropped_cols);
  if (s->copy) lp_free(s->env, &s->copy);
}

int set_bounds(Search *s, int32_t j, double l, double u) {
  const int32_t idx[2] = {j, j};
  const char kinds[2] = {'L', 'U'};
  const double v[2] = {l, u};
  return chg_bds(s->env, s->copy, 2, idx, kinds, v);
}
// Frees column j. A nonbasic column gets the free nonbasic status in the
// copy's basis: left at a bound that is now infinite, the warm start of the
// next solve would price it as sitting on that bound.
int free_column(Search *s, int32_t j) {
  if (int st = set_bounds(s, j, -kInf, kInf)) return st;
  if (!lp_has_basis(s->copy)) return 0;
  if (int st = query_get_base(s->env, s->copy, s->cstat, s->rstat)) return st;
  if (s->cstat[j] == kBasic || s->cstat[j] == kFreeNonbasic) return 0;
  s->cstat[j] = kFreeNonbasic;
  return lp_copybase_entry(s->env, s->copy, s->cstat, s->rstat);
}
int fix_zero(Search *s, int32_t j) { return set_bounds(s, j, 0.0, 0.0); }

// One solve of the copy: its solution status and primal feasibility.
int solve(Search *s, int *stat, int *pfeas) {
  int st = entry_lp_optimize(s->env, s->copy, nullptr);
  if (!st) st = soln_solution(s->env, s->copy, stat, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (!st && pfeas) st = soln_info(s->env, s->copy, nullptr, nullptr, pfeas, nullptr);
  return st;
}

// A limit status of a subproblem solve as the finder's status.
int sub_status(int stat) {
  switch (stat) {
    case kStatItLim: return IIS_ERR_SUB_ITLIM;
    case kStatTimeLim: return IIS_ERR_SUB_TILIM;
    case kStatDetTimeLim: return IIS_ERR_SUB_DETTILIM;
    case kStatNumerical: return IIS_ERR_SUB_UNABLE;
    case kStatAbort: return IIS_ERR_SUB_ABORT;
    case kStatObjLim: return IIS_ERR_SUB_OBJLIM;
    default: return is_feasible_limit_status(stat) ? IIS_ERR_SUB_OBJLIM : IIS_ERR_UNABLE;
  }
}

// A solve stopped by a time limit, a deterministic time limit or an abort.
bool stopped_by_limit(int stat) { return stat == kStatTimeLim || stat == kStatDetTimeLim || stat == kStatAbort; }

// A termination value as the finder's status.
int termination_status(int t) {
  if (t == kStatTimeLim) return IIS_ERR_SUB_TILIM;
  if (t == kStatDetTimeLim) return IIS_ERR_SUB_DETTILIM;
  if (t == kStatAbort) return IIS_ERR_SUB_ABORT;
  return t;
}

void progress(Search *s) {
  ++s->k;
  if (s->display && s->k % kProgressEvery == 0)
    msg_printf(s->env->chan_results, "Infeasibility Finder Iteration %lld\n", static_cast<long long>(s->k));
}

// An infeasibility proof of the copy's last (infeasible) solve: y over the
// rows, d over the problem's columns (d = y'A). The dual method reads the
// certificate of the dual simplex; without one (or by the primal method)
// the duals and reduced costs of the solution serve.
int get_multipliers(Search *s, bool want_y, bool want_d) {
  int st = 1;
  double proof = 0;
  if (s->method == kMethodDual) st = splx_dual_farkas(s->env, s->copy, s->y, &proof);
  if (st) {
    st = soln_solution(s->env, s->copy, nullptr, nullptr, nullptr, s->y, nullptr, nullptr);
    if (st) return st;
  }
  (void)want_y;
  if (want_d) {
    for (int32_t j = 0; j < s->n; ++j) {
      double t = 0;
      for (int64_t p = s->beg[j]; p < s->beg[j + 1]; ++p) t += s->val[p] * s->y[s->ind[p]];
      s->d[j] = t;
    }
  }
  return 0;
}

// Drops every marked row from the cursor on whose multiplier is zero; the
// rows dropped are remembered so that a proof that turns out not to hold
// can be undone.
int drop_rows(Search *s, int32_t *r0, int32_t *ndropped) {
  *ndropped = 0;
  for (int32_t i = *r0; i < s->m; ++i) {
    if (!s->rmark[i] || std::fabs(s->y[i]) >= kZeroMultiplier) continue;
    s->rmark[i] = 0;
    if (int st = free_column(s, s->n + i)) return st;
    s->dropped_rows[(*ndropped)++] = i;
  }
  while (*r0 < s->m && !s->rmark[*r0]) ++*r0;
  return 0;
}

int drop_cols(Search *s, int32_t *c0, int32_t *ndropped) {
  *ndropped = 0;
  for (int32_t j = *c0; j < s->n; ++j) {
    if (!s->cmark[j] || std::fabs(s->d[j]) >= kZeroMultiplier) continue;
    s->cmark[j] = 0;
    if (int st = free_column(s, j)) return st;
    s->dropped_cols[(*ndropped)++] = j;
  }
  while (*c0 < s->n && !s->cmark[*c0]) ++*c0;
  return 0;
}

// After a multiplier pass dropped members: the copy must still be
// infeasible. A proof read from an inexact basis can miss a member; then the
// members of that pass come back, so that the set stays infeasible.
int confirm_drops(Search *s, int32_t nrows, int32_t ncols, int32_t *r0, int32_t *c0) {
  if (nrows == 0 && ncols == 0) return 0;
  int stat = 0;
  if (int st = solve(s, &stat, nullptr)) return st;
  progress(s);
  if (stat == kStatInfeasible) return 0;
  for (int32_t q = 0; q < nrows; ++q) {
    const int32_t i = s->dropped_rows[q];
    s->rmark[i] = 1;
    if (i < *r0) *r0 = i;
    if (int st = fix_zero(s, s->n + i)) return st;
  }
  for (int32_t q = 0; q < ncols; ++q) {
    const int32_t j = s->dropped_cols[q];
    s->cmark[j] = 1;
    if (j < *c0) *c0 = j;
    if (int st = set_bounds(s, j, s->lb[j], s->ub[j])) return st;
  }
  return 0;
}

// The elastic filter: repeated elastic solves; a row whose elastic columns
// the optimum uses is enforced, until the enforced rows alone are
// infeasible. Afterwards the copy has its default form again.
int elastic_filter(Search *s) {
  Environment *env = s->env;
  if (s->display) msg_printf(env->chan_results, "Performing elastic filter\n");
  const double tol = kParamEprhs.get(env);
  const int32_t m = s->m, n = s->n;
  int32_t objsen = s->copy->data->objsense;
  if (int st = chg_objsen(env, s->copy, kMinimize)) return st;
  int32_t *enforced = static_cast<int32_t *>(mem_calloc(static_cast<uint64_t>(m > 0 ? m : 1), sizeof(int32_t)));
  double *x = alloc_array<double>(s->ncopy);
  int st = (!enforced || !x) ? ZRVERR_NO_MEMORY : 0;
  while (!st) {
    int stat = 0;
    st = entry_lp_optimize(env, s->copy, nullptr);
    ++s->k;
    if (!st) st = soln_solution(env, s->copy, &stat, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (st) break;
    if (stat == kStatOptimal || stat == kStatOptimalUnscaled) {
      st = soln_get_x(env, s->copy, x, 0, s->ncopy - 1);
      if (st) break;
      int32_t second = n + m;
      for (int32_t i = 0; i < m && !st; ++i) {
        const bool two = s->sense[i] == 'E' || s->sense[i] == 'R';
        bool used = std::fabs(x[n + i]) > tol;
        if (two) used = used || std::fabs(x[second]) > tol;
        if (used) {
          st = fix_zero(s, n + i);
          if (!st && two) st = fix_zero(s, second);
          enforced[i] = 1;
        }
        if (two) ++second;
      }
      if (st) break;
    }
    if (stat == kStatOptimal || stat == kStatInfeasible || stat == kStatOptimalUnscaled) {
      if (int t = limit_check_termination(env)) {
        st = termination_status(t);
        break;
      }
      if (s->k > m) {
        msg_printf(env->chan_warning, "No enforced constraints.\n");
        msg_printf(env->chan_warning, "Proceeding with default Infeasibility");
        msg_printf(env->chan_warning, " Finder algorithm.\n");
        for (int32_t i = 0; i < m; ++i) enforced[i] = 1;
        break;
      }
      if (s->display && s->k % kProgressEvery == 0)
        msg_printf(env->chan_results, "Infeasibility Finder Iteration %lld\n", static_cast<long long>(s->k));
      if (stat == kStatInfeasible) break;
      continue;
    }
    st = sub_status(stat);
  }
  // Back to the default form: enforced rows fixed, the others dropped, no
  // objective, no second elastic columns.
  for (int32_t i = 0; i < m && !st; ++i) {
    if (enforced[i]) {
      st = fix_zero(s, n + i);
    } else {
      s->rmark[i] = 0;
      st = free_column(s, n + i);
    }
  }
  if (!st && m > 0) {
    int32_t *idx = alloc_array<int32_t>(m);
    double *zero = static_cast<double *>(mem_calloc(static_cast<uint64_t>(m), sizeof(double)));
    if (!idx || !zero) st = ZRVERR_NO_MEMORY;
    for (int32_t i = 0; i < m && !st; ++i) idx[i] = n + i;
    if (!st) st = chg_obj(env, s->copy, m, idx, zero);
    mem_free(&idx);
    mem_free(&zero);
  }
  if (!st && s->ncopy > n + m) st = chg_del_cols(env, s->copy, n + m, s->ncopy - 1);
  if (!st) s->ncopy = n + m;
  if (!st) st = chg_objsen(env, s->copy, objsen);
  // Basis statuses of the row columns that fit their bounds now.
  if (!st) {
    double *l = alloc_array<double>(m), *u = alloc_array<double>(m);
    if (!l || !u) st = ZRVERR_NO_MEMORY;
    if (!st && m > 0) st = query_get_lb(env, s->copy, l, n, n + m - 1);
    if (!st && m > 0) st = query_get_ub(env, s->copy, u, n, n + m - 1);
    for (int32_t i = 0; i < m && !st; ++i) {
      int32_t b;
      if (l[i] <= -kInf) b = u[i] < kInf ? kAtUpper : kFreeNonbasic;
      else if (u[i] >= kInf || l[i] == 0) b = kAtLower;
      else b = (u[i] == 0 || std::fabs(u[i]) <= std::fabs(l[i])) ? kAtUpper : kAtLower;
      s->cstat[n + i] = b;
    }
    if (!st) st = lp_copybase_entry(env, s->copy, s->cstat, s->rstat);
    mem_free(&l);
    mem_free(&u);
  }
  mem_free(&enforced);
  mem_free(&x);
  return st;
}

// The filter stage. On success s->iis_status says whether it completed.
int filters(Search *s, ParamRunScope *scope, int minimize) {
  Environment *env = s->env;
  const int32_t m = s->m, n = s->n;
  int32_t r0 = 0, c0 = 0;
  if (s->elastic)
    if (int st = elastic_filter(s)) return st;
  // First solve and multiplier filters.
  int stat = 0;
  if (int st = solve(s, &stat, nullptr)) return st;
  if (int t = limit_check_termination(env)) {
    if (!err_is_error_code(t) && s->elastic) {
      s->iis_status = IIS_PARTIAL;
      return 0;
    }
    return termination_status(t);
  }
  if (stopped_by_limit(stat)) {
    // Stopped inside the first solve: the elastic candidates are a partial
    // set, the default form has nothing yet.
    if (s->elastic) {
      s->iis_status = IIS_PARTIAL;
      return 0;
    }
    return sub_status(stat);
  }
  if (stat != kStatInfeasible) return IIS_ERR_MAYBE_FEASIBLE;
  if (int st = minimize ? scope->set(kParamObjllim, kObjLimitOff) : scope->set(kParamObjulim, -kObjLimitOff))
    return st;
  int32_t nr = 0, nc = 0;
  if (int st = get_multipliers(s, true, true)) return st;
  if (int st = drop_rows(s, &r0, &nr)) return st;
  if (int st = drop_cols(s, &c0, &nc)) return st;
  if (int st = confirm_drops(s, nr, nc, &r0, &c0)) return st;

  // Row sensitivity filter: from here on a limit gives a partial set.
  if (s->display) msg_printf(env->chan_results, "Performing row sensitivity filter\n");
  for (int32_t i = r0; i < m; ++i) {
    if (!s->rmark[i]) continue;
    int pf = 0;
    if (int st = free_column(s, n + i)) return st;
    if (int st = solve(s, &stat, &pf)) return st;
    bool dropped = false;
    if (stopped_by_limit(stat)) {
      // The set with row i enforced again is still infeasible: a partial
      // set holding every row not yet tested.
      if (int st = fix_zero(s, n + i)) return st;
      s->iis_status = IIS_PARTIAL;
      return 0;
    }
    if (stat == kStatInfeasible) {
      s->rmark[i] = 0;
      dropped = true;
    } else if (pf == 1) {
      if (int st = fix_zero(s, n + i)) return st;
    } else {
      return sub_status(stat);
    }
    if (int t = limit_check_termination(env)) {
      if (err_is_error_code(t)) return t;
      s->iis_status = IIS_PARTIAL;
      return 0;
    }
    if (dropped) {
      if (int st = get_multipliers(s, true, false)) return st;
      if (int st = drop_rows(s, &r0, &nr)) return st;
      if (int st = confirm_drops(s, nr, 0, &r0, &c0)) return st;
    }
    progress(s);
  }

  // Column sensitivity filter.
  if (s->display) msg_printf(env->chan_results, "Performing column sensitivity filter\n");
  for (int32_t j = c0; j < n; ++j) {
    if (!s->cmark[j]) continue;
    double l = 0, u = 0;
    int pf = 0;
    if (int st = query_get_lb(env, s->copy, &l, j, j)) return st;
    if (int st = query_get_ub(env, s->copy, &u, j, j)) return st;
    if (int st = free_column(s, j)) return st;
    if (int st = solve(s, &stat, &pf)) return st;
    if (stopped_by_limit(stat)) {
      if (int st = set_bounds(s, j, l, u)) return st;
      s->iis_status = IIS_PARTIAL;
      return 0;
    }
    if (stat == kStatInfeasible) {
      s->cmark[j] = 0;
      if (int st = get_multipliers(s, false, true)) return st;
      if (int st = drop_cols(s, &c0, &nc)) return st;
      if (int st = confirm_drops(s, 0, nc, &r0, &c0)) return st;
    } else if (pf == 1) {
      if (int st = set_bounds(s, j, l, u)) return st;
    } else {
      return sub_status(stat);
    }
    if (int t = limit_check_termination(env)) {
      if (err_is_error_code(t)) return t;
      s->iis_status = IIS_PARTIAL;
      return 0;
    }
    progress(s);
  }
  s->iis_status = IIS_COMPLETE;
  return 0;
}

// Builds "iislp": the problem's rows and columns with objective 0, one
// column per row, and in the elastic form the second elastic columns.
int build_copy(Search *s) {
  Environment *env = s->env;
  Problem *lp = s->lp;
  const int32_t m = s->m, n = s->n;
  int st = 0;
  const int64_t nz = query_get_numnz(env, lp, &st);
  if (st) return st;
  int32_t nsecond = 0;
  s->sense = alloc_array<char>(m);
  double *rhs = alloc_array<double>(m);
  if (!s->sense || !rhs) st = ZRVERR_NO_MEMORY;
  if (!st && m > 0) st = query_get_sense(env, lp, s->sense, 0, m - 1);
  if (!st && m > 0) st = query_get_rhs(env, lp, rhs, 0, m - 1);
  bool ranged = false;
  for (int32_t i = 0; i < m && !st; ++i) {
    if (s->sense[i] == 'R') ranged = true;
    if (s->elastic && (s->sense[i] == 'E' || s->sense[i] == 'R')) ++nsecond;
  }
  if (!st && ranged) {
    s->rngval = alloc_array<double>(m);
    if (!s->rngval) st = ZRVERR_NO_MEMORY;
    if (!st) st = query_get_rngval(env, lp, s->rngval, 0, m - 1);
  }
  s->ncopy = n + m + nsecond;
  const int32_t nc = s->ncopy;
  const int64_t nzc = nz + m + nsecond;
  s->beg = alloc_array<int64_t>(nc + 1);
  s->ind = alloc_array<int32_t>(nzc);
  s->val = alloc_array<double>(nzc);
  s->lb = alloc_array<double>(nc);
  s->ub = alloc_array<double>(nc);
  int32_t *cnt = alloc_array<int32_t>(nc);
  double *obj = static_cast<double *>(mem_calloc(static_cast<uint64_t>(nc > 0 ? nc : 1), sizeof(double)));
  if (!st && (!s->beg || !s->ind || !s->val || !s->lb || !s->ub || !cnt || !obj)) st = ZRVERR_NO_MEMORY;
  int64_t surplus = 0, got = 0;
  if (!st && n > 0) st = query_get_cols(env, lp, &got, s->beg, s->ind, s->val, nz, &surplus, 0, n - 1);
  if (!st && n > 0) st = query_get_lb(env, lp, s->lb, 0, n - 1);
  if (!st && n > 0) st = query_get_ub(env, lp, s->ub, 0, n - 1);
  if (!st) {
    if (n == 0) s->beg[0] = 0;
    s->beg[n] = got;
    int64_t p = got;
    int32_t second = n + m;
    for (int32_t i = 0; i < m; ++i) {
      const int32_t j = n + i;
      s->beg[j] = p;
      s->ind[p] = i;
      s->val[p] = (s->elastic && s->sense[i] == 'L') ? -1.0 : 1.0;
      ++p;
      s->lb[j] = 0;
      s->ub[j] = s->elastic ? kInf : 0;
      if (s->elastic) obj[j] = 1;
    }
    for (int32_t i = 0; i < m && s->elastic; ++i) {
      if (s->sense[i] != 'E' && s->sense[i] != 'R') continue;
      s->beg[second] = p;
      s->ind[p] = i;
      s->val[p] = -1.0;
      ++p;
      s->lb[second] = 0;
      s->ub[second] = kInf;
      obj[second] = 1;
      ++second;
    }
    s->beg[nc] = p;
    for (int32_t j = 0; j < nc; ++j) cnt[j] = static_cast<int32_t>(s->beg[j + 1] - s->beg[j]);
  }
  if (!st) {
    int cst = 0;
    s->copy = lp_create_named(env, &cst, "iislp");
    if (!s->copy) st = cst == ZRVERR_NO_MEMORY ? cst : IIS_ERR_LOAD;
  }
  if (!st)
    st = chg_copylp(env, s->copy, nc, m, lp->data->objsense, obj, rhs, s->sense, s->beg, cnt, s->ind, s->val, s->lb,
                    s->ub, s->rngval, nullptr, nullptr);
  if (!st) s->copy->origin = lp->origin;
  mem_free(&rhs);
  mem_free(&cnt);
  mem_free(&obj);
  return st;
}

// Statuses of the members from the copy's final basis, with the problem's
// own senses and ranges; the marks become the index lists in place.
int final_statuses(Search *s, int32_t *nrows, int32_t *ncols, int32_t *rowstat, int32_t *colstat) {
  Environment *env = s->env;
  (void)entry_lp_optimize(env, s->copy, nullptr);  // a limit here still leaves a basis
  if (int st = query_get_base(env, s->copy, s->cstat, s->rstat)) return st;
  int32_t r = 0;
  for (int32_t i = 0; i < s->m; ++i) {
    if (!s->rmark[i]) continue;
    const char sn = s->sense[i];
    const double range = s->rngval ? s->rngval[i] : 0.0;
    const int32_t b = s->rstat[i];
    int32_t code;
    if (b == kAtLower || b == kBasic) {
      if (sn == 'L') code = kUpperSide;
      else if (sn == 'E') code = kBothSides;
      else if (sn == 'G') code = kLowerSide;
      else if (range == 0) code = kBothSides;
      else if (b == kAtLower) code = kLowerSide;
      else {
        double slack = 0;
        if (int st = soln_get_slack(env, s->copy, &slack, i, i)) return st;
        code = slack > 0 ? kUpperSide : kLowerSide;
      }
    } else {
      code = range == 0 ? kBothSides : kUpperSide;
    }
    s->rmark[r] = i;
    rowstat[r++] = code;
  }
  int32_t c = 0;
  for (int32_t j = 0; j < s->n; ++j) {
    if (!s->cmark[j]) continue;
    double l = 0, u = 0, x = 0;
    if (int st = query_get_lb(env, s->copy, &l, j, j)) return st;
    if (int st = query_get_ub(env, s->copy, &u, j, j)) return st;
    int32_t code;
    if (l == u) {
      code = kBothSides;
    } else if (s->cstat[j] == kBasic) {
      if (int st = soln_get_x(env, s->copy, &x, j, j)) return st;
      code = l <= x ? kUpperSide : kLowerSide;
    } else {
      code = s->cstat[j];
    }
    s->cmark[c] = j;
    colstat[c++] = code;
  }
  *nrows = r;
  *ncols = c;
  return 0;
}

// The verdict on the problem's last solve: 0 when the search may start.
int verdict(Environment *env, Problem *lp) {
  int stat = 0;
  if (soln_solution(env, lp, &stat, nullptr, nullptr, nullptr, nullptr, nullptr)) return IIS_ERR_NO_SOLUTION;
  if (!lp_has_basic_solution(lp)) return IIS_ERR_NEED_BASIC;
  switch (stat) {
    case kStatOptimal:
    case kStatUnbounded: {
      int pf = 0;
      if (soln_info(env, lp, nullptr, nullptr, &pf, nullptr)) pf = 0;
      return pf == 1 ? IIS_ERR_FEASIBLE : IIS_ERR_MAYBE_FEASIBLE;
    }
    case kStatInfeasible: return 0;
    case kStatOptimalUnscaled: return IIS_ERR_UNSCALED_INFEAS;
    case kStatNumerical:
    case kStatItLim:
    case kStatTimeLim:
    case kStatObjLim:
    case kStatDetTimeLim: return IIS_ERR_MAYBE_FEASIBLE;
    default: return is_feasible_limit_status(stat) ? IIS_ERR_MAYBE_FEASIBLE : IIS_ERR_UNABLE;
  }
}

struct FindArgs {
  Problem *lp;
  int *rows;
  int *cols;
};

int find_team_body(Environment *env, void *arg) {
  if (!env) return ZRVERR_NO_ENVIRONMENT;
  FindArgs *a = static_cast<FindArgs *>(arg);
  Problem *previous = env->current_lp;
  env->current_lp = a->lp;
  const int st = iis_find(env, a->lp, a->rows, a->cols);
  env->current_lp = previous;
  return st;
}

}  // namespace

void iis_free_record(IisRecord **rec) {
  if (!rec || !*rec) return;
  mem_free(&(*rec)->row_ind);
  mem_free(&(*rec)->col_ind);
  mem_free(&(*rec)->row_stat);
  mem_free(&(*rec)->col_stat);
  mem_free(rec);
}

void iis_attach_record(Problem *lp, IisRecord *rec) {
  if (!lp) return;
  if (lp->iis_result != rec) lp_free_iis(lp);
  lp->iis_result = rec;
}

int iis_find_entry(Environment *env, Problem *lp, int *rows, int *cols) {
  if (env_not_in_team_run(env)) {
    FindArgs a{.lp = lp, .rows = rows, .cols = cols};
    return team_run(env, &a, find_team_body, team_max_size(env), team_needed(env), 0);
  }
  return iis_find(env, lp, rows, cols);
}

int iis_find(Environment *env, Problem *lp, int *rows, int *cols) {
  if (!rows || !cols) return ZRVERR_NULL_POINTER;
  if (int st = env_check(env, lp)) return st;
  if (!lp_resolve_fixed_for_solve(lp, &lp)) return ZRVERR_NO_PROBLEM;
  if (int st = lp_flush_pending(env, lp)) return st;
  if (lp_is_mip(lp)) return ZRVERR_NOT_FOR_MIP;
  if (lp_has_qobj(lp)) return ZRVERR_NOT_FOR_QP;
  if (lp_has_qconstrs(lp)) return ZRVERR_NOT_FOR_QCP;
  const int method = method_param(env);
  if (IisRecord *r = lp->iis_result) {
    if (r->method == method && r->code_space == IIS_CODES_FINDER) {
      *rows = r->nrows;
      *cols = r->ncols;
      return 0;
    }
    lp_free_iis(lp);
  }
  if (int st = verdict(env, lp)) return st;

  Search s{};
  s.env = env;
  s.lp = lp;
  s.m = query_get_numrows(lp);
  s.n = query_get_numcols(lp);
  s.elastic = method == 1;  // hidden parameter 1018: elastic filter first
  // The copy is solved by the primal simplex whatever method solved the
  // problem: on copies whose rows sit at the edge of the tolerances (gran,
  // qual of the public infeasible set) the dual's verdicts after a member
  // leaves disagree with a fresh solve, which would keep a member the set
  // does not need.
  s.method = kMethodPrimal;
  s.display = kParamSimdisplay.get(env) != 0;
  const int minimize = lp->data->objsense == kMinimize;
  int st = 0;
  {
    ParamRunScope scope(env);
    st = scope.set(kParamLpmethod, s.method);
    if (!st) st = scope.set(kParamPreind, 0);
    if (!st) st = scope.set(kParamAggind, 0);
    if (!st) st = scope.set(kParamAdvind, 1);
    if (!st) st = scope.set(kParamPpriind, -1);
    if (!st) st = scope.set(kParamSimdisplay, 0);
    if (!st) st = scope.set(kParamSaveInterval, int64_t{0});
    IisRecord *rec = nullptr;
    if (!st) {
      s.rmark = alloc_array<int32_t>(s.m);
      s.cmark = alloc_array<int32_t>(s.n);
      rec = static_cast<IisRecord *>(mem_calloc(1, sizeof(IisRecord)));
      if (!s.rmark || !s.cmark || !rec) st = ZRVERR_NO_MEMORY;
    }
    int32_t *rowstat = nullptr, *colstat = nullptr;
    if (!st) {
      rowstat = alloc_array<int32_t>(s.m);
      colstat = alloc_array<int32_t>(s.n);
      if (!rowstat || !colstat) st = ZRVERR_NO_MEMORY;
    }
    if (!st) {
      // An empty record marks the search under way.
      rec->method = method;
      rec->code_space = IIS_CODES_FINDER;
      lp->iis_result = rec;
      st = build_copy(&s);
    }
    if (!st) {
      s.y = alloc_array<double>(s.ncopy + s.m);
      s.d = alloc_array<double>(s.ncopy + s.m);
      s.cstat = alloc_array<int32_t>(s.ncopy);
      s.rstat = alloc_array<int32_t>(s.m);
      s.dropped_rows = alloc_array<int32_t>(s.m);
      s.dropped_cols = alloc_array<int32_t>(s.n);
      if (!s.y || !s.d || !s.cstat || !s.rstat || !s.dropped_rows || !s.dropped_cols) st = ZRVERR_NO_MEMORY;
    }
    if (!st) {
      for (int32_t i = 0; i < s.m; ++i) s.rmark[i] = 1;
      for (int32_t j = 0; j < s.n; ++j) s.cmark[j] = 1;
      *rows = s.m;
      *cols = s.n;
      if (s.display) msg_printf(env->chan_results, "Starting infeasibility finder algorithm...\n");
      for (int32_t j = s.n; j < s.ncopy; ++j) s.cstat[j] = kAtLower;
      st = query_get_base(env, lp, s.cstat, s.rstat);
      if (!st) st = lp_copybase_entry(env, s.copy, s.cstat, s.rstat);
    }
    if (!st) st = filters(&s, &scope, minimize);
    int32_t nr = 0, nc = 0;
    if (!st) st = final_statuses(&s, &nr, &nc, rowstat, colstat);
    free_search(&s);
    if (!st) {
      rec->row_ind = s.rmark;
      rec->col_ind = s.cmark;
      rec->row_stat = rowstat;
      rec->col_stat = colstat;
      s.rmark = s.cmark = rowstat = colstat = nullptr;
      rec->nrows = nr;
      rec->ncols = nc;
      rec->iis_status = s.iis_status;
      *rows = nr;
      *cols = nc;
    } else {
      mem_free(&s.rmark);
      mem_free(&s.cmark);
      mem_free(&rowstat);
      mem_free(&colstat);
      if (lp->iis_result == rec) lp_free_iis(lp);
      else iis_free_record(&rec);
      *rows = 0;
      *cols = 0;
    }
  }
  if (!st && lp->iis_result && lp->iis_result->iis_status == IIS_PARTIAL) {
    msg_printf(env->chan_results, "Infeasibility Finder Algorithm exceeded ");
    msg_printf(env->chan_results, "time limit.\n");
    msg_printf(env->chan_results, "Partial infeasibility output available.\n");
  }
  return st;
}

int iis_get_result(Environment *env, Problem *lp, int *iis_status, int *rowind, int *rowstat, int *rowcount,
                   int *colind, int *colstat, int *colcount) {
  if (int st = lp_flush_pending(env, lp)) return st;
  const IisRecord *r = lp->iis_result;
  if (!r) return IIS_ERR_NO_IIS;
  // A record of the priority finder speaks in its own codes; callers of
  // this function know only the finder's: 4 (lower) -> 0, 5 (upper) -> 2,
  // 3 (both) -> 1.
  auto code = [r](int32_t v) -> int32_t {
    if (r->code_space != IIS_CODES_PRIORITY) return v;
    if (v == kPrioLower) return kLowerSide;
    if (v == kPrioUpper) return kUpperSide;
    if (v == kPrioBoth) return kBothSides;
    return v;
  };
  TickCounter *ticks = lp_ticks(env);
  if (iis_status) *iis_status = r->iis_status;
  if (rowind && r->nrows) std::memcpy(rowind, r->row_ind, sizeof(int32_t) * static_cast<size_t>(r->nrows));
  if (rowstat)
    for (int32_t i = 0; i < r->nrows; ++i) rowstat[i] = code(r->row_stat[i]);
  if (rowcount) *rowcount = r->nrows;
  if (colind && r->ncols) std::memcpy(colind, r->col_ind, sizeof(int32_t) * static_cast<size_t>(r->ncols));
  if (colstat)
    for (int32_t j = 0; j < r->ncols; ++j) colstat[j] = code(r->col_stat[j]);
  if (colcount) *colcount = r->ncols;
  const uint64_t per_row = 2 * static_cast<uint64_t>(r->nrows) + 1, per_col = 2 * static_cast<uint64_t>(r->ncols) + 1;
  tick_add(ticks, (rowind ? per_row : 0) + (rowstat ? per_row : 0) + (colind ? per_col : 0) + (colstat ? per_col : 0));
  return 0;
}
