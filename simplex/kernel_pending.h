// Operations that the pricing dispatch and the basis update call but whose
// owners are built with the dual and primal pricing modules and the method
// utilities. Each is declared here under its owner's name; the weak
// stand-ins of simplex/standins.cpp answer "not built" (or do nothing
// where no object can exist yet) until the owner's definition replaces them.
// The pricing objects are never created before their modules exist, so the
// object operations are reached only through objects that are present.
#pragma once
#include "simplex/pprice.h"
#include "simplex/records.h"

// Dual pricing objects: the first (full pricing) and the second (steepest
// edge). Selection answers 1 when a row (or a second result) was found.
void dual_full_mark_stale(DualFullPricing *obj);
void dual_steep_mark_invalid(DualSteepPricing *obj);
int dual_full_select(DualFullPricing *obj, Problem *lp, double tol, int32_t *row, int32_t *second,
                     TickCounter *ticks);
int dual_steep_select(DualSteepPricing *obj, Problem *lp, double tol, int32_t *row, int32_t *second,
                      TickCounter *ticks);
void dual_full_update(DualFullPricing *obj, Problem *lp, int32_t count, const int32_t *rows, TickCounter *ticks);
void dual_steep_update(DualSteepPricing *obj, Problem *lp, int32_t count, const int32_t *rows, TickCounter *ticks);
// The second object's weight update after a pivot.
void dual_norms_update(DualSteepPricing *obj, Problem *lp, int32_t q, const DenseWorkVector *col, int32_t r,
                       const PackedSparseVector *rho, const DenseWorkVector *row, TickCounter *ticks);
// The entering column through the second object (reusing rho and the pivot
// row); 0, or non-zero when the object cannot give it.
int dual_ftran_with_tau(DualSteepPricing *obj, Problem *lp, DenseWorkVector *out, int32_t q,
                        const PackedSparseVector *rho, const DenseWorkVector *row, TickCounter *ticks);
// The pricing record notes a basis exchange (kinds 1 and 6).
void dual_note_exchange(DualSimplexWork *dw, Problem *lp, TickCounter *ticks);

// The primal pricing objects' operations are those of simplex/pprice.h.

// The norm flag of the second dual object (0: its norms are exact).
int dual_steep_norm_flag(const DualSteepPricing *obj);

