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
  // The current slice (tree search and ramp-up solves alike).
  int64_t node_count;          // nodes of finished solves
  int64_t iteration_count;     // iterations of finished solves
  int64_t small_solves;        // finished solves that needed at most one node
  int64_t progress_nodes;      // the current node's nodes, open nodes and iterations so far
  int64_t progress_left;
  int64_t progress_iterations;
  int32_t slice_status;        // -1 while a solve runs or before the first
  int32_t interrupted;         // the last solve stopped with work left
  double subtree_bound;        // minimisation form, -1e75 when none
  // The least bound of this solver's node solves that ended within the gap
  // tolerance (status 102): their subtrees are closed but not proven, so
  // the run's bound may not pass it. Minimisation form, read only while
  // closed is set (a solver record made zeroed holds none).
  double closed_bound;
  int32_t closed;
  double baseline;             // incumbent value the slice started from, the problem's own sense
  int64_t slice_start_ticks;   // raw ticks
  double slice_start_seconds;
  int64_t improvements;        // incumbents stored this cycle
  int64_t finished_slices;
  int64_t dispatched_mark;     // -1
  int64_t heap_count_at_start; // -1
  double root_ticks;           // the root's work, 0 until read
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
  int32_t stage_ended;         // the race's solve ended in the current stage
  int64_t end_ticks;           // raw ticks of that solve when it ended
  double cutoff;               // last cutoff sent, the problem's own sense
  int32_t root_ticks_read;     // the root work was asked for once
  int32_t usercuts_loaded;     // a node load gave the remote problem user cuts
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

// What the node transfer reads remote nodes into (capacities in nodes,
// bound changes, rows and nonzeros, with the arrays the grab fills), the
// dense bound scratch of the shipped columns (-1e20 / 1e20 when unset) and
// the merged bound changes of one transfer.
struct DistGrabBuffers {
  int64_t node_capacity, bound_capacity, row_capacity, nz_capacity;
  double *node_bounds;
  int64_t *bound_begins;
  int32_t *bound_ind;
  double *bound_val;
  char *bound_type;
  int64_t *row_begins;
  double *rhs;
  char *sense;
  int64_t *nz_begins;
  int32_t *col_ind;
  double *val;
  double *dense_lb, *dense_ub;  // ncols each
  double *merged_val;           // ncols each
  int32_t *merged_ind;
  char *merged_type;
  int32_t merged_count;
};

// The selection lists of the bound-driven transfer (hidden parameter 2162
// at 1): the best stored-node bounds of the solvers holding nodes, and the
// keys of the busy solvers, each with its solver indices (nsolvers each).
struct DistSelectionLists {
  double *bounds;
  int32_t *bound_solvers;
  int32_t bound_count;
  double *keys;
  int32_t *key_solvers;
  int32_t key_count;
};

struct GlobalInfo;

