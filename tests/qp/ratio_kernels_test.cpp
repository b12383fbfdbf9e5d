// The ratio test's candidates and their selection on crafted columns: steps
// by direction and sign, the Harris bound, the preference for the
// complement, the weighting by column size and ties.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "model/edit.h"
#include "model/problem.h"
#include "model/qpdata.h"
#include "qp/qpkkt.h"
#include "qp/qpsplx.h"
#include "qp/qpsutil.h"
#include "runtime/channel.h"
#include "runtime/env.h"
#include "runtime/workvec.h"
#include "simplex/safeguards/perturbation.h"
#include "zarno.h"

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

namespace {

// A crafted primal-type iteration of a KKT problem with two pairs: primal
// column 0 enters with reduced cost g = -2 (its objective falls like
// t(g + q t / 2) with curvature q = 1), its dual column 2 is basic at
// position 0 with value -2 and alpha -1 (the value rises by t). Position 1
// holds primal column 1 at value 5 with lower bound 0 and alpha 1.
// Columns: 0 and 1 primal, 2 and 3 their duals.
struct Iteration {
  std::vector<double> x = {-2, 5}, lower = {-kInf, 0}, upper = {kInf, kInf};
  std::vector<int32_t> head = {2, 1}, basis_pos = {-1, 1, 0, -1};
  std::vector<int32_t> status = {0, 1, 1, 0}, col_class = {0, 0, 0, 0}, nnz = {2, 2, 1, 1};
  std::vector<double> lb = {0, 0, -kInf, -kInf}, ub = {kInf, kInf, kInf, kInf}, by_row = {0, 0, 0, 0};
  std::vector<double> kkt_lb = lb, kkt_ub = ub, kkt_rhs = by_row;
  double objconst = 0;
  PerturbationRecord perturb{};
  std::vector<int32_t> ind = {0, 1};
  std::vector<double> val = {-1, 1};
  int phase = 2, lu_updates = 0;
  double shift_max = 0.0;
  Environment *env = nullptr;
  RatioWork *rw = nullptr;
  QpTableau t{};

  Iteration() {
    int st = -1;
    rw = qp_ratio_work_alloc(4, &st);
    perturb_record_init(&perturb, nullptr);
  }
  ~Iteration() { qp_ratio_work_free(&rw); }
  void build() {
    t = QpTableau{.x = x.data(), .lower = lower.data(), .upper = upper.data(), .head = head.data(),
                  .basis_pos = basis_pos.data(), .status = status.data(), .col_class = col_class.data(),
                  .lb = lb.data(), .ub = ub.data(), .by_row = by_row.data(), .kkt_lb = kkt_lb.data(),
                  .kkt_ub = kkt_ub.data(), .kkt_rhs = kkt_rhs.data(), .obj_constant = &objconst,
                  .rows = static_cast<int32_t>(head.size()), .orig_rows = 0, .pair_count = 2, .dual_offset = 2, .primal_type = 1, .phase = phase,
                  .from_pending = 0, .force_pair = -1, .entering_pos = 0, .lu_updates = lu_updates,
                  .feas_tol = 1e-6, .tol_c = 1e-6, .eprhs = 1e-6, .scale_a = 1.0, .perturb = &perturb, .env = env,
                  .shift_max = shift_max};
  }
  int run(int direction, double g, double c, int32_t entering = 0) {
    build();
    rw->col_nnz = nnz.data();
    rw->harris_tol = 1e-9;
    PackedSparseVector a{.count = static_cast<int32_t>(ind.size()), .indices = ind.data(), .values = val.data()};
    return qp_ratio_test(rw, &t, direction, &a, entering, g, c, tick_default_counter());
  }
};

}  // namespace

