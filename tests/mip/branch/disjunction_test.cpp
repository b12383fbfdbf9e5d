// Tableau-row disjunction: a table of one-row models whose tableau rows,
// ratio tests and joining columns are worked out by hand, the validity of
// every disjunction built (the LP point violates both sides, every integer
// point of the box satisfies one), and on MIPLIB relaxations the estimates
// as lower bounds of the two child LPs with the disjunction's row added.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "mip/branch/tableau_disjunction.h"
#include "mip/branch/lp_snapshot.h"
#include "mip/relaxation.h"
#include "model/problem.h"
#include "test_data.h"
#include "zarno.h"

namespace {

constexpr double kBig = 1e75;

struct Col {
  double obj, lb, ub, coef;  // coef: entry in the single equality row
  char type;
};

// One equality row sum coef_j x_j = rhs over the columns; column 0 is the
// branching column x.
struct Model {
  std::vector<Col> cols;
  double rhs;
};

struct Result {
  int n = -1;
  double rhs = 0, down = 0, up = 0;
  int down_infeasible = -1;
  std::vector<int> idx;
  std::vector<double> coef;
};

class DisjunctionTest : public ::testing::Test {
 protected:
  ZRVENVptr env = nullptr;
  ZRVLPptr lp = nullptr;
  std::vector<char> ctype;
  std::vector<double> x;
  // With scaling: a second row 1000 x + w <= 1e5 over a new column w in
  // [0, 1] (never binding; its slack is basic, and w is not on x's row)
  // gives x a column scale factor of its own.
  bool scaled = false;

  void SetUp() override {
    int st = 0;
    env = ZRVopenZARNO(&st);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SCAIND, -1), 0);
  }
  void TearDown() override {
    if (lp) ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }
  void load(const Model &m) {
    if (lp) ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "disj");
    const int n = static_cast<int>(m.cols.size());
    std::vector<double> obj, lb, ub, val;
    std::vector<int> ind;
    ctype.clear();
    for (int j = 0; j < n; ++j) {
      const Col &c = m.cols[j];
      obj.push_back(c.obj), lb.push_back(c.lb), ub.push_back(c.ub), ctype.push_back(c.type);
      if (c.coef != 0) ind.push_back(j), val.push_back(c.coef);
    }
    ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
    int beg = 0;
    char sense = 'E';
    double rhs = m.rhs;
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &rhs, &sense, &beg, ind.data(), val.data(),
                         nullptr, nullptr),
              0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SCAIND, scaled ? 1 : -1), 0);
    if (scaled) {
      double zero = 0.0, one = 1.0;
      ASSERT_EQ(ZRVnewcols(env, lp, 1, &zero, &zero, &one, nullptr, nullptr), 0);
      ctype.push_back('C');
      int cols[] = {0, n};
      double vals[] = {1000.0, 1.0}, limit = 1e5;
      char le = 'L';
      ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, 2, &limit, &le, &beg, cols, vals, nullptr, nullptr), 0);
    }
    ASSERT_EQ(ZRVdualopt(env, lp), 0);
    ASSERT_EQ(ZRVgetstat(env, lp), 1);
    x.assign(n, 0.0);
    ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, n - 1), 0);  // the model's own columns
  }
  // The disjunction of column 0 with column 0's basis position as the only
  // candidate (or the given candidate list).
  Result build(std::vector<int> cand = {}) {
    if (cand.empty()) {
      for (int p = 0; p < ZRVgetnumrows(env, lp); ++p)
        if (lp->solution->head[p] == 0) cand.push_back(p);
    }
    Result r;
    int32_t n = -1, infeasible = -1;
    int32_t *idx = nullptr;
    double *coef = nullptr;
    branch_tableau_disjunction(x[0], env, lp, static_cast<int32_t>(cand.size()), cand.data(), 0, ctype.data(), &n,
                               &r.rhs, &idx, &coef, &r.down, &r.up, &infeasible);
    r.n = n;
    r.down_infeasible = infeasible;
    if (n > 0) r.idx.assign(idx, idx + n), r.coef.assign(coef, coef + n);
    return r;
  }
};

