// The exchange between the main root and the auxiliary root threads.
//
// While the main thread processes the root, auxiliary threads work on clones
// of the problem (a tree search, a second root cut loop, a feasibility
// sub-MIP). They meet through one SyncShared per root: a solve record of its
// own (an independent copy of the working record without cuts) whose
// incumbent, column and row bounds, best bound and LP statistics hold the
// shared values, and a cut pool through which the root-loop thread hands its
// cuts to the main thread.
//
// Each participant calls sync_exchange with its own SyncOptions: the
// direction (push into the shared state, pull from it), what to exchange and
// how often. Every exchange of one root holds the lock of the worker team
// that runs the root, so that in deterministic mode the exchanges happen in
// tick order.
//
// What the exchange keeps sound:
//  - bounds move only from a side whose incumbent cutoff is not tighter than
//    the receiving side's (a bound derived under a cutoff is valid for every
//    side with the same or a tighter cutoff);
//  - a best bound enters the shared state capped at the pushing side's
//    cutoff, so it stays a lower bound of every feasible solution even for a
//    side that never learns the incumbent it was derived with;
//  - an incumbent reaching a participant that has a problem of its own (the
//    main thread, the root-loop thread) is checked on that problem (rows,
//    bounds, integrality, sets, lazy rows) and enters at the objective its
//    values give there, as a solution found on the current node would; the
//    node LP is not touched. A clone without a problem takes it as it is.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct MipSolveRecord;
struct MipLpContext;
struct RunRecord;
struct CutPool;
struct ThreadPool;

// Direction bits.
enum : int32_t {
  SYNC_PUSH = 1,  // participant -> shared state
  SYNC_PULL = 2,  // shared state -> participant
};
// What bits.
enum : int32_t {
  SYNC_INCUMBENT = 1,
  SYNC_BOUNDS = 2,      // column and row bounds (only with ZRV_PARAM_REDUCE 3)
  SYNC_BEST_BOUND = 4,  // best bound and published root bounds (only with ZRV_PARAM_REDUCE 3)
  SYNC_LP_STATS = 8,
  SYNC_CUTS = 16,
};

struct SyncShared {
  Environment *env;        // the main environment
  Problem *problem;        // the working problem: incumbents' objectives are recomputed on it
  ThreadPool *team;        // the worker team whose lock orders the exchanges; none: no lock
  MipSolveRecord *shared;  // the shared values
  RunRecord *run_records;  // a copy of the working record's run record, linked into shared
  CutPool *cut_pool;       // cuts from the root-loop thread to the main thread
  double main_root_bound;  // root bound after cuts published by the main side; -1e75
  double loop_root_bound;  // root bound after cuts published by the root-loop side; -1e75
  int32_t nrows;           // rows of the working problem: the bound arrays hold ncols + nrows
  // 1 while the shared incumbent is a point pushed with a recomputed
  // objective (the feasibility task's, whose clone minimises a zero
  // objective): its continuous part was never optimised on the objective,
  // and the main side re-optimises it when it takes the point.
  int32_t point_unpolished;
};

struct SyncOptions {
  int32_t direction;  // SYNC_PUSH | SYNC_PULL; 3
  int32_t what;       // SYNC_* bits; 15
  int64_t interval;   // least growth of the participant's tick count between two exchanges; 0: every call
  int64_t last;       // the participant's tick count at its last exchange
  // Nonzero: incumbents are exchanged without comparing the two pruning
  // objectives, and a pushed incumbent's objective is recomputed on the
  // shared problem. -1 also takes a pulled incumbent with objective 0 (the
  // objective of a feasibility clone, whose objective is zero).
  int32_t recompute;
  int32_t loop_side;  // 1 for the auxiliary root-loop thread
  int32_t main_side;  // 1 for the main thread
  int32_t cut_mark;   // cuts of the participant's shared pool from this slot on are pushed
  // 1 while the participant's record is in use by the workers of a running
  // search (an exchange from its progress reports): its bounds are only
  // pushed, its best bound and LP statistics wait for the exchange after the
  // search, and its counters are read atomically.
  int32_t live_search;
  // The update count of the shared incumbent when the record seen_record
  // last took it or gave it its own; -1 before the first exchange. A shared
  // incumbent that has not changed since is not offered to that record
  // again: it tried that very point already, and each offer through a node
  // LP solves an LP. (One set of options may serve several records in turn,
  // as the workers of the tree-search task do: another record is offered
  // the point.)
  int64_t seen_update;
  const MipSolveRecord *seen_record;
};

