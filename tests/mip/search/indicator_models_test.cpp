// Small models with indicator constraints solved by the MIP optimizer, each
// beside its own formulation with explicit binaries and big-M rows written
// by hand from the target bounds. Both must reach the hand-solved optimum
// under every setting that changes how the indicators travel (the big-M
// limit of the reduced problem, presolve on and off, one and four threads,
// file round trips), and every point the optimizer reports (the answer, the
// pool, the incumbent callback) must satisfy every indicator constraint,
// checked here on the model data.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/status_codes.h"
#include "zarno.h"

namespace {

constexpr int kBigmLimitParam = 2097;  // big-M limit of the reduced problem's indicators
constexpr double kTol = 1e-6;

struct Column {
  double obj, lb, ub;
  char type;
};
struct Row {
  std::vector<int> ind;
  std::vector<double> val;
  char sense;
  double rhs;
};
struct Indicator {
  int z, complemented;
  Row row;
  int type;  // 1 "->", 2 "<-", 3 both
};
struct Model {
  const char *name;
  int objsense;  // 1 minimise, -1 maximise
  std::vector<Column> cols;
  std::vector<Row> rows;
  std::vector<Indicator> inds;
  std::vector<Row> bigm;  // the explicit formulation's extra rows
  double optimum;
};

double activity(const Row &r, const std::vector<double> &x) {
  double a = 0;
  for (size_t k = 0; k < r.ind.size(); ++k) a += r.val[k] * x[r.ind[k]];
  return a;
}
bool holds(const Row &r, const std::vector<double> &x, double tol) {
  const double a = activity(r, x);
  if (r.sense == 'L') return a <= r.rhs + tol;
  if (r.sense == 'G') return a >= r.rhs - tol;
  return std::fabs(a - r.rhs) <= tol;
}
// The violations of x against the model's own data: bounds, integrality,
// rows and the indicators (an active indicator's row must hold; for the
// converse, a row that holds forces the indicator on: the optimizer keeps an
// off indicator's row at least 1e-3 away, so a row holding within 1e-4 is a
// violation).
std::string violations(const Model &m, const std::vector<double> &x) {
  std::string why;
  for (size_t j = 0; j < m.cols.size(); ++j) {
    const Column &c = m.cols[j];
    if (x[j] < c.lb - kTol || x[j] > c.ub + kTol) why += " bound " + std::to_string(j);
    if (c.type != 'C' && std::fabs(x[j] - std::round(x[j])) > 1e-5) why += " integrality " + std::to_string(j);
  }
  for (size_t i = 0; i < m.rows.size(); ++i)
    if (!holds(m.rows[i], x, kTol)) why += " row " + std::to_string(i);
  for (size_t i = 0; i < m.inds.size(); ++i) {
    const Indicator &d = m.inds[i];
    const double z = x[d.z];
    if (std::fabs(z - std::round(z)) > 1e-5) why += " indicator-column " + std::to_string(i);
    const bool on = d.complemented ? z < 0.5 : z > 0.5;
    if ((d.type & 1) && on && !holds(d.row, x, kTol)) why += " forward " + std::to_string(i);
    if ((d.type & 2) && !on && holds(d.row, x, 1e-4))
      why += " converse " + std::to_string(i);
  }
  return why;
}

// The models. Each comment gives the hand solution.
std::vector<Model> models() {
  std::vector<Model> v;
  // max x - z: z = 1 => x <= 5, z = 0 => x <= 2 (complemented). z = 1, x = 5: 4.
  v.push_back({"plain and complemented 'L'", -1,
               {{1, 0, 10, 'C'}, {-1, 0, 1, 'B'}},
               {},
               {{1, 0, {{0}, {1}, 'L', 5}, 1}, {1, 1, {{0}, {1}, 'L', 2}, 1}},
               {{{0, 1}, {1, 5}, 'L', 10}, {{0, 1}, {1, -8}, 'L', 2}},
               4});
  // min x + 2w: x + 4w >= 4, w = 1 => x >= 3. w = 0, x = 4: 4 (w = 1 costs 5).
  v.push_back({"'G'", 1,
               {{1, 0, 10, 'C'}, {2, 0, 1, 'B'}},
               {{{0, 1}, {1, 4}, 'G', 4}},
               {{1, 0, {{0}, {1}, 'G', 3}, 1}},
               {{{0, 1}, {1, -3}, 'G', 0}},
               4});
  // max 2x + y + 5z, x + y <= 6, x, y in [0, 4]: z = 1 => x + y = 3.
  // z = 0: x = 4, y = 2, 10; z = 1: x = 3, y = 0, 11.
  v.push_back({"multi-term 'E'", -1,
               {{2, 0, 4, 'C'}, {1, 0, 4, 'C'}, {5, 0, 1, 'B'}},
               {{{0, 1}, {1, 1}, 'L', 6}},
               {{2, 0, {{0, 1}, {1, 1}, 'E', 3}, 1}},
               {{{0, 1, 2}, {1, 1, 5}, 'L', 8}, {{0, 1, 2}, {1, 1, -3}, 'G', 0}},
               11});
  // min 5z + x, x integer in [1, 10]: x <= 4 -> z = 1 (type 2).
  // z = 1: x = 1, 6; z = 0 needs x >= 5: 5.
  v.push_back({"converse, type 2", 1,
               {{1, 1, 10, 'I'}, {5, 0, 1, 'B'}},
               {},
               {{1, 0, {{0}, {1}, 'L', 4}, 2}},
               {{{0, 1}, {1, 4}, 'G', 5}},
               5});
  // max x + y + 3z, x + y <= 6, x, y integer in [0, 5]: z <-> x + y <= 4
  // (type 3). z = 1: x + y = 4, 7; z = 0: x + y in [5, 6], 6.
  v.push_back({"both directions, type 3", -1,
               {{1, 0, 5, 'I'}, {1, 0, 5, 'I'}, {3, 0, 1, 'B'}},
               {{{0, 1}, {1, 1}, 'L', 6}},
               {{2, 0, {{0, 1}, {1, 1}, 'L', 4}, 3}},
               {{{0, 1, 2}, {1, 1, 6}, 'L', 10}, {{0, 1, 2}, {1, 1, 5}, 'G', 5}},
               7});
  // The first model with a continuous indicator column in [0, 1]: it acts
  // as a binary. z = 1, x = 5: 4.
  v.push_back({"continuous indicator column", -1,
               {{1, 0, 10, 'C'}, {-1, 0, 1, 'C'}},
               {},
               {{1, 0, {{0}, {1}, 'L', 5}, 1}, {1, 1, {{0}, {1}, 'L', 2}, 1}},
               {{{0, 1}, {1, 5}, 'L', 10}, {{0, 1}, {1, -8}, 'L', 2}},
               4});
  // A target of range 1e6 (kept without a row by default): max x + 500000z,
  // z = 1 => x <= 5. z = 1: 500005; z = 0: x = 1e6, 1e6.
  v.push_back({"wide target range", -1,
               {{1, 0, 1e6, 'C'}, {500000, 0, 1, 'B'}},
               {},
               {{1, 0, {{0}, {1}, 'L', 5}, 1}},
               {{{0, 1}, {1, 1e6 - 5}, 'L', 1e6}},
               1e6});
  // Two indicators on one binary, a third on another binary over the same
  // target: z1 = 1 => x <= 2, z1 = 1 => y >= 3, z2 = 1 => y <= 1; max x + y
  // + 4 z1 + 4 z2, x, y in [0, 4], z1 + z2 >= 1. z1 = 1, z2 = 0: 2 + 4 + 4
  // = 10; z2 = 1, z1 = 0: 4 + 1 + 4 = 9; both: y >= 3 and y <= 1 clash.
  v.push_back({"shared binaries", -1,
               {{1, 0, 4, 'C'}, {1, 0, 4, 'C'}, {4, 0, 1, 'B'}, {4, 0, 1, 'B'}},
               {{{2, 3}, {1, 1}, 'G', 1}},
               {{2, 0, {{0}, {1}, 'L', 2}, 1}, {2, 0, {{1}, {1}, 'G', 3}, 1}, {3, 0, {{1}, {1}, 'L', 1}, 1}},
               {{{0, 2}, {1, 2}, 'L', 4}, {{1, 2}, {1, -3}, 'G', 0}, {{1, 3}, {1, 3}, 'L', 4}},
               10});
  return v;
}

class Solver {
 public:
  ZRVENVptr env = nullptr;
  Solver() {
    int st = 0;
    env = ZRVopenZARNO(&st);
  }
  ~Solver() { ZRVcloseZARNO(&env); }
};

// The problem of m: with indicator constraints, or (explicit) with the big-M
// rows in their place and every indicator column a binary.
ZRVLPptr build(ZRVENVptr env, const Model &m, bool explicit_rows) {
  int st = 0;
  ZRVLPptr lp = ZRVcreateprob(env, &st, "indicator-model");
  if (!lp) return nullptr;
  const int n = int(m.cols.size());
  std::vector<double> obj, lb, ub;
  std::vector<char> type;
  for (const Column &c : m.cols) obj.push_back(c.obj), lb.push_back(c.lb), ub.push_back(c.ub), type.push_back(c.type);
  if (explicit_rows)
    for (const Indicator &d : m.inds) type[d.z] = 'B';
  std::vector<char *> names;
  std::vector<std::string> store;
  for (int j = 0; j < n; ++j) {
    char name[16];
    std::snprintf(name, sizeof name, "c%d", j);
    store.emplace_back(name);
  }
  for (auto &s : store) names.push_back(s.data());
  EXPECT_EQ(ZRVnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), type.data(), names.data()), 0);
  EXPECT_EQ(ZRVchgobjsen(env, lp, m.objsense), 0);
  auto add_row = [&](const Row &r) {
    int beg = 0;
    char sense = r.sense;
    double rhs = r.rhs;
    EXPECT_EQ(ZRVaddrows(env, lp, 0, 1, int(r.ind.size()), &rhs, &sense, &beg, const_cast<int *>(r.ind.data()),
                         const_cast<double *>(r.val.data()), nullptr, nullptr),
              0);
  };
  for (const Row &r : m.rows) add_row(r);
  if (explicit_rows) {
    for (const Row &r : m.bigm) add_row(r);
  } else {
    int k = 0;
    for (const Indicator &d : m.inds) {
      char name[16];
      std::snprintf(name, sizeof name, "ind%d", k++);
      EXPECT_EQ(ZRVEaddindconstr(env, lp, d.z, d.complemented, int(d.row.ind.size()), d.row.sense, d.row.rhs,
                                 const_cast<int *>(d.row.ind.data()), const_cast<double *>(d.row.val.data()), d.type,
                                 name),
                0);
    }
  }
  return lp;
}

