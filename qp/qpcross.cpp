// Crossover of the quadratic simplex from an interior point (qp/qpcross.h).
#include "qp/qpcross.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "model/problem.h"
#include "qp/qpkkt.h"
#include "qp/qpsplx.h"
#include "qp/qpsutil.h"
#include "runtime/channel.h"
#include "runtime/env.h"
#include "runtime/errors.h"
#include "runtime/limits.h"
#include "runtime/param_access.h"
#include "simplex/common/column_space.h"

namespace {

constexpr double kInf = 1e20;
constexpr int32_t kAtLower = 0;
constexpr int32_t kBasic = 1;
constexpr int32_t kAtUpper = 2;
constexpr int32_t kFreeZero = 3;
constexpr int kCallbackContext = 4;      // where-from code of the LP callback during crossover
constexpr int32_t kNodeProblemType = 9;  // the node QP of a MIP: no warnings
constexpr double kBasicScore = 1.0;      // distance over reduced cost at which a variable starts basic
constexpr double kSevereInfeasibility = 1.0;  // an interior value this far outside a bound is no start
constexpr double kScoreFloor = 1e-12;     // added to a reduced cost's size when ranking columns
constexpr double kBlockTie = 1e-12;      // blockers within this step of the first leave together
constexpr int kErrSeverelyInfeasible = kQpCrossSevere;
constexpr int kErrPoorBasis = 9001;
constexpr int kErrNoBasis = 1262;

struct Cross {
  Environment *env = nullptr;
  const LpData *d = nullptr;
  int32_t rows = 0, cols = 0, n = 0, m = 0, pairs = 0, dual_off = 0;
  std::vector<double> v;        // interior point by KKT column
  std::vector<double> cur;      // the current point of the primal variables
  std::vector<int32_t> status;  // primal statuses (pairs entries)
  std::vector<int32_t> head, pos;
  std::vector<double> xb, rhs, res, dx;
  QpBasisFactor bf;
  double feas_tol = 1e-6;
  ~Cross() { qp_basis_factor_free(&bf); }

