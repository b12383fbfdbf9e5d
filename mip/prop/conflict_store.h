// One thread's working view of a ConflictPool: two watched literals per
// conflict, doubly linked watch lists per column and side, a queue of
// conflicts to examine, the bounds seen at the last snapshot, optional
// activities (the propagation retires clauses that cost work without
// propagating) and an optional probe queue. The conflicts stay in the pool;
// the store names them by number and their literals by literal position.
//
// A bound change walks only the lists of one column on one side: a raised
// lower bound can falsify upper-side literals and a lowered upper bound
// lower-side ones; a lowered lower bound can unsatisfy lower-side literals
// and a raised upper bound upper-side ones. While the store watches
// nothing, no operation looks at any column.
#pragma once
#include <cstdint>

#include "mip/prop/propagation_queue.h"
#include "runtime/core.h"

struct ConflictPool;

// Conflicts one thread learned while other threads held the shared pool:
// they wait here, literals in the pool's form, until the thread finds the
// pool's write lock free (conflict_pool_add_deferred).
struct ConflictBacklog {
  int32_t count;     // conflicts waiting
  int32_t capacity;  // room in lengths
  int64_t literals;  // literals waiting
  int64_t literal_capacity;
  int32_t *lengths;
  int32_t *columns;
  double *values;
  char *kinds;
};

constexpr int64_t kConflictWatchNone = -1;
constexpr int64_t kConflictWatchDisabled = -2;

struct ConflictStore {
  int32_t column_count;
  int32_t capacity;        // room in every per-conflict array
  int32_t watched_count;   // conflicts 0 .. watched_count-1 have watch entries
  int32_t disabled_count;  // disabled since the last reset
  int64_t pool_version;    // the pool version the watches belong to
  double *lower_snapshot;  // per column (1e75 at creation)
  double *upper_snapshot;
  int64_t *watch1;  // literal position, kConflictWatchNone or kConflictWatchDisabled
  int64_t *watch2;
  int32_t *watch1_head[2];  // per column, [kConflictSideUpper] and
                            // [kConflictSideLower]; -1 empty
  int32_t *watch2_head[2];
  int32_t *watch1_next, *watch2_next;  // per conflict, -1 at the end
  int32_t *watch1_prev, *watch2_prev;  // per conflict, -1 at the head
  int32_t *queue_marks, *queue_items;
  PropQueue queue;                     // conflicts to examine
  int32_t pending_violated;            // found violated last time; -1 none
  double *activity;                    // per conflict, optional
  double mean_activity;                // 500 at creation
  int32_t *probe_marks, *probe_items;  // optional
  PropQueue probe_queue;               // mark 2: hit again while queued
  void *cover_work;                    // the common-implication work block, on first use
  // Views into cover_work, column_count entries each: lower and upper
  // candidate lists and counts (int32, counts zeroed), lower and upper
  // values (double).
  int32_t *cover_lower_list, *cover_upper_list, *cover_lower_count, *cover_upper_count;
  double *cover_lower_value, *cover_upper_value;
  ConflictBacklog *backlog;  // on first use; never copied
};

// Capacity 50, lower snapshot 1e75, empty watch lists.
int conflict_store_create(ConflictStore **out, int32_t column_count, int with_activity, int with_probe_queue,
                          TickCounter *ticks);
int conflict_store_alloc(ConflictStore **out, int32_t column_count, int32_t capacity, int with_activity,
                         int with_probe_queue, TickCounter *ticks);
void conflict_store_free(ConflictStore **store);
void conflict_store_drop_probe_queue(ConflictStore *store);
// A store with the same watches, lists, snapshots and activities whose
// queues start empty with every mark cleared, so any bound change in the
// copy can queue any conflict.
int conflict_store_copy(ConflictStore **out, const ConflictStore *src, TickCounter *ticks);
int32_t conflict_store_watched_count(const ConflictStore *store);
void conflict_store_snapshot_bounds(ConflictStore *store, const double *lb, const double *ub, TickCounter *ticks);
// bound 'L': the lower bound was raised; 'U': the upper bound was lowered.
// With a pool, also marks the conflicts the change may satisfy a literal of
// in the probe queue.
void conflict_store_note_tightening(ConflictStore *store, const ConflictPool *pool, int32_t col, char bound,
                                    TickCounter *ticks);
// bound 'L': the lower bound was lowered; 'U': the upper bound was raised.
void conflict_store_note_relaxation(ConflictStore *store, int32_t col, char bound, TickCounter *ticks);
// Queues the lists of every column whose bounds moved by more than 1e-10
// since the snapshot, then a pending violated conflict.
void conflict_store_scan_bounds(Environment *env, ConflictStore *store, const ConflictPool *pool, const double *lb,
                                const double *ub);
void conflict_store_clear_queue(ConflictStore *store, TickCounter *ticks);
// The next probe-queue conflict hit twice, or -1 when the queue runs empty.
int32_t conflict_store_next_probe_conflict(ConflictStore *store, TickCounter *ticks);
void conflict_store_clear_probe_queue(ConflictStore *store, TickCounter *ticks);
// Room for the pool's conflicts (no watch entries added). On failure the
// capacity is unchanged and the store stays consistent.
int conflict_store_reserve(ConflictStore *store, const ConflictPool *pool, TickCounter *ticks);
// Watches (none) for the pool's conflicts not yet covered, each queued.
int conflict_store_extend(ConflictStore *store, const ConflictPool *pool, TickCounter *ticks);
// First synchronisation phase: forgets the conflicts from the pool's
// synced count on.
void conflict_store_rollback(const ConflictPool *pool, ConflictStore *store, TickCounter *ticks);
// Forgets every watch and follows the pool's version.
void conflict_store_reset(ConflictStore *store, const ConflictPool *pool, TickCounter *ticks);

// Watch-list maintenance for the propagation: sets watch which (1 or 2)
// of conflict c to pos, relinking it.
void conflict_store_set_watch(ConflictStore *store, const ConflictPool *pool, int which, int32_t c, int64_t pos);
// Pushes the conflicts on both watch lists of (col, side) not yet queued.
void conflict_store_queue_lists(ConflictStore *store, int32_t col, int32_t side);
// Probe marking of the conflicts with a literal of (col, side) in the
// pool's column index.
void conflict_store_probe_mark(ConflictStore *store, const ConflictPool *pool, int32_t col, int32_t side);
