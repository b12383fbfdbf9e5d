// The store's services beyond adding and reading constraints: deletion by
// flags, the rows indicator constraints imply at a point, the measures of
// the single-column table, coefficient ranges, auxiliary-column rules and
// the linearisation driver with its private copy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mip/ext/ind_measures.h"
#include "mip/ext/indicator_table.h"
#include "mip/ext/indicators.h"
#include "mip/run/integer_infeasibility.h"
#include "model/edit.h"
#include "model/glue.h"
#include "model/mipparts.h"
#include "modeling/gc_aux_rules.h"
#include "modeling/gc_linearize.h"
#include "modeling/gc_store.h"
#include "runtime/nameset.h"
#include "runtime/param_access.h"
#include "solution/probstats.h"
#include "indicator_problem_fixture.h"
#include "zarno.h"

namespace {

class GcServices : public IndicatorProblem {
 protected:
  void columns(int n, double ub = 10.0) { add_columns(n, ub); }
  double rhs_of(int i) {
    double r = 0;
    int surplus = 0;
    EXPECT_EQ(gc_get_indicator(e, lp, nullptr, nullptr, nullptr, &r, nullptr, nullptr, nullptr, 0, &surplus,
                               nullptr, i) == 0 || surplus < 0,
              true);
    return r;
  }
};

// Flags {1, 0, 1, 0}: the second and fourth stay with their own names and
// data, the flags become {-1, 0, -1, 1}, and the deleted constraints' column
// references go. Deleting the rest frees the store.
TEST_F(GcServices, DeletionByFlagsKeepsTheUnflaggedWithTheirNames) {
  columns(5);
  const char *names[] = {"a", "b", "c", "d"};
  for (int i = 0; i < 4; ++i) ASSERT_EQ(add(4, 0, {i}, {1.0}, 'L', double(i), 1, names[i]), 0);
  std::vector<int32_t> flags{1, 0, 1, 0};
  ASSERT_EQ(gc_delete_set(e, lp, GC_KIND_INDICATOR, flags.data()), 0);
  EXPECT_EQ(flags, (std::vector<int32_t>{-1, 0, -1, 1}));
  EXPECT_EQ(ZRVgetnumindconstrs(env, lp), 2);
  EXPECT_EQ(rhs_of(0), 1.0);
  EXPECT_EQ(rhs_of(1), 3.0);
  const NameSet *ns = gc_kind_names(gc_store_of(lp), GC_KIND_INDICATOR);
  ASSERT_NE(ns, nullptr);
  EXPECT_EQ(nameset_count(ns), 2);
  EXPECT_STREQ(nameset_get(ns, 0), "b");
  EXPECT_STREQ(nameset_get(ns, 1), "d");
  int32_t at = -1;
  EXPECT_EQ(gc_find_by_name(e, lp, GC_KIND_INDICATOR, "d", &at), 0);
  EXPECT_EQ(at, 1);
  EXPECT_EQ(gc_column_refcount(lp, 0), 0);
  EXPECT_EQ(gc_column_refcount(lp, 1), 1);
  EXPECT_EQ(gc_column_refcount(lp, 2), 0);
  EXPECT_EQ(gc_column_refcount(lp, 4), 2);
  std::vector<int32_t> all{1, 1};
  ASSERT_EQ(gc_delete_set(e, lp, GC_KIND_INDICATOR, all.data()), 0);
  EXPECT_EQ(gc_store_of(lp), nullptr);
  EXPECT_EQ(ZRVEgetnumgconstrs(env, lp, GC_KIND_INDICATOR), 0);
}

TEST_F(GcServices, DeletionByFlagsRefusesBadInputAndDeletesRowsForCodeThree) {
  columns(2);
  row({0}, {1.0}, 'L', 1.0);
  row({1}, {1.0}, 'L', 2.0);
  row({0, 1}, {1.0, 1.0}, 'L', 3.0);
  std::vector<int32_t> flags{0, 1, 0};
  struct Case {
    Environment *env;
    Problem *lp;
    int32_t kind;
    int32_t *flags;
    int expect;
  } cases[] = {
      {nullptr, lp, GC_KIND_INDICATOR, flags.data(), ZRVERR_NO_ENVIRONMENT},
      {e, nullptr, GC_KIND_INDICATOR, flags.data(), ZRVERR_NO_PROBLEM},
      {e, lp, GC_KIND_INDICATOR, nullptr, ZRVERR_NULL_POINTER},
      {e, lp, 0, flags.data(), ZRVERR_BAD_ARGUMENT},
      {e, lp, GC_KIND_COUNT, flags.data(), ZRVERR_BAD_ARGUMENT},
      {e, lp, 4, flags.data(), ZRVERR_UNSUPPORTED},  // quadratic constraints: no owner, never a silent 0
      {e, lp, GC_KIND_INDICATOR, flags.data(), ZRVERR_INDEX_RANGE},  // no store
  };
  for (const Case &c : cases) EXPECT_EQ(gc_delete_set(c.env, c.lp, c.kind, c.flags), c.expect) << c.expect;
  EXPECT_EQ(flags, (std::vector<int32_t>{0, 1, 0}));
  // A fixed problem takes neither additions nor deletions.
  const int type = lp->probtype;
  lp->probtype = PROBTYPE_FIXEDMILP;
  EXPECT_EQ(gc_delete_set(e, lp, 3, flags.data()), ZRVERR_NOT_SINGLE_PROBLEM);
  EXPECT_EQ(add(0, 0, {1}, {1.0}, 'L', 1.0), ZRVERR_NOT_SINGLE_PROBLEM);
  lp->probtype = type;
  EXPECT_EQ(gc_store_of(lp), nullptr);
  ASSERT_EQ(gc_delete_set(e, lp, 3, flags.data()), 0);
  int rows = ZRVgetnumrows(env, lp);
  ASSERT_EQ(rows, 2);
  double rhs[2] = {0, 0};
  ASSERT_EQ(ZRVgetrhs(env, lp, rhs, 0, 1), 0);
  EXPECT_EQ(rhs[0], 1.0);
  EXPECT_EQ(rhs[1], 3.0);
}

// Each constraint on x0 + x1 with indicator z = column 2: which row the
// point implies (none, the linear part, or its reverse moved by the
// feasibility tolerance).
TEST_F(GcServices, RowsForAPointFollowTheIndicatorsState) {
  const double eps = kParamEprhs.get(e);
  struct Case {
    int type, compl_;
    char sense;
    double z;
    int rows;
    char row_sense;
    double row_rhs;
  } cases[] = {
      {1, 0, 'L', 1.0, 1, 'L', 4.0},       {1, 0, 'L', 0.0, 0, 0, 0},
      {1, 1, 'G', 0.0, 1, 'G', 4.0},       {1, 1, 'G', 1.0, 0, 0, 0},
      {2, 0, 'L', 1.0, 0, 0, 0},           {2, 0, 'L', 0.0, 1, 'G', 4.0 + eps},
      {2, 0, 'G', 0.0, 1, 'L', 4.0 - eps}, {3, 0, 'E', 1.0, 1, 'E', 4.0},
      {3, 0, 'E', 0.0, 1, 'L', 4.0 - eps},  // activity 3 < 4 picks the 'L' side
      {3, 1, 'E', 0.0, 1, 'E', 4.0},
  };
  for (const Case &c : cases) {
    int st = 0;
    Problem *p = ZRVcreateprob(env, &st, "one");
    ASSERT_EQ(st, 0);
    std::vector<double> obj(3, 0.0), lb(3, 0.0), ub(3, 10.0);
    ASSERT_EQ(ZRVnewcols(env, p, 3, obj.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
    std::vector<int> ind{0, 1};
    std::vector<double> val{1.0, 2.0};
    ASSERT_EQ(ZRVEaddindconstr(env, p, 2, c.compl_, 2, c.sense, 4.0, ind.data(), val.data(), c.type, nullptr), 0);
    Problem *target = ZRVcreateprob(env, &st, "target");
    ASSERT_EQ(ZRVnewcols(env, target, 3, obj.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
    const double x[3] = {1.0, 1.0, c.z};
    ASSERT_EQ(gcind_rows_for_point(e, gc_store_of(p), target, x), 0);
    const std::string what = std::to_string(c.type) + "/" + std::to_string(c.compl_) + c.sense + std::to_string(c.z);
    ASSERT_EQ(ZRVgetnumrows(env, target), c.rows) << what;
    if (c.rows) {
      char s = 0;
      double r = 0;
      ASSERT_EQ(ZRVgetsense(env, target, &s, 0, 0), 0);
      ASSERT_EQ(ZRVgetrhs(env, target, &r, 0, 0), 0);
      EXPECT_EQ(s, c.row_sense) << what;
      EXPECT_DOUBLE_EQ(r, c.row_rhs) << what;
      int nz = 0, beg = 0, surplus = 0, rind[4];
      double rval[4];
      ASSERT_EQ(ZRVgetrows(env, target, &nz, &beg, rind, rval, 4, &surplus, 0, 0), 0);
      EXPECT_EQ(nz, 2) << what;
    }
    ZRVfreeprob(env, &target);
    ZRVfreeprob(env, &p);
  }
}

// Copies fetched by range are independent of the store; renaming one
// constraint of an unnamed kind names the others by default; the column
// types a priority order reads lower-case only referenced continuous
// columns.
TEST_F(GcServices, CopiesNamesAndReferencedColumnMarks) {
  columns(4);
  ASSERT_EQ(add(3, 0, {0}, {1.0}, 'L', 1.0), 0);
  ASSERT_EQ(add(3, 1, {1}, {2.0}, 'G', 2.0), 0);
  ASSERT_EQ(add(3, 0, {0, 1}, {1.0, 1.0}, 'E', 3.0), 0);
  void *out[2] = {nullptr, nullptr};
  ASSERT_EQ(gc_get_constrs(e, lp, GC_KIND_INDICATOR, out, 0, 1), 0);
  auto *c1 = static_cast<IndicatorConstraint *>(out[1]);
  EXPECT_TRUE(gcind_complemented(c1));
  EXPECT_EQ(c1->row.rhs, 2.0);
  EXPECT_NE(c1, gc_kind_data(gc_store_of(lp), GC_KIND_INDICATOR, 1));
  for (void *&p : out) kIndicatorHandlers.free(&p, nullptr);
  EXPECT_EQ(rhs_of(1), 2.0);
  EXPECT_EQ(gc_get_constrs(e, lp, GC_KIND_INDICATOR, out, 1, 3), ZRVERR_INDEX_RANGE);
  EXPECT_EQ(gc_get_constrs(e, lp, 0, out, 0, 0), ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(gc_get_constrs(e, lp, GC_KIND_INDICATOR, nullptr, 0, 0), ZRVERR_NULL_POINTER);
  EXPECT_EQ(gc_get_name(e, lp, GC_KIND_INDICATOR, 0), nullptr);
  ASSERT_EQ(gc_set_name(e, lp, GC_KIND_INDICATOR, 1, "mid"), 0);
  EXPECT_STREQ(gc_get_name(e, lp, GC_KIND_INDICATOR, 0), "i1");
  EXPECT_STREQ(gc_get_name(e, lp, GC_KIND_INDICATOR, 1), "mid");
  EXPECT_STREQ(gc_get_name(e, lp, GC_KIND_INDICATOR, 2), "i3");
  EXPECT_EQ(gc_get_name(e, lp, GC_KIND_INDICATOR, 3), nullptr);
  EXPECT_EQ(gc_set_name(e, lp, GC_KIND_INDICATOR, 3, "x"), ZRVERR_INDEX_RANGE);
  char types[5] = "CBCC";
  gc_mark_continuous_refs(gc_store_of(lp), lp, types);
  EXPECT_STREQ(types, "cBCc");  // column 1 is binary, column 2 unreferenced
}

// The single-column table at a point: entries (binary, target, state,
// sense, rhs); the number violated, and the per-binary count and sum the
// branching reads.
TEST_F(GcServices, TableMeasuresCountViolatedEntries) {
  columns(6);
  // Column 5 is fixed at 1 with column 4 in [0, 2].
  double one = 1.0, two = 2.0;
  int c5 = 5, c4 = 4;
  char l = 'L', u = 'U';
  ASSERT_EQ(ZRVchgbds(env, lp, 1, &c5, &l, &one), 0);
  ASSERT_EQ(ZRVchgbds(env, lp, 1, &c4, &u, &two), 0);
  ASSERT_EQ(lp_flush_pending(e, lp), 0);  // the MIP measures a problem up to date
  IndicatorData *t = nullptr;
  ASSERT_EQ(ind_create(6, &t), 0);
  ASSERT_EQ(ind_add(t, 0, 1, 0, 'L', -1, 2.0, nullptr, nullptr), 0);  // 0: on, x1 = 3 > 2: violated by 1
  ASSERT_EQ(ind_add(t, 0, 2, 0, 'G', -1, 5.0, nullptr, nullptr), 0);  // 1: on, same binary, violated by 1
  ASSERT_EQ(ind_add(t, 3, 1, 1, 'E', -1, 3.0, nullptr, nullptr), 0);  // 2: on at 0, holds
  ASSERT_EQ(ind_add(t, 3, 2, 0, 'L', -1, 0.0, nullptr, nullptr), 0);  // 3: off
  ASSERT_EQ(ind_add(t, -1, 2, 1, 'L', -1, 1.0, nullptr, nullptr), 0); // 4: no binary: at 0, on, violated
  ASSERT_EQ(ind_add(t, 5, 4, 0, 'L', -1, 2.0, nullptr, nullptr), 0);  // 5: fixed on, x4 = 3 but ub 2 forces it
  ASSERT_EQ(ZRVchgbds(env, lp, 1, &c5, &u, &one), 0);
  ASSERT_EQ(lp_flush_pending(e, lp), 0);
  const double x[6] = {1.0, 3.0, 4.0, 0.0, 3.0, 1.0};
  int32_t count = -1;
  ASSERT_EQ(ind_solution_infeasibility(e, lp, t, x, &count), 0);
  EXPECT_EQ(count, 3);
  double sum = 0;
  ASSERT_EQ(ind_infeasibility(e, lp, t, x, 0, nullptr, nullptr, 0, nullptr, &count, &sum), 0);
  EXPECT_EQ(count, 2);  // binary 0 once, and the entry without a binary (violated by 3)
  EXPECT_DOUBLE_EQ(sum, 4.0);
  // Column 0 already listed: nothing more; the work array is clean again.
  std::vector<int32_t> work(6, 0);
  int32_t listed[1] = {0};
  ASSERT_EQ(ind_infeasibility(e, lp, t, x, 1, listed, nullptr, 1, work.data(), &count, &sum), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(work, std::vector<int32_t>(6, 0));
  // The fixed binary's entry counts when its target may break the row.
  double ten = 10.0;
  ASSERT_EQ(ZRVchgbds(env, lp, 1, &c4, &u, &ten), 0);
  ASSERT_EQ(lp_flush_pending(e, lp), 0);
  ASSERT_EQ(ind_solution_infeasibility(e, lp, t, x, &count), 0);
  EXPECT_EQ(count, 3);  // looked at only while nothing was counted before it
  // Only the fixed binary's entry left on: it counts unless the target's
  // bounds force its row.
  t->binary_col[0] = t->binary_col[1] = 3;
  t->state[4] = IND_STATE_ACTIVE_ON_ONE;
  ASSERT_EQ(ind_solution_infeasibility(e, lp, t, x, &count), 0);
  EXPECT_EQ(count, 1);
  ASSERT_EQ(ZRVchgbds(env, lp, 1, &c4, &u, &two), 0);
  ASSERT_EQ(lp_flush_pending(e, lp), 0);
  ASSERT_EQ(ind_solution_infeasibility(e, lp, t, x, &count), 0);
  EXPECT_EQ(count, 0);
  ASSERT_EQ(ind_solution_infeasibility(e, lp, nullptr, x, &count), 0);
  EXPECT_EQ(count, 0);
  ind_free_data(&t);
  EXPECT_EQ(ind_infeasibility_hook, &ind_infeasibility);
}

TEST_F(GcServices, CoefficientRangesOfTheIndicatorConstraints) {
  columns(3);
  double lo = 0, hi = 0, rlo = 0, rhi = 0;
  int32_t ilo = 0, ihi = 0, irlo = 0, irhi = 0;
  ASSERT_EQ(ind_coef_stats(e, lp, &lo, &ilo, &hi, &ihi, &rlo, &irlo, &rhi, &irhi), 0);
  EXPECT_EQ(lo, 1e75);
  EXPECT_EQ(hi, 0.0);
  EXPECT_EQ(rlo, 1e75);
  EXPECT_EQ(rhi, 0.0);
  EXPECT_EQ(ilo, -1);
  EXPECT_EQ(ihi, -1);
  EXPECT_EQ(irlo, -1);
  EXPECT_EQ(irhi, -1);
  ASSERT_EQ(add(2, 0, {0, 1}, {-3.0, 0.5}, 'L', 0.0), 0);
  ASSERT_EQ(add(2, 1, {1}, {-7.0}, 'G', -2.0), 0);
  ASSERT_EQ(add(-1, 0, {0}, {1.0}, 'E', 40.0), 0);
  ASSERT_EQ(ind_coef_stats(e, lp, &lo, &ilo, &hi, &ihi, &rlo, &irlo, &rhi, &irhi), 0);
  EXPECT_EQ(lo, 0.5);
  EXPECT_EQ(ilo, 0);
  EXPECT_EQ(hi, 7.0);
  EXPECT_EQ(ihi, 1);
  EXPECT_EQ(rlo, 2.0);
  EXPECT_EQ(irlo, 1);
  EXPECT_EQ(rhi, 40.0);
  EXPECT_EQ(irhi, 2);
  EXPECT_EQ(ind_coef_stats(e, lp, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

// Test rules: each writes its own column from column 0 and logs its calls.
struct RuleLog {
  std::string calls;
  int frees = 0;
};
struct TestRule {
  RuleLog *log;
  int32_t column;
  int fail;
};
int rule_fill(Environment *, void *data, double *x, int32_t *marks) {
  auto *r = static_cast<TestRule *>(data);
  r->log->calls += "f" + std::to_string(r->column);
  if (r->fail) return r->fail;
  x[r->column] = 2.0 * x[0];
  gc_aux_mark_filled(marks, r->column);
  return 0;
}
int rule_adjust(Environment *, void *data, double *) {
  auto *r = static_cast<TestRule *>(data);
  r->log->calls += "a" + std::to_string(r->column);
  return r->fail;
}
void rule_free(void **data, TickCounter *) {
  auto *r = static_cast<TestRule *>(*data);
  ++r->log->frees;
  delete r;
  *data = nullptr;
}
const GcAuxRuleOps kTestRuleOps = {.fill = rule_fill, .adjust = rule_adjust, .free = rule_free};

TEST_F(GcServices, AuxiliaryRulesRunInOrderMarkWhatTheyFillAndAreFreed) {
  columns(4);
  RuleLog log;
  for (int32_t j = 1; j <= 3; ++j)
    ASSERT_EQ(gc_aux_rule_append(lp, &kTestRuleOps, new TestRule{&log, j, 0}), 0);
  EXPECT_EQ(gc_aux_rule_count(lp), 3);
  std::vector<double> x{1.5, 0, 0, 0};
  std::vector<int32_t> marks{0, 0, -1, 0};
  ASSERT_EQ(gc_aux_rules_apply(e, lp, x.data(), marks.data()), 0);
  EXPECT_EQ(x, (std::vector<double>{1.5, 3.0, 3.0, 3.0}));
  EXPECT_EQ(marks, (std::vector<int32_t>{0, GC_AUX_FILLED, -1, GC_AUX_FILLED}));
  ASSERT_EQ(gc_aux_rules_adjust(e, lp, x.data()), 0);
  EXPECT_EQ(log.calls, "f1f2f3a3a2a1");
  // The first failing fill stops the walk with its status.
  ASSERT_EQ(gc_aux_rule_append(lp, &kTestRuleOps, new TestRule{&log, 0, ZRVERR_NO_MEMORY}), 0);
  log.calls.clear();
  EXPECT_EQ(gc_aux_rules_adjust(e, lp, x.data()), ZRVERR_NO_MEMORY);
  EXPECT_EQ(log.calls, "a0");
  // A new linearisation frees the rules of the last one; so does freeing
  // the problem.
  ASSERT_EQ(gc_linearize_all(e, lp, nullptr, 1), 0);
  EXPECT_EQ(log.frees, 4);
  EXPECT_EQ(gc_aux_rule_count(lp), 0);
  ASSERT_EQ(gc_aux_rule_append(lp, &kTestRuleOps, new TestRule{&log, 1, 0}), 0);
  ZRVfreeprob(env, &lp);
  EXPECT_EQ(log.frees, 5);
}

// Keeping indicator constraints (writers, the MIP): the constraints stay,
// the problem is marked linearised, nothing is presolved and the user's
// indicator-presolve setting is what it was.
TEST_F(GcServices, LinearisationKeepsIndicatorConstraintsAndMarksTheCopy) {
  columns(3);
  row({0, 1}, {1.0, 1.0}, 'L', 1.0);
  ASSERT_EQ(add(2, 0, {0}, {1.0}, 'L', 0.5), 0);
  ASSERT_EQ(ZRVsetintparam(env, kParamPreind.number, 1), 0);
  ASSERT_EQ(lp->copy_kind, 0);
  int st = -1;
  Problem *copy = gc_clone_for_write(e, lp, &st);
  ASSERT_EQ(st, 0);
  ASSERT_NE(copy, lp);
  EXPECT_EQ(copy->copy_kind, GC_COPY_PRIVATE);
  EXPECT_EQ(ZRVgetnumindconstrs(env, copy), 1);
  EXPECT_EQ(gc_clone_for_write(e, copy, &st), copy);  // already private
  EXPECT_EQ(st, 0);
  double *values = static_cast<double *>(mem_calloc(3, sizeof(double)));
  ASSERT_EQ(gc_linearize_all(e, copy, &values, 1), 0);
  EXPECT_EQ(copy->copy_kind, GC_COPY_PRIVATE | GC_COPY_LINEARIZED);
  EXPECT_EQ(gc_store_of(copy)->linearized, 1);
  EXPECT_EQ(ZRVgetnumindconstrs(env, copy), 1);
  EXPECT_EQ(ZRVgetnumcols(env, copy), 3);
  double ub[3];
  ASSERT_EQ(ZRVgetub(env, copy, ub, 0, 2), 0);
  EXPECT_EQ(ub[0], 10.0);  // no bounds tightened
  int preind = -1;
  ASSERT_EQ(ZRVgetintparam(env, kParamPreind.number, &preind), 0);
  EXPECT_EQ(preind, 1);
  // A second call runs again from the start.
  ASSERT_EQ(gc_linearize_all(e, copy, &values, 1), 0);
  mem_free(&values);
  ZRVfreeprob(env, &copy);
  EXPECT_EQ(lp->copy_kind, 0);
  EXPECT_EQ(ZRVgetnumindconstrs(env, lp), 1);
}

// The presolve form tightens bounds first unless presolve or reductions are
// off; a problem without a store is not marked; a semi-continuous column is
// replaced by a continuous one and a binary.
TEST_F(GcServices, LinearisationForPresolveTightensBoundsAndReplacesSemiColumns) {
  struct Case {
    int preind, reduce;
    double ub;
  } cases[] = {{1, 3, 1.0}, {1, 1, 1.0}, {1, 2, 10.0}, {1, 0, 10.0}, {0, 3, 10.0}};
  for (const Case &c : cases) {
    int st = 0;
    Problem *p = ZRVcreateprob(env, &st, "bounds");
    std::vector<double> obj(2, 1.0), lb(2, 0.0), ub(2, 10.0);
    ASSERT_EQ(ZRVnewcols(env, p, 2, obj.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
    int beg = 0, ind[2] = {0, 1};
    double val[2] = {1.0, 1.0}, rhs = 1.0;
    char sense = 'L';
    ASSERT_EQ(ZRVaddrows(env, p, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
    ASSERT_EQ(ZRVsetintparam(env, kParamPreind.number, c.preind), 0);
    ASSERT_EQ(ZRVsetintparam(env, kParamReduce.number, c.reduce), 0);
    ASSERT_EQ(gc_linearize_all(e, p, nullptr, 0), 0);
    double got[2];
    ASSERT_EQ(ZRVgetub(env, p, got, 0, 1), 0);
    EXPECT_EQ(got[0], c.ub) << c.preind << " " << c.reduce;
    EXPECT_EQ(p->copy_kind & GC_COPY_LINEARIZED, 0);
    ZRVfreeprob(env, &p);
  }
  ASSERT_EQ(ZRVsetintparam(env, kParamPreind.number, 1), 0);
  ASSERT_EQ(ZRVsetintparam(env, kParamReduce.number, 3), 0);
  columns(3);
  row({0, 1}, {1.0, 1.0}, 'L', 1.0);
  ASSERT_EQ(add(2, 0, {0}, {1.0}, 'L', 0.5), 0);
  int semi = 1;
  char semi_type = 'S';
  ASSERT_EQ(ZRVchgctype(env, lp, 1, &semi, &semi_type), 0);
  const int cols = ZRVgetnumcols(env, lp);
  EXPECT_EQ(gc_linearize_all(e, lp, nullptr, 0), 0);
  char types[2];
  ASSERT_EQ(ZRVgetctype(env, lp, types, 1, 1), 0);
  EXPECT_EQ(types[0], 'C');
  ASSERT_EQ(ZRVgetctype(env, lp, types, cols, cols), 0);
  EXPECT_EQ(types[0], 'B');
  EXPECT_NE(lp->copy_kind & GC_COPY_LINEARIZED, 0);
  EXPECT_EQ(gc_linearize_all(nullptr, lp, nullptr, 1), ZRVERR_NO_ENVIRONMENT);
  EXPECT_EQ(gc_linearize_all(e, nullptr, nullptr, 1), ZRVERR_NO_PROBLEM);
}

}  // namespace
