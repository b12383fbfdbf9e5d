// The search of a model with convex quadratic constraints and integer
// columns. The constraints are brought into cone form once (the QCP
// companion: the model's columns first, then the columns and rows of the
// cone form). By ZRV_PARAM_MIQCPSTRAT the nodes are
//   2: linear problems (the companion without its cones) on which the
//      cones are enforced by tangent cuts, an integral point checked against
//      the cones and repaired by a barrier solve with its integers fixed;
//   1: the companion itself, solved by the barrier;
//   0: as the root decides: after its cut rounds and one barrier solve of
//      the companion, linear nodes when the cuts come close to the cone
//      relaxation's bound, else cone nodes.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Problem;
struct Stopwatch;

// Whether the model is one this search takes: quadratic constraints,
// columns of type 'C', 'B' or 'I', and nothing the search does not read
// (special ordered sets, general or lazy constraints, user cuts).
bool miqcp_search_takes(const Problem *lp);

// The cone form of lp (the QCP companion) in *out: lp's columns first, then
// those the conversion adds, with their defining rows; the quadratic
// constraints are sums of squares with a head. lp's bounds stay on its
// columns (a head's lower bound raised to 0) and no column is shifted, so
// the branching bounds are the columns' own. 0, or the conversion's
// status (a time limit's solution status among them); *out null then.
int miqcp_build_cone_form(Environment *env, Problem *lp, Problem **out);

// Runs the search on lp, whose MIP solve record has been set up; lp->solstat
// gets the MIP status. A quadratic item that is not convex is refused with
// the status of the convexity test (5002).
int miqcp_search(Environment *env, Problem *lp, const Stopwatch *total);