struct Watch {
  const Model *m;
  std::atomic<int> offered{0}, broken{0};
};
int watch_incumbent(ZRVENVptr, void *, int, void *handle, double, double *x, int *isfeas, int *action) {
  auto *w = static_cast<Watch *>(handle);
  ++w->offered;
  if (!violations(*w->m, std::vector<double>(x, x + w->m->cols.size())).empty()) ++w->broken;
  *isfeas = 1;
  *action = 0;
  return 0;
}

// Solves lp and checks the optimum, the answer and every pool member on
// the model's data, and the library's own indicator infeasibilities.
// optimum: the model's, or its negation for a maximisation read back from
// a format that keeps no objective sense.
void expect_solved(ZRVENVptr env, ZRVLPptr lp, const Model &m, bool with_indicators, double optimum) {
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  const int stat = ZRVgetstat(env, lp);
  ASSERT_TRUE(stat == ZRV_MIP_OPTIMAL || stat == ZRV_MIP_OPTIMAL_TOLERANCE) << stat;
  double obj = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
  EXPECT_NEAR(obj, optimum, 1e-6 * std::max(1.0, std::fabs(optimum)));
  const int n = int(m.cols.size());
  std::vector<double> x(n);
  ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, n - 1), 0);
  EXPECT_EQ(violations(m, x), "");
  if (with_indicators) {
    const int k = int(m.inds.size());
    std::vector<double> infeas(k, -1);
    ASSERT_EQ(ZRVgetindconstrinfeas(env, lp, x.data(), infeas.data(), 0, k - 1), 0);
    for (int i = 0; i < k; ++i) EXPECT_EQ(infeas[i], 0.0) << "indicator " << i;
  }
  const int pool = ZRVgetsolnpoolnumsolns(env, lp);
  for (int s = 0; s < pool; ++s) {
    std::vector<double> p(n);
    ASSERT_EQ(ZRVgetsolnpoolx(env, lp, s, p.data(), 0, n - 1), 0);
    EXPECT_EQ(violations(m, p), "") << "pool member " << s;
  }
}

