// The points tried before any LP: the greedy set partition (direct offer
// and the start jobs' LP acceptance), the zero and bound vectors, the
// violation shift, and their call when a MIP run starts. Every point an
// incumbent takes is checked on the model's own data.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "heur_test_support.h"
#include "mip/heur/heuristic_services.h"
#include "mip/heur/set_partition.h"
#include "mip/heur/start_jobs.h"
#include "mip/heur/trivial_solutions.h"

namespace {

// A small model written as data: columns (objective, bounds, type) and rows.
struct Col {
  double obj, lb, ub;
  char type;
};
struct Row {
  std::vector<std::pair<int, double>> terms;
  char sense;
  double rhs;
};
struct Model {
  std::vector<Col> cols;
  std::vector<Row> rows;
  int sense = 1;
};

// Exact cover of rows 0 to 3. Columns in order: A = all four rows (10),
// B = {0, 1} (3), C = {2, 3} (4), D = {0} (1), E = {1} (1.5), F = {2}
// (2.5), G = {3} (2.5). By hand the partitions are A (10), B + C (7),
// B + F + G (8), D + E + C (6.5, the optimum) and D + E + F + G (7.5).
// Taking the cheapest columns first gives D, E, F, G = 7.5; by cost per row
// D, then E (B overlaps D), then C = 6.5; the largest first gives A = 10.
Model partition_model() {
  Model m;
  m.cols = {{10, 0, 1, 'B'}, {3, 0, 1, 'B'}, {4, 0, 1, 'B'}, {1, 0, 1, 'B'},
            {1.5, 0, 1, 'B'}, {2.5, 0, 1, 'B'}, {2.5, 0, 1, 'B'}};
  const std::vector<std::vector<int>> cover = {{0, 1, 3}, {0, 1, 4}, {0, 2, 5}, {0, 2, 6}};
  for (const auto &cols : cover) {
    Row r{{}, 'E', 1.0};
    for (int j : cols) r.terms.push_back({j, 1.0});
    m.rows.push_back(r);
  }
  return m;
}

// The search's found line alone: the heuristics' own results, without the
// search's verdict on records that have no root.
void found_line(Environment *env, MipSolveRecord *solve, const Stopwatch *watch, int sense, double value) {
  mip_heur_search_ops()->found_line(env, solve, watch, sense, value);
}
constexpr HeurSearchOps kLineOnly = {nullptr, nullptr, nullptr, nullptr, nullptr, found_line};

class StartPoints : public HeurNodeTest {
 protected:
  std::string results;

  // lp becomes a fresh problem holding model (with the lazy row x0 <= 10
  // when asked), with the search's records.
  void load(const Model &model, bool lazy_row = false) {
    if (lp && lp->mip) mipdata_solve_state_free(env, lp);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "points");
    ASSERT_NE(lp, nullptr);
    for (const Col &c : model.cols) {
      double obj = c.obj, lo = c.lb, up = c.ub;
      char type = c.type;
      ASSERT_EQ(ZRVnewcols(env, lp, 1, &obj, &lo, &up, &type, nullptr), 0);
    }
    for (const Row &r : model.rows) add_row(r.terms, r.sense, r.rhs);
    ASSERT_EQ(ZRVchgobjsen(env, lp, model.sense), 0);
    if (lazy_row) {
      // Added before the records: a model change frees them.
      double rhs = 10, val = 1;
      char sense = 'L';
      int beg = 0, ind = 0;
      ASSERT_EQ(ZRVaddlazyconstraints(env, lp, 1, 1, &rhs, &sense, &beg, &ind, &val, nullptr), 0);
    }
    make_records();
    ctx.search = &kLineOnly;
  }
  std::vector<double> incumbent_x() {
    std::vector<double> x(data.n);
    double obj = 0;
    EXPECT_EQ(incumbent_copy_out(env, rec->incumbent, &obj, x.data(), nullptr, nullptr, nullptr, nullptr), 0);
    return x;
  }
  int found_lines() const {
    int n = 0;
    for (size_t p = results.find("Found incumbent of value"); p != std::string::npos;
         p = results.find("Found incumbent of value", p + 1))
      ++n;
    return n;
  }
  // The direct partition on the loaded model.
  int partition(int32_t ordering, int32_t *found, double *value) {
    return heur_greedy_set_partition(&ctx, 1, ordering, nullptr, found, value);
  }
};

}  // namespace

