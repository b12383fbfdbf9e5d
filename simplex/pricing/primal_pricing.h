// Primal pricing modules: the four ways the primal simplex chooses its
// entering variable, each an object in its slot of the PrimalSimplexWork.
//
//   partial pricing (kind -1, and kind 0 until the automatic switch): keeps
//     the duals only and a short list of candidates, refilled by scanning
//     interleaved sections of the variables (simplex/pricing/primal_partial_pricing.cpp);
//   full pricing (kind 4): the most negative signed reduced cost
//     (simplex/pricing/primal_full_pricing.cpp);
//   devex (kind 1, and kind 0 after the switch): reduced costs weighed by
//     reference weights that reset when they drift (simplex/pricing/primal_devex_pricing.cpp);
//   steepest edge (kinds 2 and 3): reduced costs weighed by the squared edge
//     norms 1 + ||B^-1 a_j||^2, kind 3 over a reference framework
//     (simplex/pricing/primal_steepest_edge.cpp; initial norms in simplex/pricing/primal_steepest_edge_norms.cpp).
//
// The pricing dispatch (simplex/pricing/pricing_dispatch.cpp) routes every request of the
// primal iteration and of the basis update to the object of the active kind;
// the primal main loop creates and frees the objects.
//
// Conventions: variables 0..N-1 (matrix columns, then slacks); statuses 0
// lower, 1 basic, 2 upper, 3 free or superbasic; the signed reduced cost is
// negated at the upper bound, so a negative value improves; 1e37 marks a
// variable that is no candidate; a nonzero column mark excludes a variable
// (1 is a partial-pricing list member, 2 fixed, 33 rejected).
#pragma once
#include <cstdint>

#include "factor/lu_factor.h"
#include "runtime/minselect.h"
#include "simplex/common/records.h"

// Storage lent to the primal iteration's candidate list.
constexpr int32_t PPRICE_LIST_SLOTS = 36;
constexpr int32_t PPRICE_PARTIAL_SLOTS = 35;

// What the full, devex and steepest-edge objects share. The object, its
// arrays and its selector's workspace are one allocation.
struct PrimalPricingCommon {
  int64_t bytes;          // size of the allocation
  int32_t n;              // variables with a cost, key and weight (N at creation)
  int32_t rows;           // rows the vectors were sized for
  int32_t alloc_n;        // capacity of the per-variable arrays
  LuCandidateList free_list;  // status-3 variables at creation (room for alloc_n + 1)
  int32_t candidates[PPRICE_LIST_SLOTS];
  double *cost;               // signed cost input of the reduced-cost routine
  PackedSparseVector rho;     // row of the basis inverse of the last pivot
  DenseWorkVector pivot_row;  // its product with [A | slacks] (over alloc_n)
  MinSelector selector;
  int32_t keys_stale;         // 1: every key is rebuilt at the next selection
};

struct PrimalFullPricing {
  PrimalPricingCommon c;
};

struct PrimalDevexPricing {
  PrimalPricingCommon c;
  double *weights;  // reference weights (norms), 1.0 after a reset
  double *keys;     // d_j / w_j; 1e37 for basic or excluded variables
};

struct PrimalSteepPricing {
  PrimalPricingCommon c;
  double *gamma;           // squared edge norms
  double *keys;            // d_j |d_j| / gamma_j; 1e37 for basic or excluded
  DenseWorkVector column;  // FTRAN results of the norm computations (max(rows, n))
  double *tau;             // B^-T alpha_q of the last pivot (max(rows, n))
  int32_t *ref_var;        // kind 3: 1 for the variables of the reference framework
  int32_t *ref_pos;        // kind 3: 1 where the basic variable belongs to it
  int32_t norms_valid;     // 1 once the norms were set up
};

struct PrimalPartialPricing {
  int64_t bytes;
  int32_t kept;          // e: candidates that keep their mark between selections
  int32_t target;        // list length above which a scan stops
  int32_t sections;      // d: number of sections, also their stride
  int32_t next_section;  // where the next scan starts
  int32_t length;        // candidates in the list
  int32_t capacity;      // e + N/d + 2
  int32_t cost_cols;     // structural columns of the cost array
  int32_t rebuild;       // 1: the candidates' reduced costs are recomputed next time
  double chosen;         // signed reduced cost of the last choice
  PricingBias *bias;
  int32_t candidate_buffer[PPRICE_PARTIAL_SLOTS];
  double *cost;    // structural costs of the current phase
  int32_t *order;  // permutation of the list by score
  int32_t *cands;
  double *scores;
};

// ---------------------------------------------------------------------------
// Creation and release. Creating a module frees the other three (the main
// loop hides one it wants to keep); 0 or 1001.
int price_partial_create(Environment *env, Problem *lp);
int price_full_create(Environment *env, Problem *lp);
int price_devex_create(Environment *env, Problem *lp);
int price_steep_create(Environment *env, Problem *lp);
void price_partial_free(Problem *lp);
void price_full_free(Problem *lp);
void price_devex_free(Problem *lp);
void price_steep_free(Problem *lp);

// Keys are rebuilt at the next selection.
void price_partial_invalidate(PrimalPartialPricing *obj);
void price_full_invalidate(PrimalFullPricing *obj);
void price_devex_invalidate(PrimalDevexPricing *obj);
void price_steep_invalidate(PrimalSteepPricing *obj);

