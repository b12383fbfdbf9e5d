// Bound propagation engine and basic presolve: the bounds, row statuses and
// statuses of small hand-solved models, and the engine's own rules (type
// rounding, acceptance against the reference bound, the round limit, LIFO
// lists, switching constraints off and on).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/edit.h"
#include "model/problem.h"
#include "presolve/propagation/propagation_engine.h"
#include "runtime/env.h"
#include "zarno.h"

namespace {

// Runs bound propagation on small models, both through the exported basic presolve and directly on
// the engine. A model is written as a dense specification, turned into a problem through the
// public calls, and for the engine tests loaded into a propagator that the test then steers and
// runs. The engine keeps working bounds apart from the base bounds it restarts from, so the
// outcome of a run depends on whether a restart was requested before it. Status 1117 stands for
// proven infeasibility throughout. Bounds of this size count as infinite.
constexpr double kInf = 1e20;

struct RowSpec {
  char sense;
  double rhs;
  std::vector<double> coef;  // dense, one per column
  // Matters for sense R: right-hand side 7 with range -2 means the row lies in [5, 7].
  double range = 0;
};
struct SosSpec {
  char type;
  // The order of the list is the order of the set, because build gives the members the weights 1,
  // 2, 3 and so on.
  std::vector<int> members;
};
// The length of lb gives the number of columns; ub and the coefficients of each row must be at
// least as long, since build indexes them without a check.
struct ModelSpec {
  std::vector<double> lb, ub;
  std::vector<RowSpec> rows;
  std::string types = {};  // empty: continuous
  std::vector<SosSpec> sos = {};
};

// The fixture owns the problems handed out by build and frees them after the test. Engines are not
// tracked: a test that creates one must free it with bndprop_free.
class PropagateTest : public ::testing::Test {
 protected:
  Environment *env = nullptr;
  std::vector<Problem *> lps;

  void SetUp() override {
    int st = 0;
    env = env_open(&st);
    ASSERT_EQ(st, 0);
  }
  void TearDown() override {
    // Freeing a problem takes the environment, so the problems go before it is closed.
    for (Problem *&lp : lps) ZRVfreeprob(env, &lp);
    env_close(&env);
  }

  // Turns the dense rows into the column-wise arrays of ZRVcopylp, with a zero objective, then
  // adds types and sets when the specification has some. The problem remains owned by the fixture.
  Problem *build(const ModelSpec &s) {
    int st = 0;
    Problem *lp = ZRVcreateprob(env, &st, "prop");
    EXPECT_EQ(st, 0);
    lps.push_back(lp);
    int n = static_cast<int>(s.lb.size()), m = static_cast<int>(s.rows.size());
    std::vector<double> obj(n, 0), rhs, rng, val;
    std::vector<char> sense;
    std::vector<int> beg, cnt, ind;
    for (const RowSpec &r : s.rows) {
      rhs.push_back(r.rhs);
      sense.push_back(r.sense);
      rng.push_back(r.range);
    }
    for (int j = 0; j < n; ++j) {
      // The start is taken before the column's entries are appended, and the count is the growth
      // since then. Rows {1, 1, 0} and {0, 1, 1} give starts 0, 1, 3, counts 1, 2, 1 and row
      // indices 0, 0, 1, 1.
      beg.push_back(static_cast<int>(ind.size()));
      for (int i = 0; i < m; ++i)
        if (s.rows[i].coef[j] != 0) ind.push_back(i), val.push_back(s.rows[i].coef[j]);
      cnt.push_back(static_cast<int>(ind.size()) - beg.back());
    }
    std::vector<double> lb = s.lb, ub = s.ub;
    // One spare element keeps data() from being null when there are no rows or no nonzeros. The
    // sizes passed below do not include it.
    ind.push_back(0), val.push_back(0), rhs.push_back(0), sense.push_back('L'), rng.push_back(0);
    EXPECT_EQ(ZRVcopylp(env, lp, n, m, 1, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(),
                        ind.data(), val.data(), lb.data(), ub.data(), rng.data()),
              0);
    // Without types the call is left out altogether, so the problem stays a continuous one.
    if (!s.types.empty()) {
      std::string t = s.types;
      EXPECT_EQ(ZRVcopyctype(env, lp, t.data()), 0);
    }
    if (!s.sos.empty()) {
      std::vector<char> types;
      std::vector<int> begins, members;
      std::vector<double> weights;
      for (const SosSpec &set : s.sos) {
        types.push_back(set.type);
        begins.push_back(static_cast<int>(members.size()));
        for (int k = 0; k < static_cast<int>(set.members.size()); ++k)
          members.push_back(set.members[k]), weights.push_back(k + 1.0);
      }
      EXPECT_EQ(ZRVcopysos(env, lp, static_cast<int>(types.size()), static_cast<int>(members.size()), types.data(),
                           begins.data(), members.data(), weights.data(), nullptr),
                0);
    }
    // The engine is loaded straight from the problem structure, so edits still pending from the
    // calls above have to be in place by now.
    EXPECT_EQ(lp_flush_pending(env, lp), 0);
    return lp;
  }

