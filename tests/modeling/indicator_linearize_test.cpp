// Indicator constraints presolved and rebuilt as the single-column table
// with rows and columns, on a private copy linearised for presolve. Every
// case is checked against hand-derived rows and against user points that
// satisfy the original constraints: carried into the copy by the rules, they
// must satisfy every row, bound and table entry of the copy.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "../alloc_failure.h"
#include "indicator_problem_fixture.h"
#include "mip/ext/indicator_table.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "modeling/gc_aux_rules.h"
#include "modeling/gc_linearize.h"
#include "modeling/gc_owner.h"
#include "modeling/gc_store.h"
#include "runtime/param_access.h"
#include "runtime/params.h"
#include "zarno.h"

namespace {

using Row = std::map<int, double>;

class IndicatorLinearize : public IndicatorProblem {
 protected:
  Problem *copy = nullptr;
  void TearDown() override {
    if (copy) lp_free(e, &copy);
    IndicatorProblem::TearDown();
  }
  // Columns with the given bounds and types ("C", "B", "I").
  void cols(std::vector<double> lb, std::vector<double> ub, const char *types, std::vector<double> obj = {}) {
    const int n = int(lb.size());
    if (obj.empty()) obj.assign(n, 0.0);
    std::string t = types;
    ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), t.data(), nullptr), 0);
  }
  void set(int param, double v) { ASSERT_EQ(ZRVsetdblparam(env, param, v), 0); }
  void set_int(int param, int v) { ASSERT_EQ(ZRVsetintparam(env, param, v), 0); }
  // Linearises a private copy for presolve; x (user columns) is carried
  // into it when given.
  int linearize(std::vector<double> *x = nullptr) {
    int st = 0;
    if (copy) lp_free(e, &copy);
    copy = gc_clone_for_write(e, lp, &st);
    if (st) return st;
    if (!x) return gc_linearize_all(e, copy, nullptr, 0);
    auto *v = static_cast<double *>(mem_alloc(x->size() * sizeof(double) + 8));
    for (size_t j = 0; j < x->size(); ++j) v[j] = (*x)[j];
    st = gc_linearize_all(e, copy, &v, 0);
    if (!st) x->assign(v, v + copy->data->ncols);
    mem_free(&v);
    return st;
  }
  const IndicatorData *table() const {
    const GcOwner *o = gc_owner_of(copy);
    return o ? o->table : nullptr;
  }
  int rows() const { return copy->data->nrows; }
  int ncols() const { return copy->data->ncols; }
  Row row_of(int r) const {
    Row out;
    const LpData *d = copy->data;
    for (int j = 0; j < d->ncols; ++j)
      for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p)
        if (d->matind[p] == r) out[j] = d->matval[p];
    return out;
  }
  std::string row_name(int r) const {
    const LpData *d = copy->data;
    return d->rowname && d->rowname[r] ? d->rowname[r] : "";
  }
  std::string col_name(int j) const {
    const LpData *d = copy->data;
    return d->colname && d->colname[j] ? d->colname[j] : "";
  }
  // The index of the row equal to want (sense, rhs), or -1.
  int find_row(const Row &want, char sense, double rhs) const {
    // Activity bounds are rounded outwards: values agree to 1e-7.
    auto same = [&](const Row &got) {
      if (got.size() != want.size()) return false;
      for (const auto &[j, v] : want)
        if (!got.count(j) || std::fabs(got.at(j) - v) > 1e-7) return false;
      return true;
    };
    for (int r = 0; r < rows(); ++r)
      if (same(row_of(r)) && copy->data->sense[r] == sense && std::fabs(copy->data->rhs[r] - rhs) < 1e-7) return r;
    return -1;
  }
  // Every row, bound and table entry of the copy holds at x.
  void expect_feasible(const std::vector<double> &x) const {
    const LpData *d = copy->data;
    ASSERT_EQ(int(x.size()), d->ncols);
    const double tol = 1e-7;
    for (int j = 0; j < d->ncols; ++j) {
      EXPECT_GE(x[j], d->lb[j] - tol) << "column " << j;
      EXPECT_LE(x[j], d->ub[j] + tol) << "column " << j;
    }
    for (int r = 0; r < d->nrows; ++r) {
      double a = 0.0;
      for (const auto &[j, v] : row_of(r)) a += v * x[j];
      const char s = d->sense[r];
      if (s == 'L' || s == 'E') {
        EXPECT_LE(a, d->rhs[r] + tol) << "row " << r << " " << row_name(r);
      }
      if (s == 'G' || s == 'E') {
        EXPECT_GE(a, d->rhs[r] - tol) << "row " << r << " " << row_name(r);
      }
    }
    const IndicatorData *t = table();
    for (int k = 0; t && k < t->count; ++k) {
      const double z = x[t->binary_col[k]];
      const bool active = t->state[k] == IND_STATE_ACTIVE_ON_ZERO ? z < 0.5 : z > 0.5;
      if (!active) continue;
      const double v = x[t->target_col[k]];
      if (t->sense[k] != 'G') {
        EXPECT_LE(v, t->rhs[k] + tol) << "entry " << k;
      }
      if (t->sense[k] != 'L') {
        EXPECT_GE(v, t->rhs[k] - tol) << "entry " << k;
      }
    }
  }
  double lb(int j) const { return copy->data->lb[j]; }
  // The copy's rows as text (failure messages).
  std::string dump() const {
    std::string out;
    for (int r = 0; r < rows(); ++r) {
      for (const auto &[j, v] : row_of(r)) out += std::to_string(v) + " x" + std::to_string(j) + " ";
      out += std::string(1, copy->data->sense[r]) + " " + std::to_string(copy->data->rhs[r]) + "\n";
    }
    return out;
  }
  double ub(int j) const { return copy->data->ub[j]; }
};

