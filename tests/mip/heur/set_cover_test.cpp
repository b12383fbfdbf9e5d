// The set-cover heuristics and their tools: the linked set, the subgradient
// method on toy oracles, recognition of covering models, the greedy cover
// and the start jobs 7 and 8 on hand-made covering models.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "alloc_failure.h"
#include "heur_test_support.h"
#include "mip/heur/linked_set.h"
#include "mip/heur/set_cover.h"
#include "mip/heur/start_jobs.h"
#include "mip/heur/subgradient.h"
#include "mip/prop/row_classes.h"
#include "runtime/limits.h"

namespace {

std::vector<int32_t> members(const LinkedSet *s) {
  std::vector<int32_t> out;
  for (int32_t e = linkedset_first(s); e != s->n; e = linkedset_next(s, e)) out.push_back(e);
  return out;
}

TEST(LinkedSetTest, InsertRemoveClearKeepListOrderAndSelfLinks) {
  LinkedSet *s = nullptr;
  ASSERT_EQ(linkedset_create(&s, 6, nullptr), 0);
  EXPECT_TRUE(linkedset_empty(s));
  linkedset_push_back(s, 2);
  linkedset_push_back(s, 4);
  linkedset_push_front(s, 5);
  linkedset_push_back(s, 0);
  EXPECT_EQ(members(s), (std::vector<int32_t>{5, 2, 4, 0}));
  // Pushing a member again, from either end, changes nothing.
  linkedset_push_front(s, 4);
  linkedset_push_back(s, 5);
  EXPECT_EQ(members(s), (std::vector<int32_t>{5, 2, 4, 0}));
  // Removing a non-member changes nothing; removing a member unlinks it.
  linkedset_remove(s, 3);
  linkedset_remove(s, 2);
  linkedset_remove(s, 2);
  EXPECT_EQ(members(s), (std::vector<int32_t>{5, 4, 0}));
  EXPECT_FALSE(linkedset_contains(s, 2));
  EXPECT_EQ(s->next[2], 2);
  EXPECT_EQ(s->prev[2], 2);
  linkedset_push_front(s, 2);
  EXPECT_EQ(members(s), (std::vector<int32_t>{2, 5, 4, 0}));
  linkedset_clear(s);
  EXPECT_TRUE(linkedset_empty(s));
  for (int32_t e = 0; e <= 6; ++e) {
    EXPECT_EQ(s->next[e], e) << e;
    EXPECT_EQ(s->prev[e], e) << e;
  }
  linkedset_free(&s);
  EXPECT_EQ(s, nullptr);
  linkedset_free(&s);
}

// A toy oracle: the bound of call k is bounds[k] (the last one repeated),
// the subgradient the fixed vector g; every call's multipliers are kept.
struct ToyOracle {
  std::vector<double> bounds, g;
  std::vector<std::vector<double>> seen{};
  int status = 0;
  static int call(void *model, int32_t m, const double *u, const char *, double *g, double *bound, TickCounter *) {
    auto *t = static_cast<ToyOracle *>(model);
    t->seen.emplace_back(u, u + m);
    const size_t k = std::min(t->seen.size() - 1, t->bounds.size() - 1);
    *bound = t->bounds[k];
    for (int32_t i = 0; i < m; ++i) g[i] = t->g[i];
    return t->status;
  }
};

class SubgradientTest : public MipTest {};

TEST_F(SubgradientTest, WideWindowHalvesTheStepAndRestartsFromTheBest) {
  // Falling bounds 0, -10, ..., -200: the best stays at the start point, and
  // the window of 20 iterations spreads far beyond 10%.
  ToyOracle t;
  for (int k = 0; k <= 21; ++k) t.bounds.push_back(-10.0 * k);
  t.g = {1.0};
  std::vector<double> u = {0.0};
  const char sign[] = {'F'};
  double best = 0, step = 0.1;
  ASSERT_EQ(subgradient_solve(env, ToyOracle::call, &t, 1, u.data(), sign, 10.0, &best, &step, 22), 0);
  ASSERT_EQ(t.seen.size(), 22u);
  // Steps of min(0.1 * 10, 0.1 * (10 - L) / 1) = 1 until the window check.
  for (int k = 0; k <= 20; ++k) EXPECT_NEAR(t.seen[k][0], k, 1e-12) << k;
  // Then from the best point with half the factor: 0.05 * (10 - 0) = 0.5.
  EXPECT_NEAR(t.seen[21][0], 0.5, 1e-12);
  EXPECT_DOUBLE_EQ(step, 0.05);
  EXPECT_EQ(best, 0.0);
  EXPECT_EQ(u[0], 0.0);
}

TEST_F(SubgradientTest, NarrowWindowRaisesTheStepUpToItsCap) {
  for (double start : {0.04, 0.09}) {
    ToyOracle t{{3.0}, {1.0}};
    std::vector<double> u = {1.0};
    const char sign[] = {'P'};
    double best = 0, step = start;
    ASSERT_EQ(subgradient_solve(env, ToyOracle::call, &t, 1, u.data(), sign, 1000.0, &best, &step, 21), 0);
    EXPECT_DOUBLE_EQ(step, std::min(1.5 * start, 0.1)) << start;
    EXPECT_EQ(best, 3.0);
    EXPECT_EQ(u[0], 1.0);  // the first multipliers reached the best bound
  }
}

TEST_F(SubgradientTest, ZeroStepEndsTheSolver) {
  const char sign[] = {'P', 'P'};
  struct Case {
    const char *what;
    std::vector<double> u, g;
    double bound, target;
  } cases[] = {
      {"subgradient of length 0", {1, 1}, {0, 0}, 1.0, 50.0},
      {"target not above the bound", {1, 1}, {1, 1}, 5.0, 5.0},
      {"only components pushing a multiplier at 0 below 0", {0, 2}, {-1, 0}, 1.0, 50.0},
  };
  for (const Case &c : cases) {
    ToyOracle t{{c.bound}, c.g};
    std::vector<double> u = c.u;
    double best = 0;
    ASSERT_EQ(subgradient_solve(env, ToyOracle::call, &t, 2, u.data(), sign, c.target, &best, nullptr, 200), 0);
    EXPECT_EQ(t.seen.size(), 1u) << c.what;
    EXPECT_EQ(best, c.bound) << c.what;
    EXPECT_EQ(u, c.u) << c.what;
  }
}

TEST_F(SubgradientTest, MultipliersAtZeroStayNonNegative) {
  // u = (0, 0), both kept at or above 0: the falling component is zeroed,
  // the rising one moves.
  ToyOracle t{{0.0}, {-1.0, 1.0}};
  std::vector<double> u = {0.0, 0.0};
  const char sign[] = {'P', 'P'};
  double best = 0;
  ASSERT_EQ(subgradient_solve(env, ToyOracle::call, &t, 2, u.data(), sign, 10.0, &best, nullptr, 5), 0);
  ASSERT_GE(t.seen.size(), 2u);
  for (const auto &v : t.seen) EXPECT_EQ(v[0], 0.0);
  EXPECT_GT(t.seen[1][1], 0.0);
}

TEST_F(SubgradientTest, LimitZeroAndOracleFailure) {
  ToyOracle t{{4.0}, {1.0}};
  std::vector<double> u = {0.25};
  const char sign[] = {'P'};
  double best = 0, step = 0.07;
  ASSERT_EQ(subgradient_solve(env, ToyOracle::call, &t, 1, u.data(), sign, 10.0, &best, &step, 0), 0);
  EXPECT_TRUE(t.seen.empty());
  EXPECT_EQ(best, -1e75);
  EXPECT_EQ(u[0], 0.25);
  EXPECT_EQ(step, 0.07);

  // An oracle status ends the solver; its bound was not taken.
  t.status = ZRVERR_BAD_ARGUMENT;
  EXPECT_EQ(subgradient_solve(env, ToyOracle::call, &t, 1, u.data(), sign, 10.0, &best, nullptr, 10),
            ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(t.seen.size(), 1u);
  EXPECT_EQ(best, -1e75);
  EXPECT_EQ(u[0], 0.25);
}

// Hand-made covering models on the node problem of a test problem.
class SetCoverTest : public HeurNodeTest {
 protected:
  // Binary columns with the costs given, then the rows.
  void binaries(std::vector<double> cost, char type = 'B') {
    const int n = static_cast<int>(cost.size());
    std::vector<double> lo(n, 0.0), up(n, 1.0);
    std::vector<char> types(n, type);
    ASSERT_EQ(ZRVnewcols(env, lp, n, cost.data(), lo.data(), up.data(), types.data(), nullptr), 0);
  }
  // One covering row x_j + ... >= 1 per list of columns.
  void covers(const std::vector<std::vector<int>> &rows) {
    for (const auto &r : rows) {
      std::vector<std::pair<int, double>> terms;
      for (int j : r) terms.push_back({j, 1.0});
      add_row(terms, 'G', 1.0);
    }
  }
  struct Model {
    SetCoverModel *model = nullptr;
    ~Model() { setcover_free(&model); }
  };
  // The model of the records; *not_applicable its flag.
  void recognize(Model *m, int32_t *not_applicable) {
    ASSERT_EQ(setcover_create(&m->model, data.m, data.n, nullptr), 0);
    ASSERT_EQ(setcover_recognize(env, m->model, lp, rec, not_applicable, nullptr), 0);
  }
  struct Cover {
    std::vector<double> x;
    std::vector<int32_t> chosen;
    double objective = 0;
    int32_t infeasible = -1;
  };
  Cover greedy(SetCoverModel *model, const std::vector<double> &prices) {
    Cover c;
    c.x.assign(model->n, -1.0);
    c.chosen.assign(model->n, -1);
    int32_t count = -1;
    EXPECT_EQ(setcover_greedy_cover(model, prices.data(), c.x.data(), &c.objective, &c.infeasible, c.chosen.data(),
                                    &count, nullptr),
              0);
    c.chosen.resize(count > 0 ? count : 0);
    return c;
  }
  int run_job(int32_t id) { return start_heur_run_job(env, mip_heur_search_ops(), lp, rec, id, nullptr, nullptr, nullptr, 0); }
};

TEST_F(SetCoverTest, RecognitionByRowClassAndCoefficients) {
  struct Row {
    std::vector<std::pair<int, double>> terms;
    char sense;
    double rhs;
  };
  struct Case {
    const char *what;
    std::vector<char> types;
    std::vector<Row> rows;
    int32_t not_applicable;
    std::vector<int32_t> b;
  } cases[] = {
      {"covering rows, an empty row", {'B', 'B', 'B'},
       {{{{0, 1}, {1, 1}}, 'G', 1}, {{}, 'L', 4}, {{{1, 1}, {2, 1}}, 'G', 1}}, 0, {1, 0, 1}},
      {"cardinality row >= 2", {'B', 'B', 'B', 'B'}, {{{{0, 1}, {1, 1}, {2, 1}, {3, 1}}, 'G', 2}}, 0, {2}},
      {"complemented rows", {'B', 'B', 'B'},
       {{{{0, -1}, {1, -1}, {2, -1}}, 'L', -2}, {{{0, -1}, {1, -1}}, 'L', -1}, {{{0, -1}, {1, -1}, {2, -1}}, 'L', -1}},
       0, {2, 1, 1}},
      {"continuous column without entries", {'B', 'C'}, {{{{0, 1}}, 'G', 1}}, 0, {1}},
      {"equality row", {'B', 'B'}, {{{{0, 1}, {1, 1}}, 'E', 1}}, 1, {}},
      {"integer column with an entry", {'B', 'I'}, {{{{0, 1}, {1, 1}}, 'G', 1}}, 1, {}},
      {"continuous column with an entry", {'B', 'C'}, {{{{0, 1}, {1, 1}}, 'G', 1}}, 1, {}},
      {"cardinality row with a negative coefficient", {'B', 'B', 'B'},
       {{{{0, 1}, {1, 1}, {2, -1}}, 'G', 2}}, 1, {}},
      {"cardinality row of sense L", {'B', 'B', 'B'}, {{{{0, 1}, {1, 1}, {2, 1}}, 'L', 2}}, 1, {}},
      {"complemented row with a positive coefficient", {'B', 'B', 'B'},
       {{{{0, 1}, {1, -1}, {2, -1}}, 'L', -1}}, 1, {}},
      {"second complemented form with a positive coefficient", {'B', 'B', 'B'},
       {{{{0, 1}, {1, 1}, {2, -1}}, 'L', 1}}, 1, {}},
      {"packing row", {'B', 'B'}, {{{{0, 1}, {1, 1}}, 'L', 1}}, 1, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    std::vector<char> types = c.types;
    std::vector<double> obj(types.size(), 1.0), lo(types.size(), 0.0), up(types.size(), 1.0);
    ASSERT_EQ(ZRVnewcols(env, lp, int(types.size()), obj.data(), lo.data(), up.data(), types.data(), nullptr), 0);
    for (const Row &r : c.rows) add_row(r.terms, r.sense, r.rhs);
    make_records();
    ASSERT_FALSE(HasFatalFailure());
    // The records have no row classes yet: recognition builds them.
    mipdata_clear_shared_rowclass(env, rec);
    Model m;
    int32_t not_applicable = -1;
    recognize(&m, &not_applicable);
    EXPECT_EQ(not_applicable, c.not_applicable);
    EXPECT_NE(mipdata_slot_view<int32_t>(rec, MIP_SLOT_ROWCLASS_A), nullptr);
    if (c.not_applicable) continue;
    EXPECT_EQ(std::vector<int32_t>(m.model->b, m.model->b + data.m), c.b);
    for (int i = 0; i < data.m; ++i) EXPECT_EQ(m.model->oracle_excess[i], -c.b[i]);
  }
}

TEST_F(SetCoverTest, GreedyTakesLeastScoreFirstAndDropsWhatLaterColumnsCover) {
  // Rows 0-3, prices 0. X = {0, 1} (score 0.5) is taken first, then Y =
  // {0, 2} and Z = {1, 3} (1.1 each, before W = {2, 3} at 1.25, then 2.5)
  // cover rows 2 and 3 and make X redundant: the cover is Y + Z at 2.2.
  binaries({1.0, 1.1, 1.1, 2.5});
  covers({{0, 1}, {0, 2}, {1, 3}, {2, 3}});
  make_records();
  Model m;
  int32_t na = -1;
  recognize(&m, &na);
  ASSERT_EQ(na, 0);
  Cover c = greedy(m.model, {0, 0, 0, 0});
  EXPECT_EQ(c.infeasible, 0);
  EXPECT_EQ(c.chosen, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(c.x, (std::vector<double>{0, 1, 1, 0}));
  EXPECT_NEAR(c.objective, 2.2, 1e-12);
  double z = 0;
  EXPECT_LE(data.violation(c.x, &z), 0.0);
  EXPECT_NEAR(z, c.objective, 1e-12);
}

TEST_F(SetCoverTest, GreedyTiesFixedColumnsAndInfeasibility) {
  // Columns 0, 1 and 3 start at the same score 1: the one that entered the
  // set first (index 0) is chosen, then 3 before 4 for row 2. Column 2, the
  // dearest, is fixed at 1 and covers row 1, which column 3 covers as
  // well in the end; it is never dropped.
  binaries({1.0, 1.0, 5.0, 1.0, 10.0});
  covers({{0, 1}, {2, 3}, {3, 4}});
  make_records();
  rec->glob_lb[2] = 1.0;
  Model m;
  int32_t na = -1;
  recognize(&m, &na);
  ASSERT_EQ(na, 0);
  Cover c = greedy(m.model, {0, 0, 0});
  EXPECT_EQ(c.infeasible, 0);
  EXPECT_EQ(c.chosen, (std::vector<int32_t>{0, 3}));
  EXPECT_EQ(c.x, (std::vector<double>{1, 0, 1, 1, 0}));
  EXPECT_NEAR(c.objective, 7.0, 1e-12);

  // Row 2 has no column that may be 1: no cover.
  rec->glob_ub[3] = rec->glob_ub[4] = 0.0;
  Cover none = greedy(m.model, {0, 0, 0});
  EXPECT_EQ(none.infeasible, 1);
}

// Two rows, each column covering one at cost 1, a third covering both at 3:
// the start prices 1 and 1 already give the bound 2 of the optimal cover
// (1, 1, 0).
class SetCoverJobTest : public SetCoverTest {
 protected:
  void two_rows() {
    binaries({1.0, 1.0, 3.0});
    covers({{0, 2}, {1, 2}});
    make_records();
  }
};

TEST_F(SetCoverJobTest, LagrangianHandsOverACoverThatMeetsItsBound) {
  two_rows();
  ASSERT_FALSE(incumbent_exists(rec->incumbent));
  ASSERT_EQ(run_job(8), 0);
  expect_incumbent_feasible(2.0);
  std::vector<double> x(3);
  ASSERT_EQ(incumbent_copy_x(env, rec->incumbent, x.data()), 0);
  EXPECT_EQ(x, (std::vector<double>{1, 1, 0}));
  // The node problem is back at the working bounds.
  std::vector<double> lo(3), up(3);
  ASSERT_EQ(ZRVgetlb(env, node_lp, lo.data(), 0, 2), 0);
  ASSERT_EQ(ZRVgetub(env, node_lp, up.data(), 0, 2), 0);
  EXPECT_EQ(lo, (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(up, (std::vector<double>{1, 1, 1}));
}

TEST_F(SetCoverJobTest, GreedyJobInstallsItsCoverBelowTheCutoffOnly) {
  two_rows();
  ASSERT_EQ(run_job(7), 0);
  expect_incumbent_feasible(2.0);
  // A second run finds the same cover, which is not below the cutoff.
  const int64_t before = incumbent_history_count(rec->incumbent);
  ASSERT_EQ(run_job(7), 0);
  EXPECT_EQ(incumbent_history_count(rec->incumbent), before);
  expect_incumbent_feasible(2.0);
}

TEST_F(SetCoverJobTest, NoGreedyOnceTheFirstBoundReachesTheIncumbent) {
  two_rows();
  std::vector<double> x = {1, 1, 0};
  int32_t accepted = 0;
  ASSERT_EQ(incumbent_update(rec->incumbent, env, nullptr, nullptr, -1, 0, 2.0, 0, 0, 0, 0, x.data(), 0, 0, nullptr,
                             0, nullptr, nullptr, 0, &accepted),
            0);
  ASSERT_EQ(accepted, 1);
  // With the incumbent at the first bound the heuristic stops after the
  // subgradient round: no greedy cover is built. Each greedy cover makes
  // its candidate set, so the allocations of the run tell: the model, the
  // work copies and the subgradient's arrays, not ten more.
  int32_t found = -1;
  double objective = 0;
  int st = -1;
  const int64_t allocations = allocations_made([&] { st = heur_setcover_lagrangian(&ctx, &found, &objective); });
  ASSERT_EQ(st, 0);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(objective, 1e75);
  EXPECT_LT(allocations, 10);
  expect_incumbent_feasible(2.0);
}

TEST_F(SetCoverJobTest, FailedAllocationsEndCleanly) {
  // Each allocation of each job made to fail in turn, on fresh records:
  // the job ends with its status, the node problem is back at the working
  // bounds, and whatever incumbent it left holds.
  for (int32_t id : {7, 8}) {
    int64_t total = 0;
    {
      two_rows();
      total = allocations_made([&] { EXPECT_EQ(run_job(id), 0); });
    }
    for (int64_t k = 1; k <= total; ++k) {
      SCOPED_TRACE("job " + std::to_string(id) + ", allocation " + std::to_string(k));
      TearDown();
      SetUp();
      two_rows();
      ASSERT_FALSE(HasFatalFailure());
      int st = 0;
      {
        FailAllocation fail(k);
        st = run_job(id);
      }
      EXPECT_TRUE(st == 0 || std::abs(st) == ZRVERR_NO_MEMORY || std::abs(st) == ZRVERR_MIP_NO_MEMORY) << st;
      std::vector<double> lo(3), up(3);
      ASSERT_EQ(ZRVgetlb(env, node_lp, lo.data(), 0, 2), 0);
      ASSERT_EQ(ZRVgetub(env, node_lp, up.data(), 0, 2), 0);
      EXPECT_EQ(lo, (std::vector<double>{0, 0, 0}));
      EXPECT_EQ(up, (std::vector<double>{1, 1, 1}));
      expect_incumbent_feasible();
    }
  }
}

TEST_F(SetCoverJobTest, NotApplicableModelsRunNothing) {
  small_mip();
  make_records();
  ASSERT_EQ(run_job(7), 0);
  ASSERT_EQ(run_job(8), 0);
  EXPECT_FALSE(incumbent_exists(rec->incumbent));
}

}  // namespace
