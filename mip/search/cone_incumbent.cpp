// Candidate check and barrier repair for quadratic constraints in cone form.
#include "mip/search/cone_incumbent.h"

#include <algorithm>
#include <cmath>

#include "lp/optimizer_entries.h"
#include "mip/ext/cone_data.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "model/qcdata.h"
#include "qp/qcstore.h"
#include "runtime/env.h"
#include "runtime/errors.h"
#include "runtime/param_access.h"
#include "runtime/param_overlay.h"
#include "solution/soln.h"

namespace {
// A bound at or above this value means none is known, which switches off the bound test in
// cone_qcp_resolve.
constexpr double kNone = 1e75;
}  // namespace

// The result is positive by the amount broken and negative inside, but its unit depends on the
// path. A recognised cone gives a distance, anything else a quadratic slack. For x^2 + y^2 <= z^2
// at (3, 4, 4.9) the distance is 5 - 4.9 = 0.1, while the slack would be off by 25 - 24.01 = 0.99.
// An index out of range counts as not violated.
double cone_constraint_violation(const Problem *lp, int32_t i, const double *x) {
  const QuadConstrData *qd = lp_qc_data(lp);
  if (!qd || i < 0 || i >= qd->count) return 0.0;
  const QuadConstr *c = qd->constraints[i];
  const int64_t head = c->lin_count == 0 && c->rhs == 0.0 ? cone_head_term(c) : -1;
  if (head >= 0) {
    // sum of s*q_t*x_t^2 over the other terms <= x_head^2 with x_head >= 0.
    const double s = c->sense == 'L' ? 1.0 : -1.0;
    double sum = 0.0;
    bool diagonal = true;
    for (int64_t t = 0; t < c->quad_count && diagonal; ++t) {
      diagonal = c->quad_row[t] == c->quad_col[t];
      if (t != head) sum += s * c->quad_val[t] * x[c->quad_row[t]] * x[c->quad_row[t]];
    }
    // Taking the root also enforces the sign of the head: with sum 25 and a head of -5 the squared
    // form holds, yet the result is 10. An off-diagonal term or a negative sum has no such root
    // and falls through to the slack.
    if (diagonal && sum >= 0.0) return std::sqrt(sum) - x[c->quad_row[head]];
  }
  // Anything else by its slack against its sense.
  double slack = 0.0;
  qc_slack_at(c, x, &slack, nullptr);
  return c->sense == 'L' ? -slack : slack;
}

int32_t cone_first_violated(const Problem *lp, const double *x, double tol) {
  const QuadConstrData *qd = lp_qc_data(lp);
  for (int32_t i = 0; qd && i < qd->count; ++i)
    if (cone_constraint_violation(lp, i, x) > tol) return i;
  return -1;
}

// Stricter than cone_first_violated, since both the raw slack and the cone distance must be within
// tol. Neither implies the other: with sum 1e-8 and head 0 the slack misses by 1e-8 but the
// distance by 1e-4, while at sum 1e12 a distance of 1e-6 is a slack of about 2.
int32_t qc_first_broken(const Problem *lp, const double *x, double tol) {
  const QuadConstrData *qd = lp_qc_data(lp);
  for (int32_t i = 0; qd && i < qd->count; ++i) {
    const QuadConstr *c = qd->constraints[i];
    double slack = 0.0;
    qc_slack_at(c, x, &slack, nullptr);
    const double broken = c->sense == 'L' ? -slack : slack;
    // The negated comparison also reports a slack that is not a number.
    if (!(broken <= tol) || cone_constraint_violation(lp, i, x) > tol) return i;
  }
  return -1;
}