TEST(QpRatioTest, CurvatureStopsTheStepWhereTheReducedCostReachesZero) {
  struct Case {
    const char *name;
    double x1;  // value of the other basic column
    double c;   // the entering column's own limit
    int32_t leaving_pos;
    double step, obj_change;
    int32_t leaving_status;
  };
  const Case cases[] = {
      // The minimum of t(-2 + t/2) at t = 2: the complement leaves (a dual column: status 3).
      {"complement", 5, kQpNoStep, 0, 2, -2, 3},
      // Column 1 reaches 0 first at t = 1: F(1) = -1.5; it leaves at its lower bound.
      {"blocking column", 1, kQpNoStep, 1, 1, -1.5, 0},
      // The entering column's own range ends first: F(0.5) = -0.875, it lands on its upper bound.
      {"own limit", 5, 0.5, -1, 0.5, -0.875, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Iteration it;
    it.x[1] = c.x1;
    if (c.c < kQpNoStep) it.ub[0] = it.kkt_ub[0] = c.c;
    const std::vector<double> upper_before = it.upper, lower_before = it.lower;
    EXPECT_EQ(it.run(1, -2, c.c), kQpRatioOk);
    EXPECT_EQ(it.rw->leaving_pos, c.leaving_pos);
    EXPECT_DOUBLE_EQ(it.rw->step, c.step);
    EXPECT_DOUBLE_EQ(it.rw->obj_change, c.obj_change);
    EXPECT_EQ(it.rw->leaving_status, c.leaving_status);
    // The temporary stop of the complement is put back exactly.
    EXPECT_EQ(it.upper, upper_before);
    EXPECT_EQ(it.lower, lower_before);
  }
}

TEST(QpRatioTest, NothingBlocksOrNoDirection) {
  {
    // No candidate and no own limit: unbounded; the free entering column
    // has no bound to land on.
    Iteration it;
    it.ind = {};
    it.val = {};
    it.kkt_lb[0] = -kInf;
    EXPECT_EQ(it.run(1, -2, kQpNoStep), kQpRatioUnbounded);
    EXPECT_EQ(it.rw->leaving_pos, -1);
    EXPECT_EQ(it.rw->leaving_status, 3);
  }
  {
    // No direction: refactor first when the factor carries updates, else
    // move without limit.
    Iteration it;
    it.lu_updates = 1;
    EXPECT_EQ(it.run(0, 0, kQpNoStep), kQpRatioRefactor);
    it.lu_updates = 0;
    EXPECT_EQ(it.run(0, 0, kQpNoStep), kQpRatioOk);
    EXPECT_EQ(it.rw->leaving_pos, -1);
    EXPECT_EQ(it.rw->step, kQpNoStep);
    EXPECT_EQ(it.rw->obj_change, kQpNoStep);
  }
}

// A candidate already beyond its bound would make the step lose objective:
// in phase 2 its bound is shifted (counted) and the selection repeated; in
// phase 1 the shift is randomized and not counted; without shifting, or
// when the counted shift (1e-5) would pass the caller's largest one, the
// test asks for a refactorization and the bound stays.
TEST(QpRatioTest, ViolatedCandidateIsShifted) {
  for (int phase : {2, 1, 0, 3}) {
    SCOPED_TRACE(phase);
    Iteration it;
    it.x[1] = -5e-6;
    it.val = {-1, 0.01};
    if (phase == 0) it.perturb.shift_enabled = 0;
    if (phase == 3) it.shift_max = 9e-6;
    it.phase = phase == 1 ? 1 : 2;
    int st = -1;
    ZRVENVptr env = phase == 1 ? ZRVopenZARNO(&st) : nullptr;
    it.env = env;  // its random generator sizes the quiet shift
    const int status = it.run(1, -2, kQpNoStep);
    if (phase == 0 || phase == 3) {
      EXPECT_EQ(status, kQpRatioRefactor);
      EXPECT_EQ(it.lower[1], 0.0);
      EXPECT_EQ(it.perturb.shifts, 0);
    } else {
      EXPECT_EQ(status, kQpRatioOk);
      EXPECT_EQ(it.rw->leaving_pos, 1);
      EXPECT_GT(it.rw->step, 0.0);
      EXPECT_LT(it.rw->obj_change, 0.0);
      // Shifted by max(10 tol_c, violation) = 1e-5, randomized up by at most 20% in phase 1.
      EXPECT_EQ(it.lower[1], it.lb[1]);
      if (phase == 2) {
        EXPECT_DOUBLE_EQ(it.lower[1], -1e-5);
        EXPECT_EQ(it.perturb.shifts, 1);
      } else {
        EXPECT_LE(it.lower[1], -1e-5);
        EXPECT_GE(it.lower[1], -1.2e-5);
        EXPECT_EQ(it.perturb.shifts, 0);
      }
    }
    if (env) ZRVcloseZARNO(&env);
  }
}

// Cost shift of a basic dual column whose partner is free: the dual goes to
// zero in the quiet mode; the counted mode leaves a shift above 1000 alone.
TEST(QpShiftCost, FreePartnerAndCountedLimit) {
  for (int mode : {kQpShiftCounted, kQpShiftQuiet}) {
    SCOPED_TRACE(mode);
    Iteration it;
    it.status[0] = 3;
    it.x[0] = 1500;
    it.build();
    double v = -1;
    const int shifted = qp_shift_cost_of_position(&it.t, 0, mode, 0.5, &v);
    if (mode == kQpShiftCounted) {
      EXPECT_EQ(shifted, 0);
      EXPECT_EQ(v, 10.0);
      EXPECT_EQ(it.x[0], 1500);
    } else {
      EXPECT_EQ(shifted, 1);
      EXPECT_EQ(it.x[0], 0.0);
      EXPECT_EQ(it.by_row[0], -1500);
      EXPECT_EQ(v, -1500);
    }
  }
}

// The entering pair's violation and direction by iteration type, with a
// pending candidate and with a broken pair. The complement of the entering
// column sits at position 0.
TEST(QpEnteringViolation, ByIterationType) {
  struct Case {
    const char *name;
    int primal_type, from_pending;
    int32_t force_pair, entering, entering_status;
    double xu;          // value at the complement's position
    int32_t head_u;     // column there
    double rhs_change;  // KKT minus working right-hand side of the entering pair's row
    int dir;
    double violation;
  };
  const Case cases[] = {
      {"primal-type at lower", 1, 0, -1, 0, 0, -2, 2, 0, 1, 2},
      {"primal-type at upper", 1, 0, -1, 0, 2, 3, 2, 0, -1, 3},
      {"primal-type free", 1, 0, -1, 0, 3, -1, 2, 0, 1, 1},
      {"dual-type below the lower bound", 0, 0, -1, 2, 1, -0.5, 0, 0, 1, 0.5},
      {"dual-type feasible", 0, 0, -1, 2, 1, 0.5, 0, 0, 0, 0},
      {"pending, primal-type", 1, 1, -1, 2, 1, 0, 0, 0.25, -1, 0.25},
      {"broken pair, dual entering", 1, 0, 1, 2, 1, 7, 0, 0, -1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Iteration it;
    it.build();
    it.t.primal_type = c.primal_type;
    it.t.from_pending = c.from_pending;
    it.t.force_pair = c.force_pair;
    it.status[c.entering] = c.entering_status;
    if (c.force_pair >= 0) it.status[0] = 2;  // the dual entering column's partner
    it.x[0] = c.xu;
    it.head[0] = c.head_u;
    it.kkt_rhs[0] = it.by_row[0] + c.rhs_change;
    int dir = 9;
    EXPECT_DOUBLE_EQ(qp_entering_violation(&it.t, c.entering, 0, &dir), c.violation);
    EXPECT_EQ(dir, c.dir);
  }
}

// With a broken pair in a dual-type iteration the curvature comes from the
// pair's two positions and the test picks the direction itself: primal
// column 0 (position 1, alpha 2, value 3 above its lower bound 0) and its
// dual column 2 (position 0, alpha 0.5) are both basic. Moving up, column 0
// reaches 0 at t = 1.5; F(1.5) = -2 x 1.5 x (0 - 0.5 x 0.5 x 1.5) = 1.125.
TEST(QpRatioTest, BrokenPairTakesItsCurvatureFromBothMembers) {
  Iteration it;
  it.head = {2, 0};
  it.basis_pos = {1, -1, 0, -1};
  it.x = {1, 3};
  it.lower = {-kInf, 0};
  it.upper = {kInf, kInf};
  it.val = {0.5, 2};
  it.build();
  it.t.primal_type = 0;
  it.t.force_pair = 0;
  it.rw->col_nnz = it.nnz.data();
  it.rw->harris_tol = 1e-9;
  PackedSparseVector a{.count = 2, .indices = it.ind.data(), .values = it.val.data()};
  ASSERT_EQ(qp_ratio_test(it.rw, &it.t, 0, &a, 2, 0.0, kQpNoStep, tick_default_counter()), kQpRatioOk);
  EXPECT_EQ(it.rw->leaving_pos, 1);
  EXPECT_DOUBLE_EQ(it.rw->step, 1.5);
  EXPECT_DOUBLE_EQ(it.rw->obj_change, 1.125);
}

// The branching estimate: column 1 (basic at position 1, value 2.5) forced
// down to 2 by a column with alpha -1 there: t = 0.5 and the estimate
// s t (v - x + g s t / 2) = -0.5 x (-0.5 + 0.25) = 0.125; 0 when the column
// already lies below the target; 1e75 when nothing moves it.
TEST(QpBranchEstimate, StepNegativeStepAndNothingBlocking) {
  struct Case {
    double x1, alpha1, estimate;
  };
  for (const Case &c : {Case{2.5, -1, 0.125}, Case{1.5, -1, 0.0}, Case{2.5, 1e-14, kQpNoStep}}) {
    SCOPED_TRACE(c.x1);
    Iteration it;
    it.x = {0, c.x1};
    it.lower = {-kInf, -kInf};
    it.ind = {1};
    it.val = {c.alpha1};
    it.build();
    it.rw->col_nnz = it.nnz.data();
    it.rw->harris_tol = 1e-6;
    PackedSparseVector a{.count = 1, .indices = it.ind.data(), .values = it.val.data()};
    EXPECT_DOUBLE_EQ(qp_branch_estimate(it.rw, &it.t, -1, &a, 3, 2.0, tick_default_counter()), c.estimate);
    EXPECT_EQ(it.lower[1], -kInf);  // the forced bound is put back
  }
}

// Shifts of bounds and costs come off exactly: basic and nonbasic columns on
// a KKT bound get the KKT bounds and right-hand sides back bit for bit, the
// basic dual moves by the restored change, and the objective constant is
// the saved one. A nonbasic column sitting on a shifted lower bound keeps
// it, is marked, and its basic dual's position is offered first.
TEST(QpRestore, ShiftsComeOffExactlyAndAShiftedNonbasicBoundIsKept) {
  Iteration it;
  // Column 1 basic at position 1; column 0 nonbasic at lower with its dual
  // column 2 basic at position 0; column 3 (dual of 1) nonbasic.
  it.lb = {0.1, -0.3, -kInf, -kInf};
  it.ub = {7.7, 3.3, kInf, kInf};
  it.kkt_lb = it.lb;
  it.kkt_ub = it.ub;
  it.by_row = {0.7, -0.9, 0, 0};
  it.kkt_rhs = it.by_row;
  it.x = {-0.25, 4.0};
  it.lower = {-kInf, -0.3};
  it.upper = {kInf, 3.3};
  it.build();
  it.t.orig_rows = 0;
  it.objconst = 1.25;
  it.perturb.restore_correction = 1.25;
  int st = -1;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SIMDISPLAY, 0), 0);
  it.t.env = env;
  // Shift column 1's upper bound (it lies above it), the cost of column 0
  // through its basic dual, and column 0's own lower bound while it is
  // nonbasic there.
  ASSERT_EQ(qp_shift_bound_of_position(&it.t, 1, kQpShiftQuiet), 1);
  double v;
  ASSERT_EQ(qp_shift_cost_of_position(&it.t, 0, kQpShiftQuiet, 0, &v), 1);
  EXPECT_GT(it.x[0], -0.25);
  it.lb[0] -= 0.125;
  EXPECT_NE(it.ub[1], it.kkt_ub[1]);
  EXPECT_NE(it.by_row[0], it.kkt_rhs[0]);
  EXPECT_NE(it.objconst, 1.25);

  QpSimplexWork w{};
  std::vector<unsigned char> mark_a(2, 9), mark_b(2, 9);
  std::vector<int32_t> pending(2, -1);
  w.mark_a = mark_a.data();
  w.mark_b = mark_b.data();
  w.pending = pending.data();
  w.perturb = it.perturb;
  w.tol_b = w.tol_c = 1e-6;
  it.t.perturb = &w.perturb;
  qp_restore_costs(&w, &it.t, kQpShiftQuiet, 1, tick_default_counter());
  qp_restore_bounds(&w, &it.t, kQpShiftCounted, 1, tick_default_counter());
  EXPECT_EQ(it.by_row, it.kkt_rhs);
  EXPECT_EQ(it.ub, it.kkt_ub);
  EXPECT_EQ(it.lb[1], it.kkt_lb[1]);
  EXPECT_EQ(it.lb[0], 0.1 - 0.125);  // kept under the nonbasic column
  EXPECT_NEAR(it.x[0], -0.25, 1e-15);  // the basic dual follows its row back
  EXPECT_EQ(it.objconst, 1.25);
  EXPECT_EQ(mark_a, (std::vector<unsigned char>{1, 0}));
  EXPECT_EQ(w.list_b_count, 1);
  EXPECT_EQ(pending[0], 0);  // the position of column 0's dual
  // The counted removal ends the shifts and tightens the reference tolerance.
  EXPECT_EQ(w.perturb.shifts, 0);
  EXPECT_EQ(w.perturb.active, 0);
  EXPECT_LT(w.tol_b, 1e-6);
  EXPECT_EQ(w.tol_c, w.tol_b);
  ZRVcloseZARNO(&env);
}

