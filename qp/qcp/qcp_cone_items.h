// How one classified quadratic item becomes linear rows, new columns and a
// second-order cone. The same steps serve every target that receives the
// rows and columns (the cone-form problem, presolve's working problem): a
// target S provides
//   int32_t S::col(double lo, double up, double obj = 0)   a new column
//   int32_t S::row(char sense, double rhs)                  a new row
//   void S::add(int32_t row, int32_t col, double value)    one entry
//   void S::take(int32_t col)    a column of the problem serves as itself
//   void S::carried(int32_t col, double scale, int32_t carrier)
//                   a diagonal term scale^2 col^2 enters the cone as carrier^2
//   void S::linear_part()        the rows that follow are the linear part's
// and numbers rows and columns after those it already holds.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "model/qcdata.h"
#include "qp/qcp/qcfactor.h"
#include "qp/qcp/qcp_set.h"
#include "runtime/errors.h"

// One cone: its head (-1 until it has one), members, and the constant f of
// sum members^2 + f <= head^2.
struct Cone {
  int32_t head = -1;
  std::vector<int32_t> members;
  double f = 0.0;
  int32_t item = -1;  // the constraint it comes from, -2 for the objective, -1 for none
};

// A new column y with the row sum coef*x - y = 0; y the head (lower bound 0)
// or a free member.
template <class S>
int32_t qcp_defined_column(S &b, const std::vector<std::pair<int32_t, double>> &terms, bool head) {
  const int32_t y = b.col(head ? 0.0 : -1e20, 1e20);
  const int32_t r = b.row('E', 0.0);
  for (const auto &t : terms) b.add(r, t.first, t.second);
  b.add(r, y, -1.0);
  return y;
}

// The rotated form of a linear part a'x next to sum y^2 <= b: t^2 - z^2 =
// b - a'x with t = z + h; t the head, z a member.
template <class S>
void qcp_rotated_form(S &b, Cone &cone, const QuadConstr *c, int32_t p1100) {
  double amax = 0.0;
  for (int32_t k = 0; k < c->lin_count; ++k) amax = std::max(amax, std::fabs(c->lin_val[k]));
  double h = 1.0;
  if (!(p1100 & 2))
    h = c->rhs == 0.0 ? std::max(1.0, std::sqrt(amax)) : std::max(1.0, std::pow(std::fabs(c->rhs) * amax, 0.25));
  const int32_t t = b.col(0.0, 1e20), z = b.col(-1e20, 1e20);
  const int32_t r1 = b.row('E', (h * h + c->rhs) / (2 * h));
  b.add(r1, t, 1.0);
  for (int32_t k = 0; k < c->lin_count; ++k) b.add(r1, c->lin_ind[k], c->lin_val[k] / (2 * h));
  if (p1100 & 1) {
    const int32_t r2 = b.row('E', c->rhs / h);
    b.add(r2, t, 1.0);
    b.add(r2, z, 1.0);
    for (int32_t k = 0; k < c->lin_count; ++k) b.add(r2, c->lin_ind[k], c->lin_val[k] / h);
  } else {
    const int32_t r2 = b.row('E', h);
    b.add(r2, t, 1.0);
    b.add(r2, z, -1.0);
  }
  cone.head = t;
  cone.members.push_back(z);
}

