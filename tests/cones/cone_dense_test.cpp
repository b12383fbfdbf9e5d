// The conic barrier with dense columns and dense cones, and its hidden
// settings (refinement table, form of the tau solve, tight final phase):
// every variant must reach the closed-form optimum, checked on the model's
// own data.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cone_fixture.h"

namespace {

constexpr int kRefineParam = 3029;
constexpr int kTauSolveParam = 3030;
constexpr int kTightParam = 3032;

// Distance from p (p_i = i mod 7, i < k) to the hyperplane sum y = sum p +
// k: d = y - p through one row per coordinate, t >= ||d||; the nearest point
// is y = p + 1 (y >= 0 holds there) and min t gives sqrt k. The cone touches k rows while each of its members
// touches one; the column w has an entry in every row and is held at 0 by a
// row of its own, so it changes nothing but the matrix's density.
struct DistanceModel {
  ConeModel model;
  double optimum;
};

DistanceModel dense_distance(int k) {
  DistanceModel out;
  ConeModel &m = out.model;
  m.col("t", 1.0, 0.0);
  for (int i = 0; i < k; ++i) m.col(("d" + std::to_string(i)).c_str(), 0.0, -kInf);
  for (int i = 0; i < k; ++i) m.col(("y" + std::to_string(i)).c_str(), 0.0, 0.0);
  const int w = 1 + 2 * k;
  m.col("w", 0.0, 0.0);
  double sum = 0.0;
  for (int i = 0; i < k; ++i) {
    const double p = i % 7;
    sum += p;
    m.row({{1 + i, 1.0}, {1 + k + i, -1.0}, {w, 1.0}}, 'E', -p);
  }
  std::vector<std::pair<int, double>> all;
  for (int i = 0; i < k; ++i) all.push_back({1 + k + i, 1.0});
  all.push_back({w, 1.0});
  m.row(all, 'E', sum + k);
  m.row({{w, 1.0}}, 'L', 0.0);
  std::vector<int> cone{0};
  for (int i = 0; i < k; ++i) cone.push_back(1 + i);
  m.cone(cone);
  out.optimum = std::sqrt(static_cast<double>(k));
  return out;
}

class ConeDenseTest : public ConeEnvTest {
 protected:
  // Solves m, expects status 1 at the optimum and a checked answer.
  void expect_optimum(const ConeModel &m, double optimum, double tol = 1e-7) {
    ZRVLPptr lp = build(m);
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(ZRVbaropt(env, lp), 0) << errors;
    EXPECT_EQ(ZRVgetstat(env, lp), 1) << results;
    double obj = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, optimum, tol * std::max(1.0, std::fabs(optimum)));
    check_primal(m, lp, 1e-6);
    check_dual(m, lp, 1e-6);
    ZRVfreeprob(env, &lp);
  }
};

// The cone's head counts with the union of its cone's rows and is dense;
// its members, each in one row, are not; w is dense by its own entries. The
// optimum is the same with and without them set apart, at one thread and
// four, and for every dense-column method.
TEST_F(ConeDenseTest, DenseConeAndColumnGiveTheSameOptimum) {
  const DistanceModel d = dense_distance(150);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARDISPLAY, 1), 0);
  struct Case {
    int colnz;
    int method;
    int threads;
    const char *note;
  };
  const Case cases[] = {
      {2000000000, 0, 1, nullptr},
      {10, 0, 1, "***NOTE: Found 2 dense columns."},
      {10, 3, 4, "***NOTE: Found 2 dense columns."},
      {0, 0, 1, "***NOTE: Found 2 dense columns."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("colnz " + std::to_string(c.colnz) + " method " + std::to_string(c.method));
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARCOLNZ, c.colnz), 0);
    ASSERT_EQ(ZRVsetintparam(env, 3015, c.method), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, c.threads), 0);
    results.clear();
    expect_optimum(d.model, d.optimum);
    if (c.note) EXPECT_NE(results.find(c.note), std::string::npos) << results;
    else EXPECT_EQ(results.find("dense columns"), std::string::npos) << results;
  }
}

