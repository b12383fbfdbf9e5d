// The quadratic items presolve gathers from a problem with quadratic
// constraints: the factor of a constraint's Q with its cone columns
// (checked against the matrix it must reproduce), the normal form with
// fixed columns substituted, the classes and the convexity verdicts, the
// counts of what the conversion into cones appends, the binary repair
// (checked on every binary point), and the optimizers' answers for a
// non-convex constraint.
#include <algorithm>
#include <memory>

#include "presolve/driver/presolve.h"
#include "qp/qcp/qcfactor.h"
#include "qp/qcp/qcp_set.h"
#include "qp/qcstore.h"
#include "qp_fixture.h"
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
Dense rebuilt(const QuadConstr *c) {
  Dense m(kCols, std::vector<double>(kCols, 0.0));
  std::vector<int32_t> rows(c->q_dim);
  std::vector<double> vals(c->q_dim);
  for (int32_t k = 0; k < c->q_dim; ++k) {
    int32_t cnt = 0;
    const int32_t partner = qc_factor_column(c, k, &cnt, rows.data(), vals.data(), nullptr);
    if (cnt == 0) continue;
    EXPECT_EQ(rows[0], k);
    const double d = partner == c->q_dim ? vals[0] : -vals[0];
    EXPECT_EQ(d, qc_factor_pivot(c, k));
    std::vector<double> l(kCols, 0.0);
    l[c->factor_col[k]] = 1.0;
    for (int32_t e = 1; e < cnt; ++e) l[c->factor_col[rows[e]]] = vals[e];
    for (int i = 0; i < kCols; ++i)
      for (int j = 0; j < kCols; ++j) m[i][j] += d * l[i] * l[j];
  }
  return m;
}

void expect_matrix(const Dense &got, const Dense &want) {
  for (int i = 0; i < kCols; ++i)
    for (int j = 0; j < kCols; ++j) EXPECT_NEAR(got[i][j], want[i][j], 1e-12) << i << "," << j;
}

Dense zeros() { return Dense(kCols, std::vector<double>(kCols, 0.0)); }

class QcFactorTest : public QpEnvTest {
 protected:
  void SetUp() override { open_env(); }
  void TearDown() override { ZRVcloseZARNO(&env); }
  Environment *E() { return static_cast<Environment *>(env); }
  std::vector<int32_t> map = std::vector<int32_t>(kCols, -7);
  std::vector<int64_t> work = std::vector<int64_t>(kCols, 0);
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

TEST_F(QcFactorTest, PreparedOnceAndEveryFailureLeavesItUnprepared) {
  const std::vector<Term> q = {{0, 0, 2}, {1, 0, 1}, {1, 1, 3}, {2, 1, -1}, {2, 2, 4}, {5, 4, -2}};
  Dense want;
  {
    Item ref(q);
    ASSERT_EQ(qc_factor_prepare(E(), ref.c, map.data(), work.data()), 0);
    want = rebuilt(ref.c);
    const CholeskyFactor *f = ref.c->q_factor;
    EXPECT_EQ(allocations_made([&] { EXPECT_EQ(qc_factor_prepare(E(), ref.c, map.data(), work.data()), 0); }),
              0);
    EXPECT_EQ(ref.c->q_factor, f);
  }
  // Every allocation in turn fails once: a failed call leaves the
  // constraint without a factor and without work data, and the next call
  // builds the same factor; a call that recovers from the failure on its own
  // gives the same factor too. The count work is clear after every call.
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
      expect_matrix(rebuilt(it.c), want);
      if (!fired) break;
      continue;
    }
    ++failures;
    EXPECT_EQ(it.c->q_factor, nullptr) << nth;
    EXPECT_EQ(it.c->q_dim, -1) << nth;
    EXPECT_EQ(it.c->sym_row, nullptr) << nth;
    EXPECT_EQ(it.c->cone_role, nullptr) << nth;
    ASSERT_EQ(qc_factor_prepare(E(), it.c, map.data(), work.data()), 0) << nth;
    expect_matrix(rebuilt(it.c), want);
  }
  EXPECT_GT(failures, 5);
}

}  // namespace
