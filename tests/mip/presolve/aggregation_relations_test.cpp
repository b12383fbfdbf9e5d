// Relations between columns of small MIPs, recorded from symmetric blocks,
// implications and by hand, and their substitution: the columns eliminated,
// the rows rewritten, the records that carry the eliminated columns back,
// and the optimum of the working problem against the model as given, both
// by enumeration of the given box (continuous columns in quarter steps).
#include "mip/presolve/aggregated_substitution.h"
#include "mip/presolve/aggregation_relations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "alloc_failure.h"
#include "mip/data/mip_data.h"
#include "mip/data/symmetry_patterns.h"
#include "mip/presolve/mip_reduction_fixture.h"
#include "mip/prop/aggregation_forest.h"
#include "mip/prop/implication_table.h"
#include "runtime/param_access.h"
#include "runtime/status_codes.h"

namespace {

class AggregationRelations : public MipReductionTest {
 protected:
  ImplicationTable *table = nullptr;

  void TearDown() override {
    impl_table_free(&table);
    // The forest a case recorded its relations in belongs to the case, as
    // the presolve run's own forest belongs to the run.
    if (d) prop_agg_free(&d->agg_forest);
    MipReductionTest::TearDown();
  }

  // Records x_i = a*x_j + b in a fresh working forest (no bound moves).
  void relate(int32_t i, int32_t j, double a, double b) {
    if (!d->agg_forest) ASSERT_EQ(presolve_agg_forest_init(d, nullptr, env), 0);
    ASSERT_EQ(prop_agg_apply_relation(env, d->agg_forest, d->col_type, i, j, nullptr, a, b, nullptr, nullptr,
                                      nullptr),
              0);
  }
  int substitute(int64_t *n, int refresh = 0) { return presolve_substitute_aggregated(env, lp, d, refresh, n); }

  double given_obj(const std::vector<double> &x) const {
    double v = 0;
    for (size_t j = 0; j < given.obj.size(); ++j) v += given.obj[j] * x[j];
    return v * given.objsense;
  }
  // The objective of the working problem at the working values of x.
  double working_obj(const std::vector<double> &x) const {
    double v = d->obj_offset;
    for (int32_t j = 0; j < d->col_count; ++j)
      if (d->col_active[j] >= 0) v += d->col_obj[j] * x[static_cast<size_t>(j)];
    return v * given.objsense;
  }
  // Minimum (in the model's sense, as a minimum) over the given box of the
  // points the given model holds, and over those the working problem holds;
  // every point of the working problem is a point of the given one with the
  // same objective.
  void expect_same_optimum() {
    double best_given = INFINITY, best_working = INFINITY;
    for_each_given_point([&](const std::vector<double> &x) {
      const bool g = given_holds(x);
      if (g) best_given = std::fmin(best_given, given_obj(x));
      if (!working_holds(x)) return;
      EXPECT_TRUE(g) << "a working point the given model does not hold";
      EXPECT_NEAR(working_obj(x), given_obj(x), 1e-9);
      best_working = std::fmin(best_working, given_obj(x));
    });
    EXPECT_TRUE(std::isfinite(best_given));
    EXPECT_NEAR(best_working, best_given, 1e-9);
  }
  const LightPostsolveRecord *record_of(int32_t col) const {
    for (const LightPostsolveRecord *r = d->light_stack; r; r = r->next)
      if (r->col == col) return r;
    return nullptr;
  }
  void expect_record(int32_t col, int32_t root, double m, double o) const {
    const LightPostsolveRecord *r = record_of(col);
    ASSERT_NE(r, nullptr) << "column " << col;
    EXPECT_EQ(r->count, 1);
    EXPECT_EQ(r->ind[0], root);
    EXPECT_DOUBLE_EQ(r->val[0], m);
    EXPECT_DOUBLE_EQ(r->value, o);
    EXPECT_EQ(d->col_status[col], -4);
  }
};

// Installs the patterns (blocks of size columns each) on the problem's MIP
// data.
void install_patterns(Environment *env, Problem *lp, const std::vector<std::pair<int32_t, std::vector<int32_t>>> &ps) {
  SymmPatternNode *head = nullptr, **tail = &head;
  int64_t slots = 0;
  for (const auto &p : ps) {
    const int32_t size = static_cast<int32_t>(p.second.size()) / p.first;
    ASSERT_EQ(symm_pattern_list_append(&tail, 0, p.first, size, p.second.data()), 0);
    slots += static_cast<int64_t>(p.second.size());
  }
  ASSERT_EQ(symm_pattern_set_build(env, lp, head, static_cast<int32_t>(ps.size()), slots), 0);
  symm_pattern_list_free(&head);
}

// Columns x1 x2 | x3 x4 (two blocks of binaries) and z in [0, 1]:
// max x1 + 2x2 + x3 + 2x4 + z with a packing row per block and a row per
// block that shares z.
DenseModel two_blocks() {
  return dense(-1, {1, 2, 1, 2, 1}, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1},
               {{1, 1, 0, 0, 0}, {0, 0, 1, 1, 0}, {2, 1, 0, 0, 1}, {0, 0, 2, 1, 1}}, {'L', 'L', 'L', 'L'},
               {1, 1, 2, 2});
}

