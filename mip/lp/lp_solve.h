// The one LP solve of a MIP run. The root relaxation, every node LP, the LPs
// of the heuristics and the re-solves after cut or basis changes all go
// through mip_solve_lp: it runs the LP optimizer an algorithm code names under
// the run's objective cutoff and remaining iteration budget, re-solves LPs that
// end "unbounded" or "unbounded or infeasible" with weaker reductions or with
// the primal simplex, turns optimizer failures into a note in the caller's
// LP-status record, maps the LP's limit statuses to MIP statuses and delivers
// the objective (minimisation form) and the primal values.
//
// The optimizers are reached through the core bodies of the exported
// optimizer functions, with the same checks and the same error reports, so a
// negative status returned here was already printed.
//
// Every parameter the call changes (iteration limit, objective limits,
// advanced start, presolve switch, reductions, the display levels, the LP
// method, the crossover choice, the barrier settings) holds its old value again
// when the call returns, on every path.
#pragma once
#include <cstdint>

struct Environment;
struct Problem;
struct MipSolveRecord;
struct MipData;
struct MipLpContext;
struct LpStatusRecord;
struct MipKappaStats;

// Algorithm codes of mip_solve_lp. Any other code runs no optimizer: the call
// goes on as after a solve that left the LP as it was.
enum MipLpAlgorithm : int32_t {
  MIP_LP_ALG_AUTO = 0,        // by problem kind (QCP and QP: barrier; else the LP method switch)
  MIP_LP_ALG_PRIMAL = 1,      // primal simplex
  MIP_LP_ALG_DUAL = 2,        // dual simplex
  MIP_LP_ALG_NETWORK = 3,     // network simplex on the extracted network, then the dual simplex
  MIP_LP_ALG_BARRIER = 4,     // barrier with crossover, a simplex fallback when no basis results
  MIP_LP_ALG_SIFTING = 5,     // sifting
  MIP_LP_ALG_CONCURRENT = 6,  // concurrent optimizer, barrier allowed
};

// The objective value reported for an LP that is unbounded, and for an LP
// skipped because an integer column is still free to move (the integer-fixing
// gate of hidden parameter 2123).
constexpr double MIP_LP_UNBOUNDED_OBJ = -1e37;

// Solves the LP lp of a MIP run and returns the status:
//   0        the outcome is in the LP's solution status and in *lpstat; an
//            optimizer failure other than the kept errors is noted there as
//            {|code|, -1} and is not an error of the caller;
//   204, 108, 132, 114  the LP stopped at the MIP iteration budget, the time
//            limit, the deterministic time limit, or was aborted;
//   1031     the LP has quadratic constraints and the code cannot solve them;
//   the user solve callback's status (114, 1006);
//   1002, 1004, 1009  no environment; no solve record, MIP data, control
//            record (or callback context); an invalid LP: nothing solved;
//   -1001, -1027, -5002, -1018, -9034  failures that stay errors (already
//            printed); positive when they came from the slack adjustment.
// Arguments:
//   env      the calling thread's environment; its parameters change for the
//            call and are restored before it returns;
//   solve    required: the run's incumbent (for the cutoff), its LP iteration
//            total, root iterations included (for the budget), and the
//            condition-number statistics;
//   lp       the LP to solve;
//   mip      required, with its control record: the iteration budget and
//            offset, the integrality tolerance, the condition-number mode, the
//            user solve callback and the node's infeasibility figures;
//   ctx      the user solve callback's context: required when the control
//            record has a solve callback (1004 without), else unused; its
//            cb_value receives the bits of the node's infeasibility sum and
//            cb_count the node's infeasibility count before the callback;
//   ctype    one type letter per LP column, or null;
//   alg      a MipLpAlgorithm code;
//   lpstat   may be null: {0, -1} at the start, a note of what went wrong;
//   iterations, ticks  may be null: the optimizer iterations and the tick
//            units of the call are added;
//   obj, x   may be null: the objective in minimisation form (-1e37 for an
//            unbounded LP; the cutoff for an LP stopped at the objective limit
//            when hidden parameter 2114 is set) and the primal values.
// An LP that still holds an optimal solution is not solved again; an LP whose
// bounds, senses or other data changed since its last solve is always solved.
int mip_solve_lp(Environment *env, MipSolveRecord *solve, Problem *lp, MipData *mip, MipLpContext *ctx,
                 const char *ctype, int32_t alg, LpStatusRecord *lpstat, int64_t *iterations, int64_t *ticks,
                 double *obj, double *x);

// Services of higher layers that the solve calls, installed by their owners
// when they start. Each one unset behaves as stated.
struct MipLpSolveHooks {
  // Calls the user's solve callback with ctx as its data: 0 or a status
  // (114 the user asked to fail, 1006 callback error); *solved 1 when the
  // user solved the LP, whose iterations are then added to *iterations (may
  // be null). Unset: the callback does not solve the LP (0, *solved 0).
  int (*cb_solve_lp)(Environment *env, MipLpContext *ctx, int64_t *iterations, int *solved);
  // Records the condition number of the LP's basis in the statistics for
  // mode 1 (every tenth basis) and 2 (every basis). Set to mip_kappa_observe; unset: nothing recorded.
  void (*kappa_record_lp)(Environment *env, int32_t mode, MipKappaStats *stats, Problem *lp);
  // Adjusts an optimal LP's basic binary columns fractional beyond epint
  // through their rows' slacks (may re-solve). 0 or a status (negative when
  // already printed). Set to lp_slack_round_binaries; unset: 0, nothing changed.
  int (*slack_adjust_lp)(Environment *env, Problem *lp, const char *ctype, double epint);
  // The values of the simplex, barrier, network and sifting display levels
  // that the MIP run saved when it switched the sub-LP displays off.
  // Unset: their current values.
  void (*saved_sub_displays)(Environment *env, int32_t out[4]);
};

// The installed services (all unset at start).
extern MipLpSolveHooks mip_lp_solve_hooks;
