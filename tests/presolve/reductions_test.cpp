// Reductions that look at more than one row or column: parallel rows and
// ranged rows, parallel-vector detection, duplicate columns, column
// singletons, singleton rows and bound tightening, implied bounds, the
// implied-bound row check, dual bounds and dominated columns. Each case is a
// hand-made LP whose reduced size, records, messages and optimum are known;
// where a reduction leaves records, the working problem is solved on its own
// and the walked-back point is checked against the model as given.
#include "presolve/reduction_fixture.h"

#include <algorithm>

#include "alloc_failure.h"

namespace {

// Rows over x, y in [0, 10] with min -x - y.
DenseModel two_rows(std::vector<double> r1, char s1, double b1, std::vector<double> r2, char s2, double b2) {
  return dense(1, {-1, -1}, {0, 0}, {10, 10}, {r1, r2}, {s1, s2}, {b1, b2});
}

int row_pass(Environment *env, Problem *lp) {
  PresolveData *d = lp->presolve;
  return presolve_parallel_vectors(env, lp, 1, d->col_count, d->row_count, d->row_beg, d->row_end, d->row_ind,
                                   d->row_val, d->row_active, d->col_active, d->row_rhs, 0, nullptr);
}
int column_pass(Environment *env, Problem *lp) {
  PresolveData *d = lp->presolve;
  return presolve_parallel_vectors(env, lp, 0, d->row_count, d->col_count, d->col_beg, d->col_end, d->col_ind,
                                   d->col_val, d->col_active, d->row_active, d->col_obj, 0, nullptr);
}

}  // namespace

// ---------------------------------------------------------------------------
// Parallel rows.


TEST_F(ReductionTest, ParallelRowPairsFollowTheDecisionTable) {
  const double no = NAN;
  std::vector<PassCase> cases = {
      {"looser first row goes", two_rows({1, 1}, 'L', 4, {2, 2}, 'L', 6), 0, 1, {}, "", -3},
      {"opposite inequalities make an equality", two_rows({1, 1}, 'L', 4, {-1, -1}, 'L', -4), 0, 1, {22}, "", -4},
      {"equalities within the tolerance stay", two_rows({1, 1}, 'E', 3, {1, 1}, 'E', 3.0000001), 0, 2, {}, "", no},
      {"inconsistent equalities", two_rows({1, 1}, 'E', 3, {1, 1}, 'E', 4), 1117, 2, {},
       "Constraints 'r1' and 'r2' are inconsistent.\n", no},
      {"a range without pair buffers stays", two_rows({1, 1}, 'L', 10, {1, 1}, 'G', 2), 0, 2, {}, "", -10},
      {"an inequality beside an equal equality goes", two_rows({1, 1}, 'L', 3, {2, 2}, 'E', 6), 0, 1, {}, "", -3},
      {"a contradicting inequality", two_rows({1, 1}, 'L', 3, {1, 1}, 'G', 5), 1117, 2, {},
       "Constraints 'r1' and 'r2' are inconsistent.\n", no},
  };
  run_cases(cases, row_pass, true);
}

TEST_F(ReductionTest, OppositeRowsLeaveTheKeptRowAnEqualityWithTheRatioRecorded) {
  start(two_rows({1, 1}, 'L', 4, {-1, -1}, 'L', -4));
  ASSERT_EQ(row_pass(env, lp), 0);
  EXPECT_EQ(d->row_sense[0], 'E');
  EXPECT_EQ(d->row_active[1], -1);
  EXPECT_EQ(d->row_status[1], -3);
  ASSERT_NE(top(), nullptr);
  EXPECT_EQ(top()->index, 0);
  EXPECT_EQ(top()->ind[0], 'L');
  EXPECT_EQ(top()->ind[1], 'L');
  EXPECT_EQ(top()->ind[2], 1);
  EXPECT_DOUBLE_EQ(top()->val[2], -1.0);
}

TEST_F(ReductionTest, MessagesOfDerivedProblemsStaySilent) {
  start(two_rows({1, 1}, 'E', 3, {1, 1}, 'E', 4));
  d->origin = 1;
  EXPECT_EQ(row_pass(env, lp), 1117);
  EXPECT_EQ(results, "");
}

TEST_F(ReductionTest, ARangePairBecomesAnEqualityWithABoundedRangeColumn) {
  // x + y <= 10 and 2x + 2y >= 4: row 1 becomes x + y + Rg0 = 10, Rg0 in [0, 8].
  DenseModel m = dense(1, {1, 2}, {0, 0}, {INF, INF}, {{1, 1}, {2, 2}}, {'L', 'G'}, {10, 4});
  start(m);
  d->range_merge = 1;
  ASSERT_EQ(presolve_parallel_rows(env, lp), 0);
  EXPECT_EQ(d->range_pair_count, 0);
  ASSERT_EQ(d->col_count, 3);
  EXPECT_EQ(d->cols_added, 1);
  EXPECT_EQ(d->row_sense[0], 'E');
  EXPECT_EQ(d->row_active[0], 3);
  EXPECT_EQ(d->row_active[1], -1);
  EXPECT_DOUBLE_EQ(d->col_lb[2], 0.0);
  EXPECT_DOUBLE_EQ(d->col_ub[2], 8.0);
  EXPECT_STREQ(d->col_name[2], "Rg0");
  EXPECT_EQ(kinds(), (std::vector<int>{25, 22}));
  // The row-wise copy holds the new column.
  bool found = false;
  for (int64_t k = d->row_beg[0]; k < d->row_end[0]; ++k) found |= d->row_ind[k] == 2 && d->row_val[k] == 1.0;
  EXPECT_TRUE(found);
  EXPECT_NEAR(working_optimum(), 2.0, 1e-9);
  expect_postsolved_optimum(2.0);
}

