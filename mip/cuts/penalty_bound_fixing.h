// Bound fixing by tableau penalties, for the separators that rank
// fractional candidates by their branches' penalties (Gomory, and
// lift-and-project's own candidates): a branch whose estimated objective
// increase reaches the gap to the cutoff cannot hold a better solution, so
// the column's bound moves past it in the cut kernel (and in the run's global
// bounds).
#pragma once
#include <cstdint>

struct Environment;
struct Problem;
struct CutKernelWork;
struct MipSolveRecord;
struct MipControl;

// The gap from the node LP's objective (as a minimisation) to the run's
// cutoff, and the integrality tolerance the fixing uses with it: without a
// finite gap the gap is capped at a large value and the tolerance widened.
struct PenaltyGap {
  double gap;
  double tolerance;
};
int penalty_gap_read(Environment *env, Problem *lp, MipSolveRecord *solve, double epint, PenaltyGap *out);

// The first count entries of the control record's candidate list: column[c]
// the candidate's column (-1 when its entry names none), its fractional
// part at the kernel's point, and its down and up penalties estimated with
// the integrality tolerance tol. frac, down and up hold count values each.
void penalty_candidates(Environment *env, Problem *lp, const CutKernelWork *kernel, const MipControl *control,
                        int32_t count, double tol, int32_t *column, double *frac, double *down, double *up);

// For each candidate c with a column that is fractional within the kernel's
// bounds: a branch whose penalty reaches the gap moves the column's bound
// past it (*moved counts the moves), except that without a finite gap a
// column at its bound within the tolerance keeps it and the branch's
// penalty drops just under the gap. Afterwards column[c] is -1 for every
// candidate that is not fractional within the bounds or has a branch whose
// penalty reaches the gap; the others keep their column and penalties.
// The record's bounds (when it holds them for the kernel's columns) move
// under its write lock. 0 or the lock's status.
int penalty_fix_bounds(Environment *env, CutKernelWork *kernel, MipSolveRecord *solve, const PenaltyGap &gap,
                       int32_t count, int32_t *column, double *down, double *up, int32_t *moved);