// Each order takes its own cover, found without any LP and offered as it
// is; the start jobs take the same covers through the LP, leaving the node
// sub-problem at the record's bounds.
TEST_F(StartPoints, OrderingsTakeTheirCovers) {
  struct Case {
    int32_t ordering, job;
    double cover;
  } cases[] = {{SET_PARTITION_COST_PER_ROW, 13, 6.5},
               {SET_PARTITION_COST, 14, 7.5},
               {SET_PARTITION_SIZE, 15, 10},
               {SET_PARTITION_INDEX, -1, 10}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ordering);
    load(partition_model());
    ASSERT_FALSE(HasFatalFailure());
    int32_t found = -1;
    double value = 0;
    ASSERT_EQ(partition(c.ordering, &found, &value), 0);
    EXPECT_EQ(found, 1);
    EXPECT_DOUBLE_EQ(value, c.cover);
    expect_incumbent_feasible(c.cover);
    if (c.job < 0) continue;

    load(partition_model());
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(start_job_entry(c.job), nullptr);
    EXPECT_TRUE(start_job_entry(c.job)->prepared);
    ASSERT_EQ(start_heur_run_job(env, mip_heur_search_ops(), lp, rec, c.job, nullptr, nullptr, nullptr, 0), 0);
    // The acceptance may improve the cover, never past the optimum.
    double z = 0;
    ASSERT_TRUE(expect_incumbent_feasible(&z));
    EXPECT_LE(z, c.cover + 1e-9);
    EXPECT_GE(z, 6.5 - 1e-9);
    std::vector<double> lo(data.n), up(data.n);
    ASSERT_EQ(query_get_lb(env, lp->node, lo.data(), 0, data.n - 1), 0);
    ASSERT_EQ(query_get_ub(env, lp->node, up.data(), 0, data.n - 1), 0);
    for (int j = 0; j < data.n; ++j) {
      EXPECT_EQ(lo[j], rec->glob_lb[j]) << j;
      EXPECT_EQ(up[j], rec->glob_ub[j]) << j;
    }
  }
}