TEST_F(ReductionTest, ARowInTwoRangePairsTakesPartInTheFirstOnly) {
  DenseModel m = dense(1, {1, 1}, {0, 0}, {INF, INF}, {{1, 1}, {2, 2}, {3, 3}}, {'L', 'G', 'G'}, {10, 4, 9});
  start(m);
  d->range_pair_row_a = static_cast<int32_t *>(mem_alloc(3 * sizeof(int32_t)));
  d->range_pair_row_b = static_cast<int32_t *>(mem_alloc(3 * sizeof(int32_t)));
  d->range_pair_ratio = static_cast<double *>(mem_alloc(3 * sizeof(double)));
  d->range_pair_row_a[0] = 0, d->range_pair_row_b[0] = 1, d->range_pair_ratio[0] = 0.5;
  d->range_pair_row_a[1] = 0, d->range_pair_row_b[1] = 2, d->range_pair_ratio[1] = 1.0 / 3;
  d->range_pair_count = 2;
  EXPECT_EQ(presolve_ranged_rows(env, lp), 0);
  EXPECT_EQ(d->range_pair_count, 1);
  EXPECT_EQ(d->col_count, 3);
  EXPECT_EQ(d->row_active[2], 2);
  mem_free(&d->range_pair_row_a);
  mem_free(&d->range_pair_row_b);
  mem_free(&d->range_pair_ratio);
  d->range_pair_count = 0;
}

TEST_F(ReductionTest, GrowingColumnsFollowsTheCapacityRule) {
  start(dense(1, {1, 1}, {0, 0}, {1, 1}, {{1, 1}, {1, -1}, {1, 0}}, {'L', 'L', 'L'}, {1, 1, 1}));
  int32_t cap = d->col_capacity;
  EXPECT_EQ(presolve_grow_columns(d, 2147483647LL, ticks()), 1012);
  EXPECT_EQ(d->col_capacity, cap);
  ASSERT_EQ(presolve_grow_columns(d, cap - d->col_count + 1, ticks()), 0);
  int64_t need = static_cast<int64_t>(cap) + 1;
  int64_t g = d->row_count / 2 + d->orig_struct_cols;
  if (need > g) g = std::max<int64_t>(need, d->row_count + d->orig_struct_cols);
  EXPECT_EQ(d->col_capacity, g);
  EXPECT_EQ(d->col_count, 2);
}

// ---------------------------------------------------------------------------
// Parallel-vector detection.

TEST_F(ReductionTest, VectorRatioReportsParallelAndNearlyParallelPairs) {
  // Columns x, y, z; rows as vectors in the row-wise copy.
  start(dense(1, {0, 0, 0}, {0, 0, 0}, {1, 1, 1},
              {{1, 2, 0}, {2, 4, 0}, {1, 1.000001, 0}, {1, 1, 0}, {1, -1, 0}, {1, 0, 1}},
              {'L', 'L', 'L', 'L', 'L', 'L'}, {9, 9, 9, 9, 9, 9}));
  struct {
    int p, q, parallel;
    double ratio;
  } cases[] = {{0, 1, 1, 0.5}, {1, 0, 1, 2.0}, {2, 3, 0, 1.0000005}, {3, 4, 0, 0.0}, {3, 5, 0, 0.0}};
  for (auto &c : cases) {
    double r = -1;
    EXPECT_EQ(presolve_vector_ratio(d->row_beg, d->row_end, d->row_ind, d->row_val, d->col_active, c.p, c.q, &r,
                                    ticks()),
              c.parallel)
        << c.p << "," << c.q;
    EXPECT_NEAR(r, c.ratio, 1e-12) << c.p << "," << c.q;
  }
  // Equal active supports share their key.
  EXPECT_DOUBLE_EQ(presolve_support_hash(d->col_active, 2, d->row_ind + d->row_beg[0]),
                   presolve_support_hash(d->col_active, 2, d->row_ind + d->row_beg[3]));
}

TEST_F(ReductionTest, LongRunsKeepOneOfEachParallelClass) {
  // Nine multiples of x + 2y + 3z <= 10 (looser ones dropped) and nine rows of
  // the same support that are parallel to nothing.
  std::vector<std::vector<double>> a;
  std::vector<char> s;
  std::vector<double> b;
  for (int k = 1; k <= 9; ++k) {
    a.push_back({1.0 * k, 2.0 * k, 3.0 * k});
    s.push_back('L');
    b.push_back(10.0 * k + k);  // row k/k: x + 2y + 3z <= 10 + 1
  }
  b[4] = 50.0;  // 5x + 10y + 15z <= 50 is the tightest
  for (int k = 1; k <= 9; ++k) {
    a.push_back({1.0, 1.0 + k, 10.0 - k});
    s.push_back('L');
    b.push_back(30.0);
  }
  DenseModel m = dense(-1, {1, 1, 1}, {0, 0, 0}, {INF, INF, INF}, a, s, b);
  double opt = solve(m);
  std::vector<int32_t> kept_first;
  for (int run = 0; run < 2; ++run) {
    start(m);
    ASSERT_EQ(row_pass(env, lp), 0);
    EXPECT_EQ(kept_rows(), 10);
    EXPECT_GE(d->row_active[4], 0);  // the tightest multiple survives
    std::vector<int32_t> kept;
    for (int32_t i = 0; i < d->row_count; ++i)
      if (d->row_active[i] >= 0) kept.push_back(i);
    if (run == 0) kept_first = kept;
    else EXPECT_EQ(kept, kept_first);  // the same seed, the same survivors
    EXPECT_NEAR(working_optimum(), opt, 1e-7);
    next_case();
  }
}

