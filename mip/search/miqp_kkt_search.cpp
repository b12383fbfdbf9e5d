// Global search of a non-convex box QP over the LP of its first-order
// conditions (the reasoning is in the header).
#include "mip/search/miqp_kkt_search.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <queue>

#include "lp/optimizer_entries.h"
#include "mip/data/mip_data.h"
#include "mip/incumbent/incumbent.h"
#include "mip/incumbent/solution_check.h"
#include "mip/run/solve_record.h"
#include "mip/search/miqp_open_nodes.h"
#include "mip/search/miqp_search.h"
#include "model/edit.h"
#include "model/problem.h"
#include "qp/qpqrychg.h"
#include "runtime/param_access.h"
#include "runtime/param_overlay.h"
#include "runtime/ticks.h"
#include "solution/soln.h"

namespace {

constexpr double kNoValue = 1e75;
constexpr double kBoxLimit = 1e10;
// A column along which f is concave or linear is branched on by its two
// bounds (both children fix it): its complementarity violation counts
// twice when the branching column is picked (spar040-100-3: 97 thousand
// nodes against 128 thousand at weight 1).
constexpr double kVertexWeight = 2.0;

// One bound of the KKT problem set by branching.
struct BoundChange {
  int32_t col;
  char kind;  // 'L' or 'U'
  double value;
};

struct KktNode {
  double bound;
  int64_t seq;
  std::vector<BoundChange> changes;  // from the root, in order
};

struct KktSearch {
  Environment *env = nullptr;
  Problem *kkt = nullptr;
  int32_t n = 0;
  std::vector<double> qm;  // dense Q in the minimisation form, column j at j*n
  std::vector<double> cm;  // c in the minimisation form
  std::vector<double> l, u;
  std::vector<double> root_lb, root_ub;  // of the 3n KKT columns
  std::vector<double> hull_bound;        // multiplier bounds the hull rows hold now, -1 unset
  MiqpOpenNodes<KktNode> open;
  int64_t seq = 0;
  ~KktSearch() {
    if (kkt) lp_free(env, &kkt);
  }
};

void push_open(KktSearch *s, std::unique_ptr<KktNode> node) { s->open.push(std::move(node)); }

// The KKT problem: columns x, lam, mu; row i: (Qx)_i - lam_i + mu_i = -c_i;
// objective (c'x + l'lam - u'mu) / 2. The multipliers are bounded by the
// range of g_i over the box; a fixed column's lam is free within it and its
// mu is 0.
int build_kkt(KktSearch *s) {
  const int32_t n = s->n;
  std::vector<double> obj(3 * size_t(n)), rhs(n), val;
  std::vector<int64_t> beg(3 * size_t(n));
  std::vector<int32_t> cnt(3 * size_t(n)), ind;
  std::vector<char> sense(n, 'E');
  s->root_lb.assign(3 * size_t(n), 0.0);
  s->root_ub.assign(3 * size_t(n), 0.0);
  for (int32_t j = 0; j < n; ++j) {
    beg[j] = static_cast<int64_t>(ind.size());
    for (int32_t i = 0; i < n; ++i)
      if (s->qm[size_t(j) * n + i] != 0.0) ind.push_back(i), val.push_back(s->qm[size_t(j) * n + i]);
    cnt[j] = static_cast<int32_t>(ind.size() - size_t(beg[j]));
    obj[j] = 0.5 * s->cm[j];
    s->root_lb[j] = s->l[j];
    s->root_ub[j] = s->u[j];
  }
  for (int32_t i = 0; i < n; ++i) {
    double gmin = s->cm[i], gmax = s->cm[i];
    for (int32_t j = 0; j < n; ++j) {
      const double a = s->qm[size_t(j) * n + i] * s->l[j], b = s->qm[size_t(j) * n + i] * s->u[j];
      gmin += std::min(a, b);
      gmax += std::max(a, b);
    }
    rhs[i] = -s->cm[i];
    const int32_t lam = n + i, mu = 2 * n + i;
    cnt[lam] = cnt[mu] = 1;
    obj[lam] = 0.5 * s->l[i];
    obj[mu] = -0.5 * s->u[i];
    if (s->u[i] - s->l[i] <= 0.0) {
      s->root_lb[lam] = gmin;
      s->root_ub[lam] = gmax;
    } else {
      s->root_ub[lam] = std::max(0.0, gmax);
      s->root_ub[mu] = std::max(0.0, -gmin);
    }
  }
  for (int32_t i = 0; i < n; ++i) {
    beg[n + i] = static_cast<int64_t>(ind.size());
    ind.push_back(i), val.push_back(-1.0);
  }
  for (int32_t i = 0; i < n; ++i) {
    beg[2 * n + i] = static_cast<int64_t>(ind.size());
    ind.push_back(i), val.push_back(1.0);
  }
  ind.push_back(0), val.push_back(0.0);
  int st = 0;
  s->kkt = lp_create_named(s->env, &st, "kkt");
  if (!s->kkt) return st ? st : ZRVERR_NO_MEMORY;
  if ((st = chg_copylp(s->env, s->kkt, 3 * n, n, 1, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(),
                       ind.data(), val.data(), s->root_lb.data(), s->root_ub.data(), nullptr, nullptr, nullptr)))
    return st;
  // The hull of each complementary pair: with a = (x_j - l_j)/r_j, the
  // points with lam_j (x_j - l_j) = 0 and mu_j (u_j - x_j) = 0 in the
  // multiplier box [0, L] x [0, M] span lam/L <= 1 - a and mu/M <= a, that
  // is r lam + L x <= L u and r mu - M x <= -M l. The coefficients of x
  // follow the node's multiplier bounds (set_hull_rows).
  std::vector<double> hrhs(2 * size_t(n), 0.0), hval;
  std::vector<char> hsense(2 * size_t(n), 'L');
  std::vector<int64_t> hbeg(2 * size_t(n));
  std::vector<int32_t> hind;
  for (int32_t side = 0; side < 2; ++side)
    for (int32_t i = 0; i < n; ++i) {
      hbeg[size_t(side) * n + i] = static_cast<int64_t>(hind.size());
      const double r = s->u[i] - s->l[i];
      hind.push_back(i), hval.push_back(0.0);
      hind.push_back((side == 0 ? n : 2 * n) + i), hval.push_back(r);
    }
  return chg_add_rows(s->env, s->kkt, 0, 2 * n, static_cast<int64_t>(hind.size()), hrhs.data(), hsense.data(),
                      hbeg.data(), hind.data(), hval.data(), nullptr, nullptr);
}

// The coefficients of x and the right-hand sides of the hull rows for the
// multiplier bounds ub of a node; only the rows whose bound changed since
// the last node are edited.
int set_hull_rows(KktSearch *s, const std::vector<double> &ub) {
  const int32_t n = s->n;
  std::vector<int32_t> rows, cols;
  std::vector<double> vals, rhs;
  s->hull_bound.resize(2 * size_t(n), -1.0);
  for (int32_t side = 0; side < 2; ++side)
    for (int32_t i = 0; i < n; ++i) {
      const bool fixed = s->u[i] <= s->l[i];
      const double big = fixed ? 0.0 : ub[size_t(side + 1) * n + i];
      double &last = s->hull_bound[size_t(side) * n + i];
      if (big == last) continue;
      last = big;
      rows.push_back((side + 1) * n + i);
      cols.push_back(i);
      vals.push_back(side == 0 ? big : -big);
      rhs.push_back(side == 0 ? big * s->u[i] : -big * s->l[i]);
    }
  if (rows.empty()) return 0;
  const int64_t k = static_cast<int64_t>(rows.size());
  if (int st = chg_coeflist(s->env, s->kkt, k, rows.data(), cols.data(), vals.data())) return st;
  return chg_rhs(s->env, s->kkt, k, rows.data(), rhs.data());
}

using LpResult = MiqpLpResult;

// Tightening of a node's bounds by the sign of g over the node's box. When
// g_j > 0 on the whole box, lam_j > 0 and x_j sits at its lower bound;
// when g_j < 0, at its upper bound; otherwise the multipliers stay within
// the range of g_j. Repeated while a column gets fixed. False when the
// node's bounds leave no room (a multiplier forced to 0 that g needs).
bool tighten(const KktSearch &s, std::vector<double> &lb, std::vector<double> &ub) {
  const int32_t n = s.n;
  for (bool again = true; again;) {
    again = false;
    for (int32_t i = 0; i < n; ++i) {
      double gmin = s.cm[i], gmax = s.cm[i];
      for (int32_t j = 0; j < n; ++j) {
        const double q = s.qm[size_t(j) * n + i];
        if (q == 0.0) continue;
        const double a = q * lb[j], b = q * ub[j];
        gmin += std::min(a, b);
        gmax += std::max(a, b);
      }
      const int32_t lam = n + i, mu = 2 * n + i;
      const double tol = 1e-9 * (1.0 + std::fabs(gmin) + std::fabs(gmax));
      if (s.u[i] <= s.l[i]) {
        lb[lam] = std::max(lb[lam], gmin);
        ub[lam] = std::min(ub[lam], gmax);
        if (lb[lam] > ub[lam] + tol) return false;
        continue;
      }
      ub[lam] = std::min(ub[lam], std::max(0.0, gmax));
      ub[mu] = std::min(ub[mu], std::max(0.0, -gmin));
      if (gmin > tol) {
        // g_j > 0 needs lam_j > 0, so x_j = l_j and mu_j = 0.
        if (ub[lam] <= 0.0 || lb[i] > s.l[i]) return false;
        if (ub[i] > s.l[i]) ub[i] = s.l[i], again = true;
        ub[mu] = 0.0;
      } else if (gmax < -tol) {
        if (ub[mu] <= 0.0 || ub[i] < s.u[i]) return false;
        if (lb[i] < s.u[i]) lb[i] = s.u[i], again = true;
        ub[lam] = 0.0;
      }
    }
  }
  return true;
}

// Solves the KKT LP with the node's bounds; y gets its 3n values, *value
// its objective.
int solve_node(KktSearch *s, const KktNode *node, LpResult *result, double *value, std::vector<double> &y) {
  const int32_t m = 3 * s->n;
  std::vector<double> lb = s->root_lb, ub = s->root_ub;
  for (const BoundChange &c : node->changes) (c.kind == 'L' ? lb : ub)[c.col] = c.value;
  if (!tighten(*s, lb, ub)) {
    *result = LpResult::Infeasible;
    return 0;
  }
  if (int st = miqp_set_bounds(s->env, s->kkt, m, lb.data(), ub.data())) return st;
  if (int st = set_hull_rows(s, ub)) return st;
  if (int st = miqp_solve_relaxation(s->env, s->kkt, false, result)) return st;
  if (*result != LpResult::Solved) return 0;
  int st = 0;
  if ((st = soln_get_objval(s->env, s->kkt, value))) return st;
  if ((st = soln_get_x(s->env, s->kkt, y.data(), 0, m - 1))) return st;
  *result = LpResult::Solved;
  return 0;
}

// f(x) = c'x + x'Qx/2 in the minimisation form.
double objective(const KktSearch &s, const std::vector<double> &x) {
  double v = 0.0;
  for (int32_t j = 0; j < s.n; ++j) {
    double qx = 0.0;
    for (int32_t i = 0; i < s.n; ++i) qx += s.qm[size_t(j) * s.n + i] * x[i];
    v += x[j] * (s.cm[j] + 0.5 * qx);
  }
  return v;
}

// Coordinate steps from x: each column in turn moves to the minimiser of f
// along it within its bounds, until a sweep gains nothing.
void improve(const KktSearch &s, std::vector<double> &x) {
  const int32_t n = s.n;
  std::vector<double> g(s.cm);
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i < n; ++i) g[i] += s.qm[size_t(j) * n + i] * x[j];
  for (int sweep = 0; sweep < 50; ++sweep) {
    double gain = 0.0;
    for (int32_t j = 0; j < n; ++j) {
      const double d = s.qm[size_t(j) * n + j];
      auto change = [&](double t) { return g[j] * (t - x[j]) + 0.5 * d * (t - x[j]) * (t - x[j]); };
      double t = change(s.l[j]) <= change(s.u[j]) ? s.l[j] : s.u[j];
      if (d > 0.0) {
        const double inner = std::clamp(x[j] - g[j] / d, s.l[j], s.u[j]);
        if (change(inner) < change(t)) t = inner;
      }
      const double step = t - x[j], delta = change(t);
      if (step == 0.0 || delta >= 0.0) continue;
      gain -= delta;
      for (int32_t i = 0; i < n; ++i) g[i] += s.qm[size_t(j) * n + i] * step;
      x[j] = t;
    }
    if (gain <= 1e-12 * (1.0 + std::fabs(objective(s, x)))) break;
  }
}

