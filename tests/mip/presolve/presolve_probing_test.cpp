// Probing of binaries in the MIP presolve on small records: what one probe
// of a binary records (hand-solved rows), the coefficient it strengthens,
// the fixing of an infeasible value, the row length limit; the probing run
// with its relations (each related column substituted away, its record
// carrying it back), its skipped models and its switches; and, on random
// models, the same integer points before and after (brute force) with every
// relation holding at each of them. Failed allocations at every
// point of a run leave no tentative bound and no temporary row code.
#include "mip/presolve/presolve_probing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <ostream>
#include <random>
#include <vector>

#include "alloc_failure.h"
#include "mip/presolve/mip_presolve_steps.h"
#include "mip/presolve/mip_reduction_fixture.h"
#include "mip/prop/aggregation_forest.h"
#include "runtime/status_codes.h"

namespace {

using Changes = std::map<int32_t, double>;

class PresolveProbing : public MipReductionTest {
 protected:
  double effort = 0.0;
  double work = 0.0;
  RevArray trail[2]{};  // lower, upper

  void TearDown() override {
    for (RevArray &r : trail) prop_rev_free(env, &r);
    if (lp && lp->presolve) prop_agg_free(&lp->presolve->agg_forest);
    MipReductionTest::TearDown();
  }

  int probe(int allow_list = 0) { return presolve_probe(env, lp, allow_list, &effort); }

  // Every row prepared (compact, sorted by swing), both trails fresh.
  ProbeBranch prepared_branch() {
    for (int32_t r = 0; r < d->row_count; ++r) preprobe_refresh_row(d, r, &work);
    for (RevArray &r : trail) prop_rev_free(env, &r);
    EXPECT_EQ(prop_rev_create(env, &trail[0], d->col_count, d->col_lb), 0);
    EXPECT_EQ(prop_rev_create(env, &trail[1], d->col_count, d->col_ub), 0);
    return ProbeBranch{&trail[0], &trail[1]};
  }
  // The tentative values a probe left in one trail, its own column left out.
  static Changes recorded(const RevArray &r, int32_t x) {
    Changes c;
    for (int32_t e = 0; e < r.undone_len; ++e)
      if (r.trail_index[e] != x) c[r.trail_index[e]] = r.trail_saved[e];
    return c;
  }

  // After any return: no temporary row code, activities agreeing with the
  // bounds, prepared rows in column order.
  void expect_clean_record() {
    for (int32_t r = 0; r < d->row_count; ++r) {
      EXPECT_GE(d->row_active[r], -1) << "row " << r;
      if (d->row_active[r] >= 0) {
        int32_t kept = 0;
        for (int64_t k = d->row_beg[r]; k < d->row_end[r]; ++k) kept += d->col_active[d->row_ind[k]] > 0;
        EXPECT_EQ(d->row_active[r], kept) << "row " << r;
      }
      for (int64_t k = d->row_beg[r] + 1; k < d->row_end[r]; ++k)
        EXPECT_LT(d->row_ind[k - 1], d->row_ind[k]) << "row " << r;
    }
    int32_t bad = -1;
    EXPECT_EQ(presolve_check_activity(d, &bad), 1) << "row " << bad;
  }