// Perturbation starts: the first counted one uses the stored magnitude, the
// next a tenth of it and announces a restart; a quiet one neither counts nor
// announces. Only finite bounds of basic primal columns move, and a column
// whose working bound already left its KKT bound is not perturbed again.
TEST(QpPerturb, StartsSizesAndWhatMoves) {
  Iteration it;
  it.lb = {0, -kInf, -kInf, -kInf};
  it.ub = {kInf, 2, kInf, kInf};
  it.kkt_lb = it.lb;
  it.kkt_ub = it.ub;
  it.status = {0, 1, 1, 0};  // column 1 basic, column 0 nonbasic
  int st = -1;
  ZRVENVptr env = ZRVopenZARNO(&st);
  std::string results;
  Channel *res, *warn, *err, *log;
  env_get_channels(env, &res, &warn, &err, &log);
  msg_add_func_destination(env, res, &results,
                           [](void *h, const char *text) { static_cast<std::string *>(h)->append(text); });
  it.env = env;
  it.build();
  QpSimplexWork w{};
  w.perturb = it.perturb;  // magnitude 1e-6
  w.tol_b = w.tol_c = 1e-6;
  it.t.perturb = &w.perturb;

  qp_perturb_bounds(&w, &it.t, kQpShiftCounted, tick_default_counter());
  EXPECT_EQ(results, "Perturbation started.\n");
  EXPECT_EQ(w.perturb.starts, 1);
  EXPECT_EQ(w.perturb.active, 1);
  EXPECT_EQ(it.lb[0], 0.0);  // nonbasic
  EXPECT_EQ(it.lb[1], -kInf);  // infinite
  EXPECT_GT(it.ub[1], 2.0);
  EXPECT_LT(it.ub[1], 2.0 + 1e-6);
  EXPECT_EQ(w.tol_c, 1e-8);  // kept a hundred times below the perturbation

  results.clear();
  const double before = it.ub[1];
  qp_perturb_bounds(&w, &it.t, kQpShiftCounted, tick_default_counter());
  EXPECT_EQ(results, "Reperturbation started.\n");
  EXPECT_EQ(w.perturb.magnitude, 1e-7);
  EXPECT_LT(it.ub[1] - before, 1e-7);

  results.clear();
  qp_perturb_bounds(&w, &it.t, kQpShiftQuiet, tick_default_counter());
  EXPECT_EQ(results, "");
  EXPECT_EQ(w.perturb.starts, 2);

  // Column 1 already left its KKT bound; column 0 is still on its lower one.
  const std::vector<double> ub_before = it.ub;
  qp_perturb_bounds_of_column(&it.t, 1);
  EXPECT_EQ(it.ub, ub_before);
  qp_perturb_bounds_of_column(&it.t, 0);
  EXPECT_LT(it.lb[0], 0.0);
  EXPECT_GT(it.lb[0], -1e-7);
  ZRVcloseZARNO(&env);
}