TEST_F(ReductionTest, ASmallChangedListComparesOnlyRowsInsideTheTouchedColumns) {
  // Twenty rows over ten columns: rows 0 and 1 are parallel and row 0 is
  // listed as changed; rows 4 and 5 are parallel too but far from it; row 2
  // shares both columns of row 0 and holds one more.
  std::vector<std::vector<double>> a(20, std::vector<double>(10, 0.0));
  std::vector<char> s(20, 'L');
  std::vector<double> b(20, 100.0);
  a[0][0] = a[0][1] = 1, b[0] = 4;
  a[1][0] = a[1][1] = 2, b[1] = 6;
  a[2][0] = a[2][1] = a[2][2] = 1;
  a[3][0] = a[3][2] = 1;
  a[4][5] = a[4][6] = 1, b[4] = 4;
  a[5][5] = a[5][6] = 2, b[5] = 6;
  for (int i = 6; i < 20; ++i) a[i][8] = 1, a[i][9] = i;
  DenseModel m = dense(-1, std::vector<double>(10, 1.0), std::vector<double>(10, 0.0), std::vector<double>(10, 50.0),
                       a, s, b);
  for (int listed = 0; listed < 2; ++listed) {
    SCOPED_TRACE(listed ? "one listed row" : "every row");
    start(m);
    ASSERT_EQ(presolve_lists_create(d), 0);
    d->wl_mode = 2;
    if (listed) d->wl_b_rows[0] = 0, d->wl_b_row_pos = 1;
    ASSERT_EQ(presolve_parallel_vectors(env, lp, 1, d->col_count, d->row_count, d->row_beg, d->row_end, d->row_ind,
                                        d->row_val, d->row_active, d->col_active, d->row_rhs, d->wl_b_row_pos,
                                        d->wl_b_rows),
              0);
    EXPECT_EQ(d->row_active[0], -1);
    EXPECT_EQ(d->row_active[4] == -1, !listed);
    EXPECT_GE(d->row_active[5], 0);
    for (int32_t j = 0; j < d->col_count; ++j) EXPECT_GE(d->col_active[j], 0);  // marks undone
    presolve_lists_free(d);
    next_case();
  }
}

// ---------------------------------------------------------------------------
// Duplicate columns: x and y with equal columns in the rows x + y >= 1 and
// x + y <= 3 (or <= 20).


TEST_F(ReductionTest, DuplicateColumnsFollowTheBoundAndCostTable) {
  auto pair = [](double cx, double cy, double lx, double ux, double ly, double uy, double cap) {
    return dense(1, {cx, cy}, {lx, ly}, {ux, uy}, {{1, 1}, {1, 1}}, {'G', 'L'}, {1, cap});
  };
  const double no = NAN;
  std::vector<PassCase> cases = {
      {"free columns with equal costs", pair(1, 1, -INF, INF, -INF, INF, 3), 0, 1, {12}, "", 1},
      {"free columns with costs 1 and 2", pair(1, 2, -INF, INF, -INF, INF, 3), 1101, 2, {},
       "Duplicate columns x and y make problem unbounded.\n", no},
      {"boxed columns merge", pair(-1, -1, 0, 4, 0, 6, 20), 0, 1, {21}, "", -10},
      {"costs 1e-12 apart are proportional", pair(-1, -1 - 1e-12, 0, 4, 0, 6, 20), 0, 1, {21}, "", -10},
      {"costs 1e-7 apart are near", pair(-1, -1 - 1e-7, 0, 4, 0, 6, 20), 0, 2, {}, "", -6 - 4 - 6e-7},
      {"a fixed column is left alone", pair(1, 1, 2, 2, 0, 6, 20), 0, 2, {}, "", 2},
      {"opposite bounds merge with a shift", pair(1, 1, 0, INF, -INF, 5, 3), 0, 1, {19}, "", 1},
      {"one finite bound: fixed there", pair(1, 1, 0, INF, -INF, INF, 3), 0, 1, {4}, "", 1},
  };
  run_cases(cases, column_pass, false);
}

TEST_F(ReductionTest, MergedBoxedColumnsCarryTheirBoundsAndTheReferencePoint) {
  start(dense(1, {-1, -1}, {0, 0}, {4, 6}, {{1, 1}, {1, 1}}, {'G', 'L'}, {1, 20}));
  d->ref_solution = static_cast<double *>(mem_alloc(sizeof(double) * static_cast<uint64_t>(d->col_capacity)));
  d->ref_solution[0] = 3.0, d->ref_solution[1] = 5.0;
  ASSERT_EQ(column_pass(env, lp), 0);
  int32_t kept = d->col_active[0] >= 0 ? 0 : 1;
  EXPECT_DOUBLE_EQ(d->col_lb[kept], 0.0);
  EXPECT_DOUBLE_EQ(d->col_ub[kept], 10.0);
  EXPECT_DOUBLE_EQ(d->ref_solution[kept], 8.0);
  EXPECT_EQ(d->col_status[0], -5);
  EXPECT_EQ(d->col_status[1], -5);
  mem_free(&d->ref_solution);
}

TEST_F(ReductionTest, TheCostlierOfTwoIdenticalIntegerColumnsGoesToZero) {
  // Two general integers >= 0 without upper bounds, costs 3 and 5.
  start(dense(1, {3, 5}, {0, 0}, {INF, INF}, {{1, 1}, {2, 2}}, {'G', 'G'}, {2, 3}));
  make_mip("II");
  ASSERT_EQ(column_pass(env, lp), 0);
  EXPECT_GE(d->col_active[0], 0);
  EXPECT_EQ(d->col_active[1], -1);
  EXPECT_EQ(d->col_status[1], -1);  // at its original lower bound, no record
}