// The updates of the dense cone and column are applied in one order on any
// thread count: one thread and four give the same iteration log.
TEST_F(ConeDenseTest, DenseRunIsTheSameOnOneAndFourThreads) {
  const DistanceModel d = dense_distance(150);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARCOLNZ, 10), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARDISPLAY, 1), 0);
  std::string logs[2];
  for (int k = 0; k < 2; ++k) {
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, k == 0 ? 1 : 4), 0);
    results.clear();
    ZRVLPptr lp = build(d.model);
    ASSERT_EQ(ZRVbaropt(env, lp), 0);
    EXPECT_EQ(ZRVgetstat(env, lp), 1);
    // The iteration log, from its header to the first blank line.
    const size_t at = results.find(" Itn ");
    ASSERT_NE(at, std::string::npos) << results;
    logs[k] = results.substr(at, results.find("\n\n", at) - at);
    ZRVfreeprob(env, &lp);
  }
  EXPECT_EQ(logs[0], logs[1]);
}

// A run stopped by the iteration limit keeps its work with the dense set
// and the update slots; with ADVIND 1 the next run continues on them to the
// optimum.
TEST_F(ConeDenseTest, StoppedDenseRunContinues) {
  const DistanceModel d = dense_distance(150);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARCOLNZ, 10), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ADVIND, 1), 0);
  ZRVLPptr lp = build(d.model);
  ASSERT_NE(lp, nullptr);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_BARITLIM, 3), 0);
  ASSERT_EQ(ZRVbaropt(env, lp), 0) << errors;
  EXPECT_EQ(ZRVgetstat(env, lp), 10);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_BARITLIM, 1000), 0);
  ASSERT_EQ(ZRVbaropt(env, lp), 0) << errors;
  EXPECT_EQ(ZRVgetstat(env, lp), 1);
  EXPECT_GT(ZRVgetbaritcnt(env, lp), 3);
  double obj = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
  EXPECT_NEAR(obj, d.optimum, 1e-7 * d.optimum);
  check_primal(d.model, lp, 1e-6);
  ZRVfreeprob(env, &lp);
}

// Two cones, one of them dense: the other keeps its rank-one block in the
// factor, so both kinds meet in one run.
TEST_F(ConeDenseTest, DenseAndSparseConesTogether) {
  DistanceModel d = dense_distance(40);
  ConeModel &m = d.model;
  // min t + s with s >= ||(a, b)||, a = 3, b = 4: s = 5.
  const int s = static_cast<int>(m.cols.size());
  m.col("s", 1.0, 0.0).col("a", 0.0, -kInf).col("b", 0.0, -kInf);
  m.row({{s + 1, 1.0}}, 'E', 3.0);
  m.row({{s + 2, 1.0}}, 'E', 4.0);
  m.cone({s, s + 1, s + 2});
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARCOLNZ, 10), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARDISPLAY, 1), 0);
  expect_optimum(m, d.optimum + 5.0);
  EXPECT_NE(results.find("***NOTE: Found 2 dense columns."), std::string::npos) << results;
}

// Every refinement setting and both forms of the tau solve reach the optimum
// of a model whose objective is not zero.
TEST_F(ConeDenseTest, RefinementAndTauSolveSettings) {
  const DistanceModel d = dense_distance(30);
  for (int refine : {0, 1, 2, 3, 4, 5, 6}) {
    for (int form : {0, 1, 2}) {
      SCOPED_TRACE("refine " + std::to_string(refine) + " form " + std::to_string(form));
      ASSERT_EQ(ZRVsetintparam(env, kRefineParam, refine), 0);
      ASSERT_EQ(ZRVsetintparam(env, kTauSolveParam, form), 0);
      expect_optimum(d.model, d.optimum);
    }
  }
}

// The tight factor: after the tolerance is met, iterations go on while each
// halves the worst relative measure, so the answer is closer and never worse.
TEST_F(ConeDenseTest, TightFactorGoesOnPastTheTolerance) {
  const DistanceModel d = dense_distance(30);
  int its[2] = {0, 0};
  double err[2] = {0, 0};
  for (int k = 0; k < 2; ++k) {
    ASSERT_EQ(ZRVsetdblparam(env, kTightParam, k == 0 ? 0.0 : 0.001), 0);
    ZRVLPptr lp = build(d.model);
    ASSERT_EQ(ZRVbaropt(env, lp), 0);
    EXPECT_EQ(ZRVgetstat(env, lp), 1);
    double obj = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    err[k] = std::fabs(obj - d.optimum) / d.optimum;
    its[k] = ZRVgetbaritcnt(env, lp);
    ZRVfreeprob(env, &lp);
  }
  EXPECT_GT(its[1], its[0]);
  EXPECT_LE(err[1], err[0]);
  EXPECT_LT(err[1], 1e-8);
}

}  // namespace