// Whole-basis shifts touch only the violated positions: column 1 above its
// upper bound is shifted, the dual column of column 0 (at lower) with a
// negative value has its cost moved to make it non-negative; a counted pass
// does nothing once shifting is not allowed.
TEST(QpShiftAll, OnlyViolatedPositionsMove) {
  for (bool allowed : {true, false}) {
    SCOPED_TRACE(allowed);
    Iteration it;
    it.x = {-0.5, 4};
    it.lower = {-kInf, 0};
    it.upper = {kInf, 3};
    it.ub = {kInf, 3, kInf, kInf};
    it.build();
    if (!allowed) it.perturb.shift_enabled = 0;
    qp_shift_bounds(&it.t, kQpShiftCounted, tick_default_counter());
    qp_shift_costs(&it.t, kQpShiftCounted, tick_default_counter());
    if (allowed) {
      EXPECT_DOUBLE_EQ(it.upper[1], 4.0);  // by the violation 1 (above 10 tol_c)
      EXPECT_DOUBLE_EQ(it.ub[1], 4.0);
      EXPECT_EQ(it.lower[1], 0.0);
      EXPECT_DOUBLE_EQ(it.x[0], 0.0);  // the dual moved by |d|
      EXPECT_DOUBLE_EQ(it.by_row[0], 0.5);
      EXPECT_EQ(it.perturb.shifts, 2);
    } else {
      EXPECT_EQ(it.upper[1], 3.0);
      EXPECT_EQ(it.x[0], -0.5);
      EXPECT_EQ(it.perturb.shifts, 0);
    }
  }
}