  // An engine loaded with the model (not yet run).
  BoundPropagator *engine(const ModelSpec &s, int64_t extra_handlers = 0) {
    Problem *lp = build(s);
    int st = 0;
    // Capacity covers one handler per row and per set. A test that appends its own handler must
    // ask for the extra room here.
    int64_t h = static_cast<int64_t>(s.rows.size() + s.sos.size()) + extra_handlers;
    BoundPropagator *bp = bndprop_create(env, static_cast<int32_t>(s.lb.size()), h, &st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(bndprop_load_problem(env, bp, lp), 0);
    return bp;
  }

  TickCounter *ticks() { return env_counter(env); }
};

// Counts the entries linked for a column, which shows whether switching a row off or on unlinked
// it, or linked it twice.
int list_length(const BoundPropagator *bp, int32_t col) {
  int n = 0;
  for (const PropEntry *e = bp->column_entries[col]; e; e = e->next) ++n;
  return n;
}

// ---------------------------------------------------------------------------
// Basic presolve over the exported function: one table of hand-solved models.

struct BasicCase {
  const char *name;
  ModelSpec model;
  int status;
  // Left empty for a case whose bounds are not to be compared; the loop over lower also governs
  // upper, so both need the same length.
  std::vector<double> lower, upper;
  std::vector<int> row_status;
};

TEST_F(PropagateTest, BasicPresolveCases) {
  const double T = 1e-6;  // feasibility tolerance by default
  // In the 2x - y = 0 case, y <= 4 gives x <= 2 and y >= 1 gives x >= 0.5. In the integer case 2x
  // <= 5 gives x <= 2.5, rounded down to 2, and the row then reaches at most 4 and is redundant.
  // With y unbounded above, x + y >= 3 says nothing about x, and y >= 3 - 10 is weaker than the
  // bound 0.
  std::vector<BasicCase> cases = {
      {"x + y <= 4 on [0, 10]: both get upper bound 4, the row stays",
       {{0, 0}, {10, 10}, {{'L', 4, {1, 1}}}}, 0, {0, 0}, {4, 4}, {0}},
      {"x + y <= 4 on [0, 1] cannot be violated: redundant",
       {{0, 0}, {1, 1}, {{'L', 4, {1, 1}}}}, 0, {0, 0}, {1, 1}, {1}},
      {"2x - y = 0, x in [0, 3], y in [1, 4]: two rounds give x in [0.5, 2]",
       {{0, 1}, {3, 4}, {{'E', 0, {2, -1}}}}, 0, {0.5, 1}, {2, 4}, {0}},
      {"binary x + y <= 1 and >= 0.5 stay active, x + y <= 5 is redundant",
       {{0, 0}, {1, 1}, {{'L', 1, {1, 1}}, {'G', 0.5, {1, 1}}, {'L', 5, {1, 1}}}, "BB"}, 0, {0, 0}, {1, 1},
       {0, 0, 1}},
      {"x + y >= 3 with y unbounded above: the only candidate is too weak",
       {{0, 0}, {10, kInf}, {{'G', 3, {1, 1}}}}, 0, {0, 0}, {10, kInf}, {0}},
      {"ranged row with range -2 and right-hand side 7 holds x in [5, 7]",
       {{0}, {10}, {{'R', 7, {1}, -2}}}, 0, {5}, {7}, {0}},
      {"no rows: binary [-3, 7] is [0, 1], semi-continuous lower bound 2 is 0, integer kept",
       {{-3, 2, -1.5}, {7, 10, 4.5}, {}, "BSI"}, 0, {0, 0, -1.5}, {1, 10, 4.5}, {}},
      {"SOS1 {x1, x2, x3}: x2 >= 1 fixes x1 and x3 to zero",
       {{0, 0, 0}, {5, 5, 5}, {{'G', 1, {0, 1, 0}}}, "", {{'1', {0, 1, 2}}}}, 0, {0, 1, 0}, {0, 5, 0}, {0}},
      {"SOS2 {x1..x5}: x2 >= 1 fixes x4 and x5, leaves x1 and x3",
       {{0, 0, 0, 0, 0}, {5, 5, 5, 5, 5}, {{'G', 1, {0, 1, 0, 0, 0}}}, "", {{'2', {0, 1, 2, 3, 4}}}}, 0,
       {0, 1, 0, 0, 0}, {5, 5, 5, 0, 0}, {0}},
      {"integer x with 2x <= 5 gets upper bound 2, after which the row is redundant",
       {{0}, {10}, {{'L', 5, {2}}}, "I"}, 0, {0}, {2}, {1}},
      {"x >= 3e9 and x <= 2.5e9: infeasible, reported clipped to 2.1e9 and still crossing",
       {{0}, {kInf}, {{'G', 3e9, {1}}, {'L', 2.5e9, {1}}}}, 1117, {2.1e9}, {2099999999 - T}, {0, 0}},
      {"x <= -3e9 and x >= -2.5e9: the mirror clipping",
       {{-kInf}, {0}, {{'L', -3e9, {1}}, {'G', -2.5e9, {1}}}}, 1117, {T - 2099999999}, {-2.1e9}, {0, 0}},
      {"x + y <= -1 on [0, 10]: infeasible",
       {{0, 0}, {10, 10}, {{'L', -1, {1, 1}}}}, 1117, {}, {}, {}},
  };
  for (const BasicCase &c : cases) {
    SCOPED_TRACE(c.name);
    Problem *lp = build(c.model);
    size_t n = c.model.lb.size(), m = c.model.rows.size();
    // The fill value -7 is expected nowhere in the table, so an output that was not written shows
    // up as a mismatch.
    std::vector<double> lo(n, -7), up(n, -7);
    // The additional last entry serves as a guard behind the m row statuses.
    std::vector<int> rs(m + 1, -7);
    EXPECT_EQ(ZRVbasicpresolve(env, lp, lo.data(), up.data(), rs.data()), c.status);
    for (size_t j = 0; j < c.lower.size(); ++j) {
      EXPECT_NEAR(lo[j], c.lower[j], 1e-9 * (1 + std::fabs(c.lower[j]))) << "lower " << j;
      EXPECT_NEAR(up[j], c.upper[j], 1e-9 * (1 + std::fabs(c.upper[j]))) << "upper " << j;
    }
    for (size_t i = 0; i < c.row_status.size(); ++i) EXPECT_EQ(rs[i], c.row_status[i]) << "row " << i;
    EXPECT_EQ(rs[m], -7) << "written past the rows";
    // The problem's own bounds are left alone.
    std::vector<double> lb(n + 1), ub(n + 1);
    // With no columns the last index would be -1, which is no valid range to ask for.
    if (n) {
      ASSERT_EQ(ZRVgetlb(env, lp, lb.data(), 0, static_cast<int>(n) - 1), 0);
      ASSERT_EQ(ZRVgetub(env, lp, ub.data(), 0, static_cast<int>(n) - 1), 0);
    }
    for (size_t j = 0; j < n; ++j) {
      EXPECT_EQ(lb[j], c.model.lb[j]);
      EXPECT_EQ(ub[j], c.model.ub[j]);
    }
    // Every output is optional.
    EXPECT_EQ(ZRVbasicpresolve(env, lp, nullptr, nullptr, nullptr), c.status);
  }
}

TEST_F(PropagateTest, BasicPresolveBadInput) {
  EXPECT_EQ(ZRVbasicpresolve(env, nullptr, nullptr, nullptr, nullptr), 1009);
  // Both pointers are null here and the environment's code comes back, so the environment is
  // checked before the problem.
  EXPECT_EQ(ZRVbasicpresolve(nullptr, nullptr, nullptr, nullptr, nullptr), 1002);
}

// A retired handler that is not a row (index m and above) has no place in the
// row status: only row indices are written.
TEST_F(PropagateTest, RowStatusIgnoresRetiredHandlersPastTheRows) {
  static const PropHandlerOps ops = {
      [](PropHandler *, BoundPropagator *, TickCounter *) {},
      [](PropHandler *, BoundPropagator *, TickCounter *) { return 0; },
      nullptr,
      nullptr,
      [](PropHandler *, BoundPropagator *bp, int64_t index, TickCounter *) {
        // The handler retires itself under the index the engine passes in, which puts an index
        // beyond the rows into the retired list.
        bndprop_retire(bp, index);
        return 0;
      },
  };
  BoundPropagator *bp = engine({{0, 0}, {1, 1}, {{'L', 4, {1, 1}}}}, 1);
  PropHandler extra = {&ops, 6, 0};
  // The model has one row with index 0, so the appended handler gets index 1, the first one past
  // the rows.
  ASSERT_EQ(bndprop_append_handler(bp, &extra), 0);
  bp->check_fixed = 0;
  EXPECT_EQ(bndprop_run(bp, ticks()), 0);
  // Row 0 retires because x + y reaches at most 2 on [0, 1], and the appended handler because it
  // retires itself.
  ASSERT_EQ(bp->retired_count, 2);
  std::vector<int32_t> rs(2, -7);
  // The row count passed is 1 although rs has two entries, so rs[1] must keep its fill value.
  bndprop_report(bp, 1, nullptr, nullptr, rs.data());
  EXPECT_EQ(rs[0], 1);
  EXPECT_EQ(rs[1], -7);
  bndprop_free(&bp);
}

// ---------------------------------------------------------------------------
// Engine rules.

TEST_F(PropagateTest, TighteningRoundsByTypeAndMeasuresAgainstTheReference) {
  BoundPropagator *bp = engine({{0, 0, 2, 0}, {5, 5, 10, 1}, {}, "ICSB"});
  // Widens the integrality tolerance so that 2.9999999, which is 1e-7 below 3, counts as integral
  // and is not rounded down to 2.
  bp->int_tol = 1e-5;
  bndprop_reset(bp, ticks());
  EXPECT_EQ(bp->lower[2], 0) << "semi-continuous runs with lower bound 0";
  // The offers run in order on one engine and build on each other: column 0 goes from 2.9999999 to
  // 2, and the last two leave the binary column with upper bound 0 and lower bound 1.
  struct Offer {
    int col;
    double value;
    bool upper;
    double expect;
  } offers[] = {
      {0, 2.9999999, true, 2.9999999},  // within int_tol below 3: not raised to 3
      {0, 2.5, true, 2},
      {1, 5 - 5e-7, true, 5},           // below the acceptance threshold
      {1, 5 - 2e-6, true, 5 - 2e-6},
      {2, 1.5, true, 0},                // below the semi-continuous lower bound: only zero is left
      {3, 0.5, true, 0},
      {3, 0.3, false, 1},
  };
  for (const Offer &o : offers) {
    SCOPED_TRACE(o.col);
    if (o.upper)
      bndprop_tighten_upper(bp, o.col, o.value);
    else
      bndprop_tighten_lower(bp, o.col, o.value);
    EXPECT_DOUBLE_EQ(o.upper ? bp->upper[o.col] : bp->lower[o.col], o.expect);
  }
  // The binary column now crosses ([1, 0]): the run proves it.
  EXPECT_EQ(bndprop_run(bp, ticks()), 1117);
  // Acceptance is measured against the reference bound, not the current one:
  // two steps of 6e-7 after a reset are taken together only once they beat it.
  bp->stale = 1;
  // With stale set, the reset goes back to the base bounds, so column 1 has upper bound 5 again
  // and the crossing of the binary column is gone.
  bndprop_reset(bp, ticks());
  bndprop_tighten_upper(bp, 1, 5 - 6e-7);
  EXPECT_EQ(bp->upper[1], 5);
  // This is 6e-7 below the previous offer but 1.2e-6 below the reference 5. Measured from the
  // previous offer it would be turned down like the first.
  bndprop_tighten_upper(bp, 1, 5 - 1.2e-6);
  EXPECT_DOUBLE_EQ(bp->upper[1], 5 - 1.2e-6);
  // A semi-continuous column offered a negative upper bound cannot be zero.
  bndprop_tighten_upper(bp, 2, -0.5);
  // No upper bound of a feasible column can be minus infinity, so the bounds cross and the
  // following run reports it.
  EXPECT_EQ(bp->upper[2], -kInf);
  EXPECT_EQ(bndprop_run(bp, ticks()), 1117);
  bndprop_free(&bp);
  bndprop_free(&bp);  // null: nothing
}

// The rows say x0 <= x1 <= x2 <= x3 <= 1, so the bound 1 has to travel from x3 through x2 and x1
// before it reaches x0. How far it gets shows how many rounds ran.
TEST_F(PropagateTest, RoundLimitStopsOnlyWhenNoBoundTurnedFinite) {
  auto chain = [](double ub) {
    return ModelSpec{{0, 0, 0, 0}, {ub, ub, ub, 10},
                     {{'L', 0, {1, -1, 0, 0}}, {'L', 0, {0, 1, -1, 0}}, {'L', 0, {0, 0, 1, -1}},
                      {'L', 1, {0, 0, 0, 1}}}};
  };
  struct Case {
    double ub;
    int limit;
    double x0, x3;
  } cases[] = {
      {10, 0, 10, 10},      // no round at all
      {10, 1, 10, 1},       // finite bounds tightened: stops after round 1
      {10, 128, 1, 1},
      {kInf, 1, 1, 1},      // bounds turn finite round after round: goes on
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.limit);
    BoundPropagator *bp = engine(chain(c.ub));
    // The limit has to be in place before the run. With 0 even x3, bounded directly by the last
    // row, keeps its 10.
    bndprop_set_round_limit(bp, c.limit);
    EXPECT_EQ(bndprop_run(bp, ticks()), 0);
    EXPECT_NEAR(bp->upper[0], c.x0, 1e-9);
    EXPECT_NEAR(bp->upper[3], c.x3, 1e-9);
    bndprop_free(&bp);
  }
}

TEST_F(PropagateTest, SwitchingConstraintsOffAndOn) {
  ModelSpec s{{0, 0, 0}, {10, 10, 10}, {{'L', 4, {1, 1, 0}}, {'L', 3, {0, 1, 1}}, {'G', 2, {1, 0, 1}}}};
  BoundPropagator *bp = engine(s);
  EXPECT_EQ(bndprop_run(bp, ticks()), 0);
  std::vector<double> lo(bp->lower, bp->lower + 3), up(bp->upper, bp->upper + 3);
  // Row 0 gives x0 <= 4 and x1 <= 4, and row 1 lowers x1 to 3 and gives x2 <= 3. Row 2 yields x0
  // >= 2 - 3, which is weaker than 0.
  EXPECT_EQ(up, (std::vector<double>{4, 3, 3}));

  int64_t off[] = {1};
  bndprop_disable_constraints(bp, 1, off);
  // Columns 1 and 2 each lie in row 1 and one other row, so unlinking row 1 leaves one entry.
  EXPECT_EQ(list_length(bp, 1), 1);
  EXPECT_EQ(list_length(bp, 2), 1);
  EXPECT_EQ(bndprop_run(bp, ticks()), 0);
  // Row 1 is the one row that bounds x2 from above. The bound is back at 10 without the test
  // setting stale, so switching a row off also discards what that row had derived.
  EXPECT_EQ(bp->upper[2], 10) << "row 1 is off";
  bndprop_enable_constraints(bp, 1, off, ticks());
  EXPECT_EQ(list_length(bp, 1), 2);
  bp->stale = 1;
  EXPECT_EQ(bndprop_run(bp, ticks()), 0);
  // The comparison is exact: with the row linked again and a restart from the base bounds, the run
  // must repeat the first result.
  EXPECT_EQ(std::vector<double>(bp->lower, bp->lower + 3), lo);
  EXPECT_EQ(std::vector<double>(bp->upper, bp->upper + 3), up);

  // A row that is only retired keeps its entries linked: switching it on
  // again must not link them a second time.
  EXPECT_EQ(bndprop_retire(bp, 0), 1);
  // The result tells whether the handler was newly retired; a repeated call returns 0 and must not
  // add to the retired count.
  EXPECT_EQ(bndprop_retire(bp, 0), 0);
  int64_t again[] = {0};
  bndprop_enable_constraints(bp, 1, again, ticks());
  EXPECT_EQ(list_length(bp, 0), 2);
  EXPECT_EQ(list_length(bp, 1), 2);
  // Enabling must also take the row off the retired count, not just find its entries still linked.
  EXPECT_EQ(bp->retired_count, 0);
  bp->stale = 1;
  EXPECT_EQ(bndprop_run(bp, ticks()), 0);
  EXPECT_EQ(std::vector<double>(bp->upper, bp->upper + 3), up);

  // A new base bound restarts from the base bounds at the next run.
  int32_t col[] = {0};
  double v[] = {3};
  // Changes the base bound and not the working one, and marks the engine stale by itself, so the
  // test need not.
  bndprop_set_base_lower(bp, 1, col, v);
  EXPECT_EQ(bp->stale, 1);
  EXPECT_EQ(bndprop_run(bp, ticks()), 0);
  EXPECT_EQ(bp->lower[0], 3);
  // Row 0 with x0 >= 3 leaves x1 <= 4 - 3 = 1.
  EXPECT_NEAR(bp->upper[1], 1, 1e-9);
  bndprop_free(&bp);
}

TEST_F(PropagateTest, FixedRowsRetireOnlyWithTheCheck) {
  // Both columns are fixed and 1 + 2 = 3 satisfies the row, so the row has no bound left to
  // tighten.
  ModelSpec s{{1, 2}, {1, 2}, {{'E', 3, {1, 1}}}};
  for (int check : {1, 0}) {
    BoundPropagator *bp = engine(s);
    bp->check_fixed = check;
    EXPECT_EQ(bndprop_run(bp, ticks()), 0);
    // The loop value doubles as the expected count: one retired row with the check on, none with
    // it off.
    EXPECT_EQ(bp->retired_count, check);
    bndprop_free(&bp);
  }
  // No handlers at all: only the column bounds are checked.
  BoundPropagator *bp = engine({{0, 3}, {1, 2}, {}});
  // The second column has bounds [3, 2], which cross before any propagation.
  EXPECT_EQ(bndprop_run(bp, ticks()), 1117);
  bndprop_free(&bp);
}

TEST_F(PropagateTest, ApplyRowTightensFromOneRowOfEitherSense) {
  BoundPropagator *bp = engine({{0, 0}, {10, 10}, {}});
  // No run precedes the direct row calls, so the working bounds have to be set from the base
  // bounds first.
  bndprop_reset(bp, ticks());
  int32_t cols[] = {0, 1};
  double vals[] = {-1, -2};
  // The right-hand side -6 stands between the columns and the coefficients. Negated, the row gives
  // x <= 6 and 2y <= 6, hence y <= 3.
  bndprop_apply_row(bp, 'G', 2, cols, -6, vals, ticks());  // x + 2y <= 6
  EXPECT_NEAR(bp->upper[0], 6, 1e-9);
  EXPECT_NEAR(bp->upper[1], 3, 1e-9);
  double vals2[] = {1, 1};
  // The second row works on the bounds the first one left, taking x from 6 to 2.
  bndprop_apply_row(bp, 'L', 2, cols, 2, vals2, ticks());  // x + y <= 2
  EXPECT_NEAR(bp->upper[0], 2, 1e-9);
  bndprop_free(&bp);
}

}  // namespace