// Models the partition does not take, or covers it does not hand on.
TEST_F(StartPoints, PartitionRefusals) {
  struct Case {
    const char *what;
    Model model;
    int32_t found;
    std::vector<double> x;  // the incumbent when found
  };
  Model negative_rhs = partition_model();
  negative_rhs.rows[0] = {{{0, 1.0}, {1, 1.0}, {3, -1.0}}, 'E', -1.0};
  Model forced_over = partition_model();
  forced_over.cols[0].lb = forced_over.cols[1].lb = 1;  // A and B both cover rows 0 and 1
  Model integer_last = partition_model();
  integer_last.cols.push_back({0, 0, 3, 'I'});
  Model continuous_last = partition_model();
  continuous_last.cols.push_back({0, 0, 1, 'C'});
  // x2 costs -10 and has -1 in row 0: with it x0 + x1 = 2 would meet row 0,
  // but a negative coefficient is never taken.
  Model negative_coef;
  negative_coef.cols = {{1, 0, 1, 'B'}, {2, 0, 1, 'B'}, {-10, 0, 1, 'B'}, {1, 0, 1, 'B'}};
  negative_coef.rows = {{{{0, 1.0}, {1, 1.0}, {2, -1.0}}, 'E', 1.0}, {{{2, 1.0}, {3, 1.0}}, 'E', 1.0}};
  // x0 is fixed at 1 and meets both rows: x1, empty and cheaper, is not
  // added.
  Model met_by_fixed;
  met_by_fixed.cols = {{1, 1, 1, 'B'}, {-5, 0, 1, 'B'}};
  met_by_fixed.rows = {{{{0, 1.0}}, 'E', 1.0}, {{{0, 1.0}}, 'E', 1.0}};
  Model inequality = partition_model();
  inequality.rows[3].sense = 'L';

  const Case cases[] = {
      {"right-hand side below zero", negative_rhs, 0, {}},
      {"forced columns over-cover", forced_over, 0, {}},
      {"an integer column", integer_last, 0, {}},
      {"a continuous column", continuous_last, 0, {}},
      {"an inequality row", inequality, 0, {}},
      {"negative coefficient", negative_coef, 1, {1, 0, 0, 1}},
      {"rows met by the fixed columns", met_by_fixed, 1, {1, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    load(c.model);
    ASSERT_FALSE(HasFatalFailure());
    for (int32_t ordering : {SET_PARTITION_COST, SET_PARTITION_COST_PER_ROW, SET_PARTITION_SIZE}) {
      int32_t found = -1;
      double value = 0;
      ASSERT_EQ(partition(ordering, &found, &value), 0);
      if (!c.found) {
        EXPECT_EQ(found, 0);
        EXPECT_EQ(value, 1e75);
        EXPECT_FALSE(incumbent_exists(rec->incumbent));
      } else if (found) {
        EXPECT_EQ(incumbent_x(), c.x);
        expect_incumbent_feasible();
      }
    }
    if (c.found) {
      EXPECT_TRUE(incumbent_exists(rec->incumbent));
    }
  }
}

// A cover no better than the incumbent is not offered: the incumbent and
// its pool stay as they were.
TEST_F(StartPoints, CoverAboveTheCutoffIsNotHandedOn) {
  load(partition_model());
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<double> best = {0, 0, 1, 1, 1, 0, 0};
  int32_t taken = 0;
  ASSERT_EQ(heur_offer_direct(&ctx, best.data(), nullptr, &taken, nullptr), 0);
  ASSERT_EQ(taken, 1);
  int32_t found = -1;
  double value = 0;
  for (int32_t ordering : {SET_PARTITION_COST, SET_PARTITION_COST_PER_ROW, SET_PARTITION_SIZE}) {
    ASSERT_EQ(partition(ordering, &found, &value), 0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(value, 1e75);
    EXPECT_EQ(incumbent_x(), best);
  }
}

// The trivial points: which vectors are tried, and the violation shift's
// moves, read off the incumbent and the found lines.
TEST_F(StartPoints, TrivialPointsAndShifts) {
  struct Case {
    const char *what;
    Model model;
    int lines;                 // found lines
    double first;              // value of the first line's incumbent
    std::vector<double> x;     // the final incumbent; empty: none
  };
  // Bounds [0, u]: the lower-bound vector is the zero vector (0), then the
  // upper-bound vector (-6).
  Model nonneg{{{-1, 0, 3, 'I'}, {-1, 0, 3, 'I'}}, {{{{0, 1.0}, {1, 1.0}}, 'L', 6}}};
  // 0 inside [-1, 2], both signs: the zero vector first (0), the lower
  // bounds (1) are worse, the upper bounds (-2) better.
  Model both_signs{{{-1, -1, 2, 'I'}}, {{{{0, 1.0}}, 'L', 5}}};
  // A free column: no bound vector, the zero vector alone.
  Model free_col{{{1, -1e20, 1e20, 'C'}, {1, -2, 3, 'I'}}, {{{{0, 1.0}, {1, 1.0}}, 'G', -1}}};
  // No vector holds; the shift moves x0 to 3 and meets the equality.
  Model shifted{{{1, 0, 5, 'I'}, {2, 0, 5, 'I'}}, {{{{0, 1.0}, {1, 1.0}}, 'E', 3}}};
  // x0 integer at 0 with breakpoint 2.5 in row 0; row 1's breakpoint at
  // 2.8 lies within (2.5, 3]: x0 may not pass to 3 from 2.5 and goes to 5
  // (row 2), y then meets row 1. With row 1's breakpoint at 3.2, x0 passes
  // to 3 (the smaller move in the first pass) and y meets row 2.
  auto breakpoints = [](double rhs1) {
    return Model{{{0, 0, 10, 'I'}, {0, 0, 10, 'C'}},
                 {{{{0, 2.0}}, 'G', 5}, {{{0, 2.0}, {1, -1.0}}, 'L', rhs1}, {{{0, 1.0}, {1, 1.0}}, 'G', 5}}};
  };
  // x0 starts at its fractional lower bound and breaks no row: the point
  // is refused for its integer column.
  Model fractional{{{1, 0.5, 1e20, 'I'}, {1, -1e20, 1e20, 'C'}}, {{{{0, 1.0}, {1, 1.0}}, 'G', 0}}};

  const Case cases[] = {
      {"bounds [0, u]", nonneg, 2, 0, {3, 3}},
      {"0 inside both-signed bounds", both_signs, 2, 0, {2}},
      {"a free column", free_col, 1, 0, {0, 0}},
      {"violation shift", shifted, 1, 3, {3, 0}},
      {"breakpoint within the step", breakpoints(5.6), 1, 0, {5, 4.4}},
      {"breakpoint beyond the step", breakpoints(6.4), 1, 0, {3, 2}},
      {"fractional integer column", fractional, 0, 0, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    load(c.model);
    ASSERT_FALSE(HasFatalFailure());
    results.clear();
    if (&c == cases) capture_results(&results);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 2), 0);
    ASSERT_EQ(heur_trivial_solutions(&ctx, nullptr), 0);
    EXPECT_EQ(found_lines(), c.lines) << results;
    if (c.x.empty()) {
      EXPECT_FALSE(incumbent_exists(rec->incumbent));
      continue;
    }
    ASSERT_TRUE(incumbent_exists(rec->incumbent));
    const std::vector<double> x = incumbent_x();
    ASSERT_EQ(x.size(), c.x.size());
    for (size_t j = 0; j < x.size(); ++j) EXPECT_NEAR(x[j], c.x[j], 1e-9) << j;
    expect_incumbent_feasible();
    char first[64];
    std::snprintf(first, sizeof first, "Found incumbent of value %f", c.first);
    EXPECT_EQ(results.find("Found incumbent of value"), results.find(first)) << results;
  }
}

// The gates: nothing is tried under any of them, though the zero vector
// holds; an incumbent present (a start's) stays.
TEST_F(StartPoints, TrivialPointsGates) {
  const Model zero_holds{{{1, 0, 4, 'I'}, {1, -2, 4, 'I'}}, {{{{0, 1.0}, {1, 1.0}}, 'G', -2}}};
  const char *const gates[] = {"HEURFREQ -1", "root start heuristics off", "incumbent callback", "lazy row",
                                "a start's incumbent"};
  for (int g = 0; g < 5; ++g) {
    SCOPED_TRACE(gates[g]);
    load(zero_holds, g == 3);
    ASSERT_FALSE(HasFatalFailure());
    switch (g) {
      case 0: ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_HEURFREQ, -1), 0); break;
      case 1: ASSERT_EQ(ZRVsetintparam(env, kParamRootStartHeuristic.number, 0), 0); break;
      case 2: ASSERT_EQ(ZRVsetincumbentcallbackfunc(env, IncumbentLog::call, nullptr), 0); break;
      case 3: break;  // the lazy row came with the model
      default: {
        const std::vector<double> start = {4, 4};
        int32_t taken = 0;
        ASSERT_EQ(heur_offer_direct(&ctx, start.data(), nullptr, &taken, nullptr), 0);
        ASSERT_EQ(taken, 1);
      }
    }
    const bool had = incumbent_exists(rec->incumbent);
    ASSERT_EQ(heur_trivial_solutions(&ctx, nullptr), 0);
    EXPECT_EQ(incumbent_exists(rec->incumbent), had);
    if (had) {
      EXPECT_EQ(incumbent_x(), (std::vector<double>{4, 4}));
    }
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_HEURFREQ, 0), 0);
    ASSERT_EQ(ZRVsetintparam(env, kParamRootStartHeuristic.number, 1), 0);
    ASSERT_EQ(ZRVsetincumbentcallbackfunc(env, nullptr, nullptr), 0);
  }
  // Without a gate the zero vector is taken, then the better lower bounds.
  load(zero_holds);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(heur_trivial_solutions(&ctx, nullptr), 0);
  ASSERT_TRUE(incumbent_exists(rec->incumbent));
  EXPECT_EQ(incumbent_x(), (std::vector<double>{0, -2}));
}

