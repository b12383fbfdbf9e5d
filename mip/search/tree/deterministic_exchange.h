// The node exchange of a deterministic parallel search and the hand-back of
// a worker's tree.
//
// Once per cycle every worker of a deterministic search enters the exchange
// with the number k of nodes each may take. Worker 0 waits until all have
// arrived, takes the best node of every worker's tree and of the shared tree
// as candidates (dropping into the shared tree, where its selection discards
// them, those that the cutoff or the closed gap prune), fills a buffer with up
// to k n nodes by repeatedly choosing the candidate of smallest key in a fixed
// cyclic order, and merges the workers' trees into the shared tree. Then every
// worker w takes the buffer entries (n + w - 1) mod n, that index + n, ...,
// into its own tree. The result depends on the node keys alone, never on
// timing.
//
// Worker 0 holds the exchange's mutex between exchanges (it takes it before
// the start barrier of the search and gives it back at its end); the other
// workers lock and unlock it to wait until worker 0 has filled the buffer.
#pragma once
#include <cstdint>

#include "mip/search/tree/tree_worker.h"

// A record for n >= 1 workers over the shared solve record: one allocation
// for the record, the n record entries and the n + 1 candidates (zeroed),
// its lock and mutex initialised (mutex not held). 1001 without memory,
// 1234 when the mutex cannot be made; *out null on failure.
int tree_det_exchange_create(Environment *env, MipSolveRecord *shared, int32_t n, DetNodeExchange **out);
// Frees the buffer (nodes still in it are counted done and freed), the lock,
// the mutex (unlocked first when still marked held) and the record; clears
// the pointer.
void tree_det_exchange_free(Environment *env, DetNodeExchange **x);

// Worker 0 takes the mutex before the start barrier and gives it back at its
// end; both on worker 0's thread.
void tree_det_exchange_hold(DetNodeExchange *x);
void tree_det_exchange_release(DetNodeExchange *x);

// One exchange for worker `index` with its own solve record own (whose tree
// is a worker tree): nothing when x is null. Every worker of the record
// must call it once per round, also one without a tree of its own (its
// share then goes to the shared tree). k nodes per worker at most. Returns the exchange status (failures of
// any worker merged; 1001 turned into 9012 where nodes could not be kept);
// worker 0 also gets the open-node bytes of all workers' trees in *bytes
// (others get 0).
int tree_det_exchange_nodes(Environment *env, DetNodeExchange *x, MipSolveRecord *own, int64_t k, int32_t index,
                            double *bytes);

// Moves every open node of own's tree into shared's tree, one at a time,
// until own's tree is empty; nothing when the trees are the same. The
// caller holds what guards the shared tree (its turn or its write lock).
int tree_merge_worker_tree(Environment *env, MipSolveRecord *shared, MipSolveRecord *own);
