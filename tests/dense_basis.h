// Dense facts about a problem's current basis for the simplex tests: a
// column of the column space as a dense vector and solves with the basis
// named by the solution record's header, by plain elimination.
#pragma once
#include <cmath>
#include <utility>
#include <vector>

#include "model/problem.h"
#include "model/workvec_lp.h"

// Column j of [A | slacks | unit columns] over the rows.
inline std::vector<double> dense_column(const Problem *lp, int j) {
  std::vector<double> a(lp->data->nrows, 0.0);
  PackedSparseVector c;
  lp_get_col_with_slacks(lp, j, &c);
  for (int k = 0; k < c.count; ++k) a[c.indices[k]] += c.values[k];
  return a;
}

// B x = b, or B^T x = b when transposed.
inline std::vector<double> dense_basis_solve(const Problem *lp, std::vector<double> b, bool transposed) {
  const int n = lp->data->nrows;
  std::vector<std::vector<double>> B(n, std::vector<double>(n));
  for (int p = 0; p < n; ++p) {
    std::vector<double> a = dense_column(lp, lp->solution->head[p]);
    for (int i = 0; i < n; ++i) (transposed ? B[p][i] : B[i][p]) = a[i];
  }
  for (int c = 0; c < n; ++c) {
    int piv = c;
    for (int i = c + 1; i < n; ++i)
      if (std::fabs(B[i][c]) > std::fabs(B[piv][c])) piv = i;
    std::swap(B[c], B[piv]);
    std::swap(b[c], b[piv]);
    for (int i = 0; i < n; ++i) {
      if (i == c || B[i][c] == 0) continue;
      const double f = B[i][c] / B[c][c];
      for (int k = c; k < n; ++k) B[i][k] -= f * B[c][k];
      b[i] -= f * b[c];
    }
  }
  for (int i = 0; i < n; ++i) b[i] /= B[i][i];
  return b;
}