  bool fixed(int32_t k) const { return d->ub[k] - d->lb[k] < kQpFixedGap; }
  double bound_value(int32_t k) const {
    if (status[k] == kAtLower) return d->lb[k];
    if (status[k] == kAtUpper) return d->ub[k];
    return 0.0;
  }
};

// The nonbasic status of primal k nearest to value x.
int32_t nearest_status(const Cross &c, int32_t k, double x) {
  const double l = c.d->lb[k], u = c.d->ub[k];
  const bool lo = l > -kInf, up = u < kInf;
  if (!lo && !up) return kFreeZero;
  if (!lo) return kAtUpper;
  if (!up) return kAtLower;
  return x - l <= u - x ? kAtLower : kAtUpper;
}

// The complementary basis of the primal statuses: basic primal variables,
// every row dual, the reduced cost of each nonbasic primal. false when the
// count does not match the rows.
bool make_head(Cross *c) {
  c->head.clear();
  for (int32_t k = 0; k < c->pairs; ++k)
    if (c->status[k] == kBasic) c->head.push_back(k);
  for (int32_t i = 0; i < c->m; ++i) c->head.push_back(c->pairs + i);
  for (int32_t k = 0; k < c->pairs; ++k)
    if (c->status[k] != kBasic) c->head.push_back(c->dual_off + k);
  if (static_cast<int32_t>(c->head.size()) != c->rows) return false;
  c->pos.assign(c->cols, -1);
  for (int32_t p = 0; p < c->rows; ++p) c->pos[c->head[p]] = p;
  return true;
}

// Basic values of the current basis, with one refinement step.
void basic_values(Cross *c) {
  const LpData *d = c->d;
  const int32_t R = c->rows;
  c->rhs.assign(d->rhs, d->rhs + R);
  for (int32_t k = 0; k < c->pairs; ++k) {
    if (c->pos[k] >= 0) continue;
    const double x = c->bound_value(k);
    if (x == 0.0) continue;
    for (int64_t t = d->matbeg[k]; t < d->matbeg[k] + d->matcnt[k]; ++t) c->rhs[d->matind[t]] -= d->matval[t] * x;
  }
  c->xb.assign(R, 0.0);
  qp_basis_solve(&c->bf, c->xb.data(), c->rhs.data());
  c->res = c->rhs;
  for (int32_t p = 0; p < R; ++p) {
    const int32_t j = c->head[p];
    const double x = c->xb[p];
    if (x == 0.0) continue;
    for (int64_t t = d->matbeg[j]; t < d->matbeg[j] + d->matcnt[j]; ++t) c->res[d->matind[t]] -= d->matval[t] * x;
  }
  c->dx.assign(R, 0.0);
  qp_basis_solve(&c->bf, c->dx.data(), c->res.data());
  for (int32_t p = 0; p < R; ++p) c->xb[p] += c->dx[p];
}

// A nonbasic primal column with an entry in constraint row `row` to make
// basic when the row's dual is dependent: the one farthest from its bounds
// at the interior point beside its reduced cost; -1 when there is none.
// With `basic` set, the basic column of that row nearest to its bounds
// beside its reduced cost instead (to leave for its bound).
int32_t column_for_row(const Cross &c, int32_t row, bool basic) {
  int32_t best = -1;
  double best_score = -1.0;
  for (int32_t j = 0; j < c.n; ++j) {
    if ((c.status[j] == kBasic) != basic || c.fixed(j)) continue;
    if (basic && c.d->lb[j] <= -kInf && c.d->ub[j] >= kInf) continue;
    double a = 0.0;
    for (int64_t t = c.d->matbeg[j]; t < c.d->matbeg[j] + c.d->matcnt[j]; ++t)
      if (c.d->matind[t] == row) a = std::fabs(c.d->matval[t]);
    if (a == 0.0) continue;
    const double l = c.d->lb[j], u = c.d->ub[j], x = c.v[j];
    double dist = std::fabs(x);
    if (l > -kInf && u < kInf) dist = std::fmin(x - l, u - x);
    else if (l > -kInf) dist = x - l;
    else if (u < kInf) dist = u - x;
    double score = std::fmax(dist, 0.0) / (std::fabs(c.v[c.dual_off + j]) + kScoreFloor);
    score = basic ? a / (score + kScoreFloor) : a * score;
    if (score > best_score) best_score = score, best = j;
  }
  return best;
}

// After a singular factorization: each variable the factorization dropped
// is exchanged for its complement (a basic primal goes to its nearer bound
// from the current point, a reduced cost lets its primal into the basis, a
// row dual its row's slack). false when nothing could change.
bool exchange_dropped(Cross *c, QpCrossReport *rep) {
  bool changed = false;
  // First by the rows left without a pivot: a constraint row takes its
  // slack or another column into the basis; the stationarity row of a basic
  // primal variable takes its reduced cost instead.
  for (const int32_t r : c->bf.unpivoted) {
    if (r < c->m) {
      const int32_t s = c->n + r;
      const int32_t k = c->status[s] != kBasic && !c->fixed(s) ? s : column_for_row(*c, r, false);
      if (k < 0) continue;
      c->status[k] = kBasic;
      ++rep->dual_exchanged;
      changed = true;
    } else if (r - c->m < c->pairs) {
      const int32_t k = r - c->m;
      if (c->status[k] != kBasic || (c->d->lb[k] <= -kInf && c->d->ub[k] >= kInf)) continue;
      c->status[k] = nearest_status(*c, k, c->cur[k]);
      ++rep->primal_exchanged;
      changed = true;
    }
  }
  if (changed) return true;
  for (const int32_t j : c->bf.dropped) {
    if (j < c->pairs) {
      if (c->status[j] != kBasic) continue;
      c->status[j] = nearest_status(*c, j, c->cur[j]);
      ++rep->primal_exchanged;
      changed = true;
    } else if (j >= c->dual_off) {
      const int32_t k = j - c->dual_off;
      if (c->status[k] == kBasic || c->fixed(k)) continue;
      c->status[k] = kBasic;
      ++rep->dual_exchanged;
      changed = true;
    } else {
      const int32_t row = j - c->pairs;
      const int32_t s = c->n + row;
      int32_t k = s;
      if (c->status[s] == kBasic || c->fixed(s)) k = column_for_row(*c, row, false);
      if (k >= 0) {
        c->status[k] = kBasic;
        ++rep->dual_exchanged;
        changed = true;
      } else if ((k = column_for_row(*c, row, true)) >= 0) {
        c->status[k] = nearest_status(*c, k, c->cur[k]);
        ++rep->primal_exchanged;
        changed = true;
      }
    }
  }
  return changed;
}

// Factors the basis of the statuses, exchanging dropped variables over at
// most kQpCrossMaxSingularPasses passes: 0, 1256, 1262 or an error.
int factor_statuses(Cross *c, QpCrossReport *rep) {
  for (int32_t pass = 0; pass < kQpCrossMaxSingularPasses; ++pass) {
    if (!make_head(c)) return kErrNoBasis;
    if (rep->rounds >= kQpCrossMaxFactorizations) return kErrPoorBasis;
    c->bf.lu.header = c->head.data();
    ++rep->rounds;
    const int st = qp_basis_factor(&c->bf);
    if (st == 0) return 0;
    if (st != LU_REPAIRED) return st;
    if (!exchange_dropped(c, rep)) return ZRVERR_SINGULAR;
  }
  return ZRVERR_SINGULAR;
}

// The first classification: distance to the nearer bound against the size
// of the reduced cost. 0 or 9022 for a value far outside its bounds.
int classify(Cross *c, QpCrossReport *rep, double *worst) {
  *worst = 0.0;
  std::vector<double> score(static_cast<size_t>(c->pairs), 0.0);
  for (int32_t k = 0; k < c->pairs; ++k) {
    const double l = c->d->lb[k], u = c->d->ub[k], x = c->v[k];
    const double g = std::fabs(c->v[c->dual_off + k]);
    if (c->fixed(k)) {
      c->status[k] = kAtLower;
      c->cur[k] = l;
      continue;
    }
    const double out = std::fmax(l > -kInf ? l - x : 0.0, u < kInf ? x - u : 0.0);
    if (out >= kSevereInfeasibility) {
      *worst = out;
      return kErrSeverelyInfeasible;
    }
    // The current point starts inside the bounds.
    c->cur[k] = std::fmin(std::fmax(x, l), u);
    const bool lo = l > -kInf, up = u < kInf;
    double dist = std::fabs(x);
    if (lo && up) dist = std::fmin(x - l, u - x);
    else if (lo) dist = x - l;
    else if (up) dist = u - x;
    const bool free = !lo && !up;
    const bool basic = free || (dist > c->feas_tol && (g == 0.0 || dist / g >= kBasicScore));
    if (basic) {
      c->status[k] = kBasic;
    } else {
      c->status[k] = nearest_status(*c, k, x);
    }
    score[k] = std::fmax(dist, 0.0) / (g + kScoreFloor);
  }
  // A basis needs at least one basic primal variable per constraint row:
  // the nonbasic ones with the largest scores make up the count.
  int32_t basic = 0;
  std::vector<int32_t> order;
  for (int32_t k = 0; k < c->pairs; ++k) {
    if (c->status[k] == kBasic) ++basic;
    else if (!c->fixed(k)) order.push_back(k);
  }
  if (basic < c->m) {
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return score[a] > score[b]; });
    for (size_t t = 0; t < order.size() && basic < c->m; ++t, ++basic) c->status[order[t]] = kBasic;
  }
  for (int32_t k = 0; k < c->pairs; ++k) {
    if (c->fixed(k)) continue;
    if (c->status[k] == kBasic ? std::fabs(c->v[c->dual_off + k]) > c->feas_tol : std::fabs(c->cur[k] - c->bound_value(k)) > c->feas_tol)
      ++rep->fixing;
  }
  return 0;
}

