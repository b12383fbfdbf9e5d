// The statistics record of one MIP run (the first root of a solve and each
// root after a restart), with its own lock. The run-record list, the events
// that update it and the restart test are in mip/search/nodes/run_records.h;
// the record itself and its reset sit here, below the MIP presolve, which
// resets the statistics of a run that presolve settled whole.
#pragma once
#include <cstdint>

#include "runtime/core.h"
#include "runtime/mt/locks.h"

struct RunRecord {
  RunRecord *parent;  // the shared record a worker copy belongs to; null in a shared record
  RwLock lock;
  int32_t ncols;  // of the problem of the run, at creation
  int32_t nrows;
  int64_t root_rounds;
  int64_t nodes_processed;  // as reported by the latest processed node
  int64_t open_nodes;       // created minus finished
  int64_t open_at_sync;     // the shared open count at this copy's last synchronisation
  int64_t node_mark;        // set once by the node-grabbing logic of the search
  double root_cut_seconds;
  double root_relax_seconds;
  double root_cut_ticks;
  double root_relax_ticks;
  double first_bound;        // 1e75 until a root round or a processed node records one
  double latest_root_bound;  // 1e75
  int64_t latest_root_value;
  int64_t first_bound_value;
  int32_t root_added;  // sum of the counts given with the root rounds
  int32_t open_seen;   // a processed node reported open nodes
  int64_t latest_value;
  double latest_node_bound;      // -1e75: the best bound given with the latest processed node
  double latest_incumbent_obj;   // 1e75
  int64_t open_at_latest;        // open nodes at the latest processed node
  int64_t max_open;
  int32_t incumbents;
  int32_t restart_flag;  // 1 when the latest restart test asked for a restart
  int64_t restart_tests;
  int64_t stall_count;  // consecutive stalled tests
  int32_t last_test_count;
  double last_test_growth;
  double last_test_incumbent_obj;  // 1e75
  double last_test_node_bound;     // -1e75
  int64_t last_test_incumbent_node;  // -1
  double growth_avg;  // decayed average of +1 per created and -1 per finished node
  double growth_sum;   // folded averages of worker copies
  double growth_weight;
  double growth_decay;  // 0.998046875
  double amount_avg;  // decayed average of the per-node amount
  double amount_sum;
  double amount_weight;
  double amount_decay;  // 0.998046875
  int32_t incumbent_counter;
  // The shared counts a worker copy took at its clone or last
  // synchronisation; folding subtracts these, so that the copy hands over
  // exactly its own increments however many workers merged in between.
  int64_t sync_root_rounds;
  int32_t sync_root_added;
  int32_t sync_incumbents;
  int32_t sync_incumbent_counter;
};

// A new record's initial values: the bounds at 1e75 (node bounds -1e75),
// no incumbent node, both decays 0.998046875.
void runrec_set_initial_values(RunRecord *rec);
// Clears the counters and sets the bound pair (first bound, latest node
// bound) to 1e75 and -1e75; sizes, lock and decays stay. Under the record's
// write lock; nothing for a missing record or a lock that cannot be taken.
void mip_runstats_reset(Environment *env, RunRecord *rec);
