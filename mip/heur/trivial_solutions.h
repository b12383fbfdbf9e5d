// The obvious points tried when a MIP run starts, before presolve and
// without any LP: the zero vector, the vector of lower bounds and that of
// upper bounds; without an incumbent then, a search that moves one column
// at a time to the value leaving the fewest rows violated (the violation
// shift); and the greedy set partition offering its cover directly. Each
// point that holds on the MIP goes to the incumbent of the problem's solve
// record with tag 1 (a direct offer).
#pragma once

struct HeurContext;
struct Stopwatch;

// On the context's MIP problem and solve record (no working LP needed);
// found lines are timed on watch. Runs only with ZRV_PARAM_HEURFREQ not
// negative, kParamRootStartHeuristic 1, no presolve data, no incumbent, no
// lazy rows, no callback that could refuse a point (a cut callback while
// dual reductions are forbidden, a lazy-constraint or incumbent callback),
// no quadratic, indicator or general constraints. 0, 1001, a status of an
// offer, or the search's ending status after an accepted point (the caller
// stops).
int heur_trivial_solutions(const HeurContext *ctx, const Stopwatch *watch);

// The violation shift alone: from the point nearest to 0 within the
// bounds, at most five passes over the columns, each column moved to the
// breakpoint of its rows that leaves the fewest violated (integer columns
// to integral values); a point violating no row is offered directly. 0
// also for inconsistent bounds; 1001; a MIP no-solution status when a
// limit stopped it; or a status of the offer.
int heur_violation_shift(const HeurContext *ctx, const Stopwatch *watch);