// Takes gradient steps on the continuous columns only, clamped to their bounds, so the integers
// stay as given. Nothing tells the caller whether the point ended inside: it has to be checked
// again afterwards.
void cone_pull_inside(const Problem *lp, const char *ctype, int32_t count, const double *lb, const double *ub,
                      double tol, double *x) {
  const QuadConstrData *qd = lp_qc_data(lp);
  if (!qd || count <= 0) return;
  auto moves = [&](int32_t j) {
    return j >= 0 && j < count && !(ctype && (ctype[j] == 'B' || ctype[j] == 'I')) && ub[j] > lb[j];
  };
  std::vector<double> grad(size_t(count), 0.0);
  std::vector<char> seen(size_t(count), 0);
  std::vector<int32_t> touched;
  // A step for one constraint can break another, and a step on a curved constraint is only a
  // linear estimate, hence repeated sweeps with a fixed cap.
  for (int round = 0; round < 4; ++round) {
    bool changed = false;
    for (int32_t i = 0; i < qd->count; ++i) {
      const QuadConstr *c = qd->constraints[i];
      double slack = 0.0;
      qc_slack_at(c, x, &slack, nullptr);
      // The amount by which the slack breaks the constraint's sense.
      const double s = c->sense == 'L' ? 1.0 : -1.0, deficit = -s * slack;
      if (!(deficit > tol)) continue;
      // The gradient of s * activity over the columns that move.
      touched.clear();
      // A column may occur in several terms: its contributions add up in grad, while seen keeps it
      // in touched once, so that norm2 and the step count it once.
      auto add = [&](int32_t j, double v) {
        if (!moves(j) || v == 0.0) return;
        if (!seen[size_t(j)]) seen[size_t(j)] = 1, touched.push_back(j);
        grad[size_t(j)] += s * v;
      };
      for (int32_t k = 0; k < c->lin_count; ++k) add(c->lin_ind[k], c->lin_val[k]);
      for (int64_t t = 0; t < c->quad_count; ++t) {
        // Each term feeds both of its columns, so a square gets its factor 2 from the two calls: q
        // = 1 and x = 3 give 3 + 3 = 6.
        add(c->quad_row[t], c->quad_val[t] * x[c->quad_col[t]]);
        add(c->quad_col[t], c->quad_val[t] * x[c->quad_row[t]]);
      }
      double norm2 = 0.0;
      for (int32_t j : touched) norm2 += grad[size_t(j)] * grad[size_t(j)];
      if (norm2 > 0.0) {
        // The step that removes the deficit if the constraint were linear. For x^2 <= 4 at x = 2.1
        // the deficit is 0.41 and the gradient 4.2, so x moves to about 2.0024, and the next round
        // brings it to about 2.0000014.
        const double step = deficit / norm2;
        for (int32_t j : touched)
          x[j] = std::min(std::max(x[j] - step * grad[size_t(j)], lb[j]), ub[j]);
        changed = true;
      }
      // Only the touched entries are cleared, which leaves the scratch arrays zero for the next
      // constraint.
      for (int32_t j : touched) grad[size_t(j)] = 0.0, seen[size_t(j)] = 0;
    }
    if (!changed) return;
  }
}

// Solves the companion with its current bounds, so the integers must be fixed beforehand. point is
// written only when the solve leaves a solution, which lets a caller that passes it empty tell the
// difference. Limits come back as MIP statuses, infeasibility as 0 with nothing accepted.
int cone_qcp_resolve(Environment *env, Problem *companion, double best_bound, std::vector<double> &point,
                     ConeResolve *out) {
  *out = ConeResolve{};
  int status = 0;
  {
    ParamRunScope scope(env);
    const int32_t reduce = kParamReduce.get(env);
    // The first setting that fails skips the rest and the solve itself, and its status is
    // returned.
    if (!status) status = scope.set(kParamAdvind, 0);
    if (!status) status = scope.set(kParamPreind, 1);
    // Sets the lowest bit and keeps the others: 2 becomes 3.
    if (!status) status = scope.set(kParamReduce, reduce | 1);
    if (!status) status = scope.set(kParamAggind, 1);
    if (!status) status = scope.set(kParamBarConeTauSolve, 1);
    if (!status) status = scope.set(kParamBarDenseMethod, 3);
    if (!status) status = scope.set(kParamBardisplay, 0);
    if (!status) status = entry_barrier_crossover(env, companion, nullptr, 0);
  }
  if (status) return status;
  const LpData *d = companion->data;
  const int32_t n = d->ncols;
  const int stat = companion->solstat;
  out->status = stat;
  const double sense = d->objsense < 0 ? -1.0 : 1.0;
  const bool has_x = stat == ZRV_STAT_OPTIMAL || stat == ZRV_STAT_NON_OPTIMAL || stat == ZRV_STAT_OPTIMAL_INFEAS;
  if (has_x) {
    point.assign(size_t(n), 0.0);
    if (n > 0)
      if (int st = soln_get_x(env, companion, point.data(), 0, n - 1)) return st;
    // The barrier may return a fixed column slightly off its value, so it is put back exactly on
    // its bound.
    for (int32_t j = 0; j < n; ++j)
      if (!(d->ub[j] > d->lb[j] + 1e-10)) point[j] = d->lb[j];
  }
  double obj = 0.0;
  if (has_x)
    if (int st = soln_get_objval(env, companion, &obj)) return st;
  switch (stat) {
    case ZRV_STAT_OPTIMAL:
      out->accepted = 1;
      out->objective = sense * obj;
      // An optimum clearly better than the proven bound contradicts it and is refused. With a
      // bound of 100 the allowance is 100.01 * 1e-4, about 0.01: 99.995 passes, 99.98 does not.
      if (best_bound < kNone && out->objective < best_bound - (std::fabs(best_bound) + 0.01) * 1e-4) {
        out->inconsistent = 1;
        out->accepted = 0;
      }
      return 0;
    // Left unaccepted here, but with its point and objective, so that cone_incumbent_repair can
    // decide.
    case ZRV_STAT_NON_OPTIMAL:
      out->objective = sense * obj;
      return 0;
    case ZRV_STAT_INFEASIBLE:
      return 0;
    default:
      out->inconsistent = 1;
      if (stat == ZRV_STAT_TIME_LIMIT) return ZRV_MIP_TIME_LIMIT_NO_SOLUTION;
      if (stat == ZRV_STAT_DETTIME_LIMIT) return ZRV_MIP_DETTIME_LIMIT_NO_SOLUTION;
      if (stat == ZRV_STAT_ABORTED) return ZRV_MIP_ABORTED_NO_SOLUTION;
      return 0;
  }
}