TEST_F(ReductionTest, EqualCostBoxedIntegerColumnsMergeIntoAGeneralInteger) {
  start(dense(1, {2, 2}, {0, 0}, {1, 3}, {{1, 1}, {2, 2}}, {'G', 'L'}, {2, 7}));
  make_mip("BI");
  d->row_int_count = static_cast<int32_t *>(mem_calloc(static_cast<uint64_t>(d->row_capacity) + 1, sizeof(int32_t)));
  d->row_int_count[0] = d->row_int_count[1] = 2;
  d->col_obj[1] = 2.0;
  // x (binary, cost 2) and y (integer, cost 2) are identical: y merges into x
  // or x into y; the kept one is a general integer in [0, 4].
  ASSERT_EQ(column_pass(env, lp), 0);
  int32_t kept = d->col_active[0] >= 0 ? 0 : 1;
  EXPECT_EQ(d->col_active[1 - kept], -1);
  EXPECT_EQ(d->col_type[kept], 'I');
  EXPECT_DOUBLE_EQ(d->col_lb[kept], 0.0);
  EXPECT_DOUBLE_EQ(d->col_ub[kept], 4.0);
  EXPECT_EQ(d->row_int_count[0], 1);
  ASSERT_NE(d->light_stack, nullptr);
  EXPECT_EQ(d->light_stack->ind[0], -3);
}

// ---------------------------------------------------------------------------
// Column singletons.

TEST_F(ReductionTest, AnImpliedFreeSingletonIsSubstitutedOut) {
  // min x + y, x + 2y = 4, x free, y in [0, 10]: x = 4 - 2y, cost 4 - y.
  // y, left without rows at cost -1, then goes to its upper bound.
  start(dense(1, {1, 1}, {-INF, 0}, {INF, 10}, {{1, 2}}, {'E'}, {4}));
  ASSERT_EQ(presolve_free_column_singletons_pd(env, d), 0);
  EXPECT_EQ(d->col_active[0], -1);
  EXPECT_EQ(d->row_active[0], -1);
  EXPECT_EQ(d->rows_removed, 1);
  EXPECT_EQ(d->row_status[0], -2);
  EXPECT_EQ(kinds(), (std::vector<int>{11, 5}));
  EXPECT_DOUBLE_EQ(d->obj_offset, 4.0 - 10.0);
  EXPECT_NEAR(working_optimum(), -6.0, 1e-9);
  expect_postsolved_optimum(-6.0);
}

TEST_F(ReductionTest, SingletonsWhoseBoundsBindStay) {
  struct {
    const char *name;
    DenseModel m;
    int reduce;
  } cases[] = {
      {"bounds not implied", dense(1, {1, 1}, {0, 0}, {3, 1}, {{1, 2}}, {'E'}, {4}), 3},
      {"an inequality needs dual reductions", dense(1, {-1, 1}, {-INF, 0}, {INF, 10}, {{1, 2}}, {'L'}, {4}), 1},
      {"a huge cost per unit", dense(1, {1e12, 1}, {-INF, 0}, {INF, 10}, {{1, 2}}, {'E'}, {4}), 3},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    start(c.m, c.reduce);
    ASSERT_EQ(presolve_free_column_singletons_pd(env, d), 0);
    EXPECT_EQ(kept_cols(), 2);
    EXPECT_EQ(kinds(), std::vector<int>{});
    next_case();
  }
}

struct SlackCase {
  const char *name;
  double cost, lb, ub;
  int mode;
  int kind;      // 0: the column stays
  char sense;    // the row's sense afterwards
  double rhs;    // its right-hand side afterwards
};

TEST_F(ReductionTest, SlackSingletonsTurnEqualitiesIntoInequalities) {
  // x + y + s = 4 and x + y <= 8 with x, y in [0, 10], min -x - 2y + cost s.
  SlackCase cases[] = {
      {"slack above zero", 0, 0, INF, 0, 13, 'L', 4},
      {"slack below one", 0, -INF, 1, 0, 14, 'G', 3},
      {"implied upper bound", 0, 0, 10, 0, 13, 'L', 4},
      {"cost kept with the default mode", 2, 0, INF, 0, 0, 'E', 4},
      {"cost moved with mode 2", 2, 0, INF, 2, 13, 'L', 4},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    DenseModel m = dense(1, {-1, -2, c.cost}, {0, 0, c.lb}, {10, 10, c.ub}, {{1, 1, 1}, {1, 1, 0}}, {'E', 'L'},
                         {4, 8});
    start(m);
    d->singleton_mode = c.mode;
    ASSERT_EQ(presolve_slack_singletons(env, d), 0);
    EXPECT_EQ(d->row_sense[0], c.sense);
    EXPECT_DOUBLE_EQ(d->row_rhs[0], c.rhs);
    if (c.kind) {
      EXPECT_EQ(kinds(), std::vector<int>{c.kind});
      EXPECT_EQ(d->col_active[2], -1);
      if (c.cost != 0) {
        EXPECT_DOUBLE_EQ(d->col_obj[0], -1 - c.cost);
        EXPECT_DOUBLE_EQ(d->obj_offset, c.cost * 4);
      }
      double opt = solve(m);
      EXPECT_NEAR(working_optimum(), opt, 1e-9);
      expect_postsolved_optimum(opt);
    } else {
      EXPECT_EQ(kinds(), std::vector<int>{});
    }
    next_case();
  }
}

TEST_F(ReductionTest, IntegerSingletonsNeedIntegralRowsAndTheSingletonParameter) {
  struct {
    std::vector<double> row;
    int mode;
    bool taken;
  } cases[] = {{{2, 2, 2}, 1, true}, {{2, 3, 2}, 1, false}, {{2, 2, 2}, 0, false}};
  for (auto &c : cases) {
    start(dense(1, {-1, -1, 0}, {0, 0, 0}, {INF, INF, INF}, {c.row}, {'E'}, {4}));
    make_mip("III");
    d->singleton_mode = c.mode;
    ASSERT_EQ(presolve_slack_singletons(env, d), 0);
    EXPECT_EQ(d->col_active[2] == -1, c.taken);
    next_case();
  }
}

// ---------------------------------------------------------------------------
// Singleton rows and the shared bound tightening.

struct SingletonRowCase {
  const char *name;
  DenseModel m;
  std::string types;
  int status;
  std::vector<int> kinds;
  double lb, ub;  // x's bounds afterwards
  bool row_removed;
  const char *message;
};