namespace {

// A work record for n pairs: the KKT problem of a QP with n columns and no
// rows (pair j = column j, its dual column n + j).
struct PricingBed {
  ZRVENVptr env = nullptr;
  ZRVLPptr lp = nullptr;
  QpSimplexWork *w = nullptr;
  explicit PricingBed(int n) {
    int st = -1;
    env = ZRVopenZARNO(&st);
    lp = ZRVcreateprob(env, &st, "pricing");
    std::vector<double> obj(n, 1), lb(n, 0), ub(n, 1), diag(n, 1);
    std::vector<int> beg(n, 0), cnt(n, 0), ind(1, 0);
    std::vector<double> val(1, 0), rhs(1, 0);
    std::vector<char> sense(1, 'L');
    EXPECT_EQ(ZRVcopylp(env, lp, n, 0, 1, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(), ind.data(),
                        val.data(), lb.data(), ub.data(), nullptr),
              0);
    EXPECT_EQ(ZRVcopyqpsep(env, lp, diag.data()), 0);
    EXPECT_EQ(qp_kkt_problem(env, lp, 0), 0);
    EXPECT_EQ(qp_simplex_work_init(env, lp->qp->kkt, kQpMethodPrimal), 0);
    w = qp_simplex_work(lp->qp->kkt);
  }
  ~PricingBed() {
    ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }
};

// A complementary basis over n pairs with random values, statuses and
// classes, in a primal-type or dual-type iteration.
struct RandomBasis {
  int n;
  std::vector<double> x, lower, upper, lb, ub, by_row;
  std::vector<int32_t> head, basis_pos, status, col_class;
  double objconst = 0;
  PerturbationRecord perturb{};
  QpTableau t{};
  RandomBasis(int n_, std::mt19937 &rng, int primal_type) : n(n_) {
    std::uniform_real_distribution<double> u(-1, 1);
    x.assign(n, 0), lower.assign(n, -kInf), upper.assign(n, kInf);
    lb.assign(2 * n, -kInf), ub.assign(2 * n, kInf), by_row.assign(n, 0);
    head.assign(n, 0), basis_pos.assign(2 * n, -1), status.assign(2 * n, 1), col_class.assign(2 * n, 0);
    for (int j = 0; j < n; ++j) {
      lb[j] = 0, ub[j] = 1;
      const bool primal_basic = rng() % 2 == 0;
      const int32_t col = primal_basic ? j : n + j;
      head[j] = col, basis_pos[col] = j;
      status[primal_basic ? n + j : j] = primal_basic ? 3 : static_cast<int32_t>(rng() % 3 == 0 ? 3 : 2 * (rng() % 2));
      x[j] = primal_basic ? 0.5 + 1.2 * u(rng) : 1e-5 * u(rng) * (rng() % 4 == 0 ? 1e3 : 1);
      if (rng() % 7 == 0) col_class[rng() % (2 * n)] = 2;
    }
    perturb_record_init(&perturb, nullptr);
    t = QpTableau{.x = x.data(), .lower = lower.data(), .upper = upper.data(), .head = head.data(),
                  .basis_pos = basis_pos.data(), .status = status.data(), .col_class = col_class.data(),
                  .lb = lb.data(), .ub = ub.data(), .by_row = by_row.data(), .kkt_lb = lb.data(),
                  .kkt_ub = ub.data(), .kkt_rhs = by_row.data(), .obj_constant = &objconst, .rows = n,
                  .orig_rows = 0, .pair_count = n, .dual_offset = n, .primal_type = primal_type, .phase = 2,
                  .from_pending = 0, .force_pair = -1, .entering_pos = -1, .lu_updates = 0, .feas_tol = 1e-6,
                  .tol_c = 1e-6, .eprhs = 1e-6, .scale_a = 1.0, .perturb = &perturb, .env = nullptr};
  }
};

// The key of the pair a choice names (1e37 for none).
double chosen_key(const QpSimplexWork *w, const RandomBasis &b, bool found, int32_t e) {
  if (!found) return kQpKeyNone;
  return w->dj[e < b.n ? e : e - b.n];
}

}  // namespace

// The selector over the incrementally updated keys chooses as well as a
// scan of the basis, in both iteration types, after every change of values.
TEST(QpPrice, KeysAgreeWithAFullScanAfterEveryChange) {
  constexpr int n = 40;
  PricingBed bed(n);
  ASSERT_NE(bed.w, nullptr);
  QpSimplexWork *w = bed.w;
  std::mt19937 rng(11);
  for (int primal_type : {1, 0}) {
    for (int trial = 0; trial < 10; ++trial) {
      SCOPED_TRACE(::testing::Message() << "primal-type " << primal_type << " trial " << trial);
      RandomBasis b(n, rng, primal_type);
      w->price_mode = 0;
      qp_price_init(w, &b.t, tick_default_counter());
      for (int change = 0; change < 8; ++change) {
        int32_t e_heap = -1, e_scan = -1;
        w->price_mode = 0;
        const bool f_heap = qp_price(w, &b.t, &e_heap, nullptr, tick_default_counter());
        const int32_t pos_heap = w->entering_pos;
        w->price_mode = 1;
        const bool f_scan = qp_price(w, &b.t, &e_scan, nullptr, tick_default_counter());
        EXPECT_EQ(f_heap, f_scan);
        EXPECT_EQ(chosen_key(w, b, f_heap, e_heap), chosen_key(w, b, f_scan, e_scan));
        if (f_heap) {
          EXPECT_EQ(b.head[pos_heap], primal_type ? b.n + e_heap : e_heap - b.n);  // the complement's position
        }
        // Values at a few positions change, as after a pivot; their keys follow.
        std::vector<int32_t> moved;
        for (int k = 0; k < 3; ++k) {
          const int32_t pos = static_cast<int32_t>(rng() % n);
          b.x[pos] += (rng() % 2 ? 1 : -1) * 0.7;
          moved.push_back(pos);
        }
        qp_price_update_positions(w, &b.t, static_cast<int32_t>(moved.size()), moved.data(),
                                  tick_default_counter());
      }
    }
  }
}

// A key of exactly -feas_tol is no candidate; with a broken pair and no last
// leaving column the first pair with both members nonbasic enters whatever
// the keys say.
TEST(QpPrice, ToleranceEdgeAndBrokenPair) {
  constexpr int n = 4;
  PricingBed bed(n);
  QpSimplexWork *w = bed.w;
  std::mt19937 rng(5);
  RandomBasis b(n, rng, 1);
  for (int j = 0; j < n; ++j) {  // every dual basic, its primal at lower with a feasible dual
    b.basis_pos[j] = -1, b.basis_pos[n + j] = j, b.head[j] = n + j, b.status[j] = 0, b.x[j] = 1;
    b.col_class[j] = b.col_class[n + j] = 0;
  }
  b.x[2] = -1e-6;
  w->price_mode = 0;
  qp_price_init(w, &b.t, tick_default_counter());
  int32_t e = -1;
  EXPECT_FALSE(qp_price(w, &b.t, &e, nullptr, tick_default_counter()));
  b.x[2] = -2e-6;
  const int32_t pos = 2;
  qp_price_update_positions(w, &b.t, 1, &pos, tick_default_counter());
  EXPECT_TRUE(qp_price(w, &b.t, &e, nullptr, tick_default_counter()));
  EXPECT_EQ(e, 2);
  // Pair 1 broken (both basic), pair 3 with neither member basic.
  b.basis_pos[1] = 3, b.basis_pos[n + 3] = -1, b.head[3] = 1;
  b.t.force_pair = 1;
  w->last_leaving = -1;
  EXPECT_TRUE(qp_price(w, &b.t, &e, nullptr, tick_default_counter()));
  EXPECT_EQ(e, n + 3);  // its dual column in a primal-type iteration
  EXPECT_EQ(w->entering_pos, -1);
  w->last_leaving = n + 1;  // the dual of pair 1 left: pair 1's primal enters
  EXPECT_TRUE(qp_price(w, &b.t, &e, nullptr, tick_default_counter()));
  EXPECT_EQ(e, 1);
}

