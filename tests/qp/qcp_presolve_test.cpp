// The quadratic items presolve gathers from a problem with quadratic
// constraints: the factor of a constraint's Q with its cone columns
// (checked against the matrix it must reproduce), the normal form with
// fixed columns substituted, the classes and the convexity verdicts, the
// counts of what the conversion into cones appends, the binary repair
// (checked on every binary point), and the optimizers' answers for a
// non-convex constraint.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

#include "presolve/driver/presolve.h"
#include "presolve/postsolve/postsolve_records.h"
#include "qp/qcp/qcfactor.h"
#include "qp/qcp/qcp_cone_problem.h"
#include "qp/qcp/qcp_set.h"
#include "qp/qcp/socp_cone_bounds.h"
#include "qp/qcp/socp_cone_constraints.h"
#include "qp/qcp/socp_convert.h"
#include "qp/qcstore.h"
#include "qp_fixture.h"
#include "runtime/param_access.h"
#include "test_tmp.h"
#include "tests/alloc_failure.h"

namespace {

struct Term {
  int row, col;
  double val;
};

// A constraint record of the given terms in normal form.
struct Item {
  QuadConstr *c = nullptr;
  Item(const std::vector<Term> &q, const std::vector<std::pair<int, double>> &lin = {}, double rhs = 0.0) {
    c = static_cast<QuadConstr *>(mem_calloc(1, sizeof(QuadConstr)));
    EXPECT_EQ(qc_init(c, static_cast<int32_t>(lin.size()), static_cast<int64_t>(q.size())), 0);
    for (size_t k = 0; k < q.size(); ++k) {
      c->quad_row[k] = q[k].row;
      c->quad_col[k] = q[k].col;
      c->quad_val[k] = q[k].val;
    }
    for (size_t k = 0; k < lin.size(); ++k) {
      c->lin_ind[k] = lin[k].first;
      c->lin_val[k] = lin[k].second;
    }
    c->rhs = rhs;
    EXPECT_EQ(qc_normalize(c, nullptr), 0);
  }
  ~Item() { qc_free_one(&c, nullptr); }
};

constexpr int kCols = 6;

// The symmetric matrix sum_k d_k L_k L_k' over problem columns (unit
// diagonal of L), read back through the factor columns; the cone columns
// give their pivot negated, so it is negated back here.
Dense rebuilt(const QuadConstr *c, int ncols = kCols) {
  Dense m(ncols, std::vector<double>(ncols, 0.0));
  std::vector<int32_t> rows(c->q_dim);
  std::vector<double> vals(c->q_dim);
  for (int32_t k = 0; k < c->q_dim; ++k) {
    int32_t cnt = 0;
    const int32_t partner = qc_factor_column(c, k, &cnt, rows.data(), vals.data(), nullptr);
    if (cnt == 0) continue;
    EXPECT_EQ(rows[0], k);
    const double d = partner == c->q_dim ? vals[0] : -vals[0];
    EXPECT_EQ(d, qc_factor_pivot(c, k));
    std::vector<double> l(ncols, 0.0);
    l[c->factor_col[k]] = 1.0;
    for (int32_t e = 1; e < cnt; ++e) l[c->factor_col[rows[e]]] = vals[e];
    for (int i = 0; i < ncols; ++i)
      for (int j = 0; j < ncols; ++j) m[i][j] += d * l[i] * l[j];
  }
  return m;
}

void expect_matrix(const Dense &got, const Dense &want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i)
    for (size_t j = 0; j < want.size(); ++j) EXPECT_NEAR(got[i][j], want[i][j], 1e-12) << i << "," << j;
}

Dense zeros() { return Dense(kCols, std::vector<double>(kCols, 0.0)); }

class QcFactorTest : public QpEnvTest {
 protected:
  void SetUp() override { open_env(); }
  void TearDown() override { ZRVcloseZARNO(&env); }
  Environment *E() { return static_cast<Environment *>(env); }
  static constexpr int kRoom = 40;  // columns of the larger constraints below
  std::vector<int32_t> map = std::vector<int32_t>(kRoom, -7);
  std::vector<int64_t> work = std::vector<int64_t>(kRoom, 0);
  bool work_clear() const {
    return std::all_of(work.begin(), work.end(), [](int64_t v) { return v == 0; });
  }
  // The partner (a problem column) of the factor column of problem column j,
  // -1 for an ordinary column.
  int partner_of(const QuadConstr *c, int j) {
    std::vector<int32_t> rows(c->q_dim);
    std::vector<double> vals(c->q_dim);
    for (int32_t k = 0; k < c->q_dim; ++k) {
      if (c->factor_col[k] != j) continue;
      int32_t cnt = 0;
      const int32_t p = qc_factor_column(c, k, &cnt, rows.data(), vals.data(), nullptr);
      return p == c->q_dim ? -1 : c->factor_col[p];
    }
    return -2;
  }
};

TEST_F(QcFactorTest, DiagonalQHasNoConeRoles) {
  Item it({{0, 0, 1}, {1, 1, 1}, {2, 2, -1}});
  ASSERT_EQ(qc_factor_prepare(E(), it.c, map.data(), work.data()), 0);
  EXPECT_TRUE(work_clear());
  EXPECT_EQ(it.c->q_dim, 3);
  EXPECT_EQ(it.c->cone_role, nullptr);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(map[j], j);
  Dense want = zeros();
  want[0][0] = want[1][1] = 1;
  want[2][2] = -1;
  expect_matrix(rebuilt(it.c), want);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(partner_of(it.c, j), -1);
}

TEST_F(QcFactorTest, RotatedPairMovesOntoTheDiagonal) {
  // x1^2 + x2^2 - 2 x3 x4 (columns 1..4).
  Item it({{1, 1, 1}, {2, 2, 1}, {4, 3, -2}});
  ASSERT_EQ(qc_factor_prepare(E(), it.c, map.data(), work.data()), 0);
  EXPECT_TRUE(work_clear());
  EXPECT_EQ(it.c->q_dim, 4);
  ASSERT_NE(it.c->cone_role, nullptr);
  EXPECT_EQ(partner_of(it.c, 3), 4);
  EXPECT_EQ(partner_of(it.c, 4), 3);
  EXPECT_EQ(partner_of(it.c, 1), -1);
  Dense want = zeros();
  want[1][1] = want[2][2] = want[3][3] = want[4][4] = 1;
  expect_matrix(rebuilt(it.c), want);
}

TEST_F(QcFactorTest, ConeHeadAndZeroEntry) {
  // x0^2 + x0 x1 - t^2 with t = column 2 alone on the diagonal, and a
  // column 3 whose only entry is 0.0: both are their own cone columns.
  Item it({{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {2, 2, -1}, {3, 3, 0.0}});
  ASSERT_EQ(qc_factor_prepare(E(), it.c, map.data(), work.data()), 0);
  EXPECT_EQ(partner_of(it.c, 2), 2);
  EXPECT_EQ(partner_of(it.c, 3), 3);
  EXPECT_EQ(partner_of(it.c, 0), -1);
  Dense want = zeros();
  want[0][0] = want[1][1] = 1;
  want[0][1] = want[1][0] = 0.5;
  want[2][2] = 1;  // negated for the factorization
  expect_matrix(rebuilt(it.c), want);
}

// A constraint over more columns than a dense factor takes: a tridiagonal
// positive definite block over columns 0..23 and the rotated pair 2 x30 x31.
std::vector<Term> large_terms() {
  std::vector<Term> q;
  for (int j = 0; j < 24; ++j) {
    q.push_back({j, j, 4.0});
    if (j + 1 < 24) q.push_back({j + 1, j, -1.0});
  }
  q.push_back({31, 30, -2.0});
  return q;
}

TEST_F(QcFactorTest, LargerConstraintThroughTheCholeskyEngine) {
  Item it(large_terms());
  ASSERT_EQ(qc_factor_prepare(E(), it.c, map.data(), work.data()), 0);
  EXPECT_TRUE(work_clear());
  EXPECT_EQ(it.c->q_dim, 26);
  EXPECT_NE(it.c->q_factor, nullptr);
  Dense want(kRoom, std::vector<double>(kRoom, 0.0));
  for (int j = 0; j < 24; ++j) {
    want[j][j] = 4.0;
    if (j + 1 < 24) want[j][j + 1] = want[j + 1][j] = -0.5;
  }
  want[30][30] = want[31][31] = 1.0;  // the pair on the diagonal, negated
  expect_matrix(rebuilt(it.c, kRoom), want);
  EXPECT_EQ(partner_of(it.c, 30), 31);
  EXPECT_EQ(partner_of(it.c, 31), 30);
  EXPECT_EQ(partner_of(it.c, 5), -1);
}

TEST_F(QcFactorTest, PreparedOnceAndEveryFailureLeavesItUnprepared) {
  // A small constraint (factored densely) and a larger one (through the
  // Cholesky engine).
  const std::vector<std::vector<Term>> cases = {
      {{0, 0, 2}, {1, 0, 1}, {1, 1, 3}, {2, 1, -1}, {2, 2, 4}, {5, 4, -2}}, large_terms()};
  for (const std::vector<Term> &q : cases) {
    SCOPED_TRACE(q.size());
    Dense want;
    {
      Item ref(q);
      ASSERT_EQ(qc_factor_prepare(E(), ref.c, map.data(), work.data()), 0);
      want = rebuilt(ref.c, kRoom);
      const CholeskyFactor *f = ref.c->q_factor;
      const double *small = ref.c->q_small;
      EXPECT_EQ(allocations_made([&] { EXPECT_EQ(qc_factor_prepare(E(), ref.c, map.data(), work.data()), 0); }),
                0);
      EXPECT_EQ(ref.c->q_factor, f);
      EXPECT_EQ(ref.c->q_small, small);
    }
    // Every allocation in turn fails once: a failed call leaves the
    // constraint without a factor and without work data, and the next call
    // builds the same factor; a call that recovers from the failure on its
    // own gives the same factor too. The count work is clear after every
    // call.
    int failures = 0;
    for (int64_t nth = 1;; ++nth) {
      Item it(q);
      int st;
      bool fired;
      {
        FailAllocation fail(nth);
        st = qc_factor_prepare(E(), it.c, map.data(), work.data());
        fired = fail.fired();
      }
      EXPECT_TRUE(work_clear()) << nth;
      if (st == 0) {
        expect_matrix(rebuilt(it.c, kRoom), want);
        if (!fired) break;
        continue;
      }
      ++failures;
      EXPECT_FALSE(qc_factor_ready(it.c)) << nth;
      EXPECT_EQ(it.c->q_dim, -1) << nth;
      EXPECT_EQ(it.c->sym_row, nullptr) << nth;
      EXPECT_EQ(it.c->cone_role, nullptr) << nth;
      ASSERT_EQ(qc_factor_prepare(E(), it.c, map.data(), work.data()), 0) << nth;
      expect_matrix(rebuilt(it.c, kRoom), want);
    }
    EXPECT_GT(failures, 5);
  }
}

}  // namespace

namespace {

constexpr double kInf = 1e20;

struct Col {
  double lb, ub;
};

struct Constr {
  std::vector<Term> quad;
  std::vector<std::pair<int, double>> lin;
  char sense = 'L';
  double rhs = 0.0;
};

// Items gathered from a problem built through the exported interface.
class QcpSetTest : public QpTest {
 protected:
  std::unique_ptr<PresolveData> pd = std::make_unique<PresolveData>();
  QcPresolveSet *set = nullptr;
  int has_obj = -1;

  void TearDown() override {
    qcp_presolve_set_free(&set);
    QpTest::TearDown();
  }
  Problem *P() { return static_cast<Problem *>(lp); }
  Environment *E() { return static_cast<Environment *>(env); }
  void model(const std::vector<Col> &cols, const std::vector<Constr> &rows) {
    for (const Col &c : cols) {
      double lb = c.lb, ub = c.ub, obj = 0;
      ASSERT_EQ(ZRVnewcols(env, lp, 1, &obj, &lb, &ub, nullptr, nullptr), 0);
    }
    int k = 0;
    for (const Constr &c : rows) {
      std::vector<int> r, q, li;
      std::vector<double> v, lv;
      for (const Term &t : c.quad) r.push_back(t.row), q.push_back(t.col), v.push_back(t.val);
      for (const auto &l : c.lin) li.push_back(l.first), lv.push_back(l.second);
      r.push_back(0), q.push_back(0), v.push_back(0), li.push_back(0), lv.push_back(0);
      const std::string name = "c" + std::to_string(++k);
      ASSERT_EQ(ZRVaddqconstr(env, lp, static_cast<int>(c.lin.size()), static_cast<int>(c.quad.size()), c.rhs,
                              c.sense, li.data(), lv.data(), r.data(), q.data(), v.data(), name.c_str()),
                0);
    }
    ASSERT_EQ(lp_flush_pending(E(), P()), 0);
  }
  // Collect and classify with primal reductions as given; CALCQCPDUALS as
  // given in the presolve's copy.
  int run(bool primal = true, int duals = 1, bool repair = false) {
    qcp_presolve_set_free(&set);
    pd->qcp_duals = duals;
    pd->qcp_duals_off = 0;
    pd->reduce = primal ? 3 : 2;
    const QuadConstrData *qd = lp_qc_data(P());
    const int n = qd ? qd->count : 0;
    int st = qcp_presolve_collect(E(), P(), lp_has_qobj(P()), n, P()->data->ncols, &set, primal, nullptr, nullptr,
                                  pd.get());
    if (st) return st;
    return qcp_presolve_classify(E(), P(), nullptr, nullptr, repair, set, pd.get(), &has_obj);
  }
};

TEST_F(QcpSetTest, ClassesAndConvexity) {
  const Col free_col{-kInf, kInf}, nonneg{0, kInf}, from_minus1{-1, kInf};
  struct Case {
    const char *what;
    std::vector<Col> cols;
    Constr row;
    int status;
    int cls;
  } cases[] = {
      {"'G' x^2 - t^2 >= 0 heads x", {nonneg, nonneg}, {{{0, 0, 1}, {1, 1, -1}}, {}, 'G', 0}, 0, QCP_CLASS_PURE_CONE},
      {"'G' x^2 - t^2 >= 0 with x >= -1", {from_minus1, nonneg}, {{{0, 0, 1}, {1, 1, -1}}, {}, 'G', 0}, -5002, 0},
      // A head may lie below 0 by the tolerance 1e-10, not beyond it.
      {"'G' x^2 - t^2 >= 0 with x >= -1e-11", {{-1e-11, kInf}, nonneg}, {{{0, 0, 1}, {1, 1, -1}}, {}, 'G', 0}, 0,
       QCP_CLASS_PURE_CONE},
      {"'G' x^2 - t^2 >= 0 with x >= -1e-9", {{-1e-9, kInf}, nonneg}, {{{0, 0, 1}, {1, 1, -1}}, {}, 'G', 0}, -5002,
       0},
      {"pure cone", {free_col, free_col, nonneg}, {{{0, 0, 1}, {1, 1, 1}, {2, 2, -1}}}, 0, QCP_CLASS_PURE_CONE},
      {"coefficient 2", {free_col, free_col, nonneg}, {{{0, 0, 2}, {1, 1, 1}, {2, 2, -1}}}, 0, QCP_CLASS_DIAGONAL},
      {"b = -1", {free_col, free_col, nonneg}, {{{0, 0, 1}, {1, 1, 1}, {2, 2, -1}}, {}, 'L', -1}, 0,
       QCP_CLASS_DIAGONAL},
      {"two negatives", {free_col, nonneg, nonneg}, {{{0, 0, 1}, {1, 1, -1}, {2, 2, -1}}}, -5002, 0},
      {"negative with a linear term", {free_col, nonneg}, {{{0, 0, 1}, {1, 1, -1}}, {{0, 1.0}}}, -5002, 0},
      {"negative with b > 0", {free_col, nonneg}, {{{0, 0, 1}, {1, 1, -1}}, {}, 'L', 1}, -5002, 0},
      {"ball with linear terms", {free_col, free_col}, {{{0, 0, 1}, {1, 1, 1}}, {{0, 1.0}, {1, -2.0}}, 'L', 4}, 0,
       QCP_CLASS_DIAGONAL},
      {"rotated cone x'x <= 2yz", {free_col, free_col, nonneg, nonneg},
       {{{0, 0, 1}, {1, 1, 1}, {3, 2, -2}}}, 0, QCP_CLASS_FACTORED},
      {"rotated cone with y >= -1", {free_col, free_col, from_minus1, nonneg},
       {{{0, 0, 1}, {1, 1, 1}, {3, 2, -2}}}, -5002, 0},
      {"definite off-diagonal", {free_col, free_col}, {{{0, 0, 1}, {1, 0, 1}, {1, 1, 1}}, {}, 'L', 4}, 0,
       QCP_CLASS_FACTORED},
      {"indefinite x0 x1 <= 1", {free_col, free_col, free_col}, {{{0, 0, 1}, {2, 1, 3}, {1, 1, 1}, {2, 2, 1}}, {}, 'L', 1},
       -5002, 0},
      // A zero pivot: singular but convex, and, with an entry below it,
      // indefinite.
      {"singular (x + y)^2 <= 4", {free_col, free_col}, {{{0, 0, 1}, {1, 0, 2}, {1, 1, 1}}, {}, 'L', 4}, 0,
       QCP_CLASS_FACTORED},
      {"indefinite x0 x1 + x1^2 <= 1", {free_col, free_col}, {{{1, 0, 1}, {1, 1, 1}}, {}, 'L', 1}, -5002, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "q");
    model(c.cols, {c.row});
    errors.clear();
    EXPECT_EQ(run(), c.status);
    if (c.status == 0) {
      EXPECT_EQ(set->item_class[0], c.cls);
      EXPECT_TRUE(errors.empty()) << errors;
    } else {
      // Reported once, with the constraint's name; no duals are kept.
      EXPECT_NE(errors.find("'c1' is not convex"), std::string::npos) << errors;
      EXPECT_EQ(errors.find("not convex"), errors.rfind("not convex")) << errors;
      EXPECT_EQ(pd->qcp_duals_off, 1);
    }
  }
}

// What the conversion will append, counted item by item.
TEST_F(QcpSetTest, CountsOfTheConversion) {
  const Col f{-kInf, kInf}, nn{0, kInf};
  // 2x^2 + y^2 <= 4: x needs a scaled column, y serves as itself.
  model({f, f, nn, f}, {{{{0, 0, 2}, {1, 1, 1}}, {}, 'L', 4},
                        // x^2 + w^2 + 3z <= 5: x and w serve as themselves
                        // (x was not taken above), z is linear: t and z.
                        {{{0, 0, 1}, {3, 3, 1}}, {{2, 3.0}}, 'L', 5},
                        // a pure cone over x again, headed by z: x is copied.
                        {{{0, 0, 1}, {2, 2, -1}}, {}, 'L', 0}});
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(set->item_class[0], QCP_CLASS_DIAGONAL);
  EXPECT_EQ(set->item_class[1], QCP_CLASS_DIAGONAL);
  EXPECT_EQ(set->item_class[2], QCP_CLASS_PURE_CONE);
  // Columns: scaled x (1), t and z (2), the copy of x (1); one row each.
  EXPECT_EQ(set->added_cols, 4);
  EXPECT_EQ(set->added_rows, 4);
  EXPECT_EQ(set->col_extra[0], 2u);
  EXPECT_EQ(set->col_extra[1], 0u);
  EXPECT_EQ(set->col_extra[2], 1u);
  EXPECT_EQ(set->col_extra[3], 0u);
  EXPECT_EQ(set->item_counts[0], 2);
  EXPECT_EQ(set->item_counts[1], 4);
  EXPECT_EQ(set->item_counts[2], 2);
  EXPECT_EQ(set->cone_entries, 8);
  // One entry per new column, the entries of existing columns, and one for
  // the item with a linear part.
  EXPECT_EQ(set->added_nnz, 4 + 3 + 1);
}

TEST_F(QcpSetTest, RotatedConeCountsOneColumnPerFactorColumn) {
  const Col f{-kInf, kInf}, nn{0, kInf};
  model({f, f, nn, nn}, {{{{0, 0, 1}, {1, 1, 1}, {3, 2, -2}}}});
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(set->added_cols, 4);
  EXPECT_EQ(set->added_rows, 4);
  EXPECT_EQ(set->col_extra[0], 1u);
  EXPECT_EQ(set->col_extra[1], 1u);
  EXPECT_EQ(set->col_extra[2], 2u);  // both rows of the pair
  EXPECT_EQ(set->col_extra[3], 2u);
}

TEST_F(QcpSetTest, FixedColumnsAreSubstituted) {
  // x fixed at 2: x^2 + y^2 + x <= 9 becomes y^2 <= 3.
  model({{2, 2}, {0, 10}}, {{{{0, 0, 1}, {1, 1, 1}}, {{0, 1.0}}, 'L', 9}});
  ASSERT_EQ(run(true, 1), 0);
  QuadConstr *c = set->items[0];
  EXPECT_EQ(c->quad_count, 1);
  EXPECT_EQ(c->lin_count, 0);
  EXPECT_DOUBLE_EQ(c->rhs, 3.0);
  EXPECT_EQ(pd->qcp_duals, 0);
  EXPECT_EQ(pd->qcp_duals_off, 1);
  // Without primal reductions, or with CALCQCPDUALS 2, nothing is
  // substituted and the duals stay wanted.
  for (const auto &[primal, duals] : {std::pair{false, 1}, std::pair{true, 2}}) {
    ASSERT_EQ(run(primal, duals), 0);
    EXPECT_EQ(set->items[0]->quad_count, 2);
    EXPECT_EQ(set->items[0]->lin_count, 1);
    EXPECT_EQ(pd->qcp_duals, duals);
    EXPECT_EQ(pd->qcp_duals_off, 0);
  }
}

TEST_F(QcpSetTest, ColumnsFixedAtZeroLeaveAnEmptyItem) {
  for (const auto &[rhs, status] : {std::pair{1.0, 0}, std::pair{-1.0, 1117}}) {
    SCOPED_TRACE(rhs);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "q");
    model({{0, 0}, {0, 0}}, {{{{0, 0, 1}, {1, 0, 3}, {1, 1, 1}}, {}, 'L', rhs}});
    EXPECT_EQ(run(), status);
    if (status == 0) {
      EXPECT_EQ(set->item_class[0], QCP_CLASS_EMPTY);
      EXPECT_EQ(set->linear_or_empty, 1);
      EXPECT_EQ(set->added_cols, 0);
    }
  }
}

