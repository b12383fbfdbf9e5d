// Records of the quadratic objective of a problem. The quadratic programming
// code owns and fills them; the barrier engines and the indefinite solver only
// read the quadratic matrix (its diagonal, or its columns) when they build or
// multiply by a matrix that carries the quadratic term. The few operations
// here only read the matrix; everything that creates, edits or frees it is
// its owner's, through the record it attaches (model/attached.h).
#pragma once
#include <cstdint>

#include "model/attached.h"
#include "runtime/core.h"

struct Problem;
struct AugSystemFactor;
struct QpFactor;

// What the model asks of the record of the quadratic parts' owner
// (model/attached.h); without such a record the model has none of them:
// the record keeps the quadratic objective (Problem::qp); quadratic
// constraints are kept (answer: int32_t, their count, may be 0); the count of
// second-order cones among them (answer: int32_t); some quadratic constraint
// is an equality; the single quadratic constraint is an epigraph of its
// column (answer: QuadEpigraph); the count of quadratic terms the MIP keeps
// for the problem (answer: int32_t); a node sub-problem of the quadratic
// constraints is kept.
extern const RecordQuestion kAskQuadObjective;
extern const RecordQuestion kAskQuadConstraints;
extern const RecordQuestion kAskCones;
extern const RecordQuestion kAskQuadEquality;
extern const RecordQuestion kAskQuadEpigraph;
extern const RecordQuestion kAskMipQuadTerms;
extern const RecordQuestion kAskNodeQcp;
// In: the column that alone carries the objective and its coefficient (in
// the minimizing sense); out: ok, 1 when the single quadratic constraint
// bounds that column as an epigraph.
struct QuadEpigraph {
  int32_t col;
  double objcoef;
  int ok;
};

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
  int64_t nz_capacity; // entries qind/qval hold (0 in separable storage)
  int64_t nnz;         // stored entries (separable: the non-zero diagonal elements)
  int64_t offdiag_nnz; // stored entries off the diagonal (each pair counts twice)
};

// The quadratic objective record of a problem (Problem::qp).
struct QpData {
  QMatrix *qmat;                 // the quadratic matrix
  QpFactor *qfactor;             // the Cholesky factor of sense·Q (convexity tests; qp/qpfactor.h)
  AugSystemFactor *aug_qfactor;  // the indefinite factor of Q of the augmented engine
  Problem *kkt;                  // the KKT problem of the quadratic simplex
};

// The change events (model/freezer.cpp) after which the owner of the
// quadratic objective drops what it derived from the model: its auxiliary
// problem, the factors of Q, the start of the auxiliary problem, and the flag
// of its auxiliary record. Its record's `changed` hears every event.
constexpr RecordEventSet QP_EVENTS_FREE_AUX_PROBLEM =
    record_events({3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 18, 19, 20, 23, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34,
                   35, 57, 59, 61, 63});
constexpr RecordEventSet QP_EVENTS_FREE_FACTORS = record_events({12, 13, 25, 26, 27});
constexpr RecordEventSet QP_EVENTS_AUX_START_STALE = record_events({42, 43, 44});
constexpr RecordEventSet QP_EVENTS_CLEAR_AUX_FLAG = record_events({4});

// The entries of Q: in separable storage its quadratic columns, else the
// entries of the structural columns (both triangles). 0 without Q.
int64_t qp_entry_count(const Problem *lp);
// x'Qx / 2 over the structural columns, x and the result in the caller's
// units; 0 without Q.
double qp_eval_half_xqx(const Problem *lp, const double *x, TickCounter *ticks);
// dj += Qx over the structural columns in the caller's units; nothing
// without Q.
void qp_add_qx(const Problem *lp, const double *x, double *dj, TickCounter *ticks);