// The base model: x + 2y - z = 2.5, x integer in [2, 10], y integer in
// [0, 5] (cost 3), z continuous in [0, 10] (cost 1). Optimum x = 2.5 basic,
// y and z at 0. Tableau row of x: x = 2.5 - 2y + z, so z pushes x up at
// price 1 (the up test's breakpoint q = 1, estimate 0.5 x 1) and y pushes
// it down at price 3/2 (0.5 x 3/2 = 0.75). y joins: w = -(-2 + 1) = 1 and
// d = 3 > w q = 1; without y nothing moves x down, so the down side
// (x + y <= 2 with x >= 2) is infeasible.
Model base() { return {{{0, 2, 10, 1, 'I'}, {3, 0, 5, 2, 'I'}, {1, 0, 10, -1, 'C'}}, 2.5}; }

// The table runs unscaled and again with scaling (x's scale factor other
// than 1): the answers are in unscaled units and must agree.
TEST_F(DisjunctionTest, CasesTable) {
  struct Case {
    const char *what;
    Model model;
    int n;
    double rhs, down, up;
    int infeasible;
    std::vector<int> idx;
    std::vector<double> coef;
  };
  Model at_upper{{{0, 2, 10, 1, 'I'}, {-3, 0, 5, -2, 'I'}, {1, 0, 10, -1, 'C'}}, -7.5};
  Model low_x = base();
  low_x.cols[0].lb = 1;
  Model short_down = base();  // y continuous with room for 0.2 only
  short_down.cols[1] = {3, 0, 0.1, 2, 'C'};
  Model free_up = base();  // two unbounded up columns: R times the first ratio
  free_up.cols[2].ub = 1e20;
  free_up.cols.push_back({2, 0, 1e20, -1, 'C'});
  Model flips = base();  // z flips fully (0.2 at price 1), then 0.3 at price 2
  flips.cols[2].ub = 0.2;
  flips.cols.push_back({2, 0, 10, -1, 'C'});
  Model no_join = flips;  // y's price 1.5 is not above w q = 2
  no_join.cols[1].obj = 1.5;
  Model keeps_down = base();  // v still moves x down at price 4
  keeps_down.cols.push_back({4, 0, 10, 1, 'C'});
  Model continuous_y = base();
  continuous_y.cols[1].type = 'C';
  Model fractional_bound = at_upper;  // y's upper bound 4.5 is not integral
  fractional_bound.cols[1].ub = 4.5;
  fractional_bound.rhs = -6.5;
  const Case cases[] = {
      {"joining column at its lower bound", base(), 2, 2, kBig, 0.5, 1, {0, 1}, {1, 1}},
      {"joining column at its upper bound", at_upper, 2, -3, kBig, 0.5, 1, {0, 1}, {1, -1}},
      {"lower bound of x below floor(v)", low_x, 0, 2, 0, 0, 0, {}, {}},
      {"down list short of capacity", short_down, 0, 2, kBig, 0.5, 0, {}, {}},
      {"unbounded up columns", free_up, 2, 2, kBig, 0.5, 1, {0, 1}, {1, 1}},
      {"bound flip before the breakpoint", flips, 2, 2, kBig, 0.8, 1, {0, 1}, {1, 1}},
      {"price not above w q: nothing joins", no_join, 0, 2, 0.375, 0.8, 0, {}, {}},
      {"down side keeps a column", keeps_down, 2, 2, 2.0, 0.5, 0, {0, 1}, {1, 1}},
      {"continuous columns never join", continuous_y, 0, 2, 0.75, 0.5, 0, {}, {}},
      {"a column at a fractional bound never joins", fractional_bound, 0, 2, 0.75, 0.5, 0, {}, {}},
  };
  int scale_seen = 0;
  for (bool with_scaling : {false, true}) {
    scaled = with_scaling;
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.what) + (scaled ? ", scaled" : ""));
      load(c.model);
      ASSERT_NEAR(x[0], 2.5, 1e-12);
      if (lp_is_scaled(lp) && lp->data->colscale[0] != 1.0) ++scale_seen;
      const Result r = build();
      EXPECT_EQ(r.n, c.n);
      EXPECT_NEAR(r.rhs, c.rhs, 1e-12);
      EXPECT_NEAR(r.down, c.down, 1e-12 * std::max(1.0, c.down));
      EXPECT_NEAR(r.up, c.up, 1e-12);
      EXPECT_EQ(r.down_infeasible, c.infeasible);
      EXPECT_EQ(r.idx, c.idx);
      EXPECT_EQ(r.coef, c.coef);
    }
  }
  EXPECT_GT(scale_seen, 0) << "scaling left x's factor at 1";
}