struct DistMipRun {
  const VmConfig *config;
  VmArray *remotes;
  Environment *env;
  Problem *lp;          // the user's problem
  Problem *shipped;     // the problem shipped: the reduced problem or lp
  RootBoundSet root;
  int32_t presolved;
  int32_t root_usercuts;  // hidden 2160: 1 user cuts go with the root node; also the active-cut placement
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
  int32_t local_solve;    // presolve settled the problem; the local optimizer solved it
  DistNode *root_node;    // borrowed record every solver starts from
  DistGrabBuffers grab;   // node transfer; dense scratch and merged arrays made by the set-up
  DistSelectionLists selection;  // allocated with transfer mode 1 only
  GlobalInfo *global_info;       // the merged global information of the tree search (its owner frees it)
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

// Installs the incumbent heap's best entry when it improves on the run's
// incumbent (incheap_install_best) and offers it to the problem's shared
// incumbent and its solution pool. *improved (optional) receives 1 then.
int distmip_install_best(DistMipRun *run, int *improved);

// The run clock: seconds and ticks since the entry started it (0 before).
double distmip_run_seconds(const DistMipRun *run);
double distmip_run_ticks(const DistMipRun *run);

// Runs the termination test on the run's state (its status, failed solvers,
// incumbent and bound, time, ticks, nodes, solutions, iterations and the
// terminate flag) and stores the verdict in run->status, which it returns.
// errors holds each solver's error status (nsolvers entries), or is null.
int distmip_run_check_termination(DistMipRun *run, const int32_t *errors);

// The run's progress on the user's problem: its solve record takes the bound
// (minimisation form), the nodes, open nodes and iterations (beyond the
// record's offsets, never below 0), then the environment's informational and
// internal progress callbacks run with where-from 101, and its MIP callback
// too when call_mip is set. Nonzero: a callback asked to stop.
int distmip_report_progress(DistMipRun *run, double bound, int64_t nodes, int64_t left, int64_t iterations,
                            int call_mip);

// List moves of the solver set; a solver is on at most one list.
void solverset_unlink(SolverSet *set, DistMipSolver *s);
void solverset_append(SolverSet *set, int32_t list, DistMipSolver *s);
void solverset_clear_lists(SolverSet *set);

// ---------------------------------------------------------------------------
// Calls on remote environments, through the environment's own table root by
// word and slot: the ordinary functions of the L width and the operations
// only a remote root supplies. A missing table or slot answers 1811.
// Group operations go through the root of the first remote environment.

// Words of the root (width * 12 + group) and slots of the remote-only
// operations.
enum : int {
  DIST_WORD_L_EXT = 24, DIST_WORD_L_MAIN = 26, DIST_WORD_L_REMOTE = 27, DIST_WORD_L_MIP = 29,
  DIST_WORD_ASYNC = 65, DIST_WORD_GROUP_MODEL = 96, DIST_WORD_GROUP_PARAMS = 98, DIST_WORD_GROUP = 107,
};
enum : int {
  DIST_SLOT_GROUP_OPEN = 0, DIST_SLOT_GROUP_CLOSE = 1,
  DIST_SLOT_GROUP_SET_DBL = 49, DIST_SLOT_GROUP_SET_INT = 51, DIST_SLOT_GROUP_SET_LONG = 52,
  DIST_SLOT_GROUP_LOAD_IMAGE = 0, DIST_SLOT_GROUP_SET_OBJOFFSET = 1,
  DIST_SLOT_ASYNC_MIPOPT = 108, DIST_SLOT_ASYNC_FREE = 109,
  DIST_SLOT_ASYNC_INTERRUPT = 0, DIST_SLOT_ASYNC_TEST = 1, DIST_SLOT_LOWER_HORIZON = 6,
  DIST_SLOT_RESUME = 20, DIST_SLOT_SET_HORIZON = 21, DIST_SLOT_SET_OBJBOUND = 22, DIST_SLOT_PROGRESS = 23,
  DIST_SLOT_FINISH = 24, DIST_SLOT_GETROOTTICKS = 51,
  DIST_SLOT_GRABACTIVECUTS = 55, DIST_SLOT_GRABGLOBALINFO = 56, DIST_SLOT_GRABNODES = 57,
};
// Slots of the L width's main and MIP groups the master calls.
enum : int {
  DIST_SLOT_ADDFUNCDEST = 3, DIST_SLOT_CREATEPROB = 46, DIST_SLOT_DELFUNCDEST = 53, DIST_SLOT_FREEPROB = 72,
  DIST_SLOT_GETCHANNELS = 80, DIST_SLOT_GETDETTIME = 95, DIST_SLOT_GETNUMCOLS = 113, DIST_SLOT_GETOBJVAL = 121,
  DIST_SLOT_GETSTAT = 147, DIST_SLOT_GETX = 154, DIST_SLOT_SETDBLPARAM = 197, DIST_SLOT_SETDEFAULTS = 198,
  DIST_SLOT_SETINTPARAM = 199, DIST_SLOT_SETLONGPARAM = 201, DIST_SLOT_SETSTRPARAM = 206, DIST_SLOT_SOLNINFO = 211,
  DIST_SLOT_GETBESTOBJVAL = 32, DIST_SLOT_GETCUTOFF = 56, DIST_SLOT_GETMIPITCNT = 68, DIST_SLOT_GETNODECNT = 74,
  DIST_SLOT_GETNODELEFTCNT = 76, DIST_SLOT_ADDROWS = 4, DIST_SLOT_CHGBDS = 15, DIST_SLOT_DELROWS = 55,
  DIST_SLOT_GETNUMROWS = 116, DIST_SLOT_ADDUSERCUTS = 5, DIST_SLOT_FREEUSERCUTS = 31,
};

// The progress of a paused remote solve (filled by the progress operation):
// objective values in minimisation form; x and capacity set by the caller.
struct DistProgressRecord {
  int64_t progress;
  int32_t handover;
  int64_t open_nodes;
  double incumbent;
  double bound;
  int64_t delivered;  // values written into x, 0 when none
  double *x;
  int64_t capacity;
};

namespace distremote {
int set_int(Environment *e, int n, int v);
int set_long(Environment *e, int n, int64_t v);
int set_dbl(Environment *e, int n, double v);
int set_str(Environment *e, int n, const char *v);
int set_defaults(Environment *e);
Problem *create_prob(Environment *e, int *status, const char *name);
int free_prob(Environment *e, Problem **lp);
int get_channels(Environment *e, Channel **results, Channel **warning, Channel **error, Channel **log);
int add_funcdest(Environment *e, Channel *ch, void *handle, void (*fn)(void *, const char *));
int del_funcdest(Environment *e, Channel *ch, void *handle, void (*fn)(void *, const char *));
int get_dettime(Environment *e, double *v);
int get_stat(Environment *e, Problem *lp);
int get_x(Environment *e, Problem *lp, double *x, int b, int end);
int get_numcols(Environment *e, Problem *lp);
int get_objval(Environment *e, Problem *lp, double *v);
int get_bestobjval(Environment *e, Problem *lp, double *v);
int get_cutoff(Environment *e, Problem *lp, double *v);
int solninfo(Environment *e, Problem *lp, int *method, int *type, int *pfeas, int *dfeas);
// The counts answer -1 when the slot is missing.
int64_t get_nodecnt(Environment *e, Problem *lp);
int64_t get_nodeleftcnt(Environment *e, Problem *lp);
int64_t get_mipitcnt(Environment *e, Problem *lp);
int get_rootticks(Environment *e, Problem *lp, double *ticks, double *seconds);
int get_numrows(Environment *e, Problem *lp);
int del_rows(Environment *e, Problem *lp, int b, int end);
int chg_bds(Environment *e, Problem *lp, int n, const int32_t *ind, const char *lu, const double *bd);
int add_rows(Environment *e, Problem *lp, int rcnt, int64_t nzcnt, const double *rhs, const char *sense,
             const int64_t *beg, const int32_t *ind, const double *val);
int free_usercuts(Environment *e, Problem *lp);
int add_usercuts(Environment *e, Problem *lp, int rcnt, int64_t nzcnt, const double *rhs, const char *sense,
                 const int64_t *beg, const int32_t *ind, const double *val);

int group_open(Environment *root, void **group, int n, Environment **envs);
int group_close(Environment *root, void **group);
int group_set_int(Environment *root, void *group, int n, int v);
int group_set_long(Environment *root, void *group, int n, int64_t v);
int group_set_dbl(Environment *root, void *group, int n, double v);
int group_load_image(Environment *root, void *group, const char *name, const void *bytes, int64_t size);
int group_set_objoffset(Environment *root, void *group, double v);

int async_mipopt(Environment *e, Problem *lp, void **call);
int async_free(Environment *root, void **call);
int async_interrupt(Environment *root, void *call);
int async_test(Environment *root, void *call, int *state);
int solve_resume(Environment *e, void *call, int64_t ticks, double seconds);
int solve_set_horizon(Environment *e, int64_t ticks, double seconds);
// Lowers the horizon of a running solve (never raises it): the solve pauses
// at its next check once past the lower value.
int solve_lower_horizon(Environment *root, void *call, int64_t ticks, double seconds);
int solve_set_objbound(Environment *e, void *call, double v);
int solve_progress(Environment *e, void *call, DistProgressRecord *record);
int solve_finish(Environment *e, void *call);
}  // namespace distremote

// The environment whose root serves the group and call operations.
inline Environment *distmip_root_env(const DistMipRun *run) {
  return run->set.nsolvers > 0 && run->set.solvers ? run->set.solvers[0].env : nullptr;
}
