// The bound-propagation engine on small hand-built boxes: soundness against
// brute-force enumeration of random small MIPs (no feasible point below the
// cutoff is ever cut off, every empty verdict is truly empty), the special
// ordered set rule, the objective bound and the work limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "mip/prop/colchange.h"
#include "mip/prop/propagate.h"
#include "mip/propview.h"
#include "mip/rcfix.h"

namespace {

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

int propagate(Model &M, const PropCallArgs &args, PropCallResult *res, const ReducedCostRow *rc = nullptr) {
  PropRunView v = M.run();
  v.rc_row = rc;
  return prop_propagate_view(nullptr, &v, &M.w, &args, res);
}

PropCallArgs call(int32_t type, const int32_t *cols = nullptr, const char *dirs = nullptr, int32_t count = 0) {
  PropCallArgs a{};
  a.type = type, a.cols = cols, a.dirs = dirs, a.count = count;
  return a;
}

// ---------------------------------------------------------------------------
// Brute force: the integer points of a box, and for each the range of the
// two continuous columns over the rows (Fourier-Motzkin in two variables).

struct Half {  // p*y1 + q*y2 <= r
  double p, q, r;
};

// Range of y1 over the halfplanes (y2 eliminated); false when empty.
bool range_first(const std::vector<Half> &hs, double *lo, double *hi) {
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

Model random_model(std::mt19937 &g) {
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
void check_sound(const Model &start, const Model &after, int infeasible, uint32_t seed, const char *what) {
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

TEST(PropagateEngine, RandomSmallMipsKeepEveryFeasiblePoint) {
  int64_t empties = 0, tightenings = 0;
  for (uint32_t seed = 1; seed <= 2500; ++seed) {
    std::mt19937 g(seed);
    Model M = random_model(g);
    M.build();
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
    const int mode = seed % 5;
    PropCallResult res{};
    if (mode == 0 || mode == 1) {
      // All rows from the global box (type 3, or type 2 with all rows).
      Model start = M;
      PropCallArgs a = call(mode == 0 ? PROP_ALL_ROWS : PROP_FROM_CHANGES);
      a.all_rows = 1;
      const int bad = propagate(M, a, &res);
      check_sound(start, M, bad, seed, mode == 0 ? "all rows" : "type 2, all rows");
      empties += bad, tightenings += res.tightened;
      continue;
    }
    // A branching: one integer column's bound moved, from the global box
    // (type 2 finds it) or from the propagated parent box (type 1 from the
    // listed column, with or without a direction list).
    std::vector<int> ints;
    for (int j = 0; j < M.n; ++j)
      if (M.ctype[j] != 'C' && M.glb[j] < M.gub[j]) ints.push_back(j);
    if (ints.empty()) continue;
    if (mode == 4) {
      PropCallArgs a = call(PROP_ALL_ROWS);
      if (propagate(M, a, &res)) continue;  // the parent box is empty: nothing below it
    }
    const int32_t j = ints[uni(0, static_cast<int>(ints.size()) - 1)];
    if (M.lb[j] >= M.ub[j]) continue;
    const double split = M.lb[j] + uni(0, static_cast<int>(M.ub[j] - M.lb[j]) - 1);
    char dir = uni(0, 1) ? 'U' : 'D';
    if (dir == 'U') M.lb[j] = split + 1;
    else M.ub[j] = split;
    // The points that matter: those of the global box inside the branch.
    Model start = M;
    start.lb = M.glb, start.ub = M.gub;
    if (dir == 'U') start.lb[j] = split + 1;
    else start.ub[j] = split;
    const bool fixed_zero = M.lb[j] == 0 && M.ub[j] == 0;
    PropCallArgs a = call(mode == 2 ? PROP_FROM_CHANGES : PROP_FROM_LIST, &j, &dir, 1);
    if (mode == 3 && fixed_zero) a.dirs = nullptr;  // the branch fixed it at 0
    if (seed % 7 == 0) a.tick_budget = 1000;
    const int bad = propagate(M, a, &res);
    check_sound(start, M, bad, seed, mode == 2 ? "type 2 from changes" : "type 1 from the branch");
    empties += bad, tightenings += res.tightened;
    if (::testing::Test::HasFatalFailure()) return;
  }
  // The models are meant to exercise the rules, not to pass trivially.
  EXPECT_GT(empties, 100);
  EXPECT_GT(tightenings, 2000);
}

// ---------------------------------------------------------------------------
// Special ordered sets.

Model sos_model(char type, int members) {
  Model M;
  M.n = members, M.m = 0;
  M.ctype.assign(members, 'I');
  M.glb.assign(members, 0), M.gub.assign(members, 3);
  M.c.assign(members, 0);
  std::vector<int> s;
  for (int k = 0; k < members; ++k) s.push_back(k);
  M.sos.push_back(s);
  M.sos_type.push_back(type);
  M.lb = M.glb, M.ub = M.gub;
  return M;
}

TEST(PropagateEngine, SetMembersBeyondTheForcedOnesAreFixed) {
  struct Case {
    char type;
    std::vector<int> forced;  // positions raised to 1
    int infeasible;
    std::vector<int> free;    // positions left free afterwards
  } cases[] = {
      {'2', {3, 4}, 0, {3, 4}},
      {'2', {3, 5}, 1, {}},
      {'2', {3}, 0, {2, 3, 4}},
      {'1', {3}, 0, {3}},
      {'1', {2, 3}, 1, {}},
      {'2', {0}, 0, {0, 1}},
  };
  for (const Case &t : cases) {
    Model M = sos_model(t.type, 7);
    M.build();
    std::vector<int32_t> cols;
    std::vector<char> dirs;
    for (int p : t.forced) M.lb[p] = 1, cols.push_back(p), dirs.push_back('U');
    PropCallArgs a = call(PROP_FROM_LIST, cols.data(), dirs.data(), static_cast<int32_t>(cols.size()));
    a.tick_budget = 1000000;  // no work limit without rows
    std::vector<int32_t> up_marks(7, 0);
    a.upper_changed = up_marks.data();
    PropCallResult res{};
    const int bad = propagate(M, a, &res);
    ASSERT_EQ(bad, t.infeasible) << "type " << t.type << " forced at " << t.forced[0];
    if (bad) continue;
    for (int k = 0; k < 7; ++k) {
      const bool kept = std::find(t.free.begin(), t.free.end(), k) != t.free.end();
      EXPECT_EQ(M.ub[k], kept ? 3.0 : 0.0) << "type " << t.type << " member " << k;
      EXPECT_EQ(up_marks[k], kept ? 0 : 1);
    }
    EXPECT_EQ(res.tightened, 7 - static_cast<int64_t>(t.free.size()));
  }
}

// ---------------------------------------------------------------------------
// Objective bound and the cutoff row.

TEST(PropagateEngine, ObjectiveBoundOfTheBox) {
  // min x0 - 2 x1 + y, x0 in [1, 3], x1 in [0, 2], y in [0, inf).
  Model M;
  M.n = 3, M.m = 1;
  M.ctype = {'I', 'I', 'C'};
  M.glb = {1, 0, 0}, M.gub = {3, 2, kInf};
  M.a = {{1, 1, 0}};
  M.sense = {'L'}, M.rhs = {4};
  M.c = {1, -2, 1};
  M.lb = M.glb, M.ub = M.gub;
  M.build();
  PropCallResult res{};
  ASSERT_EQ(propagate(M, call(PROP_ALL_ROWS), &res), 0);
  EXPECT_DOUBLE_EQ(res.obj_bound, 1 - 4 + 0);

  // A column unbounded in the objective's direction: -1e20, unless the
  // reduced-cost row gives a finite value.
  M.c = {1, -2, -1};
  M.build();
  ASSERT_EQ(propagate(M, call(PROP_ALL_ROWS), &res), 0);
  EXPECT_EQ(res.obj_bound, -1e20);
  int32_t rc_cols[1] = {0};
  double rc_vals[1] = {2.0};
  ReducedCostRow rc{1, 5.0, rc_cols, rc_vals};
  ASSERT_EQ(propagate(M, call(PROP_ALL_ROWS), &res, &rc), 0);
  EXPECT_DOUBLE_EQ(res.obj_bound, 5.0 + 2.0 * 1);

  // An empty box: 1e75. x0 + x1 <= 4 with x0 >= 3 and x1 >= 2.
  M.lb[0] = 3, M.lb[1] = 2;
  EXPECT_EQ(propagate(M, call(PROP_ALL_ROWS), &res, &rc), 1);
  EXPECT_EQ(res.obj_bound, 1e75);
}

TEST(PropagateEngine, CutoffRowTightensOnlyBelowTheCutoff) {
  // min -x0 - x1 over binaries with x0 + x1 <= 2: a cutoff of -1.5 needs
  // both at 1; without a cutoff nothing moves.
  Model M;
  M.n = 2, M.m = 1;
  M.ctype = {'B', 'B'};
  M.glb = {0, 0}, M.gub = {1, 1};
  M.a = {{1, 1}};
  M.sense = {'L'}, M.rhs = {2};
  M.c = {-1, -1};
  M.lb = M.glb, M.ub = M.gub;
  M.build();
  PropCallResult res{};
  ASSERT_EQ(propagate(M, call(PROP_ALL_ROWS), &res), 0);
  EXPECT_EQ(res.tightened, 0);
  M.cutoff = -1.5;
  ASSERT_EQ(propagate(M, call(PROP_ALL_ROWS), &res), 0);
  EXPECT_EQ(M.lb[0], 1.0);
  EXPECT_EQ(M.lb[1], 1.0);
  EXPECT_EQ(res.changed, 1);
  M.cutoff = -2.5;
  M.lb = M.glb;
  EXPECT_EQ(propagate(M, call(PROP_ALL_ROWS), &res), 1);
}

// ---------------------------------------------------------------------------
// Limits.

// A chain x_{k+1} >= x_k + 1 over K integers whose rows also hold P
// binaries fixed at 0: each row side costs 2 + P units. Raising x0 walks the
// whole chain without a limit; the type-1 limit min(5R, n) * 20 stops it
// early, hidden 2123 = 1 or a tick budget lifts it, and a queue too small
// for the items makes the call a no-op.
TEST(PropagateEngine, WorkLimitAndQueueSize) {
  const int K = 10, P = 200, n = K + P;
  auto chain = [&] {
    Model M;
    M.n = n, M.m = K - 1;
    M.ctype.assign(n, 'B');
    M.glb.assign(n, 0), M.gub.assign(n, 0);
    for (int k = 0; k < K; ++k) M.ctype[k] = 'I', M.gub[k] = 100;
    M.c.assign(n, 0);
    M.a.assign(M.m, std::vector<double>(n, 1.0));
    for (int k = 0; k + 1 < K; ++k) {
      for (int j = 0; j < K; ++j) M.a[k][j] = 0;
      M.a[k][k] = 1, M.a[k][k + 1] = -1;
      M.sense.push_back('L');
      M.rhs.push_back(-1);
    }
    M.lb = M.glb, M.ub = M.gub;
    M.build();
    M.lb[0] = 5;
    return M;
  };
  int32_t first = 0;
  char up = 'U';
  PropCallResult res{};
  const PropCallArgs listed = call(PROP_FROM_LIST, &first, &up, 1);
  Model limited = chain();
  ASSERT_EQ(propagate(limited, listed, &res), 0);
  EXPECT_EQ(limited.lb[1], 6.0);
  EXPECT_LT(limited.lb[K - 1], 5.0 + K - 1) << "900 units cover fewer than the 9 sides of 202 units";
  EXPECT_EQ(limited.lb[3], 8.0) << "the first sides are processed";

  Model hidden = chain();
  PropRunView v = hidden.run();
  v.hidden_2123 = 1;
  ASSERT_EQ(prop_propagate_view(nullptr, &v, &hidden.w, &listed, &res), 0);
  EXPECT_EQ(hidden.lb[K - 1], 5.0 + K - 1);

  Model budget = chain();
  PropCallArgs b = listed;
  b.tick_budget = 1000000;
  ASSERT_EQ(propagate(budget, b, &res), 0);
  EXPECT_EQ(budget.lb[K - 1], 5.0 + K - 1);

  Model tiny = chain();
  v = tiny.run(1);  // fewer slots than items
  EXPECT_EQ(prop_propagate_view(nullptr, &v, &tiny.w, &listed, &res), 0);
  EXPECT_EQ(res.tightened, 0);
  EXPECT_EQ(tiny.lb[1], 0.0);
}

}  // namespace
