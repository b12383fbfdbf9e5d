// Sparse kernels over the column space of a problem's model: the structural
// columns followed by one slack column per inequality row, for the basis
// operations that work on [A | slacks]. The vectors are the runtime's
// (runtime/workvec.h); these kernels are the part that reads the model.
#pragma once
#include <cstdint>

#include "model/problem.h"
#include "runtime/workvec.h"

// Column space [A | slack columns] of a problem's model. Column j below the
// structural count points into the matrix (no copy); a slack column has one
// entry: its row with the slack coefficient.
void lp_get_col_with_slacks(const Problem *lp, int32_t j, PackedSparseVector *out);
// out = -(sum over the entries (j, x) of in of x times column j); rows appear
// in the order they are first reached. map is an int array over the rows, all
// zero on entry and on return.
void lp_cols_times_spvec_neg(const Problem *lp, PackedSparseVector *out, const PackedSparseVector *in, int32_t *map,
                             TickCounter *tc);
