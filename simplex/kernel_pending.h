// Operations that the pricing dispatch and the basis update call but whose
// owners are built with the dual and primal pricing modules and the method
// utilities. Each is declared here under its owner's name; the weak
// stand-ins of simplex/standins.cpp answer "not built" (or do nothing
// where no object can exist yet) until the owner's definition replaces them.
// The pricing objects are never created before their modules exist, so the
// object operations are reached only through objects that are present.
#pragma once
#include "simplex/dprice.h"
#include "simplex/records.h"

// The dual pricing objects' operations are declared in simplex/dprice.h.
// The pricing record notes a basis exchange (kinds 1 and 6).
void dual_note_exchange(DualSimplexWork *dw, Problem *lp, TickCounter *ticks);

// Primal pricing objects.
int price_partial_update_keys(PrimalPartialPricing *obj, Problem *lp, int32_t count, const int32_t *cols,
                              TickCounter *ticks);
int price_full_update_keys(PrimalFullPricing *obj, Problem *lp, int32_t count, const int32_t *cols,
                           TickCounter *ticks);
int price_devex_update_keys(PrimalDevexPricing *obj, Problem *lp, int32_t count, const int32_t *cols,
                            TickCounter *ticks);
int price_steep_update_keys(PrimalSteepPricing *obj, Problem *lp, int32_t count, const int32_t *cols,
                            TickCounter *ticks);
// Selection of an entering column with the tolerance; -1 when none.
int32_t price_partial_select(PrimalPartialPricing *obj, Problem *lp, const int32_t *marks, double tol,
                             TickCounter *ticks);
int32_t price_full_select(PrimalFullPricing *obj, Problem *lp, const int32_t *marks, double tol, TickCounter *ticks);
int32_t price_devex_select(PrimalDevexPricing *obj, Problem *lp, const int32_t *marks, double tol,
                           TickCounter *ticks);
int32_t price_steep_select(PrimalSteepPricing *obj, Problem *lp, const int32_t *marks, double tol,
                           TickCounter *ticks);
// The partial-pricing object's own reduced cost of a column, and the reset of
// its state machine with an event code.
double price_partial_chosen_value(PrimalPartialPricing *obj, Problem *lp, int32_t j);
void price_partial_reset(PrimalPartialPricing *obj, Problem *lp, int event);
void price_partial_invalidate(PrimalPartialPricing *obj);
void price_full_invalidate(PrimalFullPricing *obj);
void price_devex_invalidate(PrimalDevexPricing *obj);
void price_steep_invalidate(PrimalSteepPricing *obj);
// Duals and reduced costs computed by an object.
void price_partial_recompute(PrimalPartialPricing *obj, Problem *lp, double *d, double *pi, TickCounter *ticks);
void price_full_recompute(PrimalFullPricing *obj, Problem *lp, double *d, double *pi, TickCounter *ticks);
void price_devex_recompute(PrimalDevexPricing *obj, Problem *lp, double *d, double *pi, TickCounter *ticks);
void price_steep_recompute(PrimalSteepPricing *obj, Problem *lp, double *d, double *pi, TickCounter *ticks);
// Weight updates after a pivot (either may compute rho or the pivot row and
// hand it back through the addresses).
void price_devex_update_weights(PrimalDevexPricing *obj, Problem *lp, int32_t r, int32_t leaving, int32_t q,
                                const DenseWorkVector *col, double theta_p, double theta_d, PackedSparseVector **rho,
                                DenseWorkVector **row, TickCounter *ticks);
void price_steep_update_weights(PrimalSteepPricing *obj, Problem *lp, int32_t r, int32_t leaving, int32_t q,
                                const DenseWorkVector *col, double theta_p, double theta_d, PackedSparseVector **rho,
                                DenseWorkVector **row, TickCounter *ticks);
// The whole reduced-cost update by the partial-pricing object.
void price_partial_after_pivot(PrimalPartialPricing *obj, Problem *lp, int32_t r, int32_t leaving, int32_t q,
                               double theta_d, TickCounter *ticks);

