// Crossover: turns a start of primal values and duals without a basis (given
// by the host through the start record, or left by an interior-point method)
// into a simplex basis. The primal simplex main loop calls the primal
// crossover before its own iterations, the dual main loop the dual
// crossover, when the problem holds both values and duals but no basis and
// ADVIND is on.
//
// The primal crossover pushes every primal superbasic to a bound or into the
// basis (primal push, "PMoves"), then drives the reduced costs of the basic
// variables to zero (dual push, "DMoves"). The dual crossover runs the two
// pushes in the other order. Each push walks its list from the end, moves
// an entry by a ratio test with relaxed bounds and exchanges it with a
// basic (primal) or nonbasic (dual) variable when one blocks first.
//
// Both entries answer 0 or an error code; 0 also when the crossover had no
// memory for its arrays (it says so on the warning channel and the simplex
// goes on from the starting basis). *stopped becomes 1 when the LP callback
// or the termination check stopped a push: the current point is then in the
// start record, the factor is dropped and the caller installs the start as
// the solution instead of iterating.
#pragma once
#include "simplex/common/records.h"

int xover_primal_run(Environment *env, Problem *lp, int *stopped);
int xover_dual_run(Environment *env, Problem *lp, int *stopped);
