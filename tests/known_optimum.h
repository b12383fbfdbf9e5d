// LPs whose optimum is known by construction and is not a vertex, for the
// tests of the routines that turn an interior or face-centred optimal point
// into an optimal basis (crossover) and of the solution quality measures.
//
// The generator picks a sparse matrix A, a primal point x* with more than m
// columns strictly inside their bounds, row duals y* and reduced costs d* that
// are 0 on those columns, > 0 on columns at their lower bound and < 0 at their
// upper bound. The right-hand sides come from A x* (senses L, G, E, R, each row
// active or not as its dual allows) and the objective is c = A'y* + d*, so the
// optimality conditions hold exactly and c'x* is the optimal objective. All
// numbers are small multiples of 1/4 with integer coefficients, so b, c and
// c'x* are exact in double precision.
//
// The hand-made models sit at the midpoint of two optimal vertices (a face of
// optimal points), e.g. min -x1-x2 with x1+x2 <= 4, 0 <= x <= 3, from (2, 2).
//
// Header-only; the arrays are laid out for ZRVcopylp and ZRVcopystart, and
// the slacks and duals follow the library's conventions (slack b - Ax, for a
// ranged row Ax - b; reduced cost c - A'pi).
#pragma once

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "zarno.h"

struct KnownOptimumLp {
  std::string name;
  int cols = 0, rows = 0;
  int objsen = 1;  // always minimisation
  std::vector<double> obj, rhs, rng, lb, ub;
  std::vector<char> sense;
  std::vector<int> beg, cnt, ind;
  std::vector<double> val;
  // The known optimal point: column values, row slacks, row duals and reduced
  // costs, and its objective c'x*.
  std::vector<double> x, slack, pi, dj;
  double objval = 0.0;
  int interior = 0;  // columns strictly inside their bounds at x*

  // Loads the model into lp (ZRVcopylp); answers the status. (The exported
  // copies take non-const arrays; they do not write them.)
  int copy_to(ZRVENVptr env, ZRVLPptr lp) {
    return ZRVcopylp(env, lp, cols, rows, objsen, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(),
                     ind.data(), val.data(), lb.data(), ub.data(), rng.data());
  }
  // Installs x*, its slacks, y* and d* as the start, without statuses.
  int copy_start(ZRVENVptr env, ZRVLPptr lp) {
    return ZRVcopystart(env, lp, nullptr, nullptr, x.data(), slack.data(), dj.data(), pi.data());
  }
};

// Fills slack, dj and objval of a model whose data, x and pi are set, and
// counts the columns strictly inside their bounds.
inline void known_optimum_complete(KnownOptimumLp *lp) {
  const int n = lp->cols, m = lp->rows;
  std::vector<double> act(m, 0.0);
  lp->dj = lp->obj;
  for (int j = 0; j < n; ++j)
    for (int q = lp->beg[j]; q < lp->beg[j] + lp->cnt[j]; ++q) {
      act[lp->ind[q]] += lp->val[q] * lp->x[j];
      lp->dj[j] -= lp->val[q] * lp->pi[lp->ind[q]];
    }
  lp->slack.assign(m, 0.0);
  for (int i = 0; i < m; ++i) lp->slack[i] = lp->sense[i] == 'R' ? act[i] - lp->rhs[i] : lp->rhs[i] - act[i];
  lp->objval = 0.0;
  lp->interior = 0;
  for (int j = 0; j < n; ++j) {
    lp->objval += lp->obj[j] * lp->x[j];
    if (lp->x[j] > lp->lb[j] && lp->x[j] < lp->ub[j]) ++lp->interior;
  }
}

struct KnownOptimumShape {
  int rows = 3, cols = 4;
  unsigned seed = 1;
  int per_col = 3;      // nonzeros per column (at most rows)
  int interior = -1;    // columns strictly inside their bounds; -1: about m + m/4 + 1
  bool ranges = true;   // use R rows besides L, G, E
  double degenerate = 0.1;  // share of bound and row duals that are 0 though active
};

