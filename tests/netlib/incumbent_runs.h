// Whole runs of the optimizer on MIPLIB 3 models with every incumbent
// checked: the incumbent callback's record of the points shown (in the
// columns of the model as read, ZRV_PARAM_MIPCBREDLP 0) with their largest
// violations on the model's own data, the outcome of a run, and a fixture
// that reads a model afresh and solves it.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "mip/point_check.h"
#include "test_data.h"
#include "zarno.h"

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

inline int record_incumbent(ZRVENVptr, void *, int wherefrom, void *handle, double objval, double *x, int *, int *action) {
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

inline void expect_holds(const Shown &s) {
  EXPECT_LE(s.bounds, 1e-6);
  EXPECT_LE(s.integrality, 1e-5);
  EXPECT_LE(s.rows, 1e-6);
}

inline void expect_point(const Outcome &r) {
  EXPECT_LE(r.answer.bounds, 1e-6);
  EXPECT_LE(r.answer.integrality, 1e-5);
  EXPECT_LE(r.answer.rows, 1e-6);
  EXPECT_NEAR(r.answer.objective, r.obj, 1e-6 * (1.0 + std::fabs(r.obj)));
}

inline double tolerance(double z) { return 1e-6 * (1.0 + std::fabs(z)) + 1e-4 * std::fabs(z); }

