// Fixture of the basis interface tests: an environment whose error, warning
// and results channels are collected, models given as arrays in the
// caller's units (or read from the public Netlib files), and the dense
// facts a test checks the library against: the basis matrix assembled from
// the exported header and the model's own arrays, and its inverse by
// Gauss-Jordan elimination in long double.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/problem.h"
#include "netlib_check.h"
#include "runtime/channel.h"
#include "runtime/env.h"
#include "zarno.h"

class QueryTest : public ::testing::Test {
 protected:
  ZRVENVptr env = nullptr;
  std::vector<ZRVLPptr> problems;
  std::string errors, warnings, results;

  static void collect(void *handle, const char *text) { *static_cast<std::string *>(handle) += text; }
  Environment *ienv() { return reinterpret_cast<Environment *>(env); }
  static Problem *ilp(ZRVLPptr lp) { return reinterpret_cast<Problem *>(lp); }

  void SetUp() override {
    int st = -1;
    env = ZRVopenZARNO(&st);
    ASSERT_NE(env, nullptr);
    msg_add_func_destination(ienv(), ienv()->chan_error, &errors, collect);
    msg_add_func_destination(ienv(), ienv()->chan_warning, &warnings, collect);
    msg_add_func_destination(ienv(), ienv()->chan_results, &results, collect);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  }
  void TearDown() override {
    for (ZRVLPptr &lp : problems) ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }

  ZRVLPptr load(const LpArrays &a) {
    int st = 0;
    ZRVLPptr lp = ZRVcreateprob(env, &st, "query");
    EXPECT_EQ(st, 0);
    problems.push_back(lp);
    std::vector<int> cnt(a.cols);
    for (int j = 0; j < a.cols; ++j) cnt[j] = a.beg[j + 1] - a.beg[j];
    LpArrays c = a;
    EXPECT_EQ(ZRVcopylp(env, lp, a.cols, a.rows, a.objsen, c.obj.data(), c.rhs.data(), c.sense.data(), c.beg.data(),
                        cnt.data(), c.ind.data(), c.val.data(), c.lb.data(), c.ub.data(), c.rng.data()),
              0);
    return lp;
  }

  // A Netlib model read from the shared data, with its arrays in *a; null
  // (the test skips) when the file is absent.
  ZRVLPptr netlib(const std::string &name, LpArrays *a) {
    std::vector<NetlibModel> found = netlib_models_named({name});
    if (found.empty()) return nullptr;
    int st = 0;
    ZRVLPptr lp = ZRVcreateprob(env, &st, name.c_str());
    problems.push_back(lp);
    EXPECT_EQ(ZRVreadcopyprob(env, lp, found[0].path.c_str(), nullptr), 0);
    EXPECT_EQ(lp_arrays_read(env, lp, a), 0);
    return lp;
  }
  static double netlib_optimum(const std::string &name) {
    std::vector<NetlibModel> found = netlib_models_named({name});
    return found.empty() ? NAN : found[0].optimum;
  }

  int errors_lines() const {
    int n = 0;
    for (char c : errors) n += c == '\n';
    return n;
  }
};

// The same with the scaling mode of the run as the test's parameter.
class ScaledQueryTest : public QueryTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    QueryTest::SetUp();
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SCAIND, GetParam()), 0);
  }
};

// Dense model from rows: a[i] over the columns, bounds and objective.
struct DenseLp {
  std::vector<std::vector<double>> a;
  std::vector<char> sense;
  std::vector<double> rhs, rng, obj, lb, ub;
  int objsen = 1;
};

inline LpArrays arrays_of(const DenseLp &d) {
  LpArrays a;
  a.rows = static_cast<int>(d.a.size());
  a.cols = static_cast<int>(d.obj.size());
  a.objsen = d.objsen;
  a.obj = d.obj;
  a.lb = d.lb;
  a.ub = d.ub;
  a.rhs = d.rhs;
  a.sense = d.sense;
  a.rng = d.rng.empty() ? std::vector<double>(a.rows, 0.0) : d.rng;
  a.beg.push_back(0);
  for (int j = 0; j < a.cols; ++j) {
    for (int i = 0; i < a.rows; ++i)
      if (d.a[i][j] != 0.0) a.ind.push_back(i), a.val.push_back(d.a[i][j]);
    a.beg.push_back(static_cast<int>(a.ind.size()));
  }
  return a;
}