// One push from the current point towards the basic solution: the largest
// step that keeps every basic primal within its bounds; the variables that
// stop it leave for their bound. true when the basic solution is reached
// (nothing stops the step).
bool push(Cross *c, QpCrossReport *rep) {
  double step = 1.0;
  for (int32_t p = 0; p < c->rows; ++p) {
    const int32_t k = c->head[p];
    if (k >= c->pairs) continue;
    const double x = c->xb[p], from = c->cur[k];
    const double l = c->d->lb[k], u = c->d->ub[k];
    if (l > -kInf && x < l - c->feas_tol) step = std::fmin(step, std::fmax(0.0, (from - l) / (from - x)));
    if (u < kInf && x > u + c->feas_tol) step = std::fmin(step, std::fmax(0.0, (u - from) / (x - from)));
  }
  if (step >= 1.0) return true;
  for (int32_t p = 0; p < c->rows; ++p) {
    const int32_t k = c->head[p];
    if (k >= c->pairs) continue;
    const double x = c->xb[p], from = c->cur[k];
    const double l = c->d->lb[k], u = c->d->ub[k];
    double own = 2.0;
    int32_t to = kBasic;
    if (l > -kInf && x < l - c->feas_tol) own = std::fmax(0.0, (from - l) / (from - x)), to = kAtLower;
    else if (u < kInf && x > u + c->feas_tol) own = std::fmax(0.0, (u - from) / (x - from)), to = kAtUpper;
    c->cur[k] = from + step * (x - from);
    if (to != kBasic && own <= step + kBlockTie) {
      c->status[k] = to;
      c->cur[k] = to == kAtLower ? l : u;
      ++rep->primal_pushed;
    }
  }
  for (int32_t k = 0; k < c->pairs; ++k) {
    if (c->pos[k] >= 0) continue;
    const double target = c->bound_value(k);
    c->cur[k] += step * (target - c->cur[k]);
  }
  return false;
}

