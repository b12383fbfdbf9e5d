// The heuristic table and its driver.
#include "mip/heur/heuristic_table.h"

#include "mip/run/solve_record.h"
#include "runtime/errors.h"
#include "runtime/plugintable.h"

namespace {

PluginTable<HeuristicEntry, kMaxHeuristics> g_table;

// The run's processed-node count; workers of an opportunistic search raise
// it meanwhile.
int64_t node_count(const HeuristicCall *call) {
  // Without a solve record the count is 0, a multiple of every frequency, so no entry is held
  // back.
  return call->solve ? __atomic_load_n(&call->solve->counters.nodes_done, __ATOMIC_RELAXED) : 0;
}

}  // namespace

int mip_heuristic_register(const HeuristicEntry *e) {
  // An entry with timing 0 would match no call in the driver's mask test and could never run.
  if (!e || !e->run || !e->timing || e->frequency < 1) return ZRVERR_BAD_ARGUMENT;
  return g_table.add(e);
}

void mip_heuristic_unregister(const HeuristicEntry *e) { g_table.remove(e); }

int32_t mip_heuristic_count(void) { return g_table.count; }

const HeuristicEntry *mip_heuristic_at(int32_t k) { return g_table.at(k); }

int mip_heuristics_run(const HeuristicCall *call, int32_t *found, double *objective) {
  *found = 0;
  for (int32_t k = 0; k < g_table.count; ++k) {
    const HeuristicEntry *e = g_table.entry[k];
    if (!(e->timing & call->timing)) continue;
    if (e->max_depth >= 0 && call->depth > e->max_depth) continue;
    if (call->sub_mip_entries >= 0 && e->sub_mip != (call->sub_mip_entries != 0)) continue;
    // With frequency 10 an entry runs at counts 0, 10 and 20; the count is read again for each
    // entry, so it may move during one walk.
    if (e->frequency > 1 && node_count(call) % e->frequency != 0) continue;
    int32_t f = 0;
    // The entry writes to a copy, so a value it leaves without a find never reaches the caller.
    double value = *objective;
    // On failure this entry's own find is dropped, while finds of earlier entries stay in *found
    // and *objective.
    if (int st = e->run(call, &f, &value)) return st;
    if (f) {
      *found = 1;
      *objective = value;
    }
  }
  return 0;
}