// ---------------------------------------------------------------------------
// Linearisation.

// z -> x + y <= 4: an activity column s = (x + y) / 2 and the entry
// z -> s <= 2; with a big-M of 10 and x, y in [0, 5] also the row
// x + y + 6 z <= 10 (the activity range allows no more than 6). The
// continuous indicator column becomes binary in the copy only.
TEST_F(IndicatorLinearize, ActivityColumnEntryAndBigMRow) {
  cols({0, 0, 0}, {5, 5, 1}, "CCC", {0, 0, 1});
  ASSERT_EQ(add(2, 0, {0, 1}, {1, 1}, 'L', 4, 1, "c"), 0);
  for (double bigm : {0.0, 10.0, 3.0}) {
    SCOPED_TRACE(bigm);
    set(kParamIndicatorBigm.number, bigm);
    std::vector<double> x{3, 2, 0};
    ASSERT_EQ(linearize(&x), 0);
    ASSERT_EQ(ncols(), 4);
    EXPECT_EQ(col_name(3), "c");
    EXPECT_EQ(copy->data->ctype[2], 'B');
    const int def = find_row({{0, 1.0}, {1, 1.0}, {3, -2.0}}, 'E', 0.0);
    ASSERT_GE(def, 0);
    EXPECT_EQ(row_name(def), "c_row");
    const IndicatorData *t = table();
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->count, 1);
    EXPECT_EQ(t->binary_col[0], 2);
    EXPECT_EQ(t->target_col[0], 3);
    EXPECT_EQ(t->sense[0], 'L');
    EXPECT_EQ(t->rhs[0], 2.0);
    EXPECT_EQ(t->state[0], IND_STATE_ACTIVE_ON_ONE);
    const int bigm_row = find_row({{0, 1.0}, {1, 1.0}, {2, 6.0}}, 'L', 10.0);
    if (bigm == 10.0) {
      ASSERT_GE(bigm_row, 0) << dump();
      EXPECT_EQ(row_name(bigm_row), "c_bigM1");
      EXPECT_EQ(t->bigm_row[0], bigm_row);
    } else {
      // No big-M, or one too small to be valid: no row.
      EXPECT_EQ(bigm_row, -1);
      EXPECT_EQ(rows(), 1);
      EXPECT_EQ(t->bigm_row[0], -1);
    }
    EXPECT_DOUBLE_EQ(x[3], 2.5);
    expect_feasible(x);
  }
  char type = 0;
  ASSERT_EQ(ZRVgetctype(env, lp, &type, 2, 2), 0);
  EXPECT_EQ(type, 'C');
  EXPECT_EQ(ZRVgetnumindconstrs(env, copy), 1);  // the store keeps it
  EXPECT_EQ(copy->copy_kind & GC_COPY_LINEARIZED, GC_COPY_LINEARIZED);
}

