// Screening of cone nodes: a node problem that keeps its cones (a MIQCP's
// cone form searched at ZRV_PARAM_MIQCPSTRAT 1) is first solved as an LP of
// its linear rows and tangent rows of its cones. Every point of the node's
// cone relaxation meets those rows, so that LP bounds the relaxation from
// below: a node whose LP is infeasible, or whose LP value reaches the
// cutoff, needs no barrier solve. The tangent rows are gathered at the
// barrier's optimal points of earlier nodes; a tangent of a cone holds on
// the whole cone, so each one stays valid at every node.
//
// Each solve record (the run's, and each worker copy's) has its own
// screening LP, so that deterministic runs stay deterministic (a worker
// copy's starts from the tangent rows its source had learnt when the copy
// was made). It holds the
// rows of the node problem as they were when it was built (rows added
// since, cuts among them, only tighten the node problem) and is built again
// when any of those rows changed; bounds and objective are taken from the
// node problem at every screening. A screening LP's optimum that meets
// every row and cone of the node problem is that problem's optimum: it is
// put on the node problem as its solution, and the barrier is not called.
// The hidden parameter cone_node_screening at 0 turns the screening off; at
// 2 it screens but leaves every node it does not prune to the barrier (for
// comparisons).
#pragma once
#include <cstdint>

struct Environment;
struct MipSolveRecord;
struct Problem;
class QcpScreen;

// Tangent rows a screening LP gathers for cone_count cones: 50 per cone and
// at most 5000, enough to prune many nodes and few enough that its dual
// simplex stays cheap next to a barrier solve.
int64_t cone_screen_cut_limit(int32_t cone_count);

// A new screening for a run's record (mip_qcp_screen_install); null
// without memory.
QcpScreen *cone_node_screen_make();

// A copy of the linear problem from (its rows, bounds, objective and
// offset in its own units, from unscaled first when scaled; nothing of its
// solves) named name in *out, with the basis of
// basis (when given, of the same size, and holding one) as its start: an
// LP changed in place between its solves may hold what makes a simplex run
// on it end short of its optimum, the copy holds nothing of the kind. *out
// (the caller frees it) may be set with an error status. 0 or an error.
int cone_lp_copy(Environment *env, Problem *from, Problem *basis, const char *name, Problem **out);
