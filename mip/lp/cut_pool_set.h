// Cut-pool sets: per thread a new-cut pool, a to-LP pool and the list of
// shared-pool slots its LP received; per set a shared pool of every distinct
// cut, the active list in order of arrival and counters per cut type. Cut
// index lists hold slot indices of one pool.
#pragma once
#include <cstdint>
#include "mip/lp/cut_pool.h"
#include "mip/lp/separation_round.h"

struct MipSolveRecord;
struct Problem;

struct CutIndexList {
  CutPool *pool;
  int32_t count;
  int32_t capacity;
  int32_t *entries;
};

struct CutPoolSet {
  CutPoolSet *parent;
  CutIndexList *active;  // borrowed from the parent, or none, in a child set
  CutPool *shared;       // borrowed from the parent, or none, in a child set
  CutPool **new_cuts;
  CutPool **to_lp;
  CutIndexList **thread_lists;
  // Per thread, in a child set without a shared pool: the new-cut pool's
  // slots below this count are on the thread's LP already (handed out by a
  // merge that asked for them), waiting for the merge into the parent.
  int32_t *handed;
  int32_t nrows;
  int32_t threads;
  int32_t mode;
  int32_t type_counts[CUT_TYPE_COUNT];
  // The state and counts of the separators that fill the set. A worker's
  // set is freed before its parent's, whose states it may share.
  SeparatorRun separators;
};

// The solve record's cut-pool sets and auxiliary pools (a component of the
// record): frees both sets and the three pools and clears them.
void mip_record_cut_pools_free(Environment *env, MipSolveRecord *rec);

int cutpool_set_create(Environment *env, int32_t nrows, int32_t mode, CutPoolSet **out);
int cutpool_set_create_for(Environment *env, int32_t nrows, int32_t mode, CutPoolSet *parent, int32_t borrow,
                           CutPoolSet **out);
int cutpool_set_copy(Environment *env, CutPoolSet *source, int32_t independent, int32_t borrow, CutPoolSet **out);
int cutpool_set_add_threads(Environment *env, CutPoolSet *set, int32_t n);
void cutpool_set_free(CutPoolSet **set, TickCounter *tc);
void cutpool_set_clear(Environment *env, CutPoolSet *set, int32_t *position);
void cutpool_set_clear_thread(Environment *env, CutPoolSet *set, int32_t thread);
CutPool *cutpool_set_get_pool(const CutPoolSet *set, int32_t thread);
CutIndexList *cutpool_set_active_list(const CutPoolSet *set);
int32_t cutpool_set_shared_live_count(const CutPoolSet *set);
int cutpool_set_lacks_shared(const CutPoolSet *set);
int32_t *cutpool_set_type_counts(CutPoolSet *set);
void cutpool_set_add_type_count(CutPoolSet *set, int32_t type, int32_t value);
void cutpool_set_thread_type_counts(const CutPoolSet *set, int32_t thread, int32_t *out);
// The separators' run of the set; null without a set.
SeparatorRun *cutpool_set_separators(CutPoolSet *set);
int32_t cutpool_set_thread_type_count(const CutPoolSet *set, int32_t thread, int32_t type);
int32_t cutpool_set_type_count_chain(const CutPoolSet *set, int32_t type);
int cutpool_set_add_cut(Environment *env, CutPoolSet *set, int32_t thread, int32_t type, int32_t tag, int32_t nnz,
                        CutSense sense, double rhs, int32_t *indices, double *values, int32_t *duplicate,
                        int32_t *slot);
int cutpool_set_insert_cut(Environment *env, CutPoolSet *set, int32_t thread, const Cut *cut, int32_t *duplicate,
                           int32_t *slot);
int cutpool_set_merge_pool(Environment *env, CutPoolSet *set, int32_t thread, CutPool *source, int32_t *cuts,
                           int64_t *nonzeros);
