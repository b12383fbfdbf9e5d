// The global search of a non-convex QP or MIQP with linear rows by
// linearised products. Every product x_i·x_j and every square
// against the sense gets an auxiliary column (the MIP's quadratic record);
// the node LP carries the original rows, the objective over the original
// and auxiliary columns, and for every term the McCormick inequalities of
// the node's bounds that the objective presses on; squares that agree with
// the sense stay in its objective (a convex QP then). Its value bounds the
// node's optimum; the quadratic branching splits the column of the most
// violated products, so the relaxation closes on the true objective. Every
// LP point satisfies the rows and the bounds and is offered, checked on the
// model, to the incumbent. Integer columns are branched on while fractional;
// the KKT tightening of a node waits until they are all fixed there.
// The global target sends models without integer columns here; a model
// with integer columns runs in the branch and cut over the same
// linearisation (miqp_search.cpp).
#pragma once
#include "runtime/core.h"

struct Problem;
struct Stopwatch;

// Whether lp has the shape this search takes: columns of type 'C', 'B' or
// 'I' (an integer column is branched on while its value is fractional),
// finite
// bounds below 1e10 in magnitude on every column with quadratic terms, and
// a Q that is not convex in the sense (a convex one the ordinary search
// solves directly).
bool miqp_spatial_takes(Environment *env, Problem *lp);

// Runs the search on lp (whose solve record and incumbent are set up) and
// settles the run's status. The status of a failing step.
int miqp_spatial_search(Environment *env, Problem *lp, const Stopwatch *total);
