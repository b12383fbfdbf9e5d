// Implication cover cuts: a row with continuous or general-integer columns
// whose non-binary columns are replaced by the tightest bound some binary
// literal implies (the implication table, which holds the indicator
// table's implications among others) and whose binary columns count as
// literals themselves. When the row cannot hold with all these literals
// true, at least one must fail: sum of the literals' failures >= 1, kept
// when the node point violates it (the literals' failure mass is below 1).
//
// The separator runs in the cover family of a round (type code of the
// covers) when the searched problem has an indicator table.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct ImplicationTable;

// The rows as the separation reads them: the row-wise copy, senses and
// right-hand sides, column types, local bounds, the node point and, per
// row, a side mask (bit 1: the <= side is not to be used, bit 2: the >=
// side; null: both usable).
struct ImplCoverRows {
  int32_t nrows;
  const int64_t *begin;
  const int64_t *end;
  const int32_t *cols;
  const double *values;
  const char *senses;
  const double *rhs;
  const char *types;
  const double *lower;
  const double *upper;
  const double *x;
  const uint8_t *side_mask;
  double tol;
};

// Receives one cut (sense 'L'); *accepted 1 when it was kept (not a
// duplicate). 0 or a status, which ends the separation.
using ImplCoverSink = int (*)(void *context, int32_t nnz, int32_t *cols, double *coefs, double rhs,
                              int32_t *accepted);

// The cuts of the rows, within cut_budget cuts and nonzero_budget nonzeros
// accepted. 0, 1001, or the sink's status.
int impl_cover_separate_rows(const ImplicationTable *impls, const ImplCoverRows *rows, int32_t cut_budget,
                             int64_t nonzero_budget, ImplCoverSink sink, void *context, int32_t *out_cuts,
                             int64_t *out_nonzeros, TickCounter *ticks);