TEST_F(ReductionTest, SingletonRowsBecomeBounds) {
  auto one = [](double a, char s, double b, double lx, double ux) {
    return dense(1, {-1, -1}, {lx, 0}, {ux, 10}, {{a, 0}, {1, 1}}, {s, 'L'}, {b, 5});
  };
  std::vector<SingletonRowCase> cases = {
      {"upper bound", one(2, 'L', 3, 0, 10), "", 0, {7}, 0, 1.5, true, ""},
      {"upper bound of an integer", one(2, 'L', 3, 0, 10), "IC", 0, {}, 0, 1, true, ""},
      {"lower bound from a negative coefficient", one(-2, 'L', -3, 0, 10), "", 0, {6}, 1.5, 10, true, ""},
      // The fixed column is then removed with its own record, which leaves
      // y <= 3.5 a singleton row of its own and y without rows.
      {"equality fixes", one(2, 'E', 3, 0, 10), "", 0, {8, 3, 7, 5}, 1.5, 1.5, true, ""},
      {"nothing new", one(1, 'G', 0, 0, 5), "", 0, {}, 0, 5, true, ""},
      {"a tiny coefficient", one(1e-11, 'L', 1, 0, 10), "", 0, {}, 0, 10, false, ""},
      {"an infeasible equality", one(1, 'E', 2.5, 0, 2), "", 1117, {}, 0, 2, false, "Infeasible column 'x'.\n"},
      {"an integer equality off the grid", one(1, 'E', 2.5, 0, 10), "IC", 1117, {}, 0, 10, false,
       "Integer infeasible column 'x'.\n"},
      {"a binary pushed above one", one(3, 'G', 6, 0, 1), "BC", 1117, {}, 2, 1, true,
       "Row 'r1' implies binary variable 'x' is greater than 1.\n"},
      {"a binary kept by a loose row", one(3, 'L', 6, 0, 1), "BC", 0, {}, 0, 1, true, ""},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    start(c.m);
    if (!c.types.empty()) make_mip(c.types);
    results.clear();
    EXPECT_EQ(presolve_row_implied_bounds(env, lp), c.status);
    EXPECT_EQ(kinds(), c.kinds);
    EXPECT_DOUBLE_EQ(d->col_lb[0], c.lb);
    EXPECT_DOUBLE_EQ(d->col_ub[0], c.ub);
    EXPECT_EQ(d->row_active[0] == -1, c.row_removed);
    EXPECT_EQ(results, c.message);
    if (c.status == 0 && c.types.empty()) {
      double opt = solve(c.m);
      EXPECT_NEAR(working_optimum(), opt, 1e-9);
      expect_postsolved_optimum(opt);
    }
    next_case();
  }
}

TEST_F(ReductionTest, BoundTighteningKeepsTheActivitiesInStep) {
  // x in [0, 10], y in [0, 10] in x + y <= 30.
  start(dense(1, {1, 1}, {0, 0}, {10, 10}, {{1, 1}}, {'L'}, {30}));
  double min0 = d->row_min_act[0];
  int64_t changed = 0;
  // Below the relative threshold nothing is recorded.
  EXPECT_EQ(presolve_tighten_bound_from_row(env, d, 0, 0, 0, &changed, 5e-7, 1e20), 0);
  EXPECT_EQ(changed, 0);
  EXPECT_DOUBLE_EQ(d->col_lb[0], 0.0);
  EXPECT_EQ(presolve_tighten_bound_from_row(env, d, 0, 0, 0, &changed, 2e-6, 1e20), 0);
  EXPECT_EQ(changed, 1);
  EXPECT_DOUBLE_EQ(d->col_lb[0], 2e-6);
  EXPECT_DOUBLE_EQ(d->row_min_act[0], min0 + 2e-6 * 0.9999999999999997);
  // A huge request is ignored unless exact.
  EXPECT_EQ(presolve_tighten_bound_from_row(env, d, 1, 0, 0, &changed, -1e20, 1e12), 0);
  EXPECT_DOUBLE_EQ(d->col_ub[1], 10.0);
  // Crossing bounds: infeasible with the column's name.
  results.clear();
  EXPECT_EQ(presolve_tighten_bound_from_row(env, d, 1, 0, 1, nullptr, 11, 1e20), 1117);
  EXPECT_EQ(results, "Bound infeasibility column 'y'.\n");
  int32_t bad = -1;
  d->col_lb[1] = 0.0;
  presolve_reset_row_activity(d, ticks());
  EXPECT_EQ(presolve_tighten_bound_from_row(env, d, 1, 0, 1, nullptr, 1.0, 4.0), 0);
  EXPECT_EQ(presolve_check_activity(d, &bad), 1) << bad;
}

// ---------------------------------------------------------------------------
// Implied bounds.

TEST_F(ReductionTest, ColumnImpliedBoundsFromRowsAndObjective) {
  struct {
    const char *name;
    DenseModel m;
    int use_objective;
    double lo, hi;
  } cases[] = {
      {"upper from a <= row", dense(1, {0, 0}, {0, 1}, {10, 3}, {{1, 1}}, {'L'}, {4}), 0, -1e20, 3},
      {"lower from a >= row", dense(1, {0, 0}, {0, 1}, {10, 3}, {{1, 1}}, {'G'}, {2}), 0, -1, 1e20},
      {"upper with y unbounded above", dense(1, {0, 0}, {0, 1}, {10, INF}, {{1, 1}}, {'L'}, {4}), 0, -1e20, 3},
      {"nothing with y unbounded below", dense(1, {0, 0}, {0, -INF}, {10, 3}, {{1, 1}}, {'L'}, {4}), 0, -1e20,
       1e20},
      {"objective pins a costless column", dense(1, {0, 0}, {0, 0}, {10, 5}, {{-1, 1}}, {'L'}, {0}), 1, 5, 5},
      {"objective with a cost", dense(1, {1, 0}, {0, 0}, {10, 5}, {{-1, 1}}, {'L'}, {0}), 1, 0, 5},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    start(c.m);
    double lo, hi;
    presolve_column_implied_bounds(d, 0, 'C', 0, d->col_lb, d->col_ub, &lo, &hi, c.use_objective, ticks());
    EXPECT_NEAR(lo, c.lo, 1e-9);
    EXPECT_NEAR(hi, c.hi, 1e-9);
    next_case();
  }
}

