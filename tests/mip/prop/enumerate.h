// Small random MIPs for the propagation tests: a dense model with the work
// record the engine sees of it, and a brute-force check of a propagated box
// against every point of the starting box (integer points enumerated, the
// two continuous columns' ranges by elimination).
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "mip/prop/bound_change_queueing.h"
#include "mip/prop/bound_propagation.h"
#include "mip/run/propagation_view.h"

namespace enumtest {

constexpr double kInf = 1e20;

// A small MIP given densely, and the work record the engine sees of it.
struct Model {
  int n = 0, m = 0;
  std::vector<char> ctype;
  std::vector<double> lb, ub;          // the box propagation starts from
  std::vector<double> glb, gub;        // global bounds (row ranges are taken over them)
  std::vector<std::vector<double>> a;  // m x n
  std::vector<char> sense;
  std::vector<double> rhs;
  std::vector<double> c;  // minimised
  double cutoff = 1e75;
  std::vector<char> sos_type;
  std::vector<std::vector<int>> sos;

  // Built views.
  std::vector<int64_t> cbeg, cend, rbeg, rend, sbeg, csbeg;
  std::vector<int32_t> crow, rcol, scol, cslist, ocol;
  std::vector<double> cval, rval, ranges, oval;
  std::vector<int32_t> items, marks;
  PropWork w{};

