// Synchronisation of a tree worker's cut pools with the shared ones.
#pragma once
#include <cstdint>

#include "mip/lp/cut_pool.h"
#include "runtime/core.h"

struct MipSolveRecord;

// What a worker remembers between two synchronisations: the position in the
// shared active list from which cuts still have to be handed to the worker's
// LP, and the size each of the four auxiliary pools (user cuts, reserve,
// second, lazy constraints) had at the last merge.
constexpr int kCutSyncAuxPools = 4;
struct CutSyncMarks {
  int32_t active_position;
  int32_t pool_counts[kCutSyncAuxPools];
  int32_t type_counts[CUT_TYPE_COUNT];  // the worker set's family counts already passed on
};

// The marks at the start of a worker: the end of the shared active list, the
// shared auxiliary pools' current sizes and the shared set's family counts
// (a worker's set starts with a copy of them).
void mip_cut_sync_marks_init(const MipSolveRecord *shared, CutSyncMarks *marks);

// Merges the worker's main cut-pool set into the shared one (its new cuts go
// to the shared pool and the active list; the active cuts it has not been
// handed yet go to its to-LP pool; the cuts its set counted since the last
// call are added to the shared set's family counts) and each of its four auxiliary pools with
// the shared pool of the same kind, each only when both exist. Nothing when
// own is the shared record. The caller holds its turn: the merges of
// different workers must not interleave. Returns the first failure; the other
// pools are still merged.
int mip_sync_cut_pools(Environment *env, MipSolveRecord *shared, MipSolveRecord *own, CutSyncMarks *marks);
