// The record of one distributed MIP run: the remote solvers with their
// lists and group handle, the root bounds of the shipped problem, the
// incumbent heap and the run's incumbent, the limits, the node heaps and the
// counters the ramp-up and the tree search share. Objective values and
// bounds are kept in minimisation form (value times objsen); cutoffs stay in
// the problem's own sense; 1e75 stands for none, kDistNoLimit for no limit.
#pragma once
#include <cstdint>

#include "distmip/incheap.h"
#include "distmip/nodes.h"
#include "distmip/solverset.h"
#include "distmip/vm_config.h"
#include "distmip/vm_solvers.h"
#include "runtime/core.h"
#include "runtime/ticks.h"

inline constexpr int64_t kDistNoLimit = INT64_C(9223372036800000000);
inline constexpr double kDistNone = 1e75;

struct DistMipRun;

// The root bounds of the shipped problem (the reduced problem when the run
// is presolved), and the letter and index blocks the bound resets use.
struct RootBoundSet {
  int32_t ncols;    // -1 until filled
  int32_t nrows;    // -1 until filled
  double objsen;    // +1 minimise, -1 maximise
  double objoffset; // objective constant of the shipped problem
  double *lb;       // one block of 2 * ncols: lb, then ub
  double *ub;
  int32_t *ind;     // 2 * ncols; the first ncols are 0..ncols-1
  char *lu_L;       // 2 * ncols bytes: ncols 'L', then ncols 'U'
  char *lu_U;
};

// The budget of the next remote solve: ticks are raw units (2^20 per tick).
struct SolveLimits {
  int64_t tick_marker;   // kDistNoLimit
  int64_t tick_budget;
  double time_budget;    // seconds, 1e75 for none
  int64_t tick_increment;
  double time_increment;
  int64_t spare;
};

// States of a solver in the ramp-up.
enum : int32_t {
  RAMPUP_ALIVE = 0,     // running or paused
  RAMPUP_LIMIT = 1,     // ended by a limit
  RAMPUP_STOPPED = 2,   // aborted, or stopped by the master
  RAMPUP_RESULT = 3,    // ended with a result (101-104, 115, 118, 119)
  RAMPUP_FAILED = 4,    // failed or unusable
};

struct DistMipSolver {
  Environment *env;  // the remote environment
  Problem *lp;       // its problem "DISTMIP", null until shipped
  void *call;        // asynchronous call in flight, null when none
  DistNode *node;    // node worked on; the root record before the tree search
  RootBoundSet *bounds;
  DistMipRun *run;
  NodeHeap heap;     // open nodes held for this solver
  SolveLimits limits;
  int32_t index;
  DistMipSolver *prev, *next;  // links of the list the solver is on
  int32_t on_list;             // which list (SOLVER_LIST_*), 0 when none
  int32_t error_status;        // 109, 110, 116, 117; 0 when fine
  // Progress of the current slice (tree search).
  int64_t node_count;
  int64_t iteration_count;
  int32_t slice_status;        // -1 while no slice ended
  double slice_bound;          // 1e75
  int64_t improvements;
  int64_t finished_slices;
  int64_t dispatched_mark;     // -1
  int64_t heap_count_at_start; // -1
  double root_ticks;
  double root_seconds;
  int64_t pending_ticks;       // raw ticks reported and not yet accounted
  // Copied from the last progress record of the ramp-up.
  int64_t progress;
  int64_t open_nodes;
  int32_t handover;
  double best_seen;            // 1e75
  double bound;                // -1e75
  double incumbent;            // 1e75
  int32_t lpstat;
  int32_t rampup_state;        // RAMPUP_*
  double cutoff;               // last cutoff sent, the problem's own sense
  int32_t root_ticks_read;     // the root work was asked for once
};

enum : int32_t { SOLVER_LIST_NONE = 0, SOLVER_LIST_RUNNING = 1, SOLVER_LIST_PAUSED = 2, SOLVER_LIST_FINISHED = 3 };

struct SolverList {
  DistMipSolver *first, *last;
  int64_t count;
};

struct SolverSet {
  int32_t nsolvers;
  DistMipSolver *solvers;
  void *group;         // group handle over every remote environment
  SolverList running, paused, finished;
  double cutoff_sent;  // last cutoff broadcast; objsen * 1e75 once shipped
  DistMipRun *run;
};

// What the ramp-up hands to the set-up.
struct RampupResult {
  int32_t winner;            // -1 none
  int32_t status;            // -1 undecided, 0 tree search follows, else a MIP status
  int64_t winner_open_nodes;
  int32_t winner_handover;
  double bound;              // -1e75
  double objective;          // 1e75
  int32_t disagreement_said; // the feasibility disagreement was reported
};

struct DistMipRun {
  const VmConfig *config;
  VmArray *remotes;
  Environment *env;
  Problem *lp;          // the user's problem
  Problem *shipped;     // the problem shipped: the reduced problem or lp
  RootBoundSet root;
  int32_t presolved;
  int32_t root_usercuts;  // user cuts become the root node's cut set
  TickCounter *ticks;
  SolverSet set;
  NodeHeap master_heap;
  Stopwatch *stopwatch;   // the run clock (owned by the entry)
  DistLimits limits;      // time, deterministic time, nodes, solutions, iterations, gaps
  int32_t wallclock;      // opportunistic: slices measured in seconds
  int32_t solver_failed;
  IncumbentHeap incheap;
  DistIncumbent inc;      // incumbent (min form), cutoff (own sense), x, solutions, files
  double *x_pre;          // a solution of the shipped problem when presolved
  int32_t x_pre_length;
  double best_bound;      // -1e75
  int64_t total_iterations;
  int64_t nodes;          // -1; tested against the node limit
  int32_t status;         // MIP solution status, 0 while undecided
  int64_t solutions_at_prune;
  double start_time, start_dettime;
  double rampup_start_time, rampup_start_dettime;
  int64_t nodes_total, nodes_left, iterations;
  int64_t super_nodes;
  double rampup_seconds;
  double setup_seconds;
  double idle_seconds;    // solvers without a node
  double wait_seconds;    // solvers idle after an interrupted solve
  int64_t cycles;         // cycles of the tree search
  // Tree-search settings of the hidden parameters.
  int32_t interrupt_rule;
  int32_t transfer_mode;
  int64_t nodes_per_grab;
  int64_t open_node_cap;
  double relative_gap;
  const volatile int *terminate;  // never null while the run lives
  int32_t miqp;
  DistNode *root_node;    // borrowed record every solver starts from
};

// Creates the run: the solver records (one per remote environment, each
// with an empty node heap), the limits and the cutoff from the parameters,
// hidden parameter 2116 set to -1 on every remote environment, the group
// handle over all of them, the master's heap. A configuration without
// remote environments is refused with 1003 before anything is made. 0 with
// *out set, or the status with nothing left allocated.
int distmip_run_create(Environment *env, Problem *lp, VmArray *remotes, DistMipRun **out);
// Releases the run: heaps and their nodes, buffers, the group, every
// solver's pending call (interrupted and freed) and remote problem, last
// solver first. Clears *run; a null run does nothing.
void distmip_run_free(DistMipRun **run);

// List moves of the solver set; a solver is on at most one list.
void solverset_unlink(SolverSet *set, DistMipSolver *s);
void solverset_append(SolverSet *set, int32_t list, DistMipSolver *s);
void solverset_clear_lists(SolverSet *set);
