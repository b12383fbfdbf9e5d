// Makes the clauses of a conflict pool act on a node's bounds through a
// thread's ConflictStore: queued clauses are examined with their two
// watched literals; a clause whose literals are all false but one makes
// that one true, a clause whose literals are all false marks the node
// infeasible, and clauses that keep needing new watches without
// propagating are disabled and, once 10000 of them have gathered, purged
// from the pool.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct ConflictPool;
struct ConflictStore;
struct PropQueue;

// Examines the store's queued conflicts against lb/ub (changed in place).
// changes (may be null) is a queue over 2 * column_count items: j for a
// changed upper bound of column j, column_count + j for a changed lower
// bound. *violated: 1 when a clause has every literal false; *count: the
// clauses that propagated. Returns 0 or the lock's error; a failed store
// extension is absorbed (the conflicts already covered are propagated).
int conflict_propagate(Environment *env, ConflictPool *pool, ConflictStore *store, PropQueue *changes, double *lb,
                       double *ub, int32_t *violated, int32_t *count);
// Makes literal pos true on lb/ub and queues what the change touches.
void conflict_apply_literal(const ConflictPool *pool, ConflictStore *store, PropQueue *changes, double *lb, double *ub,
                            int64_t pos, TickCounter *ticks);
// With 10000 or more disabled conflicts and the pool still at the store's
// version, removes them from the pool. 0 or ZRVERR_NO_MEMORY (the pool is
// then not compacted).
int conflict_store_purge(Environment *env, ConflictPool *pool, ConflictStore *store);