TEST_F(QcpSetTest, QuadraticObjective) {
  model({{-kInf, kInf}, {0, kInf}}, {{{{0, 0, 1}}, {}, 'L', 4}});
  // min -x^2 is not convex; max -x^2 is, and its item is x^2 (0.5 * 2).
  const double d[2] = {-2.0, 0.0};
  ASSERT_EQ(ZRVcopyqpsep(env, lp, const_cast<double *>(d)), 0);
  ASSERT_EQ(lp_flush_pending(E(), P()), 0);
  errors.clear();
  EXPECT_EQ(run(), -5002);
  EXPECT_NE(errors.find("objective is not convex"), std::string::npos) << errors;
  ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(has_obj, 1);
  EXPECT_EQ(set->objective_item, 1);
  ASSERT_EQ(set->items[1]->quad_count, 1);
  EXPECT_DOUBLE_EQ(set->items[1]->quad_val[0], 1.0);
  // s, t, z of the objective's cone, and a copy of x, which the constraint
  // took.
  EXPECT_EQ(set->item_counts[1], 3);
  EXPECT_EQ(set->added_cols, 4);
}

TEST_F(QcpSetTest, BinaryDiagonalObjectiveBecomesLinear) {
  model({{0, 1}, {0, 1}}, {});
  const double d[2] = {3.0, -4.0};
  ASSERT_EQ(ZRVcopyqpsep(env, lp, const_cast<double *>(d)), 0);
  char types[2] = {'B', 'B'};
  ASSERT_EQ(ZRVcopyctype(env, lp, types), 0);
  ASSERT_EQ(lp_flush_pending(E(), P()), 0);
  ASSERT_EQ(run(true, 0, true), 0);
  EXPECT_EQ(has_obj, 0);
  EXPECT_EQ(set->objective_item, -1);
  EXPECT_EQ(set->item_count, 0);
  EXPECT_DOUBLE_EQ(set->obj_adjust[0], 1.5);
  EXPECT_DOUBLE_EQ(set->obj_adjust[1], -2.0);
}

// Activity of an item at x.
double activity(const QuadConstr *c, const std::vector<double> &x) {
  double a = 0;
  for (int32_t k = 0; k < c->lin_count; ++k) a += c->lin_val[k] * x[c->lin_ind[k]];
  for (int64_t k = 0; k < c->quad_count; ++k) a += c->quad_val[k] * x[c->quad_row[k]] * x[c->quad_col[k]];
  return a;
}

// The repair of a constraint over binaries: the same activity at every
// binary point. The column carrying the negative direction is left out of
// the shift, and its terms with the shifted columns stay in the item.
TEST_F(QcpSetTest, BinaryRepairKeepsEveryBinaryPoint) {
  const Col b{0, 1};
  const std::vector<Constr> rows = {
      // x0^2 + x1^2 + 3 x0 x1 - 2 x2 x3 <= 0: indefinite on (x0, x1), a
      // rotated pair on (x2, x3).
      {{{0, 0, 1}, {1, 1, 1}, {1, 0, 3}, {3, 2, -2}}, {}, 'L', 0},
      // 2 x0 x1 - x0 x2 + x1 x3 + x0 <= 2: no diagonal at all.
      {{{1, 0, 2}, {2, 0, -1}, {3, 1, 1}}, {{0, 1.0}}, 'L', 2}};
  model({b, b, b, b}, rows);
  char types[4] = {'B', 'B', 'B', 'B'};
  ASSERT_EQ(ZRVcopyctype(env, lp, types), 0);
  ASSERT_EQ(lp_flush_pending(E(), P()), 0);
  ASSERT_EQ(qcp_presolve_collect(E(), P(), 0, 2, 4, &set, 1, nullptr, nullptr, pd.get()), 0);
  std::vector<std::vector<double>> before(2);
  for (int k = 0; k < 2; ++k)
    for (int p = 0; p < 16; ++p) {
      std::vector<double> x = {double(p & 1), double((p >> 1) & 1), double((p >> 2) & 1), double((p >> 3) & 1)};
      before[k].push_back(activity(set->items[k], x));
    }
  std::vector<int32_t> map(4);
  std::vector<int64_t> work(4, 0);
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    int changed = 0;
    ASSERT_EQ(qcp_presolve_binary_psd(E(), P(), nullptr, nullptr, set, k, map.data(), work.data(), &changed), 0);
    EXPECT_EQ(changed, 1);
    for (int p = 0; p < 16; ++p) {
      std::vector<double> x = {double(p & 1), double((p >> 1) & 1), double((p >> 2) & 1), double((p >> 3) & 1)};
      EXPECT_NEAR(activity(set->items[k], x), before[k][p], 1e-9) << p;
    }
    // The part that was shifted is convex now.
    QuadConstr *c = set->items[k];
    int convex = 0;
    ASSERT_EQ(qc_convexity_test(E(), c, map.data(), work.data(), k == 0, &convex), 0);
    EXPECT_EQ(convex, 1);
  }
}

// Through the optimizers: a non-convex constraint is refused with its name,
// once; a convex one that is not in cone form is still refused as a whole.
TEST_F(QcpSetTest, OptimizersAnswerForQuadraticConstraints) {
  const Col f{-kInf, kInf}, nn{0, kInf};
  model({f, nn, nn}, {{{{0, 0, 1}, {1, 1, -1}, {2, 2, -1}}, {}, 'L', 0}});
  for (int preind : {1, 0}) {
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, preind), 0);
    for (auto opt : {+[](ZRVENVptr e, ZRVLPptr l) { return ZRVbaropt(e, l); },
                     +[](ZRVENVptr e, ZRVLPptr l) { return ZRVhybbaropt(e, l, 'n'); }}) {
      errors.clear();
      EXPECT_EQ(opt(env, lp), 5002);
      EXPECT_NE(errors.find("'c1' is not convex"), std::string::npos) << errors;
      EXPECT_EQ(errors.find("not convex"), errors.rfind("not convex")) << errors;
      EXPECT_EQ(ZRVgetnumqconstrs(env, lp), 1);
    }
  }
  // A convex constraint beside an objective that is not convex.
  ZRVfreeprob(env, &lp);
  int st = 0;
  lp = ZRVcreateprob(env, &st, "q");
  model({f, nn}, {{{{0, 0, 1}}, {}, 'L', 4}});
  const double d[2] = {-2.0, 0.0};
  ASSERT_EQ(ZRVcopyqpsep(env, lp, const_cast<double *>(d)), 0);
  errors.clear();
  EXPECT_EQ(ZRVbaropt(env, lp), 5002);
  EXPECT_NE(errors.find("objective is not convex"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("not convex"), errors.rfind("not convex")) << errors;
}

}  // namespace

namespace {

// Presolve's working problem of the model, loaded column-wise with the room
// the set's counts reserve, then the items converted into it.
class SocpConvertTest : public QcpSetTest {
 protected:
  std::vector<int64_t> beg, end;
  std::vector<int32_t> len, ind, status, row_status;
  std::vector<double> val, lb, ub, obj, rhs;
  std::vector<char> sense;
  std::vector<char *> col_names, row_names;
  std::vector<char> col_pool, row_pool;
  PresolveCones *cones = nullptr;

  void TearDown() override {
    presolve_cones_free(&cones);
    presolve_pool_release(pd.get());
    QcpSetTest::TearDown();
  }
  int convert(double obj_sense = 1.0, int32_t p1100 = 0) {
    if (int st = load(obj_sense, p1100)) return st;
    return socp_presolve_convert(pd.get(), set, nullptr, &cones);
  }
  int load(double obj_sense, int32_t p1100) {
    const LpData *d = P()->data;
    const int32_t n = d->ncols, m = d->nrows, cols = n + set->added_cols, rows = m + set->added_rows;
    int64_t nnz = 0;
    for (int32_t j = 0; j < n; ++j) nnz += d->matcnt[j] + static_cast<int64_t>(set->col_extra[j]);
    nnz += static_cast<int64_t>(set->added_cols) * kSocpNewColumnRoom;
    beg.assign(cols + 1, 0), end.assign(cols, 0), len.assign(cols, 0), status.assign(cols, 0);
    lb.assign(cols, 0), ub.assign(cols, 0), obj.assign(cols, 0), ind.assign(nnz, -1), val.assign(nnz, 0);
    rhs.assign(rows, 0), sense.assign(rows, 0), row_status.assign(rows, 0);
    int64_t p = 0;
    for (int32_t j = 0; j < n; ++j) {
      beg[j] = p;
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) ind[p] = d->matind[k], val[p++] = d->matval[k];
      p += static_cast<int64_t>(set->col_extra[j]);
      end[j] = p;
      lb[j] = d->lb[j], ub[j] = d->ub[j], obj[j] = d->obj[j];
    }
    for (int32_t i = 0; i < m; ++i) rhs[i] = d->rhs[i], sense[i] = d->sense[i];
    // Names: the existing ones, then room for the new ones.
    col_pool.assign(static_cast<size_t>(n) * 4 + static_cast<size_t>(set->added_cols) * 17, 0);
    row_pool.assign(static_cast<size_t>(m) * 4 + static_cast<size_t>(set->added_rows) * 17 + 1, 0);
    col_names.assign(cols, nullptr), row_names.assign(rows, nullptr);
    for (int32_t j = 0; j < n; ++j) {
      std::snprintf(&col_pool[j * 4], 4, "x%d", j);
      col_names[j] = &col_pool[j * 4];
    }
    PresolveData &w = *pd;
    w.col_beg = beg.data(), w.col_end = end.data(), w.col_len = len.data(), w.col_ind = ind.data();
    w.col_val = val.data(), w.col_lb = lb.data(), w.col_ub = ub.data(), w.col_obj = obj.data();
    w.col_status = status.data(), w.row_rhs = rhs.data(), w.row_sense = sense.data();
    w.row_status = row_status.data(), w.col_name = col_names.data(), w.col_name_pool = col_pool.data();
    w.col_name_pool_size = static_cast<int64_t>(col_pool.size()), w.row_name = row_names.data();
    w.row_name_pool = row_pool.data(), w.row_name_pool_size = static_cast<int64_t>(row_pool.size());
    w.col_count = n, w.row_count = m, w.col_capacity = cols, w.row_capacity = rows, w.nnz_capacity = nnz;
    w.obj_sense = obj_sense, w.p1100 = p1100;
    presolve_cones_free(&cones);
    presolve_pool_release(pd.get());
    return presolve_pool_create(pd.get(), rows, cols, nnz, 0.1);
  }
  // Coefficient of column j in row i of the working problem (0 when none).
  double coef(int32_t i, int32_t j) const {
    for (int64_t p = beg[j]; p < end[j]; ++p)
      if (ind[p] == i) return val[p];
    return 0.0;
  }
  std::vector<int32_t> cone(int32_t k) const {
    return {cones->member_list + cones->member_start[k], cones->member_list + cones->member_start[k + 1]};
  }
};

TEST_F(SocpConvertTest, PureConeNeedsNoRowAndASecondUseACopy) {
  const Col f{-kInf, kInf}, nn{0, kInf};
  // x^2 + y^2 - t^2 <= 0 twice over x: the second cone holds a copy c of x.
  model({f, f, nn, nn}, {{{{0, 0, 1}, {1, 1, 1}, {2, 2, -1}}}, {{{0, 0, 1}, {3, 3, -1}}}});
  ASSERT_EQ(run(), 0);
  ASSERT_EQ(convert(), 0);
  EXPECT_EQ(pd->col_count, 5);
  EXPECT_EQ(pd->row_count, 1);
  // The head first (as -column-1), then the members.
  EXPECT_EQ(cone(0), (std::vector<int32_t>{-3, 0, 1}));
  EXPECT_EQ(cone(1), (std::vector<int32_t>{-4, 4}));
  EXPECT_EQ(cones->constants[0], 0.0);
  // x - c = 0; c a free member, status -100, named on from the last name.
  EXPECT_EQ(coef(0, 0), 1.0);
  EXPECT_EQ(coef(0, 4), -1.0);
  EXPECT_EQ(sense[0], 'E');
  EXPECT_EQ(lb[4], -kInf);
  EXPECT_EQ(status[4], -100);
  EXPECT_STREQ(col_names[4], "QCV0");
  EXPECT_STREQ(row_names[0], "QCR0");
  EXPECT_STREQ(col_names[3], "x3");
  // Column-wise: x only in cone 0, t heads cone 0, c in cone 1.
  auto entries = [&](int32_t j) {
    return std::vector<int32_t>(cones->entries + cones->col_start[j], cones->entries + cones->col_start[j + 1]);
  };
  EXPECT_EQ(entries(0), std::vector<int32_t>{0});
  EXPECT_EQ(entries(2), std::vector<int32_t>{-1});
  EXPECT_EQ(entries(3), std::vector<int32_t>{-2});
  EXPECT_EQ(entries(4), std::vector<int32_t>{1});
  EXPECT_EQ(cones->active_count, 2);
  EXPECT_EQ(cones->removed_count, 0);
}

