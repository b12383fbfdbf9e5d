// The LP network optimizer: solves an LP in two phases. The network part of
// the (presolved) LP is extracted (network/netfind.h) and solved by the
// network simplex; its optimal basis becomes the LP's starting basis, and
// the primal or the dual simplex finishes the whole LP from there. Only the
// basis crosses over: rows outside the network start basic, columns outside
// it at the bound their cost prefers.
//
// Callers: the LP drivers (lp/optimizer_entries.cpp) for LP method 3 and
// ZRVhybnetopt, inside their team run and limit record.
#pragma once
#include "model/problem.h"
#include "runtime/ticks.h"

// The whole run: presolve decision, network phase, finishing simplex, and a
// second pass on the full problem after the presolved solution was carried
// back. method: 'p', 'P', 'o', 'O' or 1 primal; 'd', 'D', 't', 'T' or 2
// dual; anything else 1292. ADVIND, PERIND and the hidden presolve-display
// and polling parameters hold their old values on every return.
int net_optimizer_driver(Environment *env, Problem *lp, Stopwatch *sw, int method);
// One network phase on the given problem: extraction, network simplex, the
// network's basis into the problem. *netstat: the public network status, 0
// when the simplex did not run or its basis did not reach the problem.
int net_optimizer_phase(Environment *env, Problem *lp, int *netstat);
