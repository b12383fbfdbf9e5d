// Ratio tests of the simplex methods: the choice of the entering column once
// the dual simplex has chosen its leaving row (dual tests), and the choice of
// the leaving basic variable once the primal simplex has chosen its entering
// column (primal tests). Called by the pivot loops of both methods, by the
// superbasic clean-up and by the explicit pivoting interface; the results are
// read by the basis update (simplex/update/basis_update.cpp).
//
// Both families share the RatioTestRecord (simplex/common/records.h): a Harris
// two-pass choice (a candidate's pivot counts against the largest one seen),
// groups of breakpoints that are passed by flipping bounds while the slope
// allows, cost or bound shifting of wrong-signed candidates, and a preference
// for sparse columns. The record holds every array a test needs; no test
// allocates.
//
// Signed quantities: reduced costs in the solution record are negated for
// columns at their upper bound, and so are the entries of the pivot row (the
// pricing row copy stores those columns negated), so a nonbasic column at a
// bound is dual feasible when its signed reduced cost is at least 0.
//
// Statuses: 0; 2 no candidate while the step is unbounded; 9003 the chosen
// pivot is too small or the step or objective change has the wrong sign
// beyond tolerance (the caller refactors and tries again).
#pragma once
#include <cstdint>

#include "simplex/safeguards/perturbation.h"
#include "simplex/pricing/row_copy.h"
#include "simplex/common/records.h"

// Record life cycle.
RatioTestRecord *ratio_record_create(Environment *env, int32_t capacity, int *status);
void ratio_record_free(RatioTestRecord **record);
int ratio_record_reset_dual(Environment *env, RatioTestRecord *rec, Problem *lp);
int ratio_record_reset_primal(Environment *env, RatioTestRecord *rec, Problem *lp);

// Dual tests. direction 'I': the leaving variable lies below its lower bound
// and increases; 'D': above its upper bound and decreases. An empty pivot row
// is computed here from rho. max_step is 1e75 when the leaving row sets no
// limit; slope is the leaving variable's bound violation.
int ratio_dual_phase1(Environment *env, RatioTestRecord *rec, Problem *lp, char direction,
                      const PackedSparseVector *rho, DenseWorkVector *row, double max_step, double slope,
                      int64_t *counter, TickCounter *ticks);
int ratio_dual_phase2(Environment *env, RatioTestRecord *rec, Problem *lp, char direction,
                      const PackedSparseVector *rho, DenseWorkVector *row, double max_step, double slope,
                      int64_t *counter, TickCounter *ticks);
// Columns of the passed candidates of the phase-1 test; returns the count.
int32_t ratio_record_passed_columns(const RatioTestRecord *rec, int32_t *out, TickCounter *ticks);
// Columns to flip after a phase-2 test (0 when flipping is not allowed).
int32_t ratio_record_flipped_columns(const RatioTestRecord *rec, int32_t *out, TickCounter *ticks);

// Primal tests over the entering column (by basis position). direction 'I':
// the entering variable increases. slope is its reduced cost in the phase's
// cost; max_step the distance to its own opposite bound (1e75 when infinite).
int ratio_primal_phase1(Environment *env, RatioTestRecord *rec, Problem *lp, char direction,
                        const DenseWorkVector *column, TickCounter *ticks, double slope, double max_step);
int ratio_primal_phase2(Environment *env, RatioTestRecord *rec, Problem *lp, char direction,
                        const DenseWorkVector *column, int32_t entering, double slope, double max_step,
                        TickCounter *ticks);
// Basis positions whose breakpoints the primal phase-1 test passed.
int32_t ratio_record_passed_positions(const RatioTestRecord *rec, int32_t *out, TickCounter *ticks);