// All four row senses, bounds of every kind, and coefficients spread over
// six orders of magnitude so that scaling changes the factored basis.
inline DenseLp mixed_lp() {
  DenseLp d;
  d.obj = {1, 2, -1, 1};
  d.lb = {0, 0, -2, 0};
  d.ub = {5, 1e20, 3, 10};
  d.a = {{1, 1, 1, 0}, {1000, -1000, 0, 2000}, {0, 0.01, 0.01, 0.01}, {2, 0, 1, 1}};
  d.sense = {'L', 'G', 'E', 'R'};
  d.rhs = {10, 1000, 0.04, 2};
  d.rng = {0, 0, 0, 6};
  return d;
}

// x0 + x1 <= 1 and x0 + x1 >= 3 over x >= 0: infeasible.
inline DenseLp crossed_rows_lp() {
  DenseLp d;
  d.obj = {1, 1};
  d.lb = {0, 0};
  d.ub = {1e20, 1e20};
  d.a = {{1, 1}, {1, 1}};
  d.sense = {'L', 'G'};
  d.rhs = {1, 3};
  return d;
}

using Dense = std::vector<std::vector<double>>;

// Column of a variable in the exported header coding: j a structural
// column, -1 - r the own variable of row r (its slack: +1 for 'L', -1 for
// 'G'; its range column -1; the unit column +1 of an equality row).
inline std::vector<double> model_column(const LpArrays &a, int ext) {
  std::vector<double> c(a.rows, 0.0);
  if (ext >= 0) {
    for (int k = a.beg[ext]; k < a.beg[ext + 1]; ++k) c[a.ind[k]] += a.val[k];
  } else {
    const int r = -1 - ext;
    c[r] = a.sense[r] == 'G' || a.sense[r] == 'R' ? -1.0 : 1.0;
  }
  return c;
}

// The basis of a header and its inverse.
inline Dense basis_of(const LpArrays &a, const std::vector<int> &head) {
  Dense B(a.rows, std::vector<double>(a.rows, 0.0));
  for (int k = 0; k < a.rows; ++k) {
    std::vector<double> c = model_column(a, head[k]);
    for (int i = 0; i < a.rows; ++i) B[i][k] = c[i];
  }
  return B;
}

inline Dense dense_inverse(const Dense &B) {
  const int n = static_cast<int>(B.size());
  std::vector<std::vector<long double>> M(n, std::vector<long double>(2 * n, 0.0L));
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < n; ++k) M[i][k] = B[i][k];
    M[i][n + i] = 1.0L;
  }
  for (int c = 0; c < n; ++c) {
    int piv = c;
    for (int i = c + 1; i < n; ++i)
      if (std::fabs(M[i][c]) > std::fabs(M[piv][c])) piv = i;
    std::swap(M[c], M[piv]);
    const long double p = M[c][c];
    for (long double &v : M[c]) v /= p;
    for (int i = 0; i < n; ++i) {
      if (i == c || M[i][c] == 0.0L) continue;
      const long double f = M[i][c];
      for (int k = 0; k < 2 * n; ++k) M[i][k] -= f * M[c][k];
    }
  }
  Dense inv(n, std::vector<double>(n));
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < n; ++k) inv[i][k] = static_cast<double>(M[i][n + k]);
  return inv;
}

inline std::vector<double> times(const Dense &M, const std::vector<double> &x) {
  std::vector<double> y(M.size(), 0.0);
  for (size_t i = 0; i < M.size(); ++i)
    for (size_t k = 0; k < x.size(); ++k) y[i] += M[i][k] * x[k];
  return y;
}

// |a - b| within tol relative to the larger of 1 and the vector's size.
inline void expect_near_vec(const std::vector<double> &got, const std::vector<double> &want, double tol,
                            const std::string &what) {
  double scale = 1.0;
  for (double w : want) scale = std::max(scale, std::fabs(w));
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_NEAR(got[i], want[i], tol * scale) << what << " entry " << i;
}
