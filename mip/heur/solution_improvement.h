// Improvement of an integer-feasible LP solution by shifts and swaps: a
// local search the heuristics run on an optimal LP solution that is already
// integer feasible. It moves integer columns one unit at a time while every
// row of the model stays satisfied:
//   - a shift moves one integer column up or down and lets columns that
//     appear only in one row (singletons) absorb or exploit the change of
//     that row's slack;
//   - a swap moves two integer columns together (or one alone when no row
//     stops it), the partners taken from the columns sharing equality rows
//     or from the rows the first move would break.
// When a move was made and the improved objective lies below the run's
// cutoff, every integer column of the LP is fixed at its improved value and
// the LP is solved again so that the continuous columns follow. The model
// is never changed; only the LP's bounds are, and only then.
//
// Moves respect the solve record's root bounds of the columns and the rows
// of the model problem (slacks measured in the caller's units, scaled
// problems included). A model with parts the moves cannot keep (ranged rows,
// special ordered sets, semi-continuous columns, lazy constraints, quadratic
// objective or constraints) is left alone, as is a start that violates a row.
// Swaps read the solve record's row copy: without one only shifts run.
//
// Meant for the heuristics' acceptance of an LP solution and the polish of
// the incumbent's LP, each on its own working LP (neither calls it yet).
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Environment;
struct Problem;
struct MipSolveRecord;
struct MipData;
struct MipLpContext;
struct LpData;

// Improves the optimal, integer-feasible solution held by lp (a working
// copy of model with the same columns). mip may be null: the integrality
// tolerance then comes from the environment; a re-solve needs mip with its
// control record (node_alg, node_x) and answers 1004 without, before any
// bound is changed. *obj (in/out, may be null) receives the re-solve's
// objective in minimisation form and is left as given otherwise; the
// control record's node_x receives its primal values.
// Status: 0 (also when nothing was done), 1002 without an environment, 1004
// for a missing record or problem, 1003 when lp and model differ in their
// columns or rows, 1001 when a work array cannot be made (nothing changed),
// or the status of the solution queries, the slack computation or the
// re-solve (the fixings stay on lp then: the caller owns that copy).
int mipimpr_improve_solution(Environment *env, MipSolveRecord *solve, Problem *model, Problem *lp, MipData *mip,
                             MipLpContext *ctx, double *obj);

// What one call did: shifts and swaps applied, and whether the LP was
// fixed and solved again.
struct MipImproveCounts {
  int64_t shifts;
  int64_t swaps;
  int32_t resolved;
};
// The same call reporting its counts (counts may be null).
int mipimpr_improve_solution_counted(Environment *env, MipSolveRecord *solve, Problem *model, Problem *lp,
                                     MipData *mip, MipLpContext *ctx, double *obj, MipImproveCounts *counts);

// One pass of shifts over the model's data d (user values through the
// scaling of model), on the point x with oriented slacks r ('L' and 'G': r
// >= -tf is satisfied, 'E': |r| <= tf), the column bounds lb/ub; *shifts
// and *z (objective in minimisation form) grow with each shift applied.
// 0 or 1001 (nothing changed then).
int mipimpr_shift_pass(const Problem *model, const double *lb, const double *ub, double *x, double *r,
                       int64_t *shifts, double *z, double ti, double tf, TickCounter *ticks);
