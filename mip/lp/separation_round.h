// One separation round: the separators of the cut families a bit mask
// selects run in the separator table's order against the node LP's current
// solution. Each puts the cuts it finds into the calling thread's new-cut
// pool of the run's cut-pool set (local cuts of the node loop's BQP family
// go to the control record's local-cut pool); the round itself adds nothing
// to the LP.
//
// The family bits are those of the cut types (mip/run/cut_types.h): bit k selects
// the separators of type k. A bit whose family has no separator built
// selects nothing.
//
// The separator table: every separator is one entry (SeparatorEntry) in its
// own file, which registers it when the library starts. A run keeps each
// entry's state and counts (SeparatorRun) with its cut-pool set: made when
// the run's set is made, cloned with a worker's set, its counts merged back
// with the worker's cuts and released with the set.
#pragma once
#include <cstdint>

#include "mip/run/cut_types.h"
#include "runtime/core.h"
#include "runtime/errors.h"

struct Environment;
struct Problem;
struct MipSolveRecord;
struct MipData;
struct MipLpContext;
struct CutKernelWork;
struct LiftProjectState;

// Everything one round hands its separators. The round fills cut_limit and
// nonzero_limit before each call; the rest is the caller's.
struct MipSepRound {
  Environment *env;
  Problem *mip_problem;
  MipSolveRecord *solve;
  Problem *lp;
  MipData *mip;
  MipLpContext *ctx;
  const double *x;         // the node LP solution
  CutKernelWork *kernel;   // the cut kernel of the loop's round (its creator frees it); null: none
  int32_t thread;          // 0 in the root loop
  int32_t worker;          // handed to the progress callbacks; 0 in the root loop
  int32_t bqp_to_set;      // BQP cuts go to the cut-pool set (root loop) or stay local (node loop)
  int32_t has_quad;        // the problem has quadratic constraints
  int32_t per_call_limit;  // ZRV_PARAM_EACHCUTLIM
  int32_t aggr_limit;      // ZRV_PARAM_AGGCUTLIM
  int32_t mir_mode;        // 1 flow covers, 2 MIR, 3 both
  uint32_t mask;           // family bits
  int64_t cut_budget;      // remaining cuts: read and written back
  int64_t nonzero_budget;  // remaining nonzeros: read and written back
  // Per call:
  int32_t cut_limit;       // min(cut budget, per-call limit)
  int64_t nonzero_limit;   // the nonzero budget
  // Set by a separator that re-solved the node LP: it left the new point in
  // x (the control record's node_x) and reloaded the kernel's point, reduced
  // costs and basis, so the later separators read the LP as it now stands.
  // Left set for the caller, whose own copies of the point and objective
  // are then stale.
  int32_t lp_resolved;
  // The lift-and-project state the root loop keeps for the root (null: the
  // family runs nothing).
  LiftProjectState *landp;
  // The columns whose Gomory cut failed, for the lift-and-project separator
  // of the same round: made by the round when both families run below
  // LANDPCUTS 3 without quadratic constraints, filled by the Gomory
  // separator (count -1 until it ran), freed when the round ends.
  int32_t *gomory_failed;
  int32_t gomory_failed_count;
};

// What a separator counts over a run: calls, cuts it reported, calls that
// found no cut, and the wall-clock time spent in its calls.
struct SeparatorStats {
  int64_t calls;
  int64_t cuts;
  int64_t failures;
  int64_t nanoseconds;
};

// A separator. Its family bit (that of its type) selects it in a round; its
// priority places it in the table (higher first, ties by name), which is the
// order of a round; it runs at the root and at the nodes whose processed-node
// count of the run is a multiple of its frequency (at least 1).
//
// init reads the separator's parameters once for a run into its state (null:
// the separator keeps no state); clone copies the state for a worker (null:
// the state is shared, read only); exit releases it. separate finds cuts
// under round->cut_limit and round->nonzero_limit and reports the cuts and
// nonzeros it added: 0 or a status.
struct SeparatorEntry {
  const char *name;
  CutType type;
  int32_t priority;
  int32_t frequency;
  int (*init)(Environment *env, void **state);
  int (*separate)(MipSepRound *round, const void *state, int32_t *cuts, int64_t *nonzeros);
  int (*clone)(const void *state, void **copy);
  void (*exit)(void *state);
};

