// The root heuristics end to end on MIPLIB 3 models through the optimize
// call: every incumbent the incumbent callback is shown (in the columns of
// the model as read, ZRV_PARAM_MIPCBREDLP 0) is checked on the model's own
// data, and the optimum equals the published one and that of a run without
// heuristics; the root alone (node limit 0) finds a first incumbent on a
// list of models, checked the same way; deterministic runs with four
// threads, and one-thread runs with the same seed, repeat their incumbent
// sequences exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "mip/heur/heuristic_runner.h"
#include "mip/point_check.h"
#include "test_data.h"
#include "zarno.h"

namespace {

// The incumbent callback's record: each point shown, its where-from code
// and objective, and the largest violations of all points on the model.
struct Shown {
  const ModelData *model = nullptr;
  std::mutex lock;
  struct Point {
    int wherefrom;
    double objective;
  };
  std::vector<Point> points;
  int heuristic = 0;  // points a heuristic found (where-from 117)
  double bounds = 0, integrality = 0, rows = 0;
  void clear() {
    points.clear();
    heuristic = 0;
    bounds = integrality = rows = 0;
  }
};

int record_incumbent(ZRVENVptr, void *, int wherefrom, void *handle, double objval, double *x, int *, int *action) {
  *action = 0;
  auto *s = static_cast<Shown *>(handle);
  const ModelData::Violations v = s->model->violations(std::vector<double>(x, x + s->model->n));
  std::lock_guard<std::mutex> g(s->lock);
  s->points.push_back({wherefrom, objval});
  s->heuristic += wherefrom == 117;
  s->bounds = std::max(s->bounds, v.bounds);
  s->integrality = std::max(s->integrality, v.integrality);
  s->rows = std::max(s->rows, v.rows);
  return 0;
}

struct Outcome {
  int call = -1, stat = 0;
  double obj = NAN;
  ModelData::Violations answer;  // of the final point
  long long nodes = 0, iterations = 0;
};

class RootIncumbents : public ::testing::Test {
 protected:
  ZRVENVptr env = nullptr;
  ZRVLPptr lp = nullptr;
  ModelData model;

  void SetUp() override { open(); }
  void TearDown() override { close(); }
  void open() {
    int st = 0;
    env = ZRVopenZARNO(&st);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPCBREDLP, 0), 0);
  }
  void close() {
    if (lp) ZRVfreeprob(env, &lp);
    if (env) ZRVcloseZARNO(&env);
  }
  // A fresh environment (every parameter at its default, the callback
  // view on the model's columns) and the model read into a fresh problem.
  bool load(const std::string &name) {
    close();
    open();
    int st = 0;
    lp = ZRVcreateprob(env, &st, name.c_str());
    if (!lp || ZRVreadcopyprob(env, lp, data_path(miplib3_file(name)).c_str(), nullptr) != 0) return false;
    model.read(env, lp);
    return true;
  }
  void threads(int count, int deterministic) {
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, count), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, deterministic), 0);
  }
  // Solves the problem as loaded (from the start: the problem is read
  // again), the callback recording into shown.
  Outcome solve(const std::string &name, Shown *shown) {
    Outcome r;
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, name.c_str());
    EXPECT_EQ(ZRVreadcopyprob(env, lp, data_path(miplib3_file(name)).c_str(), nullptr), 0);
    shown->model = &model;
    EXPECT_EQ(ZRVsetincumbentcallbackfunc(env, record_incumbent, shown), 0);
    r.call = ZRVmipopt(env, lp);
    EXPECT_EQ(ZRVsetincumbentcallbackfunc(env, nullptr, nullptr), 0);
    r.stat = ZRVgetstat(env, lp);
    r.nodes = ZRVgetnodecnt(env, lp);
    r.iterations = ZRVgetmipitcnt(env, lp);
    if (ZRVgetobjval(env, lp, &r.obj) == 0) {
      std::vector<double> x(model.n);
      if (ZRVgetx(env, lp, x.data(), 0, model.n - 1) == 0) r.answer = model.violations(x);
    } else {
      r.obj = NAN;
    }
    return r;
  }
};

void expect_holds(const Shown &s) {
  EXPECT_LE(s.bounds, 1e-6);
  EXPECT_LE(s.integrality, 1e-5);
  EXPECT_LE(s.rows, 1e-6);
}

void expect_point(const Outcome &r) {
  EXPECT_LE(r.answer.bounds, 1e-6);
  EXPECT_LE(r.answer.integrality, 1e-5);
  EXPECT_LE(r.answer.rows, 1e-6);
  EXPECT_NEAR(r.answer.objective, r.obj, 1e-6 * (1.0 + std::fabs(r.obj)));
}

double tolerance(double z) { return 1e-6 * (1.0 + std::fabs(z)) + 1e-4 * std::fabs(z); }

// Models the tree search solves within seconds.
const char *const kSolvedModels[] = {"p0033", "p0201", "lseu", "mod008", "stein27", "egout"};

}  // namespace