void print_report(Environment *env, const QpCrossReport &r) {
  Channel *out = env->chan_results;
  msg_printf(out, "\nQP crossover.\n");
  if (r.fixing == 1) msg_printf(out, "  Primal and Dual:  Fixing 1 variable.\n");
  else if (r.fixing > 1) msg_printf(out, "  Primal and Dual:  Fixing %lld variables.\n", static_cast<long long>(r.fixing));
  if (r.primal_pushed == 0 && r.primal_exchanged == 0) msg_printf(out, "  Primal:  Fixed no variables.\n");
  else
    msg_printf(out, "  Primal:  Pushed %lld, exchanged %lld.\n", static_cast<long long>(r.primal_pushed),
               static_cast<long long>(r.primal_exchanged));
  if (r.dual_pushed == 0 && r.dual_exchanged == 0) msg_printf(out, "  Dual  :  Fixed no variables.\n");
  else
    msg_printf(out, "  Dual  :  Pushed %lld, exchanged %lld.\n", static_cast<long long>(r.dual_pushed),
               static_cast<long long>(r.dual_exchanged));
}

int run(Cross *c, Problem *qp, Problem *kkt, QpCrossReport *rep) {
  double worst = 0.0;
  if (int st = classify(c, rep, &worst)) {
    if (st == kErrSeverelyInfeasible && qp->probtype != kNodeProblemType) {
      msg_printf(c->env->chan_warning, "Warning: severely infeasible primal variable! ");
      msg_printf(c->env->chan_warning, "Pinfeas = %11.3e\n", worst);
    }
    return st;
  }
  for (int32_t round = 0; round < kQpCrossMaxRounds; ++round) {
    if (splx_call_lp_callback(c->env, kkt, kCallbackContext) != 0) {
      rep->aborted = LIMIT_ABORTED;
      return 0;
    }
    if (const int term = limit_check_termination(c->env)) {
      if (term != LIMIT_TIME && term != LIMIT_DETTIME && term != LIMIT_ABORTED) return term;
      rep->aborted = term;
      return 0;
    }
    if (int st = factor_statuses(c, rep)) return st;
    basic_values(c);
    if (push(c, rep)) {
      // The reduced costs of the basic primal variables are zero in the
      // basic solution.
      for (int32_t k = 0; k < c->pairs; ++k)
        if (c->status[k] == kBasic && std::fabs(c->v[c->dual_off + k]) > kParamEprhs.get(c->env)) ++rep->dual_pushed;
      return 0;
    }
  }
  return kErrPoorBasis;
}

}  // namespace

bool qp_crossover_has_interior(const Problem *qp) {
  if (!qp) return false;
  const StartRecord *s = qp->start;
  return s && s->x && s->rowact && s->pi;
}