// The equality converse over 2x + 3y (scale K = 5): split binaries b1, b2
// with z + b1 + b2 = 1, names with ".split" and ".split2", and rule values
// that satisfy every added row for points on, below and above the row.
TEST_F(IndicatorLinearize, EqualityConverseSplitsAndItsRuleValuesSatisfyTheRows) {
  cols({0, 0, 0}, {3, 3, 1}, "IIB", {0, 0, 1});
  ASSERT_EQ(add(2, 0, {0, 1}, {2, 3}, 'E', 6, 3, "e"), 0);
  set(kParamIndicatorBigm.number, 100.0);
  const std::vector<std::vector<double>> points{{0, 2, 1}, {3, 0, 1}, {1, 1, 0}, {0, 0, 0}, {3, 3, 0}};
  for (const auto &p : points) {
    SCOPED_TRACE(p[0] * 10 + p[1]);
    std::vector<double> x = p;
    ASSERT_EQ(linearize(&x), 0);
    expect_feasible(x);
  }
  // Columns: s (forward), s2 (converse), b1, b2.
  ASSERT_EQ(ncols(), 7);
  EXPECT_EQ(col_name(3), "e");
  EXPECT_EQ(col_name(4), "e.split");
  EXPECT_EQ(copy->data->ctype[5], 'B');
  EXPECT_EQ(copy->data->ctype[6], 'B');
  EXPECT_GE(find_row({{2, 1.0}, {5, 1.0}, {6, 1.0}}, 'E', 1.0), 0);
  bool split = false, split2 = false;
  for (int r = 0; r < rows(); ++r) split |= row_name(r) == "e.split_bigM1", split2 |= row_name(r) == "e.split2_bigM2";
  EXPECT_TRUE(split);
  EXPECT_TRUE(split2);
  const IndicatorData *t = table();
  ASSERT_EQ(t->count, 3);
  // b1 -> s2 <= (6 - 1) / 5 rounded to the divisor 1, b2 -> s2 >= 7 / 5.
  EXPECT_EQ(t->binary_col[1], 5);
  EXPECT_EQ(t->sense[1], 'L');
  EXPECT_DOUBLE_EQ(t->rhs[1], 1.0);
  EXPECT_EQ(t->binary_col[2], 6);
  EXPECT_EQ(t->sense[2], 'G');
  EXPECT_DOUBLE_EQ(t->rhs[2], 7.0 / 5.0);
}

// Small cases of the rebuild, each with the facts it must show.
TEST_F(IndicatorLinearize, MissingColumnEmptyRowsAndFixedIndicators) {
  cols({0, 0, 0, 1}, {5, 5, 1, 1}, "CCBB");
  set_int(kParamReduce.number, 1);  // linearisation alone
  ASSERT_EQ(add(-1, 0, {0}, {1}, 'L', 2, 1), 0);        // no indicator column
  ASSERT_EQ(add(2, 0, {}, {}, 'L', -1, 1), 0);          // 0 <= -1 fails: z inactive
  ASSERT_EQ(add(3, 1, {0, 1}, {1, 1}, 'L', 3, 1), 0);   // complemented, z fixed at 1
  std::vector<double> x{1, 1, 0, 1};
  ASSERT_EQ(linearize(&x), 0);
  ASSERT_EQ(ncols(), 5);
  EXPECT_EQ(copy->data->ctype[4], 'B');
  EXPECT_EQ(lb(4), 0.0);
  EXPECT_EQ(ub(4), 0.0);
  EXPECT_EQ(ub(2), 0.0);
  // The new column is fixed inactive: its constraint asks nothing.
  EXPECT_EQ(table()->count, 0);
  // The complemented constraint whose z is fixed inactive asks nothing.
  EXPECT_EQ(rows(), 0);
  expect_feasible(x);
  // Fixed at 0 it is active: the plain row.
  int fixed[2] = {3, 3};
  char which[2] = {'L', 'U'};
  double zero[2] = {0, 0};
  ASSERT_EQ(ZRVchgbds(env, lp, 2, fixed, which, zero), 0);
  ASSERT_EQ(linearize(), 0);
  EXPECT_GE(find_row({{0, 1.0}, {1, 1.0}}, 'L', 3.0), 0);
}

// ---------------------------------------------------------------------------
// Presolve.

struct PresolveCase {
  const char *what;
  std::vector<double> lb, ub;
  const char *types;
  int z, compl_, type;
  std::vector<int> ind;
  std::vector<double> val;
  char sense;
  double rhs;
  int reduce;
  double z_lb, z_ub;  // the indicator column's bounds afterwards
  int entries;        // table entries left
  Row row;            // a row that must be there (empty: none expected)
  char row_sense;
  double row_rhs;
};