TEST_F(SocpConvertTest, DiagonalRotatedAndLinearItems) {
  const Col f{-kInf, kInf}, one{1, 1};
  // 2x^2 + y^2 <= 4; u^2 + v^2 + 3z <= 5; w^2 + z <= 3 with w fixed at 1,
  // which leaves z <= 2.
  model({f, f, f, f, f, one}, {{{{0, 0, 2}, {1, 1, 1}}, {}, 'L', 4},
                               {{{2, 2, 1}, {3, 3, 1}}, {{4, 3.0}}, 'L', 5},
                               {{{5, 5, 1}}, {{4, 1.0}}, 'L', 3}});
  ASSERT_EQ(run(), 0);
  ASSERT_EQ(set->item_class[2], QCP_CLASS_LINEAR);
  ASSERT_EQ(convert(), 0);
  // sqrt(2) x - y1 = 0 with y1 (column 6) a member; y itself; no head and
  // the constant -4.
  EXPECT_EQ(cone(0), (std::vector<int32_t>{6, 1}));
  EXPECT_DOUBLE_EQ(cones->constants[0], -4.0);
  EXPECT_DOUBLE_EQ(coef(0, 0), std::sqrt(2.0));
  EXPECT_EQ(coef(0, 6), -1.0);
  // Rotated: t (7) + 3z/(2h) = (h^2 + 5)/(2h), t - z' = h, h = 15^(1/4).
  const double h = std::pow(15.0, 0.25);
  EXPECT_EQ(cone(1), (std::vector<int32_t>{-8, 2, 3, 8}));
  EXPECT_DOUBLE_EQ(rhs[1], (h * h + 5) / (2 * h));
  EXPECT_DOUBLE_EQ(coef(1, 4), 3 / (2 * h));
  EXPECT_EQ(coef(1, 7), 1.0);
  EXPECT_DOUBLE_EQ(rhs[2], h);
  EXPECT_EQ(coef(2, 8), -1.0);
  EXPECT_EQ(lb[7], 0.0);
  EXPECT_EQ(lb[8], -kInf);
  EXPECT_EQ(cones->constants[1], 0.0);
  // z <= 2 as an 'L' row; its cone number removed.
  EXPECT_EQ(sense[3], 'L');
  EXPECT_DOUBLE_EQ(rhs[3], 2.0);
  EXPECT_EQ(coef(3, 4), 1.0);
  EXPECT_EQ(cones->status[2], -1);
  EXPECT_EQ(cones->removed_count, 1);
  EXPECT_EQ((std::vector<int32_t>{cones->active, cones->active + cones->active_count}),
            (std::vector<int32_t>{0, 1}));
  // Rows: one per scaled column, two of the rotated form, the linear one.
  EXPECT_EQ(pd->row_count, 4);
  EXPECT_EQ(pd->col_count, 9);
  EXPECT_EQ(pd->nnz, 2 + 2 + 2 + 1);
}

TEST_F(SocpConvertTest, ObjectiveConeCarriesTheSense) {
  model({{-kInf, kInf}}, {});
  const double d[1] = {-2.0};
  ASSERT_EQ(ZRVcopyqpsep(env, lp, const_cast<double *>(d)), 0);
  ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
  ASSERT_EQ(lp_flush_pending(E(), P()), 0);
  ASSERT_EQ(run(), 0);
  ASSERT_EQ(convert(-1.0), 0);
  EXPECT_EQ(cones->objective_cone, 0);
  // x itself, then s, t, z: s >= x^2 enters the objective with -1.
  EXPECT_EQ(cone(0), (std::vector<int32_t>{-3, 0, 3}));
  EXPECT_EQ(obj[1], -1.0);
  EXPECT_EQ(coef(0, 1), -0.5);
  EXPECT_DOUBLE_EQ(rhs[0], 0.5);
  EXPECT_DOUBLE_EQ(rhs[1], 1.0);
}

// With duals kept: the records of each item, newest first, as the way back
// reads them.
TEST_F(SocpConvertTest, UndoRecordsOfEachItem) {
  const Col f{-kInf, kInf}, one{1, 1};
  // x^2 + x y + y^2 <= 4 (factored); 2u^2 + v^2 + 3z <= 5 (diagonal, rotated);
  // w^2 + z <= 3 with w fixed at 1: kept whole with CALCQCPDUALS 2, a
  // linear row z <= 2 with 1 (where the substitution drops the duals).
  model({f, f, f, f, f, one}, {{{{0, 0, 1}, {1, 0, 1}, {1, 1, 1}}, {}, 'L', 4},
                               {{{2, 2, 2}, {3, 3, 1}}, {{4, 3.0}}, 'L', 5},
                               {{{5, 5, 1}}, {{4, 1.0}}, 'L', 3}});
  ASSERT_EQ(run(true, 1), 0);
  EXPECT_EQ(pd->qcp_duals, 0);
  ASSERT_EQ(set->item_class[2], QCP_CLASS_LINEAR);
  ASSERT_EQ(convert(), 0);
  EXPECT_EQ(pd->postsolve_stack, nullptr);
  // The linear item's own record, as the way back would read it.
  pd->qcp_duals = 1;
  ASSERT_EQ(convert(), 0);
  ASSERT_EQ(set->item_class[0], QCP_CLASS_FACTORED);
  ASSERT_EQ(convert(), 0);
  std::vector<const PostsolveRecord *> recs;
  for (const PostsolveRecord *r = pd->postsolve_stack; r; r = r->next) recs.insert(recs.begin(), r);
  std::vector<int32_t> kinds;
  for (const PostsolveRecord *r : recs) kinds.push_back(r->kind);
  // Factored: the closing record, then one per defining row (two columns of
  // the factor); the diagonal item's 42, then its linear part's 40; the
  // linear item's 39; the constant -4 of the first cone last.
  ASSERT_EQ(kinds, (std::vector<int32_t>{29, 29, 29, 42, 40, 39, 41}));
  EXPECT_EQ(recs[0]->index, -1);
  EXPECT_EQ(recs[0]->ind[0], 0);
  // Each defining row sum_k L_kj x_k - y = 0 lists its problem columns with
  // their coefficients: x'Qx = sum over the rows of (row's part)^2.
  for (double px : {1.0, -2.0})
    for (double py : {0.5, 3.0}) {
      double sq = 0.0;
      for (int r = 1; r <= 2; ++r) {
        double a = 0.0;
        for (int32_t e = 0; e < recs[r]->count; ++e) a += recs[r]->val[e] * (recs[r]->ind[e] == 0 ? px : py);
        EXPECT_EQ(recs[r]->index, r - 1);
        sq += a * a;
      }
      EXPECT_NEAR(sq, px * px + px * py + py * py, 1e-12);
    }
  // 42: u through its scaled column (sqrt 2), v itself, z itself.
  const PostsolveRecord *d = recs[3];
  EXPECT_EQ(d->index, 1);
  ASSERT_EQ(d->count, 3);
  EXPECT_EQ(d->ind[0], 2);
  EXPECT_DOUBLE_EQ(d->val[0], std::sqrt(2.0));
  EXPECT_GE(d->ind[1], 6);
  EXPECT_EQ(d->ind[2], 3);
  EXPECT_EQ(d->ind[3], 3);
  EXPECT_EQ(d->ind[4], 4);
  EXPECT_EQ(d->ind[5], 4);
  // 40: the first rotated row, then z with a/h.
  const double h = std::pow(15.0, 0.25);
  EXPECT_EQ(recs[4]->count, 1);
  EXPECT_EQ(sense[recs[4]->ind[0]], 'E');
  EXPECT_DOUBLE_EQ(rhs[recs[4]->ind[0]], (h * h + 5) / (2 * h));
  EXPECT_EQ(recs[4]->ind[1], 4);
  EXPECT_DOUBLE_EQ(recs[4]->val[1], 3 / h);
  // 39: the 'L' row z <= 2.
  EXPECT_EQ(recs[5]->index, 2);
  EXPECT_EQ(sense[recs[5]->ind[0]], 'L');
  EXPECT_EQ(recs[5]->ind[1], 4);
  EXPECT_EQ(recs[5]->val[1], 1.0);
  EXPECT_EQ(recs[5]->value1, 2.0);
  // 41: the first cone's constant -4 (no head).
  EXPECT_EQ(recs[6]->index, -2100000000);
  EXPECT_EQ(recs[6]->ind[0], 0);
  EXPECT_EQ(recs[6]->value1, -4.0);
  EXPECT_EQ(recs[6]->val[0], 2.0);
  // Without duals nothing is pushed.
  presolve_pool_release(pd.get());
  ASSERT_EQ(run(true, 0), 0);
  ASSERT_EQ(convert(), 0);
  EXPECT_EQ(pd->postsolve_stack, nullptr);
}

// The conversion states each constraint exactly: with the new columns solved
// from their rows at any point x, sum members^2 + f - head^2 of an item's
// cone equals the item's activity minus its right-hand side. Checked on the
// original constraints at a few points, for every form of the rotated rows.
TEST_F(SocpConvertTest, ConesRestateTheConstraintsAtAnyPoint) {
  const Col f{-kInf, kInf}, nn{0, kInf};
  const std::vector<Constr> rows = {
      {{{0, 0, 1}, {1, 0, 1}, {1, 1, 2}}, {}, 'L', 4},          // factored
      {{{0, 0, 1}, {1, 1, 1}, {3, 2, -2}}, {}, 'L', 0},         // x'x <= 2yz
      {{{2, 2, 2}, {3, 3, 1}}, {{4, 3.0}, {0, -1.0}}, 'L', 5},  // diagonal, rotated
      {{{4, 4, 3}}, {{1, 0.5}}, 'L', 0},                        // b = 0
      {{{0, 0, 1}, {4, 4, -1}}, {}, 'L', 0}};                   // pure cone, x copied
  model({f, f, nn, nn, nn}, rows);
  for (int32_t p1100 : {0, 1, 2, 3}) {
    SCOPED_TRACE(p1100);
    pd->p1100 = p1100;  // the counts of the second-row form are the set-up's
    ASSERT_EQ(run(true, 0), 0);
    ASSERT_EQ(convert(1.0, p1100), 0);
    const int32_t n = pd->col_count, m = pd->row_count, n0 = P()->data->ncols;
    // Rows of the working problem as (column, value) lists.
    std::vector<std::vector<std::pair<int32_t, double>>> row_of(static_cast<size_t>(m));
    for (int32_t j = 0; j < n; ++j)
      for (int64_t q = beg[j]; q < end[j]; ++q) row_of[static_cast<size_t>(ind[q])].push_back({j, val[q]});
    for (const std::vector<double> &x0 : {std::vector<double>{1, 2, 0.5, 3, 1}, {-1.5, 0.25, 2, 0.1, 4}}) {
      std::vector<double> v(static_cast<size_t>(n), 0.0);
      std::vector<bool> known(static_cast<size_t>(n), false);
      for (int32_t j = 0; j < n0; ++j) v[j] = x0[j], known[j] = true;
      // Each new column from the first of its rows whose other columns are
      // known.
      for (int32_t j = n0; j < n; ++j)
        for (int64_t q = beg[j]; q < end[j] && !known[j]; ++q) {
          double s = rhs[ind[q]];
          bool ok = true;
          for (const auto &[k, a] : row_of[ind[q]])
            if (k != j) ok = ok && known[k], s -= a * v[k];
          if (ok) v[j] = s / val[q], known[j] = true;
        }
      for (int32_t j = 0; j < n; ++j) ASSERT_TRUE(known[j]) << j;
      for (size_t i = 0; i < rows.size(); ++i) {
        double act = -rows[i].rhs;
        for (const Term &t : rows[i].quad) act += t.val * x0[t.row] * x0[t.col];
        for (const auto &[k, a] : rows[i].lin) act += a * x0[k];
        double res = cones->constants[i];
        for (int32_t y : cone(static_cast<int32_t>(i))) res += y < 0 ? -v[-y - 1] * v[-y - 1] : v[y] * v[y];
        EXPECT_NEAR(res, act, 1e-9 * (1 + std::fabs(act))) << "constraint " << i;
      }
    }
  }
}

// No cone left: the lists stay as they were, unless they are to be rebuilt
// over the reduced columns even when empty.
TEST_F(SocpConvertTest, RemapWithNoConeLeft) {
  const Col f{-kInf, kInf}, nn{0, kInf};
  model({f, nn}, {{{{0, 0, 1}, {1, 1, -1}}}});
  for (int keep : {0, 1}) {
    SCOPED_TRACE(keep);
    ASSERT_EQ(run(true, 0), 0);
    ASSERT_EQ(convert(), 0);
    std::vector<int32_t> map = {-1, -1};
    ASSERT_EQ(socp_presolve_remap_cones(cones, map.data(), 1, 1e-6, 1, keep, nullptr), 0);
    EXPECT_EQ(cones->reduced_count, 0);
    EXPECT_EQ(cones->status[0], -1);
    EXPECT_EQ(cones->col_total, keep ? 1 : 2);
    EXPECT_EQ(cones->col_count[0], keep ? 0 : 1);
  }
}

// Fixed columns leave their squares in the constants: a member's adds, a
// head's subtracts; once fixed a column is in no cone, also for the remap.
TEST_F(SocpConvertTest, FixedColumnsMoveIntoTheConstants) {
  const Col f{-kInf, kInf}, nn{0, kInf};
  model({f, f, nn}, {{{{0, 0, 1}, {1, 1, 1}, {2, 2, -1}}}});
  ASSERT_EQ(run(true, 0), 0);
  ASSERT_EQ(convert(), 0);
  presolve_cones_fix_column(cones, 0, 2.0);
  presolve_cones_fix_column(cones, 0, 2.0);
  EXPECT_DOUBLE_EQ(cones->constants[0], 4.0);
  presolve_cones_fix_column(cones, 2, 3.0);
  EXPECT_DOUBLE_EQ(cones->constants[0], -5.0);
  // y^2 <= 5 is left: the cone keeps its member and (no head) its constant.
  std::vector<int32_t> map = {0, 1, 2};
  ASSERT_EQ(socp_presolve_remap_cones(cones, map.data(), 3, 1e-6, 1, 0, nullptr), 0);
  ASSERT_EQ(cones->reduced_count, 1);
  EXPECT_EQ(cones->col_count[0], 0);
  EXPECT_EQ(cones->col_count[1], 1);
  EXPECT_EQ(cones->col_count[2], 0);
  EXPECT_DOUBLE_EQ(cones->constants[0], -5.0);
}

// Memory running out at any allocation: 1001 and no cones left (the
// sanitizers see the rest).
TEST_F(SocpConvertTest, EveryAllocationFailureAnswers1001) {
  const Col f{-kInf, kInf};
  model({f, f, f, f, f}, {{{{0, 0, 1}, {1, 0, 1}, {1, 1, 1}}, {}, 'L', 4},
                          {{{2, 2, 2}, {3, 3, 1}}, {{4, 3.0}}, 'L', 5}});
  ASSERT_EQ(run(true, 1), 0);
  bool done = false;
  for (int64_t n = 1; n < 200 && !done; ++n) {
    SCOPED_TRACE(n);
    ASSERT_EQ(load(1.0, 0), 0);
    FailAllocation fail(n);
    const int st = socp_presolve_convert(pd.get(), set, nullptr, &cones);
    done = !fail.fired();
    if (done) {
      EXPECT_EQ(st, 0);
    } else {
      EXPECT_EQ(st, ZRVERR_NO_MEMORY);
      EXPECT_EQ(cones, nullptr);
    }
  }
  EXPECT_TRUE(done);
}

// The cones over the reduced columns: a cone that kept nothing goes (with
// primal reductions), the rest are renumbered with their columns; a cone
// without head and with a positive constant has no point.
TEST_F(SocpConvertTest, RemapOverTheReducedColumns) {
  const Col f{-kInf, kInf}, nn{0, kInf};
  // Cone 0 {t; x, y}; cone 1 {s; copy of x}; cone 2: x^2 + y^2 <= -1, no head.
  model({f, f, nn, nn}, {{{{0, 0, 1}, {1, 1, 1}, {2, 2, -1}}},
                         {{{0, 0, 1}, {3, 3, -1}}},
                         {{{0, 0, 1}, {1, 1, 1}}, {}, 'L', -1}});
  struct Case {
    const char *what;
    bool primal;
    int status;
    int32_t left;
  } cases[] = {{"primal", true, ZRVERR_PRESOLVE_INFEASIBLE, 0}, {"dual only", false, 0, 3}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_EQ(run(true, 0), 0);
    ASSERT_EQ(convert(), 0);
    ASSERT_EQ(cones->cone_count, 3);
    // x (0) removed, y -> 0, t -> 1, s (3) removed, the copy of x fixed; the
    // new columns of cone 2 stay.
    std::vector<int32_t> map(static_cast<size_t>(pd->col_count), -1);
    map[1] = 0, map[2] = 1;
    for (int32_t j = 5; j < pd->col_count; ++j) map[j] = j - 3;
    cones->col_count[4] = -cones->col_count[4];
    int32_t off = 0;
    EXPECT_EQ(socp_presolve_remap_cones(cones, map.data(), pd->col_count - 3, 1e-6, k.primal, 0, &off), k.status);
    EXPECT_EQ(off, k.status ? 1 : 0);
    if (k.status) continue;
    EXPECT_EQ(cones->reduced_count, k.left);
    EXPECT_EQ(cones->status[1], 1);  // empty, but kept without primal reductions
    auto entries = [&](int32_t r) {
      return std::vector<int32_t>(cones->entries + cones->col_start[r],
                                  cones->entries + cones->col_start[r] + cones->col_count[r]);
    };
    // y and t in cone 0; cone 2 holds copies of x and y (both taken).
    EXPECT_EQ(entries(0), std::vector<int32_t>{0});
    EXPECT_EQ(entries(1), std::vector<int32_t>{-1});
    EXPECT_EQ(entries(2), std::vector<int32_t>{2});
    EXPECT_DOUBLE_EQ(cones->constants[2], 1.0);
  }
  // With primal reductions and a satisfiable constant: the empty cone goes
  // and the last one moves up.
  cones->status[0] = 0;
  ASSERT_EQ(convert(), 0);
  cones->constants[2] = -1.0;
  std::vector<int32_t> map(static_cast<size_t>(pd->col_count), -1);
  map[1] = 0, map[2] = 1;
  for (int32_t j = 5; j < pd->col_count; ++j) map[j] = j - 3;
  cones->col_count[4] = -cones->col_count[4];
  ASSERT_EQ(socp_presolve_remap_cones(cones, map.data(), pd->col_count - 3, 1e-6, 1, 0, nullptr), 0);
  EXPECT_EQ(cones->reduced_count, 2);
  EXPECT_EQ(cones->status[1], -1);
  EXPECT_EQ(cones->status[2], 1);
  EXPECT_EQ(cones->removed_count, 1);
  EXPECT_DOUBLE_EQ(cones->constants[1], -1.0);
  EXPECT_EQ(cones->col_start[pd->col_count - 3], cones->col_start[0] + 4);
}

