// Quadratic objective reductions over binaries: the diagonal of a binary
// moved into its linear coefficient, and products with a binary replaced by
// a column and two envelope rows. The record is set up from a linear MIP and
// Q is attached by hand (the MIP entry takes no quadratic objective yet).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "mip/presolve/binary_quadratic.h"
#include "mip/presolve/mip_reduction_fixture.h"
#include "presolve/working/working_problem_utilities.h"

namespace {

using Dense = std::vector<std::vector<double>>;

class BinaryQuadraticTest : public MipReductionTest {
 protected:
  Dense q_given;  // the Q attached, over the given columns

  // A MIP of the given types, bounds and objective with one loose row, and
  // Q (symmetric, dense) attached column by column to its record; every
  // column with a Q entry gets the quadratic keep bits.
  void start_qp(int objsense, const std::string &t, const std::vector<double> &c, const std::vector<double> &lb,
                const std::vector<double> &ub, const Dense &q) {
    const size_t n = c.size();
    start_mip(dense(objsense, c, lb, ub, {std::vector<double>(n, 1.0)}, {'L'}, {1e6}), t);
    q_given = q;
    const int64_t cap = d->col_capacity;
    d->q_beg = pre_calloc<int64_t>(cap + 1);
    d->q_len = pre_calloc<int32_t>(cap);
    d->q_ind = pre_calloc<int32_t>(static_cast<int64_t>(n * n) + 1);
    d->q_val = pre_calloc<double>(static_cast<int64_t>(n * n) + 1);
    if (!d->col_keep) d->col_keep = pre_calloc<int32_t>(cap);
    int64_t p = 0;
    for (size_t j = 0; j < n; ++j) {
      d->q_beg[j] = p;
      for (size_t i = 0; i < n; ++i)
        if (q[i][j] != 0.0) {
          d->q_ind[p] = static_cast<int32_t>(i);
          d->q_val[p++] = q[i][j];
        }
      d->q_len[j] = static_cast<int32_t>(p - d->q_beg[j]);
      if (d->q_len[j] > 0) d->col_keep[j] |= PRE_KEEP_QUADRATIC;
    }
    d->q_beg[n] = p;
    d->q_nnz = p;
  }
  // The same with a diagonal Q.
  void start_diag(int objsense, const std::string &t, const std::vector<double> &c, const std::vector<double> &lb,
                  const std::vector<double> &ub, const std::vector<double> &diag) {
    start_mip(dense(objsense, c, lb, ub, {std::vector<double>(c.size(), 1.0)}, {'L'}, {1e6}), t);
    d->q_diag = pre_calloc<double>(d->col_capacity);
    for (size_t j = 0; j < diag.size(); ++j) d->q_diag[j] = diag[j];
    q_given.assign(c.size(), std::vector<double>(c.size(), 0.0));
    for (size_t j = 0; j < diag.size(); ++j) q_given[j][j] = diag[j];
  }