  // A column the run related to another and substituted away:
  // x_col = mult * x_root + offset.
  struct Relation {
    int32_t col, root;
    double mult, offset;
    bool operator==(const Relation &) const = default;
    friend void PrintTo(const Relation &r, std::ostream *os) {
      *os << "x" << r.col << " = " << r.mult << " x" << r.root << " + " << r.offset;
    }
  };
  // The substituted columns, read from the record that carries each back:
  // a removed column with a fate of substitution must have a newest record
  // of one pair over a kept column.
  std::vector<Relation> relations() const {
    std::vector<Relation> out;
    for (int32_t j = 0; j < d->col_count; ++j) {
      const int32_t fate = d->col_status[j];
      if (!removed_col(j) || (fate != -4 && fate != -5 && fate != -8)) continue;
      const LightPostsolveRecord *rec = d->light_stack;
      while (rec && rec->col != j) rec = rec->next;
      EXPECT_NE(rec, nullptr) << "column " << j;
      if (!rec) continue;
      EXPECT_EQ(rec->count, 1) << "column " << j;
      const int32_t root = rec->count == 1 ? rec->ind[0] : -1;
      EXPECT_TRUE(root >= 0 && root < d->col_count && !removed_col(root)) << "column " << j << " root " << root;
      if (rec->count == 1 && root >= 0 && root < d->col_count)
        out.push_back(Relation{.col = j, .root = root, .mult = rec->val[0], .offset = rec->value});
    }
    return out;
  }
  int32_t relation_count() const { return static_cast<int32_t>(relations().size()); }
  // x_col = mult * x_root + offset at x for every substituted column.
  bool relations_hold(const std::vector<double> &x) const {
    for (const Relation &r : relations()) {
      const double v = x[static_cast<size_t>(r.col)], root = x[static_cast<size_t>(r.root)];
      if (std::fabs(v - (r.mult * root + r.offset)) > 1e-9) return false;
    }
    return true;
  }