TEST_F(ReductionTest, IntegerImpliedBoundsRoundWithTheirTolerance) {
  start(dense(1, {0, 0}, {0, 0}, {10, 10}, {{1, 1}}, {'L'}, {2.999999}));
  double lo, hi;
  presolve_column_implied_bounds(d, 0, 'I', 0, d->col_lb, d->col_ub, &lo, &hi, 0, ticks());
  EXPECT_DOUBLE_EQ(hi, 3.0);
  d->row_rhs[0] = 2.99;
  presolve_column_implied_bounds(d, 0, 'I', 0, d->col_lb, d->col_ub, &lo, &hi, 0, ticks());
  EXPECT_DOUBLE_EQ(hi, 2.0);
}

// The objective's bounds of an integer column cut points off, so they round
// only by a point tolerance: a column that may rise freely to 0.9999965 (or
// fall freely to 2.0000035) keeps 0 (or 3), since at 1 (or 2) the row breaks
// by 3.5e-6 when the other column sits at its bound, and that point may be
// the only optimum. Exact values keep their bound.
TEST_F(ReductionTest, IntegerBoundsFromTheObjectiveHoldEveryRow) {
  struct {
    double cost;
    char sense;
    double rhs, lo, hi;
  } cases[] = {
      {-1, 'L', 2.9999965, 0, 3},
      {-1, 'L', 3, 1, 3},
      {1, 'G', 2.0000035, 0, 3},
      {1, 'G', 2, 0, 2},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.sense << " " << c.rhs);
    start(dense(1, {c.cost, 0}, {0, 0}, {3, 2}, {{1, 1}}, {c.sense}, {c.rhs}));
    double lo, hi;
    presolve_column_implied_bounds(d, 0, 'I', 0, d->col_lb, d->col_ub, &lo, &hi, 1, ticks());
    EXPECT_DOUBLE_EQ(std::fmax(lo, 0), c.lo);
    EXPECT_DOUBLE_EQ(std::fmin(hi, 3), c.hi);
    next_case();
  }
}

TEST_F(ReductionTest, ReducedFreeBoundsDropWhatTheRowsImply) {
  struct {
    char sense;
    double lb0, lb1, ub0, ub1;
  } cases[] = {{'L', 0, 0, 1e20, 1e20}, {'E', 0, 0, 1e20, 1e20}};
  for (auto &c : cases) {
    Problem *p = empty("r");
    DenseModel m = dense(1, {1, 1}, {0, 0}, {1, 1}, {{1, 1}}, {c.sense}, {1});
    ASSERT_EQ(load(p, m), 0);
    ASSERT_EQ(presolve_reduced_free_bounds(p, ticks()), 0);
    ASSERT_NE(p->data->lb2, nullptr);
    EXPECT_EQ(p->data->lb2[0], c.lb0);
    EXPECT_EQ(p->data->lb2[1], c.lb1);
    EXPECT_EQ(p->data->ub2[0], c.ub0);
    EXPECT_EQ(p->data->ub2[1], c.ub1);
    EXPECT_EQ(p->data->ub[0], 1.0);  // the first pair is untouched
    lp_free(env, &p);
  }
}

TEST_F(ReductionTest, ImpliedFreeBoundsPropagateThroughTheRows) {
  struct {
    double ly;
    double ux, uy;
  } cases[] = {{0, 10, 10}, {-INF, 1e20, 10}};
  for (auto &c : cases) {
    start(dense(1, {0, 0}, {0, c.ly}, {INF, INF}, {{1, 1}}, {'L'}, {10}));
    std::vector<double> up(2), lo(2);
    ASSERT_EQ(presolve_implied_free_bounds(d, up.data(), lo.data(), ticks()), 0);
    if (c.ux < 1e20) EXPECT_DOUBLE_EQ(up[0], c.ux);
    else EXPECT_GE(up[0], 1e20);
    EXPECT_DOUBLE_EQ(up[1], c.uy);
    EXPECT_GE(d->col_ub[0], 1e20);  // the working bounds stay
    next_case();
  }
}