TEST_F(DisjunctionTest, ColumnNotAmongTheCandidatesGivesNothing) {
  load(base());
  const Result r = build({-1, 7});
  EXPECT_EQ(r.n, 0);
  EXPECT_EQ(r.rhs, 2.0);
  EXPECT_EQ(r.down, 0.0);
  EXPECT_EQ(r.up, 0.0);
}

// A free or superbasic nonbasic column on the row (status 3) has no bound
// to flip from: the up side is unreachable and nothing is built.
TEST_F(DisjunctionTest, FreeNonbasicColumnOnTheRow) {
  load(base());
  int32_t *status = lp->solution->status_all;
  ASSERT_EQ(status[2], 0);
  status[2] = 3;
  const Result r = build();
  status[2] = 0;
  EXPECT_EQ(r.n, 0);
  EXPECT_EQ(r.up, kBig);
}

// Every disjunction the table's models produce splits their integer points:
// the LP point lies strictly between the sides (a x* = rhs + f), and each
// integer point of the columns' boxes satisfies a x <= rhs or a x >= rhs + 1.
TEST_F(DisjunctionTest, EveryIntegerPointLiesOnOneSide) {
  Model wide{{{0, 2, 10, 1, 'I'}, {3, 0, 5, 2, 'I'}, {-2, 0, 4, -1, 'I'}, {1, 0, 10, -1, 'C'}, {5, 0, 3, 3, 'I'}},
             0};
  // Optimum: x basic, the integer column 2 at its upper bound 4 (the
  // right-hand side puts x at 2.5); columns 1, 2 and 4 join.
  wide.rhs = 2.5 - 4;
  for (const Model &m : {base(), wide}) {
    load(m);
    const Result r = build();
    ASSERT_GT(r.n, 0);
    double ax = 0.0;
    for (int i = 0; i < r.n; ++i) ax += r.coef[i] * x[r.idx[i]];
    EXPECT_NEAR(ax, r.rhs + (x[0] - std::floor(x[0])), 1e-12);
    EXPECT_EQ(r.rhs, std::floor(r.rhs));
    // Walk the integer points of the box of the columns of a.
    std::vector<int> lo(r.n), hi(r.n), at(r.n);
    for (int i = 0; i < r.n; ++i) {
      const Col &c = m.cols[r.idx[i]];
      ASSERT_NE(c.type, 'C');
      lo[i] = at[i] = static_cast<int>(c.lb), hi[i] = static_cast<int>(c.ub);
    }
    int64_t points = 0;
    for (;;) {
      double a = 0.0;
      for (int i = 0; i < r.n; ++i) a += r.coef[i] * at[i];
      EXPECT_TRUE(a <= r.rhs + 1e-9 || a >= r.rhs + 1 - 1e-9) << "point " << points;
      ++points;
      int i = 0;
      while (i < r.n && at[i] == hi[i]) at[i] = lo[i], ++i;
      if (i == r.n) break;
      ++at[i];
    }
    EXPECT_GT(points, 1);
  }
}

