// Pricing dispatch: routes every pricing request of the pivot loops and of
// the basis update to the pricing object that the work record's pricing kind
// selects, and adds the steps every kind shares: checking a chosen column
// against a fresh reduced cost, recomputing duals or basic values after a
// refactorization, and the dual's entering column.
//
// Primal kinds: -1 partial pricing; 0 devex when it exists, else partial;
// 1 devex; 2 and 3 steepest edge; 4 full pricing. Dual kinds: the first
// object (full pricing) serves 1 and 6, the second (steepest edge) every
// other kind and, with kind 6, works beside the first.
#pragma once
#include "simplex/common/records.h"

// Dual.
// alpha = B^-1 a_q: through the second object when it exists and rho is
// given, else by a forward solve that keeps the spike for the update. 0, or
// 1258 without a factor.
int dual_entering_column(DualSimplexWork *dw, DenseWorkVector *out, Problem *lp, int32_t q,
                         const PackedSparseVector *rho, const DenseWorkVector *row, TickCounter *ticks);
void dual_pricing_invalidate(DualSimplexWork *dw);
// 1 when a leaving row (or a second result) was found.
int dual_pricing_select_row(DualSimplexWork *dw, Problem *lp, int32_t *row, int32_t *second, TickCounter *ticks);
void dual_pricing_update_rows(DualSimplexWork *dw, Problem *lp, int32_t count, const int32_t *rows,
                              TickCounter *ticks);
void dual_phase1_selector_update(DualSimplexWork *dw, Problem *lp, int32_t count, const int32_t *cols,
                                 TickCounter *ticks);
void dual_pricing_update_weights(DualSimplexWork *dw, int32_t q, const DenseWorkVector *col, int32_t r,
                                 const PackedSparseVector *rho, const DenseWorkVector *row, Problem *lp,
                                 TickCounter *ticks);

// Primal.
// 0; the full-pricing object's result for kind 4; kind + 1 for an unknown kind.
int primal_pricing_mark_columns(PrimalSimplexWork *pw, Problem *lp, int32_t count, const int32_t *cols,
                                TickCounter *ticks);
// 1 when a column was chosen whose fresh reduced cost still qualifies.
int primal_pricing_select_column(PrimalSimplexWork *pw, Problem *lp, int32_t *col, TickCounter *ticks);
void primal_pricing_update_weights(PrimalSimplexWork *pw, Problem *lp, int32_t r, int32_t leaving, int32_t q,
                                   DenseWorkVector *col, PackedSparseVector **rho, DenseWorkVector **row,
                                   TickCounter *ticks);
// Reduced cost of one variable from the duals in the primal phase's cost
// (0 in phase 1), negated at the upper bound, clamped to +-1e75.
void price_recompute_reduced_cost(Problem *lp, int32_t j, double *value, const double *pi, TickCounter *ticks);
// Invalidates the active primal pricing object (its keys are rebuilt at the
// next selection).
void primal_pricing_invalidate(PrimalSimplexWork *pw);

// Both.
// Duals and reduced costs from the basic costs (the active primal object
// under the primal method, else the dual work).
void splx_recompute_duals(Problem *lp, double *d, double *pi, TickCounter *ticks);
// Dense forward solve of rhs into the basic values; under the dual method
// the dual pricing is invalidated.
int splx_recompute_basic_values(Problem *lp, const double *rhs, TickCounter *ticks);
