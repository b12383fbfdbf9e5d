// Improvement of an integer solution by shifts and swaps, on hand-made MIPs
// whose better solutions are worked out by hand: a shift repaired by a
// singleton column, a shift through an equality row, swaps inside an
// equality group and across an inequality row, a start that violates a row
// left alone, no re-solve when the result does not beat the cutoff, and bad
// input. Every point the LP holds afterwards is checked against the model's
// rows, bounds and integrality.
#include "mip/heur/solution_improvement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "alloc_failure.h"
#include "heur_test_support.h"
#include "mip/run/control_record.h"
#include "mip/run/row_copy.h"
#include "mip/run/search_setup.h"
#include "mip/run/solve_record.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "zarno.h"

namespace {

struct Row {
  char sense;
  double rhs;
  std::vector<std::pair<int, double>> terms;
};

struct Model {
  std::vector<double> obj, lb, ub;
  std::string types;
  std::vector<Row> rows;
};

class ImproveTest : public MipTest {
 protected:
  ZRVLPptr work = nullptr;  // the LP holding the solution (continuous)
  Model model;

  void TearDown() override {
    if (work) ZRVfreeprob(env, &work);
    if (lp->mip && lp->mip->control) mip_control_free(&lp->mip->control, 2, nullptr);
    MipTest::TearDown();
  }

  void fill(ZRVLPptr p, const Model &m, bool typed) {
    const int n = static_cast<int>(m.obj.size());
    std::vector<double> o = m.obj, l = m.lb, u = m.ub;
    ASSERT_EQ(ZRVnewcols(env, p, n, o.data(), l.data(), u.data(), nullptr, nullptr), 0);
    for (const Row &r : m.rows) {
      std::vector<int> ind;
      std::vector<double> val;
      for (auto [j, a] : r.terms) ind.push_back(j), val.push_back(a);
      int beg = 0;
      double rhs = r.rhs;
      char sense = r.sense;
      ASSERT_EQ(ZRVaddrows(env, p, 0, 1, static_cast<int>(ind.size()), &rhs, &sense, &beg, ind.data(), val.data(),
                           nullptr, nullptr),
                0);
    }
    if (typed) {
      std::string types = m.types;
      ASSERT_EQ(ZRVcopyctype(env, p, types.data()), 0);
    }
  }

  // The MIP records of the model problem after the search set-up.
  void records() { make_search_records(env, lp); }

  // The model (lp, with its run records) and the working LP: the model's
  // relaxation with the integer columns fixed at start and solved.
  // lp_rows (optional) replaces the working LP's rows.
  void make(const Model &m, const std::vector<double> &start, const std::vector<Row> *lp_rows = nullptr) {
    model = m;
    fill(lp, m, true);
    records();
    ASSERT_FALSE(HasFatalFailure());
    int st = 0;
    work = ZRVcreateprob(env, &st, "work");
    ASSERT_NE(work, nullptr);
    Model w = m;
    if (lp_rows) w.rows = *lp_rows;
    fill(work, w, false);
    for (int j = 0; j < static_cast<int>(m.types.size()); ++j) {
      if (m.types[j] == 'C') continue;
      char b = 'B';
      double v = start[j];
      ASSERT_EQ(ZRVchgbds(env, work, 1, &j, &b, &v), 0);
    }
    ASSERT_EQ(ZRVdualopt(env, work), 0);
    ASSERT_EQ(ZRVgetstat(env, work), 1);
  }

  int improve(double *obj, MipImproveCounts *counts, MipData *mip_override = nullptr, bool no_mip = false) {
    MipData *mip = no_mip ? nullptr : (mip_override ? mip_override : lp->mip);
    return mipimpr_improve_solution_counted(env, lp->mip->solve, lp, work, mip, nullptr, obj, counts);
  }

