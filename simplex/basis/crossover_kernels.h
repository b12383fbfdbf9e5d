// Kernels the primal and dual crossover share (they turn an interior-point
// solution into a basis by primal and dual moves, each chosen by a ratio test
// with a relaxed bound): the first pass of the dual ratio test and the second
// passes of both, the phase-1 cost and working bounds of a basic variable,
// the refresh of the dual infeasibility marks after a dual move, the search
// for singleton rows of the basis, and the transfer of the current values
// into the start record. The dual superbasis builder uses the reduced costs
// computed from the start. All kernels work in the scaled space of the
// problem and charge the tick counter of its environment.
#pragma once
#include <cstdint>

#include "simplex/common/records.h"

// Candidate arrays of the ratio tests, sized for the longest tableau row or
// column: per candidate its column (dual) or basis position (primal), its
// ratio and its pivot magnitude, and the list of selected candidate numbers.
// The crossover keeps them in the simplex state's key arrays
// (xover_state_candidates).
struct XoverCandidates {
  int32_t *index;
  double *ratio;
  double *pivot;
  int32_t *selected;
};
XoverCandidates xover_state_candidates(SimplexState *st);

// d (over the column space) := reduced costs from the start record's
// reduced costs and duals: user columns copied, range, slack and the unit
// columns basic in the header from their row's dual.
void xover_reduced_costs_from_start(Problem *lp, double *d);

// First pass of the dual ratio test over the tableau row (its pattern and
// values by column; entries of magnitude at most 1e-13 are cleared in the
// row): direction 'I' or 'D', marks of dual feasibility and infeasibility
// by column. Returns the candidate count; *bound is the smallest relaxed
// ratio (1e75 without candidates or for another direction).
int32_t xover_ratio_pass1(DenseWorkVector *row, const double *d, const int32_t *feasible, const int32_t *infeasible,
                          char direction, double tol, XoverCandidates *c, double *bound, TickCounter *ticks);
// First pass of the primal ratio test over a transformed column alpha (values
// by basis position, its pattern): direction 'I' when the entering variable
// grows (the basic values move by -alpha per unit), 'D' when it falls. A
// position with |alpha| > 1e-13 whose value x moves toward a finite limit
// (lower or upper, by position) is a candidate with ratio (x - limit) / a
// (a = alpha for 'I', -alpha for 'D') and magnitude |alpha|. Returns the
// candidate count; *bound is the smallest ratio + tol / |alpha| (1e75
// without candidates or for another direction).
int32_t lp_primal_ratio_candidates(const DenseWorkVector *alpha, const double *x, const double *lower,
                                   const double *upper, char direction, double tol, XoverCandidates *c, double *bound,
                                   TickCounter *ticks);
// Second pass of the dual test: selects the candidates with ratio at most
// bound and chooses the one of largest pivot magnitude (the earlier on a
// tie). *step its ratio, *largest its magnitude; the simplex state's
// entering column becomes its column.
void xover_dual_ratio_pass2(Problem *lp, int32_t count, XoverCandidates *c, double bound, int32_t *nselected,
                            double *step, double *largest);
// Second pass of the primal test: as above over basis positions; the
// simplex state's leaving position and leaving column are set (position -1
// when no candidate has a positive magnitude).
void xover_primal_ratio_pass2(Problem *lp, int32_t count, XoverCandidates *c, double bound, int32_t *nselected,
                              double *step);
// After a dual move with step s: refreshes the marks of the columns the move
// touched (leaving, entering, selected candidates, or the whole tableau row)
// with tolerance t, moving the right-hand side by each change of a column's
// direction value.
void xover_update_dual_marks(Problem *lp, const XoverCandidates *c, int32_t nselected, int32_t count, double s,
                             double t);
// Phase-1 cost and working bounds of basis position k from bound arrays l, u
// over the matrix columns.
void xover_set_basic_phase1_bounds(Problem *lp, int32_t k, const double *l, const double *u);
// Start record := the solution's reduced costs and duals (with the dual
// superbasics written back). 0 or 1001.
int xover_store_dual_start(Problem *lp);
// Start record := the solution's primal values and row values (nonbasic at
// their bounds, basic values, primal superbasics). 0 or 1001.
int xover_store_primal_start(Problem *lp);
// Singleton rows of the basis: per position the row where its column is the
// only basic one (or -1), per row the coefficient found and the count of
// basic columns with an entry there. Three arrays of m entries.
void xover_basis_singleton_rows(Problem *lp, int32_t *position_row, double *row_coef, int32_t *row_count);
