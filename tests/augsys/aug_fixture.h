// Test-side helpers of the augmented-system factor tests: a small problem
// built from a dense A (and optionally Q) with the row-wise copy and the
// diagonal of the barrier's work record, the same K kept dense for LAPACK, and
// a run of ordering, symbolic analysis and the factor's own numeric back end.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "barrier/augmented/augmented_factor.h"
#include "indef/indef_fixture.h"
#include "model/problem.h"
#include "netlib_check.h"
#include "model/qpdata.h"

struct AugCase {
  int n = 0, m = 0;
  Problem *p = nullptr;
  LpData d{};
  QpData qp{};
  QMatrix q{};
  AugWork work{};
  std::vector<int64_t> beg, end, qbeg, row_start;
  std::vector<int32_t> ind, qcnt, qind, row_col, quad_mask, qpos_col, col_qpos;
  std::vector<double> val, qval, qdiag, row_val, diag;
  std::vector<char> sense;

  // A: m x n dense (row-major, zero entries skipped unless keep_zero marks
  // them with NaN-free explicit storage: pass -0.0 to store an explicit 0).
  AugCase(int n_, int m_, const std::vector<double> &A, const std::vector<double> &diag_, int objsense = 1)
      : n(n_), m(m_) {
    p = static_cast<Problem *>(calloc(1, sizeof(Problem)));
    p->data = &d;
    d.nrows = m;
    d.ncols = d.ncols_total = n;
    d.objsense = objsense;
    sense.assign(static_cast<size_t>(m ? m : 1), 'E');
    d.sense = sense.data();
    auto stored = [](double v) { return v != 0.0 || std::signbit(v); };
    for (int j = 0; j < n; ++j) {
      beg.push_back(static_cast<int64_t>(ind.size()));
      for (int r = 0; r < m; ++r) {
        const double v = A[static_cast<size_t>(r) * n + j];
        if (stored(v)) ind.push_back(r), val.push_back(v);
      }
      end.push_back(static_cast<int64_t>(ind.size()));
    }
    beg.push_back(static_cast<int64_t>(ind.size()));
    d.matbeg = beg.data();
    d.matend = end.data();
    d.matind = ind.data();
    d.matval = val.data();
    row_start.push_back(0);
    for (int r = 0; r < m; ++r) {
      for (int j = 0; j < n; ++j) {
        const double v = A[static_cast<size_t>(r) * n + j];
        if (stored(v)) row_col.push_back(j), row_val.push_back(v);
      }
      row_start.push_back(static_cast<int64_t>(row_col.size()));
    }
    diag = diag_;
    quad_mask.assign(static_cast<size_t>(n + m + 1), 7);
    link();
  }
  AugCase(const AugCase &) = delete;
  ~AugCase() { free(p); }

  void link() {
    work.row_start = row_start.data();
    work.row_col = row_col.data();
    work.row_val = row_val.data();
    work.nnz = static_cast<int64_t>(row_col.size());
    work.diag = diag.data();
    work.quad_mask = quad_mask.data();
  }

  // Attaches Q (n x n dense, symmetric): as a diagonal when separable.
  void set_q(const std::vector<double> &Q, bool separable) {
    p->qp = &qp;
    qp.qmat = &q;
    q.separable = separable;
    col_qpos.assign(static_cast<size_t>(n), -1);
    qpos_col.clear();
    for (int j = 0; j < n; ++j) {
      bool any = false;
      for (int i = 0; i < n; ++i) any |= Q[static_cast<size_t>(i) * n + j] != 0.0;
      if (any) col_qpos[static_cast<size_t>(j)] = static_cast<int32_t>(qpos_col.size()), qpos_col.push_back(j);
    }
    q.qcols = static_cast<int32_t>(qpos_col.size());
    q.qpos_col = qpos_col.data();
    q.col_qpos = col_qpos.data();
    if (separable) {
      qdiag.clear();
      for (int j = 0; j < n; ++j) qdiag.push_back(Q[static_cast<size_t>(j) * n + j]);
      q.diag = qdiag.data();
      return;
    }
    for (int j = 0; j < n; ++j) {
      qbeg.push_back(static_cast<int64_t>(qind.size()));
      for (int i = 0; i < n; ++i)
        if (Q[static_cast<size_t>(i) * n + j] != 0.0) qind.push_back(i), qval.push_back(Q[static_cast<size_t>(i) * n + j]);
      qcnt.push_back(static_cast<int32_t>(qind.size() - static_cast<size_t>(qbeg.back())));
    }
    q.qbeg = qbeg.data();
    q.qcnt = qcnt.data();
    q.qind = qind.data();
    q.qval = qval.data();
  }