struct Setting {
  const char *what;
  int presolve, threads;
  double bigm_limit;
};
constexpr Setting kSettings[] = {
    {"defaults", 1, 1, -1}, {"no big-M rows", 1, 1, 0},    {"big-M limit 50", 1, 1, 50},
    {"presolve off", 0, 1, -1}, {"four threads", 1, 4, -1}, {"four threads, presolve off", 0, 4, -1},
};

void apply(ZRVENVptr env, const Setting &s) {
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, s.presolve), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, s.threads), 0);
  ASSERT_EQ(ZRVsetdblparam(env, kBigmLimitParam, s.bigm_limit), 0);
}

TEST(IndicatorModels, SameOptimumAsTheBigMFormulationUnderEverySetting) {
  for (const Model &m : models()) {
    SCOPED_TRACE(m.name);
    for (const Setting &s : kSettings) {
      SCOPED_TRACE(s.what);
      Solver solver;
      ASSERT_NE(solver.env, nullptr);
      apply(solver.env, s);
      Watch watch{&m};
      ASSERT_EQ(ZRVsetincumbentcallbackfunc(solver.env, watch_incumbent, &watch), 0);
      ZRVLPptr lp = build(solver.env, m, false);
      ASSERT_NE(lp, nullptr);
      expect_solved(solver.env, lp, m, true, m.optimum);
      EXPECT_EQ(watch.broken.load(), 0) << "of " << watch.offered.load() << " incumbents";
      ZRVfreeprob(solver.env, &lp);
      ZRVsetincumbentcallbackfunc(solver.env, nullptr, nullptr);
      ZRVLPptr ref = build(solver.env, m, true);
      ASSERT_NE(ref, nullptr);
      expect_solved(solver.env, ref, m, false, m.optimum);
      ZRVfreeprob(solver.env, &ref);
    }
  }
}