  // Points of the given box that satisfy the given model stay in the working
  // problem (substituted columns at the value their record gives) and
  // satisfy the relations; the working values of every point of the box,
  // carried back, are a point of the working problem only when the given
  // model holds there.
  void expect_same_points() {
    for_each_given_point([&](const std::vector<double> &x) {
      if (given_holds(x)) {
        EXPECT_TRUE(working_holds(x)) << point_text(x);
        EXPECT_TRUE(relations_hold(x)) << point_text(x);
      }
      const std::vector<double> back = carried_back(x);
      if (working_holds(back)) {
        EXPECT_TRUE(given_holds(back)) << "carried back to" << point_text(back);
      }
    });
  }
  static std::string point_text(const std::vector<double> &x) {
    std::string s = "point";
    char buf[32];
    for (double v : x) {
      std::snprintf(buf, sizeof buf, " %g", v);
      s.append(buf);
    }
    return s;
  }
};

DenseModel model(std::vector<double> ub, std::vector<std::vector<double>> a, std::vector<char> sense,
                 std::vector<double> rhs) {
  std::vector<double> obj(ub.size(), 1.0), lb(ub.size(), 0.0);
  return dense(1, obj, lb, std::move(ub), std::move(a), std::move(sense), std::move(rhs));
}

// ---------------------------------------------------------------------------
// One probe.

TEST_F(PresolveProbing, OneProbeRecordsWhatItsRowsImplyOneRowDeep) {
  struct Case {
    const char *name;
    DenseModel m;
    std::string types;
    int value;
    Changes lower, upper;  // tentative bounds of the other columns
  };
  const std::vector<Case> cases = {
      {"x + y <= 1 at 1", model({1, 1}, {{1, 1}}, {'L'}, {1}), "BB", 1, {}, {{1, 0.0}}},
      // Nothing can move: the quick test ends the probe.
      {"x + y <= 1 at 0", model({1, 1}, {{1, 1}}, {'L'}, {1}), "BB", 0, {}, {}},
      {"10x + y <= 12 at 1", model({1, 20}, {{10, 1}}, {'L'}, {12}), "BI", 1, {}, {{1, 2.0}}},
      {"10x + y <= 12 at 0", model({1, 20}, {{10, 1}}, {'L'}, {12}), "BI", 0, {}, {{1, 12.0}}},
      // Tight beyond its slack: y pushed to 1, no infeasibility from this probe.
      {"x + y >= 2 at 0", model({1, 1}, {{1, 1}}, {'G'}, {2}), "BB", 0, {{1, 1.0}}, {}},
      {"x - y <= 0, x + z <= 1 at 1", model({1, 1, 1}, {{1, -1, 0}, {1, 0, 1}}, {'L', 'L'}, {0, 1}), "BBB", 1,
       {{1, 1.0}}, {{2, 0.0}}},
      {"x - y <= 0, x + z <= 1 at 0", model({1, 1, 1}, {{1, -1, 0}, {1, 0, 1}}, {'L', 'L'}, {0, 1}), "BBB", 0, {},
       {}},
      {"y = x by two rows at 0", model({1, 1}, {{-1, 1}, {1, -1}}, {'L', 'L'}, {0, 0}), "BC", 0, {}, {{1, 0.0}}},
      {"y = x by two rows at 1", model({1, 1}, {{-1, 1}, {1, -1}}, {'L', 'L'}, {0, 0}), "BC", 1, {{1, 1.0}}, {}},
      // A continuous column takes the unrounded bound.
      {"2x + 4y <= 5 at 1", model({1, 10}, {{2, 4}}, {'L'}, {5}), "BC", 1, {}, {{1, 0.75}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    start_mip(c.m, c.types);
    const ProbeBranch br = prepared_branch();
    const std::vector<double> lb(d->col_lb, d->col_lb + d->col_count), ub(d->col_ub, d->col_ub + d->col_count);
    ASSERT_EQ(preprobe_binary(env, d, 0, c.value, &br, nullptr, kPreprobeLengthLimit, &work), 0);
    EXPECT_EQ(recorded(trail[0], 0), c.lower);
    EXPECT_EQ(recorded(trail[1], 0), c.upper);
    EXPECT_GT(d->col_active[0], 0);
    // The bounds from before the probe are back.
    EXPECT_EQ(std::vector<double>(d->col_lb, d->col_lb + d->col_count), lb);
    EXPECT_EQ(std::vector<double>(d->col_ub, d->col_ub + d->col_count), ub);
    for (int32_t r = 0; r < d->row_count; ++r) EXPECT_EQ(d->row_active[r], d->row_end[r] - d->row_beg[r]);
  }
}

// x + y <= 1.5 and x - y <= 0.5: x = 1 gives y <= 0 and y >= 1, so x is
// fixed at 0 for good; the mirrored rows fix x at 1 from its down probe.
TEST_F(PresolveProbing, InfeasibleValueFixesTheOtherOne) {
  struct Case {
    const char *name;
    DenseModel m;
    int value;
    double fixed;
  };
  const std::vector<Case> cases = {
      {"up infeasible", model({1, 1}, {{1, 1}, {1, -1}}, {'L', 'L'}, {1.5, 0.5}), 1, 0.0},
      {"down infeasible", model({1, 1}, {{-1, 1}, {1, 1}}, {'L', 'G'}, {0.5, 0.5}), 0, 1.0},
      // Under x = 1 the first row -x + w <= 1 loses x (its coefficient
      // becomes 0) before the second row proves the value infeasible: the
      // row keeps w, and only w, counted.
      {"coefficient gone first", model({1, 1, 1}, {{-1, 0, 1}, {1, 1, 0}, {1, -1, 0}}, {'L', 'L', 'L'}, {1, 1.5, 0.5}),
       1, 0.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    start_mip(c.m, std::string(static_cast<size_t>(c.m.ncols()), 'B'));
    const ProbeBranch br = prepared_branch();
    std::vector<int32_t> marks(static_cast<size_t>(d->row_count), 1);
    ASSERT_EQ(preprobe_binary(env, d, 0, c.value, &br, marks.data(), kPreprobeLengthLimit, &work), 0);
    EXPECT_TRUE(removed_col(0));
    EXPECT_EQ(fixed_value(0), c.fixed);
    EXPECT_NEAR(d->col_lb[1], 0.0, 0.0);
    EXPECT_NEAR(d->col_ub[1], 1.0, 0.0);
    expect_clean_record();
    expect_same_points();
  }
}

// 3x + y <= 3 and z - x <= 0 (y continuous in [0, 1]): under x = 0 the first
// row reaches at most 1, so it becomes x + y <= 1, the same integer points.
TEST_F(PresolveProbing, SlackUnderOneValueShrinksTheCoefficient) {
  start_mip(model({1, 1, 1}, {{3, 1, 0}, {-1, 0, 1}}, {'L', 'L'}, {3, 0}), "BCB");
  const ProbeBranch br = prepared_branch();
  const int64_t before = d->coefs_changed;
  ASSERT_EQ(preprobe_binary(env, d, 0, 0, &br, nullptr, kPreprobeLengthLimit, &work), 0);
  EXPECT_EQ(d->coefs_changed, before + 1);
  EXPECT_EQ(row(0), (std::vector<double>{1, 1, 0}));
  EXPECT_DOUBLE_EQ(d->row_rhs[0], 1.0);
  expect_copies_agree();
  int32_t bad = -1;
  EXPECT_EQ(presolve_check_activity(d, &bad), 1) << bad;
  expect_same_points();
}

// A row longer than the limit is never propagated (and gets its length
// back); at the limit it is.
TEST_F(PresolveProbing, RowsBeyondTheLengthLimitDoNotPropagate) {
  for (int n : {kPreprobeLengthLimit, kPreprobeLengthLimit + 1}) {
    SCOPED_TRACE(n);
    std::vector<double> ub(static_cast<size_t>(n), 1.0);
    start_mip(model(ub, {std::vector<double>(static_cast<size_t>(n), 1.0)}, {'L'}, {1}), std::string(n, 'B'));
    const ProbeBranch br = prepared_branch();
    ASSERT_EQ(preprobe_binary(env, d, 0, 1, &br, nullptr, kPreprobeLengthLimit, &work), 0);
    EXPECT_EQ(recorded(trail[1], 0).size(), n > kPreprobeLengthLimit ? 0u : static_cast<size_t>(n - 1));
    EXPECT_EQ(d->row_active[0], n);
  }
}

// ---------------------------------------------------------------------------
// Probing runs.

TEST_F(PresolveProbing, ColumnDrivenToOppositeBoundsBecomesARelation) {
  // y - x <= 0 and x - y <= 0, y continuous in [0, 1]: y = x.
  start_mip(model({1, 1}, {{-1, 1}, {1, -1}}, {'L', 'L'}, {0, 0}), "BC");
  ASSERT_EQ(probe(), 0);
  EXPECT_EQ(relations(), (std::vector<Relation>{{.col = 1, .root = 0, .mult = 1.0, .offset = 0.0}}));
  EXPECT_EQ(d->agg_forest, nullptr);
  EXPECT_GT(effort, 0.0);
  EXPECT_LE(effort, 1.0);
  expect_clean_record();
  expect_same_points();

  // The complement: y + x = 1 written as two rows over a continuous y gives
  // y = 1 - x.
  start_mip(model({1, 1}, {{1, 1}, {-1, -1}}, {'L', 'L'}, {1, -1}), "BC");
  ASSERT_EQ(probe(), 0);
  EXPECT_EQ(relations(), (std::vector<Relation>{{.col = 1, .root = 0, .mult = -1.0, .offset = 1.0}}));
  expect_clean_record();
  expect_same_points();
}

TEST_F(PresolveProbing, RunsThatFindFixingsAndBounds) {
  struct Case {
    const char *name;
    DenseModel m;
    std::string types;
    std::map<int, double> fixed;
    Changes upper;  // bounds of kept columns
  };
  const std::vector<Case> cases = {
      // x + y >= 2 makes y 1 under both values of x.
      {"common fixing", model({1, 1, 2}, {{1, 1, 0}, {1, 1, 2}}, {'G', 'L'}, {2, 3}), "BBI", {{1, 1.0}}, {}},
      // Down probe infeasible: x fixed at 1, never probed up.
      {"down infeasible", model({1, 1, 1}, {{-1, 1, 0}, {1, 1, 0}, {1, 1, 1}}, {'L', 'G', 'L'}, {0.5, 0.5, 2.5}),
       "BBB", {{0, 1.0}}, {}},
      // 2x + y + z <= 3 and y - 2x <= 1 with y integer in [0, 3]: y <= 1 at
      // x = 0 and at x = 1, so y <= 1 holds.
      {"common bound", model({1, 3, 1}, {{2, 1, 1}, {-2, 1, 0}}, {'L', 'L'}, {3, 1}), "BIB", {}, {{1, 1.0}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    start_mip(c.m, c.types);
    ASSERT_EQ(probe(), 0);
    for (const auto &[col, v] : c.fixed) {
      EXPECT_TRUE(removed_col(col)) << col;
      EXPECT_EQ(fixed_value(col), v) << col;
    }
    for (const auto &[col, v] : c.upper) EXPECT_EQ(d->col_ub[col], v) << col;
    expect_clean_record();
    expect_same_points();
  }
}

TEST_F(PresolveProbing, ModelsLeftAlone) {
  struct Case {
    const char *name;
    DenseModel m;
    std::string types;
    bool effort_spent;
  };
  const std::vector<Case> cases = {
      // Set packing and partitioning rows only: not probed.
      {"clique rows only", model({1, 1, 1, 1}, {{1, 1, 1, 0}, {1, 0, 0, 1}, {0, -1, -1, -1}}, {'L', 'E', 'G'}, {1, 1, -1}),
       "BBBB", false},
      // x - y <= 0 is a clique row of x and the complement of y.
      {"implications only", model({1, 1, 1}, {{1, -1, 0}, {1, 0, 1}}, {'L', 'L'}, {0, 1}), "BBB", false},
      {"a single row", model({1, 3}, {{2, 1}}, {'L'}, {3}), "BI", false},
      // x and y sit in the two-entry equation and are not probed; probing z
      // finds nothing common. Probing x would have given y = 1 - x.
      {"two-entry equation", model({1, 1, 1}, {{1, 1, 0}, {1, 0, 2}}, {'E', 'L'}, {1, 2}), "BBB", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    start_mip(c.m, c.types);
    effort = 0.0;
    ASSERT_EQ(probe(), 0);
    EXPECT_EQ(relation_count(), 0);
    EXPECT_EQ(kept_cols(), given.ncols());
    EXPECT_EQ(d->coefs_changed + d->bound_changes, 0);
    EXPECT_EQ(effort > 0.0, c.effort_spent);
    expect_clean_record();
  }
}

// The step of the driver: hidden parameter 1070 at 0, the step's bit of the
// pass mask and a spent effort total each keep it from running.
TEST_F(PresolveProbing, StepRunsOnlyWhileSwitchedOnAndEffortIsLeft) {
  struct Case {
    const char *name;
    int32_t probing;
    int64_t mask;
    double effort;
    bool runs;
  };
  const std::vector<Case> cases = {
      {"on", 1, 0, 0.0, true},
      {"probing switch at 0", 0, 0, 0.0, false},
      {"bit off", 1, int64_t{1} << MIPPRE_PROBE, 0.0, false},
      {"effort spent", 1, 0, kMipPresolveEffortCap, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    start_mip(model({1, 1}, {{-1, 1}, {1, -1}}, {'L', 'L'}, {0, 0}), "BC");
    MipPresolveRun run{};
    run.env = env, run.lp = lp, run.pd = d;
    run.probing = c.probing;
    run.effort_probe = c.effort;
    d->mip_pass_mask = c.mask;
    bool ran = false;
    ASSERT_EQ(mippre_step_run(&run, MIPPRE_PROBE, 0, true, &ran), 0);
    EXPECT_EQ(ran, c.runs);
    EXPECT_EQ(run.effort_probe > c.effort, c.runs);
    EXPECT_EQ(relation_count(), c.runs ? 1 : 0);
    EXPECT_EQ(kept_cols(), c.runs ? 1 : 2);
  }
}

// Random models over binaries, small integers and continuous columns: the
// run keeps exactly the given integer points, and every relation holds at
// each of them; an infeasibility proof comes only for a model without points.
TEST_F(PresolveProbing, RandomModelsKeepTheirPointsAndRelationsHold) {
  std::mt19937 rng(111);
  std::uniform_int_distribution<int> coef(-3, 3), kind(0, 5), rhs(-2, 4), sense(0, 2);
  int probed = 0, infeasible = 0, with_relations = 0, with_fixings = 0, with_coefs = 0;
  for (int t = 0; t < 300; ++t) {
    const int n = 3 + t % 3, m = 2 + t % 3;
    std::vector<double> ub(static_cast<size_t>(n));
    std::string types;
    for (int j = 0; j < n; ++j) {
      const int k = j == 0 ? 0 : kind(rng);
      types += k <= 3 ? 'B' : k == 4 ? 'I' : 'C';
      ub[static_cast<size_t>(j)] = k == 4 ? 2 : 1;
    }
    std::vector<std::vector<double>> a(static_cast<size_t>(m), std::vector<double>(static_cast<size_t>(n)));
    std::vector<char> s;
    std::vector<double> b;
    for (int i = 0; i < m; ++i) {
      for (double &v : a[static_cast<size_t>(i)]) v = coef(rng);
      s.push_back("LGE"[sense(rng) == 2 && i > 0 ? 2 : sense(rng) % 2]);
      b.push_back(rhs(rng));
    }
    SCOPED_TRACE(t);
    start_mip(model(ub, a, s, b), types);
    const int st = probe();
    ASSERT_TRUE(st == 0 || st == ZRVERR_PRESOLVE_INFEASIBLE) << st;
    ++probed;
    if (st) {
      ++infeasible;
      for_each_given_point([&](const std::vector<double> &x) { EXPECT_FALSE(given_holds(x)) << point_text(x); });
      continue;
    }
    with_relations += relation_count() > 0;
    with_fixings += kept_cols() < given.ncols();
    with_coefs += d->coefs_changed > 0;
    expect_clean_record();
    expect_same_points();
  }
  std::printf("random models: %d infeasible, %d with relations, %d with fixings, %d with coefficients\n", infeasible,
              with_relations, with_fixings, with_coefs);
  EXPECT_GT(with_relations, 0);
  EXPECT_GT(with_fixings, 0);
  EXPECT_GT(with_coefs, 0);
  EXPECT_EQ(probed, 300);
}

// ---------------------------------------------------------------------------
// Bad input and failures.

TEST_F(PresolveProbing, BadArgumentsAnswerWithAStatus) {
  start_mip(model({1, 1}, {{-1, 1}, {1, -1}}, {'L', 'L'}, {0, 0}), "BC");
  EXPECT_EQ(presolve_probe(nullptr, lp, 0, &effort), ZRVERR_NULL_POINTER);
  EXPECT_EQ(presolve_probe(env, lp, 0, nullptr), ZRVERR_NULL_POINTER);
  EXPECT_EQ(presolve_probe(env, nullptr, 0, &effort), ZRVERR_NO_PROBLEM);
  Problem *bare = empty("bare");
  EXPECT_EQ(presolve_probe(env, bare, 0, &effort), ZRVERR_NO_PROBLEM);
  lp_free(env, &bare);
}

// Each allocation of a run made to fail in turn: the run answers 0 or
// ZRVERR_NO_MEMORY, and never leaves a tentative bound, a row code or an
// unsorted row behind.
TEST_F(PresolveProbing, FailedAllocationsLeaveNoTentativeState) {
  const DenseModel m = model({1, 1, 1, 1, 2},
                             {{-1, 1, 0, 0, 0}, {1, -1, 0, 0, 0}, {0, 0, -1, 1, 0}, {0, 0, 1, 1, 0}, {1, 0, 1, 1, 1}},
                             {'L', 'L', 'L', 'G', 'L'}, {0, 0, 0.5, 0.5, 4});
  bool completed = false;
  for (int64_t nth = 1; nth < 200 && !completed; ++nth) {
    SCOPED_TRACE(nth);
    start_mip(m, "BCBBI");
    int st;
    {
      FailAllocation fail(nth);
      st = probe();
      completed = !fail.fired();
    }
    EXPECT_TRUE(st == 0 || st == ZRVERR_NO_MEMORY) << st;
    if (completed) {
      EXPECT_EQ(st, 0);
    }
    expect_clean_record();
    for (int32_t j = 0; j < d->col_count; ++j)
      if (d->col_active[j] >= 0) {
        EXPECT_EQ(d->col_lb[j], given.lb[static_cast<size_t>(j)]) << j;
        EXPECT_EQ(d->col_ub[j], given.ub[static_cast<size_t>(j)]) << j;
      }
    expect_same_points();
  }
  EXPECT_TRUE(completed);
  // The run that completed found y = x and fixed x3 at 1.
  EXPECT_EQ(relations(), (std::vector<Relation>{{.col = 1, .root = 0, .mult = 1.0, .offset = 0.0}}));
  EXPECT_TRUE(removed_col(2));
  EXPECT_EQ(fixed_value(2), 1.0);
}

}  // namespace