TEST_F(IndicatorLinearize, PresolveSettlesWhatTheBoundsDecide) {
  const PresolveCase cases[] = {
      {"row always holds", {0, 0, 0}, {2, 2, 1}, "CCB", 2, 0, 1, {0, 1}, {1, 1}, 'L', 5, 3, 0, 1, 0, {}, 0, 0},
      {"and its converse fixes z", {0, 0, 0}, {2, 2, 1}, "CCB", 2, 0, 3, {0, 1}, {1, 1}, 'L', 5, 3, 1, 1, 0, {}, 0, 0},
      {"reductions off: only linearised", {0, 0, 0}, {2, 2, 1}, "CCB", 2, 0, 1, {0, 1}, {1, 1}, 'L', 5, 1, 0, 1,
       1, {}, 0, 0},
      {"row never holds fixes z at 0", {0, 0}, {2, 1}, "CB", 1, 0, 1, {0}, {1}, 'G', 3, 3, 0, 0, 0, {}, 0, 0},
      {"converse of an inactive z", {0, 0, 0}, {5, 5, 0}, "CCB", 2, 0, 2, {0, 1}, {1, 1}, 'G', 4, 3, 0, 0, 0,
       {{0, 1.0}, {1, 1.0}}, 'L', 3.999},
      {"the same over integers", {0, 0, 0}, {5, 5, 0}, "IIB", 2, 0, 2, {0, 1}, {1, 1}, 'G', 4, 3, 0, 0, 0,
       {{0, 1.0}, {1, 1.0}}, 'L', 3},
      // Its equality never holds: the converse asks nothing and z stays free.
      {"converse of a row that never holds", {3, 0}, {5, 1}, "CB", 1, 0, 2, {0}, {1}, 'E', 2, 3, 0, 1, 0, {}, 0, 0},
      {"binary link", {0, 0}, {1, 1}, "BB", 1, 0, 1, {0}, {1}, 'E', 0, 3, 0, 1, 0, {{0, -1.0}, {1, -1.0}}, 'G', -1},
      {"binary link to 1", {0, 0}, {1, 1}, "BB", 1, 1, 3, {0}, {2}, 'G', 2, 3, 0, 1, 0, {{0, 1.0}, {1, 1.0}}, 'E',
       1},
  };
  for (const PresolveCase &c : cases) {
    SCOPED_TRACE(c.what);
    if (lp) ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "p");
    // A cost keeps the dual removal away.
    cols(c.lb, c.ub, c.types, std::vector<double>(c.lb.size(), 1.0));
    set_int(kParamReduce.number, c.reduce);
    ASSERT_EQ(add(c.z, c.compl_, c.ind, c.val, c.sense, c.rhs, c.type), 0);
    ASSERT_EQ(linearize(), 0);
    EXPECT_EQ(lb(c.z), c.z_lb);
    EXPECT_EQ(ub(c.z), c.z_ub);
    ASSERT_NE(table(), nullptr);
    EXPECT_EQ(table()->count, c.entries);
    if (!c.row.empty()) {
      EXPECT_GE(find_row(c.row, c.row_sense, c.row_rhs), 0);
    }
  }
}

// An indicator column that nothing else locks loses the relations it does
// not need; the rule then derives z from the row at a point. A cost on z
// keeps them.
TEST_F(IndicatorLinearize, DualRemovalAndTheRuleThatRestoresZ) {
  cols({0, 0, 0}, {5, 5, 1}, "CCB");
  ASSERT_EQ(add(2, 0, {0, 1}, {1, 1}, 'L', 4, 1), 0);
  for (const auto &[x0, z_after] : std::vector<std::pair<double, double>>{{5, 0}, {1, 1}}) {
    std::vector<double> x{x0, 1, 1};
    ASSERT_EQ(linearize(&x), 0);
    EXPECT_EQ(table()->count, 0);
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(gc_aux_rule_count(copy), 1);
    EXPECT_EQ(x[2], z_after);
    double adjusted[3] = {5, 1, 1};
    ASSERT_EQ(gc_aux_rules_adjust(e, copy, adjusted), 0);
    EXPECT_EQ(adjusted[2], 0.0);
  }
  int z = 2;
  double cost = -1.0;  // minimising: z wants up, the forward relation stops it
  ASSERT_EQ(ZRVchgobj(env, lp, 1, &z, &cost), 0);
  ASSERT_EQ(linearize(), 0);
  EXPECT_EQ(table()->count, 1);
  EXPECT_EQ(gc_aux_rule_count(copy), 1);  // the activity column's rule only
}