// ---------------------------------------------------------------------------
// Symmetric blocks, on the working problem and in the root's form (the
// problem's own matrix and bounds, no active or keep arrays, a forest of the
// problem's columns).
TEST_F(AggregationRelations, SymmetricBlocksTieLaterBlocksToTheFirst) {
  struct Case {
    const char *name;
    DenseModel m;
    std::vector<std::pair<int32_t, std::vector<int32_t>>> patterns;
    int32_t relations;
  };
  DenseModel shared = two_blocks();
  shared.a.push_back({1, 0, 1, 0, 0});  // x1 + x3 <= 1: the blocks share a row
  shared.sense.push_back('L');
  shared.rhs.push_back(1);
  DenseModel narrower = two_blocks();
  narrower.ub[3] = 0;  // x4 fixed at 0 where x2 is free
  const std::vector<Case> cases = {
      {"disjoint blocks", two_blocks(), {{2, {0, 1, 2, 3}}}, 2},
      {"blocks sharing a row", shared, {{2, {0, 1, 2, 3}}}, 0},
      {"a bound differs", narrower, {{2, {0, 1, 2, 3}}}, 0},
      {"the same pair twice", two_blocks(), {{2, {0, 1, 2, 3}}, {2, {0, 1, 2, 3}}}, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    start_mip_uncounted(c.m, "BBBBC");
    install_patterns(env, lp, c.patterns);
    const SymmPatternSet *set = lp->mip->symmetry_view;
    ASSERT_NE(set, nullptr);
    // The root's form.
    {
      AggForest *forest = nullptr;
      ASSERT_EQ(prop_agg_create(&forest, lp->data->nrows, lp->data->ncols, 0, ticks()), 0);
      std::vector<double> lb(lp->data->lb, lp->data->lb + 5), ub(lp->data->ub, lp->data->ub + 5);
      std::vector<int32_t> row_mark(static_cast<size_t>(lp->data->nrows), 0), cycle(5, -7);
      int32_t count = -1;
      presolve_block_aggregate(env, BlockMatrix{.lp = lp, .pd = nullptr}, set, nullptr, nullptr, "BBBBC", lb.data(),
                               ub.data(), forest, row_mark.data(), cycle.data(), &count);
      EXPECT_EQ(count, c.relations);
      EXPECT_EQ(prop_agg_count(forest), c.relations);
      EXPECT_EQ(row_mark, std::vector<int32_t>(row_mark.size(), 0));
      if (c.relations == 2) {
        double a = 0, b = 1;
        EXPECT_EQ(prop_agg_find(forest, 2, &a, &b, ticks()), prop_agg_find(forest, 0, nullptr, nullptr, ticks()));
        EXPECT_EQ(prop_agg_find(forest, 3, &a, &b, ticks()), prop_agg_find(forest, 1, nullptr, nullptr, ticks()));
      }
      prop_agg_free(&forest);
    }
    // The working problem's form, substituted.
    AggregationSources s = {.inherited = nullptr, .patterns = set, .implications = nullptr, .orbits = false};
    int64_t n = -1;
    ASSERT_EQ(presolve_implied_aggregation_from(env, lp, d, &s, 0, &n), 0);
    EXPECT_EQ(n, c.relations);
    EXPECT_EQ(d->agg_forest, nullptr);
    if (c.relations == 2) {
      expect_record(2, 0, 1, 0);
      expect_record(3, 1, 1, 0);
      EXPECT_DOUBLE_EQ(d->col_obj[0], 2);  // x1 carries x3's cost
      EXPECT_DOUBLE_EQ(d->col_obj[1], 4);
    }
    expect_copies_agree();
    expect_same_optimum();
  }
}

// The load of a MIP substitutes the blocks its MIP data holds; the same
// structure as an LP keeps its columns.
TEST_F(AggregationRelations, TheLoadSubstitutesTheMipsBlocksAndAnLpKeepsItsColumns) {
  MipSetup s;
  s.before_setup = [&](Problem *p) { install_patterns(env, p, {{2, {0, 1, 2, 3}}}); };
  start_mip_with(two_blocks(), "BBBBC", s);
  EXPECT_TRUE(removed_col(2));
  EXPECT_TRUE(removed_col(3));
  EXPECT_EQ(d->cols_removed, 2);
  expect_same_optimum();

  // Without dual reductions, or with presolve off, the blocks stay.
  for (const auto &[reduce, preind] : {std::pair{1, 1}, std::pair{3, 0}}) {
    SCOPED_TRACE(reduce * 10 + preind);
    s.reduce = reduce;
    s.before_setup = [&, preind = preind](Problem *p) {
      install_patterns(env, p, {{2, {0, 1, 2, 3}}});
      ASSERT_EQ(param_set_int(env, ZRV_PARAM_PREIND, preind), 0);
    };
    start_mip_with(two_blocks(), "BBBBC", s);
    EXPECT_EQ(kept_cols(), 5);
  }

  next_case();
  start(two_blocks());
  EXPECT_EQ(d->is_mip, 0);
  EXPECT_EQ(kept_cols(), 5);
}

// A continuous c in [2, 5] forced to 5 by v = 1 and to 2 by v = 0:
// c = 3v + 2. Rows c - 3v <= 2 and c - 5v >= 0 make the implications hold;
// c + y <= 6 with y integer in [0, 4]; minimise -c - 2y.
TEST_F(AggregationRelations, ImplicationsTieAColumnToItsBinary) {
  const DenseModel m = dense(1, {-1, 0, -2}, {2, 0, 0}, {5, 1, 4}, {{1, -3, 0}, {1, -5, 0}, {1, 0, 1}},
                             {'L', 'G', 'L'}, {2, 0, 6});
  struct Case {
    const char *name;
    int32_t value_at_upper;  // premise value forcing c to 5
    bool tied;
  };
  for (const Case &c : {Case{"v = 1 forces the upper bound", 1, true}, Case{"both values force the upper bound", 0, false}}) {
    SCOPED_TRACE(c.name);
    start_mip(m, "CBI");
    impl_table_free(&table);
    ASSERT_EQ(impl_table_alloc(&table, 3, 3, 10, 100, ticks()), 0);
    ASSERT_EQ(impl_add(table, nullptr, nullptr, 1, 0, 'C', 5, 'L', c.value_at_upper, 0), 0);
    ASSERT_EQ(impl_add(table, nullptr, nullptr, 1, 0, 'C', 2, 'U', 0, 0), 0);
    AggregationSources s = {.inherited = nullptr, .patterns = nullptr, .implications = table, .orbits = false};
    int64_t n = -1;
    ASSERT_EQ(presolve_implied_aggregation_from(env, lp, d, &s, 1, &n), 0);
    EXPECT_EQ(n, c.tied ? 1 : 0);
    if (!c.tied) continue;
    expect_record(0, 1, 3, 2);
    EXPECT_TRUE(removed_row(0));  // 3v + 2 - 3v <= 2 holds for every v
    EXPECT_EQ(row(2)[1], 3);      // c + y <= 6 became 3v + y <= 4
    EXPECT_DOUBLE_EQ(d->row_rhs[2], 4);
    EXPECT_DOUBLE_EQ(d->obj_offset, -2);
    int32_t bad = -1;
    EXPECT_EQ(presolve_check_activity(d, &bad), 1) << bad;
    expect_copies_agree();
    expect_same_optimum();
  }
}

// ---------------------------------------------------------------------------
// Substitution of relations recorded by hand.

// Integers x1 in [0, 1], x2 in [-1, 0], x3 in [-1, 1], x4 in [0, 2];
// x1 + x2 = 0, x3 - 2x2 = 1, x3 + x4 >= 0; minimise x3 + x4 - x1.
DenseModel chain(double x1_ub) {
  return dense(1, {-1, 0, 1, 1}, {0, -1, -1, 0}, {x1_ub, 0, 1, 2}, {{1, 1, 0, 0}, {0, -2, 1, 0}, {0, 0, 1, 1}},
               {'E', 'E', 'G'}, {0, 1, 0});
}

TEST_F(AggregationRelations, AChainComposesToItsRoot) {
  start_mip(chain(1), "IIII");
  relate(2, 1, 2, 1);   // x3 = 2x2 + 1
  relate(1, 0, -1, 0);  // x2 = -x1
  int64_t n = -1;
  ASSERT_EQ(substitute(&n, 1), 0);
  EXPECT_EQ(n, 2);
  expect_record(2, 0, -2, 1);
  expect_record(1, 0, -1, 0);
  EXPECT_FALSE(removed_col(0));
  EXPECT_EQ(prop_agg_count(d->agg_forest), 0);
  EXPECT_EQ(d->rows_removed, 2);  // both equalities cancel out
  std::vector<int32_t> ints;
  for (int32_t i = 0; i < d->row_count; ++i) ints.push_back(removed_row(i) ? 0 : d->row_int_count[i]);
  count_row_integers();
  EXPECT_EQ(ints, std::vector<int32_t>(d->row_int_count, d->row_int_count + d->row_count));
  int32_t bad = -1;
  EXPECT_EQ(presolve_check_activity(d, &bad), 1) << bad;
  expect_copies_agree();
  expect_same_optimum();
}

// Relations whose root's range does not map into the column's bounds, or
// that would drop integrality, or that touch a restricted column, are left
// alone; the problem keeps its points.
TEST_F(AggregationRelations, RelationsThatWouldLoseAConstraintAreDropped) {
  struct Case {
    const char *name;
    DenseModel m;
    const char *types;
    int32_t col, root;
    double a, b;
    int32_t keep;  // column given restriction bit 1, -1 none
  };
  const std::vector<Case> cases = {
      // x2 = -x1 with x1 up to 2 would free x2 below -1.
      {"root range outside the bounds", chain(2), "IIII", 1, 0, -1, 0, -1},
      {"integer over a continuous root", chain(1), "ICII", 0, 1, -1, 0, -1},
      {"fractional multiplier", chain(1), "IIII", 1, 3, 0.5, -1, -1},
      {"restricted column", chain(1), "IIII", 1, 0, -1, 0, 1},
      {"restricted root", chain(1), "IIII", 1, 0, -1, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    start_mip(c.m, c.types);
    if (c.keep >= 0) {
      if (!d->col_keep) d->col_keep = static_cast<int32_t *>(mem_calloc(static_cast<uint64_t>(d->col_capacity), 4));
      d->col_keep[c.keep] |= PRE_KEEP_PROTECTED;
    }
    relate(c.col, c.root, c.a, c.b);
    int64_t n = -1;
    ASSERT_EQ(substitute(&n), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(kept_cols(), 4);
    EXPECT_EQ(d->light_stack, nullptr);
    EXPECT_EQ(prop_agg_count(d->agg_forest), 0);
    expect_same_optimum();
  }
}

// Rows over x, y in [0, 5] with y = x recorded: x + y <= 3 becomes 2x <= 3;
// x - y = 0 loses both entries and goes; x - y = 1 cannot hold.
TEST_F(AggregationRelations, RowsAreRewrittenOverTheRoot) {
  struct Case {
    const char *name;
    char sense;
    double a_y, rhs;
    int status;
    double x_coef;  // of the rewritten row; nan: the row is removed
  };
  const std::vector<Case> cases = {
      {"x + y <= 3", 'L', 1, 3, 0, 2},
      {"x - y = 0", 'E', -1, 0, 0, NAN},
      {"x - y = 1", 'E', -1, 1, ZRVERR_PRESOLVE_INFEASIBLE, NAN},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A second row keeps x alive when the first goes.
    start_mip(dense(1, {-1, -1, 0}, {0, 0, 0}, {5, 5, 4}, {{1, c.a_y, 0}, {1, 0, 1}}, {c.sense, 'L'}, {c.rhs, 4}),
              "CCI");
    relate(1, 0, 1, 0);
    int64_t n = -1;
    ASSERT_EQ(substitute(&n), c.status);
    EXPECT_EQ(prop_agg_count(d->agg_forest), 0);
    if (c.status) {
      EXPECT_EQ(n, 0);
      continue;
    }
    EXPECT_EQ(n, 1);
    EXPECT_DOUBLE_EQ(d->col_obj[0], -2);
    if (std::isnan(c.x_coef)) {
      EXPECT_TRUE(removed_row(0));
    } else {
      EXPECT_EQ(row(0)[0], c.x_coef);
      EXPECT_EQ(d->row_active[0], 1);
    }
    expect_copies_agree();
    expect_same_optimum();
  }
}

// The parent of a relation was removed: at a known value the column is
// fixed there (and stays), without one the relation is dropped.
TEST_F(AggregationRelations, ARemovedParentFixesOrDropsTheRelation) {
  start_mip(chain(1), "IIII");
  // x1 fixed at 1 and removed.
  d->col_lb[0] = d->col_ub[0] = 1;
  presolve_reset_row_activity(d, tick_default_counter());  // the rows see the bounds written here
  ASSERT_EQ(presolve_fix_column(d, 0, 1), 0);
  ASSERT_EQ(presolve_fix_column_at_bound(env, d, 0, 1), 0);
  relate(1, 0, -1, 0);  // x2 = -x1 = -1
  int64_t n = -1;
  ASSERT_EQ(substitute(&n, 1), 0);
  EXPECT_EQ(n, 0);
  EXPECT_FALSE(removed_col(1));
  EXPECT_EQ(d->col_lb[1], -1);
  EXPECT_EQ(d->col_ub[1], -1);
  int32_t bad = -1;
  EXPECT_EQ(presolve_check_activity(d, &bad), 1) << bad;

  // Removed without a value anyone knows: the relation goes.
  start_mip(chain(1), "IIII");
  d->col_active[0] = -1;
  d->col_status[0] = -5;
  presolve_reset_row_activity(d, tick_default_counter());
  relate(1, 0, -1, 0);
  ASSERT_EQ(substitute(&n), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(d->col_lb[1], -1);
  EXPECT_EQ(d->col_ub[1], 0);
}

// ---------------------------------------------------------------------------
// Bad input and allocation failures: nothing changes but the forest, which
// records nothing afterwards, or everything is done.
TEST_F(AggregationRelations, BadInputAndOutOfMemory) {
  int64_t n = 7;
  EXPECT_EQ(presolve_substitute_aggregated(env, nullptr, nullptr, 0, &n), ZRVERR_NULL_POINTER);
  EXPECT_EQ(presolve_implied_aggregation(env, nullptr, nullptr, 1, 0, &n), ZRVERR_NULL_POINTER);
  EXPECT_EQ(presolve_agg_forest_init(nullptr, nullptr, env), ZRVERR_NULL_POINTER);
  presolve_block_aggregate(env, BlockMatrix{.lp = nullptr, .pd = nullptr}, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);

  // Without a forest or sources nothing happens.
  start_mip(chain(1), "IIII");
  ASSERT_EQ(presolve_implied_aggregation(env, lp, d, 1, 0, &n), 0);
  EXPECT_EQ(n, 0);
  ASSERT_EQ(presolve_substitute_aggregated(env, lp, d, 0, &n), 0);
  EXPECT_EQ(n, 0);

  bool completed = false;
  for (int64_t nth = 1; !completed && nth < 64; ++nth) {
    SCOPED_TRACE(nth);
    start_mip(chain(1), "IIII");
    relate(2, 1, 2, 1);
    relate(1, 0, -1, 0);
    const std::vector<double> rhs(d->row_rhs, d->row_rhs + d->row_count);
    int st = 0;
    {
      FailAllocation fail(nth);
      st = substitute(&n);
      completed = !fail.fired();
    }
    EXPECT_EQ(prop_agg_count(d->agg_forest), 0);
    if (st) {
      EXPECT_EQ(st, ZRVERR_NO_MEMORY);
      EXPECT_EQ(kept_cols(), 4);
      EXPECT_EQ(d->light_stack, nullptr);
      EXPECT_EQ(rhs, std::vector<double>(d->row_rhs, d->row_rhs + d->row_count));
    } else {
      EXPECT_EQ(n, 2);
      expect_same_optimum();
    }
  }
  EXPECT_TRUE(completed);

  // A relation recorded before the sources are read: a failure after its
  // substitution keeps it, and the working problem keeps its optimum at
  // every failure point. Once x3 = x1 is substituted, x1 is in a row of the
  // second block: the blocks share a row and add nothing.
  completed = false;
  for (int64_t nth = 1; !completed && nth < 64; ++nth) {
    SCOPED_TRACE(nth);
    start_mip_uncounted(two_blocks(), "BBBBC");
    install_patterns(env, lp, {{2, {0, 1, 2, 3}}});
    relate(2, 0, 1, 0);
    AggregationSources s = {
        .inherited = nullptr, .patterns = lp->mip->symmetry_view, .implications = nullptr, .orbits = false};
    int st = 0;
    {
      FailAllocation fail(nth);
      st = presolve_implied_aggregation_from(env, lp, d, &s, 0, &n);
      completed = !fail.fired();
    }
    EXPECT_EQ(d->agg_forest, nullptr);
    if (st) EXPECT_EQ(st, ZRVERR_NO_MEMORY);
    else EXPECT_EQ(n, 1);
    expect_copies_agree();
    expect_same_optimum();
  }
  EXPECT_TRUE(completed);
}

}  // namespace