// Room that does not match the counts is refused before anything is
// written past it.
TEST_F(SocpConvertTest, RoomShortOfTheCountsIsRefused) {
  const Col f{-kInf, kInf};
  model({f, f}, {{{{0, 0, 2}, {1, 1, 3}}, {}, 'L', 4}});
  ASSERT_EQ(run(), 0);
  ASSERT_EQ(set->added_cols, 2);
  set->added_cols = 1;
  set->added_rows = 1;
  EXPECT_EQ(convert(), ZRVERR_UNSUPPORTED);
  EXPECT_EQ(cones, nullptr);
}

// Bounds the cones give: one cone of a single column becomes bounds of that
// column (the record names the cone), a head cannot be negative, and cones
// left without columns go, or prove the problem infeasible.
TEST_F(SocpConvertTest, ConesGiveBoundsAndLeave) {
  const Col f{-kInf, kInf}, nn{0, kInf};
  const double eps = 1e-6;
  struct Case {
    const char *what;
    std::vector<Col> cols;
    std::vector<Constr> items;
    int status;
    std::vector<Col> bounds;  // afterwards
    int32_t record;           // kind of the newest record, 0 for none
    int32_t removed;          // cones removed
  };
  const Case cases[] = {
      {"x in [1, 3], x^2 <= 4: only the upper bound falls", {{1, 3}}, {{{{0, 0, 1}}, {}, 'L', 4}}, 0, {{1, 2}},
       PSR_CONE_PART_NEGATIVE, 1},
      {"x in [-5, 5], x^2 <= 4: both bounds move", {{-5, 5}}, {{{{0, 0, 1}}, {}, 'L', 4}}, 0, {{-2, 2}},
       PSR_CONE_PART_WHOLE, 1},
      {"x in [-3, 1], x^2 <= 4: only the lower bound rises", {{-3, 1}}, {{{{0, 0, 1}}, {}, 'L', 4}}, 0, {{-2, 1}},
       PSR_CONE_PART_POSITIVE, 1},
      {"t >= 0, t^2 >= 9: the head alone rises to 3", {nn}, {{{{0, 0, -1}}, {}, 'L', -9}}, 0, {{3, kInf}},
       PSR_CONE_PART_POSITIVE, 1},
      {"x in [3, 5], x^2 <= 4 has no point", {{3, 5}}, {{{{0, 0, 1}}, {}, 'L', 4}}, ZRVERR_PRESOLVE_INFEASIBLE, {}, 0,
       0},
      {"x^2 + y^2 <= t^2 with room keeps its cone", {f, f, {0, 5}}, {{{{0, 0, 1}, {1, 1, 1}, {2, 2, -1}}}}, 0,
       {{-kInf, kInf}, {-kInf, kInf}, {0, 5}}, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ZRVfreeprob(env, &lp);
    int created = 0;
    lp = ZRVcreateprob(env, &created, "q");
    model(c.cols, c.items);
    ASSERT_EQ(run(), 0);
    ASSERT_EQ(convert(), 0);
    std::vector<int32_t> col_active(pd->col_count, 0), row_active(pd->row_count + 1, 0);
    pd->col_active = col_active.data();
    pd->row_active = row_active.data();
    pd->feas_tol = eps;
    pd->cone_data = cones;
    const PostsolveRecord *before = pd->postsolve_stack;
    const int st = socp_presolve_cone_bounds(nullptr, pd.get(), pd->col_lb, pd->col_ub);
    // The counts live in this iteration only.
    pd->cone_data = nullptr;
    pd->col_active = nullptr;
    pd->row_active = nullptr;
    ASSERT_EQ(st, c.status);
    if (st) continue;
    for (size_t j = 0; j < c.bounds.size(); ++j) {
      EXPECT_DOUBLE_EQ(lb[j], c.bounds[j].lb) << j;
      EXPECT_DOUBLE_EQ(ub[j], c.bounds[j].ub) << j;
    }
    const PostsolveRecord *top = pd->postsolve_stack;
    if (c.record) {
      // The single-entry record lies under the bounds' own records.
      while (top && (top->kind == PSR_CONE_BOUND_LOWER || top->kind == PSR_CONE_BOUND_UPPER)) top = top->next;
      ASSERT_NE(top, nullptr);
      EXPECT_EQ(top->kind, c.record);
      ASSERT_EQ(top->count, 1);
      EXPECT_EQ(top->ind[0], 0);
    } else {
      EXPECT_EQ(top, before);
    }
    EXPECT_EQ(cones->removed_count, c.removed);
    EXPECT_EQ(cones->active_count, 1 - c.removed);
    // A column of a removed cone lies in no cone any more.
    for (int32_t j = 0; j < static_cast<int32_t>(c.cols.size()); ++j)
      EXPECT_EQ(presolve_cones_column_free(cones, j), c.removed) << j;
  }
}

// Hand-solved convex problems with quadratic constraints, solved by the
// barrier through their cone form: the optimum, and the point checked on
// the original data.
// The presolve of quadratic constraints turning them into cones inside its
// working problem (on) or building the reduced problem in cone form at once
// (off), set through the environment's hidden parameter for the scope's life.
struct ConesInPresolve {
  ConesInPresolve(ZRVENVptr e, bool on) : env(e) {
    EXPECT_EQ(ZRVgetintparam(env, kParamQcpConesInPresolve.number, &before), 0);
    EXPECT_EQ(ZRVsetintparam(env, kParamQcpConesInPresolve.number, on ? 1 : 0), 0);
  }
  ~ConesInPresolve() { ZRVsetintparam(env, kParamQcpConesInPresolve.number, before); }
  ZRVENVptr env;
  int before = 0;
};

class QcpSolveTest : public QcpSetTest {
 protected:
  // Largest violation of the rows, bounds and quadratic constraints at x.
  double violation(const std::vector<double> &x) {
    const Problem *p = P();
    const LpData *d = p->data;
    double v = 0;
    for (int j = 0; j < d->ncols; ++j) v = std::max({v, d->lb[j] - x[j], x[j] - d->ub[j]});
    for (int i = 0; i < d->nrows; ++i) {
      double a = 0;
      for (int j = 0; j < d->ncols; ++j)
        for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k)
          if (d->matind[k] == i) a += d->matval[k] * x[j];
      const double r = d->rhs[i];
      v = std::max(v, d->sense[i] == 'L' ? a - r : d->sense[i] == 'G' ? r - a : std::fabs(a - r));
    }
    const QuadConstrData *qd = lp_qc_data(p);
    for (int32_t k = 0; qd && k < qd->count; ++k) {
      const QuadConstr *c = qd->constraints[k];
      const double a = qc_activity_at(c, x.data(), nullptr);
      v = std::max(v, c->sense == 'L' ? a - c->rhs : c->rhs - a);
    }
    return v;
  }
  void rows(const std::vector<std::vector<double>> &a, const std::string &sense, const std::vector<double> &rhs) {
    for (size_t i = 0; i < a.size(); ++i) {
      std::vector<int> ind;
      std::vector<double> val;
      for (size_t j = 0; j < a[i].size(); ++j)
        if (a[i][j] != 0) ind.push_back(static_cast<int>(j)), val.push_back(a[i][j]);
      int beg = 0;
      double r = rhs[i];
      char s = sense[i];
      // Named apart from the quadratic constraints "c1", ...
      std::string name = "r" + std::to_string(i + 1);
      char *names[1] = {name.data()};
      ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &r, &s, &beg, ind.data(), val.data(),
                           nullptr, names),
                0);
    }
  }
  // The cone form of the items collected last, freed with it.
  struct ConeForm {
    Environment *env = nullptr;
    Problem *red = nullptr;
    void *map = nullptr;
    ~ConeForm() {
      if (env) lp_free(env, &red);
      mem_free(&map);
    }
  };
  int cone_form(ConeForm &f, int primal = 1, int shift = 1) {
    f.env = E();
    return qcp_cone_problem_build(E(), P(), set, 0, primal, shift, &f.red, &f.map);
  }
  // The run ended optimal at the hand-solved optimum with a point that holds
  // on the model's own data.
  void expect_optimum(double optimum) {
    EXPECT_EQ(ZRVgetstat(env, lp), 1);
    double obj = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, optimum, 1e-6 * std::max(1.0, std::fabs(optimum)));
    std::vector<double> x(ZRVgetnumcols(env, lp));
    ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
    EXPECT_LT(violation(x), 1e-6);
  }
  // The KKT conditions of the answer on the caller's model, to tol:
  // stationarity with the quadratic constraints' dual vectors, each vector
  // along its constraint's gradient with the sign of its sense and
  // complementary to its slack, reduced costs only at bounds.
  void check(double tol) {
    const Problem *p = P();
    const LpData *d = p->data;
    const int n = d->ncols, m = d->nrows;
    std::vector<double> x(n), pi(m + 1), dj(n);
    ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, n - 1), 0);
    if (m) {
      ASSERT_EQ(ZRVgetpi(env, lp, pi.data(), 0, m - 1), 0);
    }
    ASSERT_EQ(ZRVgetdj(env, lp, dj.data(), 0, n - 1), 0);
    std::vector<double> r(n);
    for (int j = 0; j < n; ++j) {
      r[j] = d->obj[j] - dj[j];
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) r[j] -= d->matval[k] * pi[d->matind[k]];
      for (int i = 0; i < n; ++i) {
        double q = 0;
        if (ZRVgetqpcoef(env, lp, i, j, &q) == 0) r[j] += q * x[i];
      }
    }
    const double s = ZRVgetobjsen(env, lp);
    const QuadConstrData *qd = lp_qc_data(p);
    std::vector<double> qslack(qd->count);
    ASSERT_EQ(ZRVgetqconstrslack(env, lp, qslack.data(), 0, qd->count - 1), 0);
    for (int32_t k = 0; k < qd->count; ++k) {
      int count = 0, surplus = 0;
      std::vector<int> ind(n);
      std::vector<double> val(n);
      ASSERT_EQ(ZRVgetqconstrdslack(env, lp, k, &count, ind.data(), val.data(), n, &surplus), 0);
      std::vector<double> dk(n, 0.0), grad(n, 0.0);
      for (int t = 0; t < count; ++t) dk[ind[t]] = val[t] * s;  // the query gives it times the sense
      const QuadConstr *c = qd->constraints[k];
      for (int32_t t = 0; t < c->lin_count; ++t) grad[c->lin_ind[t]] += c->lin_val[t];
      for (int64_t t = 0; t < c->quad_count; ++t) {
        grad[c->quad_row[t]] += c->quad_val[t] * x[c->quad_col[t]];
        grad[c->quad_col[t]] += c->quad_val[t] * x[c->quad_row[t]];
      }
      double lambda = 0, gg = 0;
      for (int j = 0; j < n; ++j) lambda += dk[j] * grad[j], gg += grad[j] * grad[j];
      lambda = gg > 0 ? lambda / gg : 0;
      for (int j = 0; j < n; ++j) {
        r[j] -= dk[j];
        // Along the gradient as closely as the square root of the run's
        // complementarity allows.
        EXPECT_NEAR(dk[j], lambda * grad[j], 10 * tol) << "constraint " << k << " column " << j;
      }
      EXPECT_LE((c->sense == 'G' ? -s : s) * lambda, tol) << k;  // the sign of its sense
      EXPECT_NEAR(lambda * qslack[k], 0.0, tol) << k;        // complementary
    }
    for (int j = 0; j < n; ++j) EXPECT_NEAR(r[j], 0.0, tol) << "column " << j;
    // Reduced costs only where a bound holds.
    for (int j = 0; j < n; ++j)
      if (x[j] - d->lb[j] > 1e-4 && d->ub[j] - x[j] > 1e-4) EXPECT_NEAR(dj[j], 0.0, tol) << j;
  }
  void fresh() {
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "q");
  }
  void objective(const std::vector<double> &c) {
    std::vector<int> ind;
    for (size_t j = 0; j < c.size(); ++j) ind.push_back(static_cast<int>(j));
    ASSERT_EQ(ZRVchgobj(env, lp, static_cast<int>(c.size()), ind.data(), const_cast<double *>(c.data())), 0);
  }
};

// A hand-solved model: how to build it and its optimum.
struct SolvedCase {
  const char *what;
  std::function<void()> make;
  double optimum;
};

