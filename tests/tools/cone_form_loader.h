// A CBF model (tools/cblib_loader.h) written through the exported interface
// in the cone form the conic barrier takes as it is: every quadratic
// constraint -t^2 + sum x_k^2 <= 0 with t >= 0, the members free, every
// other column non-negative; and the largest violation of the file's own
// affine cones at a point. Used by the conic barrier's tests and benchmark.
#pragma once
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "tools/cblib_loader.h"
#include "zarno.h"

namespace cone_form {

constexpr double kConeInf = 1e20;

// The variables of m as columns with their cone bounds (the heads of
// variable cones non-negative), the objective and its sense; each variable
// cone appended to cones as (rotated, columns); the lower bounds into
// *lb_out. "" or why m is not taken; *status the first failing call.
inline std::string add_variables(ZRVENVptr env, ZRVLPptr lp, const CbfModel &m,
                                 std::vector<std::pair<bool, std::vector<int>>> *cones, int *status,
                                 std::vector<double> *lb_out = nullptr) {
  std::vector<double> obj(m.nvar, 0.0), lb(m.nvar, -kConeInf), ub(m.nvar, kConeInf);
  for (const auto &[j, v] : m.obj) obj[j] = v;
  int at = 0;
  for (const CbfCone &c : m.var_cones) {
    std::vector<int> members;
    for (int k = 0; k < c.dim; ++k) {
      const int j = at + k;
      if (c.kind == "L+") lb[j] = 0;
      if (c.kind == "L-" || c.kind == "L=") return "variable cone " + c.kind;
      if ((c.kind == "Q" && k == 0) || (c.kind == "QR" && k < 2)) lb[j] = 0;
      members.push_back(j);
    }
    if (c.kind == "Q" || c.kind == "QR") cones->push_back({c.kind == "QR", members});
    at += c.dim;
  }
  int st = ZRVnewcols(env, lp, m.nvar, obj.data(), lb.data(), ub.data(), nullptr, nullptr);
  if (!st && m.obj_const != 0) st = ZRVchgobjoffset(env, lp, m.obj_const);
  if (!st && m.objsense == -1) st = ZRVchgobjsen(env, lp, -1);
  if (lb_out) *lb_out = lb;
  *status = st;
  return "";
}

// Builds m into lp in cone form; "" or why the model is not taken.
// Variables keep their indices 0 .. nvar-1. A rotated cone 2 a b >= |r|^2
// gets its head t = (a + b) / sqrt2 and member u = (a - b) / sqrt2 as new
// columns; a member of an affine cone is a new column tied to its row; a
// free column left outside every cone gets a cone of its own, t >= |x|,
// with a head that enters no row and costs nothing.
inline std::string build_cone_form(ZRVENVptr env, ZRVLPptr lp, const CbfModel &m, int *status) {
  const double r2 = std::sqrt(0.5);
  std::vector<std::vector<int>> cones;
  std::vector<std::pair<bool, std::vector<int>>> pending;  // (rotated, members)
  std::vector<double> lb;
  int st = 0;
  if (std::string why = add_variables(env, lp, m, &pending, &st, &lb); !why.empty()) return why;
  int ncols = m.nvar;
  auto new_col = [&](double l) {
    double zero = 0, u = kConeInf;
    if (!st) st = ZRVnewcols(env, lp, 1, &zero, &l, &u, nullptr, nullptr);
    return ncols++;
  };
  auto add_row = [&](const std::vector<std::pair<int, double>> &terms, double rhs, char sense) {
    std::vector<int> ind;
    std::vector<double> val;
    for (const auto &[j, v] : terms) ind.push_back(j), val.push_back(v);
    ind.push_back(0), val.push_back(0);
    int beg = 0;
    if (!st)
      st = ZRVaddrows(env, lp, 0, 1, static_cast<int>(terms.size()), &rhs, &sense, &beg, ind.data(), val.data(),
                      nullptr, nullptr);
  };
  int at = 0;
  for (const CbfCone &c : m.con_cones) {
    const bool quad = c.kind == "Q" || c.kind == "QR";
    std::vector<int> members;
    for (int k = 0; k < c.dim; ++k) {
      const int i = at + k;
      if (!quad) {
        if (c.kind == "F") continue;
        add_row(m.rows[i], -m.b[i], c.kind == "L+" ? 'G' : c.kind == "L-" ? 'L' : 'E');
        continue;
      }
      const bool nonneg = k == 0 || (c.kind == "QR" && k == 1);
      const int col = new_col(nonneg ? 0.0 : -kConeInf);
      auto terms = m.rows[i];
      terms.push_back({col, -1.0});
      add_row(terms, -m.b[i], 'E');
      members.push_back(col);
    }
    if (quad) pending.push_back({c.kind == "QR", members});
    at += c.dim;
  }
  std::vector<int> in_cone(m.nvar, 0);
  for (auto &[rotated, members] : pending) {
    if (rotated) {
      const int a = members[0], b = members[1];
      const int t = new_col(0.0), u = new_col(-kConeInf);
      add_row({{t, 1.0}, {a, -r2}, {b, -r2}}, 0.0, 'E');
      add_row({{u, 1.0}, {a, -r2}, {b, r2}}, 0.0, 'E');
      std::vector<int> cone = {t, u};
      cone.insert(cone.end(), members.begin() + 2, members.end());
      members = cone;
    }
    for (int j : members)
      if (j < m.nvar) in_cone[j] = 1;
    cones.push_back(members);
  }
  for (int j = 0; j < m.nvar; ++j)
    if (!in_cone[j] && lb[j] <= -kConeInf) cones.push_back({new_col(0.0), j});
  for (std::vector<int> c : cones) {
    std::vector<double> val(c.size(), 1.0);
    val[0] = -1.0;
    int zi = 0;
    double zv = 0;
    if (!st)
      st = ZRVaddqconstr(env, lp, 0, static_cast<int>(c.size()), 0.0, 'L', &zi, &zv, c.data(), c.data(), val.data(),
                         nullptr);
  }
  *status = st;
  return "";
}

// Builds m into lp in its natural form: the variables with their own bounds
// (the heads of variable cones non-negative), every affine row of a cone
// tied to a new column, and each cone one quadratic constraint over its
// columns: x'x - t^2 <= 0 for "Q", x'x - 2yz <= 0 for "QR". "" or why the
// model is not taken. Variables keep their indices 0 .. nvar-1.
inline std::string build_natural_form(ZRVENVptr env, ZRVLPptr lp, const CbfModel &m, int *status) {
  std::vector<std::pair<bool, std::vector<int>>> cones;  // (rotated, columns)
  int st = 0;
  if (std::string why = add_variables(env, lp, m, &cones, &st); !why.empty()) return why;
  int ncols = m.nvar;
  int at = 0;
  for (const CbfCone &c : m.con_cones) {
    const bool quad = c.kind == "Q" || c.kind == "QR";
    std::vector<int> members;
    for (int k = 0; k < c.dim; ++k) {
      const int i = at + k;
      if (c.kind == "F") continue;
      auto terms = m.rows[i];
      char sense = c.kind == "L+" ? 'G' : c.kind == "L-" ? 'L' : 'E';
      if (quad) {
        const bool nonneg = k == 0 || (c.kind == "QR" && k == 1);
        double zero = 0, l = nonneg ? 0.0 : -kConeInf, u = kConeInf;
        if (!st) st = ZRVnewcols(env, lp, 1, &zero, &l, &u, nullptr, nullptr);
        terms.push_back({ncols, -1.0});
        members.push_back(ncols++);
        sense = 'E';
      }
      std::vector<int> ind;
      std::vector<double> val;
      for (const auto &[j, v] : terms) ind.push_back(j), val.push_back(v);
      ind.push_back(0), val.push_back(0);
      int beg = 0;
      double rhs = -m.b[i];
      if (!st)
        st = ZRVaddrows(env, lp, 0, 1, static_cast<int>(terms.size()), &rhs, &sense, &beg, ind.data(), val.data(),
                        nullptr, nullptr);
    }
    if (quad) cones.push_back({c.kind == "QR", members});
    at += c.dim;
  }
  for (const auto &[rotated, c] : cones) {
    std::vector<int> r, q;
    std::vector<double> v;
    if (rotated) {
      r.push_back(c[0]), q.push_back(c[1]), v.push_back(-2.0);
    } else {
      r.push_back(c[0]), q.push_back(c[0]), v.push_back(-1.0);
    }
    for (size_t k = rotated ? 2 : 1; k < c.size(); ++k) r.push_back(c[k]), q.push_back(c[k]), v.push_back(1.0);
    int zi = 0;
    double zv = 0;
    if (!st)
      st = ZRVaddqconstr(env, lp, 0, static_cast<int>(r.size()), 0.0, 'L', &zi, &zv, r.data(), q.data(), v.data(),
                         nullptr);
  }
  *status = st;
  return "";
}

// Largest violation of the file's affine cones at x (the first nvar
// columns), relative to the size of each row's terms.
inline double cone_violation(const CbfModel &m, const std::vector<double> &x) {
  double worst = 0;
  int at = 0;
  for (const CbfCone &c : m.con_cones) {
    std::vector<double> v(c.dim), size(c.dim);
    for (int k = 0; k < c.dim; ++k) {
      const int i = at + k;
      v[k] = m.b[i];
      size[k] = 1 + std::fabs(m.b[i]);
      for (const auto &[j, a] : m.rows[i]) v[k] += a * x[j], size[k] += std::fabs(a * x[j]);
    }
    for (int k = 0; k < c.dim; ++k) {
      if (c.kind == "L+") worst = std::max(worst, -v[k] / size[k]);
      if (c.kind == "L-") worst = std::max(worst, v[k] / size[k]);
      if (c.kind == "L=") worst = std::max(worst, std::fabs(v[k]) / size[k]);
    }
    if (c.kind == "Q" || c.kind == "QR") {
      double s = 0, scale = 1;
      for (int k = c.kind == "Q" ? 1 : 2; k < c.dim; ++k) s += v[k] * v[k];
      for (double q : size) scale = std::max(scale, q);
      const double head = c.kind == "Q" ? v[0] : std::sqrt(std::max(0.0, 2 * v[0] * v[1]));
      worst = std::max(worst, (std::sqrt(s) - head) / scale);
    }
    at += c.dim;
  }
  int j = 0;
  for (const CbfCone &c : m.var_cones) {
    if (c.kind == "L+")
      for (int k = 0; k < c.dim; ++k) worst = std::max(worst, -x[j + k]);
    if (c.kind == "Q" || c.kind == "QR") {
      double s = 0;
      for (int k = c.kind == "Q" ? 1 : 2; k < c.dim; ++k) s += x[j + k] * x[j + k];
      const double head = c.kind == "Q" ? x[j] : std::sqrt(std::max(0.0, 2 * x[j] * x[j + 1]));
      worst = std::max(worst, (std::sqrt(s) - head) / (1 + head));
    }
    j += c.dim;
  }
  return worst;
}

}  // namespace cone_form
