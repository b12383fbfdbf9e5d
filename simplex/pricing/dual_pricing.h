// Dual pricing: the choice of the leaving row of a dual simplex iteration
// and the dual steepest-edge norms it divides by.
//
// Two pricing objects hang in the DualSimplexWork. The full-pricing object
// (kinds 1 and 6 before its switch) keeps per basis position the violation
// q_i of the basic variable's bounds and chooses the largest violation; the
// steepest-edge object (kinds 0, 2-5, and 6 after 100 iterations) keeps the
// signed squares s_i = q_i |q_i| and a norm w_i per position and chooses the
// largest s_i / w_i. Basic variables that keep a reduced cost (dual
// superbasics) go first; in phase 1 the choice may also propose a column
// whose dual infeasibility a bound move repairs without a basis change.
//
// Norm families: kinds 0, 2, 4, 5 keep w_i = ||e_i' B^-1||^2, kind 3 keeps
// the full-space norm ||e_i' B^-1||^2 + ||e_i' B^-1 A_N||^2 + 1. Exact
// updates need tau = B^-1 rho next to alpha = B^-1 a_q; the entering-column
// solve computes both at once and leaves tau non-zero only on alpha's
// pattern, so the update clears tau there and nowhere else.
//
// Callers: the pricing dispatch (simplex/pricing/pricing_dispatch.cpp), the dual iteration
// (simplex/dual/dual_iteration.cpp), the dual driver (creation, initial norms, kind-6 and
// automatic switches), the problem's change handling (stale norms) and the
// exported ZRVkilldnorms.
#pragma once
#include <cstdint>

#include "simplex/common/records.h"

// Room of the candidate buffer an object lends to the work record.
constexpr int32_t DPRICE_CANDIDATES = 36;
// Above this many rows the choice asks a selector; at or below it scans.
constexpr int32_t DPRICE_SELECTOR_ROWS = 200;
// Iterations under kind 6 before the switch to steepest edge.
constexpr int64_t DPRICE_KIND6_ITERATIONS = 100;

struct DualFullPricing {
  int32_t stale;        // 1: every value is recomputed before the next choice
  int32_t m;            // positions the arrays were made for
  double *values;       // [m] q_i
  int32_t *candidates;  // [DPRICE_CANDIDATES]
  MinSelector selector; // over m; keys q_i times the bias weight
  int64_t bytes;        // size of the object's one allocation
};

struct DualSteepPricing {
  int32_t kind;         // the work record's pricing kind at creation
  int32_t stale;
  int32_t m;
  double *values;       // [m] s_i
  int32_t norms_valid;
  int32_t tau_clean;    // 1 while tau holds only zeros
  int32_t *candidates;  // [DPRICE_CANDIDATES]
  double *norms;        // [m] w_i
  double *tau;          // [m]
  MinSelector selector; // over m; keys s_i / w_i times the bias weight
  int32_t approximate;  // 1: approximate norm updates (no tau)
  // Work counted on sampled iterations for the automatic choice of kind 0.
  int64_t samples;            // counted entering-column solves
  int64_t row_solves;         // sampled leaving-row solves
  int64_t ratio_tests;        // sampled ratio tests
  int64_t alpha_work;         // work of the entering column in the counted solves
  int64_t tau_work;           // work of tau alone in the counted solves
  int64_t row_solve_work;
  int64_t ratio_work;
  int64_t pivot_row_entries;
  double ratios[3];     // the last three work ratios
  int32_t ring_pos;
  int32_t ring_filled;
  int64_t bytes;
};

// ---------------------------------------------------------------------------
// Violations (shared by both objects).

// q_i of basis position i in the given phase: a negative value is a bound
// violation of that size, anything else is never chosen.
double dual_position_violation(const SolutionRecord *s, int32_t phase, int32_t i);
// s_i from q_i: q |q| below 1e75 in magnitude, else q.
inline double dual_signed_square(double q) { return (q < 1e75 && q > -1e75) ? q * (q < 0 ? -q : q) : q; }

// ---------------------------------------------------------------------------
// Full pricing.