  std::vector<double> work_x() {
    std::vector<double> x(model.obj.size());
    EXPECT_EQ(ZRVgetx(env, work, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
    return x;
  }
  std::vector<double> work_bounds(char which) {
    std::vector<double> b(model.obj.size());
    const int n = static_cast<int>(b.size());
    if (which == 'L') EXPECT_EQ(ZRVgetlb(env, work, b.data(), 0, n - 1), 0);
    else EXPECT_EQ(ZRVgetub(env, work, b.data(), 0, n - 1), 0);
    return b;
  }

  // The working LP's point and bounds, to compare after a call that must
  // leave the LP as it was.
  struct LpState {
    std::vector<double> x, lo, up;
    bool operator==(const LpState &) const = default;
  };
  LpState lp_state() { return {work_x(), work_bounds('L'), work_bounds('U')}; }

  // The point satisfies every row, bound and integrality of the model.
  void expect_model_point(const std::vector<double> &x) {
    const double tol = 1e-6;
    for (size_t j = 0; j < x.size(); ++j) {
      EXPECT_GE(x[j], model.lb[j] - tol) << "column " << j;
      EXPECT_LE(x[j], model.ub[j] + tol) << "column " << j;
      if (model.types[j] != 'C') {
        EXPECT_NEAR(x[j], std::round(x[j]), 1e-6) << "column " << j;
      }
    }
    for (size_t i = 0; i < model.rows.size(); ++i) {
      double ax = 0;
      for (auto [j, a] : model.rows[i].terms) ax += a * x[j];
      const Row &r = model.rows[i];
      const double low = r.sense == 'L' ? -1e30 : r.rhs, high = r.sense == 'G' ? 1e30 : r.rhs;
      EXPECT_GE(ax, low - tol) << "row " << i;
      EXPECT_LE(ax, high + tol) << "row " << i;
    }
  }
  double model_objective(const std::vector<double> &x) {
    double z = 0;
    for (size_t j = 0; j < x.size(); ++j) z += model.obj[j] * x[j];
    return z;
  }
};

// min -2x + y, x integer in [0, 5], y in [0, 10], x - y <= 1. From x = 1
// (y = 0, objective -2) each shift of x up is repaired by y (net -1), until
// x = 5, y = 4: objective -6.
const Model kShiftModel{{-2, 1}, {0, 0}, {5, 10}, "IC", {{'L', 1, {{0, 1}, {1, -1}}}}};

// min -3a - 2b over binaries, a + b <= 1 and a redundant a + b <= 5: no
// column is a singleton, so no shift moves; a swap trades b = 1 for a = 1
// (objective -2 to -3).
const Model kSwapRowModel{{-3, -2}, {0, 0}, {1, 1}, "BB", {{'L', 1, {{0, 1}, {1, 1}}}, {'L', 5, {{0, 1}, {1, 1}}}}};

// min -x0 over integers in [0, 2] with x0 + x1 = 2: the equality row has no
// singleton column (each column is in two rows), so no shift; x0 and x1 share
// the equality group and two swaps move x0 from 0 to 2 (objective 0 to -2).
const Model kSwapGroupModel{{-1, 0}, {0, 0}, {2, 2}, "II", {{'E', 2, {{0, 1}, {1, 1}}}, {'L', 9, {{0, 1}, {1, 1}}}}};

// min -x + 0.5y, x integer in [0, 3], y in [0, 10], x - y = 0: each shift of
// x is absorbed by the singleton y of the equality row (net -0.5): from x = 1
// (-0.5) to x = 3 (-1.5).
const Model kShiftEqualityModel{{-1, 0.5}, {0, 0}, {3, 10}, "IC", {{'E', 0, {{0, 1}, {1, -1}}}}};

struct ImproveCase {
  const char *name;
  const Model *model;
  std::vector<double> start;
  double start_obj, improved_obj;
  bool by_shift;
};

TEST_F(ImproveTest, ShiftsAndSwapsReachTheHandSolvedOptimum) {
  const ImproveCase cases[] = {
      {"shift repaired by a singleton", &kShiftModel, {1, 0}, -2, -6, true},
      {"shift through an equality row", &kShiftEqualityModel, {1, 0}, -0.5, -1.5, true},
      {"swap across an inequality row", &kSwapRowModel, {0, 1}, -2, -3, false},
      {"swaps inside an equality group", &kSwapGroupModel, {0, 2}, 0, -2, false},
  };
  for (const ImproveCase &c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    make(*c.model, c.start);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NEAR(model_objective(work_x()), c.start_obj, 1e-9);
    double obj = 12345;
    MipImproveCounts counts{};
    ASSERT_EQ(improve(&obj, &counts), 0);
    EXPECT_EQ(counts.resolved, 1);
    if (c.by_shift) {
      EXPECT_GT(counts.shifts, 0);
    } else {
      EXPECT_EQ(counts.shifts, 0);
      EXPECT_GT(counts.swaps, 0);
    }
    EXPECT_NEAR(obj, c.improved_obj, 1e-6);
    EXPECT_EQ(ZRVgetstat(env, work), 1);
    const std::vector<double> x = work_x();
    EXPECT_NEAR(model_objective(x), c.improved_obj, 1e-6);
    expect_model_point(x);
    for (size_t j = 0; j < x.size(); ++j) EXPECT_NEAR(lp->mip->control->node_x[j], x[j], 1e-9);
  }
}

TEST_F(ImproveTest, MaximisingModelImprovesInItsSense) {
  // max 2x - y: the same model as the shift case in the other sense.
  Model m = kShiftModel;
  m.obj = {2, -1};
  model = m;
  fill(lp, m, true);
  ZRVchgobjsen(env, lp, -1);
  records();
  ASSERT_FALSE(HasFatalFailure());
  int st = 0;
  work = ZRVcreateprob(env, &st, "work");
  fill(work, m, false);
  ZRVchgobjsen(env, work, -1);
  int j = 0;
  char b = 'B';
  double v = 1;
  ASSERT_EQ(ZRVchgbds(env, work, 1, &j, &b, &v), 0);
  ASSERT_EQ(ZRVdualopt(env, work), 0);
  double obj = 0;
  MipImproveCounts counts{};
  ASSERT_EQ(improve(&obj, &counts), 0);
  EXPECT_EQ(counts.resolved, 1);
  EXPECT_NEAR(obj, -6, 1e-6);  // minimisation form of the maximum 6
  const std::vector<double> x = work_x();
  EXPECT_NEAR(model_objective(x), 6, 1e-6);
  expect_model_point(x);
}

TEST_F(ImproveTest, ScaledModelIsReadInItsOwnUnits) {
  // min -2x + 0.01y, x integer in [0, 5], y in [0, 1000], 100x - y <= 100:
  // the shifts of x are repaired by y (net -1 each) up to x = 5, y = 400
  // (objective -6), with the model's matrix stored scaled.
  const Model m{{-2, 0.01}, {0, 0}, {5, 1000}, "IC", {{'L', 100, {{0, 100}, {1, -1}}}}};
  make(m, {1, 0});
  ASSERT_FALSE(HasFatalFailure());
  lp_set_scaling(env, lp, 1);
  ASSERT_TRUE(lp_is_scaled(lp));
  ASSERT_NE(lp->data->rowscale[0] * lp->data->colscale[0], 1.0);
  // One pass from x = 1, y = 0: x = 2 with y = 100 absorbing the row.
  std::vector<double> p{1, 0}, r{0}, lb{0, 0}, ub{5, 1000};
  int64_t passes = 0;
  double z = -2;
  ASSERT_EQ(mipimpr_shift_pass(lp, lb.data(), ub.data(), p.data(), r.data(), &passes, &z, 1e-5, 1e-6, nullptr), 0);
  EXPECT_EQ(passes, 1);
  EXPECT_NEAR(p[0], 2, 1e-12);
  EXPECT_NEAR(p[1], 100, 1e-9);
  EXPECT_NEAR(r[0], 0, 1e-9);
  EXPECT_NEAR(z, -3, 1e-12);
  double obj = 0;
  MipImproveCounts counts{};
  ASSERT_EQ(improve(&obj, &counts), 0);
  EXPECT_EQ(counts.shifts, 4);
  EXPECT_EQ(counts.resolved, 1);
  EXPECT_NEAR(obj, -6, 1e-6);
  const std::vector<double> x = work_x();
  EXPECT_NEAR(x[0], 5, 1e-9);
  EXPECT_NEAR(x[1], 400, 1e-6);
  expect_model_point(x);
}

TEST_F(ImproveTest, SwapPartnerFromAnEqualityRowMovesAgainstItsCost) {
  // 3400 binaries, min -x0, sum x = 1 and two slack rows sum x <= 3400: the
  // equality group holds 10200 non-zeros, too many to try as a group, so the
  // partners come from the equality row. Raising x0 (W = 1) is balanced
  // only by lowering a partner at 1 (against g = +1 of its zero cost): the
  // swap gives objective -1. No column is a singleton, so nothing shifts.
  const int n = 3400;
  Model m;
  m.obj.assign(n, 0.0);
  m.obj[0] = -1;
  m.lb.assign(n, 0.0);
  m.ub.assign(n, 1.0);
  m.types.assign(n, 'B');
  Row eq{'E', 1, {}}, slack{'L', double(n), {}};
  for (int j = 0; j < n; ++j) eq.terms.push_back({j, 1.0}), slack.terms.push_back({j, 1.0});
  m.rows = {eq, slack, slack};
  // The partner at 1: the first column after x0 in the row copy's order of
  // the equality row, so that it is among the candidates kept.
  model = m;
  fill(lp, m, true);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  ASSERT_EQ(lp_mip_record_ensure(env, lp), 0);
  ASSERT_EQ(mipdata_create(env, lp), 0);
  ASSERT_EQ(mipdata_solve_state_setup(env, lp, 0, 0, nullptr), 0);
  ASSERT_EQ(mipdata_search_setup(env, lp, lp->mip->solve), 0);
  MipRowCopy rc;
  mip_rowcopy_view(lp->mip->solve, &rc);
  ASSERT_EQ(rc.nrows, 3);
  int partner = rc.row_cols[rc.row_begin[0]];
  if (partner == 0) partner = rc.row_cols[rc.row_begin[0] + 1];
  TearDown();
  SetUp();
  std::vector<double> start(n, 0.0);
  start[partner] = 1;
  make(m, start);
  ASSERT_FALSE(HasFatalFailure());
  double obj = 0;
  MipImproveCounts counts{};
  ASSERT_EQ(improve(&obj, &counts), 0);
  EXPECT_EQ(counts.shifts, 0);
  EXPECT_EQ(counts.swaps, 1);
  EXPECT_EQ(counts.resolved, 1);
  EXPECT_NEAR(obj, -1, 1e-9);
  const std::vector<double> x = work_x();
  EXPECT_NEAR(x[0], 1, 1e-9);
  EXPECT_NEAR(x[partner], 0, 1e-9);
  expect_model_point(x);
}

TEST_F(ImproveTest, StartViolatingAModelRowIsLeftUntouched) {
  // The working LP's row is looser (x - y <= 4) than the model's: its point
  // x = 4, y = 0 violates the model row x - y <= 1.
  const std::vector<Row> loose{{'L', 4, {{0, 1}, {1, -1}}}};
  make(kShiftModel, {4, 0}, &loose);
  ASSERT_FALSE(HasFatalFailure());
  const LpState before = lp_state();
  double obj = 12345;
  MipImproveCounts counts{};
  ASSERT_EQ(improve(&obj, &counts), 0);
  EXPECT_EQ(counts.shifts + counts.swaps, 0);
  EXPECT_EQ(counts.resolved, 0);
  EXPECT_EQ(obj, 12345);
  EXPECT_EQ(ZRVgetstat(env, work), 1);
  EXPECT_TRUE(lp_state() == before);
}

TEST_F(ImproveTest, NoResolveWhenTheResultDoesNotBeatTheCutoff) {
  // The moves reach -6; a cutoff at -7 leaves the LP as it was.
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_CUTUP, -7), 0);
  make(kShiftModel, {1, 0});
  ASSERT_FALSE(HasFatalFailure());
  const LpState before = lp_state();
  double obj = 12345;
  MipImproveCounts counts{};
  ASSERT_EQ(improve(&obj, &counts), 0);
  EXPECT_GT(counts.shifts, 0);
  EXPECT_EQ(counts.resolved, 0);
  EXPECT_EQ(obj, 12345);
  EXPECT_EQ(ZRVgetstat(env, work), 1);
  EXPECT_TRUE(lp_state() == before);
}

TEST_F(ImproveTest, NothingToImproveLeavesTheLp) {
  // Already at the optimum x = 5, y = 4: no move, no re-solve.
  make(kShiftModel, {5, 0});
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<double> lo = work_bounds('L');
  double obj = 12345;
  MipImproveCounts counts{};
  ASSERT_EQ(improve(&obj, &counts), 0);
  EXPECT_EQ(counts.shifts + counts.swaps, 0);
  EXPECT_EQ(counts.resolved, 0);
  EXPECT_EQ(work_bounds('L'), lo);
}

TEST_F(ImproveTest, ZeroObjectiveAndUnsolvedLpAreLeftAlone) {
  Model m = kShiftModel;
  m.obj = {0, 0};
  make(m, {1, 0});
  ASSERT_FALSE(HasFatalFailure());
  MipImproveCounts counts{};
  EXPECT_EQ(improve(nullptr, &counts), 0);
  EXPECT_EQ(counts.resolved, 0);
  // Not optimal: a bound change clears the solution.
  TearDown();
  SetUp();
  make(kShiftModel, {1, 0});
  ASSERT_FALSE(HasFatalFailure());
  int j = 1;
  char u = 'U';
  double v = 9;
  ASSERT_EQ(ZRVchgbds(env, work, 1, &j, &u, &v), 0);
  EXPECT_EQ(improve(nullptr, &counts), 0);
  EXPECT_EQ(counts.shifts + counts.swaps, 0);
}

TEST_F(ImproveTest, BadInputAnswersWithAStatus) {
  make(kShiftModel, {1, 0});
  ASSERT_FALSE(HasFatalFailure());
  MipSolveRecord *solve = lp->mip->solve;
  double obj = 0;
  EXPECT_EQ(mipimpr_improve_solution(nullptr, solve, lp, work, lp->mip, nullptr, &obj), 1002);
  EXPECT_EQ(mipimpr_improve_solution(env, nullptr, lp, work, lp->mip, nullptr, &obj), 1004);
  EXPECT_EQ(mipimpr_improve_solution(env, solve, nullptr, work, lp->mip, nullptr, &obj), 1004);
  EXPECT_EQ(mipimpr_improve_solution(env, solve, lp, nullptr, lp->mip, nullptr, &obj), 1004);
  // A working LP with other columns than the model.
  int st = 0;
  ZRVLPptr other = ZRVcreateprob(env, &st, "other");
  std::vector<double> o{1, 1, 1};
  ASSERT_EQ(ZRVnewcols(env, other, 3, o.data(), nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(mipimpr_improve_solution(env, solve, lp, other, lp->mip, nullptr, &obj), 1003);
  ZRVfreeprob(env, &other);
  // Without MIP data an improvement cannot be solved again: 1004 and the
  // LP's bounds as they were.
  const std::vector<double> lo = work_bounds('L'), up = work_bounds('U');
  MipImproveCounts counts{};
  EXPECT_EQ(improve(&obj, &counts, nullptr, true), 1004);
  EXPECT_EQ(counts.resolved, 0);
  EXPECT_EQ(work_bounds('L'), lo);
  EXPECT_EQ(work_bounds('U'), up);
  EXPECT_EQ(mipimpr_shift_pass(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1e-5, 1e-6, nullptr),
            1004);
}

TEST_F(ImproveTest, ShiftPassMovesWithinRowsAndBounds) {
  // One pass on the shift model from x = 1, y = 0: one shift to x = 2, y = 1.
  make(kShiftModel, {1, 0});
  ASSERT_FALSE(HasFatalFailure());
  std::vector<double> x{1, 0}, r{0};  // slack of x - y <= 1 at (1, 0)
  std::vector<double> lb{0, 0}, ub{5, 10};
  int64_t shifts = 0;
  double z = -2;
  ASSERT_EQ(mipimpr_shift_pass(lp, lb.data(), ub.data(), x.data(), r.data(), &shifts, &z, 1e-5, 1e-6, nullptr), 0);
  EXPECT_EQ(shifts, 1);
  EXPECT_DOUBLE_EQ(x[0], 2);
  EXPECT_DOUBLE_EQ(x[1], 1);
  EXPECT_DOUBLE_EQ(z, -3);
  EXPECT_DOUBLE_EQ(r[0], 0);
  expect_model_point(x);
}

// Random small MIPs (fixed seed): three integer columns in [0, 3] and
// continuous singleton columns in [0, 10] on the equality rows and on some
// inequality rows. The start is a feasible integer point with its LP
// optimum; the optimum is found by enumerating all 64 integer points. After
// the call the LP holds a model point no worse than the start and no better
// than the optimum, or the start itself when nothing was solved again.
TEST_F(ImproveTest, RandomModelsKeepEveryRowAndNeverPassTheOptimum) {
  std::mt19937 rng(20261228);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  int improved = 0, cases = 0;
  int64_t shifts = 0, swaps = 0;
  for (int round = 0; round < 60; ++round) {
    Model m;
    const int ni = 3, nrows = pick(1, 3);
    for (int j = 0; j < ni; ++j) m.obj.push_back(pick(-5, 5)), m.lb.push_back(0), m.ub.push_back(3), m.types += 'I';
    for (int i = 0; i < nrows; ++i) {
      Row r{"LGE"[pick(0, 2)], static_cast<double>(pick(-2, 6)), {}};
      for (int j = 0; j < ni; ++j)
        if (int a = pick(-3, 3)) r.terms.push_back({j, static_cast<double>(a)});
      if (r.sense == 'E' || pick(0, 1)) {
        const int y = static_cast<int>(m.obj.size());
        m.obj.push_back(pick(-2, 2)), m.lb.push_back(0), m.ub.push_back(10), m.types += 'C';
        r.terms.push_back({y, pick(0, 1) ? 1.0 : -1.0});
      }
      if (r.terms.empty()) r.terms.push_back({0, 1});
      m.rows.push_back(r);
    }
    // Enumerate the integer points: the LP value of each with the integers
    // fixed (1e75 when infeasible).
    std::vector<std::vector<double>> points;
    std::vector<double> values;
    TearDown();
    SetUp();
    model = m;
    fill(lp, m, false);
    for (int code = 0; code < 64; ++code) {
      std::vector<double> p{double(code & 3), double((code >> 2) & 3), double((code >> 4) & 3)};
      int st = 0;
      ZRVLPptr copy = ZRVcloneprob(env, lp, &st);
      for (int j = 0; j < ni; ++j) {
        char b = 'B';
        ZRVchgbds(env, copy, 1, &j, &b, &p[j]);
      }
      ZRVdualopt(env, copy);
      double z = 1e75;
      if (ZRVgetstat(env, copy) == 1) ZRVgetobjval(env, copy, &z);
      ZRVfreeprob(env, &copy);
      points.push_back(p);
      values.push_back(z);
    }
    double best = 1e75;
    std::vector<int> feasible;
    for (int k = 0; k < 64; ++k)
      if (values[k] < 1e74) feasible.push_back(k), best = std::min(best, values[k]);
    if (feasible.empty()) continue;
    const int s = feasible[pick(0, static_cast<int>(feasible.size()) - 1)];
    TearDown();
    SetUp();
    std::vector<double> start = points[s];
    start.resize(m.obj.size(), 0);
    make(m, start);
    ASSERT_FALSE(HasFatalFailure());
    ++cases;
    const std::vector<double> lo = work_bounds('L');
    double obj = 12345;
    MipImproveCounts counts{};
    ASSERT_EQ(improve(&obj, &counts), 0) << "round " << round;
    shifts += counts.shifts, swaps += counts.swaps;
    ASSERT_EQ(ZRVgetstat(env, work), 1) << "round " << round;
    const std::vector<double> x = work_x();
    expect_model_point(x);
    const double z = model_objective(x);
    EXPECT_LE(z, values[s] + 1e-6) << "round " << round;
    EXPECT_GE(z, best - 1e-6) << "round " << round;
    if (counts.resolved) {
      EXPECT_NEAR(obj, z, 1e-6);
      improved += z < values[s] - 1e-6;
    } else {
      EXPECT_EQ(work_bounds('L'), lo);
      EXPECT_EQ(obj, 12345);
    }
  }
  EXPECT_GT(cases, 30);
  EXPECT_GT(improved, 5);  // the search finds improvements, not only keeps points
  EXPECT_GT(shifts, 0);
  EXPECT_GT(swaps, 0);
}

// A failing allocation anywhere in the call never crashes; before the
// re-solve it leaves the LP as it was, and a call that still reports success
// leaves a model point.
TEST_F(ImproveTest, FailedAllocationsLeaveTheLpOrAModelPoint) {
  make(kShiftModel, {1, 0});
  ASSERT_FALSE(HasFatalFailure());
  double obj = 0;
  MipImproveCounts counts{};
  const int64_t total = allocations_made([&] { improve(&obj, &counts); });
  ASSERT_GT(total, 0);
  for (int64_t k = 1; k <= std::min<int64_t>(total, 60); ++k) {
    SCOPED_TRACE(k);
    TearDown();
    SetUp();
    make(kShiftModel, {1, 0});
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<double> lo = work_bounds('L');
    int st = 0;
    {
      FailAllocation fail(k);
      st = improve(&obj, &counts);
    }
    if (!counts.resolved) {
      EXPECT_TRUE(st == 0 || st == 1001) << st;
      EXPECT_EQ(work_bounds('L'), lo);
    } else if (st == 0 && ZRVgetstat(env, work) == 1) {
      expect_model_point(work_x());
    }
  }
}

}  // namespace
