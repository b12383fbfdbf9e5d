// The ratio test's candidates and their selection on crafted columns: steps
// by direction and sign, the Harris bound, the preference for the
// complement, the weighting by column size and ties.
#include <gtest/gtest.h>

#include <vector>

#include "qp/qpsutil.h"
#include "runtime/workvec.h"

namespace {

constexpr double kInf = 1e20;

// A basis of a few positions and a transformed column over them.
struct Tableau {
  std::vector<double> x, lower, upper;
  std::vector<int32_t> head;
  std::vector<int32_t> nnz;  // per column
  std::vector<int32_t> ind;
  std::vector<double> val;
  RatioWork *rw = nullptr;

  Tableau() {
    int st = -1;
    rw = qp_ratio_work_alloc(8, &st);
    EXPECT_EQ(st, 0);
  }
  ~Tableau() { qp_ratio_work_free(&rw); }
  QpBasisView view() const {
    return QpBasisView{.x = x.data(), .lower = lower.data(), .upper = upper.data(), .head = head.data()};
  }
  int32_t candidates(int direction, double *largest) {
    PackedSparseVector a{.count = static_cast<int32_t>(ind.size()), .indices = ind.data(), .values = val.data()};
    const QpBasisView b = view();
    rw->col_nnz = nnz.data();
    return qp_ratio_candidates(direction, &a, &b, rw, largest, tick_default_counter());
  }
  int32_t select(int32_t key, double limit, double harris_tol, double *harris = nullptr) {
    rw->harris_tol = harris_tol;
    const QpBasisView b = view();
    double h = 0;
    return qp_ratio_select(rw, &b, harris ? harris : &h, key, tick_default_counter(), limit);
  }
};

TEST(QpRatioCandidates, StepsFollowDirectionSignAndFiniteBounds) {
  Tableau t;
  // Position 0: [0, 4] at 1; 1: [-inf, 3] at 1; 2: [-1, inf] at 2; 3: free.
  t.x = {1, 1, 2, 0};
  t.lower = {0, -kInf, -1, -kInf};
  t.upper = {4, 3, kInf, kInf};
  t.head = {0, 1, 2, 3};
  t.nnz = {1, 1, 1, 1};
  t.ind = {0, 1, 2, 3};
  t.val = {2, -0.5, 1e-14, 5};
  double largest = 0;
  // Direction +1: x0 falls to 0 at t = 1/2; x1 rises to 3 at t = 4; x2's
  // alpha is below the zero tolerance; x3 is free.
  ASSERT_EQ(t.candidates(1, &largest), 2);
  EXPECT_EQ(t.rw->cand_pos[0], 0);
  EXPECT_DOUBLE_EQ(t.rw->cand_step[0], 0.5);
  EXPECT_EQ(t.rw->cand_pos[1], 1);
  EXPECT_DOUBLE_EQ(t.rw->cand_step[1], 4.0);
  EXPECT_DOUBLE_EQ(t.rw->cand_alpha[1], 0.5);
  EXPECT_DOUBLE_EQ(largest, 2.0);
  // Direction -1: x0 rises to 4 at t = 3/2; x1 has no lower bound.
  ASSERT_EQ(t.candidates(-1, &largest), 1);
  EXPECT_EQ(t.rw->cand_pos[0], 0);
  EXPECT_DOUBLE_EQ(t.rw->cand_step[0], 1.5);
  // Any other direction gives none.
  EXPECT_EQ(t.candidates(0, &largest), 0);
  EXPECT_EQ(largest, 0.0);
}

// The complement position is taken at once when its pivot is at least
// pivot_tol times the largest; below that it is weighed like the others.
TEST(QpRatioSelect, ComplementPreferredWhenItsPivotIsLargeEnough) {
  struct Case {
    double complement_alpha;
    int32_t chosen_pos;
  };
  for (const Case &c : {Case{1e-7, 1}, Case{1e-8, 0}}) {
    Tableau t;
    // Both reach their bound at t = 0: position 0 with alpha 10, position 1
    // (the complement) with the small alpha.
    t.x = {0, 0};
    t.lower = {0, 0};
    t.upper = {kInf, kInf};
    t.head = {0, 1};
    t.nnz = {1, 1};
    t.ind = {0, 1};
    t.val = {10, c.complement_alpha};
    double largest = 0;
    ASSERT_EQ(t.candidates(1, &largest), 2);
    const int32_t k = t.select(/*key=*/1, kInf, 1e-9);
    ASSERT_GE(k, 0);
    EXPECT_EQ(t.rw->cand_pos[k], c.chosen_pos) << c.complement_alpha;
  }
}

TEST(QpRatioSelect, HarrisBoundWeightsAndTies) {
  Tableau t;
  // Steps 1.0, 1.0 + 1e-7, 2.0 with alphas 1, 4, 8; columns of 3, 1, 1
  // entries.
  t.x = {1, 4 + 4e-7, 16};
  t.lower = {0, 0, 0};
  t.upper = {kInf, kInf, kInf};
  t.head = {0, 1, 2};
  t.nnz = {3, 1, 1};
  t.ind = {0, 1, 2};
  t.val = {1, 4, 8};
  double largest = 0, harris = 0;
  ASSERT_EQ(t.candidates(1, &largest), 3);
  // Harris bound: min(1 + 1e-6/1, 1 + 1e-7 + 1e-6/4, 2 + 1e-6/8) = 1 + 3.5e-7;
  // the first two are eligible and weigh 1 x 3 = 3 and 4 x 1 = 4.
  int32_t k = t.select(-1, kInf, 1e-6, &harris);
  EXPECT_NEAR(harris, 1 + 3.5e-7, 1e-15);
  ASSERT_GE(k, 0);
  EXPECT_EQ(t.rw->cand_pos[k], 1);
  // With the tolerance 0 only the first is eligible.
  k = t.select(-1, kInf, 0.0);
  EXPECT_EQ(t.rw->cand_pos[k], 0);
  // A step limit below every step leaves none eligible.
  EXPECT_EQ(t.select(-1, 0.5, 0.0), -1);
  // Equal weights: the first in the list wins.
  t.nnz = {4, 1, 1};
  k = t.select(-1, kInf, 1e-6);
  EXPECT_EQ(t.rw->cand_pos[k], 0);
}

// A candidate already beyond its bound has a negative step; the Harris bound
// is then 0 and that candidate is the eligible one.
TEST(QpRatioSelect, ViolatedCandidateClampsTheHarrisBoundAtZero) {
  Tableau t;
  t.x = {-1e-3, 5};
  t.lower = {0, 0};
  t.upper = {kInf, kInf};
  t.head = {0, 1};
  t.nnz = {1, 1};
  t.ind = {0, 1};
  t.val = {1, 1};
  double largest = 0, harris = -1;
  ASSERT_EQ(t.candidates(1, &largest), 2);
  const int32_t k = t.select(-1, kInf, 1e-9, &harris);
  EXPECT_EQ(harris, 0.0);
  ASSERT_GE(k, 0);
  EXPECT_EQ(t.rw->cand_pos[k], 0);
  EXPECT_LT(t.rw->cand_step[k], 0);
}

}  // namespace