TEST_F(QcpSolveTest, HandSolvedModels) {
  const Col f{-kInf, kInf}, nn{0, kInf};
  using Case = SolvedCase;
  const Case cases[] = {
      {"ball with linear terms: min x + y, x^2 + y^2 + x - x <= 2",
       [&] {
         model({f, f}, {{{{0, 0, 1}, {1, 1, 1}}, {}, 'L', 2}});
         objective({1, 1});
       },
       -2.0},
      {"ball with a linear part: min y, x^2 + y^2 - 2x <= 3 (centre (1, 0), radius 2)",
       [&] {
         model({f, f}, {{{{0, 0, 1}, {1, 1, 1}}, {{0, -2.0}}, 'L', 3}});
         objective({0, 1});
       },
       -2.0},
      {"off-diagonal risk limit: min -x - y, x^2 + xy + y^2 <= 3",
       [&] {
         model({f, f}, {{{{0, 0, 1}, {1, 0, 1}, {1, 1, 1}}, {}, 'L', 3}});
         objective({-1, -1});
       },
       -2.0},
      {"rotated cone: min y + z, x1^2 + x2^2 <= 2yz, x1 = x2 = 1",
       [&] {
         model({f, f, nn, nn}, {{{{0, 0, 1}, {1, 1, 1}, {3, 2, -2}}, {}, 'L', 0}});
         rows({{1, 0, 0, 0}, {0, 1, 0, 0}}, "EE", {1, 1});
         objective({0, 0, 1, 1});
       },
       2.0},
      {"quadratic objective: min x^2 + y^2, x + y >= 2, x^2 <= 4",
       [&] {
         model({f, f}, {{{{0, 0, 1}}, {}, 'L', 4}});
         rows({{1, 1}}, "G", {2});
         const double q[2] = {2.0, 2.0};
         ASSERT_EQ(ZRVcopyqpsep(env, lp, const_cast<double *>(q)), 0);
       },
       2.0},
      {"a column [3, inf) outside the cones: min w + x + y, x^2 + y^2 <= 2",
       [&] {
         model({f, f, {3, kInf}}, {{{{0, 0, 1}, {1, 1, 1}}, {}, 'L', 2}});
         objective({1, 1, 1});
       },
       1.0},
      {"columns outside the cones: min x + y + w - 2v, x^2 + y^2 <= 2, w >= 3, v <= 4, w + v <= 10",
       [&] {
         model({f, f, {3, kInf}, {-kInf, 4}}, {{{{0, 0, 1}, {1, 1, 1}}, {}, 'L', 2}});
         rows({{0, 0, 1, 1}}, "L", {10});
         objective({1, 1, 1, -2});
       },
       -7.0},
      {"a one-term constraint is a bound: min y - x, 2x^2 <= 8, x in [1, 3], y - x >= -5",
       [&] {
         model({{1, 3}, f}, {{{{0, 0, 2}}, {}, 'L', 8}});
         rows({{-1, 1}}, "G", {-5});
         objective({-1, 1});
       },
       -5.0},
      {"a cone whose member is fixed at 0: min t, x^2 - t^2 <= -4, x = 0",
       [&] {
         model({{0, 0}, nn}, {{{{0, 0, 1}, {1, 1, -1}}, {}, 'L', -4}});
         objective({0, 1});
       },
       2.0},
      {"the same bound alone, no cone left: max x, x^2 <= 9",
       [&] {
         model({f}, {{{{0, 0, 1}}, {}, 'L', 9}});
         objective({1});
         ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
       },
       3.0},
      {"a concave objective maximised: max x + y - x^2 - y^2, x^2 + y^2 <= 1",
       [&] {
         model({f, f}, {{{{0, 0, 1}, {1, 1, 1}}, {}, 'L', 1}});
         objective({1, 1});
         const double q[2] = {-2.0, -2.0};
         ASSERT_EQ(ZRVcopyqpsep(env, lp, const_cast<double *>(q)), 0);
         ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
       },
       0.5},
      // Presolve would substitute x out of its only row, or fix x at 3 and
      // drop it: a cone's columns stay, or hand their squares to its
      // constant.
      {"a free cone member in one row: min t, x^2 + y^2 - t^2 <= 0, x + y = 2",
       [&] {
         model({f, f, nn}, {{{{0, 0, 1}, {1, 1, 1}, {2, 2, -1}}, {}, 'L', 0}});
         rows({{1, 1, 0}}, "E", {2});
         objective({0, 0, 1});
       },
       std::sqrt(2.0)},
      {"a cone member fixed by a row: min 2t + y, x^2 + y^2 - t^2 <= 0, x = 3",
       [&] {
         model({f, f, nn}, {{{{0, 0, 1}, {1, 1, 1}, {2, 2, -1}}, {}, 'L', 0}});
         rows({{1, 0, 0}}, "E", {3});
         objective({0, 1, 2});
       },
       // 2 sqrt(9 + y^2) + y is least at y = -sqrt(3).
       3.0 * std::sqrt(3.0)},
      {"maximisation: max x + 2y, x^2 + y^2 <= 5, x in [0, 10]",
       [&] {
         model({{0, 10}, f}, {{{{0, 0, 1}, {1, 1, 1}}, {}, 'L', 5}});
         objective({1, 2});
         ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
       },
       5.0},
  };
  for (const Case &c : cases) {
    for (int inside : {0, 1})
    for (int preind : {1, 0})
      for (int reduce : {0, 1, 2, 3})
        for (int hybrid : {0, 1}) {
          SCOPED_TRACE(std::string(c.what) + " preind " + std::to_string(preind) + " reduce " +
                       std::to_string(reduce) + (hybrid ? " hybbaropt" : " baropt") +
                       (inside ? " cones in the working problem" : ""));
          ConesInPresolve scope(env, inside != 0);
          ZRVfreeprob(env, &lp);
          int st = 0;
          lp = ZRVcreateprob(env, &st, "q");
          c.make();
          ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, preind), 0);
          ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_REDUCE, reduce), 0);
          ASSERT_EQ(hybrid ? ZRVhybbaropt(env, lp, 'n') : ZRVbaropt(env, lp), 0) << errors;
          expect_optimum(c.optimum);
          // Where the answer has the quadratic constraints' dual vectors
          // they hold on the model as closely as the barrier's default
          // completion tolerance of 1e-7 allows: its square root, the angle
          // by which an interior answer's cone duals may miss the gradients.
          // A quadratic objective becomes a cone of its own, whose dual
          // misses Qx by that much: the way back with the cones inside
          // presolve keeps those duals.
          int count = 0, surplus = 0;
          const int query = ZRVgetqconstrdslack(env, lp, 0, &count, nullptr, nullptr, 0, &surplus);
          const bool have = query == 0 || query == ZRVERR_ARRAY_TOO_SHORT;
          if (inside && ZRVgetnumqpnz(env, lp) > 0) EXPECT_TRUE(have);
          if (have) check(3e-4 * std::max(1.0, std::fabs(c.optimum)));
          // The constraint and the problem are as the caller left them.
          EXPECT_EQ(ZRVgetnumqconstrs(env, lp), 1);
          if (preind != 1 || reduce != 3 || hybrid) continue;
          // The LP and MPS copies read back give the same optimum.
          for (const char *ext : {".lp", ".mps"}) {
            SCOPED_TRACE(ext);
            const std::string path = test_tmp_path(std::string("qcp_solve") + ext);
            ASSERT_EQ(ZRVwriteprob(env, lp, path.c_str(), nullptr), 0) << errors;
            ZRVLPptr copy = ZRVcreateprob(env, &st, "copy");
            ASSERT_EQ(ZRVreadcopyprob(env, copy, path.c_str(), nullptr), 0) << errors;
            std::remove(path.c_str());
            // The MPS file holds a maximisation as the minimisation of the
            // negated objective.
            const double flip = ZRVgetobjsen(env, copy) == ZRVgetobjsen(env, lp) ? 1.0 : -1.0;
            ASSERT_EQ(ZRVbaropt(env, copy), 0) << errors;
            double copy_obj = 0;
            ASSERT_EQ(ZRVgetobjval(env, copy, &copy_obj), 0);
            copy_obj *= flip;
            EXPECT_NEAR(copy_obj, c.optimum, 1e-6 * std::max(1.0, std::fabs(c.optimum)));
            ZRVfreeprob(env, &copy);
          }
        }
  }
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_REDUCE, 3), 0);
}

// Cones whose bounds leave them almost no slack, around heads with tiny
// upper bounds: fixing the first cone's member at 0 and the second's head
// at its bound would break the row that ties the two (10 m = h), so
// presolve must keep the cones: min -1e6 m, m^2 <= t^2, u^2 <= h^2,
// 10 m - h = 0, m, t in [0, 1.2e-7], h in [0, 1.2e-6], whose optimum
// m = 1.2e-7 gives -0.12.
TEST_F(QcpSolveTest, ConesWithoutSlackTiedByARowKeepTheirPoints) {
  for (int reduce : {1, 3}) {
    SCOPED_TRACE(reduce);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "q");
    model({{0, 1.2e-7}, {0, 1.2e-7}, {-kInf, kInf}, {0, 1.2e-6}},
          {{{{0, 0, 1}, {1, 1, -1}}, {}, 'L', 0}, {{{2, 2, 1}, {3, 3, -1}}, {}, 'L', 0}});
    rows({{10, 0, 0, -1}}, "E", {0});
    objective({-1e6, 0, 0, 0});
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_REDUCE, reduce), 0);
    ASSERT_EQ(ZRVbaropt(env, lp), 0) << errors;
    expect_optimum(-0.12);
  }
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_REDUCE, 3), 0);
}

// A column outside the cones with a finite lower bound is shifted onto 0
// (an infinite upper bound stays infinite, with no bound row), one with only
// an upper bound is reflected (the objective's constant takes c*U); neither
// needs a cone of its own.
TEST_F(QcpSolveTest, ColumnsOutsideTheConesAreShiftedOrReflected) {
  model({{-kInf, kInf}, {-kInf, kInf}, {3, kInf}, {-kInf, 4}}, {{{{0, 0, 1}, {1, 1, 1}}, {}, 'L', 2}});
  rows({{0, 0, 1, 1}}, "L", {10});
  objective({0, 0, 1, 2});
  ASSERT_EQ(lp_flush_pending(E(), P()), 0);
  ASSERT_EQ(run(), 0);
  ConeForm form[2];
  for (int shift : {0, 1}) ASSERT_EQ(cone_form(form[shift], 1, shift), 0);
  Problem *red[2] = {form[0].red, form[1].red};
  const LpData *rd = red[1]->data;
  EXPECT_EQ(rd->lb[2], 0.0);
  EXPECT_GE(rd->ub[2], kInf);
  EXPECT_EQ(rd->lb[3], 0.0);
  EXPECT_GE(rd->ub[3], kInf);
  EXPECT_EQ(rd->obj[2], 1.0);
  EXPECT_EQ(rd->obj[3], -2.0);
  EXPECT_DOUBLE_EQ(rd->objoffset, 3.0 + 8.0);
  EXPECT_DOUBLE_EQ(rd->rhs[0], 10.0 - 3.0 - 4.0);
  for (int64_t k = rd->matbeg[3]; k < rd->matbeg[3] + rd->matcnt[3]; ++k)
    if (rd->matind[k] == 0) EXPECT_EQ(rd->matval[k], -1.0);
  // Without the shift each column needs a bound row and a cone of its own.
  EXPECT_EQ(red[1]->data->nrows + 2, red[0]->data->nrows);
  EXPECT_EQ(lp_qc_data(red[1])->count + 2, lp_qc_data(red[0])->count);
  EXPECT_EQ(red[0]->data->objoffset, 0.0);
  // A finite range wider than the infinity of 1e20 stays a finite bound row.
  fresh();
  model({{-kInf, kInf}, {-5e19, 6e19}}, {{{{0, 0, 1}}, {}, 'L', 4}, {{{0, 0, 1}}, {}, 'L', 9}});
  ASSERT_EQ(run(), 0);
  ConeForm wide_form;
  ASSERT_EQ(cone_form(wide_form), 0);
  const LpData *wide = wide_form.red->data;
  EXPECT_EQ(wide->lb[1], 0.0);
  bool bound_row = false;
  for (int64_t k = wide->matbeg[1]; k < wide->matbeg[1] + wide->matcnt[1]; ++k)
    bound_row |= wide->sense[wide->matind[k]] == 'L' && wide->rhs[wide->matind[k]] == 9.9e19;
  EXPECT_TRUE(bound_row);
}

// Bounds of cone columns become rows: a member [2, 5] two rows and free, a
// head [0, 10] only its upper row; a free column outside the cones gets a
// two-entry cone of its own, named by its number.
TEST_F(QcpSolveTest, BoundsOfConeColumnsAreRows) {
  model({{2, 5}, {-kInf, kInf}, {0, 10}, {-kInf, kInf}}, {{{{0, 0, 1}, {1, 1, 1}, {2, 2, -1}}, {}, 'L', 0}});
  rows({{0, 0, 0, 1}}, "L", {7});
  int idx[4] = {0, 1, 2, 3};
  char n0[] = "x", n1[] = "y", n2[] = "t", n3[] = "u";
  char *col_names[4] = {n0, n1, n2, n3};
  ASSERT_EQ(ZRVchgcolname(env, lp, 4, idx, col_names), 0);
  ASSERT_EQ(lp_flush_pending(E(), P()), 0);
  ASSERT_EQ(run(), 0);
  ASSERT_EQ(set->item_class[0], QCP_CLASS_PURE_CONE);
  ConeForm form;
  ASSERT_EQ(cone_form(form, 1), 0);
  Problem *red = form.red;
  const LpData *rd = red->data;
  auto rows_of = [&](int32_t j) {
    std::vector<std::pair<char, double>> out;
    for (int64_t k = rd->matbeg[j]; k < rd->matbeg[j] + rd->matcnt[j]; ++k)
      if (rd->matind[k] >= 1) out.push_back({rd->sense[rd->matind[k]], rd->rhs[rd->matind[k]]});
    std::sort(out.begin(), out.end());
    return out;
  };
  using R = std::vector<std::pair<char, double>>;
  EXPECT_EQ(rows_of(0), (R{{'G', 2.0}, {'L', 5.0}}));
  EXPECT_LE(rd->lb[0], -kInf);
  EXPECT_GE(rd->ub[0], kInf);
  EXPECT_EQ(rows_of(1), R{});
  EXPECT_EQ(rows_of(2), (R{{'L', 10.0}}));
  EXPECT_EQ(rd->lb[2], 0.0);
  EXPECT_GE(rd->ub[2], kInf);
  EXPECT_EQ(rd->nrows, 4);
  // The problem's names, then the added columns' and rows' by number.
  ASSERT_TRUE(lp_has_colnames(red) && lp_has_rownames(red));
  ASSERT_EQ(rd->ncols, 5);
  const char *want_cols[5] = {"x", "y", "t", "u", "CV0"}, *want_rows[4] = {"r1", "CR0", "CR1", "CR2"};
  for (int32_t j = 0; j < 5; ++j) EXPECT_STREQ(rd->colname[j], want_cols[j]) << j;
  for (int32_t i = 0; i < 4; ++i) EXPECT_STREQ(rd->rowname[i], want_rows[i]) << i;
  const QuadConstrData *qd = lp_qc_data(red);
  ASSERT_NE(qd, nullptr);
  ASSERT_EQ(qd->count, 2);
  EXPECT_STREQ(qc_get_name(E(), red, 0), "c1");
  EXPECT_STREQ(qc_get_name(E(), red, 1), "qc1");
  // The free column's cone: its new head first (-1), the column (+1).
  const QuadConstr *own = qd->constraints[1];
  ASSERT_EQ(own->quad_count, 2);
  std::vector<std::pair<int32_t, double>> terms;
  for (int64_t t = 0; t < own->quad_count; ++t) terms.push_back({own->quad_col[t], own->quad_val[t]});
  std::sort(terms.begin(), terms.end());
  EXPECT_EQ(terms[0], (std::pair<int32_t, double>{3, 1.0}));
  EXPECT_EQ(terms[1], (std::pair<int32_t, double>{4, -1.0}));
}

// MIP mode: every bound stays on its column (a head's lower bound raised to
// 0) and nothing is shifted or reflected, so integer columns keep their
// values; a free column outside the cones still gets a cone of its own. The
// same model in the barrier's form has bound rows and moved columns.
TEST_F(QcpSolveTest, MipModeKeepsBoundsOnTheColumns) {
  // x in [2, 5], y free, head t in [-1e-11, 10] (a head within the
  // tolerance of 0); outside the cones u in [3, inf), v in (-inf, 4], w free.
  model({{2, 5}, {-kInf, kInf}, {-1e-11, 10}, {3, kInf}, {-kInf, 4}, {-kInf, kInf}},
        {{{{0, 0, 1}, {1, 1, 1}, {2, 2, -1}}, {}, 'L', 0}});
  rows({{0, 0, 0, 1, 1, 1}}, "L", {10});
  objective({0, 0, 0, 1, 2, 0});
  int idx[3] = {0, 3, 4};
  char types[3] = {'I', 'I', 'I'};
  ASSERT_EQ(ZRVchgctype(env, lp, 3, idx, types), 0);
  ASSERT_EQ(lp_flush_pending(E(), P()), 0);
  ASSERT_EQ(run(), 0);
  ConeForm mip, barrier;
  ASSERT_EQ(cone_form(mip, 1, QCP_FORM_MIP), 0);
  ASSERT_EQ(cone_form(barrier, 1, QCP_FORM_SHIFT), 0);
  const LpData *md = mip.red->data;
  const double want_lb[6] = {2, -kInf, 0, 3, -kInf, -kInf}, want_ub[6] = {5, kInf, 10, kInf, 4, kInf};
  for (int32_t j = 0; j < 6; ++j) {
    EXPECT_EQ(md->lb[j], want_lb[j]) << j;
    EXPECT_EQ(md->ub[j], want_ub[j]) << j;
    EXPECT_EQ(md->obj[j], j == 3 ? 1.0 : j == 4 ? 2.0 : 0.0) << j;
  }
  // No bound row and no moved column: the model's one row as it was.
  ASSERT_EQ(md->nrows, 1);
  EXPECT_EQ(md->rhs[0], 10.0);
  EXPECT_EQ(md->objoffset, 0.0);
  for (int32_t j = 3; j < 6; ++j) {
    ASSERT_EQ(md->matcnt[j], 1) << j;
    EXPECT_EQ(md->matval[md->matbeg[j]], 1.0) << j;
  }
  const QuadConstrData *qd = lp_qc_data(mip.red);
  ASSERT_NE(qd, nullptr);
  ASSERT_EQ(qd->count, 2);
  EXPECT_STREQ(qc_get_name(E(), mip.red, 1), "qc1");
  ASSERT_EQ(md->ncols, 7);
  EXPECT_EQ(md->lb[6], 0.0);
  // The barrier's form of the same model: x's two bound rows, t's upper
  // one and v's and u's moves.
  const LpData *bd = barrier.red->data;
  EXPECT_EQ(bd->nrows, 1 + 3);
  EXPECT_EQ(bd->lb[0], -kInf);
  EXPECT_DOUBLE_EQ(bd->objoffset, 3.0 + 8.0);
}

// A mixed-integer model solved by hand, through every search over its cone
// form: max 3x + 2y + z + u + v, x^2 + y^2 + z^2 <= 6, u + x <= 6.5, x
// integer in [0.5, 1.7], y integer, u integer in [2, 7], v integer at most
// 3.5. x = 1, so 2y + z over y^2 + z^2 <= 5 is best at y = 2, z = 1; u = 5,
// v = 3: 16. The relaxation (x = 1.7, v = 3.5, ...) is not integral, and
// shifting u or reflecting v at their bounds would move their integral
// points.
TEST_F(QcpSolveTest, MixedIntegerModelThroughItsConeForm) {
  for (int path = 0; path < 4; ++path) {
    const int strategy = path < 3 ? path : 2;
    SCOPED_TRACE(testing::Message() << "strategy " << strategy << (path == 3 ? " branch and cut" : ""));
    fresh();
    model({{0.5, 1.7}, {-kInf, kInf}, {-kInf, kInf}, {2, 7}, {-kInf, 3.5}},
          {{{{0, 0, 1}, {1, 1, 1}, {2, 2, 1}}, {}, 'L', 6}});
    rows({{1, 0, 0, 1, 0}}, "L", {6.5});
    objective({3, 2, 1, 1, 1});
    ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
    int idx[4] = {0, 1, 3, 4};
    char types[4] = {'I', 'I', 'I', 'I'};
    ASSERT_EQ(ZRVchgctype(env, lp, 4, idx, types), 0);
    ASSERT_EQ(ZRVsetintparam(env, kParamConeBranchAndCut.number, path == 3 ? 1 : 0), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIQCPSTRAT, strategy), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
    const int stat = ZRVgetstat(env, lp);
    EXPECT_TRUE(stat == ZRV_MIP_OPTIMAL || stat == ZRV_MIP_OPTIMAL_TOLERANCE) << stat;
    double obj = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, 16.0, 1e-6 * 16.0);
    std::vector<double> x(5);
    ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, 4), 0);
    const double want[5] = {1, 2, 1, 5, 3};
    for (int j = 0; j < 5; ++j) EXPECT_NEAR(x[j], want[j], 1e-5) << j;
    EXPECT_LT(violation(x), 1e-6);
  }
  ASSERT_EQ(ZRVsetintparam(env, kParamConeBranchAndCut.number, 1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIQCPSTRAT, 0), 0);
}