int run(Environment *env, Problem *lp, const MiqpQ &q, const Stopwatch *total) {
  MipSolveRecord *solve = lp->mip->solve;
  IncumbentState *inc = solve->incumbent;
  const LpData *d = lp->data;
  KktSearch s;
  s.env = env;
  s.n = d->ncols;
  const int32_t n = s.n;
  const double sense = d->objsense < 0 ? -1.0 : 1.0;
  // The objective constant in the minimisation form, as the incumbent
  // counts it.
  const double offset = sense * d->objoffset;
  s.qm.assign(size_t(n) * n, 0.0);
  for (int32_t j = 0; j < n; ++j)
    for (int64_t k = q.beg[j]; k < q.beg[j + 1]; ++k) s.qm[size_t(j) * n + q.ind[k]] = sense * q.val[k];
  for (int32_t j = 0; j < n; ++j) {
    s.cm.push_back(sense * d->obj[j]);
    s.l.push_back(d->lb[j]);
    s.u.push_back(d->ub[j]);
  }

  // The search's limits are read before the node solves are freed of the
  // time limits: the search tests them between nodes, so that no node
  // solve ends at a limit of the whole run.
  const MiqpLimits limits = miqp_read_limits(env);
  ParamRunScope params(env);
  params.set(kParamPreind, 0);
  params.set(kParamSimdisplay, 0);
  params.set(kParamLpmethod, 2);
  params.set(kParamTilim, 1e75);
  params.set(kParamDettilim, 1e75);
  if (int st = build_kkt(&s)) return st;

  std::vector<double> y(3 * size_t(n)), x(n);
  int status = 0;
  MiqpEnd end;
  push_open(&s, std::make_unique<KktNode>(KktNode{-kNoValue, s.seq++, {}}));

  while (!s.open.empty()) {
    if (miqp_ends_before_node(env, limits, total, incumbent_get_objective(inc), s.open.best_bound(), &end)) break;
    std::unique_ptr<KktNode> node = s.open.pop();
    LpResult result = LpResult::Failed;
    double v = kNoValue;
    status = solve_node(&s, node.get(), &result, &v, y);
    __atomic_store_n(&solve->counters.nodes_done, ++end.nodes, __ATOMIC_RELAXED);
    if (status) break;
    if (miqp_relaxation_ends_search(result, &end)) {
      // The node stays open: its bound is the search's too.
      end.open_bound = std::min(end.open_bound, node->bound);
      break;
    }
    if (result == LpResult::Infeasible) continue;
    const double bound = std::max(v + offset, node->bound);
    // The LP point lies in the box: improved, it is a candidate.
    for (int32_t j = 0; j < n; ++j) x[j] = std::clamp(y[j], s.l[j], s.u[j]);
    improve(s, x);
    if (objective(s, x) + offset < incumbent_get_objective(inc) &&
        (status = miqp_offer(env, lp, x.data(), &end)))
      break;
    const double now = incumbent_get_objective(inc);
    if (now < kNoValue && bound >= now - miqp_closing_gap(limits, now)) continue;
    // The pair that adds most to f(x) - v = (lam'(x - l) + mu'(u - x)) / 2.
    int32_t pick = -1;
    bool lower = true;
    double most = 0.0;
    for (int32_t j = 0; j < n; ++j) {
      if (s.u[j] <= s.l[j]) continue;
      const double w = s.qm[size_t(j) * n + j] <= 0.0 ? kVertexWeight : 1.0;
      const double a = w * y[n + j] * (y[j] - s.l[j]), b = w * y[2 * n + j] * (s.u[j] - y[j]);
      if (a > most) most = a, pick = j, lower = true;
      if (b > most) most = b, pick = j, lower = false;
    }
    most /= pick >= 0 && s.qm[size_t(pick) * n + pick] <= 0.0 ? kVertexWeight : 1.0;
    // Complementary within the tolerances: v is f at the LP point.
    if (pick < 0 || 0.5 * most <= 1e-9 * std::max(1.0, std::fabs(bound))) {
      std::vector<double> at(y.begin(), y.begin() + n);
      if ((status = miqp_offer(env, lp, at.data(), &end)))
        break;
      continue;
    }
    const int32_t j = pick, lam = n + j, mu = 2 * n + j;
    auto at_bound = std::make_unique<KktNode>(KktNode{bound, s.seq++, node->changes});
    auto no_multiplier = std::make_unique<KktNode>(KktNode{bound, s.seq++, node->changes});
    if (s.qm[size_t(j) * n + j] <= 0.0) {
      // f is concave or linear along x_j: some global minimum has x_j at a
      // bound (moving each such column in turn to its better bound never
      // raises f, and every global minimum is a first-order point), so the
      // children put x_j at its lower and at its upper bound.
      at_bound->changes.push_back({j, 'U', s.l[j]});
      at_bound->changes.push_back({mu, 'U', 0.0});
      no_multiplier->changes.push_back({j, 'L', s.u[j]});
      no_multiplier->changes.push_back({lam, 'U', 0.0});
    } else if (lower) {
      // x_j at its lower bound (then mu_j = 0), or lam_j = 0.
      at_bound->changes.push_back({j, 'U', s.l[j]});
      at_bound->changes.push_back({mu, 'U', 0.0});
      no_multiplier->changes.push_back({lam, 'U', 0.0});
    } else {
      at_bound->changes.push_back({j, 'L', s.u[j]});
      at_bound->changes.push_back({lam, 'U', 0.0});
      no_multiplier->changes.push_back({mu, 'U', 0.0});
    }
    push_open(&s, std::move(at_bound));
    push_open(&s, std::move(no_multiplier));
  }
  if (status) return status;
  if (!s.open.empty()) end.open_bound = std::min(end.open_bound, s.open.best_bound());
  miqp_settle(env, lp, end);
  return 0;
}

}  // namespace

