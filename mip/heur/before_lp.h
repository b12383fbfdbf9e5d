// The start heuristics before and beside the root LP.
//
// Before the root LP relaxation of a MIP is solved, and while it is being
// solved, the cheap start heuristics of the job table (start_jobs.h) run:
//   - when the working problem holds no incumbent (one of the user problem
//     that it could not take counts for nothing), jobs 1 and 6 run on the
//     calling thread first (the start level, kParamStartHeuristicLevel: 0
//     counts as 3; 2 runs only job 1, 1 neither); a job that ends the
//     search ends the call;
//   - with threads allowed, up to four heuristic threads take jobs from a
//     queue while the root relaxation runs as a task of its own; they
//     exchange incumbents with a hub record, and their incumbents reach the
//     root's record (and the node log) when the root ends. A thread whose
//     incumbent ends the search (101, 102, 104) may finish the MIP: the
//     root task is stopped (ZRVERR_MT_SIGNALLED) and the run ends with that
//     status.
//
// Nothing runs (the root relaxation runs alone) for a problem with lazy
// constraints, an incumbent or lazy-constraint callback, a cut callback
// while dual reductions are off, quadratic constraints, special ordered
// sets, indicator constraints, no discrete column, a presolve record of its
// own, a user cutoff, or an incumbent of tag 0 (the working problem's); nor
// with ZRV_PARAM_HEURFREQ or the start level negative. The thread mode (kParamStartThreadMode): 0
// a thread may finish the MIP, 1 it may not, 2 the root runs on the
// calling thread, 3 no thread starts.
#pragma once
#include <cstdint>

struct Environment;
struct Problem;
struct Stopwatch;
struct HeurSearchOps;
struct BeforeLpShared;
struct MipSolveRecord;
struct StartJobQueue;
class ParamRunScope;

// The root relaxation the search hands the start heuristics.
struct BeforeLpRoot {
  void (*run)(Environment *env, void *request);  // the root relaxation task
  void *request;
  // The request's field through which the task finds the heuristics beside
  // it: set to the shared block while threads run, else null.
  BeforeLpShared **context;
  const int32_t *status;  // the task's status once it ran
  int32_t threads;        // heuristic threads the search allows (0: none)
  // Out.
  int32_t ran;            // 1 when the task ran here
  int32_t interrupted;    // 1 when the task was stopped because a heuristic thread finished the search
};

// The start heuristics on the working problem lp (orig: the problem handed
// to the optimizer, may be lp) and its solve record, the search's
// operations search, watch the run's stopwatch, and the root relaxation
// root (may be null: only the synchronous jobs can run). When the
// heuristics run beside the root, the root ran here (root->ran); the
// caller runs it otherwise. 0, a MIP ending status (101, 102, 104 or a
// termination status; a heuristic thread's when it finished the MIP), or
// an error. The caller passes an ending status through its polishing test.
// params (may be null) holds the run's values: once the preconditions
// held, the start level at its default reads 1 there for the rest of the
// run, so that a later call in the run runs no synchronous job; the user's
// value is never changed.
int before_lp_run(Environment *env, const HeurSearchOps *search, Problem *orig, Problem *lp, const Stopwatch *watch,
                  BeforeLpRoot *root, ParamRunScope *params);

// The jobs the threads start with, into q (under its lock, or before any
// thread runs): group fixing (kParamStartGroupFixing), the incumbent's polish when the
// record holds one, the unlimited zero-objective sub-MIP when the
// synchronous one stopped at its node limit, both shift searches, binary
// fix-and-propagate (kParamBinaryFixPropagate), both bit-flip searches (bit 1
// of kParamHeuristicMethod34; efforts from kParamBitFlipEffort), the zero-objective clone, the set
// partitioning greedies on a pure binary problem of equality rows, and the
// set covers (kParamStartSetCover).
void before_lp_first_jobs(Environment *env, StartJobQueue *q, const Problem *lp, const MipSolveRecord *rec,
                          int32_t node_limit_hit);

// The root task's side. When it begins it lets the waiting threads start
// (value 1); shared may be null (nothing runs beside the task).
void before_lp_start_signal(Environment *env, BeforeLpShared *shared, int32_t value);
// When it ends, on every way out: the root claims the finish unless a
// heuristic thread did, and then stops the threads. 0 or the status of the
// team lock.
int before_lp_root_claim(Environment *env, BeforeLpShared *shared);
