// Test-side helpers of the indefinite solver tests: a symmetric matrix kept
// dense and as its lower triangle by columns (the input of the stand-alone
// interface), an independent eigenvalue count and dense solve from LAPACK,
// and a run of the stand-alone interface with its inertia and solution.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "barrier/cholesky/dense_blas.h"
#include "barrier/indefinite/indefinite_solver.h"
#include "barrier/indefinite/standalone_interface.h"
#include "indef/lower_cols.h"

extern "C" {
void dsyev_(const char *jobz, const char *uplo, const int *n, double *a, const int *lda, double *w, double *work,
            const int *lwork, int *info);
void dgesv_(const int *n, const int *nrhs, double *a, const int *lda, int *ipiv, double *b, const int *ldb,
            int *info);
}

struct DenseSym {
  int n = 0;
  std::vector<double> a;  // column-major, both triangles
  explicit DenseSym(int n_) : n(n_), a(static_cast<size_t>(n_) * n_, 0.0) {}
  double &at(int i, int j) { return a[static_cast<size_t>(i) + static_cast<size_t>(j) * n]; }
  void set(int i, int j, double v) {
    at(i, j) = v;
    at(j, i) = v;
  }
};


// The lower triangle of a dense matrix: the diagonal first in every column
// (also when 0), then the nonzero entries below it.
inline LowerCols lower_of(DenseSym &d) {
  LowerCols l;
  l.n = d.n;
  l.beg.push_back(0);
  for (int j = 0; j < d.n; ++j) {
    l.ind.push_back(j);
    l.val.push_back(d.at(j, j));
    for (int i = j + 1; i < d.n; ++i)
      if (d.at(i, j) != 0.0) {
        l.ind.push_back(i);
        l.val.push_back(d.at(i, j));
      }
    l.beg.push_back(static_cast<int64_t>(l.ind.size()));
  }
  return l;
}

struct Inertia {
  int pos = 0, neg = 0, zer = 0;
  bool operator==(const Inertia &o) const { return pos == o.pos && neg == o.neg && zer == o.zer; }
};

inline std::ostream &operator<<(std::ostream &os, const Inertia &i) {
  return os << "(+" << i.pos << ", -" << i.neg << ", 0:" << i.zer << ")";
}

// Eigenvalue signs from LAPACK; |lambda| <= tol * max|lambda| counts as zero.
// LAPACK runs on the calling thread only, as the library's own BLAS calls do.
inline Inertia lapack_inertia(const DenseSym &d, double tol = 1e-10) {
  blas_single_thread();
  int n = d.n, info = 0, lwork = -1;
  std::vector<double> a = d.a, w(static_cast<size_t>(n));
  double q = 0;
  dsyev_("N", "L", &n, a.data(), &n, w.data(), &q, &lwork, &info);
  lwork = static_cast<int>(q);
  std::vector<double> work(static_cast<size_t>(lwork));
  dsyev_("N", "L", &n, a.data(), &n, w.data(), work.data(), &lwork, &info);
  double mx = 0;
  for (double v : w) mx = std::fmax(mx, std::fabs(v));
  Inertia r;
  for (double v : w) {
    if (std::fabs(v) <= tol * mx) ++r.zer;
    else if (v > 0) ++r.pos;
    else ++r.neg;
  }
  return r;
}

inline std::vector<double> lapack_solve(const DenseSym &d, const std::vector<double> &b) {
  blas_single_thread();
  int n = d.n, one = 1, info = 0;
  std::vector<double> a = d.a, x = b;
  std::vector<int> ipiv(static_cast<size_t>(n));
  dgesv_(&n, &one, a.data(), &n, ipiv.data(), x.data(), &n, &info);
  EXPECT_EQ(info, 0);
  return x;
}

// Sets the environment's thread count of a solver test (the solver takes it
// at creation).
struct DravoRun {
  int status = 0;
  Inertia inertia;
  std::vector<double> x;
  double res_rel = -1;
  int refine_status = -1;
};

// Creates, analyses (ordering), factors and solves K x = b with refinement.
inline DravoRun dravo_run(const LowerCols &l, int ordering, int threads, const std::vector<double> &b,
                          double pivot_tol = -1, double perturb_tol = -1) {
  DravoRun r;
  DravoHandle *h = nullptr;
  r.status = DravoCreate(&h, threads, l.n, static_cast<int64_t>(l.ind.size()), l.beg.data(), l.ind.data());
  if (r.status) return r;
  if (!(r.status = DravoAnalyze(h, ordering)) && !(r.status = DravoSetValues(h, l.val.data()))) {
    if (pivot_tol >= 0) DravoSetPivotTolerance(h, pivot_tol);
    if (perturb_tol >= 0) DravoSetPerturbTolerance(h, perturb_tol);
    r.status = DravoFactorize(h, 0, 0, 0);
  }
  if (!r.status) {
    DravoGetInertia(h, &r.inertia.pos, &r.inertia.neg, &r.inertia.zer);
    r.x = b;
    double ri = 0, r1 = 0;
    if (!b.empty()) r.refine_status = DravoSolveRefined(h, r.x.data(), &ri, &r1, &r.res_rel);
  }
  DravoFree(&h);
  return r;
}

// Relative residual of K x = b by a product of our own: |b - K x|_inf /
// (|K|_inf |x|_inf + |b|_inf), summed in long double.
inline double dense_rel_residual(DenseSym &d, const std::vector<double> &x, const std::vector<double> &b) {
  double rmax = 0, kn = 0, xn = 0, bn = 0;
  for (int i = 0; i < d.n; ++i) {
    long double s = b[static_cast<size_t>(i)];
    double row = 0;
    for (int j = 0; j < d.n; ++j) {
      s -= static_cast<long double>(d.at(i, j)) * x[static_cast<size_t>(j)];
      row += std::fabs(d.at(i, j));
    }
    rmax = std::fmax(rmax, std::fabs(static_cast<double>(s)));
    kn = std::fmax(kn, row);
    xn = std::fmax(xn, std::fabs(x[static_cast<size_t>(i)]));
    bn = std::fmax(bn, std::fabs(b[static_cast<size_t>(i)]));
  }
  return rmax / (kn * xn + bn);
}

// The dense symmetric matrix of a lower triangle by columns.
inline DenseSym dense_of(const LowerCols &l) {
  DenseSym d(l.n);
  for (int j = 0; j < l.n; ++j)
    for (int64_t k = l.beg[static_cast<size_t>(j)]; k < l.beg[static_cast<size_t>(j) + 1]; ++k)
      d.set(l.ind[static_cast<size_t>(k)], j, l.val[static_cast<size_t>(k)]);
  return d;
}
