// Shared set-up of the quadratic objective tests: an environment opened
// through the exported interface with its error lines captured, a problem
// with a few columns and rows, the invariants every stored Q must keep, and
// Q read back densely through the exported queries.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/edit.h"
#include "model/problem.h"
#include "model/qpdata.h"
#include "runtime/channel.h"
#include "runtime/env.h"
#include "zarno.h"
#include "zarno_params.h"

using Dense = std::vector<std::vector<double>>;

// An environment opened through the exported interface, its error, warning
// and result lines captured.
class QpEnvTest : public ::testing::Test {
 protected:
  ZRVENVptr env = nullptr;
  std::string errors, warnings, results;
  static void sink(void *h, const char *text) { static_cast<std::string *>(h)->append(text); }
  void open_env() {
    int st = -1;
    env = ZRVopenZARNO(&st);
    ASSERT_EQ(st, 0);
    Channel *res, *warn, *err, *log;
    env_get_channels(env, &res, &warn, &err, &log);
    msg_add_func_destination(env, err, &errors, sink);
    msg_add_func_destination(env, warn, &warnings, sink);
    msg_add_func_destination(env, res, &results, sink);
  }
};

class QpTest : public QpEnvTest {
 protected:
  ZRVLPptr lp = nullptr;

  void SetUp() override {
    open_env();
    int st = 0;
    lp = ZRVcreateprob(env, &st, "q");
    ASSERT_NE(lp, nullptr);
  }
  void TearDown() override {
    ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }
  // n columns in [0, 10] and two rows whose coefficients differ widely, so
  // that scaling gives the columns factors other than 1.
  void columns(int n) {
    std::vector<double> obj(n, 1.0), lb(n, 0.0), ub(n, 10.0);
    ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
    std::vector<int> beg = {0, n}, ind;
    std::vector<double> val;
    for (int j = 0; j < n; ++j) ind.push_back(j), val.push_back(std::ldexp(1.0, (j % 5) * 3 - 6));
    for (int j = 0; j < n; ++j) ind.push_back(j), val.push_back(std::ldexp(1.0, 6 - (j % 3) * 4));
    double rhs[2] = {4, 8};
    char sense[2] = {'L', 'G'};
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 2, 2 * n, rhs, sense, beg.data(), ind.data(), val.data(), nullptr, nullptr), 0);
  }
  // Loads a dense symmetric Q through the column copy (both triangles).
  int load(const Dense &q) {
    std::vector<int> beg, cnt, ind;
    std::vector<double> val;
    for (size_t j = 0; j < q.size(); ++j) {
      beg.push_back(static_cast<int>(ind.size()));
      for (size_t i = 0; i < q.size(); ++i)
        if (q[i][j] != 0) ind.push_back(static_cast<int>(i)), val.push_back(q[i][j]);
      cnt.push_back(static_cast<int>(ind.size()) - beg.back());
    }
    ind.push_back(0);  // the arrays are never empty
    val.push_back(0);
    return ZRVcopyquad(env, lp, beg.data(), cnt.data(), ind.data(), val.data());
  }
  // Q read back through ZRVgetquad over all columns, densely.
  Dense read() {
    const int n = ZRVgetnumcols(env, lp);
    Dense q(n, std::vector<double>(n, 0.0));
    if (n == 0) return q;
    int nz = 0, surplus = 0;
    std::vector<int> beg(n);
    const int space = ZRVgetnumqpnz(env, lp);
    std::vector<int> ind(space + 1);
    std::vector<double> val(space + 1);
    EXPECT_EQ(ZRVgetquad(env, lp, &nz, beg.data(), ind.data(), val.data(), space, &surplus, 0, n - 1), 0);
    EXPECT_EQ(nz, space);
    EXPECT_EQ(surplus, 0);
    for (int j = 0; j < n; ++j)
      for (int k = beg[j]; k < (j + 1 < n ? beg[j + 1] : nz); ++k) q[ind[k]][j] = val[k];
    return q;
  }
};

// Every invariant of the stored Q: column form with ascending rows, no
// zeros, both triangles equal, the diagonal and the list of quadratic
// columns exact, the counts exact, no quadratic terms in range columns.
inline void expect_invariants(const Problem *lp, const char *where) {
  SCOPED_TRACE(where);
  const QMatrix *q = lp->qp ? lp->qp->qmat : nullptr;
  if (!q) return;
  const LpData *d = lp->data;
  const int32_t n = d->ncols;
  int32_t listed = 0;
  int64_t nnz = 0, off = 0;
  if (q->separable) {
    EXPECT_EQ(q->qbeg, nullptr);
    EXPECT_EQ(q->nz_capacity, 0);
    for (int32_t j = 0; j < n; ++j) {
      const bool quad = q->diag[j] != 0.0;
      ASSERT_EQ(q->col_qpos[j] >= 0, quad) << "column " << j;
      if (quad) {
        EXPECT_EQ(q->qpos_col[q->col_qpos[j]], j);
        ++listed;
      }
    }
    nnz = listed;
  } else {
    for (int32_t j = 0; j < n; ++j) {
      const int64_t b = q->qbeg[j], e = b + q->qcnt[j];
      ASSERT_GE(b, 0);
      ASSERT_LE(e, j + 1 < n ? q->qbeg[j + 1] : q->nz_capacity) << "column " << j << " overlaps";
      double dj = 0.0;
      for (int64_t p = b; p < e; ++p) {
        const int32_t r = q->qind[p];
        ASSERT_TRUE(r >= 0 && r < n) << "column " << j;
        if (p > b) {
          EXPECT_LT(q->qind[p - 1], r) << "column " << j << " not ascending";
        }
        EXPECT_NE(q->qval[p], 0.0);
        if (r == j) dj = q->qval[p];
        else ++off;
        // The mirror holds the same value.
        double mirror = 0.0;
        for (int64_t m = q->qbeg[r]; m < q->qbeg[r] + q->qcnt[r]; ++m)
          if (q->qind[m] == j) mirror = q->qval[m];
        EXPECT_EQ(mirror, q->qval[p]) << "(" << r << "," << j << ")";
      }
      EXPECT_EQ(q->diag[j], dj) << "column " << j;
      ASSERT_EQ(q->col_qpos[j] >= 0, e > b) << "column " << j;
      if (e > b) {
        EXPECT_EQ(q->qpos_col[q->col_qpos[j]], j);
        ++listed;
      }
      nnz += e - b;
    }
  }
  EXPECT_EQ(q->qcols, listed);
  EXPECT_EQ(q->nnz, nnz);
  EXPECT_EQ(q->offdiag_nnz, off);
  for (int32_t k = 1; k < q->qcols; ++k) EXPECT_LT(q->qpos_col[k - 1], q->qpos_col[k]);
  for (int32_t j = n; j < d->ncols_total; ++j) {
    EXPECT_EQ(q->col_qpos[j], -1) << "range column " << j;
    EXPECT_EQ(q->diag[j], 0.0) << "range column " << j;
  }
}