// The new bounds stay on the companion after the call. The next call overwrites them for the same
// integer columns, so one companion serves many points, one at a time.
int cone_fix_integers(Environment *env, Problem *companion, const char *ctype, int32_t count, const double *x,
                      const double *lb, const double *ub, double epint) {
  std::vector<int32_t> idx;
  std::vector<char> kind;
  std::vector<double> val;
  for (int32_t j = 0; j < count; ++j) {
    if (!ctype || (ctype[j] != 'B' && ctype[j] != 'I')) continue;
    const double r = std::round(x[j]);
    // A value further than epint from an integer is fixed as it is, not rounded: with 1e-5,
    // 2.999999 becomes 3 but 2.7 stays 2.7.
    const double v = std::fabs(x[j] - r) <= epint ? r : x[j];
    // Within the node's box: a value rounded past a bound takes the bound.
    const double at = std::min(std::max(v, lb[j]), ub[j]);
    idx.push_back(j), kind.push_back('B'), val.push_back(at);
  }
  if (idx.empty()) return 0;
  return chg_bds(env, companion, static_cast<int64_t>(idx.size()), idx.data(), kind.data(), val.data());
}

// x must cover all columns of the companion. The quick path tests the quadratic constraints alone,
// not rows, bounds or integrality.
int cone_incumbent_check(Environment *env, Problem *companion, const char *ctype, int32_t count, const double *lb,
                         const double *ub, double best_bound, std::vector<double> &x, ConeCheck *out) {
  *out = ConeCheck{};
  const double eprhs = kParamEprhs.get(env);
  // A hundredth of the tolerance is asked for acceptance without a solve, so a borderline point
  // goes to the repair.
  if (cone_first_violated(companion, x.data(), eprhs / 100) < 0) {
    const LpData *d = companion->data;
    double obj = d->objoffset;
    for (int32_t j = 0; j < d->ncols; ++j) obj += d->obj[j] * x[j];
    out->accepted = out->unchanged = 1;
    out->objective = (d->objsense < 0 ? -1.0 : 1.0) * obj;
    return 0;
  }
  return cone_incumbent_repair(env, companion, ctype, count, lb, ub, best_bound, x, out);
}