  // The working Q as a dense matrix over the working columns.
  Dense working_q() const {
    const size_t n = static_cast<size_t>(d->col_count);
    Dense q(n, std::vector<double>(n, 0.0));
    if (d->q_beg)
      for (size_t j = 0; j < n; ++j)
        for (int64_t p = d->q_beg[j]; p < d->q_beg[j] + d->q_len[j]; ++p) q[static_cast<size_t>(d->q_ind[p])][j] += d->q_val[p];
    if (d->q_diag)
      for (size_t j = 0; j < n; ++j) q[j][j] += d->q_diag[j];
    return q;
  }
  static double quadratic(const std::vector<double> &c, const Dense &q, const std::vector<double> &x) {
    double v = 0.0;
    for (size_t j = 0; j < c.size() && j < x.size(); ++j) v += c[j] * x[j];
    for (size_t i = 0; i < q.size(); ++i)
      for (size_t j = 0; j < q.size(); ++j) v += 0.5 * q[i][j] * x[i] * x[j];
    return v;
  }
  std::vector<double> working_c() const { return std::vector<double>(d->col_obj, d->col_obj + d->col_count); }
};

// One table case: a model with Q, the step run, and what the working
// problem holds afterwards.
struct NewColumn {
  char type;
  double lb, ub, obj;
};
struct NewRow {
  std::vector<double> a;  // over the given columns and the new ones
  char sense;
  double rhs;
};
struct QuadCase {
  const char *name;
  int objsense;
  std::string types;
  std::vector<double> lb, ub, c;
  Dense q;              // empty: diagonal Q from diag
  std::vector<double> diag;
  bool diagonal_step;   // mip_presolve_binary_diagonal, else the linearization
  bool kkt_marker;      // the record keeps Q for a non-convex reformulation
  std::vector<double> c_after;  // linear objective of the given columns
  Dense q_after;        // Q left over the given columns
  std::vector<NewColumn> cols;
  std::vector<NewRow> rows;
};

TEST_F(BinaryQuadraticTest, EdgeCases) {
  const double inf = 1e30;
  const std::vector<QuadCase> cases = {
      {"binary whose only Q entry is its diagonal 4", 1, "BC", {0, 0}, {1, 5}, {1, 1}, {{4, 0}, {0, 2}}, {}, true,
       false, {3, 1}, {{0, 0}, {0, 2}}, {}, {}},
      {"the same diagonal under the linearization", 1, "BC", {0, 0}, {1, 5}, {1, 1}, {{4, 0}, {0, 2}}, {}, false,
       false, {3, 1}, {{0, 0}, {0, 2}}, {}, {}},
      {"a binary with a product keeps its diagonal in the diagonal step", 1, "BC", {0, -1}, {1, 2}, {0, 0},
       {{4, 3}, {3, 0}}, {}, true, false, {0, 0}, {{4, 3}, {3, 0}}, {}, {}},
      {"binary times continuous in [-1, 2], minimise", 1, "BC", {0, -1}, {1, 2}, {0, 0}, {{0, 3}, {3, 0}}, {},
       false, false, {0, 0}, {{0, 0}, {0, 0}}, {{'C', -1, 2, 3}},
       {{{-1, 0, -1}, 'L', 0}, {{2, 1, -1}, 'L', 2}}},
      {"the same pair, maximise", -1, "BC", {0, -1}, {1, 2}, {0, 0}, {{0, 3}, {3, 0}}, {}, false, false, {0, 0},
       {{0, 0}, {0, 0}}, {{'C', -1, 2, 3}}, {{{-1, 1, -1}, 'G', -1}, {{2, 0, -1}, 'G', 0}}},
      {"negative product, minimise: the upper envelope", 1, "CB", {-1, 0}, {2, 1}, {0, 0}, {{0, -2}, {-2, 0}}, {},
       false, false, {0, 0}, {{0, 0}, {0, 0}}, {{'C', -1, 2, -2}},
       {{{0, 2, -1}, 'G', 0}, {{1, -1, -1}, 'G', -1}}},
      {"two binaries: the product is binary", 1, "BB", {0, 0}, {1, 1}, {0, 0}, {{2, 5}, {5, 0}}, {}, false, false,
       {1, 0}, {{0, 0}, {0, 0}}, {{'B', 0, 1, 5}}, {{{0, 0, -1}, 'L', 0}, {{1, 1, -1}, 'L', 1}}},
      {"the other column has an infinite bound: Q stays", 1, "BC", {0, 0}, {1, inf}, {0, 0}, {{2, 3}, {3, 1}}, {},
       false, false, {0, 0}, {{2, 3}, {3, 1}}, {}, {}},
      {"a non-convex reformulation keeps Q", 1, "BC", {0, -1}, {1, 2}, {0, 0}, {{4, 3}, {3, 0}}, {}, false, true,
       {0, 0}, {{4, 3}, {3, 0}}, {}, {}},
      {"diagonal Q under the linearization: binaries only", 1, "BI", {0, 0}, {1, 3}, {1, 1}, {}, {6, 2}, false,
       false, {4, 1}, {{0, 0}, {0, 2}}, {}, {}},
      {"diagonal Q under the diagonal step", 1, "BC", {0, 0}, {1, 3}, {1, 1}, {}, {-6, 2}, true, false, {-2, 1},
       {{0, 0}, {0, 2}}, {}, {}},
  };
  for (const QuadCase &k : cases) {
    SCOPED_TRACE(k.name);
    if (k.q.empty()) start_diag(k.objsense, k.types, k.c, k.lb, k.ub, k.diag);
    else start_qp(k.objsense, k.types, k.c, k.lb, k.ub, k.q);
    const int32_t n = static_cast<int32_t>(k.c.size()), rows0 = d->row_count;
    d->q_kkt_reform = k.kkt_marker ? 1 : 0;
    const int64_t changed = d->coefs_changed;
    if (k.diagonal_step) mip_presolve_binary_diagonal(d, ticks());
    else ASSERT_EQ(mip_presolve_linearize_products(env, d), 0);

    const Dense q = working_q();
    for (int32_t j = 0; j < n; ++j) {
      EXPECT_DOUBLE_EQ(d->col_obj[j], k.c_after[static_cast<size_t>(j)]) << "column " << j;
      for (int32_t i = 0; i < n; ++i)
        EXPECT_DOUBLE_EQ(q[static_cast<size_t>(i)][static_cast<size_t>(j)],
                         k.q_after[static_cast<size_t>(i)][static_cast<size_t>(j)])
            << "Q(" << i << ", " << j << ")";
    }
    ASSERT_EQ(d->col_count, n + static_cast<int32_t>(k.cols.size()));
    for (size_t z = 0; z < k.cols.size(); ++z) {
      const int32_t j = n + static_cast<int32_t>(z);
      EXPECT_EQ(d->col_type[j], k.cols[z].type);
      EXPECT_EQ(d->col_lb[j], k.cols[z].lb);
      EXPECT_EQ(d->col_ub[j], k.cols[z].ub);
      EXPECT_EQ(d->col_obj[j], k.cols[z].obj);
    }
    ASSERT_EQ(d->row_count, rows0 + static_cast<int32_t>(k.rows.size()));
    for (size_t r = 0; r < k.rows.size(); ++r) {
      const int32_t i = rows0 + static_cast<int32_t>(r);
      EXPECT_EQ(row(i), k.rows[r].a) << "row " << i;
      EXPECT_EQ(d->row_sense[i], k.rows[r].sense);
      EXPECT_EQ(d->row_rhs[i], k.rows[r].rhs);
    }
    if (!k.cols.empty()) {
      expect_column_counts_consistent();
      // The new column stands for the product of the pair when a start is
      // carried into the working problem.
      ASSERT_NE(d->light_stack, nullptr);
      EXPECT_EQ(d->light_stack->col, n);
      EXPECT_EQ(d->light_stack->ind[0], -6);
    }
    // The diagonal step counts what it moved and frees the column of its keep bits.
    if (k.diagonal_step) {
      int moved = 0;
      for (int32_t j = 0; j < n; ++j) moved += d->col_obj[j] != k.c[static_cast<size_t>(j)];
      EXPECT_EQ(d->coefs_changed - changed, moved);
      for (int32_t j = 0; j < n; ++j)
        if (d->col_obj[j] != k.c[static_cast<size_t>(j)] && !k.q.empty()) {
          EXPECT_EQ(d->col_keep[j] & PRE_KEEP_QUADRATIC, 0);
        }
    }
  }
}

// In list mode the diagonal step looks at the pass list only and marks what
// it changed there.
TEST_F(BinaryQuadraticTest, DiagonalStepFollowsThePassList) {
  start_qp(1, "BB", {0, 0}, {0, 0}, {1, 1}, {{2, 0}, {0, 4}});
  ASSERT_EQ(presolve_lists_create(d), 0);
  d->wl_mode = 2;
  d->wl_b_cols[0] = 1;
  d->wl_b_col_pos = 1;
  mip_presolve_binary_diagonal(d, ticks());
  EXPECT_EQ(d->col_obj[0], 0.0);
  EXPECT_EQ(d->q_len[0], 1);
  EXPECT_EQ(d->col_obj[1], 2.0);
  EXPECT_EQ(d->q_len[1], 0);
  EXPECT_EQ(d->wl_b_col_mark[1], 3);
  presolve_lists_free(d);
}

// Random small MIQPs over binaries and one general integer column: after
// both steps, at every integer point the working objective, with each
// product column at its best value under its envelope rows and bounds, is
// the given one, and that value is the product it stands for.
TEST_F(BinaryQuadraticTest, RandomModelsKeepTheObjectiveAtEveryPoint) {
  std::mt19937 rng(1190);
  std::uniform_int_distribution<int> nbin(2, 5), coef(-4, 4), pick(0, 9), bound(-2, 3);
  int products = 0;
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(trial);
    const int b = nbin(rng), n = b + 1, sense = pick(rng) < 5 ? 1 : -1;
    std::string t(static_cast<size_t>(b), 'B');
    t += 'I';
    std::vector<double> lb(static_cast<size_t>(n), 0.0), ub(static_cast<size_t>(n), 1.0), c(static_cast<size_t>(n));
    lb.back() = std::min(0, bound(rng));
    ub.back() = lb.back() + 1 + pick(rng) % 3;
    for (double &v : c) v = coef(rng);
    Dense q(static_cast<size_t>(n), std::vector<double>(static_cast<size_t>(n), 0.0));
    for (int i = 0; i < n; ++i)
      for (int j = i; j < n; ++j)
        if (pick(rng) < 5) q[static_cast<size_t>(i)][static_cast<size_t>(j)] = q[static_cast<size_t>(j)][static_cast<size_t>(i)] = coef(rng);
    start_qp(sense, t, c, lb, ub, q);
    const int32_t rows0 = d->row_count;
    mip_presolve_binary_diagonal(d, ticks());
    ASSERT_EQ(mip_presolve_linearize_products(env, d), 0);
    const int32_t m = d->col_count;
    products += m - n;
    expect_column_counts_consistent();
    const Dense wq = working_q();
    const std::vector<double> wc = working_c();
    // Products of the binaries with each other or with the integer column
    // are gone from Q; the integer column's own term stays.
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        if (i < b || j < b) {
          EXPECT_EQ(wq[static_cast<size_t>(i)][static_cast<size_t>(j)], 0.0) << i << "," << j;
        }
    EXPECT_EQ(wq[static_cast<size_t>(b)][static_cast<size_t>(b)], q[static_cast<size_t>(b)][static_cast<size_t>(b)]);

    std::vector<double> lo(lb), hi(ub);
    for_each_integer_point(lo, hi, [&](const std::vector<double> &x) {
      std::vector<double> w(x);
      w.resize(static_cast<size_t>(m), 0.0);
      for (int32_t z = n; z < m; ++z) {
        // The interval the column's rows and bounds leave it at x.
        double zl = d->col_lb[z], zu = d->col_ub[z];
        for (int32_t r = rows0; r < d->row_count; ++r) {
          const std::vector<double> a = row(r);
          const double az = a[static_cast<size_t>(z)];
          if (az == 0.0) continue;
          double rest = 0.0;
          for (int32_t j = 0; j < n; ++j) rest += a[static_cast<size_t>(j)] * x[static_cast<size_t>(j)];
          const double v = (d->row_rhs[r] - rest) / az;
          const bool upper = (d->row_sense[r] == 'L') == (az > 0);
          if (upper) zu = std::min(zu, v);
          else zl = std::max(zl, v);
        }
        ASSERT_LE(zl, zu + 1e-9);
        // The objective drives the column to the end its coefficient favours.
        w[static_cast<size_t>(z)] = d->col_obj[z] * sense > 0 ? zl : zu;
        const LightPostsolveRecord *rec = d->light_stack;
        while (rec && rec->col != z) rec = rec->next;
        ASSERT_NE(rec, nullptr);
        EXPECT_NEAR(w[static_cast<size_t>(z)], x[static_cast<size_t>(rec->ind[1])] * x[static_cast<size_t>(rec->ind[2])], 1e-9);
      }
      EXPECT_NEAR(quadratic(wc, wq, w) + d->obj_offset, quadratic(c, q, x), 1e-9);
    });
  }
  EXPECT_GT(products, 40);
}

}  // namespace