// A cone without head gets a new one, bounded by the square root of its
// constant (x^2 + y^2 <= 9: head <= 3); a positive constant beyond the
// tolerance leaves no point, which primal reductions report at once.
TEST_F(QcpSolveTest, HeadlessConeGetsAHead) {
  for (double b : {9.0, -1.0}) {
    SCOPED_TRACE(b);
    fresh();
    model({{-kInf, kInf}, {-kInf, kInf}}, {{{{0, 0, 1}, {1, 1, 1}}, {}, 'L', b}});
    for (int primal : {1, 0}) {
      ASSERT_EQ(run(primal != 0), 0);
      ConeForm form;
      const int want = b < 0 && primal ? 1117 : 0;
      ASSERT_EQ(cone_form(form, primal), want);
      Problem *red = form.red;
      if (!want && b > 0) {
        const LpData *rd = red->data;
        ASSERT_EQ(rd->ncols, 3);
        ASSERT_EQ(rd->nrows, 1);
        EXPECT_EQ(rd->sense[0], 'L');
        EXPECT_DOUBLE_EQ(rd->rhs[0], 3.0);
        EXPECT_EQ(rd->lb[2], 0.0);
        EXPECT_EQ(rd->matcnt[2], 1);
      }
    }
  }
}

// A one-term constraint q x^2 <= b over a column in no other cone is the
// bound |x| <= sqrt(b/q), or x >= sqrt(b/q) for a head (q < 0), only what
// it tightens, then shifted onto 0 like any column outside the cones: no
// cone is left; none without a point.
TEST_F(QcpSolveTest, OneTermConstraintBecomesABound) {
  struct Case {
    Col col;
    double q, b;
    double lo, up;  // the bounds it leaves, before the shift
    int status;
  } const cases[] = {
      {{1, 3}, 1, 4, 1, 2, 0},       {{-5, 5}, 1, 4, -2, 2, 0},     {{-kInf, kInf}, 2, 8, -2, 2, 0},
      {{-1, 1}, 1, 9, -1, 1, 0},     {{3, 5}, 1, 4, 0, 0, 1117},    {{-kInf, kInf}, 1, -1, 0, 0, 1117},
      // a head alone: -t^2 <= -4 is t >= 2
      {{0, kInf}, -1, -4, 2, kInf, 0}, {{0, 10}, -2, -8, 2, 10, 0}, {{0, 1}, -1, -4, 0, 0, 1117},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.col.lb) + " " + std::to_string(c.col.ub) + " b " + std::to_string(c.b));
    fresh();
    model({c.col}, {{{{0, 0, c.q}}, {}, 'L', c.b}});
    objective({1});
    ASSERT_EQ(lp_flush_pending(E(), P()), 0);
    ASSERT_EQ(run(), 0);
    ConeForm form;
    ASSERT_EQ(cone_form(form, 1), c.status);
    Problem *red = form.red;
    if (!c.status) {
      const LpData *rd = red->data;
      EXPECT_EQ(rd->lb[0], 0.0);
      EXPECT_EQ(rd->ub[0], kInf) << "the upper bound is a row";
      EXPECT_DOUBLE_EQ(rd->objoffset, c.lo);
      ASSERT_EQ(rd->nrows, c.up < kInf ? 1 : 0);
      if (c.up < kInf) EXPECT_DOUBLE_EQ(rd->rhs[0], c.up - c.lo);
      EXPECT_TRUE(!lp_qc_data(red) || lp_qc_data(red)->count == 0);
    }
  }
}

// The objective's cone: s >= x'Qx/2 through t - s/2 = 1/2, t - z = 1, and
// s in the objective with the problem's sense (-1 when maximising the
// concave x - x^2).
TEST_F(QcpSolveTest, ObjectiveConeColumnTakesTheSense) {
  for (int sense : {1, -1}) {
    SCOPED_TRACE(sense);
    fresh();
    model({{-kInf, kInf}}, {});
    objective({1});
    const double q = 2.0 * sense;
    ASSERT_EQ(ZRVcopyqpsep(env, lp, const_cast<double *>(&q)), 0);
    ASSERT_EQ(ZRVchgobjsen(env, lp, sense), 0);
    ASSERT_EQ(lp_flush_pending(E(), P()), 0);
    ASSERT_EQ(run(), 0);
    ASSERT_EQ(set->objective_item, 0);
    ConeForm form;
    ASSERT_EQ(cone_form(form, 1), 0);
    Problem *red = form.red;
    const LpData *rd = red->data;
    // x serves as the cone's member itself; s, t, z follow it.
    ASSERT_EQ(rd->ncols, 4);
    EXPECT_EQ(rd->obj[0], 1.0);
    EXPECT_EQ(rd->obj[1], static_cast<double>(sense));
    EXPECT_EQ(rd->obj[2], 0.0);
    EXPECT_EQ(rd->obj[3], 0.0);
    ASSERT_NE(lp_qc_data(red), nullptr);
    EXPECT_EQ(lp_qc_data(red)->count, 1);
    EXPECT_STREQ(qc_get_name(E(), red, 0), "OBJQPART");
  }
}

// A head's upper bound below 0 is 0 within the tolerance; beyond it the
// cone has no point.
TEST_F(QcpSolveTest, HeadWithANegativeUpperBound) {
  const double eps = 1e-6;
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_EPRHS, eps), 0);
  for (double up : {-0.5 * eps, -2 * eps}) {
    SCOPED_TRACE(up);
    fresh();
    model({{-kInf, kInf}, {-kInf, kInf}, {-1e-11, up}}, {{{{0, 0, 1}, {1, 1, 1}, {2, 2, -1}}, {}, 'L', 0}});
    // Collected as it is (with primal reductions the crossed bounds would
    // fix the head and substitute it).
    ASSERT_EQ(run(false), 0);
    ASSERT_EQ(set->item_class[0], QCP_CLASS_PURE_CONE);
    ConeForm form;
    const int want = up < -eps ? 1117 : 0;
    ASSERT_EQ(cone_form(form, 1), want);
    Problem *red = form.red;
    if (!want) {
      const LpData *rd = red->data;
      ASSERT_EQ(rd->nrows, 1);
      EXPECT_EQ(rd->sense[0], 'L');
      EXPECT_EQ(rd->rhs[0], 0.0);
      EXPECT_EQ(rd->lb[2], 0.0);
    }
  }
}

// A presolve that left no reduced problem: every value 0, feasible both
// ways, and no duals.
TEST_F(QcpSolveTest, NoReducedProblemLeavesAFeasibleSolution) {
  model({{0, 0}, {0, 0}}, {{{{0, 0, 1}, {1, 1, 1}}, {}, 'L', 1}});
  ASSERT_EQ(qcp_cone_problem_uncrush(E(), P(), nullptr, nullptr, 1), 0);
  const SolutionRecord *s = P()->solution;
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->x[0], 0.0);
  EXPECT_EQ(s->x[1], 0.0);
  EXPECT_EQ(s->primal_feasible, 1);
  EXPECT_EQ(s->dual_feasible, 1);
  EXPECT_EQ(s->pi, nullptr);
  EXPECT_EQ(s->dj, nullptr);
}

// The same through the solve with the cones in presolve's working
// problem: a cone without room fixes both columns at 0, nothing is left to
// solve, and the answer is feasible both ways without a barrier iteration.
TEST_F(QcpSolveTest, EveryColumnRemovedInsidePresolve) {
  ConesInPresolve scope(env, true);
  model({{-kInf, kInf}, {-kInf, kInf}}, {{{{0, 0, 1}, {1, 1, 1}}, {}, 'L', 0}});
  objective({1, 1});
  ASSERT_EQ(ZRVbaropt(env, lp), 0) << errors;
  expect_optimum(0.0);
  EXPECT_EQ(ZRVgetbaritcnt(env, lp), 0);
  int method = 0, type = 0, pfeas = 0, dfeas = 0;
  ASSERT_EQ(ZRVsolninfo(env, lp, &method, &type, &pfeas, &dfeas), 0);
  EXPECT_EQ(pfeas, 1);
  EXPECT_EQ(dfeas, 1);
}

TEST_F(QcpSolveTest, InfeasibleModel) {
  // x^2 + y^2 <= 1 with x >= 2.
  model({{2, kInf}, {-kInf, kInf}}, {{{{0, 0, 1}, {1, 1, 1}}, {}, 'L', 1}});
  const int st = ZRVbaropt(env, lp);
  EXPECT_TRUE(st == 1117 || (st == 0 && ZRVgetstat(env, lp) == 3)) << st << " " << ZRVgetstat(env, lp);
}

TEST_F(QcpSolveTest, DisplayAndMemorySettingsKeptOnEveryWay) {
  // The classification and the factors run with the barrier display off and
  // the memory emphasis off; the caller's values come back whether the run
  // solves, finds a non-convex constraint or proves infeasibility.
  const Col f{-kInf, kInf};
  const std::vector<Constr> models[] = {
      {{{{0, 0, 1}, {1, 0, 1}, {1, 1, 1}}, {}, 'L', 3}},   // convex, factored
      {{{{0, 0, 1}, {1, 0, 3}, {1, 1, 1}}, {}, 'L', 1}},   // not convex
      {{{{0, 0, 1}, {1, 1, 1}}, {}, 'L', -1}},             // no point
  };
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MEMORYEMPHASIS, 1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARDISPLAY, 2), 0);
  for (const auto &m : models) {
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "q");
    model({f, f}, m);
    ZRVbaropt(env, lp);
    int mem = -1, disp = -1;
    ASSERT_EQ(ZRVgetintparam(env, ZRV_PARAM_MEMORYEMPHASIS, &mem), 0);
    ASSERT_EQ(ZRVgetintparam(env, ZRV_PARAM_BARDISPLAY, &disp), 0);
    EXPECT_EQ(mem, 1);
    EXPECT_EQ(disp, 2);
  }
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MEMORYEMPHASIS, 0), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARDISPLAY, 1), 0);
}

TEST_F(QcpSolveTest, SumOfSquaresBelowANegativeNumber) {
  // x^2 + y^2 <= -1 has no point: presolve proves it with primal
  // reductions (no barrier iteration), the barrier finds it without them.
  for (int reduce : {0, 1, 2, 3}) {
    SCOPED_TRACE(reduce);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "q");
    model({{-kInf, kInf}, {-kInf, kInf}}, {{{{0, 0, 1}, {1, 1, 1}}, {}, 'L', -1}});
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_REDUCE, reduce), 0);
    st = ZRVbaropt(env, lp);
    EXPECT_TRUE(st == 1117 || (st == 0 && ZRVgetstat(env, lp) == 3)) << st << " " << ZRVgetstat(env, lp);
    EXPECT_EQ(ZRVgetbaritcnt(env, lp) == 0, (reduce & 1) != 0) << ZRVgetbaritcnt(env, lp);
  }
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_REDUCE, 3), 0);
}

}  // namespace

namespace {

// The LP optimizer with the barrier as its method takes the same way.
TEST_F(QcpSolveTest, LpOptimizerWithTheBarrierMethod) {
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_LPMETHOD, 4), 0);
  for (int inside : {0, 1}) {
    SCOPED_TRACE(inside ? "cones in the working problem" : "cone form at once");
    ConesInPresolve scope(env, inside != 0);
    fresh();
    model({{-kInf, kInf}, {-kInf, kInf}}, {{{{0, 0, 1}, {1, 0, 1}, {1, 1, 1}}, {}, 'L', 3}});
    objective({-1, -1});
    ASSERT_EQ(ZRVlpopt(env, lp), 0) << errors;
    expect_optimum(-2.0);
    // With a quadratic objective: min x^2 + y^2, x + y >= 2, x^2 <= 4 at
    // x = y = 1.
    fresh();
    model({{-kInf, kInf}, {-kInf, kInf}}, {{{{0, 0, 1}}, {}, 'L', 4}});
    rows({{1, 1}}, "G", {2});
    const double q[2] = {2.0, 2.0};
    ASSERT_EQ(ZRVcopyqpsep(env, lp, const_cast<double *>(q)), 0);
    ASSERT_EQ(ZRVlpopt(env, lp), 0) << errors;
    expect_optimum(2.0);
  }
}

}  // namespace

namespace {

// The duals carried back from the cone form: stationarity
// c + Qx - A'pi - sum_k d_k - dj = 0, each d_k along the gradient of its
// constraint with the sign of a 'L' row, complementary to its slack.
class QcpDualsTest : public QcpSolveTest {
 protected:
  // A fresh model whose cone form needs every kind of change: x^2 + y^2 <=
  // t^2 with t in [0, 2] and x in [-1, 1]; u in [3, 20] and v <= 4 outside
  // the cones, u - x + y >= 1, v - x + y <= 6; the headless p^2 + q^2 <= 1;
  // w^2 - s^2 <= -1 with s >= 0. min -x - y + u - v + p + q + w/2 + s.
  void cone_form_model() {
    const Col f{-kInf, kInf}, nn{0, kInf};
    fresh();
    model({{-1, 1}, f, {0, 2}, {3, 20}, {-kInf, 4}, f, f, f, nn},
          {{{{0, 0, 1}, {1, 1, 1}, {2, 2, -1}}, {}, 'L', 0},
           {{{5, 5, 1}, {6, 6, 1}}, {}, 'L', 1},
           {{{7, 7, 1}, {8, 8, -1}}, {}, 'L', -1}});
    rows({{-1, 1, 0, 1, 0}, {-1, 1, 0, 0, 1}}, "GL", {1, 6});
    objective({-1, -1, 0, 1, -1, 1, 1, 0.5, 1});
    ASSERT_EQ(lp_flush_pending(E(), P()), 0);
  }
};

TEST_F(QcpDualsTest, StationaritySignAndComplementarity) {
  const Col f{-kInf, kInf}, nn{0, kInf};
  struct Case {
    const char *what;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"ball with a linear part and a bound: min y - x, x^2 + y^2 - 2x <= 3, x <= 2",
       [&] {
         model({{-kInf, 2}, f}, {{{{0, 0, 1}, {1, 1, 1}}, {{0, -2.0}}, 'L', 3}});
         objective({-1, 1});
       }},
      {"off-diagonal limit with a row: min -x - 2y, x^2 + xy + y^2 <= 3, x + y <= 1.5",
       [&] {
         model({f, f}, {{{{0, 0, 1}, {1, 0, 1}, {1, 1, 1}}, {}, 'L', 3}});
         rows({{1, 1}}, "L", {1.5});
         objective({-1, -2});
       }},
      {"rotated cone: min y + z, x1^2 + x2^2 <= 2yz, x1 = x2 = 1",
       [&] {
         model({f, f, nn, nn}, {{{{0, 0, 1}, {1, 1, 1}, {3, 2, -2}}, {}, 'L', 0}});
         rows({{1, 0, 0, 0}, {0, 1, 0, 0}}, "EE", {1, 1});
         objective({0, 0, 1, 1});
       }},
      {"one column in two rotated cones: min y + z + u + w, x^2 <= 2yz, x^2 <= 2uw, x = 1",
       [&] {
         model({f, nn, nn, nn, nn}, {{{{0, 0, 1}, {2, 1, -2}}, {}, 'L', 0}, {{{0, 0, 1}, {4, 3, -2}}, {}, 'L', 0}});
         rows({{1, 0, 0, 0, 0}}, "E", {1});
         objective({0, 1, 1, 1, 1});
       }},
      {"quadratic objective: min x^2 + y^2 - x, x + y >= 2, x^2 <= 1",
       [&] {
         model({f, f}, {{{{0, 0, 1}}, {}, 'L', 1}});
         rows({{1, 1}}, "G", {2});
         objective({-1, 0});
         const double q[2] = {2.0, 2.0};
         ASSERT_EQ(ZRVcopyqpsep(env, lp, const_cast<double *>(q)), 0);
       }},
      {"shifted and reflected columns at their bounds: min x + y + w - 2v, x^2 + y^2 <= 2, w in [3, 5], v <= 4,"
       " x + w - v <= 1",
       [&] {
         model({f, f, {3, 5}, {-kInf, 4}}, {{{{0, 0, 1}, {1, 1, 1}}, {}, 'L', 2}});
         rows({{1, 0, 1, -1}}, "L", {1});
         objective({1, 1, 1, -2});
       }},
      {"a head alone held by its constraint: min t + x, t^2 >= 4, t >= 0, x - t >= -1",
       [&] {
         model({nn, f}, {{{{0, 0, -1}}, {}, 'L', -4}});
         rows({{-1, 1}}, "G", {-1});
         objective({1, 1});
       }},
      {"a one-term constraint holding its column: min y - x, 2x^2 <= 8, x in [1, 3], y - x >= -5",
       [&] {
         model({{1, 3}, f}, {{{{0, 0, 2}}, {}, 'L', 8}});
         rows({{-1, 1}}, "G", {-5});
         objective({-1, 1});
       }},
      {"maximisation with an inactive constraint: max x + 2y, x^2 + y^2 <= 5, y <= 1, x^2 <= 100",
       [&] {
         model({f, {-kInf, 1}}, {{{{0, 0, 1}, {1, 1, 1}}, {}, 'L', 5}, {{{0, 0, 1}}, {}, 'L', 100}});
         objective({1, 2});
         ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
       }},
  };
  for (const Case &c : cases)
    for (int inside : {0, 1})
    for (int calc : {1, 2}) {
      SCOPED_TRACE(std::string(c.what) + " CALCQCPDUALS " + std::to_string(calc) +
                   (inside ? " cones in the working problem" : ""));
      ConesInPresolve scope(env, inside != 0);
      ZRVfreeprob(env, &lp);
      int st = 0;
      lp = ZRVcreateprob(env, &st, "q");
      c.make();
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CALCQCPDUALS, calc), 0);
      // The direction of a constraint's dual vector is as accurate as the
      // square root of the complementarity the run reaches.
      ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_BARQCPEPCOMP, 1e-10), 0);
      ASSERT_EQ(ZRVbaropt(env, lp), 0) << errors;
      ASSERT_EQ(ZRVgetstat(env, lp), 1);
      check(1e-6);
    }
}