// With the heuristics on, every incumbent shown holds on the model, and the
// search ends at the published optimum, as it does with them off.
TEST_F(RootIncumbents, EveryIncumbentHoldsAndTheOptimumStays) {
  int ran = 0;
  for (const char *name : kSolvedModels) {
    if (!test_data_has(miplib3_file(name))) continue;
    SCOPED_TRACE(name);
    const double z = miplib3_optimum(name);
    ASSERT_TRUE(load(name));
    threads(1, 1);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_HEURFREQ, -1), 0);
    Shown off;
    const Outcome without = solve(name, &off);
    EXPECT_EQ(off.heuristic, 0) << "no heuristic runs at frequency -1";
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_HEURFREQ, 0), 0);
    Shown on;
    const Outcome with = solve(name, &on);
    for (const Outcome *r : {&without, &with}) {
      EXPECT_EQ(r->call, 0);
      EXPECT_TRUE(r->stat == 101 || r->stat == 102) << "status " << r->stat;
      EXPECT_NEAR(r->obj, z, tolerance(z));
      expect_point(*r);
    }
    EXPECT_NEAR(with.obj, without.obj, tolerance(z));
    expect_holds(off);
    expect_holds(on);
    EXPECT_FALSE(on.points.empty());
    RecordProperty(std::string(name) + "_heuristic_incumbents", on.heuristic);
    ++ran;
  }
  if (!ran) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
}

namespace {

// The ids the root's method lists start when no incumbent is there yet
// (the pump with ZRV_PARAM_FPHEUR 1).
bool root_methods_registered() {
  for (int id : {2, 3, 4, 5, 6, 7, 8, 10, 12, 13, 14, 15, 16, 17, 18, 33})
    if (!heur_method_table.entry[id]) return false;
  return true;
}

class RootFirstIncumbent : public RootIncumbents, public ::testing::WithParamInterface<const char *> {};

}  // namespace

// The root alone (node limit 0, one thread, defaults; the feasibility pump
// where the defaults find nothing) gives an incumbent that holds on the
// model and is no better than the published optimum.
TEST_P(RootFirstIncumbent, Found) {
  const std::string name = GetParam();
  if (!test_data_has(miplib3_file(name))) GTEST_SKIP() << test_data_missing(miplib3_file(name));
  const double z = miplib3_optimum(name);
  ASSERT_TRUE(load(name));
  const int sense = ZRVgetobjsen(env, lp);
  Outcome r;
  Shown shown;
  for (int pump : {0, 1}) {
    threads(1, 1);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 0), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_FPHEUR, pump), 0);
    shown.clear();
    r = solve(name, &shown);
    ASSERT_EQ(r.call, 0);
    if (!std::isnan(r.obj)) break;
  }
  expect_holds(shown);
  if (std::isnan(r.obj)) {
    if (!root_methods_registered()) GTEST_SKIP() << "needs the root heuristics";
    FAIL() << "no incumbent at the root, status " << r.stat;
  }
  EXPECT_TRUE(r.stat == 105 || r.stat == 101 || r.stat == 102) << "status " << r.stat;
  expect_point(r);
  EXPECT_GE(sense * r.obj, sense * z - tolerance(z));
}

INSTANTIATE_TEST_SUITE_P(Miplib3, RootFirstIncumbent,
                         ::testing::Values("p0033", "p0201", "p0548", "p2756", "lseu", "mod008", "vpm1", "egout",
                                           "misc03", "gesa2", "pp08a", "qnet1", "10teams", "air03"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                           return std::string("m") + info.param;
                         });

namespace {

bool same_sequence(const Shown &a, const Shown &b) {
  if (a.points.size() != b.points.size()) return false;
  for (size_t k = 0; k < a.points.size(); ++k)
    if (a.points[k].wherefrom != b.points[k].wherefrom || a.points[k].objective != b.points[k].objective)
      return false;
  return true;
}

}  // namespace

// Four deterministic threads: two runs show the same incumbents in the same
// order and end alike; so do two one-thread runs with the same seed.
TEST_F(RootIncumbents, RunsRepeatTheirIncumbents) {
  int ran = 0;
  for (const char *name : {"p0201", "misc03"}) {
    if (!test_data_has(miplib3_file(name))) continue;
    SCOPED_TRACE(name);
    struct Setting {
      int threads;
      int seed;  // 0: the default seed
    };
    for (const Setting set : {Setting{4, 0}, Setting{1, 12345}}) {
      SCOPED_TRACE("threads " + std::to_string(set.threads));
      Shown first, second;
      Outcome a, b;
      for (auto [shown, out] : {std::pair{&first, &a}, std::pair{&second, &b}}) {
        ASSERT_TRUE(load(name));
        threads(set.threads, 1);
        if (set.seed) ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_RANDOMSEED, set.seed), 0);
        *out = solve(name, shown);
        ASSERT_EQ(out->call, 0);
      }
      EXPECT_FALSE(first.points.empty());
      EXPECT_TRUE(same_sequence(first, second)) << first.points.size() << " and " << second.points.size()
                                                << " incumbents";
      EXPECT_EQ(a.obj, b.obj);
      EXPECT_EQ(a.nodes, b.nodes);
      EXPECT_EQ(a.iterations, b.iterations);
      EXPECT_NEAR(a.obj, miplib3_optimum(name), tolerance(a.obj));
      expect_holds(first);
    }
    ++ran;
  }
  if (!ran) GTEST_SKIP() << test_data_missing(miplib3_file("p0201"));
}
