// The start heuristics: the heuristics that run before the root LP has a
// solution, on the calling thread and on the heuristic threads beside the
// root LP. Each is addressed by a job id from 0 to 15; a job works on one
// MIP problem (the working problem, or a heuristic thread's clone of it)
// and one solve record (the root's own, or a thread's worker copy), and
// offers every solution it finds to that record's incumbent.
//
//   0  the incumbent's LP polish: the discrete columns fixed at the
//      incumbent, the LP over the rest solved from it
//   1  the zero-objective presolved sub-MIP, one node (its node-limit flag
//      goes to the out flag)
//   2  the shift search from the upper bounds, 3 from the lower bounds
//   4  the zero-objective presolved sub-MIP without node limit
//   5  binary fix-and-propagate on pure binary feasibility problems
//   6  the restarting fixing dives in feasibility mode
//   7  the greedy set cover, 8 the Lagrangian set cover
//   9  the deterministic bit-flip search, 10 the bit-flip search with its
//      target in the job value (below -1: a feasibility run)
//   11 the column-group fixing sub-MIP
//   12 the zero-objective clone sub-MIP
//   13 to 15 the greedy set partition, orderings 2, 1 and 3
//
// Every job's file registers its entry in the job table when the library
// loads (StartJobRegistration); an id without an entry runs nothing.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "mip/heur/heuristic_runner.h"
#include "mip/run/numeric_and_lp_helpers.h"

struct Environment;
struct Problem;
struct MipSolveRecord;
struct Stopwatch;

constexpr int32_t kStartJobCount = 16;

// What a job is handed: its context (the search's operations, the
// environment, the solve record, the MIP problem, and once prepared the
// node sub-problem as working LP with the MIP data and the node-LP work
// record; no node), the job value (jobs 9 and 10 read it and may write it
// back), the out flag (jobs 1 and 4) and the caller's stopwatch for the
// log lines of direct offers.
struct StartJob {
  HeurContext ctx;
  MipLpContext lp_ctx;
  int32_t id;
  double *value;       // never null
  int32_t *out_flag;   // never null, 0 at entry
  const Stopwatch *watch;
};

// A job: 0, a MIP ending status handed on from its heuristic, or an error.
typedef int (*StartJobFn)(StartJob *job);

// One job of the table. prepared: the dispatcher prepares the problem
// (start_heur_prepare_job) before the job runs; the others prepare it
// themselves once their own conditions hold.
struct StartJobEntry {
  int32_t id;
  const char *name;
  bool prepared;
  StartJobFn run;
};

// 0; ZRVERR_BAD_ARGUMENT for an id outside 0 to 15, an entry without name
// or function, or an id taken already.
int start_job_register(const StartJobEntry *entry);
// The entry of id, or null.
const StartJobEntry *start_job_entry(int32_t id);
// Swaps the entry of id for another (tests), returning the one it had.
const StartJobEntry *start_job_replace(int32_t id, const StartJobEntry *entry);

struct StartJobRegistration {
  StartJobRegistration(std::initializer_list<const StartJobEntry *> entries) {
    for (const StartJobEntry *e : entries) start_job_register(e);
  }
};

// Runs job id on the problem and its solve record with the search's
// operations search (may be null: no log lines, no early end) as thread
// (its index in the incumbent state). *out_flag (may be null) is cleared
// and written by jobs 1 and 4; *value (may be null: 0) is the job value.
// With ZRV_PARAM_MIPDISPLAY above 1 a job that improved the incumbent gets
// the found line, timed on watch. 0, a MIP ending status of a heuristic
// (101, 102, 104 or a termination status; the caller stops), or an error.
// Any id without an entry runs nothing and returns 0.
int start_heur_run_job(Environment *env, const HeurSearchOps *search, Problem *lp, MipSolveRecord *solve,
                       int32_t id, double *value, const Stopwatch *watch, int32_t *out_flag, int32_t thread);

// What every job needs of the MIP machinery, made when missing, in this
// order: the MIP data (with solve as its solve record), the node
// sub-problem (its bounds the record's working bounds), the control record
// and the column classes. A problem with indicator constraints is refused
// with ZRVERR_UNSUPPORTED: their big-M rows have no owner in this build.
// The first failing step's status.
int start_heur_prepare(Environment *env, Problem *lp, MipSolveRecord *solve);
// start_heur_prepare, then the job's context names the node sub-problem,
// the MIP data and a node-LP work record over them.
int start_heur_prepare_job(StartJob *job);

// The node sub-problem's bounds back to the record's working bounds (the
// problem's own bounds when the record has none yet). 0, 1001, or the
// status of the bound change.
int heur_reset_node_bounds(Environment *env, Problem *lp, Problem *node_lp, MipSolveRecord *solve);
// The reset after a job that used the node sub-problem: the job's own
// status wins over the reset's.
int start_job_reset(const StartJob *job, int status);

// The record's row ranges, clause rows and restricted matrix, built when the
// record has none yet. 0 or the status of the build.
int start_job_row_nogoods(StartJob *job);

// Whether the record holds an incumbent.
bool start_job_has_incumbent(const StartJob *job);