// Row duals, reduced costs and each constraint's dual vector do not depend
// on the reductions: with primal reductions a one-term constraint is a
// bound and a cone of one member no cone, without them both stay cones.
TEST_F(QcpDualsTest, SameDualsWithAndWithoutReductions) {
  const Col f{-kInf, kInf};
  struct Duals {
    std::vector<double> pi, dj, vec;  // vec: the dense dual vectors, one after the other
  };
  auto solve = [&](int reduce) {
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "q");
    // min y - x + w, 2x^2 <= 8, x in [1, 3], y - x >= -5, y^2 + w^2 <= 10, w >= 2
    model({{1, 3}, f, {2, kInf}}, {{{{0, 0, 2}}, {}, 'L', 8}, {{{1, 1, 1}, {2, 2, 1}}, {}, 'L', 10}});
    rows({{-1, 1, 0}}, "G", {-5});
    objective({-1, 1, 1});
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_REDUCE, reduce), 0);
    EXPECT_EQ(ZRVsetdblparam(env, ZRV_PARAM_BARQCPEPCOMP, 1e-10), 0);
    EXPECT_EQ(ZRVbaropt(env, lp), 0) << errors;
    EXPECT_EQ(ZRVgetstat(env, lp), 1);
    check(1e-6);
    Duals d{std::vector<double>(1), std::vector<double>(3), std::vector<double>(6, 0.0)};
    EXPECT_EQ(ZRVgetpi(env, lp, d.pi.data(), 0, 0), 0);
    EXPECT_EQ(ZRVgetdj(env, lp, d.dj.data(), 0, 2), 0);
    for (int k = 0; k < 2; ++k) {
      int count = 0, surplus = 0, ind[3];
      double val[3];
      EXPECT_EQ(ZRVgetqconstrdslack(env, lp, k, &count, ind, val, 3, &surplus), 0);
      for (int t = 0; t < count; ++t) d.vec[3 * k + ind[t]] = val[t];
    }
    return d;
  };
  const Duals with = solve(3);
  // Also when the reductions run over the cones inside presolve's working
  // problem.
  for (int inside : {0, 1})
    for (int reduce : {0, 1, 2, 3}) {
    if (!inside && reduce == 3) continue;
    SCOPED_TRACE(std::to_string(reduce) + (inside ? " cones in the working problem" : ""));
    ConesInPresolve scope(env, inside != 0);
    const Duals other = solve(reduce);
    EXPECT_NEAR(other.pi[0], with.pi[0], 1e-6);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(other.dj[j], with.dj[j], 1e-6) << j;
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(other.vec[k], with.vec[k], 1e-6) << k;
  }
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_REDUCE, 3), 0);
}

// With the cones inside presolve's working problem, the duals the way back
// rebuilds are reported only where they hold: never wrong ones. A column
// presolve fixed inside a cone takes its share of the cone's multiplier,
// and what its bounds do not hold goes to the row that fixed or defined it.
TEST_F(QcpDualsTest, ConesInsidePresolveKeepOnlyDualsThatHold) {
  ConesInPresolve scope(env, true);
  const Col f{-kInf, kInf}, nn{0, kInf};
  struct Case {
    const char *what;
    std::function<void()> make;
    double optimum;
    bool duals;
  };
  const Case cases[] = {
      {"ball with a linear part and a bound: min y - x, x^2 + y^2 - 2x <= 3, x <= 2",
       [&] {
         model({{-kInf, 2}, f}, {{{{0, 0, 1}, {1, 1, 1}}, {{0, -2.0}}, 'L', 3}});
         objective({-1, 1});
       },
       // x = 2 holds, y = -sqrt(3) on the circle.
       -2.0 - std::sqrt(3.0), true},
      {"off-diagonal limit with a row: min -x - 2y, x^2 + xy + y^2 <= 3, x + y <= 1.5",
       [&] {
         model({f, f}, {{{{0, 0, 1}, {1, 0, 1}, {1, 1, 1}}, {}, 'L', 3}});
         rows({{1, 1}}, "L", {1.5});
         objective({-1, -2});
       },
       // Both hold: on x + y = 1.5 the largest y has y^2 - 1.5y - 0.75 = 0.
       -2.25 - std::sqrt(5.25) / 2, true},
      {"a >= constraint maximised: max x + 2y, -x^2 - y^2 >= -5, y <= 1",
       [&] {
         model({f, {-kInf, 1}}, {{{{0, 0, -1}, {1, 1, -1}}, {}, 'G', -5}});
         objective({1, 2});
         ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
       },
       4.0, true},
      {"rotated cone with members fixed by rows: min y + z, x1^2 + x2^2 <= 2yz, x1 = x2 = 1",
       [&] {
         model({f, f, nn, nn}, {{{{0, 0, 1}, {1, 1, 1}, {3, 2, -2}}, {}, 'L', 0}});
         rows({{1, 0, 0, 0}, {0, 1, 0, 0}}, "EE", {1, 1});
         objective({0, 0, 1, 1});
       },
       2.0, true},
      // Kept by the set (CALCQCPDUALS 2), then fixed by presolve: the
      // column's entry of the vector is its share of the gradient.
      {"a member fixed by its own bounds: min x + y, x^2 + y^2 + z^2 <= 3, z = 1, CALCQCPDUALS 2",
       [&] {
         ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CALCQCPDUALS, 2), 0);
         model({f, f, {1, 1}}, {{{{0, 0, 1}, {1, 1, 1}, {2, 2, 1}}, {}, 'L', 3}});
         objective({1, 1, 0});
       },
       -2.0, true},
      {"every column fixed by a row: min x + y, x^2 + y^2 <= 4, x = y = 1",
       [&] {
         model({f, f}, {{{{0, 0, 1}, {1, 1, 1}}, {}, 'L', 4}});
         rows({{1, 0}, {0, 1}}, "EE", {1, 1});
         objective({1, 1});
       },
       2.0, true},
      // The copy of x in the second cone is the conversion's own column,
      // fixed with x: its cone's multiplier gives its part, the rest goes to
      // the row that defines it.
      {"one column in two rotated cones: min y + z + u + w, x^2 <= 2yz, x^2 <= 2uw, x = 1",
       [&] {
         model({f, nn, nn, nn, nn}, {{{{0, 0, 1}, {2, 1, -2}}, {}, 'L', 0}, {{{0, 0, 1}, {4, 3, -2}}, {}, 'L', 0}});
         rows({{1, 0, 0, 0, 0}}, "E", {1});
         objective({0, 1, 1, 1, 1});
       },
       // 2yz >= 1 at least y + z = sqrt(2), twice.
       2.0 * std::sqrt(2.0), true},
      // The objective's quadratic part becomes a cone of the working
      // problem too; its gradient Qx is the caller's, as stationarity has it.
      {"a cross term in the objective: min x^2 + xy + y^2, x + y >= 3, x^2 + y^2 <= 10",
       [&] {
         model({f, f}, {{{{0, 0, 1}, {1, 1, 1}}, {}, 'L', 10}});
         rows({{1, 1}}, "G", {3});
         int beg[2] = {0, 2}, cnt[2] = {2, 2}, ind[4] = {0, 1, 0, 1};
         double val[4] = {2, 1, 1, 2};
         ASSERT_EQ(ZRVcopyquad(env, lp, beg, cnt, ind, val), 0);
       },
       // x = y = 1.5 by symmetry; the constraint is slack.
       6.75, true},
      {"a concave objective maximised: max x + y - x^2 - y^2, x^2 + y^2 <= 1/8",
       [&] {
         model({f, f}, {{{{0, 0, 1}, {1, 1, 1}}, {}, 'L', 0.125}});
         objective({1, 1});
         const double q[2] = {-2.0, -2.0};
         ASSERT_EQ(ZRVcopyqpsep(env, lp, const_cast<double *>(q)), 0);
         ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
       },
       // The free optimum (1/2, 1/2) lies outside: x = y = 1/4 on the circle.
       0.375, true},
      // A cone left with one column is bounds of that column; the reduced
      // cost that holds such a bound is the constraint's dual.
      {"one member below its upper bound: min -x, 2x^2 <= 8, x in [1, 3]",
       [&] {
         model({{1, 3}}, {{{{0, 0, 2}}, {}, 'L', 8}});
         objective({-1});
       },
       -2.0, true},
      {"one member inside both bounds: min x - y, x^2 <= 4, x in [-5, 5], y^2 <= 1",
       [&] {
         model({{-5, 5}, f}, {{{{0, 0, 1}}, {}, 'L', 4}, {{{1, 1, 1}}, {}, 'L', 1}});
         objective({1, -1});
       },
       -3.0, true},
      {"a head alone: min t + x, t^2 >= 4, t >= 0, x - t >= -1",
       [&] {
         model({nn, f}, {{{{0, 0, -1}}, {}, 'L', -4}});
         rows({{-1, 1}}, "G", {-1});
         objective({1, 1});
       },
       3.0, true},
      // Presolve fixes the head: the cone left without one gets a new head
      // bounded by the square root of the constant (head <= 2).
      {"a head fixed by its bounds: min x + y, x^2 + y^2 <= t^2, t = 2, CALCQCPDUALS 2",
       [&] {
         ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CALCQCPDUALS, 2), 0);
         model({f, f, {2, 2}}, {{{{0, 0, 1}, {1, 1, 1}, {2, 2, -1}}, {}, 'L', 0}});
         objective({1, 1, 0});
       },
       -2.0 * std::sqrt(2.0), true},
      // A positive constant is a new member w >= 1: t >= sqrt(x^2 + 1).
      {"a positive constant: min t + x/2, x^2 - t^2 <= -1, t >= 0",
       [&] {
         model({f, nn}, {{{{0, 0, 1}, {1, 1, -1}}, {}, 'L', -1}});
         objective({0.5, 1});
       },
       // x = -1/sqrt(3), t = 2/sqrt(3).
       std::sqrt(3.0) / 2, true},
      // No slack: x = y = 0, where no multiplier meets stationarity.
      {"a cone with no room: min x + y, x^2 + y^2 <= 0",
       [&] {
         model({f, f}, {{{{0, 0, 1}, {1, 1, 1}}, {}, 'L', 0}});
         objective({1, 1});
       },
       0.0, false},
      // Rows fixing every column of the second cone stay rows on this way
      // (singleton rows are not made bounds), so the barrier's multiplier of
      // that cone comes back: 0, the cone is slack at u = w = 1. (A cone that
      // presolve fixes whole, where nothing tells its multiplier, is the
      // cone with no room above.)
      {"a second cone held by rows: min y + z + u + w, x^2 <= 2yz, x^2 <= 2uw, x = u = w = 1",
       [&] {
         model({f, nn, nn, nn, nn}, {{{{0, 0, 1}, {2, 1, -2}}, {}, 'L', 0}, {{{0, 0, 1}, {4, 3, -2}}, {}, 'L', 0}});
         rows({{1, 0, 0, 0, 0}, {0, 0, 0, 1, 0}, {0, 0, 0, 0, 1}}, "EEE", {1, 1, 1});
         objective({0, 1, 1, 1, 1});
       },
       2.0 + std::sqrt(2.0), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    c.make();
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_BARQCPEPCOMP, 1e-10), 0);
    ASSERT_EQ(ZRVbaropt(env, lp), 0) << errors;
    expect_optimum(c.optimum);
    std::vector<double> dj(ZRVgetnumcols(env, lp));
    const int got = ZRVgetdj(env, lp, dj.data(), 0, static_cast<int>(dj.size()) - 1);
    if (c.duals) {
      ASSERT_EQ(got, 0);
      check(1e-6);
    } else {
      EXPECT_EQ(got, 1232);
    }
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CALCQCPDUALS, 1), 0);
  }
  {
    SCOPED_TRACE("a cone left with no point once its columns are fixed: x^2 + y^2 <= 4, x = y = 2");
    fresh();
    model({f, f}, {{{{0, 0, 1}, {1, 1, 1}}, {}, 'L', 4}});
    rows({{1, 0}, {0, 1}}, "EE", {2, 2});
    const int st = ZRVbaropt(env, lp);
    EXPECT_TRUE(st == 1117 || (st == 0 && ZRVgetstat(env, lp) == 3)) << st << " " << ZRVgetstat(env, lp);
  }
}

// The cone form's changes are records of the presolve: a shift (x = 3 +
// x') and a reflection (v = 4 - v') of columns outside the cones, bounds of
// cone columns moved into rows, a head for a cone without one and a member
// for a positive constant. They name working columns (or columns and rows
// past the working ones), and undone by the walk they give the optimum and
// duals that hold on the caller's model.
TEST_F(QcpDualsTest, FinishRecordsUndoTheConeForm) {
  ConesInPresolve scope(env, true);
  // min -x - y + u - v + p + q + w/2 + s, x^2 + y^2 <= t^2, t in [0, 2],
  // x in [-1, 1], u in [3, 20], v <= 4, u - x + y >= 1, v - x + y <= 6,
  // p^2 + q^2 <= 1, w^2 - s^2 <= -1, s >= 0.
  // The first cone: x = 1 at its bound (the bound's row has a dual), y =
  // sqrt(3) at t = 2; u = 3, v = 4 with both rows slack. The headless ball:
  // p = q = -1/sqrt(2). The last: w = -1/sqrt(3), s = 2/sqrt(3).
  const double optimum = -1 - std::sqrt(3.0) + 3 - 4 - std::sqrt(2.0) + std::sqrt(3.0) / 2;
  auto make = [&] { cone_form_model(); };
  // The kinds of the finish's records (the newest ones) and what they name.
  struct Seen {
    int shifts = 0, bound_rows = 0, heads = 0, members = 0;
    bool shifted = false, reflected = false, lower_row = false, upper_row = false, ball_head = false,
         constant_member = false, outside_upper = false;
  };
  auto finish_records = [&](Seen &seen) {
    ASSERT_EQ(presolve_lp(E(), P(), -1), 0);
    const PresolveData *pd = P()->presolve;
    ASSERT_NE(pd, nullptr);
    ASSERT_NE(pd->cone_data, nullptr);
    ASSERT_NE(pd->reduced, nullptr);
    const int32_t col_base = pd->cone_data->moved_col_base, row_base = pd->cone_data->moved_row_base;
    const int32_t red_cols = pd->reduced->data->ncols, red_rows = pd->reduced->data->nrows;
    EXPECT_GE(col_base, pd->col_count);
    EXPECT_GE(row_base, pd->row_count);
    for (const PostsolveRecord *r = pd->postsolve_stack; r; r = r->next) {
      const int32_t j = r->index >= 0 ? r->index : -r->index - 1;
      if (r->kind == PSR_CONE_SHIFT) {
        ++seen.shifts;
        EXPECT_LT(j, pd->col_count);
        // u is shifted by its lower bound, v reflected at its upper one.
        seen.shifted |= r->index == 3 && r->value1 == 3.0;
        seen.reflected |= r->index == -4 - 1 && r->value1 == 4.0;
      } else if (r->kind == PSR_EXTRA_DJ) {
        ++seen.bound_rows;
        ASSERT_EQ(r->count, 1);
        EXPECT_TRUE(j < pd->col_count || (j >= col_base && j < col_base + red_cols));
        // A bound row is one the cone form added: past the working rows;
        // the upper one of a column in no cone is written -row-1.
        const int32_t row = r->ind[0] >= 0 ? r->ind[0] : -r->ind[0] - 1;
        EXPECT_GE(row, row_base);
        EXPECT_LT(row, row_base + red_rows);
        EXPECT_EQ(r->ind[0] < 0, r->index == 3);
        seen.outside_upper |= r->index == 3 && r->value3 == 17.0;
        seen.lower_row |= r->index == -1 && r->value2 == -1.0;
        seen.upper_row |= r->index == 0 && r->value3 == 1.0;
      } else if (r->kind == PSR_CONE_ROW_DUAL_A || r->kind == PSR_CONE_ROW_DUAL_B) {
        ++(r->kind == PSR_CONE_ROW_DUAL_A ? seen.heads : seen.members);
        // The head's row is head <= sqrt(1), the member's w' >= sqrt(1).
        (r->kind == PSR_CONE_ROW_DUAL_A ? seen.ball_head : seen.constant_member) |= r->value1 == 1.0;
        ASSERT_EQ(r->count, 2);
        EXPECT_GE(r->ind[0], col_base);
        EXPECT_GE(r->ind[1], row_base);
        EXPECT_GE(r->index, 0);
      } else {
        break;
      }
    }
  };
  for (int preind : {1, 0}) {
    SCOPED_TRACE(preind ? "presolve on" : "presolve off");
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, preind), 0);
    make();
    Seen seen;
    finish_records(seen);
    EXPECT_TRUE(seen.shifted);
    EXPECT_TRUE(seen.reflected);
    EXPECT_TRUE(seen.lower_row);  // x >= -1
    EXPECT_TRUE(seen.upper_row);      // x <= 1
    EXPECT_TRUE(seen.outside_upper);  // u' <= 17 once u = 3 + u'
    EXPECT_TRUE(seen.ball_head);
    EXPECT_TRUE(seen.constant_member);
    EXPECT_EQ(seen.members, 1);
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_BARQCPEPCOMP, 1e-10), 0);
    ASSERT_EQ(ZRVbaropt(env, lp), 0) << errors;
    expect_optimum(optimum);
    check(1e-6);
    // Without the quadratic-constraint duals only the shifts are pushed.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CALCQCPDUALS, 0), 0);
    make();
    Seen primal;
    finish_records(primal);
    EXPECT_EQ(primal.shifts, seen.shifts);
    EXPECT_EQ(primal.bound_rows + primal.heads + primal.members, 0);
    ASSERT_EQ(ZRVbaropt(env, lp), 0) << errors;
    expect_optimum(optimum);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CALCQCPDUALS, 1), 0);
  }
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 1), 0);
}