// A set without a shared pool (a child made without borrowing, as a
// deterministic worker's) keeps the thread's new cuts for the merge into its
// parent, which runs in turn (cutpool_set_merge_child): with a position
// given, the cuts not handed out yet only go to the thread's to-LP pool, so
// that its LP takes them at once.
// *position kCutPositionAtMerge stands for the active list's length when the
// merge takes the shared pool's lock: the cuts this merge (and merges of other
// threads after it) adds go to the thread's LP. Read before the lock, the
// length races with the other threads' merges.
constexpr int32_t kCutPositionAtMerge = -1;
int cutpool_set_merge_thread(Environment *env, CutPoolSet *set, int32_t thread, int32_t *position,
                             CutIndexList *list);
// The child's thread-0 cuts go into the parent's shared pool and active list;
// the parent's active cuts from *position on come to the child's to-LP pool,
// except those the child handed to its own LP before.
int cutpool_set_merge_child(Environment *env, CutPoolSet *parent, CutPoolSet *child, int32_t *position);
// A cut of a subtree into the shared pool of the set (its own or its
// parent's) under the pool's write lock: *slot receives its shared slot (the
// existing one for a duplicate, -1 for a cut the pool takes as empty). The
// cut gets no active-list entry, so no other LP receives it; it needs no
// turn, as only the node lists holding its slot refer to it. A cut the pool
// takes for the first time counts by its type in the set.
int cutpool_set_share_local_cut(Environment *env, CutPoolSet *set, const Cut *cut, int32_t *slot);
// Turns the thread's to-LP pool into rows of the LP, each named after its
// cut-type letter and its shared-pool slot when the LP holds row names; then
// empties the to-LP pool and the thread's list. A failure leaves the rows
// added so far and keeps the pool and list. An LP that keeps a node
// sub-problem of quadratic constraints is refused (1031).
int cutpool_set_add_rows_to_lp(Environment *env, Problem *lp, CutPoolSet *set, int32_t thread);
// The cuts of the thread's new-cut pool from slot first on become rows, named
// after the row they become; nothing is cleared. 1200 for first outside
// 0..count.
int cutpool_set_add_pool_rows_to_lp(Environment *env, Problem *lp, CutPoolSet *set, int32_t thread, int32_t first);
// The shared-pool slots of the cuts that LP rows hold (count rows in strictly
// increasing order), each -1 where the shared pool (the parent's for a set
// without one) knows no such cut, read in one pass over the matrix rather
// than one pass per row. 1200 for a row out of order or outside the LP.
int cutpool_set_find_rows(Environment *env, Problem *lp, int32_t count, const int32_t *rows, CutPoolSet *set,
                          int32_t *slots);
int32_t cutpool_set_active_tag(Environment *env, CutPoolSet *set, int32_t position);
int32_t cutpool_set_shared_tag(Environment *env, CutPoolSet *set, int32_t slot);
int cutpool_set_active_remove_positions(CutPoolSet *set, int32_t n, const int32_t *positions, TickCounter *tc);

int cutpool_list_create(int32_t capacity, CutPoolSet *set, CutIndexList **list);
int cutpool_list_create_for(int32_t capacity, CutPool *pool, CutIndexList **list);
void cutpool_list_free(CutIndexList **list);
void cutpool_list_attach(CutIndexList *list, CutPoolSet *set);
void cutpool_list_clear(CutIndexList *list);
int cutpool_list_append(CutIndexList *list, int32_t slot);
int cutpool_list_copy(CutIndexList *target, const CutIndexList *source, TickCounter *tc);
int cutpool_list_remove_at(CutIndexList *list, int32_t position, TickCounter *tc);
int cutpool_list_remove_positions(CutIndexList *list, int32_t n, const int32_t *positions, TickCounter *tc);
int cutpool_list_get(const CutIndexList *list, int32_t position, int32_t *out);
int cutpool_list_get_cut(const CutIndexList *list, int32_t position, Cut **out);
int cutpool_list_read_cut(Environment *env, CutIndexList *list, int32_t position, int32_t *type, int32_t *tag,
                          int32_t *nnz, double *rhs, char *sense, int32_t *indices, double *values);
int32_t cutpool_list_count(const CutIndexList *list);
int cutpool_list_contains(const CutIndexList *list, int32_t slot, TickCounter *tc);
int64_t cutpool_list_packed_size(const CutIndexList *list);
char *cutpool_list_pack(const CutIndexList *list, char *buffer, TickCounter *tc);
CutIndexList *cutpool_list_unpack(const char **position, int *status, TickCounter *tc);
