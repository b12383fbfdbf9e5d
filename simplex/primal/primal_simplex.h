// The primal simplex method: its main loop (its optimizer entry,
// primal_optimize, is the LP drivers', lp/simplex_entry.h).
//
// primal_simplex_main runs the primal simplex on one problem from whatever
// start it holds to a final status: set-up of the records, starting basis,
// pricing object, perturbation, the iteration loop with its limits and logs,
// and the end chain (superbasic clean-up, perturbation removal with an
// optional dual finish, retry with the user's tolerances, reinclusion of
// dropped columns, unscaled rerun). Sifting, crossover, the QP simplex, the
// network optimizer and the dual simplex (on a dual formulation) call it
// directly and rely on the status it leaves in the problem.
//
// primal_setup_for_dual and primal_cleanup_iterations are the two entries
// through which the dual simplex runs primal iterations at its end.
#pragma once
#include "runtime/ticks.h"
#include "simplex/common/records.h"

// itcnt, phase1_cnt, degenerate: counters the run continues from. pricing:
// the pricing kind (-1..4). markowitz: the starting threshold, the final one
// written back. aborted: no iteration, status 13. restart_allowed: cleared
// once the unscaled rerun has been used up. extended: build the factor in
// extended precision from the start. 0 or an error; the status is left in
// the problem.
int primal_simplex_main(Environment *env, Problem *lp, int64_t itcnt, int64_t phase1_cnt, int64_t degenerate,
                        Stopwatch *sw, int32_t pricing, double *markowitz, int aborted, int *restart_allowed,
                        int extended);

// After a run that met more singular bases than its threshold and ended
// optimal or infeasible: the columns dropped because of singularity are
// eligible again and their reduced costs are checked. 1 when some violate
// optimality on the first attempt (*attempts counts it): the status is
// cleared and the run must go back to its iterations. A later attempt with
// violations sets status 6, primal feasible only in phase 2 and never dual
// feasible. 0 otherwise.
int primal_reinclude_dropped(Environment *env, Problem *lp, int32_t *attempts);

// Work record, settings and pricing object of kind k for primal iterations
// run by the dual simplex. 0, 1257 for a kind outside -1..4, or the error of
// a creation step.
int primal_setup_for_dual(Environment *env, Problem *lp, int32_t pricing_kind);
// The primal iterations the dual simplex runs at its end; the status is left
// in the problem. *aborted is read and written back unchanged.
int primal_cleanup_iterations(Environment *env, Problem *lp, Stopwatch *sw, int *aborted);

// Drops the primal steepest-edge norms stored with the problem's start. 0,
// or 1023 for a fixed-type problem (its norms are kept).
int splx_kill_pnorms(Environment *env, Problem *lp);