// The entry state of a separator whose state is its settings, read once for
// a run by read(env, settings): init and exit for its entry, and the
// settings a call uses: the run's, or, for an entry registered after the
// run's states were made (it runs without one), read now into *own.
template <class Settings, auto read> struct SeparatorSettingsState {
  static int init(Environment *env, void **state) {
    auto *s = static_cast<Settings *>(mem_calloc(1, sizeof(Settings)));
    if (!s) return ZRVERR_NO_MEMORY;
    read(env, s);
    *state = s;
    return 0;
  }
  static void exit(void *state) { mem_free(&state); }
  static const Settings *of(Environment *env, const void *state, Settings *own) {
    if (state) return static_cast<const Settings *>(state);
    read(env, own);
    return own;
  }
};

constexpr int32_t kMaxSeparators = 32;
// The order of a round, written once: each separator's entry takes its
// priority from here (higher runs first). The pool rescans close every
// round.
enum : int32_t {
  kSeparatorPriorityEnumCovers = 1100000,
  kSeparatorPriorityCovers = 1000000,
  kSeparatorPriorityIndicators = 950000,
  kSeparatorPriorityGcs = 900000,
  kSeparatorPriorityCliques = 800000,
  kSeparatorPriorityImpliedBounds = 700000,
  kSeparatorPriorityZeroHalf = 600000,
  kSeparatorPriorityMirFlow = 500000,
  kSeparatorPriorityFlowPaths = 400000,
  kSeparatorPriorityMcf = 300000,
  kSeparatorPriorityTighten = 200000,
  kSeparatorPriorityObjectiveDisjunction = 150000,
  kSeparatorPriorityDisjunctive = 100000,
  kSeparatorPriorityGomory = 50000,
  kSeparatorPriorityLiftProject = 40000,
  kSeparatorPriorityBqp = 30000,
  kSeparatorPriorityPoolRescans = -1000000,
};

// Puts an entry into the table at its priority: 0, ZRVERR_BAD_ARGUMENT for an
// entry without a name or a separate function, with a frequency below 1 or
// registered already, ZRVERR_NO_MEMORY when the table is full. Entries
// register when the library starts.
int mip_separator_register(const SeparatorEntry *entry);
// Takes an entry out of the table (nothing when it is not there).
void mip_separator_unregister(const SeparatorEntry *entry);
// The table in the round's order.
int32_t mip_separator_count(void);
const SeparatorEntry *mip_separator_at(int32_t k);

// The state and counts of every separator for one run or one worker.
struct SeparatorRun {
  int32_t count;
  const SeparatorEntry *entry[kMaxSeparators];
  void *state[kMaxSeparators];
  uint8_t owned[kMaxSeparators];  // 1: the run releases the state
  SeparatorStats stats[kMaxSeparators];
};

// Calls every entry's init (an empty run without an environment's
// parameters to read is still a run): 0 or the first failing status, the
// states made so far released.
int separator_run_init(Environment *env, SeparatorRun *run);
// A worker's run: the states cloned (shared where an entry has no clone),
// the counts zero.
int separator_run_clone(const SeparatorRun *from, SeparatorRun *to);
// Adds the worker's counts to the run's.
void separator_run_merge(SeparatorRun *into, const SeparatorRun *from);
// Releases the states the run owns; the run is empty afterwards.
void separator_run_exit(SeparatorRun *run);
// An entry's counts in the run; null when the run has no slot for it.
const SeparatorStats *separator_run_stats(const SeparatorRun *run, const SeparatorEntry *entry);

// Runs the separators of round->mask in the table's order. Every call gets
// as its limit the smaller of the remaining cut budget and the per-call
// limit; after a successful call the reported cuts and nonzeros leave the
// budgets. The first failing separator ends the round with its status, the
// budgets keeping what was subtracted before. Each call is counted in the
// run of the round's cut-pool set (round->solve->cut_pools) when there is
// one; an entry registered after that run was made runs without state and
// uncounted. A separator that re-solves the node LP (objective
// disjunction) refreshes round->x and the kernel before the next one runs
// and sets round->lp_resolved. ZRVERR_NO_MEMORY when the Gomory list for
// lift-and-project cannot be made.
int mip_separation_round(MipSepRound *round);
