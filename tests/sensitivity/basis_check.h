// An independent judge of ranging results: the model in the caller's units
// (read through the exported queries), the final basis from ZRVgetbase, and
// dense elimination of its own. Every variable is a column x_j in [l_j, u_j]
// or a row activity y_i in its row limits, tied by A x - y = 0. The basis
// names the basic x and y; a nonbasic variable sits at the bound its status
// names. Primal and dual violations are measured on data the test may move.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "netlib_check.h"

struct BasisCheck {
  LpArrays a;
  std::vector<int> cstat, rstat;
  // Limits of every variable: columns 0..n-1, then rows.
  std::vector<double> lo, up, cost;

  int n() const { return a.cols; }
  int m() const { return a.rows; }

  int read(ZRVENVptr env, ZRVLPptr lp) {
    int st = lp_arrays_read(env, lp, &a);
    if (st) return st;
    cstat.assign(n() + 1, 0);
    rstat.assign(m() + 1, 0);
    if ((st = ZRVgetbase(env, lp, cstat.data(), rstat.data())) != 0) return st;
    lo.assign(n() + m(), 0);
    up.assign(n() + m(), 0);
    cost.assign(n() + m(), 0);
    for (int j = 0; j < n(); j++) lo[j] = a.lb[j], up[j] = a.ub[j], cost[j] = a.obj[j] * a.objsen;
    for (int i = 0; i < m(); i++) set_row_limits(i);
    factor();
    return 0;
  }
  void set_row_limits(int i) {
    auto [l, u] = lp_row_limits(a, i);
    lo[n() + i] = l;
    up[n() + i] = u;
  }

  bool basic(int v) const { return v < n() ? cstat[v] == 1 : rstat[v - n()] == 1; }
  // The value of a nonbasic variable: its bound by its status. A row sits at
  // its right-hand side: the upper limit of an 'L' row, the lower limit of a
  // 'G' row, and for 'E' and 'R' rows the limit its status names.
  double nonbasic_value(int v) const {
    if (v < n()) {
      if (cstat[v] == 2) return up[v];
      if (cstat[v] == 0) return lo[v] > -LP_INFBOUND ? lo[v] : (up[v] < LP_INFBOUND ? up[v] : 0.0);
      return 0.0;  // free nonbasic
    }
    return at_upper(v) ? up[v] : lo[v];
  }
  bool at_upper(int v) const {
    if (v < n()) return cstat[v] == 2;
    const int i = v - n();
    const char s = a.sense[i];
    return s == 'L' || ((s == 'E' || s == 'R') && rstat[i] == 2);
  }
  std::vector<int> basis() const {
    std::vector<int> b;
    for (int v = 0; v < n() + m(); v++)
      if (basic(v)) b.push_back(v);
    return b;
  }
  // Column of variable v in [A | -I].
  std::vector<double> column(int v) const {
    std::vector<double> c(m(), 0.0);
    if (v < n()) {
      for (int k = a.beg[v]; k < a.beg[v + 1]; k++) c[a.ind[k]] += a.val[k];
    } else {
      c[v - n()] = -1.0;
    }
    return c;
  }
  // LU factors of the basis matrix (row permutation perm): factor once,
  // then every solve costs m^2.
  std::vector<int> fb;
  std::vector<std::vector<double>> LU;
  std::vector<int> perm;
  void factor() {
    fb = basis();
    const int k = m();
    if ((int)fb.size() != k) return;
    LU.assign(k, std::vector<double>(k));
    for (int p = 0; p < k; p++) {
      std::vector<double> c = column(fb[p]);
      for (int i = 0; i < k; i++) LU[i][p] = c[i];
    }
    perm.resize(k);
    for (int i = 0; i < k; i++) perm[i] = i;
    for (int c = 0; c < k; c++) {
      int piv = c;
      for (int i = c + 1; i < k; i++)
        if (std::fabs(LU[i][c]) > std::fabs(LU[piv][c])) piv = i;
      std::swap(LU[c], LU[piv]);
      std::swap(perm[c], perm[piv]);
      for (int i = c + 1; i < k; i++) {
        if (LU[i][c] == 0 || LU[c][c] == 0) continue;
        const double f = LU[i][c] / LU[c][c];
        LU[i][c] = f;
        for (int q = c + 1; q < k; q++) LU[i][q] -= f * LU[c][q];
      }
    }
  }
  // B z = r, or B^T z = r.
  std::vector<double> solve(const std::vector<double> &r, bool transposed) const {
    const int k = m();
    std::vector<double> z(k);
    if (!transposed) {
      for (int i = 0; i < k; i++) {
        double s = r[perm[i]];
        for (int q = 0; q < i; q++) s -= LU[i][q] * z[q];
        z[i] = s;
      }
      for (int i = k - 1; i >= 0; i--) {
        double s = z[i];
        for (int q = i + 1; q < k; q++) s -= LU[i][q] * z[q];
        z[i] = s / LU[i][i];
      }
      return z;
    }
    // B^T = U^T L^T P: solve U^T w = r, L^T v = w, z = P^T v.
    std::vector<double> w(k);
    for (int i = 0; i < k; i++) {
      double s = r[i];
      for (int q = 0; q < i; q++) s -= LU[q][i] * w[q];
      w[i] = s / LU[i][i];
    }
    for (int i = k - 1; i >= 0; i--) {
      double s = w[i];
      for (int q = i + 1; q < k; q++) s -= LU[q][i] * w[q];
      w[i] = s;
    }
    for (int i = 0; i < k; i++) z[perm[i]] = w[i];
    return z;
  }

  // Largest bound violation of the basic solution of the current data.
  double primal_violation() const {
    const std::vector<int> &b = fb;
    if ((int)b.size() != m()) return INFINITY;
    std::vector<double> val(n() + m(), 0.0), r(m(), 0.0);
    for (int v = 0; v < n() + m(); v++) {
      if (basic(v)) continue;
      val[v] = nonbasic_value(v);
      if (val[v] == 0) continue;
      std::vector<double> c = column(v);
      for (int i = 0; i < m(); i++) r[i] -= c[i] * val[v];
    }
    std::vector<double> z = solve(r, false);
    for (int p = 0; p < m(); p++) val[b[p]] = z[p];
    double worst = 0;
    for (int v = 0; v < n() + m(); v++) {
      if (lo[v] > -LP_INFBOUND) worst = std::max(worst, lo[v] - val[v]);
      if (up[v] < LP_INFBOUND) worst = std::max(worst, val[v] - up[v]);
    }
    return worst;
  }

  // Largest reduced-cost sign violation (minimization form) of the basis
  // for the current costs. Fixed variables take any sign.
  double dual_violation() const {
    const std::vector<int> &b = fb;
    if ((int)b.size() != m()) return INFINITY;
    std::vector<double> cb(m());
    for (int p = 0; p < m(); p++) cb[p] = cost[b[p]];
    const std::vector<double> y = solve(cb, true);
    double worst = 0;
    for (int v = 0; v < n() + m(); v++) {
      if (basic(v) || up[v] - lo[v] < 1e-10) continue;
      const std::vector<double> c = column(v);
      double d = cost[v];
      for (int i = 0; i < m(); i++) d -= c[i] * y[i];
      const bool has_lo = lo[v] > -LP_INFBOUND, has_up = up[v] < LP_INFBOUND;
      if (!has_lo && !has_up) worst = std::max(worst, std::fabs(d));
      else if (at_upper(v) || !has_lo) worst = std::max(worst, d);
      else worst = std::max(worst, -d);
    }
    return worst;
  }
};
