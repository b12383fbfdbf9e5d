// Row operations of presolve that keep the feasible set: equality-row
// sparsification (presolve_sparsify_equalities, presolve/reductions/equality_sparsification.cpp) and the
// undo of its row combinations on dual and slack vectors, shared by the
// record walk, crush_pi and uncrush_pi.
#pragma once
#include <cstdint>

#include "presolve/driver/presolve.h"

struct PostsolveRecord;

// Adds multiples of equality rows to other rows where that makes the working
// matrix sparser: 0, 1001 or a status of the column compaction.
int presolve_sparsify_equalities(Environment *env, PresolveData *pd);

// A record of kind PSR_ROW_COMBINATION: pivot row P = index, and per pair k
// a target row ind[k] that became ind[k] + val[k] * P. direction +1 carries
// reduced-problem vectors back to the original rows (uncrush: pi_P +=
// m * pi_T, slack_T -= m * slack_P); -1 does the opposite (crush). Either
// vector may be null. Rows are indices of the working problem (the original
// rows while no rows were added).
void presolve_row_combination_apply(const PostsolveRecord *rec, double *pi, double *slack, int direction);