bool qp_interior_to_kkt(const Problem *qp, const Problem *kkt, double *v) {
  const KktLayout *lay = qp_kkt_layout(kkt);
  if (!lay || !qp_crossover_has_interior(qp)) return false;
  const StartRecord *s = qp->start;
  const LpData *d = kkt->data;
  const int32_t n = lay->orig_cols, m = lay->orig_rows, pairs = lay->pair_count, off = lay->dual_offset;
  for (int32_t j = 0; j < d->ncols; ++j) v[j] = 0.0;
  for (int32_t j = 0; j < n; ++j) v[j] = d->ub[j] - d->lb[j] < kQpFixedGap ? d->lb[j] : s->x[j];
  for (int32_t i = 0; i < m; ++i) v[pairs + i] = s->pi[i];
  // Slacks from the constraint rows, reduced costs from the stationarity
  // rows: r = rhs - K v over the columns below the reduced costs.
  std::vector<double> r(d->rhs, d->rhs + d->nrows);
  for (int32_t j = 0; j < off; ++j) {
    if (j >= n && j < pairs) continue;
    const double x = v[j];
    if (x == 0.0) continue;
    for (int64_t t = d->matbeg[j]; t < d->matbeg[j] + d->matcnt[j]; ++t) r[d->matind[t]] -= d->matval[t] * x;
  }
  for (int32_t i = 0; i < m; ++i) {
    const int32_t sc = n + i;
    double g = 0.0;
    for (int64_t t = d->matbeg[sc]; t < d->matbeg[sc] + d->matcnt[sc]; ++t)
      if (d->matind[t] == i) g = d->matval[t];
    double x = g != 0.0 ? r[i] / g : 0.0;
    if (d->ub[sc] - d->lb[sc] < kQpFixedGap) x = d->lb[sc];
    v[sc] = x;
    for (int64_t t = d->matbeg[sc]; t < d->matbeg[sc] + d->matcnt[sc]; ++t) r[d->matind[t]] -= d->matval[t] * x;
  }
  for (int32_t k = 0; k < pairs; ++k) v[off + k] = r[m + k];
  return true;
}

bool qp_interior_gradient(const Problem *qp, const Problem *kkt, double *g) {
  const KktLayout *lay = qp_kkt_layout(kkt);
  if (!lay || !qp_crossover_has_interior(qp)) return false;
  const LpData *d = kkt->data;
  const int32_t n = lay->orig_cols, m = lay->orig_rows;
  std::vector<double> v(static_cast<size_t>(d->ncols) + 1, 0.0);
  if (!qp_interior_to_kkt(qp, kkt, v.data())) return false;
  // Stationarity row m + j over the structural columns holds
  // -sigma (Qx)_j, its right-hand side sigma c_j: sigma (c + Qx)_j is the
  // right-hand side less that row's activity.
  std::vector<double> act(static_cast<size_t>(n) + 1, 0.0);
  for (int32_t k = 0; k < n; ++k) {
    if (v[k] == 0.0) continue;
    for (int64_t t = d->matbeg[k]; t < d->matbeg[k] + d->matcnt[k]; ++t) {
      const int32_t row = d->matind[t] - m;
      if (row >= 0 && row < n) act[row] += d->matval[t] * v[k];
    }
  }
  const double sigma = d->objsense;
  for (int32_t j = 0; j < n; ++j) g[j] = sigma * (d->rhs[m + j] - act[j]);
  return true;
}

int qp_crossover_statuses(Environment *env, Problem *qp, Problem *kkt, int32_t *status, QpCrossReport *report) {
  *report = QpCrossReport{};
  const KktLayout *lay = qp_kkt_layout(kkt);
  if (!lay) return ZRVERR_NO_PROBLEM;
  Cross c;
  c.env = env;
  c.d = kkt->data;
  c.rows = c.d->nrows;
  c.cols = c.d->ncols;
  c.n = lay->orig_cols;
  c.m = lay->orig_rows;
  c.pairs = lay->pair_count;
  c.dual_off = lay->dual_offset;
  c.feas_tol = kParamEprhs.get(env);
  c.v.assign(c.cols, 0.0);
  if (!qp_interior_to_kkt(qp, kkt, c.v.data())) return kErrNoBasis;
  c.cur.assign(c.pairs, 0.0);
  c.status.assign(c.pairs, kAtLower);
  c.head.assign(c.rows, -1);
  int st = qp_basis_factor_init(&c.bf, env, c.d, c.head.data());
  if (st == 0) st = run(&c, qp, kkt, report);
  const bool show = kParamSimdisplay.get(env) != 0;
  if (st == 0 && report->aborted) return 0;
  if (st == 0) {
    for (int32_t k = 0; k < c.pairs; ++k) status[k] = c.status[k];
    if (show) print_report(env, *report);
    return 0;
  }
  if (st == ZRVERR_SINGULAR) {
    msg_printf(env->chan_warning, "Warning: Crossover terminates with a singular basis.\n");
  } else if (st != ZRVERR_NO_MEMORY && st != kErrSeverelyInfeasible && qp->probtype != kNodeProblemType) {
    msg_printf(env->chan_warning, "Warning: failed to build an initial basis for crossover...\n");
  }
  return st;
}
