// Stand-alone interface of the indefinite LDL^T solver: any sparse symmetric
// matrix, given by its lower triangle column by column (the diagonal entry
// first in each column, present even when 0, the other rows above the
// column), is analysed, factored and solved through a DravoHandle. The handle
// keeps an environment of its own (tick counter, thread setting, termination
// check), a copy of the matrix, the ordering and the solver; the handle is the
// solver's column form of the matrix.
// This is the library's internal C interface (not exported): nothing in the
// optimizers calls it. It writes its diagnostics to stderr/stdout and takes the
// work vectors of its solves from malloc, as its callers expect.
// Statuses: 0; 1 (DravoFactorize with an expected inertia); 1001; 1003 bad
// argument or broken input contract; 1200 index out of range; 1004 a call
// that needs the solver before DravoAnalyze made one; the solver's statuses.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct IndefSolver;

struct DravoHandle {
  Environment *env;
  IndefSolver *solver;
  int32_t nthreads;
  int32_t n;
  int64_t nnz;
  int64_t *col_start;   // n+1
  int32_t *row_index;   // nnz
  double *values;       // nnz
  int64_t *trow_start;  // n+1: row-wise copy of the strictly lower part
  int32_t *trow_col;    // nnz-n
  double *trow_val;     // nnz-n
  int32_t *to_input;    // solver position -> input index
  int32_t *from_input;  // input index -> solver position
  void *block;
};

extern "C" {
int DravoCreate(DravoHandle **handle, int nthreads, int n, int64_t nnz, const int64_t *col_start,
                const int *row_index);
int DravoFree(DravoHandle **handle);
int DravoAnalyze(DravoHandle *h, int ordering);
int DravoSetValues(DravoHandle *h, const double *values);
int DravoSetDiagonal(DravoHandle *h, const double *diag);
int DravoFactorize(DravoHandle *h, int pos, int zer, int neg);
int DravoGetInertia(DravoHandle *h, int *pos, int *neg, int *zer);
int DravoIncreaseNumerics(DravoHandle *h, double factor);
int DravoSolve(DravoHandle *h, double *x);
int DravoSolveRefined(DravoHandle *h, double *x, double *res_inf, double *res_one, double *res_rel);
int DravoSolveForward(DravoHandle *h, double *v, double *w);
int DravoSolveBackward(DravoHandle *h, double *v, double *w);
int DravoSetPivotTolerance(DravoHandle *h, double value);
int DravoSetPerturbTolerance(DravoHandle *h, double value);
}
