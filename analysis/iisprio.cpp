// The priority infeasibility finder (see iisprio.h).
#include "analysis/iisprio.h"

#include <cmath>
#include <cstring>

#include "analysis/iis.h"
#include "lp/optimizer_entries.h"
#include "model/api_cores.h"
#include "model/edit.h"
#include "runtime/checks.h"
#include "runtime/core.h"
#include "runtime/errors.h"
#include "runtime/limits.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "simplex/host/basis_interface.h"
#include "solution/query.h"
#include "solution/soln.h"

namespace {

constexpr double kInf = 1e20;
constexpr double kRowTol = 1e-6;         // single-row check and crossed bounds
constexpr double kProofZero = 1e-18;     // a multiplier of the seeding proof
constexpr double kDualMember = 1e-6;     // a model row dual that makes a member
// When the members by that threshold turn out feasible together, the
// threshold drops by this step down to the floor.
constexpr double kDualMemberStep = 1000;
constexpr double kDualMemberFloor = 1e-15;
constexpr double kEntryFloor = 1e-10;    // smallest entry of t that counts for its objective
constexpr double kAllowanceCap = 10000;  // allowance of a row: min(|rhs| + 1, cap) times the multiplier
constexpr double kMultiplierFloor = 1e-10;
constexpr double kMultiplierStep = 10;
constexpr double kTightRhs = 1e-9;
constexpr double kTightMarkowitz = 0.99;

constexpr int32_t kCodeBoth = 3, kCodeLower = 4, kCodeUpper = 5;

// Solution statuses the finder judges.
constexpr int kStatOptimal = 1, kStatUnbounded = 2, kStatInfeasible = 3, kStatOptimalUnscaled = 5,
              kStatNumerical = 6, kStatItLim = 10, kStatTimeLim = 11, kStatObjLim = 12, kStatAbort = 13,
              kStatFeasibleObjLimLow = 21, kStatFeasibleObjLimHigh = 22, kStatDetTimeLim = 25,
              kStatOptimalFace = 30;
// Solution types of soln_info that carry no basis to judge.
constexpr int kNoSolution = 0, kPrimalOnly = 3;

template <class T> T *zeroed(int64_t n) {
  return static_cast<T *>(mem_calloc(static_cast<uint64_t>(n > 0 ? n : 1), sizeof(T)));
}

struct Prio {
  Environment *env;
  Problem *lp;
  int32_t n, m;
  int prio_mode;
  const int32_t *pri;
  char *sense;
  double *rhs, *rng, *lb, *ub;
  int64_t *rbeg;
  int32_t *rind;
  double *rval;
  int32_t *first, *second, *gt, *mcol, *lbe, *ube, *rmark, *cmark;
  int32_t nfirst, nsecond, K, nlb, nub, nrows_model;
  double mu;
  int32_t crossed;
  Problem *model;
  int32_t iis_rows, iis_cols;
};

void prio_free(Prio *p) {
  mem_free(&p->sense), mem_free(&p->rhs), mem_free(&p->rng), mem_free(&p->lb), mem_free(&p->ub);
  mem_free(&p->rbeg), mem_free(&p->rind), mem_free(&p->rval);
  mem_free(&p->first), mem_free(&p->second), mem_free(&p->gt), mem_free(&p->mcol);
  mem_free(&p->lbe), mem_free(&p->ube), mem_free(&p->rmark), mem_free(&p->cmark);
  if (p->model) lp_free(p->env, &p->model);
}

int limit_code(int t) {
  if (t == kStatTimeLim) return IIS_ERR_SUB_TILIM;
  if (t == kStatDetTimeLim) return IIS_ERR_SUB_DETTILIM;
  return t;
}

// The status of a model solve: 0 optimal, -1 for "another status", else a
// finder status.
int judge(int stat) {
  switch (stat) {
    case kStatOptimal: return 0;
    case kStatItLim: return IIS_ERR_SUB_ITLIM;
    case kStatTimeLim: return IIS_ERR_SUB_TILIM;
    case kStatAbort: return IIS_ERR_SUB_ABORT;
    case kStatFeasibleObjLimLow:
    case kStatFeasibleObjLimHigh: return IIS_ERR_SUB_OBJLIM;
    case kStatDetTimeLim: return IIS_ERR_SUB_DETTILIM;
    default: return -1;
  }
}

// Single-row check: a row that its column bounds cannot satisfy decides the
// candidates alone (in priority mode with priorities, the infeasible row of
// highest priority; rows of priority -1 or less are never examined).
bool single_row_check(Prio *p) {
  int32_t chosen = -1;
  const bool by_priority = p->prio_mode && p->pri;
  for (int32_t i = 0; i < p->m; ++i) {
    if (p->sense[i] == 'R') continue;
    if (by_priority && (p->pri[i] <= -1 || (chosen >= 0 && p->pri[i] <= p->pri[chosen]))) continue;
    double lo = 0, hi = 0;
    bool lo_inf = false, hi_inf = false;
    for (int64_t q = p->rbeg[i]; q < p->rbeg[i + 1]; ++q) {
      const double a = p->rval[q], l = p->lb[p->rind[q]], u = p->ub[p->rind[q]];
      const double for_min = a <= 0 ? u : l, for_max = a <= 0 ? l : u;
      if (std::fabs(for_min) >= kInf) lo_inf = true;
      else lo += a * for_min;
      if (std::fabs(for_max) >= kInf) hi_inf = true;
      else hi += a * for_max;
    }
    const double r = p->rhs[i];
    const bool below = !hi_inf && hi + kRowTol < r, above = !lo_inf && r + kRowTol < lo;
    const bool infeasible = (p->sense[i] == 'G' && below) || (p->sense[i] == 'L' && above) ||
                            (p->sense[i] == 'E' && (below || above));
    if (!infeasible) continue;
    chosen = i;
    if (!by_priority) break;
  }
  if (chosen < 0) return false;
  for (int32_t i = 0; i < p->m; ++i) p->rmark[i] = i == chosen;
  for (int32_t j = 0; j < p->n; ++j) p->cmark[j] = 0;
  for (int64_t q = p->rbeg[chosen]; q < p->rbeg[chosen + 1]; ++q) p->cmark[p->rind[q]] = 1;
  return true;
}

// The allowance of row i: the multiplier times min(|rhs| + 1, cap), divided
// by priority + 1 when priorities are given. A priority of -1 or less (a
// row the caller does not rank) divides by 1: dividing by 0 or a negative
// number would give the row an infinite or a crossed widening.
double allowance(const Prio *p, int32_t i) {
  double w = p->mu * std::fmin(std::fabs(p->rhs[i]) + 1, kAllowanceCap);
  if (p->pri) w /= std::fmax(p->pri[i] + 1.0, 1.0);
  return w;
}

// The proof of the problem's last solve: the dual's certificate, or the
// duals and reduced costs of the solution.
int read_proof(Prio *p, double *y, double *d) {
  if (lp_solution_method_is_dual(p->lp)) {
    double proof = 0;
    if (int st = splx_dual_farkas(p->env, p->lp, y, &proof)) return st;
    for (int32_t j = 0; j < p->n; ++j) d[j] = 0;
    for (int32_t i = 0; i < p->m; ++i)
      for (int64_t q = p->rbeg[i]; q < p->rbeg[i + 1]; ++q) d[p->rind[q]] += y[i] * p->rval[q];
    return 0;
  }
  return soln_solution(p->env, p->lp, nullptr, nullptr, nullptr, y, nullptr, d);
}

// A solve of the caller's problem during the seeding in priority mode:
// its solution status, and 0 unless a limit stopped it (then the finder's
// status of that limit).
int solve_problem_judged(Prio *p, int *stat) {
  *stat = 0;
  if (int t = limit_check_termination(p->env)) return limit_code(t);
  if (int st = entry_lp_optimize(p->env, p->lp, nullptr)) return st;
  // The status as the problem holds it: a presolve that settles the
  // problem can leave a status without a solution.
  *stat = p->lp->solstat;
  const int j = judge(*stat);
  return j < 0 ? 0 : j;
}

// The allowance columns of priority mode on the caller's problem: one per
// row, entry 1 in its row, objective 0, bounds that widen the row by its
// allowance on the side(s) its sense has.
struct Allowances {
  int64_t *beg;
  int32_t *ind;
  double *val, *obj, *lo, *up;
  bool added;
};

void allowances_free(Allowances *a) {
  mem_free(&a->beg), mem_free(&a->ind), mem_free(&a->val), mem_free(&a->obj), mem_free(&a->lo), mem_free(&a->up);
}

int allowances_add(Prio *p, Allowances *a) {
  const int32_t m = p->m;
  for (int32_t i = 0; i < m; ++i) {
    const double w = allowance(p, i);
    a->lo[i] = p->sense[i] == 'G' ? 0.0 : -w;
    a->up[i] = p->sense[i] == 'L' ? 0.0 : w;
  }
  if (kParamConflictdisplay.get(p->env))
    msg_printf(p->env->chan_results, "Setting variable priorities with row multiplier : %.8f.\n", p->mu);
  const int st = chg_add_cols(p->env, p->lp, m, m, a->obj, a->beg, a->ind, a->val, a->lo, a->up, nullptr);
  if (!st) a->added = true;
  return st;
}

// A deletion that fails (it allocates) leaves the columns marked as
// added, so that the way out of the seeding tries again.
int allowances_remove(Prio *p, Allowances *a) {
  if (!a->added) return 0;
  const int st = chg_del_cols(p->env, p->lp, p->n, p->n + p->m - 1);
  if (!st) a->added = false;
  return st;
}

// Priority mode before the proof is read: the caller's problem with the
// allowance columns is solved, the allowances cut tenfold while it stays
// feasible, so that the proof of the infeasible solve leans on the rows
// with small allowances (those of high priority). The proof is read with
// the columns in place (it holds for the problem without them too: their
// bounds contain 0); d has room for them. When even the smallest
// allowances leave the problem feasible there is no proof, and every row
// and column stays a candidate.
int seed_with_allowances(Prio *p, double *y, double *d, bool *have_proof) {
  const int32_t m = p->m;
  Allowances a{};
  a.beg = zeroed<int64_t>(m + 1), a.ind = zeroed<int32_t>(m), a.val = zeroed<double>(m);
  a.obj = zeroed<double>(m), a.lo = zeroed<double>(m), a.up = zeroed<double>(m);
  int st = (!a.beg || !a.ind || !a.val || !a.obj || !a.lo || !a.up) ? ZRVERR_NO_MEMORY : 0;
  for (int32_t i = 0; i < m && !st; ++i) a.beg[i] = i, a.ind[i] = i, a.val[i] = 1.0;
  if (!st) a.beg[m] = m;
  if (!st) st = allowances_add(p, &a);
  int stat = 0;
  while (!st) {
    st = solve_problem_judged(p, &stat);
    if (st || stat != kStatOptimal) break;
    p->mu /= kMultiplierStep;
    if (p->mu <= kMultiplierFloor) break;
    st = allowances_remove(p, &a);
    if (!st) st = allowances_add(p, &a);
  }
  *have_proof = !st && stat == kStatInfeasible;
  if (*have_proof) st = read_proof(p, y, d);
  if (!st) {
    if (kParamConflictdisplay.get(p->env)) msg_printf(p->env->chan_results, "Removing variable priorities.\n");
    st = allowances_remove(p, &a);
  }
  if (!st) st = solve_problem_judged(p, &stat);
  // Every way out leaves the caller's problem with its own columns.
  if (int rs = allowances_remove(p, &a); rs && !st) st = rs;
  allowances_free(&a);
  return st;
}

// Seeding from the proof of the problem's last infeasible solve: rows and
// columns the proof does not use leave the candidates.
int seed_from_proof(Prio *p) {
  double *y = zeroed<double>(p->m), *d = zeroed<double>(static_cast<int64_t>(p->n) + p->m);
  int st = (!y || !d) ? ZRVERR_NO_MEMORY : 0;
  bool have_proof = true;
  if (!st) st = p->prio_mode && p->m > 0 ? seed_with_allowances(p, y, d, &have_proof) : read_proof(p, y, d);
  for (int32_t i = 0; i < p->m && !st && have_proof; ++i)
    if (std::fabs(y[i]) < kProofZero) p->rmark[i] = 0;
  for (int32_t j = 0; j < p->n && !st && have_proof; ++j)
    if (std::fabs(d[j]) < kProofZero) p->cmark[j] = 0;
  mem_free(&y);
  mem_free(&d);
  return st;
}

int set_row_weights(Prio *p) {
  const int32_t R = p->nrows_model;
  int32_t *idx = zeroed<int32_t>(R);
  double *v = zeroed<double>(R);
  int st = (!idx || !v) ? ZRVERR_NO_MEMORY : 0;
  for (int32_t e = 0; e < R && !st; ++e) idx[e] = e;
  for (int32_t i = 0; i < p->m && !st; ++i) {
    if (p->first[i] >= 0) v[p->first[i]] = allowance(p, i);
    if (p->second[i] >= 0) v[p->second[i]] = allowance(p, i);
  }
  if (!st && kParamConflictdisplay.get(p->env))
    msg_printf(p->env->chan_results, "Setting fixed priorities with row multiplier : %.8f.\n", p->mu);
  if (!st && R > 0) st = chg_rhs(p->env, p->model, R, idx, v);
  mem_free(&idx);
  mem_free(&v);
  return st;
}

// The homogenised model of the candidates.
int build_model(Prio *p, int basis) {
  Environment *env = p->env;
  const int32_t R = p->nfirst + p->nsecond + p->nlb + p->nub, K = p->K;
  p->nrows_model = R;
  int64_t nz = 0;
  for (int32_t i = 0; i < p->m; ++i)
    if (p->first[i] >= 0) nz += (p->rbeg[i + 1] - p->rbeg[i] + 1) * (p->second[i] >= 0 ? 2 : 1);
  nz += 2 * static_cast<int64_t>(p->nlb + p->nub);
  int64_t *beg = zeroed<int64_t>(R + 1);
  int32_t *ind = zeroed<int32_t>(nz);
  double *val = zeroed<double>(nz), *rhs = zeroed<double>(R), *obj = zeroed<double>(K + 1);
  double *clb = zeroed<double>(K + 1), *cub = zeroed<double>(K + 1);
  char *sense = zeroed<char>(R);
  int st = (!beg || !ind || !val || !rhs || !obj || !clb || !cub || !sense) ? ZRVERR_NO_MEMORY : 0;
  double smin = kInf, smax = 0;
  if (!st) {
    int64_t q = 0;
    int32_t e = 0;
    auto put_t = [&](double v) {
      ind[q] = K;
      val[q++] = v;
      const double a = std::fabs(v);
      if (a > kEntryFloor && a < smin) smin = a;
      if (a > smax) smax = a;
    };
    auto side = [&](int32_t i, double sign, double tcoef) {
      beg[e++] = q;
      for (int64_t k = p->rbeg[i]; k < p->rbeg[i + 1]; ++k)
        if (p->mcol[p->rind[k]] >= 0) ind[q] = p->mcol[p->rind[k]], val[q++] = sign * p->rval[k];
      put_t(tcoef);
    };
    for (int32_t i = 0; i < p->m; ++i) {
      if (p->first[i] < 0) continue;
      const double range = p->rng ? p->rng[i] : 0;
      const double r = (p->sense[i] == 'R' && range > 0) ? p->rhs[i] + range : p->rhs[i];
      if (p->sense[i] == 'G') side(i, -1, p->rhs[i]);
      else side(i, 1, -r);
    }
    for (int32_t i = 0; i < p->m; ++i) {
      if (p->second[i] < 0) continue;
      const double range = p->rng ? p->rng[i] : 0;
      const double r2 = (p->sense[i] == 'R' && range < 0) ? p->rhs[i] + range : p->rhs[i];
      side(i, -1, r2);
    }
    for (int32_t j = 0; j < p->n; ++j) {
      if (p->lbe[j] < 0) continue;
      beg[e++] = q;
      ind[q] = p->mcol[j], val[q++] = -1;
      put_t(p->lb[j]);
    }
    for (int32_t j = 0; j < p->n; ++j) {
      if (p->ube[j] < 0) continue;
      beg[e++] = q;
      ind[q] = p->mcol[j], val[q++] = 1;
      put_t(-p->ub[j]);
    }
    beg[R] = q;
    nz = q;
    for (int32_t e2 = 0; e2 < R; ++e2) sense[e2] = 'L';
    for (int32_t c = 0; c < K; ++c) clb[c] = -kInf, cub[c] = kInf;
    clb[K] = 0, cub[K] = 1;
    obj[K] = -((smin >= kInf ? kInf : smin) + smax) / 2;
    if (smin >= kInf && smax == 0) obj[K] = -1;
  }
  if (!st) {
    int cst = 0;
    p->model = lp_create_named(env, &cst, "iislp");
    if (!p->model) st = cst ? cst : IIS_ERR_LOAD;
  }
  if (!st) st = chg_new_cols(env, p->model, K + 1, obj, clb, cub, nullptr, nullptr);
  if (!st && R > 0) st = chg_add_rows(env, p->model, 0, R, nz, rhs, sense, beg, ind, val, nullptr, nullptr);
  if (!st && p->prio_mode) {
    if (kParamConflictdisplay.get(env)) msg_printf(env->chan_results, "Using row priorities.\n");
    st = set_row_weights(p);
  }
  if (!st && basis && kParamAdvind.get(env) >= 1 && lp_has_basis(p->lp)) {
    int32_t *pc = zeroed<int32_t>(p->n), *pr = zeroed<int32_t>(p->m);
    int32_t *mc = zeroed<int32_t>(K + 1), *mr = zeroed<int32_t>(R);
    if (!pc || !pr || !mc || !mr) st = ZRVERR_NO_MEMORY;
    if (!st) st = query_get_base(env, p->lp, pc, pr);
    for (int32_t j = 0; j < p->n && !st; ++j)
      if (p->mcol[j] >= 0) mc[p->mcol[j]] = pc[j];
    for (int32_t i = 0; i < p->m && !st; ++i)
      if (p->first[i] >= 0) mr[p->first[i]] = pr[i];
    if (!st) st = lp_copybase_entry(env, p->model, mc, mr);
    mem_free(&pc), mem_free(&pr), mem_free(&mc), mem_free(&mr);
  }
  mem_free(&beg), mem_free(&ind), mem_free(&val), mem_free(&rhs), mem_free(&obj), mem_free(&clb), mem_free(&cub);
  mem_free(&sense);
  return st;
}

IisRecord *new_record(int32_t nr, int32_t nc) {
  IisRecord *r = zeroed<IisRecord>(1);
  if (!r) return nullptr;
  r->row_ind = zeroed<int32_t>(nr), r->row_stat = zeroed<int32_t>(nr);
  r->col_ind = zeroed<int32_t>(nc), r->col_stat = zeroed<int32_t>(nc);
  if (!r->row_ind || !r->row_stat || !r->col_ind || !r->col_stat) iis_free_record(&r);
  if (r) r->code_space = IIS_CODES_PRIORITY;
  return r;
}

// The record from model rows with a dual above the member threshold (or,
// for a partial record, from every candidate side and bound).
int make_record(Prio *p, const double *pi, double threshold, int32_t iis_status, IisRecord **out) {
  auto on = [&](int32_t e) { return e >= 0 && (!pi || std::fabs(pi[e]) > threshold); };
  int32_t nr = 0, nc = 0;
  for (int32_t i = 0; i < p->m; ++i) nr += on(p->first[i]) || on(p->second[i]);
  for (int32_t j = 0; j < p->n; ++j) nc += on(p->lbe[j]) || on(p->ube[j]);
  IisRecord *r = new_record(nr, nc);
  if (!r) return ZRVERR_NO_MEMORY;
  nr = nc = 0;
  for (int32_t i = 0; i < p->m; ++i) {
    const bool a = on(p->first[i]), b = on(p->second[i]);
    if (!a && !b) continue;
    r->row_ind[nr] = i;
    r->row_stat[nr++] = a && b ? kCodeBoth : b ? kCodeLower : (p->gt[i] ? kCodeLower : kCodeUpper);
  }
  for (int32_t j = 0; j < p->n; ++j) {
    const bool a = on(p->lbe[j]), b = on(p->ube[j]);
    if (!a && !b) continue;
    r->col_ind[nc] = j;
    r->col_stat[nc++] = a && b ? kCodeBoth : a ? kCodeLower : kCodeUpper;
  }
  r->nrows = nr, r->ncols = nc, r->iis_status = iis_status;
  int32_t method = 0;
  if (param_get_int(p->env, kParamIisMethod.number, &method)) method = 0;
  r->method = method;
  p->iis_rows = nr, p->iis_cols = nc;
  *out = r;
  return 0;
}

int solve_judged(Prio *p, int *stat) {
  if (int t = limit_check_termination(p->env)) return limit_code(t);
  if (int st = entry_lp_optimize(p->env, p->model, nullptr)) return st;
  return soln_solution(p->env, p->model, stat, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Whether the members by the threshold are infeasible on their own: a
// fresh problem of their row sides (each side a row of its own) and their
// bounds, every other bound free, solved from scratch. (The homogenised
// model cannot say this: within its tolerances a weak proof lets t rise.)
int members_infeasible(Prio *p, const double *pi, double threshold, bool *infeasible) {
  Environment *env = p->env;
  *infeasible = false;
  auto on = [&](int32_t e) { return e >= 0 && std::fabs(pi[e]) > threshold; };
  const int32_t m = p->m, n = p->n;
  int32_t rows = 0;
  int64_t nz = 0;
  for (int32_t i = 0; i < m; ++i) {
    const int32_t sides = on(p->first[i]) + on(p->second[i]);
    rows += sides;
    nz += sides * (p->rbeg[i + 1] - p->rbeg[i]);
  }
  int64_t *beg = zeroed<int64_t>(rows + 1);
  int32_t *ind = zeroed<int32_t>(nz);
  double *val = zeroed<double>(nz), *rhs = zeroed<double>(rows);
  char *sense = zeroed<char>(rows);
  double *lb = zeroed<double>(n), *ub = zeroed<double>(n);
  int st = (!beg || !ind || !val || !rhs || !sense || !lb || !ub) ? ZRVERR_NO_MEMORY : 0;
  if (!st) {
    int32_t r = 0;
    int64_t q = 0;
    auto side = [&](int32_t i, char sn, double b) {
      beg[r] = q, sense[r] = sn, rhs[r++] = b;
      for (int64_t k = p->rbeg[i]; k < p->rbeg[i + 1]; ++k) ind[q] = p->rind[k], val[q++] = p->rval[k];
    };
    for (int32_t i = 0; i < m; ++i) {
      const double range = p->rng ? p->rng[i] : 0;
      if (on(p->first[i])) {
        if (p->gt[i]) side(i, 'G', p->rhs[i]);
        else side(i, 'L', (p->sense[i] == 'R' && range > 0) ? p->rhs[i] + range : p->rhs[i]);
      }
      if (on(p->second[i])) side(i, 'G', (p->sense[i] == 'R' && range < 0) ? p->rhs[i] + range : p->rhs[i]);
    }
    beg[rows] = q;
    for (int32_t j = 0; j < n; ++j) {
      lb[j] = on(p->lbe[j]) ? p->lb[j] : -kInf;
      ub[j] = on(p->ube[j]) ? p->ub[j] : kInf;
    }
  }
  Problem *sub = nullptr;
  if (!st) {
    int cst = 0;
    sub = lp_create_named(env, &cst, "iislp");
    if (!sub) st = cst ? cst : IIS_ERR_LOAD;
  }
  if (!st) st = chg_new_cols(env, sub, n, nullptr, lb, ub, nullptr, nullptr);
  if (!st && rows > 0) st = chg_add_rows(env, sub, 0, rows, nz, rhs, sense, beg, ind, val, nullptr, nullptr);
  mem_free(&beg), mem_free(&ind), mem_free(&val), mem_free(&rhs), mem_free(&sense), mem_free(&lb), mem_free(&ub);
  if (!st) {
    if (int t = limit_check_termination(env)) st = limit_code(t);
  }
  // A plain solve of the members, without presolve, whose status is read
  // from the problem (a presolve that settles it leaves no solution).
  ParamRunScope scope(env);
  if (!st) st = scope.set(kParamPreind, 0);
  if (!st) st = entry_lp_optimize(env, sub, nullptr);
  if (!st) {
    const int stat = sub->solstat;
    const int j = judge(stat);
    if (j > 0) st = j;
    else *infeasible = stat == kStatInfeasible;
  }
  if (sub) lp_free(env, &sub);
  return st;
}

int solve_model(Prio *p, int basis, IisRecord **out) {
  Environment *env = p->env;
  ParamRunScope scope(env);
  int st = scope.set(kParamMemoryemphasis, 0);
  if (!st && kParamBarcrossalg.get(env) == -1) st = scope.set(kParamBarcrossalg, 1);
  // The primal simplex unless the user chose a method, as for the
  // finder's own solves.
  if (!st && kParamLpmethod.get(env) == 0) st = scope.set(kParamLpmethod, 1);
  if (!st && basis) st = scope.set(kParamAdvind, 1);
  int stat = 0;
  if (!st) st = solve_judged(p, &stat);
  if (!st) {
    int j = judge(stat);
    if (j < 0) {
      msg_printf(env->chan_warning, "Infeasibility model not feasible; tightening tolerances.\n");
      st = scope.set(kParamEprhs, kTightRhs);
      if (!st) st = scope.set(kParamEpmrk, kTightMarkowitz);
      if (!st) st = solve_judged(p, &stat);
      if (!st) {
        j = judge(stat);
        if (j < 0) {
          if (kParamConflictdisplay.get(env)) msg_printf(env->chan_warning, "Infeasibility model infeasible!\n");
          j = IIS_ERR_MAYBE_FEASIBLE;
        }
      }
    }
    if (!st) st = j;
  }
  const int32_t K = p->K;
  if (!st && p->prio_mode) {
    double t = 0;
    st = soln_get_x(env, p->model, &t, K, K);
    while (!st && t == 1.0 && p->mu > kMultiplierFloor) {
      p->mu /= kMultiplierStep;
      st = set_row_weights(p);
      if (!st) st = solve_judged(p, &stat);
      if (!st) {
        const int j = judge(stat);
        st = j < 0 ? IIS_ERR_MAYBE_FEASIBLE : j;
      }
      if (!st) st = soln_get_x(env, p->model, &t, K, K);
    }
  }
  double *pi = nullptr;
  if (!st) {
    pi = zeroed<double>(p->nrows_model);
    if (!pi) st = ZRVERR_NO_MEMORY;
  }
  if (!st) st = soln_solution(env, p->model, nullptr, nullptr, nullptr, pi, nullptr, nullptr);
  // Members: the model rows whose dual passes the threshold. They must be
  // infeasible together: on badly scaled models a proof can rest on duals
  // below it, and the members alone are then feasible. The threshold drops
  // until a confirming solve holds (1704 when none does).
  double threshold = kDualMember;
  while (!st) {
    bool any = false, infeasible = false;
    for (int32_t e = 0; e < p->nrows_model && !any; ++e) any = std::fabs(pi[e]) > threshold;
    if (any) st = members_infeasible(p, pi, threshold, &infeasible);
    if (st || infeasible) break;
    if (threshold <= kDualMemberFloor) st = IIS_ERR_MAYBE_FEASIBLE;
    threshold /= kDualMemberStep;
  }
  if (!st) st = make_record(p, pi, threshold, IIS_COMPLETE, out);
  mem_free(&pi);
  return st;
}

int setup(Prio *p, int soltype, int reuse, int basis, int single_row) {
  Environment *env = p->env;
  Problem *lp = p->lp;
  const int32_t m = p->m, n = p->n;
  p->sense = zeroed<char>(m), p->rhs = zeroed<double>(m), p->rbeg = zeroed<int64_t>(m + 1);
  p->lb = zeroed<double>(n), p->ub = zeroed<double>(n);
  p->first = zeroed<int32_t>(m), p->second = zeroed<int32_t>(m), p->gt = zeroed<int32_t>(m);
  p->mcol = zeroed<int32_t>(n), p->lbe = zeroed<int32_t>(n), p->ube = zeroed<int32_t>(n);
  p->rmark = zeroed<int32_t>(m), p->cmark = zeroed<int32_t>(n);
  if (!p->sense || !p->rhs || !p->rbeg || !p->lb || !p->ub || !p->first || !p->second || !p->gt || !p->mcol ||
      !p->lbe || !p->ube || !p->rmark || !p->cmark)
    return ZRVERR_NO_MEMORY;
  for (int32_t i = 0; i < m; ++i) p->rmark[i] = 1, p->first[i] = p->second[i] = -1;
  for (int32_t j = 0; j < n; ++j) p->cmark[j] = 1, p->mcol[j] = p->lbe[j] = p->ube[j] = -1;
  p->mu = 1.0;
  p->crossed = -1;
  int st = 0;
  if (m > 0) {
    if ((st = query_get_sense(env, lp, p->sense, 0, m - 1)) || (st = query_get_rhs(env, lp, p->rhs, 0, m - 1)))
      return st;
    bool ranged = false;
    for (int32_t i = 0; i < m; ++i) ranged = ranged || p->sense[i] == 'R';
    if (ranged) {
      p->rng = zeroed<double>(m);
      if (!p->rng) return ZRVERR_NO_MEMORY;
      if ((st = query_get_rngval(env, lp, p->rng, 0, m - 1))) return st;
    }
    const int64_t nz = query_get_numnz(env, lp, &st);
    if (st) return st;
    p->rind = zeroed<int32_t>(nz), p->rval = zeroed<double>(nz);
    if (!p->rind || !p->rval) return ZRVERR_NO_MEMORY;
    int64_t got = 0, surplus = 0;
    if ((st = query_get_rows(env, lp, &got, p->rbeg, p->rind, p->rval, nz, &surplus, 0, m - 1))) return st;
    p->rbeg[m] = got;
    // A row whose only side is infinite binds nothing: no candidate (its
    // side would put an infinite coefficient on t).
    for (int32_t i = 0; i < m; ++i)
      if ((p->sense[i] == 'L' && p->rhs[i] >= kInf) || (p->sense[i] == 'G' && p->rhs[i] <= -kInf)) p->rmark[i] = 0;
  }
  if (n > 0 && ((st = query_get_lb(env, lp, p->lb, 0, n - 1)) || (st = query_get_ub(env, lp, p->ub, 0, n - 1))))
    return st;
  const bool decided = single_row && single_row_check(p);
  // Seeding from the last proof.
  if (!decided && reuse > 0 && kParamAdvind.get(env) > 0 && soltype != kNoSolution &&
      soltype != kPrimalOnly && lp->solstat == kStatInfeasible && lp->solution && lp->solution->diverging_index >= 0) {
    if (kParamConflictdisplay.get(env)) msg_printf(env->chan_results, "Using sensitivity filter.\n");
    if ((st = seed_from_proof(p))) return st;
  }
  // Index maps.
  int32_t e = 0;
  for (int32_t i = 0; i < m; ++i)
    if (p->rmark[i]) p->first[i] = e++, p->gt[i] = p->sense[i] == 'G';
  p->nfirst = e;
  for (int32_t i = 0; i < m; ++i)
    if (p->rmark[i] && (p->sense[i] == 'E' || p->sense[i] == 'R')) p->second[i] = e++;
  p->nsecond = e - p->nfirst;
  for (int32_t i = 0; i < m; ++i)
    if (p->rmark[i])
      for (int64_t q = p->rbeg[i]; q < p->rbeg[i + 1]; ++q) p->mcol[p->rind[q]] = 0;
  int32_t K = 0;
  for (int32_t j = 0; j < n; ++j)
    if (p->mcol[j] == 0) p->mcol[j] = K++;
  p->K = K;
  // Bounds: semi-continuous lower bounds count as at most 0.
  const char *ctype = lp->data->ctype;
  for (int32_t j = 0; j < n; ++j) {
    if (ctype && (ctype[j] == 'S' || ctype[j] == 'N')) p->lb[j] = std::fmin(p->lb[j], 0.0);
    if (p->crossed < 0 && p->ub[j] + kRowTol < p->lb[j]) p->crossed = j;
  }
  if (p->crossed >= 0) return 0;
  for (int32_t j = 0; j < n; ++j)
    if (p->mcol[j] >= 0 && p->cmark[j] && p->lb[j] > -kInf) p->lbe[j] = e++;
  p->nlb = 0;
  for (int32_t j = 0; j < n; ++j) p->nlb += p->lbe[j] >= 0;
  for (int32_t j = 0; j < n; ++j)
    if (p->mcol[j] >= 0 && p->cmark[j] && p->ub[j] < kInf) p->ube[j] = e++;
  p->nub = 0;
  for (int32_t j = 0; j < n; ++j) p->nub += p->ube[j] >= 0;
  if (int t = limit_check_termination(env)) return limit_code(t);
  return build_model(p, basis);
}

}  // namespace

int iis_find_prioritized(Environment *env, Problem *lp, int *rows, int *cols, int reuse, int basis, int single_row,
                         const int32_t *priorities, IisRecord **out) {
  if (!rows || !cols || !out) return ZRVERR_NULL_POINTER;
  *out = nullptr;
  if (!env_is_valid(env)) return ZRVERR_NO_ENVIRONMENT;
  if (!lp_resolve_fixed_for_solve(lp, &lp)) return ZRVERR_NO_PROBLEM;
  if (int st = lp_flush_pending(env, lp)) return st;
  int32_t method = 0;
  if (param_get_int(env, kParamIisMethod.number, &method)) method = 0;
  if (IisRecord *r = lp->iis_result) {
    if (kParamAdvind.get(env) != 0 && r->method == method && r->code_space == IIS_CODES_PRIORITY) {
      *out = r;
      *rows = r->nrows;
      *cols = r->ncols;
      return 0;
    }
    lp->solstat = 0;
    lp_free_iis(lp);
  }
  int soltype = 0;
  if (!lp_is_mip(lp) && !lp_has_qobj(lp) && !lp_has_qconstrs(lp))
    if (int st = soln_info(env, lp, nullptr, &soltype, nullptr, nullptr)) return st;
  if (kParamAdvind.get(env) > 0 && soltype != kNoSolution && soltype != kPrimalOnly) {
    switch (lp->solstat) {
      case kStatUnbounded:
      case kStatInfeasible:
      case kStatItLim:
      case kStatTimeLim:
      case kStatObjLim:
      case kStatAbort:
      case kStatFeasibleObjLimLow:
      case kStatFeasibleObjLimHigh:
      case kStatDetTimeLim: break;
      case kStatOptimal:
      case kStatOptimalFace: {
        int pf = 0;
        if (soln_info(env, lp, nullptr, nullptr, &pf, nullptr)) pf = 0;
        return pf == 1 ? IIS_ERR_FEASIBLE : IIS_ERR_MAYBE_FEASIBLE;
      }
      case kStatNumerical: return IIS_ERR_MAYBE_FEASIBLE;
      case kStatOptimalUnscaled: return IIS_ERR_UNSCALED_INFEAS;
      default: return IIS_ERR_UNABLE;
    }
  }
  Prio p{};
  p.env = env;
  p.lp = lp;
  p.m = query_get_numrows(lp);
  p.n = query_get_numcols(lp);
  p.prio_mode = method == 1;
  p.pri = priorities;
  int st = setup(&p, soltype, reuse, basis, single_row);
  if (!st && p.crossed < 0) {
    st = solve_model(&p, basis, out);
    if (reuse && (st == IIS_ERR_SUB_OBJLIM || st == IIS_ERR_SUB_ITLIM || st == IIS_ERR_SUB_TILIM ||
                  st == IIS_ERR_SUB_ABORT || st == IIS_ERR_SUB_DETTILIM)) {
      if (int rs = make_record(&p, nullptr, 0, IIS_PARTIAL, out)) st = rs;
    }
    if (!st || *out) {
      *rows = p.iis_rows;
      *cols = p.iis_cols;
    }
  } else if (!st) {
    IisRecord *r = new_record(0, 1);
    if (!r) {
      st = ZRVERR_NO_MEMORY;
    } else {
      r->col_ind[0] = p.crossed;
      r->col_stat[0] = kCodeBoth;
      r->ncols = 1;
      r->iis_status = IIS_COMPLETE;
      r->method = method;
      *out = r;
      *rows = 0;
      *cols = 1;
    }
  }
  prio_free(&p);
  return st;
}
