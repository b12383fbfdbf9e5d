// A MIP whose objective is one free column t bounded by its only quadratic
// constraint (min t with q(x) + a'x - t <= b) is the MIQP min q(x) + a'x - b:
// the aggregator moves the constraint into the objective of a private copy,
// the MIQP search solves the copy, and its incumbent comes back with t
// computed from the copy's rule.
#pragma once

#include "runtime/core.h"

struct Problem;
struct Stopwatch;

// Whether lp has that form and the copy is one the MIQP search takes.
bool miqp_epigraph_takes(const Problem *lp);

// Runs the search on the copy; lp's MIP solve record (with its incumbent
// state) has been set up. Ends with lp->solstat the copy's status, lp's
// incumbent the copy's mapped back, and the best bound the copy's.
int miqp_epigraph_search(Environment *env, Problem *lp, const Stopwatch *total);