// The duals the walk rebuilds in its cone mode over the working problem's
// reductions (from the conversion's records) are those the cone form built
// at once gives: the same optimum, row duals, reduced costs and dual vector
// of every constraint, each set passing the KKT check on the caller's model.
TEST_F(QcpDualsTest, ConeModeWalkMatchesTheConeFormAtOnce) {
  const Col f{-kInf, kInf}, nn{0, kInf};
  using Case = SolvedCase;
  const Case cases[] = {
      {"shifts, a reflection, bound rows, a new head and a constant's member", [&] { cone_form_model(); },
       -1 - std::sqrt(3.0) + 3 - 4 - std::sqrt(2.0) + std::sqrt(3.0) / 2},
      {"a factored item with a row: min -x - 2y, x^2 + xy + y^2 <= 3, x + y <= 1.5",
       [&] {
         model({f, f}, {{{{0, 0, 1}, {1, 0, 1}, {1, 1, 1}}, {}, 'L', 3}});
         rows({{1, 1}}, "L", {1.5});
         objective({-1, -2});
       },
       -2.25 - std::sqrt(5.25) / 2},
      // The rotated form of the linear part: 3z <= 5 - x^2 - y^2.
      {"a linear part: max z - x, x^2 + y^2 + 3z <= 5, x >= 1",
       [&] {
         model({{1, kInf}, f, f}, {{{{0, 0, 1}, {1, 1, 1}}, {{2, 3.0}}, 'L', 5}});
         objective({-1, 0, 1});
         ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
       },
       // x = 1, y = 0, z = 4/3.
       1.0 / 3.0},
      {"a cone that becomes a bound beside a ball: min y - x + w, 2x^2 <= 8, x in [1, 3], y^2 + w^2 <= 10, w >= 2",
       [&] {
         model({{1, 3}, f, {2, kInf}}, {{{{0, 0, 2}}, {}, 'L', 8}, {{{1, 1, 1}, {2, 2, 1}}, {}, 'L', 10}});
         objective({-1, 1, 1});
       },
       // x = 2; w = 2 at its bound, y = -sqrt(6) on the circle.
       -std::sqrt(6.0)},
      {"a factored item with its own columns and a copy: min y + z + u + w, x^2 <= 2yz, x^2 <= 2uw, x = 1",
       [&] {
         model({f, nn, nn, nn, nn}, {{{{0, 0, 1}, {2, 1, -2}}, {}, 'L', 0}, {{{0, 0, 1}, {4, 3, -2}}, {}, 'L', 0}});
         rows({{1, 0, 0, 0, 0}}, "E", {1});
         objective({0, 1, 1, 1, 1});
       },
       2.0 * std::sqrt(2.0)},
  };
  struct Duals {
    std::vector<double> pi, dj, vec;  // vec: the dense dual vectors, one after the other
  };
  auto solve = [&](const Case &c, bool inside, bool records) {
    ConesInPresolve scope(env, inside);
    fresh();
    c.make();
    EXPECT_EQ(ZRVsetdblparam(env, ZRV_PARAM_BARQCPEPCOMP, 1e-10), 0);
    if (records) {
      // The conversion's records are on the stack the walk undoes.
      EXPECT_EQ(presolve_lp(E(), P(), -1), 0);
      int rows_gathered = 0, own_columns = 0;
      for (const PostsolveRecord *r = P()->presolve ? P()->presolve->postsolve_stack : nullptr; r; r = r->next) {
        rows_gathered += r->kind == PSR_CONE_DUAL_VECTOR && r->index == -1;
        own_columns += r->kind == PSR_CONE_SPARSE_D;
      }
      EXPECT_GT(rows_gathered + own_columns, 0);
    }
    EXPECT_EQ(ZRVbaropt(env, lp), 0) << errors;
    expect_optimum(c.optimum);
    check(1e-6);
    const int n = ZRVgetnumcols(env, lp), m = ZRVgetnumrows(env, lp), q = ZRVgetnumqconstrs(env, lp);
    Duals d{std::vector<double>(m + 1), std::vector<double>(n), std::vector<double>(static_cast<size_t>(n * q), 0.0)};
    if (m) EXPECT_EQ(ZRVgetpi(env, lp, d.pi.data(), 0, m - 1), 0);
    EXPECT_EQ(ZRVgetdj(env, lp, d.dj.data(), 0, n - 1), 0);
    for (int k = 0; k < q; ++k) {
      int count = 0, surplus = 0;
      std::vector<int> ind(n);
      std::vector<double> val(n);
      EXPECT_EQ(ZRVgetqconstrdslack(env, lp, k, &count, ind.data(), val.data(), n, &surplus), 0);
      for (int t = 0; t < count; ++t) d.vec[static_cast<size_t>(n * k + ind[t])] = val[t];
    }
    return d;
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Duals at_once = solve(c, false, false);
    solve(c, true, true);
    const Duals walked = solve(c, true, false);
    // Two runs of the barrier agree on the duals to the square root of the
    // complementarity they reach.
    for (size_t i = 0; i < at_once.pi.size(); ++i) EXPECT_NEAR(walked.pi[i], at_once.pi[i], 1e-5) << "row " << i;
    for (size_t j = 0; j < at_once.dj.size(); ++j) EXPECT_NEAR(walked.dj[j], at_once.dj[j], 1e-5) << "column " << j;
    for (size_t k = 0; k < at_once.vec.size(); ++k) EXPECT_NEAR(walked.vec[k], at_once.vec[k], 1e-5) << "entry " << k;
  }
}

// The finish's cone form in MIP mode (the presolve of a MIP): the bounds stay
// on the columns, so neither a shift nor a bound row is recorded; the head of
// a headless cone and the member of a positive constant are, as outside it.
TEST_F(QcpDualsTest, MipModeFinishRecordsNoShiftOrBoundRow) {
  ConesInPresolve scope(env, true);
  // x^2 + y^2 <= t^2, t in [0, 2], x in [-1, 1], u in [3, 20], v <= 4,
  // p^2 + q^2 <= 1, w^2 - s^2 <= -1.
  cone_form_model();
  ASSERT_EQ(presolve_lp(E(), P(), -1), 0);
  PresolveData *pd = P()->presolve;
  ASSERT_NE(pd, nullptr);
  ASSERT_NE(pd->cone_middle, nullptr);
  // The finish's step once more, on the same reduced problem, in MIP mode.
  int st = 0;
  Problem *mid = lp_clone(E(), pd->cone_middle, &st);
  ASSERT_NE(mid, nullptr) << st;
  lp_free(E(), &pd->reduced);
  lp_free(E(), &pd->cone_middle);
  const PostsolveRecord *before = pd->postsolve_stack;
  pd->is_mip = 1;
  ASSERT_EQ(socp_presolve_cone_constraints(E(), P(), pd, mid), 0);
  ASSERT_EQ(pd->cone_middle, mid);
  ASSERT_NE(pd->reduced, nullptr);
  int heads = 0, members = 0;
  for (const PostsolveRecord *r = pd->postsolve_stack; r && r != before; r = r->next) {
    EXPECT_NE(r->kind, PSR_CONE_SHIFT);
    EXPECT_NE(r->kind, PSR_EXTRA_DJ);
    heads += r->kind == PSR_CONE_ROW_DUAL_A;
    members += r->kind == PSR_CONE_ROW_DUAL_B;
  }
  // Presolve fixes t at 2 (nothing else holds it), which leaves the first
  // cone x^2 + y^2 <= 4 without head too.
  EXPECT_EQ(heads, 2);
  EXPECT_EQ(members, 1);
  // Only the new heads' and member's rows are added; every column of the
  // reduced problem keeps its bounds (a head's lower bound at least 0).
  const LpData *md = mid->data, *rd = pd->reduced->data;
  EXPECT_EQ(rd->nrows, md->nrows + 3);
  EXPECT_EQ(rd->objoffset, md->objoffset);
  for (int32_t j = 0; j < md->ncols; ++j) {
    EXPECT_EQ(rd->ub[j], md->ub[j]) << j;
    EXPECT_TRUE(rd->lb[j] == md->lb[j] || (md->lb[j] < 0 && rd->lb[j] == 0.0)) << j;
  }
  bool kept_u = false, kept_v = false;
  for (int32_t j = 0; j < rd->ncols; ++j) {
    kept_u |= rd->lb[j] == 3.0 && rd->ub[j] == 20.0;
    kept_v |= rd->lb[j] <= -kInf && rd->ub[j] == 4.0;
  }
  EXPECT_TRUE(kept_u);
  EXPECT_TRUE(kept_v);
}

TEST_F(QcpDualsTest, NoDualsWhenNotWanted) {
  auto solve_ball = [&](std::vector<Col> cols) {
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "q");
    model(cols, {{{{0, 0, 1}, {1, 1, 1}, {2, 2, 1}}, {}, 'L', 2}});
    objective({1, 1, 0});
    ASSERT_EQ(ZRVbaropt(env, lp), 0) << errors;
    ASSERT_EQ(ZRVgetstat(env, lp), 1);
    double obj = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, -2.0, 1e-6);
  };
  const Col f{-kInf, kInf};
  auto no_duals = [&] {
    std::vector<double> dj(3);
    EXPECT_NE(ZRVgetdj(env, lp, dj.data(), 0, 2), 0);
    int count = 0, surplus = 0, ind[3];
    double val[3];
    EXPECT_NE(ZRVgetqconstrdslack(env, lp, 0, &count, ind, val, 3, &surplus), 0);
  };
  for (int inside : {0, 1}) {
  SCOPED_TRACE(inside ? "cones in the working problem" : "cone form at once");
  ConesInPresolve scope(env, inside != 0);
  {
    SCOPED_TRACE("CALCQCPDUALS 0");
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CALCQCPDUALS, 0), 0);
    solve_ball({f, f, f});
    no_duals();
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CALCQCPDUALS, 1), 0);
  }
  {
    SCOPED_TRACE("a column fixed inside the constraint is substituted");
    solve_ball({f, f, {0, 0}});
    no_duals();
    // With CALCQCPDUALS 2 nothing is substituted and the duals stay.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CALCQCPDUALS, 2), 0);
    solve_ball({f, f, {0, 0}});
    check(1e-6);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CALCQCPDUALS, 1), 0);
  }
  {
    SCOPED_TRACE("ZARNO_OLDSTYLE_UNCRUSH=yes");
    setenv("ZARNO_OLDSTYLE_UNCRUSH", "yes", 1);
    solve_ball({f, f, f});
    unsetenv("ZARNO_OLDSTYLE_UNCRUSH");
    no_duals();
    std::vector<double> x(3);
    EXPECT_EQ(ZRVgetx(env, lp, x.data(), 0, 2), 0);
  }
  }
}

}  // namespace

namespace {

// Every allocation of a barrier run on a problem with quadratic constraints
// failing in turn: an answer each time, the model untouched, and the run
// after it solves.
TEST_F(QcpSolveTest, FailedAllocationsAnswerCleanly) {
  const Col f{-kInf, kInf}, nn{0, kInf};
  model({f, f, nn, nn}, {{{{0, 0, 1}, {1, 1, 1}, {3, 2, -2}}, {}, 'L', 0}, {{{0, 0, 1}, {1, 1, 2}}, {{2, 1.0}}, 'L', 9}});
  rows({{1, 0, 0, 0}, {0, 1, 0, 0}}, "EE", {1, 1});
  objective({0, 0, 1, 1});
  for (int inside : {0, 1}) {
  SCOPED_TRACE(inside ? "cones in the working problem" : "cone form at once");
  ConesInPresolve scope(env, inside != 0);
  int failures = 0;
  for (int64_t nth = 1; nth < 20000; ++nth) {
    int st;
    bool fired;
    {
      FailAllocation fail(nth);
      st = ZRVbaropt(env, lp);
      fired = fail.fired();
    }
    EXPECT_EQ(ZRVgetnumqconstrs(env, lp), 2);
    if (!fired) {
      EXPECT_EQ(st, 0);
      break;
    }
    if (st) ++failures;
  }
  EXPECT_GT(failures, 0);
  ASSERT_EQ(ZRVbaropt(env, lp), 0) << errors;
  double obj = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
  EXPECT_NEAR(obj, 2.0, 1e-6);
  }
}

}  // namespace

namespace {

// The rotated form of a linear part, in each of its variants (hidden
// parameter 1100: bit 0 the second row over the linear part, bit 1 no
// scaling): one optimum, and duals that hold.
TEST_F(QcpDualsTest, RotatedFormVariants) {
  for (int flags : {0, 1, 2, 3}) {
    SCOPED_TRACE(flags);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "q");
    // min y, x^2 + y^2 + 40x <= 44 (centre (-20, 0), radius sqrt 444).
    model({{-kInf, kInf}, {-kInf, kInf}}, {{{{0, 0, 1}, {1, 1, 1}}, {{0, 40.0}}, 'L', 44}});
    objective({0, 1});
    ASSERT_EQ(ZRVsetintparam(env, 1100, flags), 0);
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_BARQCPEPCOMP, 1e-10), 0);
    ASSERT_EQ(ZRVbaropt(env, lp), 0) << errors;
    double obj = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, -std::sqrt(444.0), 1e-6 * std::sqrt(444.0));
    check(1e-6);
  }
  ASSERT_EQ(ZRVsetintparam(env, 1100, 0), 0);
}

}  // namespace

namespace {

// A ranged row beside a quadratic constraint: min x + y, x^2 + y^2 <= 2,
// 1 <= x - y <= 3 is least at y = (-1 - sqrt 3) / 2, x = y + 1: -sqrt 3.
TEST_F(QcpDualsTest, RangedRowBesideAQuadraticConstraint) {
  model({{-kInf, kInf}, {-kInf, kInf}}, {{{{0, 0, 1}, {1, 1, 1}}, {}, 'L', 2}});
  rows({{1, -1}}, "R", {1});
  int row = 0;
  double range = 2;
  ASSERT_EQ(ZRVchgrngval(env, lp, 1, &row, &range), 0);
  objective({1, 1});
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_BARQCPEPCOMP, 1e-10), 0);
  ASSERT_EQ(ZRVbaropt(env, lp), 0) << errors;
  EXPECT_EQ(ZRVgetstat(env, lp), 1);
  double obj = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
  EXPECT_NEAR(obj, -std::sqrt(3.0), 1e-6);
  std::vector<double> x(2);
  ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, 1), 0);
  EXPECT_NEAR(x[0] - x[1], 1.0, 1e-6);
  check(1e-6);
}

}  // namespace

namespace {

// The solution file of a problem solved through its cone form: the
// quadratic constraints' section with their slacks, and the quality
// measures of quadratic constraints.
TEST_F(QcpSolveTest, SolutionFileHasTheQuadraticSection) {
  model({{-kInf, kInf}, {-kInf, kInf}}, {{{{0, 0, 1}, {1, 1, 1}}, {}, 'L', 2}, {{{0, 0, 1}}, {}, 'L', 9}});
  objective({1, 1});
  for (int inside : {0, 1}) {
  SCOPED_TRACE(inside ? "cones in the working problem" : "cone form at once");
  ConesInPresolve scope(env, inside != 0);
  ASSERT_EQ(ZRVbaropt(env, lp), 0) << errors;
  const std::string path = test_tmp_path("qcp_solution.sol");
  ASSERT_EQ(ZRVsolwrite(env, lp, path.c_str()), 0) << errors;
  FILE *f = std::fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::string text;
  char buf[4096];
  for (size_t got; (got = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, got);
  std::fclose(f);
  std::remove(path.c_str());
  const size_t q = text.find("<quadraticConstraints>");
  ASSERT_NE(q, std::string::npos) << text;
  EXPECT_LT(text.find("</linearConstraints>") == std::string::npos ? 0 : text.find("</linearConstraints>"), q);
  EXPECT_NE(text.find("name=\"c1\"", q), std::string::npos) << text;
  EXPECT_NE(text.find("name=\"c2\"", q), std::string::npos) << text;
  // c2: 9 - x^2 at the reported x, which is near -1 (the optimum's
  // objective is flat along the circle, so x itself is only near it).
  double x[2] = {0, 0};
  ASSERT_EQ(ZRVgetx(env, lp, x, 0, 1), 0);
  EXPECT_NEAR(x[0], -1.0, 1e-3);
  const size_t c2 = text.find("name=\"c2\"", q);
  const size_t at = c2 == std::string::npos ? c2 : text.find("slack=\"", c2);
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_NEAR(std::atof(text.c_str() + at + 7), 9 - x[0] * x[0], 1e-9) << text;
  for (const char *m : {"maxQCPrimalResidual", "maxQCSlackInfeas", "maxQCSlack"})
    EXPECT_NE(text.find(m), std::string::npos) << m << "\n" << text;
  }
}

}  // namespace