// The reduced costs of the listed variables changed. Always 0.
int price_partial_update_keys(PrimalPartialPricing *obj, Problem *lp, int32_t count, const int32_t *cols,
                              TickCounter *ticks);
int price_full_update_keys(PrimalFullPricing *obj, Problem *lp, int32_t count, const int32_t *cols,
                           TickCounter *ticks);
int price_devex_update_keys(PrimalDevexPricing *obj, Problem *lp, int32_t count, const int32_t *cols,
                            TickCounter *ticks);
int price_steep_update_keys(PrimalSteepPricing *obj, Problem *lp, int32_t count, const int32_t *cols,
                            TickCounter *ticks);

// Entering variable under tolerance tol, or -1. Full, devex and steepest
// edge may return a variable that is not attractive; the dispatch checks.
int32_t price_partial_select(PrimalPartialPricing *obj, Problem *lp, const int32_t *marks, double tol,
                             TickCounter *ticks);
int32_t price_full_select(PrimalFullPricing *obj, Problem *lp, const int32_t *marks, double tol, TickCounter *ticks);
int32_t price_devex_select(PrimalDevexPricing *obj, Problem *lp, const int32_t *marks, double tol,
                           TickCounter *ticks);
int32_t price_steep_select(PrimalSteepPricing *obj, Problem *lp, const int32_t *marks, double tol,
                           TickCounter *ticks);

// Duals (and, except for partial pricing, the signed reduced costs of every
// variable) from the basic costs.
void price_partial_recompute(PrimalPartialPricing *obj, Problem *lp, double *d, double *pi, TickCounter *ticks);
void price_full_recompute(PrimalFullPricing *obj, Problem *lp, double *d, double *pi, TickCounter *ticks);
void price_devex_recompute(PrimalDevexPricing *obj, Problem *lp, double *d, double *pi, TickCounter *ticks);
void price_steep_recompute(PrimalSteepPricing *obj, Problem *lp, double *d, double *pi, TickCounter *ticks);

// Weight updates before the basis change of a pivot at position r (leaving
// variable leaving, entering q with B^-1 a_q in col). *rho and *row are the
// caller's row of the basis inverse and pivot row, or null: then the update
// computes them into its object and hands them back.
void price_devex_update_weights(PrimalDevexPricing *obj, Problem *lp, int32_t r, int32_t leaving, int32_t q,
                                DenseWorkVector *col, PackedSparseVector **rho, DenseWorkVector **row,
                                TickCounter *ticks);
void price_steep_update_weights(PrimalSteepPricing *obj, Problem *lp, int32_t r, int32_t leaving, int32_t q,
                                DenseWorkVector *col, PackedSparseVector **rho, DenseWorkVector **row,
                                TickCounter *ticks);
// Every devex weight back to 1.0; nothing without a devex object.
void price_reset_primal_weights(Problem *lp, TickCounter *ticks);
// Each existing full, devex and steepest-edge object keeps in its free list
// only the variables whose status is still 3 (free or superbasic).
void price_primal_prune_free_lists(Problem *lp);
// Cost array of the active object (devex, full, steepest edge), or null.
double *price_primal_costs_of(PrimalSimplexWork *work);
// The work record's pricing objects as the factorization's repair sees
// them: free lists, devex weights, steepest-edge norms and position flags.
void price_primal_factor_view(PrimalSimplexWork *work, LuPrimalWork *view);

// Partial pricing.
// Kept count e and section count d for the problem's sizes.
void price_partial_sizes(Environment *env, const Problem *lp, int32_t *kept, int32_t *sections);
double price_partial_chosen_value(PrimalPartialPricing *obj, Problem *lp, int32_t j);
// Event 4: the bias record goes to unit weights.
void price_partial_reset(PrimalPartialPricing *obj, Problem *lp, int event);
// Dual update after a basis change made with the new factor: step is the
// multiplier of row r of the new basis inverse (r < 0 or leaving < 0: a
// bound flip of q). The work record's row vector holds pending basic-cost
// changes (position, change); it is solved and emptied here.
void price_partial_after_pivot(PrimalPartialPricing *obj, Problem *lp, int32_t r, int32_t leaving, int32_t q,
                               double step, TickCounter *ticks);
double *price_partial_cost_array(Problem *lp);
// Lends the object's candidate buffer to the work record again (list size:
// the simplex state's partial-pricing size); nothing without the object.
void price_partial_lend_list(Problem *lp);
void price_partial_costs_refreshed(Problem *lp);

// Steepest-edge norms.
// Sets up the norms of the steepest-edge object (nothing without a work
// record or object). abort (may be null) polls the termination check and is
// set to 1 on a stop; use_stored allows the norms stored with the start.
void price_steep_init_norms(Environment *env, Problem *lp, int *abort, int use_stored);
// Norms through rows of the basis inverse into gamma; 0 or 1001.
int price_steep_init_norms_rowwise(Environment *env, Problem *lp, double *gamma, int *abort);
// The object's norm array over the column space, or null while it has none.
const double *price_steep_norm_array(const PrimalSteepPricing *steep);