// A factored item: one defining row and column per counted factor column,
// except that a factor column that is a column of the problem alone with
// pivot 1 (the x of x'x <= 2yz) serves as itself when no cone holds that
// column yet.
template <class S>
int qcp_factored_item(S &b, Cone &cone, QuadConstr *c, std::vector<uint8_t> &taken) {
  const int32_t dim = c->q_dim;
  if (!qc_factor_ready(c)) return ZRVERR_UNSUPPORTED;
  std::vector<int32_t> rows(dim);
  std::vector<double> vals(dim);
  for (int32_t f = 0; f < dim; ++f) {
    int32_t cnt = 0;
    const int32_t partner = qc_factor_column(c, f, &cnt, rows.data(), vals.data(), nullptr);
    if (cnt == 0) continue;
    const bool regular = partner == dim;
    if (regular && !(vals[0] > 0)) continue;
    if (regular || partner == f) {
      const double s = std::sqrt(std::fabs(vals[0]));
      const int32_t j = c->factor_col[f];
      bool alone = s == 1.0 && !taken[j];
      for (int32_t e = 1; e < cnt && alone; ++e) alone = vals[e] == 0.0;
      if (alone) {
        taken[j] = 1;
        b.take(j);
        if (regular) cone.members.push_back(j);
        else cone.head = j;
        continue;
      }
      std::vector<std::pair<int32_t, double>> terms;
      terms.push_back({c->factor_col[f], s});
      for (int32_t e = 1; e < cnt; ++e) terms.push_back({c->factor_col[rows[e]], s * vals[e]});
      const int32_t y = qcp_defined_column(b, terms, !regular);
      if (regular) cone.members.push_back(y);
      else cone.head = y;
      continue;
    }
    const double a = std::sqrt(2.0 * std::fabs(vals[0]));
    const bool first = partner > f;
    const int32_t y = b.col(first ? 0.0 : -1e20, 1e20);
    const int32_t r = b.row('E', 0.0);
    b.add(r, c->factor_col[f], a);
    b.add(r, c->factor_col[partner], first ? a : -a);
    b.add(r, y, -2.0);
    if (first) cone.head = y;
    else cone.members.push_back(y);
  }
  return 0;
}

// Item c of class cls (factored, diagonal or pure cone) into cone. taken:
// per column of the problem, whether a cone already holds it as itself.
// objective: c is the quadratic objective (sense +1 minimise, -1 maximise),
// whose new column s >= its quadratic part carries the objective. 0 or the
// status of a factor the classification should have prepared.
template <class S>
int qcp_convert_cone_item(S &b, Cone &cone, QuadConstr *c, int32_t cls, bool objective, double sense, int32_t p1100,
                          std::vector<uint8_t> &taken) {
  if (cls == QCP_CLASS_FACTORED) {
    if (int st = qcp_factored_item(b, cone, c, taken)) return st;
  } else {
    // Diagonal and pure cone items: a column serves as itself once; every
    // other use goes through a scaled copy.
    for (int64_t t = 0; t < c->quad_count; ++t) {
      const int32_t j = c->quad_col[t];
      const double q = c->quad_val[t];
      const bool unit = cls == QCP_CLASS_PURE_CONE || q == 1.0 || q == -1.0;
      int32_t y = j;
      if (!unit || taken[j]) {
        const double s = cls == QCP_CLASS_PURE_CONE ? 1.0 : std::sqrt(std::fabs(q));
        y = qcp_defined_column(b, {{j, s}}, q < 0);
      } else {
        taken[j] = 1;
        b.take(j);
      }
      b.carried(j, y == j ? 1.0 : std::sqrt(std::fabs(q)), y);
      if (q < 0) cone.head = y;
      else cone.members.push_back(y);
    }
  }
  b.linear_part();
  if (objective) {
    // s >= the quadratic part: t - s/2 = 1/2, t - z = 1, so t^2 - z^2 = s.
    const int32_t s = b.col(0.0, 1e20, sense);
    const int32_t t = b.col(0.0, 1e20), z = b.col(-1e20, 1e20);
    const int32_t r1 = b.row('E', 0.5), r2 = b.row('E', 1.0);
    b.add(r1, t, 1.0);
    b.add(r1, s, -0.5);
    b.add(r2, t, 1.0);
    b.add(r2, z, -1.0);
    cone.head = t;
    cone.members.push_back(z);
  } else if (c->lin_count > 0) {
    qcp_rotated_form(b, cone, c, p1100);
  } else {
    cone.f = -c->rhs;
  }
  return 0;
}
