// Records of the quadratic objective of a problem. The quadratic programming
// code owns and fills them; the barrier engines and the indefinite solver only
// read the quadratic matrix (its diagonal, or its columns) when they build or
// multiply by a matrix that carries the quadratic term. This header declares
// the layouts only: no behaviour lives here.
#pragma once
#include <cstdint>

struct Problem;
struct CholeskyFactor;
struct AugSystemFactor;

// The quadratic matrix Q of the objective.
struct QMatrix {
  int32_t separable;   // nonzero when Q is only a diagonal
  double *diag;        // separable Q: one diagonal value per column
  // Non-separable Q by columns over the structural columns, both triangles
  // stored.
  int64_t *qbeg;       // start of each column in qind/qval
  int32_t *qcnt;       // entries of each column
  int32_t *qind;       // row index of each entry
  double *qval;        // value of each entry
  int32_t qcols;       // number of columns with quadratic terms
  int32_t *qpos_col;   // Q position -> column
  int32_t *col_qpos;   // column -> Q position
};

// The quadratic objective record of a problem (Problem::qp).
struct QpData {
  QMatrix *qmat;                 // the quadratic matrix
  CholeskyFactor *qfactor;       // the Cholesky factor of Q (convexity test)
  AugSystemFactor *aug_qfactor;  // the indefinite factor of Q of the augmented engine
  Problem *kkt;                  // the KKT problem of the quadratic simplex
};
