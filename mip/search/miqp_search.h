// The search of a model with a quadratic objective and integer columns:
// branch and bound over node QPs. Every node is the continuous QP of the
// model with the node's bounds on its integer columns, solved by the QP
// optimizer on one working copy that keeps its basis from node to node (the
// warm start of the next node). Candidates enter the run's incumbent only
// after the check on the model itself.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Problem;
struct Stopwatch;

// Whether the model is one this search takes: a quadratic objective, linear
// rows, columns of type 'C', 'B' or 'I', and nothing the search does not
// read (quadratic constraints, special ordered sets, general or lazy
// constraints, user cuts, semi-continuous columns).
bool miqp_search_takes(const Problem *lp);
// The same apart from the objective and the quadratic constraints: no
// special ordered sets, general or lazy constraints, user cuts, and only
// columns of type 'C', 'B' or 'I'.
bool miqp_search_reads_rest(const Problem *lp);

// Whether lp's quadratic objective is convex in its sense: the strict test
// on a fresh factor of sense*Q. 0 or a failure of the factorization other
// than 5002.
int miqp_objective_convex(Environment *env, Problem *lp, bool *convex);

// Runs the search on lp, whose MIP solve record (with its incumbent state)
// has been set up. Ends with lp->solstat set to the search's MIP status and
// the record holding the nodes and the best bound. A node QP the optimizer
// refuses ends the search with its status (5002 for an objective that is not
// convex, its message printed by the optimizer).
int miqp_search(Environment *env, Problem *lp, const Stopwatch *total);

// How a search ended: its nodes, the best bound of the nodes left open
// (1e75 for none, in the minimisation form) and why it stopped.
struct MiqpEnd {
  int64_t nodes = 0;
  double open_bound = 1e75;
  int64_t solutions = 0;  // points that became the incumbent
  bool unbounded = false, failed = false, stopped_nodes = false, stopped_time = false, stopped_solutions = false;
  bool stopped_dettime = false;
};

// The limits and gaps of a search, read once at its start.
struct MiqpLimits {
  int64_t nodes;
  int64_t solutions;
  double seconds;
  double abs_gap, rel_gap;
  double dettime;  // deterministic time, in the run's ticks
};
MiqpLimits miqp_read_limits(Environment *env);

// The gap within which a node's bound prunes it against incumbent value inc.
double miqp_closing_gap(const MiqpLimits &limits, double inc);

// The test before the next node, whose bound is next_bound: true when the
// search ends, with the node, time or solution limit noted in end (a closed gap notes
// nothing); end->nodes counts the nodes processed.
// miqp_time_is_up is its part for the time and deterministic limits alone,
// for loops within a node.
bool miqp_ends_before_node(Environment *env, const MiqpLimits &limits, const Stopwatch *total, double inc,
                           double next_bound, MiqpEnd *end);
bool miqp_time_is_up(Environment *env, const MiqpLimits &limits, const Stopwatch *total, MiqpEnd *end);

// Offers x, a point of lp's columns, to the run's incumbent after the check
// on the model; counts it in end when it is taken. The check's status.
int miqp_offer(Environment *env, Problem *lp, const double *x, MiqpEnd *end);

// Sets lp->solstat and the record's bound from the end of a search and the
// run's incumbent; prints the node count at a MIP display above 0.
void miqp_settle(Environment *env, Problem *lp, const MiqpEnd &end);

// How the solve of a node's relaxation ended.
// Stopped: at a time limit; StoppedDettime: at a deterministic one.
enum class MiqpLpResult { Solved, Infeasible, Failed, Stopped, StoppedDettime };

// Sets both bounds of columns 0..count-1 of lp to lb and ub.
int miqp_set_bounds(Environment *env, Problem *lp, int32_t count, const double *lb, const double *ub);

// Solves lp by the LP (or, with qp, the QP) optimizer, once more from a
// fresh start when it ends neither optimal, infeasible nor at a time
// limit; *result tells how it ended. The optimizer's status. When
// iterations is given, the iterations of every solve are added to it.
int miqp_solve_relaxation(Environment *env, Problem *lp, bool qp, MiqpLpResult *result,
                          int64_t *iterations = nullptr);

// Notes a relaxation that stopped at a limit or failed in end: true when
// the search ends there.
bool miqp_relaxation_ends_search(MiqpLpResult result, MiqpEnd *end);