// Inconsistent bounds end the shift without a point and without error.
TEST_F(StartPoints, ShiftWithCrossedBoundsFindsNothing) {
  load(Model{{{1, 0, 5, 'I'}, {1, 2, 1, 'C'}}, {{{{0, 1.0}, {1, 1.0}}, 'E', 3}}});
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(heur_violation_shift(&ctx, nullptr), 0);
  EXPECT_FALSE(incumbent_exists(rec->incumbent));
}

namespace {

// Runs through the interface.
class StartPointsEntry : public MipTest {
 protected:
  void SetUp() override {
    MipTest::SetUp();
    // The subject is the search on the given model, not on a reduced one.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  }
  std::string results;
  // min 0.5 x0 + 0.5 x1 + x2 over x0 + x1 >= 0, x0 - x1 + x2 >= 0 and
  // x0 + x1 + x2 <= 5, x0 and x1 integer in [-3, 3], x2 in [0, 4]: the first
  // row and x2 >= 0 bound the objective by 0, which the zero point reaches;
  // neither bound vector holds (rows 1 and 3).
  void zero_optimal_model() {
    std::vector<double> obj = {0.5, 0.5, 1}, lo = {-3, -3, 0}, up = {3, 3, 4};
    std::vector<char> types = {'I', 'I', 'C'};
    ASSERT_EQ(ZRVnewcols(env, lp, 3, obj.data(), lo.data(), up.data(), types.data(), nullptr), 0);
    add_row({{0, 1}, {1, 1}}, 'G', 0);
    add_row({{0, 1}, {1, -1}, {2, 1}}, 'G', 0);
    add_row({{0, 1}, {1, 1}, {2, 1}}, 'L', 5);
  }
  bool capturing = false;
  void run_logged() {
    results.clear();
    if (!capturing) capture_results(&results);
    capturing = true;
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 2), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
  }
};

}  // namespace