// Written and read back in each file format that holds indicator
// constraints, a model keeps its optimum and its indicators.
TEST(IndicatorModels, FileRoundTripsKeepTheOptimum) {
  const std::string dir = ::testing::TempDir();
  for (const Model &m : models()) {
    SCOPED_TRACE(m.name);
    for (const char *type : {"LP", "MPS", "SAV"}) {
      SCOPED_TRACE(type);
      Solver solver;
      ASSERT_NE(solver.env, nullptr);
      ZRVLPptr lp = build(solver.env, m, false);
      ASSERT_NE(lp, nullptr);
      const std::string path = dir + "/indicator_model." + std::string(type);
      ASSERT_EQ(ZRVwriteprob(solver.env, lp, path.c_str(), type), 0);
      ZRVfreeprob(solver.env, &lp);
      int st = 0;
      ZRVLPptr back = ZRVcreateprob(solver.env, &st, "back");
      ASSERT_NE(back, nullptr);
      ASSERT_EQ(ZRVreadcopyprob(solver.env, back, path.c_str(), type), 0);
      EXPECT_EQ(ZRVgetnumindconstrs(solver.env, back), int(m.inds.size()));
      // The column file stores a maximisation as the minimisation of the
      // negated objective.
      const bool negated = std::string(type) == "MPS" && m.objsense == -1;
      expect_solved(solver.env, back, m, true, negated ? -m.optimum : m.optimum);
      ZRVfreeprob(solver.env, &back);
      std::remove(path.c_str());
    }
  }
}

// Two runs of one model give the same answer, node count and deterministic
// work.
TEST(IndicatorModels, RepeatedRunsAgree) {
  const Model m = models()[7];
  double ticks[2] = {}, objs[2] = {};
  int nodes[2] = {};
  for (int run = 0; run < 2; ++run) {
    Solver solver;
    ASSERT_NE(solver.env, nullptr);
    ASSERT_EQ(ZRVsetintparam(solver.env, ZRV_PARAM_THREADS, 4), 0);
    ZRVLPptr lp = build(solver.env, m, false);
    ASSERT_NE(lp, nullptr);
    double start = 0, end = 0;
    ASSERT_EQ(ZRVgetdettime(solver.env, &start), 0);
    ASSERT_EQ(ZRVmipopt(solver.env, lp), 0);
    ASSERT_EQ(ZRVgetdettime(solver.env, &end), 0);
    ticks[run] = end - start;
    ASSERT_EQ(ZRVgetobjval(solver.env, lp, &objs[run]), 0);
    nodes[run] = ZRVgetnodecnt(solver.env, lp);
    ZRVfreeprob(solver.env, &lp);
  }
  EXPECT_EQ(objs[0], objs[1]);
  EXPECT_EQ(nodes[0], nodes[1]);
  EXPECT_EQ(ticks[0], ticks[1]);
}

// An indicator whose binary is fixed on and whose row the target's bounds
// cannot meet makes the model infeasible, with and without presolve.
TEST(IndicatorModels, UnmeetableActiveIndicatorIsInfeasible) {
  for (int presolve : {1, 0}) {
    SCOPED_TRACE(presolve);
    Solver solver;
    ASSERT_NE(solver.env, nullptr);
    ASSERT_EQ(ZRVsetintparam(solver.env, ZRV_PARAM_PREIND, presolve), 0);
    // max x + z, x in [0, 2], z in [1, 1]: z = 1 => x >= 3.
    const Model m{"fixed on", -1, {{1, 0, 2, 'C'}, {1, 1, 1, 'B'}}, {}, {{1, 0, {{0}, {1}, 'G', 3}, 1}}, {}, 0};
    ZRVLPptr lp = build(solver.env, m, false);
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(ZRVmipopt(solver.env, lp), 0);
    EXPECT_EQ(ZRVgetstat(solver.env, lp), ZRV_MIP_INFEASIBLE);
    ZRVfreeprob(solver.env, &lp);
  }
}

}  // namespace
