// The binary model of the products of a linearised quadratic objective:
// one binary column per column of the MIP problem and, for each
// off-diagonal pair x_i·x_j with its auxiliary column w, the rows
//   -x_i - x_j + 2w >= -1   and   -x_i - x_j + 2w <= 0,
// which for binary values hold exactly when w = x_i·x_j. Separators run on
// its problem "bqplp" (with MIP parts of its own) to find cuts of the unit
// box that the BQP separator maps back to the node problem.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct MipSolveRecord;
struct Problem;

struct BqpData {
  int32_t col_count;  // the MIP problem's columns, original and auxiliary
  int32_t row_cap;    // 2 per auxiliary column
  int64_t nz_cap;     // 6 per auxiliary column
  int64_t *row_begin;
  int32_t *row_col;
  double *row_value;
  double *col_lower;  // all 0
  double *col_upper;  // all 1
  double *col_obj;
  double *row_rhs;
  char *row_sense;
  char *col_type;     // all 'B'
  int32_t row_count;  // rows written (squares get none)
  int64_t nz_count;
  Environment *owner_env;
  Problem *relaxation;  // "bqplp", with its MIP parts; null until built
};

// A record with every array allocated (lower bounds and objective zeroed).
// 0 or 1001 with *out null.
int bqp_create(Environment *env, BqpData **out, int32_t cols, int32_t row_cap, int64_t nz_cap);
// Frees the relaxation, the arrays and the record; clears the pointer.
void bqp_free(BqpData **data);
// A deep copy of src into *out (a record there is freed and replaced on
// success; untouched on failure). 0 or the failing status.
int bqp_clone(Environment *env, BqpData **out, const BqpData *src);
// The model of mip (a problem with a record in the general form), without
// the relaxation problem. 0 with *out null when the record is separable or
// absent; 1001.
int bqp_build_model(Environment *env, Problem *mip, BqpData **out);
// The model with its relaxation "bqplp" set up for separators, installed
// in solve's BQP slot. 0 (nothing built for a separable record) or the
// failing status, with the slot unchanged.
int bqp_build_relaxation(Environment *env, Problem *mip, MipSolveRecord *solve);