// The zero point is the incumbent before the root and the root's bound
// proves it: the run ends at the root with its line first.
TEST_F(StartPointsEntry, ZeroPointOptimalEndsAtTheRoot) {
  zero_optimal_model();
  run_logged();
  EXPECT_EQ(ZRVgetstat(env, lp), 101);
  double obj = 1;
  ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
  EXPECT_EQ(obj, 0);
  EXPECT_EQ(ZRVgetnodecnt(env, lp), 0);
  const size_t found = results.find("Found incumbent of value 0.000000");
  ASSERT_NE(found, std::string::npos) << results;
  EXPECT_EQ(results.find("Found incumbent"), found) << results;
  // Nothing of the search comes before it.
  const size_t root = results.find("Root relaxation");
  if (root != std::string::npos) {
    EXPECT_LT(found, root) << results;
  }
}

// No point before the root under HEURFREQ -1 or with the root start
// heuristics off; the optimum stays.
TEST_F(StartPointsEntry, NoPointsWhenTurnedOff) {
  zero_optimal_model();
  struct Case {
    const char *what;
    int64_t heurfreq;
    int32_t start_heuristic;
  } cases[] = {{"HEURFREQ -1", -1, 1}, {"start heuristics off", 0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_HEURFREQ, c.heurfreq), 0);
    ASSERT_EQ(ZRVsetintparam(env, kParamRootStartHeuristic.number, c.start_heuristic), 0);
    // Nor do the start jobs before the root LP find it.
    ASSERT_EQ(ZRVsetintparam(env, kParamStartHeuristicLevel.number, c.start_heuristic ? 0 : -1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ADVIND, 0), 0);
    run_logged();
    EXPECT_EQ(ZRVgetstat(env, lp), 101);
    double obj = 1;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_EQ(obj, 0);
    EXPECT_EQ(results.find("Found incumbent of value"), std::string::npos) << results;
  }
}

// A first run stopped at its root without a point (no heuristics, no cuts,
// a fractional root LP) leaves its record; the second, with the points
// allowed, continues it and tries none, though the zero vector holds.
TEST_F(StartPointsEntry, NoPointsWhenContinuingAKeptRecord) {
  // max x0 + x1 over 2 x0 + 2 x1 <= 3 with x0, x1 integer in [0, 3]: the
  // root LP has x0 + x1 = 1.5.
  std::vector<double> obj = {1, 1}, lo = {0, 0}, up = {3, 3};
  std::vector<char> types = {'I', 'I'};
  ASSERT_EQ(ZRVnewcols(env, lp, 2, obj.data(), lo.data(), up.data(), types.data(), nullptr), 0);
  add_row({{0, 2}, {1, 2}}, 'L', 3);
  ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CUTPASS, -1), 0);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_HEURFREQ, -1), 0);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 0), 0);
  run_logged();
  ASSERT_NE(lp->mip, nullptr);
  const MipSolveRecord *kept = lp->mip->solve;
  ASSERT_NE(kept, nullptr);
  ASSERT_FALSE(kept->incumbent && incumbent_exists(kept->incumbent));
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_HEURFREQ, 0), 0);
  // The root's own heuristics and the start jobs before its LP stay out.
  ASSERT_EQ(ZRVsetintparam(env, kParamStartHeuristicLevel.number, -1), 0);
  OnlyTheseMethods none({});
  run_logged();
  EXPECT_EQ(lp->mip->solve, kept);
  EXPECT_EQ(results.find("Found incumbent of value"), std::string::npos) << results;
}

// A first point that is not optimal does not end the run: min -x0 - x1
// over x0 + x1 <= 5 with x0, x1 integer in [0, 3] takes the zero vector
// first and still ends at -5 (by hand: x0 + x1 = 5).
TEST_F(StartPointsEntry, FirstPointDoesNotEndTheRun) {
  std::vector<double> obj = {-1, -1}, lo = {0, 0}, up = {3, 3};
  std::vector<char> types = {'I', 'I'};
  ASSERT_EQ(ZRVnewcols(env, lp, 2, obj.data(), lo.data(), up.data(), types.data(), nullptr), 0);
  add_row({{0, 1}, {1, 1}}, 'L', 5);
  run_logged();
  EXPECT_EQ(ZRVgetstat(env, lp), 101);
  double z = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &z), 0);
  EXPECT_EQ(z, -5);
  EXPECT_NE(results.find("Found incumbent of value 0.000000"), std::string::npos) << results;
}