  // K = [diag - sQ, A'; A, diag] kept dense, from the test's own arrays.
  DenseSym dense(bool with_q, const std::vector<double> *Q = nullptr) const {
    DenseSym k(n + m);
    for (int i = 0; i < n + m; ++i) k.at(i, i) = diag[static_cast<size_t>(i)];
    for (int r = 0; r < m; ++r)
      for (int64_t e = row_start[static_cast<size_t>(r)]; e < row_start[static_cast<size_t>(r) + 1]; ++e)
        k.set(n + r, row_col[static_cast<size_t>(e)], row_val[static_cast<size_t>(e)]);
    if (with_q && Q)
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) k.at(i, j) -= d.objsense * (*Q)[static_cast<size_t>(i) * n + j];
    return k;
  }
};

struct OwnFactor {
  AugSystemFactor *f = nullptr;
  int status = 0;
  ~OwnFactor() { augsys_factor_free(&f, tick_default_counter()); }
  Inertia inertia() const {
    Inertia in;
    augsys_factor_inertia(nullptr, f, &in.pos, &in.neg, &in.zer);
    return in;
  }
  std::vector<double> solve(std::vector<double> b) const {
    EXPECT_EQ(augsys_factor_solve(nullptr, f, b.data()), 0);
    return b;
  }
};

// Ordering (or the given elimination order), symbolic analysis and the own
// numeric factorization of kind 'b'.
inline void own_factor(Environment *env, AugCase &c, int with_q, OwnFactor *out,
                       const std::vector<int32_t> *order = nullptr) {
  const int N = c.n + c.m;
  ASSERT_EQ(augsys_factor_create(&out->f, N, tick_default_counter()), 0);
  if (order) {
    for (int i = 0; i < N; ++i) out->f->perm[i] = (*order)[static_cast<size_t>(i)];
  } else {
    ASSERT_EQ(augsys_order(env, c.p, &c.work, out->f, with_q), 0);
  }
  ASSERT_EQ(augsys_symbolic(env, c.p, &c.work, out->f, with_q, 0, AUG_KIND_BARRIER), 0);
  out->status = augsys_factor_numeric(env, c.p, &c.work, out->f, with_q, AUG_KIND_BARRIER);
}

inline double max_abs_diff(const std::vector<double> &a, const std::vector<double> &b) {
  double m = 0;
  for (size_t i = 0; i < a.size(); ++i) m = std::fmax(m, std::fabs(a[i] - b[i]));
  return m;
}

// Tests that need an environment (parameters, channels, the ordering).
class AugEnvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int st = 0;
    env = ZRVopenZARNO(&st);
    ASSERT_NE(env, nullptr);
  }
  void TearDown() override { ZRVcloseZARNO(&env); }
  ZRVENVptr env = nullptr;
};

// The constraint matrix of a Netlib model, dense and row-major (m x n).
inline bool netlib_dense_a(ZRVENVptr env, const NetlibModel &model, int *n, int *m, std::vector<double> *A) {
  int st = 0;
  ZRVLPptr lp = ZRVcreateprob(env, &st, model.name.c_str());
  LpArrays a;
  const bool ok = lp && ZRVreadcopyprob(env, lp, model.path.c_str(), nullptr) == 0 && lp_arrays_read(env, lp, &a) == 0;
  if (lp) ZRVfreeprob(env, &lp);
  if (!ok) return false;
  *n = a.cols;
  *m = a.rows;
  A->assign(static_cast<size_t>(a.rows) * a.cols, 0.0);
  for (int j = 0; j < a.cols; ++j)
    for (int k = a.beg[static_cast<size_t>(j)]; k < a.beg[static_cast<size_t>(j) + 1]; ++k)
      (*A)[static_cast<size_t>(a.ind[static_cast<size_t>(k)]) * a.cols + j] += a.val[static_cast<size_t>(k)];
  return true;
}