void dual_full_mark_stale(DualFullPricing *obj);
// Recomputes q_i of the listed positions (nothing while stale); the selector
// learns them above 200 rows.
void dual_full_update(DualFullPricing *obj, Problem *lp, int32_t count, const int32_t *rows, TickCounter *ticks);
// Leaving position and phase-1 column (-1 when none) with tolerance t; 1 when
// either was found.
int dual_full_select(DualFullPricing *obj, Problem *lp, const int32_t *row_marks, int32_t *row, int32_t *col,
                     TickCounter *ticks, double tol);

// ---------------------------------------------------------------------------
// Steepest-edge pricing.

void dual_steep_mark_stale(DualSteepPricing *obj);
// Clears the norms-valid flag of the problem's steepest-edge object (the
// change handling calls it); nothing without one.
void dual_steep_mark_invalid(Problem *lp);
// Marks the dual norms of the problem's dual work not valid.
void dual_mark_norms_stale(Problem *lp);
void dual_steep_update(DualSteepPricing *obj, Problem *lp, int32_t count, const int32_t *rows, TickCounter *ticks);
int dual_steep_select(DualSteepPricing *obj, Problem *lp, const int32_t *row_marks, int32_t *row, int32_t *col,
                      TickCounter *ticks, double tol);
// The norms of the object when they are valid (stored with a start), else
// null.
const double *dual_steep_norms(const DualSteepPricing *obj);
// The approximate flag (0: exact updates).
int dual_steep_norm_flag(const DualSteepPricing *obj);

// 1 when this iteration's solves are measured for the automatic choice.
int dual_sample_iteration(const Problem *lp);
// Kind 0: evaluates the sampled work after a refactorization or phase change
// and moves between exact and approximate updates.
void dual_auto_pricing_update(Environment *env, Problem *lp);
// Kind 6 after 100 iterations: full pricing gives way to kind 4 with unit
// norms, or on failure to kind 1 for the rest of the run.
void dual_switch_to_steepest_edge(Environment *env, Problem *lp);

// ---------------------------------------------------------------------------
// Objects and norms.

// Creation frees the other object, reuses an object of this type, lends the
// candidate buffer; 0 or 1001.
int dual_full_create(Environment *env, Problem *lp);
int dual_steep_create(Environment *env, Problem *lp);
int dual_steep_create_for_switch(Environment *env, Problem *lp);
// The object of a pricing kind: the full-pricing object for kinds 1 and 6,
// else the steepest-edge object; the kind becomes the work record's. 0, 1001,
// or 1257 for a kind outside 0..6 (nothing changes then).
int dual_pricing_create(Environment *env, Problem *lp, int32_t kind);
void dual_full_free(Problem *lp);
void dual_steep_free(Problem *lp);

// Initial norms: stored norms of the start when take_stored is set, else by
// kind; nothing while the norms are valid. abort (may be null) is set to 1
// when the termination check reported during the computation.
void dual_norms_init(Environment *env, Problem *lp, int *abort, int take_stored);
// Full-space norms of every position into norms (m doubles).
void dual_norms_init_full(Environment *env, Problem *lp, double *norms, int *abort);
// alpha = B^-1 a_q, and for exact updates tau (on alpha's pattern) in the
// same solve; the result of the solve.
int dual_ftran_with_tau(DualSteepPricing *obj, DenseWorkVector *alpha, Problem *lp, int32_t q,
                        const PackedSparseVector *rho, const DenseWorkVector *row, TickCounter *ticks);
// Norm update after the basis change at position r with entering variable q.
void dual_norms_update(DualSteepPricing *obj, int32_t q, const DenseWorkVector *alpha, int32_t r,
                       const PackedSparseVector *rho, const DenseWorkVector *row, Problem *lp, TickCounter *ticks);
void dual_norms_update_row(DualSteepPricing *obj, const DenseWorkVector *alpha, int32_t r,
                           const PackedSparseVector *rho, Problem *lp, TickCounter *ticks);
// ZRVkilldnorms: 0, or 1023 for a problem of a fixed type.
int splx_kill_dnorms(Environment *env, Problem *lp);