// Two constraints on one z: after the first loses its converse, its forward
// relation is still the only thing against z moving up, but the second's
// converse locks z down, so the forward relation stays.
TEST_F(IndicatorLinearize, DualRemovalRereadsTheLocksAfterEachRemoval) {
  cols({0, 0, 0}, {5, 5, 1}, "CCB");
  ASSERT_EQ(add(2, 0, {0}, {1}, 'L', 2, 3), 0);
  ASSERT_EQ(add(2, 0, {1}, {1}, 'L', 2, 2), 0);
  ASSERT_EQ(linearize(), 0);
  const IndicatorData *t = table();
  ASSERT_EQ(t->count, 2);
  // z -> x <= 2 (the first's forward relation) and !z -> y >= 2 + margin.
  EXPECT_EQ(t->target_col[0], 0);
  EXPECT_EQ(t->sense[0], 'L');
  EXPECT_EQ(t->state[0], IND_STATE_ACTIVE_ON_ONE);
  EXPECT_EQ(t->target_col[1], 1);
  EXPECT_EQ(t->sense[1], 'G');
  EXPECT_EQ(t->state[1], IND_STATE_ACTIVE_ON_ZERO);
  EXPECT_EQ(gc_aux_rule_count(copy), 1);
}

// ---------------------------------------------------------------------------
// Aggregation (level 4) and pair rows (level 5).

// z = y through any scaling of z - y = 0, z = 1 - y through z + y = 1, and
// a chain z2 = z1 = y: every entry ends on y with the sign flipped once per
// complement, and every link is an explicit row.
TEST_F(IndicatorLinearize, AggregationRewiresIndicatorsThroughLinkRows) {
  // 0 x, 1 y, 2 z, 3 w, 4 z1, 5 z2
  cols({0, 0, 0, 0, 0, 0}, {5, 1, 1, 1, 1, 1}, "CBBBBB", {1, 1, 1, 1, 1, 1});
  row({2, 1}, {2.5, -2.5}, 'E', 0);   // z = y
  row({3, 1}, {-3, -3}, 'E', -3);     // w = 1 - y
  row({4, 1}, {1, -1}, 'E', 0);       // z1 = y
  row({5, 4}, {4, 4}, 'E', 4);        // z2 = 1 - z1
  ASSERT_EQ(add(2, 0, {0}, {1}, 'L', 1), 0);
  ASSERT_EQ(add(3, 0, {0}, {1}, 'L', 2), 0);
  ASSERT_EQ(add(5, 0, {0}, {1}, 'L', 3), 0);
  ASSERT_EQ(add(4, 1, {0}, {1}, 'L', 4), 0);
  set_int(kParamIndicatorLevel.number, 4);
  ASSERT_EQ(linearize(), 0);
  const IndicatorData *t = table();
  ASSERT_EQ(t->count, 4);
  const int expected_state[4] = {IND_STATE_ACTIVE_ON_ONE, IND_STATE_ACTIVE_ON_ZERO, IND_STATE_ACTIVE_ON_ZERO,
                                 IND_STATE_ACTIVE_ON_ZERO};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(t->binary_col[k], 1) << k;
    EXPECT_EQ(t->state[k], expected_state[k]) << k;
  }
  EXPECT_GE(find_row({{1, 1.0}, {2, -1.0}}, 'E', 0), 0);
  EXPECT_GE(find_row({{1, 1.0}, {3, 1.0}}, 'E', 1), 0);
  EXPECT_GE(find_row({{1, 1.0}, {4, -1.0}}, 'E', 0), 0);
  // Every user point that honours the rows honours the rewired entries.
  for (double y : {0.0, 1.0}) {
    std::vector<double> x{1.0, y, y, 1 - y, y, 1 - y};
    ASSERT_EQ(linearize(&x), 0);
    expect_feasible(x);
  }
}

