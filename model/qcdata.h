// Records of the quadratic constraints of a problem (linear part + x'Qx,
// sense 'L' or 'G'). The quadratic programming code owns, fills and frees
// them through the record it attaches (model/attached.h); the presolve, the
// barrier and the solution queries only read them, asking the owner with
// kAskQcData.
#pragma once
#include <cstdint>

#include "model/attached.h"

struct NameSet;
struct SocpConeInfo;
struct CholeskyFactor;

// One quadratic constraint in normal form: linear entries with distinct
// columns in the order each column first appeared; triplets in the lower
// triangle (quad_row >= quad_col), sorted by column then row, each pair once
// with the whole coefficient of x_i*x_j; zeros kept; every index a column
// of the problem. Activity: sum lin_val*x[lin_ind] + sum quad_val*x[row]*x[col].
struct QuadConstr {
  int32_t lin_count;
  int64_t quad_count;
  double rhs;
  char sense;  // 'L' (activity <= rhs) or 'G' (activity >= rhs)
  int32_t *lin_ind;
  double *lin_val;
  int32_t *quad_row;
  int32_t *quad_col;
  double *quad_val;
  // Derived data of the factorization of Q (built on demand, dropped when
  // columns are renumbered or the record is freed).
  int64_t sym_count;
  int32_t *sym_row;
  int32_t *sym_col;
  double *sym_val;
  int64_t *cone_role;
  int32_t *factor_col;
  int32_t q_dim;  // -1 before the factor is prepared
  int32_t *q_cols;
  CholeskyFactor *q_factor;
  // The factor of a small Q kept dense instead (q_dim^2 values, column k:
  // the pivot at k, then L below it); q_factor is then null.
  double *q_small;
};

// The container of a problem's quadratic constraints; its existence makes
// the problem a QCP (type 10) or an MIQCP (type 11), even when it is empty.
struct QuadConstrData {
  int32_t count;
  int32_t capacity;
  QuadConstr **constraints;  // count records in index order, then NULL slots
  SocpConeInfo *cone_info;   // cone structure of the MIP code, or NULL
  NameSet *names;            // NULL until a name is first given (letter 'q')
};

// What a reader asks of the owner's record: the container (answer:
// const QuadConstrData *), 0 when the problem has none.
extern const RecordQuestion kAskQcData;

// The container of the problem, null when it has none.
const QuadConstrData *lp_qc_data(const Problem *lp);