// A random LP with a known non-vertex optimum (cols > rows is required).
inline KnownOptimumLp known_optimum_lp(const KnownOptimumShape &s) {
  const double inf = 1e20;
  KnownOptimumLp lp;
  const int m = s.rows, n = s.cols;
  lp.name = "gen" + std::to_string(m) + "x" + std::to_string(n) + "s" + std::to_string(s.seed);
  lp.rows = m;
  lp.cols = n;
  std::mt19937 rng(s.seed);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto chance = [&](double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(rng) < p; };
  auto quarter = [&](int lo, int hi) { return uniform(lo, hi) / 4.0; };

  // Matrix: per_col distinct rows per column, column j < m also covers row j
  // so that no row is empty.
  const int k = std::max(1, std::min(s.per_col, m));
  for (int j = 0; j < n; ++j) {
    lp.beg.push_back(static_cast<int>(lp.ind.size()));
    std::vector<int> rows;
    if (j < m) rows.push_back(j);
    while (static_cast<int>(rows.size()) < k) {
      const int i = uniform(0, m - 1);
      if (std::find(rows.begin(), rows.end(), i) == rows.end()) rows.push_back(i);
    }
    for (int i : rows) {
      int v = 0;
      while (v == 0) v = uniform(-4, 4);
      lp.ind.push_back(i);
      lp.val.push_back(v);
    }
    lp.cnt.push_back(static_cast<int>(rows.size()));
  }

  // Columns: the first `interior` of a random order lie strictly inside.
  int interior = s.interior >= 0 ? s.interior : m + m / 4 + 1;
  interior = std::min(std::max(interior, std::min(m + 1, n)), n);
  std::vector<int> order(n);
  for (int j = 0; j < n; ++j) order[j] = j;
  std::shuffle(order.begin(), order.end(), rng);
  lp.x.assign(n, 0.0);
  lp.lb.assign(n, 0.0);
  lp.ub.assign(n, inf);
  std::vector<double> d(n, 0.0);
  for (int r = 0; r < n; ++r) {
    const int j = order[r];
    const double x = quarter(-20, 20);
    lp.x[j] = x;
    if (r < interior) {
      switch (uniform(0, 4)) {
        case 0: lp.lb[j] = -inf; lp.ub[j] = inf; break;
        case 1: lp.lb[j] = x - quarter(1, 12); lp.ub[j] = inf; break;
        case 2: lp.lb[j] = -inf; lp.ub[j] = x + quarter(1, 12); break;
        default: lp.lb[j] = x - quarter(1, 12); lp.ub[j] = x + quarter(1, 12); break;
      }
      continue;
    }
    const double mag = chance(s.degenerate) ? 0.0 : quarter(1, 12);
    switch (uniform(0, 4)) {
      case 0:  // fixed: any reduced cost
        lp.lb[j] = lp.ub[j] = x;
        d[j] = chance(0.5) ? mag : -mag;
        break;
      case 1: case 2:  // at lower
        lp.lb[j] = x;
        lp.ub[j] = chance(0.5) ? inf : x + quarter(1, 12);
        d[j] = mag;
        break;
      default:  // at upper
        lp.ub[j] = x;
        lp.lb[j] = chance(0.5) ? -inf : x - quarter(1, 12);
        d[j] = -mag;
        break;
    }
  }

  // Rows: a sense, then active or not, and a dual of the sign it allows.
  std::vector<double> act(m, 0.0);
  for (int j = 0; j < n; ++j)
    for (int q = lp.beg[j]; q < lp.beg[j] + lp.cnt[j]; ++q) act[lp.ind[q]] += lp.val[q] * lp.x[j];
  lp.sense.assign(m, 'E');
  lp.rhs.assign(m, 0.0);
  lp.rng.assign(m, 0.0);
  lp.pi.assign(m, 0.0);
  for (int i = 0; i < m; ++i) {
    const double mag = chance(s.degenerate) ? 0.0 : quarter(1, 12);
    const bool active = chance(0.7);
    const double gap = quarter(1, 12);
    switch (uniform(0, s.ranges ? 3 : 2)) {
      case 0:
        lp.sense[i] = 'L';
        lp.rhs[i] = active ? act[i] : act[i] + gap;
        lp.pi[i] = active ? -mag : 0.0;
        break;
      case 1:
        lp.sense[i] = 'G';
        lp.rhs[i] = active ? act[i] : act[i] - gap;
        lp.pi[i] = active ? mag : 0.0;
        break;
      case 2:
        lp.sense[i] = 'E';
        lp.rhs[i] = act[i];
        lp.pi[i] = chance(0.5) ? mag : -mag;
        break;
      default: {
        // Range [lo, hi] with Ax at lo (dual >= 0), at hi (<= 0) or inside (0);
        // stored either as b = lo, r > 0 or as b = hi, r < 0.
        lp.sense[i] = 'R';
        const int where = active ? uniform(0, 1) : 2;
        const double width = quarter(1, 12);
        double lo = act[i], hi = act[i];
        if (where == 0) hi = lo + width;
        else if (where == 1) lo = hi - width;
        else { lo = act[i] - gap; hi = act[i] + gap; }
        lp.pi[i] = where == 0 ? mag : where == 1 ? -mag : 0.0;
        if (chance(0.5)) { lp.rhs[i] = lo; lp.rng[i] = hi - lo; }
        else { lp.rhs[i] = hi; lp.rng[i] = lo - hi; }
        break;
      }
    }
  }

  // c = A'y* + d*.
  lp.obj = d;
  for (int j = 0; j < n; ++j)
    for (int q = lp.beg[j]; q < lp.beg[j] + lp.cnt[j]; ++q) lp.obj[j] += lp.val[q] * lp.pi[lp.ind[q]];
  known_optimum_complete(&lp);
  return lp;
}