// The phase choice of the dual method on the crafted basis: a dual of the
// wrong sign keeps phase 1 with primal-type position bounds (the working
// bounds); once it is feasible phase 2 sets the dual-type bounds (a dual
// whose partner sits at lower must stay non-negative, primal columns are
// free); falling back from phase 2 tightens the reference tolerance.
TEST(QpChoosePhase, DualMethodPhasesAndTheirPositionBounds) {
  Iteration it;
  it.build();
  QpSimplexWork w{};
  std::vector<unsigned char> mark_a(2, 0), mark_b(2, 0);
  std::vector<int32_t> pending(2, -1);
  w.mark_a = mark_a.data(), w.mark_b = mark_b.data(), w.pending = pending.data();
  w.perturb = it.perturb;
  w.tol_b = w.tol_c = 1e-6;
  it.t.perturb = &w.perturb;
  TickCounter *tc = tick_default_counter();

  qp_choose_phase(&w, &it.t, kQpMethodDual, 1, 0, 1e-6, tc);
  EXPECT_EQ(w.phase, 1);
  EXPECT_EQ(it.t.primal_type, 1);
  EXPECT_EQ(it.lower, (std::vector<double>{-kInf, 0}));
  EXPECT_EQ(it.upper, (std::vector<double>{kInf, kInf}));

  it.x[0] = 0.5;
  qp_choose_phase(&w, &it.t, kQpMethodDual, 1, 0, 1e-6, tc);
  EXPECT_EQ(w.phase, 2);
  EXPECT_EQ(it.t.primal_type, 0);
  EXPECT_EQ(it.lower, (std::vector<double>{0, -kInf}));
  EXPECT_EQ(it.upper, (std::vector<double>{kInf, kInf}));

  it.x[0] = -2;
  qp_choose_phase(&w, &it.t, kQpMethodDual, 1, 0, 1e-6, tc);
  EXPECT_EQ(w.phase, 1);
  EXPECT_EQ(w.tighten_count, 1u);
  EXPECT_LT(w.tol_b, 1e-6);
  EXPECT_EQ(w.tol_c, w.tol_b);
  // A fixed primal column's dual does not count for the dual test.
  it.col_class[0] = 2;
  EXPECT_TRUE(qp_is_phase2_feasible(&w, &it.t, kQpMethodDual, 1e-6, tc));
}

// The final check: a primal violation of 2e-6 against the KKT bound (not the
// shifted working bound) turns an optimal status into 5; a dual of the wrong
// sign counts unless its partner is fixed; other statuses stay.
TEST(QpFinalCheck, ViolationsBeyondTheToleranceMarkTheOptimum) {
  struct Case {
    const char *name;
    double x0, x1;
    double fixed_partner_ub;  // upper KKT bound of column 0 (0 fixes it)
    int status_in, status_out;
  };
  const Case cases[] = {
      {"feasible", 0.5, 1.0, kInf, 1, 1},
      {"primal 2e-6 below", 0.5, -2e-6, kInf, 1, 5},
      {"primal 5e-7 below", 0.5, -5e-7, kInf, 1, 1},
      {"dual of the wrong sign", -2e-6, 1.0, kInf, 1, 5},
      {"dual of a fixed column", -2e-6, 1.0, 0.0, 1, 1},
      {"not optimal", 0.5, -1.0, kInf, 2, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Iteration it;
    it.x = {c.x0, c.x1};
    it.kkt_ub[0] = c.fixed_partner_ub;
    it.lb[1] = -1.0;  // a shifted working bound does not hide the violation
    it.build();
    EXPECT_EQ(qp_check_final_infeasibility(&it.t, nullptr, c.status_in, 1e-6, tick_default_counter()), c.status_out);
  }
  // With column scale factors the scaled measure divides by the basic column's factor.
  Iteration it;
  it.x = {0.5, -2e-6};
  it.build();
  const std::vector<double> scale = {1, 4, 1, 1};
  const QpFinalMeasures f = qp_final_measures(&it.t, scale.data(), tick_default_counter());
  EXPECT_DOUBLE_EQ(f.primal_unscaled, 2e-6);
  EXPECT_DOUBLE_EQ(f.primal_scaled, 5e-7);
}

// The stall monitor on the crafted basis (primal method, primal-type
// iterations): in phase 1 a stall perturbs quietly; in phase 2 the first
// stall starts a perturbation with its message and asks for a new factor,
// a later one (after the perturbation was removed) restarts it smaller and
// doubles the wait; a pivot on a fixed column is progress without moving
// the reference.
TEST(QpStall, PerturbsQuietlyInPhase1AndCountedInPhase2) {
  Iteration it;
  int st = -1;
  ZRVENVptr env = ZRVopenZARNO(&st);
  std::string results;
  Channel *res, *warn, *err, *log;
  env_get_channels(env, &res, &warn, &err, &log);
  msg_add_func_destination(env, res, &results,
                           [](void *h, const char *text) { static_cast<std::string *>(h)->append(text); });
  it.env = env;
  it.build();
  QpSimplexWork w{};
  w.perturb = it.perturb;
  w.tol_b = w.tol_c = 1e-6;
  it.t.perturb = &w.perturb;
  w.stall = StallMonitor{.reference = 0, .start_iter = 0, .progress_iter = 0, .phase_seen = 0, .stall_limit = 10,
                         .check_interval = 1000, .error_rate = 1e-6};
  TickCounter *tc = tick_default_counter();
  double objective = qp_objective_value(&w, &it.t, 1, tc), limit = -1e75;
  const QpLastPivot pivot{.basis_changed = 1, .leaving = 1, .entering = 0};

  w.phase = it.t.phase = 1;
  qp_stall_reset(&w, &it.t, 0, objective, 1);
  EXPECT_EQ(qp_stall_check(&w, &it.t, kQpMethodPrimal, 1, 5, &pivot, &objective, &limit, tc), kQpStallNothing);
  EXPECT_EQ(it.lb[1], 0.0);  // not stalled yet
  EXPECT_EQ(qp_stall_check(&w, &it.t, kQpMethodPrimal, 1, 11, &pivot, &objective, &limit, tc), kQpStallNothing);
  EXPECT_LT(it.lb[1], 0.0);  // the basic primal column's bound widened
  EXPECT_EQ(results, "");
  EXPECT_EQ(w.perturb.starts, 0);
  EXPECT_EQ(w.stall.progress_iter, 11);

  it.lb = it.kkt_lb;
  objective = qp_objective_value(&w, &it.t, 1, tc);
  w.phase = it.t.phase = 2;
  qp_stall_reset(&w, &it.t, 11, objective, 1);
  EXPECT_EQ(qp_stall_check(&w, &it.t, kQpMethodPrimal, 1, 22, &pivot, &objective, &limit, tc), kQpStallPrepare);
  EXPECT_EQ(results, "Perturbation started.\n");
  EXPECT_EQ(w.perturb.active, 1);
  EXPECT_EQ(w.stall.stall_limit, 10);

  // A pivot that let a fixed column leave counts as progress.
  it.kkt_ub[1] = it.kkt_lb[1];
  const double reference = w.stall.reference;
  EXPECT_EQ(qp_stall_check(&w, &it.t, kQpMethodPrimal, 1, 40, &pivot, &objective, &limit, tc), kQpStallNothing);
  EXPECT_EQ(w.stall.progress_iter, 40);
  EXPECT_EQ(w.stall.reference, reference);
  it.kkt_ub[1] = kInf;

  results.clear();
  w.perturb.active = 0;  // removed meanwhile
  qp_stall_reset(&w, &it.t, 40, objective, 1);
  EXPECT_EQ(qp_stall_check(&w, &it.t, kQpMethodPrimal, 1, 51, &pivot, &objective, &limit, tc), kQpStallPrepare);
  EXPECT_EQ(results, "Reperturbation started.\n");
  EXPECT_EQ(w.perturb.magnitude, 1e-7);
  EXPECT_EQ(w.stall.stall_limit, 20);
  ZRVcloseZARNO(&env);
}

namespace {

// The problem a basis-factor test works on: the arrays copied in and the
// pending changes flushed, so that its data holds the columns; nullptr (with
// a failure recorded) where the copy fails.
Problem *basis_test_problem(ZRVENVptr env, ZRVLPptr lp, int cols, int rows, double *obj, double *rhs, char *sense,
                            int *beg, int *cnt, int *ind, double *val, double *lb, double *ub) {
  if (ZRVcopylp(env, lp, cols, rows, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr) != 0) {
    ADD_FAILURE() << "copylp";
    return nullptr;
  }
  Problem *p = reinterpret_cast<Problem *>(lp);
  if (lp_flush_pending(reinterpret_cast<Environment *>(env), p) != 0) {
    ADD_FAILURE() << "flush";
    return nullptr;
  }
  return p;
}

// The last transformed column of a basis factor as a dense vector.
std::vector<double> transformed_column(const QpBasisFactor &f) {
  std::vector<double> alpha(size_t(f.rows), 0.0);
  const int32_t count = f.alpha.count < 0 ? f.rows : f.alpha.count;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t q = f.alpha.count < 0 ? i : f.alpha.pattern[i];
    alpha[size_t(q)] = f.alpha.values[q];
  }
  return alpha;
}

}  // namespace

