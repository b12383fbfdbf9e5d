// The MIP optimize entry: the core of ZRVmipopt (and of ZRVqpopt under the
// global optimality target). It checks the problem and the parameters, keeps
// a snapshot of every parameter the run changes (with the display switches
// and the random state), prepares the MIP data and the solve record, hands
// the problem to the search and settles one final MIP status. Whatever path
// it leaves by, the snapshot is put back.
//
// The entry installs itself as entry_mip_optimize_hook (lp/optimizer_entries.h)
// when the library loads.
#pragma once
#include <cstdint>

#include "model/problem.h"
#include "runtime/ticks.h"

class ParamRunScope;

// The user's display values kept while a MIP run is in progress: parameter
// 1043, ZRV_PARAM_SIMDISPLAY, ZRV_PARAM_BARDISPLAY, ZRV_PARAM_NETDISPLAY and
// ZRV_PARAM_SIFTDISPLAY, in that order.
struct MipDisplaySave {
  int32_t value[5];
};

// The core of the MIP optimize call. start_sw (or null): a timer whose time is
// added into the run's total timer; outer_sw (or null): the timer of an
// enclosing run that receives the branch-and-cut time at the end.
int mip_optimize_entry(Environment *env, Problem *lp, Stopwatch *start_sw, Stopwatch *outer_sw);

// 1 for the final MIP statuses 101, 103, 115, 118 and 119.
int mip_stat_is_final(int status);

// Copies the environment's five display-save slots into save, stores the
// current display values in the slots and sets the five switches to 0 for
// the run in params.
void mip_save_display_params(Environment *env, ParamRunScope *params, MipDisplaySave *save);
// Puts save back into the slots (the run's switches end with its scope).
void mip_restore_display_params(Environment *env, const MipDisplaySave *save);
// The user's value of the display switch a slot saves while a MIP run is in
// progress (0: hidden parameter 1043, then the simplex, barrier, network and
// sifting displays).
int32_t mip_saved_display_value(Environment *env, int slot);

// The first column whose bounds no point can meet: a fixed integer or binary
// column at a fractional value (beyond tol), a binary column outside
// [-tol, 1 + tol], or any other (not semi-continuous) column with its lower
// bound above its upper. Prints "Warning:  Bound infeasibility column '...'"
// unless ZRV_PARAM_MIPDISPLAY is 0 and returns 9022; 0 for a clean scan.
int mip_warn_bound_infeasibility(Environment *env, Problem *lp, double tol);

// Integer and binary columns whose lower bound lies above 2100000000 or whose
// upper bound lies below -2100000000 cannot be branched on: prints error 3018
// with the column's name and returns -3018 (reported already); 0 otherwise.
int mip_check_integer_magnitude(Environment *env, Problem *lp);

// Polish-after stop codes of the preparation: puts the user's polish-after
// times back in params for the test, decides whether the run goes on (then
// the code becomes the problem's MIP status and 0 is returned) and sets the
// run's values (1e75) again.
int mip_early_stop_check(Environment *env, ParamRunScope *params, Problem *lp, int code, double polish_time,
                         double polish_dettime);

// What the entry does after MIP presolve with its status.
enum MipAfterPresolve : int32_t {
  MIP_AFTER_PRESOLVE_CLOSE = 0,       // go to the closing steps with the status
  MIP_AFTER_PRESOLVE_EARLY_STOP = 1,  // pass the status through mip_early_stop_check
  MIP_AFTER_PRESOLVE_SEARCH = 2,      // status 0: the search (a presolve that kept no reduced problem solved it)
};
// An error code, or any non-zero status without a presolve record or
// without a reduced problem, closes; another non-zero status goes through
// the early-stop test; 0 goes on to the search and the mapping back.
MipAfterPresolve mip_after_presolve_action(int status, int has_presolve_record, int has_reduced_problem);

// The reductions rule of the reduced problem's provisional status: with dual
// reductions (reduce copy above 1) 103 reads 119, with primal reductions (odd
// copy) 118 reads 119.
int mip_status_under_reductions(int provisional, int reduce);

// The closing status settlement: 119 reads 118 when an incumbent exists; a
// non-zero status, or 0 with MIP status 119 (as presolve's infeasible-or-
// unbounded code), is mapped by presolve_mip_status_from_error, which may set
// the MIP status and returns what remains. Returns the remaining status.
int mip_settle_final_status(Problem *lp, int status, TickCounter *ticks);

// The two forms of a stop status (node, time, error, memory, abort,
// deterministic time and iteration limits): the one without a solution
// (106 for 105, ...) and the one with a solution (105 for 106, ...). Other
// statuses come back as they are.
int mip_stop_status_without_solution(int status);
int mip_stop_status_with_solution(int status);

// The search the entry hands a prepared problem to: orig is the user's
// problem, *cell the problem searched (orig itself, or its reduced problem;
// a restart may put a new reduced problem there), with the total, the
// branch-and-cut and the root timers, the user's polish-after times, the
// integrality tolerance and the status so far. Set to the MIP driver; a
// test may put its own in place for a while.
using MipEntrySearch = int (*)(Environment *env, Problem *orig, Problem **cell, Stopwatch *total, Stopwatch *bc,
                               Stopwatch *root, double polish_time, double polish_dettime, double epint, int status);
extern MipEntrySearch mip_entry_search;