// A small model from dense rows, its optimal point x and duals pi.
inline KnownOptimumLp known_optimum_dense(const std::string &name, const std::vector<std::vector<double>> &a,
                                          const std::vector<char> &sense, const std::vector<double> &rhs,
                                          const std::vector<double> &rng, const std::vector<double> &obj,
                                          const std::vector<double> &lb, const std::vector<double> &ub,
                                          const std::vector<double> &x, const std::vector<double> &pi) {
  KnownOptimumLp lp;
  lp.name = name;
  lp.rows = static_cast<int>(a.size());
  lp.cols = static_cast<int>(obj.size());
  for (int j = 0; j < lp.cols; ++j) {
    lp.beg.push_back(static_cast<int>(lp.ind.size()));
    for (int i = 0; i < lp.rows; ++i)
      if (a[i][j] != 0.0) {
        lp.ind.push_back(i);
        lp.val.push_back(a[i][j]);
      }
    lp.cnt.push_back(static_cast<int>(lp.ind.size()) - lp.beg[j]);
  }
  lp.sense = sense;
  lp.rhs = rhs;
  lp.rng = rng;
  lp.obj = obj;
  lp.lb = lb;
  lp.ub = ub;
  lp.x = x;
  lp.pi = pi;
  known_optimum_complete(&lp);
  return lp;
}

// Degenerate models started at the midpoint of two optimal vertices.
inline std::vector<KnownOptimumLp> known_optimum_midpoint_models() {
  const double inf = 1e20;
  std::vector<KnownOptimumLp> out;
  // min -x1-x2, x1+x2 <= 4, 0 <= x <= 3: optimal vertices (1,3), (3,1).
  out.push_back(known_optimum_dense("midpoint_le", {{1, 1}}, {'L'}, {4}, {0}, {-1, -1}, {0, 0}, {3, 3}, {2, 2}, {-1}));
  // min x1+x2, x1+x2 >= 2, 0 <= x <= 2: vertices (0,2), (2,0).
  out.push_back(known_optimum_dense("midpoint_ge", {{1, 1}}, {'G'}, {2}, {0}, {1, 1}, {0, 0}, {2, 2}, {1, 1}, {1}));
  // min -x1-x2-x3, x1+x2 in [1,4], x2+x3 = 3, 0 <= x <= 3: optimal x1 = 3,
  // x2 in [0,1], x3 = 3-x2; started at x2 = 1/2.
  out.push_back(known_optimum_dense("midpoint_range", {{1, 1, 0}, {0, 1, 1}}, {'R', 'E'}, {1, 3}, {3, 0},
                                    {-1, -1, -1}, {0, 0, 0}, {3, 3, 3}, {3, 0.5, 2.5}, {0, -1}));
  // min x1+x2, x1+x2 = 1, x1-x2 >= -1, x >= 0: vertices (0,1), (1,0); the
  // second row is slack at the start (1/2, 1/2).
  out.push_back(known_optimum_dense("midpoint_eq", {{1, 1}, {1, -1}}, {'E', 'G'}, {1, -1}, {0, 0}, {1, 1},
                                    {0, 0}, {inf, inf}, {0.5, 0.5}, {1, 0}));
  return out;
}