// x supplies the integers and is overwritten by the barrier's point whenever there is one, even if
// that point is then refused: only out->accepted tells whether it may be used.
int cone_incumbent_repair(Environment *env, Problem *companion, const char *ctype, int32_t count, const double *lb,
                          const double *ub, double best_bound, std::vector<double> &x, ConeCheck *out) {
  *out = ConeCheck{};
  const double eprhs = kParamEprhs.get(env);
  if (int st = cone_fix_integers(env, companion, ctype, count, x.data(), lb, ub, kParamEpint.get(env))) return st;
  ConeResolve r;
  std::vector<double> point;
  if (int st = cone_qcp_resolve(env, companion, best_bound, point, &r)) return st;
  const double k = kParamBarqcpepcomp.get(env);
  // The retry divides the tolerance by 100 with a floor of 1e-11: 1e-7 becomes 1e-9. From 1e-11
  // down it goes to 1e-12, and at 1e-12 there is no retry.
  if (r.status == ZRV_STAT_OPTIMAL && k > 1e-12 && cone_first_violated(companion, point.data(), eprhs) >= 0) {
    // The barrier stopped short of the constraints' tolerance: once more
    // with a tighter convergence tolerance.
    ParamRunScope tighter(env);
    if (int st = tighter.set(kParamBarqcpepcomp, k > 1e-11 ? std::max(k / 100, 1e-11) : 1e-12)) return st;
    if (int st = cone_qcp_resolve(env, companion, best_bound, point, &r)) return st;
  }
  if (!point.empty()) x = point;
  out->rejected = r.inconsistent;
  out->accepted = r.accepted && !r.inconsistent;
  // A barrier that stops short of its optimality test (status 6) still
  // gives a point of the fixed problem: it is a candidate when it holds,
  // only not known to be the best one of its integer assignment.
  out->optimal = out->accepted;
  if (r.status == ZRV_STAT_NON_OPTIMAL && !point.empty()) out->accepted = 1;
  out->objective = r.objective;
  // A repaired point that still breaks a constraint beyond the tolerance
  // never becomes a candidate.
  if (out->accepted && cone_first_violated(companion, x.data(), eprhs) >= 0) out->accepted = 0;
  return 0;
}

// Rounds as the fixing does, so an integer at 0.2 counts as 0. One such factor in one term is
// enough.
bool cone_fixing_zeroes_a_term(const Problem *lp, const char *ctype, int32_t count, const double *x) {
  const QuadConstrData *qd = lp_qc_data(lp);
  if (!qd || !ctype) return false;
  auto zero = [&](int32_t j) {
    return j >= 0 && j < count && (ctype[j] == 'B' || ctype[j] == 'I') && std::round(x[j]) == 0.0;
  };
  for (int32_t i = 0; i < qd->count; ++i) {
    const QuadConstr *c = qd->constraints[i];
    for (int64_t t = 0; t < c->quad_count; ++t)
      if (zero(c->quad_row[t]) || zero(c->quad_col[t])) return true;
  }
  return false;
}

// Works on a clone, so the bounds and types of lp stay untouched. The caller still has to check
// the quadratic constraints at the returned point.
int cone_model_fixed_solve(Environment *env, Problem *lp, const char *ctype, int32_t count, const double *x,
                           const double *lb, const double *ub, std::vector<double> *out, double *objective,
                           bool *done) {
  *done = false;
  int st = 0;
  Problem *fixed = lp_clone_full(env, lp, &st);
  if (!fixed) return st ? st : ZRVERR_NO_MEMORY;
  struct Free {
    Environment *env;
    Problem *p;
    ~Free() { lp_free(env, &p); }
  } release{env, fixed};
  // The clone must be continuous before the barrier entry gets it, so its integer parts go first
  // and its type is then derived anew.
  mipdata_drop_mip_parts(env, fixed);
  lp_update_type(fixed);
  std::vector<double> rounded(x, x + count);
  for (int32_t j = 0; j < count; ++j)
    if (ctype && (ctype[j] == 'B' || ctype[j] == 'I')) rounded[size_t(j)] = std::round(rounded[size_t(j)]);
  // The values are already whole, so a tolerance of 0 suffices.
  if ((st = cone_fix_integers(env, fixed, ctype, count, rounded.data(), lb, ub, 0.0))) return st;
  ConeResolve r;
  std::vector<double> point;
  if ((st = cone_qcp_resolve(env, fixed, kNone, point, &r))) return st;
  // Unlike the repair, a point without proven optimality is not taken.
  if (!r.accepted || r.status != ZRV_STAT_OPTIMAL || point.size() < size_t(count)) return 0;
  out->assign(point.begin(), point.begin() + count);
  *objective = r.objective;
  *done = true;
  return 0;
}
