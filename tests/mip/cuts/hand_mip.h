// Small pure integer MIPs written out for the root-LP kernel: their rows,
// an enumeration of the integer points of their box and the optimum found
// by it (the fact the separator tests check cuts against).
#pragma once
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "test_tmp.h"
#include "zarno.h"

struct HandMipRow {
  std::vector<std::pair<int, double>> terms;
  char sense;
  double rhs;
};

// A pure integer MIP over a small box, written to a file the root-LP
// kernel reads.
struct HandMip {
  std::string name;
  int objsense;  // 1 minimise, -1 maximise
  std::vector<double> obj, lb, ub;
  std::string ctype;
  std::vector<HandMipRow> rows;

  bool feasible(const std::vector<double> &x) const {
    for (const HandMipRow &r : rows) {
      double a = 0;
      for (auto [j, v] : r.terms) a += v * x[j];
      if ((r.sense == 'L' && a > r.rhs + 1e-9) || (r.sense == 'G' && a < r.rhs - 1e-9) ||
          (r.sense == 'E' && std::fabs(a - r.rhs) > 1e-9))
        return false;
    }
    return true;
  }
  // Calls f at every integer point of the box that satisfies the rows.
  void each_point(const std::function<void(const std::vector<double> &)> &f) const {
    std::vector<double> x(lb);
    const size_t n = x.size();
    while (true) {
      if (feasible(x)) f(x);
      size_t j = 0;
      while (j < n && x[j] + 1 > ub[j] + 1e-9) x[j] = lb[j], ++j;  // the next integer leaves the box
      if (j == n) return;
      x[j] += 1;
    }
  }
  // The feasible integer points of the box.
  std::vector<std::vector<double>> points() const {
    std::vector<std::vector<double>> out;
    each_point([&](const std::vector<double> &x) { out.push_back(x); });
    return out;
  }
  double optimum() const {
    double best = objsense * 1e75;
    each_point([&](const std::vector<double> &x) {
      double z = 0;
      for (size_t j = 0; j < x.size(); ++j) z += obj[j] * x[j];
      if (objsense * z < objsense * best) best = z;
    });
    return best;
  }
};

// max y: -x + y <= 1, 3x + 2y <= 12, 2x + 3y <= 12; LP optimum (2.4, 2.4),
// integer optimum 2.
inline HandMip triangle() {
  return {"triangle", -1, {0, 1}, {0, 0}, {5, 5}, "II", {{{{0, -1}, {1, 1}}, 'L', 1},
                                                           {{{0, 3}, {1, 2}}, 'L', 12},
                                                           {{{0, 2}, {1, 3}}, 'L', 12}}};
}

// A knapsack with two set rows over binaries and a general integer.
inline HandMip packing() {
  return {"packing",
          -1,
          {5, 4, 3, 3, 2},
          {0, 0, 0, 0, 0},
          {1, 1, 1, 1, 3},
          "BBBBI",
          {{{{0, 1}, {1, 1}}, 'L', 1},
           {{{2, 1}, {3, 1}}, 'E', 1},
           {{{0, 3}, {1, 2}, {2, 2}, {3, 3}, {4, 2}}, 'L', 6.5},
           {{{1, 1}, {4, 1}}, 'G', 0.5}}};
}

// A covering model: min 3x0 + 2x1 + 4x2 with 2x0 + x1 + 3x2 >= 4.5 and
// x0 + 2x1 + x2 >= 3.5 over [0, 4].
inline HandMip covering() {
  return {"covering", 1, {3, 2, 4}, {0, 0, 0}, {4, 4, 4}, "III",
          {{{{0, 2}, {1, 1}, {2, 3}}, 'G', 4.5}, {{{0, 1}, {1, 2}, {2, 1}}, 'G', 3.5}}};
}

// Writes the model to a file of the test directory and returns its path
// ("" when it could not be written); the suffix picks the format (".lp"
// keeps a maximisation as it is).
inline std::string hand_mip_write(ZRVENVptr env, const HandMip &mip, const std::string &prefix,
                                  const std::string &suffix = ".mps") {
  int st = 0;
  ZRVLPptr p = ZRVcreateprob(env, &st, mip.name.c_str());
  if (!p) return "";
  HandMip m = mip;
  const int n = int(m.obj.size());
  bool ok = ZRVnewcols(env, p, n, m.obj.data(), m.lb.data(), m.ub.data(), m.ctype.data(), nullptr) == 0;
  for (HandMipRow &r : m.rows) {
    std::vector<int> ind;
    std::vector<double> val;
    for (auto [j, a] : r.terms) ind.push_back(j), val.push_back(a);
    int beg = 0;
    ok = ok && ZRVaddrows(env, p, 0, 1, int(ind.size()), &r.rhs, &r.sense, &beg, ind.data(), val.data(), nullptr,
                          nullptr) == 0;
  }
  ok = ok && ZRVchgobjsen(env, p, mip.objsense) == 0;
  const std::string path = test_tmp_path(prefix + mip.name + suffix);
  ok = ok && ZRVwriteprob(env, p, path.c_str(), nullptr) == 0;
  ZRVfreeprob(env, &p);
  return ok ? path : "";
}