int miqp_read_q(Environment *env, Problem *lp, MiqpQ *q) {
  const int32_t n = lp->data->ncols;
  int64_t nz = 0, surplus = 0;
  q->beg.assign(size_t(n) + 1, 0);
  int st = qp_get_quad_columns(env, lp, &nz, q->beg.data(), nullptr, nullptr, 0, &surplus, 0, n - 1);
  if (st && st != ZRVERR_ARRAY_TOO_SHORT) return st;
  const int64_t room = -surplus;
  q->ind.assign(size_t(room) + 1, 0);
  q->val.assign(size_t(room) + 1, 0.0);
  if ((st = qp_get_quad_columns(env, lp, &nz, q->beg.data(), q->ind.data(), q->val.data(), room, &surplus, 0, n - 1)))
    return st;
  q->beg[n] = nz;
  return 0;
}

bool miqp_kkt_search_takes(const Problem *lp) {
  const LpData *d = lp->data;
  if (d->nrows > 0 || d->ncols <= 0) return false;
  for (int32_t j = 0; j < d->ncols; ++j) {
    if (d->ctype && d->ctype[j] != 'C') return false;
    if (!(d->lb[j] > -kBoxLimit && d->ub[j] < kBoxLimit && d->lb[j] <= d->ub[j])) return false;
  }
  return true;
}

int miqp_kkt_search(Environment *env, Problem *lp, const MiqpQ &q, const Stopwatch *total) {
  return run(env, lp, q, total);
}
