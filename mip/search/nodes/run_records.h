// Run records: the statistics of one root of a MIP solve (the first run and
// each run after a restart) and the restart test of the tree search.
//
// A RunRecord counts the root rounds, the processed and open nodes, the
// incumbents of its run and keeps two decayed averages (node growth and the
// per-node amount node processing reports). The records of every run on a
// problem are kept in the problem's RunRecordList, an attached record freed
// with the problem or with the MIP results. Tree workers update a copy of
// the shared record (runrec_clone) and fold it into the shared one at their
// synchronisation points.
//
// Every function below accepts a missing record as a no-op (queries answer
// their stated default) and takes the record's own lock, write side for
// updates and read side for queries, unless it says otherwise. "value" is
// the LP iteration count at the event, as the caller passes it.
#pragma once
#include <cstdint>

#include "mip/run/run_record.h"
#include "runtime/core.h"
#include "runtime/mt/locks.h"

struct Problem;
struct MipSolveRecord;
struct BbNode;

struct RunRecordList {
  int32_t capacity;
  int32_t count;
  RunRecord **records;
};

// Tuning summary over the runs of a problem that recorded a first bound.
struct RunListSummary {
  int64_t first_bound_value;
  int32_t nrows, ncols;
  double root_relax_ticks, root_relax_seconds, first_bound;
  int64_t root_rounds;  // summed
  double root_cut_ticks, root_cut_seconds;  // summed
  int64_t latest_root_value;  // of the last run whose tree held open nodes
  double latest_root_bound;
  int32_t restarts;  // list count - 1
};

// ---------------------------------------------------------------------------
// Lists and records.
int runrec_list_create(RunRecordList **out, int32_t capacity);
// The problem's list, null when it has none.
RunRecordList *runrec_list_of(const Problem *lp);
// Appends a new record to the problem's list (the list is created with
// capacity 8 when the problem has none; a full list grows to
// ((count + 1) / 8) * 8 + 8 entries) and makes it the solve record's current
// run record. 1001 or the lock's error; the list is unchanged on failure.
int runrec_new_run(Environment *env, Problem *lp, MipSolveRecord *solve, int32_t ncols, int32_t nrows);
// The same on a list alone; *out receives the record (owned by the list).
int runrec_list_append(Environment *env, RunRecordList *list, int32_t ncols, int32_t nrows, RunRecord **out);
// A worker copy: parent = source, sizes and statistics copied.
int runrec_clone(Environment *env, RunRecord *source, RunRecord **out);
void runrec_free(RunRecord **rec);
// Clears the current-run links of the problem's solve record and of its
// reduced problem's, then frees every record and the list.
void runrec_list_free(Problem *lp);
void runrec_list_destroy(RunRecordList **list);
// Moves the list of from onto to, in place of to's own (nothing when from
// has none): the records of a run on a reduced problem outlive it.
void runrec_list_move(Problem *to, Problem *from);

// ---------------------------------------------------------------------------
// Events.
void runrec_root_round(Environment *env, RunRecord *rec, int64_t value, int32_t count, double bound);
// The time slots of a run: the root relaxation (the run's time when its root
// LP was solved) and the root cut loop. No lock.
constexpr int kRunTimesRelaxation = 0;
constexpr int kRunTimesCutLoop = 1;
void runrec_set_times(RunRecord *rec, int slot, double seconds, double ticks);
void runrec_node_processed(Environment *env, RunRecord *rec, int64_t value, int64_t processed, int64_t open,
                           int64_t amount, double bound);
// The same as a sample: nothing when another thread holds the record now
// (the workers of an opportunistic search note every node; the next sample
// of any of them sets the counts again).
void runrec_node_sampled(RunRecord *rec, int64_t value, int64_t processed, int64_t open, int64_t amount,
                         double bound);
void runrec_incumbent(Environment *env, RunRecord *rec, int64_t value, int64_t ignored, double objective);
// Kinds: 5 is not counted in the growth average on creation; 3 and 5 not on
// completion. A missing node changes nothing.
void runrec_node_added(Environment *env, RunRecord *rec, const BbNode *node, int kind);
void mip_stats_node_done(Environment *env, RunRecord *rec, const BbNode *node, int kind);
void runrec_nodes_removed(Environment *env, RunRecord *rec, int64_t n);
// Both decays = min(0.9999, 0.2^(5/n)) for n > 0, else 0.9999.
void runrec_set_decay(Environment *env, RunRecord *rec, int64_t n);
void runrec_set_mark(Environment *env, RunRecord *rec, int64_t mark);
// The solve record's checkpoint node count of the restart check becomes
// nodes, and the run record's decays follow it (runrec_set_decay). Nothing
// without a solve record.
void mipdata_set_checkpoint(Environment *env, MipSolveRecord *solve, int64_t nodes);
void mip_runrec_set_restart(Environment *env, RunRecord *rec, int32_t value);

// ---------------------------------------------------------------------------
// Queries.
// 1e75 when fewer than 5 nodes were processed or there is no record.
double runrec_growth_average(Environment *env, RunRecord *rec);
double runrec_amount_average(Environment *env, RunRecord *rec);
void runrec_get_root_summary(Environment *env, RunRecord *rec, int64_t *rounds, int32_t *added, int64_t *value,
                             double *first_bound, double *latest_bound);
void runrec_get_search_summary(Environment *env, RunRecord *rec, int64_t *value, int64_t *processed, int64_t *open,
                               int64_t *max_open, int32_t *incumbents, double *node_bound, double *incumbent_obj);
int64_t runrec_get_mark(Environment *env, RunRecord *rec);
// The stored restart request; 0 for none or no record.
int32_t mip_runrec_restart_request(Environment *env, RunRecord *rec);
// -1 for a missing record or list.
int64_t runrec_open_nodes(Environment *env, RunRecord *rec);
int64_t runrec_incumbent_count(Environment *env, RunRecord *rec);
int64_t runrec_list_count(const RunRecordList *list);

// Restart test of a tree worker with an incumbent: count a, the node number b
// at which the incumbent was found, best bound c and the incumbent's cutoff
// objective d (1e75 without one). 1 asks for a restart.
int runrec_restart_test(Environment *env, RunRecord *rec, int32_t count, int64_t incumbent_node, double best_bound,
                        double incumbent_obj);

// ---------------------------------------------------------------------------
// Worker synchronisation (no locking of their own; the search's
// synchronisation orders them): fold, merge, then sync the copy.
void runrec_fold_averages(RunRecord *shared, RunRecord *worker);
void runrec_merge(RunRecord *shared, RunRecord *worker);
void runrec_sync_copy(RunRecord *shared, RunRecord *worker);

// No locking.
void runrec_list_summary(const RunRecordList *list, RunListSummary *out);
