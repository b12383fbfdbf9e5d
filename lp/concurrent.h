// The concurrent optimizer: races several LP methods on one problem, each on
// a child environment with its own copy of the problem and its own share of
// the threads, takes the first method that reaches a basic solution, stops
// the others and installs the winner's result in the caller's problem.
//
// Callers: the LP and QP method switches (lp/optimizer_entries.h, methods 6) and the
// barrier and MIP code, which call concurrent_optimize directly.
#pragma once
#include <cstdint>

#include "model/problem.h"
#include "runtime/mt/thread.h"
#include "runtime/ticks.h"

// The shared record of one race, owned by concurrent_run_methods.
struct ConcurrentRace {
  ThreadMonitor monitor;   // guards the countdown and the registration of the team slots
  int32_t countdown;       // tasks not yet registered (or not started)
  ThreadPool **slots;      // per task: its worker team; null once it left or won
  int32_t winner;          // task index, -1 until a winner is recorded
  int32_t winner_method;
  int32_t winner_solstat;
  int32_t installed;       // 1 once the winner's basis and solution are in W
  int32_t solution_method; // the method the winner's solution reports
  int64_t counters[10];    // the iteration and work counters of the winner's solution
};

// One task of the race: filled by concurrent_run_methods, read by
// concurrent_method_task on its child environment.
struct ConcurrentTask {
  ThreadPool *parent_team;  // the team the race runs in
  Environment *child;
  Problem *work;            // W: shared, read only during the race
  Problem *copy;            // the task's own copy of W
  int32_t index;
  int32_t count;            // M
  Stopwatch *sw;            // the caller's stopwatch or null
  int32_t dualized;         // 1: W is the dual formed by presolve; -1: W is the problem itself
  int32_t start_flag;       // W is solved from the caller's start
  int32_t spare;            // F: some worker is left for the barrier's own crossover
  int32_t status;           // out
  int32_t solstat;          // in: the problem's status at entry; out: the copy's
  ConcurrentRace *race;
};

// Entry (nonzero statuses are printed on the error channel before it
// returns). use_barrier 0 races only the dual and the primal simplex.
int concurrent_optimize(Environment *env, Problem *lp, Stopwatch *sw, int use_barrier);

// The method count M in *methods for T workers (the idle workers of the
// current team plus one), returning T. With a problem that is neither a QP
// nor a QCP, T >= 10 and at least 16 columns per row there are four methods;
// with T >= 6 three, else two. A positive barrier thread count h lowers T to
// h + M - 1 at most; M is at most T.
int concurrent_method_count(Environment *env, Problem *lp, int32_t *methods);
// The same rule on its inputs (lp_kind: 0 none given, 1 LP, 2 QP or QCP).
int concurrent_count_rule(int32_t idle_plus_one, int lp_kind, int32_t ncols, int32_t nrows,
                          int32_t barrier_threads, int32_t *methods);
// Threads a child asks for: 1 for the simplex and network methods (0 to 3),
// else its barrier thread count (0: it takes the spare threads).
int concurrent_clone_thread_need(Environment *child);
// The race on the children (M of them) in a team of T workers.
int concurrent_run_methods(Environment *env, Environment **children, Problem *lp, Stopwatch *sw, int32_t m,
                           int32_t t);
// The start of a task: the child's copy of W for the method, then the
// registration of the child's team; the countdown is lowered on every way
// out. 0 once registered.
int concurrent_task_start(Environment *child, ConcurrentTask *task, int32_t method);
// The task of one child (a TeamFn on the child's sub-team); its status ends
// in task->status.
int concurrent_method_task(Environment *child, void *task);
// Merges the status of a later task into the run's (the step of the joins):
// a success stays, a real error beats a stop signal.
void concurrent_merge_status(int32_t *status, int32_t *solstat, int32_t task_status, int32_t task_solstat);