TEST_F(ReductionTest, ImpliedBoundRowCheckRemovesRowsThatCannotBind) {
  struct {
    const char *name;
    double b2;
    char s2;
    int status, rows_left;
    const char *message;
  } cases[] = {
      {"strictly below: redundant", 3.5, 'L', 0, 1, ""},
      {"touching: kept", 3.0, 'L', 0, 2, ""},
      {"an equality is not examined", 3.5, 'E', 0, 2, ""},
      {"cannot be reached: infeasible", 3.5, 'G', 1117, 2, "Implied bounds make row 'r2' infeasible.\n"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    DenseModel m = dense(-1, {1, 1}, {0, 0}, {INF, INF}, {{1, 1}, {1, 2}}, {'L', c.s2}, {1, c.b2});
    start(m);
    results.clear();
    EXPECT_EQ(presolve_implied_bound_rows(env, lp), c.status);
    EXPECT_EQ(kept_rows(), c.rows_left);
    EXPECT_EQ(results, c.message);
    if (c.status == 0 && c.s2 == 'L') EXPECT_NEAR(working_optimum(), solve(m), 1e-9);
    next_case();
  }
}

// ---------------------------------------------------------------------------
// Dual arguments.

TEST_F(ReductionTest, DualBoundsFixColumnsOrProveUnboundedness) {
  std::vector<PassCase> cases = {
      // min x - y, x + y >= 1, y <= 2: y's reduced cost is at most -1.
      {"fixed at the upper bound", dense(1, {1, -1}, {0, 0}, {INF, 2}, {{1, 1}}, {'G'}, {1}), 0, 1, {5}, "", -2},
      // min -x with x only in x + y >= 1: its dual bound empties the row's.
      {"unbounded singleton", dense(1, {-1, 0}, {0, 0}, {INF, 1}, {{1, 1}}, {'G'}, {1}), 1101, 2, {},
       "Primal unbounded due to dual bounds, variable 'x'.\n", NAN},
      // min 1e18 f + y, 0.001 f - y = 0, f free, y in [0, 1] (optimum 0):
      // f's exact dual 1e21 lies beyond the infinity convention; it was read
      // as an empty interval and the model called unbounded.
      {"a dual beyond infinity proves nothing",
       dense(1, {1e18, 1}, {-INF, 0}, {INF, 1}, {{1e-3, -1}}, {'E'}, {0}), 0, 2, {}, "", NAN},
  };
  run_cases(cases, presolve_dual_bound_reductions, false);
}

TEST_F(ReductionTest, DominatedColumnsAreFixedOrTheirLockingRowTightened) {
  struct {
    const char *name;
    DenseModel m;
    int reduce;
    std::vector<int> kinds;
    char sense1;  // sense of the second row afterwards
    double optimum;
  } cases[] = {
      // min -x + y + z, x in [0, 4] only in >= rows with positive coefficients.
      {"raised to its upper bound", dense(1, {-1, 1, 1}, {0, 0, 0}, {4, INF, INF}, {{1, 1, 0}, {1, 0, 1}},
                                          {'G', 'G'}, {1, 2}),
       3, {5}, 'G', -4},
      // min -x, x >= 0 in x + y >= 1 and x + w <= 5: the <= row stops x.
      {"the locking row becomes an equality", dense(1, {-1, 0, 0}, {0, 0, 0}, {INF, INF, INF},
                                                    {{1, 1, 0}, {1, 0, 1}}, {'G', 'L'}, {1, 5}),
       3, {2, 4}, 'E', -5},
      {"only primal and dual reductions together", dense(1, {-1, 0, 0}, {0, 0, 0}, {INF, INF, INF},
                                                          {{1, 1, 0}, {1, 0, 1}}, {'G', 'L'}, {1, 5}),
       2, {4}, 'L', -5},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    start(c.m, c.reduce);
    ASSERT_EQ(presolve_dominated_columns(env, d), 0);
    EXPECT_EQ(kinds(), c.kinds);
    EXPECT_EQ(d->row_sense[1], c.sense1);
    EXPECT_NEAR(working_optimum(), c.optimum, 1e-9);
    expect_postsolved_optimum(c.optimum);
    next_case();
  }
}

TEST_F(ReductionTest, AFreeColumnLeavesWithItsRowsAndComesBackAtTheLeastFeasibleValue) {
  // x costless and unbounded above in x + y >= 1 and x - z >= 0: both rows
  // lock x only downward. Postsolve sets x = max(0, 1 - y, z), the smallest
  // value the removed rows allow.
  DenseModel m = dense(1, {0, 1, 1}, {0, 0, 0}, {INF, 3, 3}, {{1, 1, 0}, {1, 0, -1}}, {'G', 'G'}, {1, 0});
  start(m);
  ASSERT_EQ(presolve_dominated_columns(env, d), 0);
  // y and z, left without rows, go to their lower bounds.
  EXPECT_EQ(kinds(), (std::vector<int>{2, 4, 4}));
  EXPECT_EQ(kept_rows(), 0);
  EXPECT_EQ(d->col_status[0], -5);
  EXPECT_EQ(d->row_status[0], -3);
  EXPECT_EQ(d->row_status[1], -3);
  std::vector<double> x = postsolved_x();
  EXPECT_DOUBLE_EQ(x[0], 1.0);  // y = z = 0 at the optimum
  EXPECT_LE(violation(x), 1e-9);
  // Without PRELINEAR the column and its rows stay.
  next_case();
  start(m);
  d->linear = 0;
  ASSERT_EQ(presolve_dominated_columns(env, d), 0);
  EXPECT_GE(d->col_active[0], 0);
  EXPECT_EQ(kept_rows(), 2);
}

TEST_F(ReductionTest, AFreeColumnLockedUpwardComesBackAtTheGreatestFeasibleValue) {
  // x costless and unbounded below in x + y <= 4 and x - z <= 1.
  DenseModel m = dense(1, {0, -1, -1}, {-INF, 0, 0}, {2, 3, 3}, {{1, 1, 0}, {1, 0, -1}}, {'L', 'L'}, {4, 1});
  start(m);
  ASSERT_EQ(presolve_dominated_columns(env, d), 0);
  EXPECT_EQ(kinds(), (std::vector<int>{1, 5, 5}));
  std::vector<double> x = postsolved_x();
  EXPECT_DOUBLE_EQ(x[0], 1.0);  // min(2, 4 - 3, 1 + 3)
  EXPECT_LE(violation(x), 1e-9);
}

// ---------------------------------------------------------------------------
// Shared routines of the MIP presolve.

TEST_F(ReductionTest, NeighbourListsStayNearTheChangesAndRestoreTheCounts) {
  // A items: 100 rows; B items: 30 columns. Row i holds columns i % 30 and
  // (i + 1) % 30.
  const int N = 100, M = 30;
  std::vector<int64_t> abeg(N), aend(N), bbeg(M), bend(M);
  std::vector<int32_t> aind, bind;
  std::vector<std::vector<int32_t>> cols(M);
  for (int i = 0; i < N; ++i) {
    abeg[i] = static_cast<int64_t>(aind.size());
    aind.push_back(i % M), aind.push_back((i + 1) % M);
    aend[i] = static_cast<int64_t>(aind.size());
    cols[i % M].push_back(i), cols[(i + 1) % M].push_back(i);
  }
  for (int j = 0; j < M; ++j) {
    bbeg[j] = static_cast<int64_t>(bind.size());
    for (int32_t i : cols[j]) bind.push_back(i);
    bend[j] = static_cast<int64_t>(bind.size());
  }
  std::vector<int32_t> ca(N, 2), cb(M);
  for (int j = 0; j < M; ++j) cb[j] = static_cast<int32_t>(cols[j].size());
  const std::vector<int32_t> ca0 = ca, cb0 = cb;
  std::vector<int32_t> out(N);
  int valid = -1;
  int32_t count = -1;
  // Ten listed rows out of a hundred are too many.
  std::vector<int32_t> listed = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  ASSERT_EQ(presolve_neighbour_list(&valid, &count, out.data(), N, M, 10, listed.data(), abeg.data(), aend.data(),
                                    aind.data(), bbeg.data(), bend.data(), bind.data(), ca.data(), cb.data(), 0,
                                    ticks()),
            0);
  EXPECT_EQ(valid, 0);
  EXPECT_EQ(count, N);
  // One listed row: its columns 5 and 6 reach the rows holding them.
  listed = {5};
  for (int restrict_mode = 0; restrict_mode < 2; ++restrict_mode) {
    ASSERT_EQ(presolve_neighbour_list(&valid, &count, out.data(), N, M, 1, listed.data(), abeg.data(), aend.data(),
                                      aind.data(), bbeg.data(), bend.data(), bind.data(), ca.data(), cb.data(),
                                      restrict_mode, ticks()),
              0);
    EXPECT_EQ(valid, 1);
    std::vector<int32_t> got(out.begin(), out.begin() + count);
    EXPECT_EQ(got.front(), 5);
    // With restrict only rows whose columns were all collected stay: 35, 65
    // and 95 hold columns 5 and 6 too; rows 4 or 6 hold a column outside.
    bool has4 = std::find(got.begin(), got.end(), 4) != got.end();
    bool has35 = std::find(got.begin(), got.end(), 35) != got.end();
    EXPECT_EQ(has4, restrict_mode == 0);
    EXPECT_TRUE(has35);
    EXPECT_EQ(ca, ca0);
    EXPECT_EQ(cb, cb0);
  }
  presolve_probe_candidate_list(&valid, &count, out.data(), N, M, 1, listed.data(), 1, listed.data(), bbeg.data(),
                                bend.data(), bind.data(), ca.data(), cb.data(), ticks());
  EXPECT_EQ(valid, 1);
  EXPECT_EQ(ca, ca0);
}

TEST_F(ReductionTest, ColumnMaximumAndMarkerRecords) {
  start(dense(1, {0, 0}, {0, 0}, {1, 1}, {{1, -3}, {2, 1}}, {'L', 'L'}, {1, 1}));
  EXPECT_DOUBLE_EQ(presolve_col_max_abs(d, 1, ticks()), 3.0);
  d->row_active[0] = -1;
  EXPECT_DOUBLE_EQ(presolve_col_max_abs(d, 1, ticks()), 1.0);
  ASSERT_EQ(presolve_push_product_record(d, 5, 0, 1, 2.5), 0);
  ASSERT_NE(d->light_stack, nullptr);
  EXPECT_EQ(d->light_stack->ind[0], -6);
  EXPECT_DOUBLE_EQ(d->light_stack->value, 2.5);
  ASSERT_EQ(presolve_push_disagg_record(d, 6, 0, -1, ticks()), 0);
  EXPECT_EQ(d->light_stack->ind[0], -7);
  EXPECT_EQ(d->light_stack->ind[2], -1);
  EXPECT_DOUBLE_EQ(d->light_stack->val[1], 1.0);
}

// ---------------------------------------------------------------------------
// Allocation failures: every reduction answers 0 or 1001 and leaves a record
// that can be released.

TEST_F(ReductionTest, AllocationFailuresEndReductionsWithOutOfMemory) {
  DenseModel m = dense(1, {1, 2, 0, -1}, {0, 0, 0, -INF}, {INF, 10, INF, INF},
                       {{1, 1, 1, 0}, {2, 2, 0, 0}, {1, 1, 0, 1}, {1, 1, 0, 0}}, {'L', 'G', 'E', 'L'}, {10, 4, 6, 9});
  using Pass = int (*)(Environment *, Problem *);
  Pass passes[] = {
      [](Environment *e, Problem *p) { return row_pass(e, p); },
      [](Environment *e, Problem *p) { return column_pass(e, p); },
      [](Environment *e, Problem *p) {
        p->presolve->range_merge = 1;
        return presolve_parallel_rows(e, p);
      },
      [](Environment *e, Problem *p) { return presolve_implied_bound_rows(e, p); },
      [](Environment *e, Problem *p) { return presolve_dual_bound_reductions(e, p); },
      [](Environment *e, Problem *p) { return presolve_dominated_columns(e, p->presolve); },
      [](Environment *e, Problem *p) { return presolve_slack_singletons(e, p->presolve); },
      [](Environment *e, Problem *p) { return presolve_free_column_singletons_pd(e, p->presolve); },
      [](Environment *e, Problem *p) { return presolve_row_implied_bounds(e, p); },
  };
  for (size_t k = 0; k < sizeof(passes) / sizeof(passes[0]); ++k) {
    for (int n = 1; n < 40; ++n) {
      start(m);
      int st;
      bool fired;
      {
        FailAllocation fail(n);
        st = passes[k](env, lp);
        fired = fail.fired();
      }
      EXPECT_TRUE(st == 0 || st == 1001 || st == 1101 || st == 1117) << "pass " << k << " failure " << n;
      TearDown();
      lp = nullptr;
      SetUp();
      if (!fired) break;
    }
  }
}