// The sparse factorization of a KKT basis on a 3-row matrix whose third
// column is the sum of the first two: solves against the matrix, an update,
// and a singular basis answered with the header as given and the dropped
// column named, never with unit columns in the basis.
TEST(QpBasisFactorTest, SolvesUpdatesAndAnswersASingularBasisWithoutRepair) {
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ASSERT_NE(env, nullptr);
  ZRVLPptr lp = ZRVcreateprob(env, &st, "basis");
  // Columns (1,0,0), (0,1,0), (1,1,0), (0,0,1); rows 'E' with rhs (3, 5, 7).
  double obj[4] = {0, 0, 0, 0}, rhs[3] = {3, 5, 7}, lb[4] = {0, 0, 0, 0}, ub[4] = {1, 1, 1, 1};
  char sense[3] = {'E', 'E', 'E'};
  int beg[4] = {0, 1, 2, 4};
  int cnt[4] = {1, 1, 2, 1}, ind[5] = {0, 1, 0, 1, 2};
  double val[5] = {1, 1, 1, 1, 1};
  Problem *p = basis_test_problem(env, lp, 4, 3, obj, rhs, sense, beg, cnt, ind, val, lb, ub);
  ASSERT_NE(p, nullptr);
  std::vector<int32_t> head = {0, 1, 3};
  QpBasisFactor f;
  ASSERT_EQ(qp_basis_factor_init(&f, reinterpret_cast<Environment *>(env), p->data, head.data()), 0);
  ASSERT_EQ(qp_basis_factor(&f), 0);
  std::vector<double> x(3);
  qp_basis_solve(&f, x.data(), rhs);
  EXPECT_EQ(x, (std::vector<double>{3, 5, 7}));
  // Column 2 over the basis (0, 1, 3) is (1, 1, 0); it replaces column 0.
  qp_basis_transform_column(&f, 2);
  EXPECT_EQ(transformed_column(f), (std::vector<double>{1, 1, 0}));
  head[0] = 2;
  ASSERT_EQ(qp_basis_update(&f, 0, 2, 0), 0);
  qp_basis_solve(&f, x.data(), rhs);  // x2 = 3, x1 = 5 - 3, x3 = 7
  EXPECT_NEAR(x[0], 3, 1e-14);
  EXPECT_NEAR(x[1], 2, 1e-14);
  EXPECT_NEAR(x[2], 7, 1e-14);
  // Column 0 in place of column 3 makes the basis (2, 1, 0) singular: the
  // factorization answers 9002 with the header as given and one of the
  // dependent columns named.
  head[2] = 0;
  EXPECT_EQ(qp_basis_factor(&f), 9002);
  EXPECT_EQ(head, (std::vector<int32_t>{2, 1, 0}));
  ASSERT_EQ(f.dropped.size(), 1u);
  EXPECT_TRUE(f.dropped[0] == 0 || f.dropped[0] == 1 || f.dropped[0] == 2) << f.dropped[0];
  // Back at a regular basis the factorization works again.
  head = {0, 1, 3};
  EXPECT_EQ(qp_basis_factor(&f), 0);
  qp_basis_solve(&f, x.data(), rhs);
  EXPECT_EQ(x, (std::vector<double>{3, 5, 7}));
  qp_basis_factor_free(&f);
  ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
}