// The team env's worker works in now (a nested team while it is the master
// of one), or none.
ThreadPool *sync_current_team(Environment *env);

// The shared state of a root: the working record copied independently
// without cuts (its incumbent keeps values only: no root-bound fixing on the
// working problem from another thread), a copy of its run record, and a cut
// pool (50 cuts, 500 non-zeros, no index, shared cuts). Null with *status
// 1001 or the failing step's status; what was built is freed again.
SyncShared *sync_shared_create(Environment *env, Problem *lp, ThreadPool *team, MipSolveRecord *rec, int *status);
// Frees the state and clears the pointer; nothing for none.
void sync_shared_free(Environment *env, SyncShared **shared);

// Options with the defaults (direction 3, what 15, interval 0). Null with
// *status 1001.
SyncOptions *sync_options_create(int *status);
// Sets o to the defaults.
void sync_options_defaults(SyncOptions *o);
void sync_options_free(SyncOptions **options);
void sync_options_set_direction(SyncOptions *o, int32_t direction);
void sync_options_set_what(SyncOptions *o, int32_t what);
void sync_options_set_recompute(SyncOptions *o, int32_t recompute);
void sync_options_set_loop_side(SyncOptions *o, int32_t on);
void sync_options_set_main_side(SyncOptions *o, int32_t on);
void sync_options_set_cut_mark(SyncOptions *o, int32_t mark);
void sync_options_set_interval(SyncOptions *o, int64_t interval);
int32_t sync_options_get_direction(const SyncOptions *o);
int32_t sync_options_get_what(const SyncOptions *o);
int64_t sync_options_get_interval(const SyncOptions *o);

// One exchange of the participant (its record rec, its problem lp or none,
// its LP context or none) with the shared state. Nothing (0) without the
// state, record or options, with direction or what 0, or before the interval
// has passed. Returns 0, the team lock's failure (9034 when the team was
// signalled), 1001 for the buffers, or the status of a failing transfer; the
// lock is released on every path.
int sync_exchange(Environment *env, SyncShared *shared, MipSolveRecord *rec, Problem *lp, MipLpContext *ctx,
                  SyncOptions *options);

// The main side's look at the shared state while its root is busy in a
// heuristic (from the progress of a heuristic's sub-MIP): whether the
// shared incumbent's cutoff has reached root_bound, the bound of the main
// root (rec's record, lp its working problem). If it has, the shared
// solution is taken into rec as a solution found on the root (checked on
// lp, entering at the objective its values give there; no LP is solved,
// the node LP belongs to the running heuristic). *cut_off is 1 when rec's
// own cutoff is at or below root_bound, at once or after that take. The
// team lock is taken only to read, at most once per interval of options'
// tick growth (options' interval, last and seen_update; the same point is
// not tried twice), so that a deterministic run decides at the same ticks
// every time, and only while env's worker works in the team the exchanges
// lock: as the master of a nested team (a parallel probing of a sub-MIP)
// its members wait for it, and the lock would wait for their clocks.
// Returns 0, the team lock's failure or the take's status.
int sync_root_cut_off(Environment *env, SyncShared *shared, MipSolveRecord *rec, Problem *lp, SyncOptions *options,
                      double root_bound, int32_t *cut_off);
