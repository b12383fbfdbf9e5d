// Dual bound tightening with column singletons, a reduction of the MIP
// presolve.
//
// The column singletons of a row (columns with one active entry) price the
// row's activity: given the activity A of the row's other entries, the
// cheapest way for the singletons to meet the row costs h(A), a convex
// piecewise-linear function whose slopes are the row's dual values. Each row
// keeps that function as a list of price entries (threshold, negated dual
// value). For a column with entries in two or more rows, the slope of the
// objective along the column, c plus its coefficients times the rows' prices
// at their least favourable activity, can only grow as the column moves away
// from a bound; where it becomes nonnegative, moving further never pays, and
// the other bound is moved there (an integer column to the better of the two
// neighbouring integers). Rows the singletons cannot price (a free column,
// a bound times coefficient beyond 1e9 in magnitude, no singleton, both
// activity sides infinite) still allow the direction in which the column
// only makes their row harder to meet; an equation among them forbids both.
//
// On the way, a row whose right-hand side, coefficients and other columns are
// integral makes its continuous singletons with coefficient +-1 and integral
// bounds integer ('B' for bounds [0, 1], else 'I'): some optimal solution
// gives them integral values.
//
// A dual reduction (it may cut off optimal solutions, never all of them): the
// driver runs it only for linear problems without special ordered sets,
// general or indicator constraints and semi-continuous columns, with primal
// and dual reductions both allowed. It writes no undo record. It is distinct
// from the LP presolve's column-singleton and row-dual steps.
#pragma once
#include <cstdint>

struct Environment;
struct PresolveData;

// Runs the reduction on the presolve record of a MIP (a record without
// column types is left alone, *count 0). env may be null (the process-wide
// tick counter is charged then). *count: -1 when the problem has fewer than
// five column singletons (nothing else happens), else the number of bounds
// tightened; each also counts in the record's bound-improvement counter and
// marks its column changed. The row activity sums of the record are
// overwritten with the sums over the rows' non-singleton entries: the caller
// recomputes them (and the rows' integer counts, since column types may
// change) after every run that does not report -1. A row whose singletons
// make the problem dual infeasible (an empty range of its dual value) ends
// the run at once with 0; types changed before stay changed.
//
// Returns 0, ZRVERR_NO_MEMORY when working memory cannot be had (*count 0,
// nothing changed), ZRVERR_NULL_POINTER for a null record or count.
int mippre_singleton_dual_bounds(Environment *env, PresolveData *pd, int32_t *count);
