// Binary fix-and-propagate: a first solution of a pure binary program
// without an LP solution. Every binary is rated by how many columns fixing
// it to 1 or to 0 would force through rows it makes tight; the most telling
// columns are fixed first, each fixing propagated by the fix-and-propagate
// engine, over five phases of growing depth. When more than three quarters
// of the columns are fixed, the rest is solved as a small sub-MIP that stops
// at its first solution, and the completed point is offered through
// heur_fix_and_solve.
//
// Called directly by the method lists (no budget, no statistics) while the
// search has no incumbent and every column is binary.
#pragma once
#include <cstdint>

struct HeurContext;

// 0, 1001 when memory runs out, or the status of a step it calls; *found 1
// with *objective the new incumbent's value when one was installed. With
// the run's binary fix-and-propagate setting off nothing happens and the
// outputs are left as they are. The node LP is the node's again afterwards.
int heur_binary_fix_propagate(const HeurContext *ctx, int32_t *found, double *objective);

// The head of the first list, its keys (up x down) sorted descending: cut
// before the first key more than 1.5 times the next one (the whole list
// without such a drop).
int64_t heur_binary_fix_head(const double *keys, int64_t count);