// A basis of tiny and large entries, below the smallest pivot unscaled:
// factored all the same, its solves and transformed columns in the
// problem's own units.
TEST(QpBasisFactorTest, BadlyScaledBasisSolvesInTheProblemsUnits) {
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ASSERT_NE(env, nullptr);
  ZRVLPptr lp = ZRVcreateprob(env, &st, "scaled");
  // Columns (1e-14, 0), (2e-14, 4e6), (0, 1e6); rows 'E' with rhs (3e-14, 8e6).
  double obj[3] = {0, 0, 0}, rhs[2] = {3e-14, 8e6}, lb[3] = {0, 0, 0}, ub[3] = {1, 1, 1};
  char sense[2] = {'E', 'E'};
  int beg[3] = {0, 1, 3}, cnt[3] = {1, 2, 1}, ind[4] = {0, 0, 1, 1};
  double val[4] = {1e-14, 2e-14, 4e6, 1e6};
  Problem *p = basis_test_problem(env, lp, 3, 2, obj, rhs, sense, beg, cnt, ind, val, lb, ub);
  ASSERT_NE(p, nullptr);
  std::vector<int32_t> head = {0, 2};
  QpBasisFactor f;
  ASSERT_EQ(qp_basis_factor_init(&f, reinterpret_cast<Environment *>(env), p->data, head.data()), 0);
  ASSERT_EQ(qp_basis_factor(&f), 0);
  std::vector<double> x(2);
  qp_basis_solve(&f, x.data(), rhs);  // x0 = 3, x2 = 8
  EXPECT_NEAR(x[0], 3, 1e-12);
  EXPECT_NEAR(x[1], 8, 1e-12);
  qp_basis_transform_column(&f, 1);  // column 1 = 2 column 0 + 4 column 2
  EXPECT_NEAR(f.alpha.values[0], 2, 1e-12);
  EXPECT_NEAR(f.alpha.values[1], 4, 1e-12);
  // Column 1 in place of column 0: x1 = 1.5, x2 = 8 - 6.
  head[0] = 1;
  ASSERT_EQ(qp_basis_update(&f, 0, 1, 0), 0);
  qp_basis_solve(&f, x.data(), rhs);
  EXPECT_NEAR(x[0], 1.5, 1e-12);
  EXPECT_NEAR(x[1], 2, 1e-9);
  qp_basis_factor_free(&f);
  ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
}

// A basis whose near-singularity comes from its scaling alone: row 0 holds
// only a tiny entry a, row 1 a unit and a tiny t, so that with each row's
// and column's largest entry brought to 1 rows 0 and 1 differ by t alone,
// below the smallest pivot. Scaled by rows and columns it is regular
// (det = -a t, with a and t its own entries). The power-of-two scaling finds
// it singular; the balanced one factors it, and its solves give the basic
// values of the problem's own units; back on the first scaling it is
// singular again, so that a retry that fails leaves things as they were.
TEST(QpBasisFactorTest, BalancedScalingFactorsWhatThePowerOfTwoScalingFindsSingular) {
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ASSERT_NE(env, nullptr);
  ZRVLPptr lp = ZRVcreateprob(env, &st, "balanced");
  const double a = std::ldexp(1.0, -20), t = std::ldexp(1.0, -40), b = std::ldexp(1.0, -20);
  // Columns (0, 0, -1), (a, 1, b), (0, t, 1); rhs = B (1, 2, 3), all exact.
  double obj[3] = {0, 0, 0}, rhs[3] = {2 * a, 2 + 3 * t, 2 + 2 * b}, lb[3] = {-10, -10, -10},
         ub[3] = {10, 10, 10};
  char sense[3] = {'E', 'E', 'E'};
  int beg[3] = {0, 1, 4}, cnt[3] = {1, 3, 2}, ind[6] = {2, 0, 1, 2, 1, 2};
  double val[6] = {-1, a, 1, b, t, 1};
  Problem *p = basis_test_problem(env, lp, 3, 3, obj, rhs, sense, beg, cnt, ind, val, lb, ub);
  ASSERT_NE(p, nullptr);
  std::vector<int32_t> head = {0, 1, 2};
  QpBasisFactor f;
  ASSERT_EQ(qp_basis_factor_init(&f, reinterpret_cast<Environment *>(env), p->data, head.data()), 0);
  EXPECT_EQ(qp_basis_factor(&f), 9002);
  EXPECT_EQ(head, (std::vector<int32_t>{0, 1, 2}));
  qp_basis_factor_rescale(&f, p->data, 1);
  ASSERT_EQ(qp_basis_factor(&f), 0);
  std::vector<double> x(3);
  qp_basis_solve(&f, x.data(), rhs);
  EXPECT_NEAR(x[0], 1, 1e-9);
  EXPECT_NEAR(x[1], 2, 1e-9);
  EXPECT_NEAR(x[2], 3, 1e-9);
  // The column of the basis's own column 2 is the third unit vector.
  qp_basis_transform_column(&f, 2);
  const std::vector<double> alpha = transformed_column(f);
  EXPECT_NEAR(alpha[0], 0, 1e-12);
  EXPECT_NEAR(alpha[1], 0, 1e-12);
  EXPECT_NEAR(alpha[2], 1, 1e-12);
  qp_basis_factor_rescale(&f, p->data, 0);
  EXPECT_EQ(qp_basis_factor(&f), 9002);
  qp_basis_factor_free(&f);
  ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
}
