// The optimizer entry points. Every optimize call, from a host through the
// exported functions or from another optimizer inside a run, arrives here:
// outside a thread team an entry builds one (team_run) and re-enters itself
// inside it through the trampoline; inside a team it brackets the core with
// the environment's limit stack (push, core, pop) and calls the core of the
// owning subsystem. entry_lp_optimize and entry_qp_optimize turn the method parameters
// into one of the entries, sifting or the concurrent optimizer.
//
// Callers: the exported optimizer functions (autosrc/, with a null
// stopwatch), the concurrent optimizer (lp/concurrent.h) and the
// optimizers of higher layers that solve LPs inside a run (with their own
// stopwatch, whose elapsed time the core adds to its own).
//
// Sign rule: the network route of entry_network_extraction (and method 3 of the
// method switches) and the concurrent route return negated statuses, printed
// already; the exported functions return the absolute value unprinted.
#pragma once
#include <cstdint>

#include "model/problem.h"
#include "runtime/params.h"
#include "runtime/ticks.h"
#include "simplex/scoped_settings.h"

using OptimizerEntry = int (*)(Environment *env, Problem *lp, Stopwatch *sw);
using OptimizerEntryArg = int (*)(Environment *env, Problem *lp, Stopwatch *sw, int arg);
using NetOptimizerEntry = int (*)(Environment *env, NetworkProblem *net, Stopwatch *sw);

// How many threads an entry asks of team_run.
enum EntryThreads : int32_t {
  ENTRY_THREADS_ONE = 0,           // one
  ENTRY_THREADS_ONE_OR_QP = 1,     // one for an LP, the team maximum for a QP
  ENTRY_THREADS_MAX = 2,           // the team maximum
  ENTRY_THREADS_CANDIDATES = 3,    // the candidate count, at most the team maximum
  ENTRY_THREADS_GENERAL = 4,       // the thread count of the general kind
  ENTRY_THREADS_BARRIER = 5,       // the team maximum, one for a small LP (entry_barrier_team_threads)
};

// Threads of the barrier entries: the team maximum, but one for an LP too
// small for the barrier's parallel sections to pay for starting the workers.
int entry_barrier_team_threads(Environment *env, Problem *lp, int max);

// The arguments of one entry call, on the caller's stack for one team run.
// Exactly one of the entry fields is set; the trampoline calls it with the
// frame's arguments.
struct OptimizerFrame {
  Problem *lp;
  NetworkProblem *net;
  Stopwatch *sw;
  int32_t arg;  // crossover code, network method code or use-barrier flag
  int32_t threads;
  OptimizerEntry entry;
  OptimizerEntryArg entry_arg;
  NetOptimizerEntry entry_net;
  // Strong branching.
  const int32_t *candidates;
  int32_t count;
  double *down;
  double *up;
  int64_t iteration_limit;
};

// Optimizer cores of higher layers, installed by their owners when they
// start: the QP simplex (mode 1 primal, 2 dual; network_route 1 when it runs
// in place of the network optimizer) and the MIP optimizer. While one is not
// set, the entries that run it answer "not built" (1811, unprinted).
extern int (*entry_qp_simplex_hook)(Environment *env, Problem *lp, Stopwatch *sw, int mode, int network_route);
extern int (*entry_mip_optimize_hook)(Environment *env, Problem *lp, Stopwatch *sw);

// Entries (0 or a status).
int entry_lp_optimize(Environment *env, Problem *lp, Stopwatch *sw);
int entry_qp_optimize(Environment *env, Problem *lp, Stopwatch *sw);
int entry_primal_simplex(Environment *env, Problem *lp, Stopwatch *sw);
int entry_dual_simplex(Environment *env, Problem *lp, Stopwatch *sw);
int entry_barrier(Environment *env, Problem *lp, Stopwatch *sw);
int entry_barrier_crossover(Environment *env, Problem *lp, Stopwatch *sw, int crossover);
int entry_network_extraction(Environment *env, Problem *lp, Stopwatch *sw, int method);
int entry_network_optimizer(Environment *env, NetworkProblem *net, Stopwatch *sw);
int entry_mip_optimize(Environment *env, Problem *lp, Stopwatch *sw);
int entry_pivot_rows_in(Environment *env, Problem *lp, const int32_t *rows, int32_t count);
int entry_pivot_columns_out(Environment *env, Problem *lp, const int32_t *columns, int32_t count);
// The ray of an unbounded LP (see splx_get_ray), read with the solution
// layer's queries.
int entry_unbounded_ray(Environment *env, Problem *lp, double *ray);
int entry_strong_branching(Environment *env, Problem *lp, const int32_t *candidates, int32_t count, double *down,
                       double *up, int64_t iteration_limit);

// The trampoline team_run calls with the frame: 1002 without an environment;
// otherwise the environment's current problem (or current network problem)
// is the frame's while the entry runs, and the saved one afterwards.
int entry_frame_run_in_team(Environment *env, void *frame);
// The thread count an entry's frame asks of team_run.
int entry_frame_team_threads(Environment *env, const OptimizerFrame *frame);
// Runs the frame's entry in a new team.
int entry_enter_team(Environment *env, OptimizerFrame *frame);
// The same for an entry with a fourth argument.
int entry_enter_team_with_arg(Environment *env, Problem *lp, Stopwatch *sw, int arg, OptimizerEntryArg entry, int32_t threads);

// Calls the host's profiling callback with the code (0/1 a MIP begins/ends,
// 2/3 a continuous optimization begins/ends) under the environment guard.
void entry_profile_note(Environment *env, int code);

// The automatic method choice: writes a method code 1..6 into *method.
// 1009 when the problem does not resolve to a single problem; statuses of
// applying pending changes pass through.
int entry_resolve_method(Environment *env, Problem *lp, int allow_concurrent, int *method);
// The simplex choice of the automatic rule once concurrency is out: primal
// for a primal-feasible advanced basis, the large-relaxation rule of a MIP
// node problem, else dual. lp is the resolved problem with changes applied.
int entry_choose_simplex(Environment *env, Problem *lp);