// On the relaxation optimum of a MIPLIB model (scaled as usual), the
// disjunction of every fractional basic integer column: the LP point lies
// at a x = rhs + f, and the down and up estimates bound the objective
// increase of the LP with a x <= rhs (infeasible when flagged) and with
// a x >= rhs + 1, each solved cold; the LP keeps its state.
void check_model(const char *name, int *built, int *scaled) {
  const std::string path = data_path(std::string("miplib3/") + name + ".mps.gz");
  if (!test_data_file_exists(path)) GTEST_SKIP() << "missing " << path << " (set ZARNO_TEST_DATA)";
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  std::vector<char> ctype;
  ZRVLPptr pristine = read_relaxation(env, path, name, &ctype, &st);
  ASSERT_NE(pristine, nullptr) << st;
  ZRVLPptr lp = ZRVcloneprob(env, pristine, &st);
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  ASSERT_EQ(ZRVgetstat(env, lp), 1);
  const int n = ZRVgetnumcols(env, lp), m = ZRVgetnumrows(env, lp);
  const double sense = ZRVgetobjsen(env, lp);
  double z = 0.0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &z), 0);
  std::vector<double> x(n);
  ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, n - 1), 0);
  *scaled += lp_is_scaled(lp) ? 1 : 0;
  std::vector<int> cand;
  for (int p = 0; p < m; ++p) {
    const int j = lp->solution->head[p];
    if (j < 0 || j >= n || ctype[j] == 'C') continue;
    const double f = x[j] - std::floor(x[j]);
    if (f > 1e-5 && f < 1 - 1e-5) cand.push_back(p);
  }
  auto increase = [&](std::vector<int> idx, std::vector<double> coef, char s, double rhs) {
    int cs = 0;
    ZRVLPptr child = ZRVcloneprob(env, pristine, &cs);
    int beg = 0;
    EXPECT_EQ(ZRVaddrows(env, child, 0, 1, static_cast<int>(idx.size()), &rhs, &s, &beg, idx.data(), coef.data(),
                         nullptr, nullptr),
              0);
    EXPECT_EQ(ZRVdualopt(env, child), 0);
    const int stat = ZRVgetstat(env, child);
    double obj = 0.0, inc = std::numeric_limits<double>::infinity();
    if (stat == 1 && ZRVgetobjval(env, child, &obj) == 0) inc = sense * (obj - z);
    else EXPECT_EQ(stat, 3);
    ZRVfreeprob(env, &child);
    return inc;
  };
  const LpSnapshot before = snapshot(env, lp);
  for (int p : cand) {
    const int j0 = lp->solution->head[p];
    int32_t k = 0, flag = 0;
    int32_t *idx_p = nullptr;
    double *coef_p = nullptr, rhs = 0, down = 0, up = 0;
    branch_tableau_disjunction(x[j0], env, lp, static_cast<int32_t>(cand.size()), cand.data(), j0, ctype.data(), &k,
                               &rhs, &idx_p, &coef_p, &down, &up, &flag);
    if (k == 0) continue;
    ++*built;
    const std::vector<int> idx(idx_p, idx_p + k);
    const std::vector<double> coef(coef_p, coef_p + k);
    double ax = 0.0;
    for (int i = 0; i < k; ++i) {
      ax += coef[i] * x[idx[i]];
      EXPECT_NE(ctype[idx[i]], 'C');
      if (i) EXPECT_LT(idx[i - 1], idx[i]);
    }
    EXPECT_NEAR(ax, rhs + (x[j0] - std::floor(x[j0])), 1e-9) << name << " column " << j0;
    EXPECT_EQ(rhs, std::floor(rhs));
    const double dn = increase(idx, coef, 'L', rhs), upc = increase(idx, coef, 'G', rhs + 1);
    if (flag) EXPECT_EQ(dn, std::numeric_limits<double>::infinity()) << name << " column " << j0;
    else EXPECT_LE(down, dn + 1e-7) << name << " column " << j0;
    EXPECT_LE(up, upc + 1e-7) << name << " column " << j0;
  }
  // The LP is as it was, and its warm start intact.
  EXPECT_EQ(snapshot(env, lp), before);
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  EXPECT_EQ(ZRVgetitcnt(env, lp), 0);
  ZRVfreeprob(env, &lp);
  ZRVfreeprob(env, &pristine);
  ZRVcloseZARNO(&env);
}

TEST(DisjunctionMiplibTest, EstimatesBoundTheChildLps) {
  int built = 0, scaled = 0;
  for (const char *name : {"p0201", "misc03", "lseu", "p0033", "stein27", "mod008"}) {
    SCOPED_TRACE(name);
    check_model(name, &built, &scaled);
    if (::testing::Test::IsSkipped()) return;
  }
  RecordProperty("disjunctions", built);
  EXPECT_GT(built, 0);
  EXPECT_GT(scaled, 0) << "no model ran with scaling: the scale factors went untested";
}

}  // namespace
