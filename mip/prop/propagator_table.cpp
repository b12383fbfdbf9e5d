// The propagator table and its driver.
#include "mip/prop/propagator_table.h"

#include "runtime/errors.h"
#include "runtime/plugintable.h"

namespace {

// Keeps the registered propagators in one table and runs them in order over a node's box, with the
// caller's log swapped into the work record for the length of the run.
PluginTable<PropagatorEntry, kMaxPropagators> g_table;

constexpr double kNoValue = 1e75;

}  // namespace

int mip_propagator_register(const PropagatorEntry *e) {
  if (!e || !e->propagate) return ZRVERR_BAD_ARGUMENT;
  return g_table.add(e);
}

void mip_propagator_unregister(const PropagatorEntry *e) { g_table.remove(e); }

int32_t mip_propagator_count(void) { return g_table.count; }

const PropagatorEntry *mip_propagator_at(int32_t k) { return g_table.at(k); }

int mip_propagate_node(PropagatorCall *call) {
  call->tightened = 0;
  call->changed = 0;
  call->obj_bound = kNoValue;
  PropWork *w = call->work;
  BoundChangeLog *saved = w->changes;
  w->changes = call->log;
  int empty = 0;
  for (int32_t k = 0; k < g_table.count && !empty; ++k) {
    // Changes noted through the work record take k as the propagator of their reason.
    w->reason_propagator = k;
    empty = g_table.entry[k]->propagate(call, k);
  }
  w->changes = saved;
  // An earlier propagator may have set a bound before a later one emptied the box.
  if (empty) call->obj_bound = kNoValue;
  return empty;
}