// An inequality links z only when z occurs nowhere else and the sense lets
// z follow y: z >= y for a plain indicator, but not z <= y.
TEST_F(IndicatorLinearize, AggregationThroughInequalitiesNeedsTheRightSense) {
  cols({0, 0, 0}, {5, 1, 1}, "CBB", {1, 1, 1});
  row({2, 1}, {1, -1}, 'G', 0);
  ASSERT_EQ(add(2, 0, {0}, {1}, 'L', 1), 0);
  set_int(kParamIndicatorLevel.number, 4);
  ASSERT_EQ(linearize(), 0);
  EXPECT_EQ(table()->binary_col[0], 1);
  int first = 0;
  char le = 'L';
  ASSERT_EQ(ZRVchgsense(env, lp, 1, &first, &le), 0);
  ASSERT_EQ(linearize(), 0);
  EXPECT_EQ(table()->binary_col[0], 2);
}

// A link row that cannot be added leaves the indicator on z: whichever
// allocation fails, every rewired entry has its link row.
TEST_F(IndicatorLinearize, AggregationNeverRewiresWithoutTheLinkRow) {
  cols({0, 0, 0}, {5, 1, 1}, "CBB", {1, 1, 1});
  row({2, 1}, {1, -1}, 'E', 0);
  ASSERT_EQ(add(2, 0, {0}, {1}, 'L', 1), 0);
  set_int(kParamIndicatorLevel.number, 4);
  int st = 0;
  const int64_t made = allocations_made([&] {
    Problem *c = gc_clone_for_write(e, lp, &st);
    gc_linearize_all(e, c, nullptr, 0);
    lp_free(e, &c);
  });
  ASSERT_GT(made, 0);
  int rewired = 0;
  for (int64_t n = 1; n <= made; ++n) {
    if (copy) lp_free(e, &copy);
    copy = gc_clone_for_write(e, lp, &st);
    ASSERT_EQ(st, 0);
    int r = 0;
    {
      FailAllocation f(n);
      r = gc_linearize_all(e, copy, nullptr, 0);
    }
    if (r) continue;
    const IndicatorData *t = table();
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->count, 1);
    if (t->binary_col[0] == 1) {
      ++rewired;
      EXPECT_GE(find_row({{1, 1.0}, {2, -1.0}}, 'E', 0), 0) << n;
    } else {
      EXPECT_EQ(t->binary_col[0], 2);
    }
    for (int i = 0; i < rows(); ++i)
      EXPECT_FALSE(row_of(i).empty()) << n << " row " << i << " rewired " << (t->binary_col[0] == 1) << " of "
                                      << rows();
  }
  EXPECT_GT(rewired, 0);
}

// Pair rows: z -> s <= 1 and !z -> s >= ... over s = x + y give one row
// valid for both values of z.
TEST_F(IndicatorLinearize, PairRowsHoldForBothValuesOfTheIndicator) {
  cols({0, 0, 0, 0}, {5, 5, 5, 1}, "CCCB", {1, 1, 1, 1});
  // z = 1 -> x + 2y <= 2; z = 0 -> x + y + w <= 3.
  ASSERT_EQ(add(3, 0, {0, 1}, {1, 2}, 'L', 2), 0);
  ASSERT_EQ(add(3, 1, {0, 1, 2}, {1, 1, 1}, 'L', 3), 0);
  set_int(kParamIndicatorLevel.number, 5);
  ASSERT_EQ(linearize(), 0);
  // The combined row: min of the coefficients per column, max of the sides:
  // (x + 2y) / 3 <= 2 / 3 and (x + y + w) / 3 <= 1, so x/3 + y/3 <= 1.
  int found = -1;
  for (int r = 0; r < rows(); ++r)
    if (copy->data->sense[r] == 'L') found = r;
  ASSERT_GE(found, 0);
  const Row pr = row_of(found);
  EXPECT_NEAR(pr.at(0), 1.0 / 3.0, 1e-12);
  EXPECT_NEAR(pr.at(1), 1.0 / 3.0, 1e-12);
  EXPECT_EQ(pr.count(2), 0u);
  EXPECT_NEAR(copy->data->rhs[found], 1.0, 1e-12);
  // Points satisfying either indicator satisfy the pair row.
  for (const std::vector<double> &p : std::vector<std::vector<double>>{{2, 0, 0, 1}, {0, 1, 2, 1}, {1, 1, 1, 0},
                                                                       {3, 0, 0, 0}}) {
    std::vector<double> x = p;
    ASSERT_EQ(linearize(&x), 0);
    expect_feasible(x);
  }
}

}  // namespace