  // Binaries first by decreasing |a|, then integers likewise, then the rest.
  void order(std::vector<std::pair<int32_t, double>> &e) const {
    auto cls = [&](int32_t j) { return ctype[j] == 'B' ? 0 : ctype[j] == 'C' ? 2 : 1; };
    std::stable_sort(e.begin(), e.end(), [&](const auto &x, const auto &y) {
      if (cls(x.first) != cls(y.first)) return cls(x.first) < cls(y.first);
      if (cls(x.first) == 2) return false;
      return std::fabs(x.second) > std::fabs(y.second);
    });
  }
  double range_of(const std::vector<std::pair<int32_t, double>> &e) const {
    double r = 0;
    for (auto [j, v] : e) {
      if (glb[j] <= -kInf || gub[j] >= kInf) return kInf;
      r = std::max(r, std::fabs(v) * (gub[j] - glb[j]));
    }
    return std::min(r, kInf);
  }
  void build() {
    cbeg.assign(n, 0), cend.assign(n, 0), crow.clear(), cval.clear();
    for (int j = 0; j < n; ++j) {
      cbeg[j] = static_cast<int64_t>(crow.size());
      for (int i = 0; i < m; ++i)
        if (a[i][j] != 0) crow.push_back(i), cval.push_back(a[i][j]);
      cend[j] = static_cast<int64_t>(crow.size());
    }
    rbeg.assign(m + 1, 0), rend.assign(m, 0), rcol.clear(), rval.clear(), ranges.assign(m, 0);
    for (int i = 0; i < m; ++i) {
      std::vector<std::pair<int32_t, double>> e;
      for (int j = 0; j < n; ++j)
        if (a[i][j] != 0) e.push_back({j, a[i][j]});
      order(e);
      rbeg[i] = static_cast<int64_t>(rcol.size());
      for (auto [j, v] : e) rcol.push_back(j), rval.push_back(v);
      rend[i] = static_cast<int64_t>(rcol.size());
      ranges[i] = range_of(e);
    }
    rbeg[m] = static_cast<int64_t>(rcol.size());
    std::vector<std::pair<int32_t, double>> o;
    for (int j = 0; j < n; ++j)
      if (c[j] != 0) o.push_back({j, c[j]});
    order(o);
    ocol.clear(), oval.clear();
    for (auto [j, v] : o) ocol.push_back(j), oval.push_back(v);
    sbeg.assign(sos.size() + 1, 0), scol.clear();
    std::vector<std::vector<int32_t>> of(n);
    for (size_t s = 0; s < sos.size(); ++s) {
      sbeg[s] = static_cast<int64_t>(scol.size());
      for (int j : sos[s]) scol.push_back(j), of[j].push_back(static_cast<int32_t>(s));
    }
    sbeg[sos.size()] = static_cast<int64_t>(scol.size());
    csbeg.assign(n + 1, 0), cslist.clear();
    for (int j = 0; j < n; ++j) {
      csbeg[j] = static_cast<int64_t>(cslist.size());
      for (int32_t s : of[j]) cslist.push_back(s);
    }
    csbeg[n] = static_cast<int64_t>(cslist.size());

    w = PropWork{};
    w.row_count = m, w.col_count = n;
    w.col_begin = cbeg.data(), w.col_end = cend.data(), w.col_rows = crow.data(), w.col_values = cval.data();
    w.row_begin = rbeg.data(), w.row_end = rend.data(), w.row_cols = rcol.data(), w.row_values = rval.data();
    w.row_senses = sense.data(), w.row_rhs = rhs.data(), w.row_ranges = ranges.data();
    w.col_types = ctype.data();
    w.sos_count = static_cast<int32_t>(sos.size());
    if (!sos.empty()) {
      w.sos_begin = sbeg.data(), w.sos_cols = scol.data(), w.sos_types = sos_type.data();
      w.col_sos_begin = csbeg.data(), w.col_sos_list = cslist.data();
    }
    w.obj = c.data(), w.obj_sense = 1.0, w.obj_offset = 0.0;
    w.obj_cols = ocol.data(), w.obj_values = oval.data(), w.obj_nnz = static_cast<int64_t>(ocol.size());
    w.obj_range = range_of(o);
    w.qobj_separable = 1;
    w.lower = lb.data(), w.upper = ub.data();
    const int64_t need = prop_item_count(&w);
    items.assign(static_cast<size_t>(std::max<int64_t>(need, 1)), 0);
    marks.assign(items.size(), 0);
  }
  PropRunView run(int64_t size_override = -1) {
    PropRunView v{};
    v.cutoff = cutoff;
    v.glob_lb = glb.data(), v.glob_ub = gub.data();
    v.row_items = items.data(), v.row_marks = marks.data();
    v.row_size = size_override >= 0 ? size_override : static_cast<int64_t>(items.size());
    v.tol = 1e-6;
    return v;
  }
};

// ---------------------------------------------------------------------------
// Brute force: the integer points of a box, and for each the range of the
// two continuous columns over the rows (Fourier-Motzkin in two variables).

struct Half {  // p*y1 + q*y2 <= r
  double p, q, r;
};

// Range of y1 over the halfplanes (y2 eliminated); false when empty.
inline bool range_first(const std::vector<Half> &hs, double *lo, double *hi) {
  std::vector<std::pair<double, double>> one;  // p*y1 <= r
  std::vector<const Half *> pos, neg;
  for (const Half &h : hs) {
    if (h.q > 0) pos.push_back(&h);
    else if (h.q < 0) neg.push_back(&h);
    else one.push_back({h.p, h.r});
  }
  for (const Half *P : pos)
    for (const Half *N : neg) one.push_back({P->p * -N->q + N->p * P->q, P->r * -N->q + N->r * P->q});
  *lo = -kInf, *hi = kInf;
  for (auto [p, r] : one) {
    if (p > 0) *hi = std::min(*hi, r / p);
    else if (p < 0) *lo = std::max(*lo, r / p);
    else if (r < -1e-9) return false;
  }
  return *lo <= *hi + 1e-9;
}

struct Checker {
  const Model &M;
  std::vector<int> ints, conts;
  explicit Checker(const Model &m) : M(m) {
    for (int j = 0; j < M.n; ++j) (M.ctype[j] == 'C' ? conts : ints).push_back(j);
  }
  bool sos_ok(const std::vector<double> &x) const {
    for (size_t s = 0; s < M.sos.size(); ++s) {
      std::vector<int> nz;
      for (size_t k = 0; k < M.sos[s].size(); ++k)
        if (x[M.sos[s][k]] != 0) nz.push_back(static_cast<int>(k));
      if (M.sos_type[s] == '1' && nz.size() > 1) return false;
      if (M.sos_type[s] == '2' && (nz.size() > 2 || (nz.size() == 2 && nz[1] != nz[0] + 1))) return false;
    }
    return true;
  }
  // The halfplanes on the continuous columns (y1, y2) for integer part x,
  // inside the continuous box [cl, cu], with obj <= cutoff - 1e-7.
  std::vector<Half> halves(const std::vector<double> &x, const std::vector<double> &cl,
                           const std::vector<double> &cu) const {
    std::vector<Half> hs;
    auto coef = [&](const std::vector<double> &row, int k) { return k < (int)conts.size() ? row[conts[k]] : 0.0; };
    auto add = [&](const std::vector<double> &row, char s, double b) {
      double rest = b;
      for (int j : ints) rest -= row[j] * x[j];
      const double p = coef(row, 0), q = coef(row, 1);
      if (s == 'L' || s == 'E') hs.push_back({p, q, rest});
      if (s == 'G' || s == 'E') hs.push_back({-p, -q, -rest});
    };
    for (int i = 0; i < M.m; ++i) add(M.a[i], M.sense[i], M.rhs[i]);
    if (M.cutoff < 1e75) add(M.c, 'L', M.cutoff - 1e-7);
    for (size_t k = 0; k < conts.size(); ++k) {
      const double e1 = k == 0 ? 1 : 0, e2 = k == 1 ? 1 : 0;
      if (cu[k] < kInf) hs.push_back({e1, e2, cu[k]});
      if (cl[k] > -kInf) hs.push_back({-e1, -e2, -cl[k]});
    }
    return hs;
  }
  // Calls f(x, y-ranges) for every point of the integer box [lb, ub] that
  // admits continuous values (in the given continuous box).
  template <class F> void each_feasible(const std::vector<double> &lb, const std::vector<double> &ub, F f) const {
    std::vector<double> x(M.n, 0.0), cl, cu;
    for (int j : conts) cl.push_back(lb[j]), cu.push_back(ub[j]);
    for (int j : ints) {
      if (lb[j] > ub[j]) return;
      x[j] = lb[j];
    }
    for (;;) {
      if (sos_ok(x)) {
        std::vector<Half> hs = halves(x, cl, cu);
        double lo[2] = {0, 0}, hi[2] = {0, 0};
        bool ok = range_first(hs, &lo[0], &hi[0]);
        if (ok) {
          std::vector<Half> sw;
          for (const Half &h : hs) sw.push_back({h.q, h.p, h.r});
          ok = range_first(sw, &lo[1], &hi[1]);
        }
        if (ok) f(x, lo, hi);
      }
      size_t k = 0;
      for (; k < ints.size(); ++k) {
        const int j = ints[k];
        if (x[j] < ub[j]) {
          x[j] += 1;
          break;
        }
        x[j] = lb[j];
      }
      if (k == ints.size()) return;
    }
  }
};

inline Model random_model(std::mt19937 &g) {
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
  Model M;
  const int ni = uni(1, 8), nc = uni(0, 2);
  M.n = ni + nc;
  M.m = uni(1, 5);
  int64_t points = 1;
  for (int j = 0; j < M.n; ++j) {
    if (j >= ni) {
      M.ctype.push_back('C');
      const bool finite = uni(0, 3) == 0;
      M.glb.push_back(finite ? uni(-3, 0) : -kInf);
      M.gub.push_back(finite ? uni(1, 4) : kInf);
      continue;
    }
    if (uni(0, 1)) {
      M.ctype.push_back('B');
      M.glb.push_back(0), M.gub.push_back(1);
      points *= 2;
      continue;
    }
    M.ctype.push_back('I');
    int lo = uni(-3, 4), hi = uni(lo, std::min(4, lo + (points > 256 ? 1 : 4)));
    M.glb.push_back(lo), M.gub.push_back(hi);
    points *= hi - lo + 1;
  }
  M.a.assign(M.m, std::vector<double>(M.n, 0.0));
  for (int i = 0; i < M.m; ++i) {
    for (int j = 0; j < M.n; ++j)
      if (uni(0, 2) > 0) M.a[i][j] = uni(-4, 4);
    const int s = uni(0, 5);
    M.sense.push_back(s < 3 ? 'L' : s < 5 ? 'G' : 'E');
    M.rhs.push_back(uni(-4, 6));
  }
  for (int j = 0; j < M.n; ++j) M.c.push_back(uni(0, 2) ? uni(-3, 3) : 0);
  // Continuous columns without a finite bound must not make every row
  // unbounded in the objective's direction: give them a cost of 0 half of the time.
  if (uni(0, 1)) M.cutoff = uni(-8, 8) + 0.5;
  if (ni >= 3 && uni(0, 2) == 0) {
    const int len = uni(3, std::min(ni, 5));
    std::vector<int> members;
    for (int k = 0; k < len; ++k) members.push_back(k);
    M.sos.push_back(members);
    M.sos_type.push_back(uni(0, 1) ? '1' : '2');
  }
  M.lb = M.glb, M.ub = M.gub;
  return M;
}

// Every feasible point of the starting box below the cutoff lies in the
// propagated box; an empty verdict means no such point exists.
inline void check_sound(const Model &start, const Model &after, int infeasible, uint32_t seed, const char *what) {
  Checker ck(start);
  int64_t feasible = 0;
  ck.each_feasible(start.lb, start.ub, [&](const std::vector<double> &x, const double *lo, const double *hi) {
    ++feasible;
    if (infeasible) return;
    for (int j : ck.ints)
      ASSERT_TRUE(x[j] >= after.lb[j] - 1e-9 && x[j] <= after.ub[j] + 1e-9)
          << what << " seed " << seed << ": integer column " << j << " = " << x[j] << " cut off by ["
          << after.lb[j] << ", " << after.ub[j] << "]";
    for (size_t k = 0; k < ck.conts.size(); ++k) {
      const int j = ck.conts[k];
      ASSERT_LE(after.lb[j], std::max(lo[k], -kInf) + 1e-7) << what << " seed " << seed << ": column " << j;
      ASSERT_GE(after.ub[j], std::min(hi[k], kInf) - 1e-7) << what << " seed " << seed << ": column " << j;
    }
  });
  if (infeasible) EXPECT_EQ(feasible, 0) << what << " seed " << seed << ": an empty verdict on a box with points";
}


}  // namespace enumtest
