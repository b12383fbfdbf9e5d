// Propagator "rows": at every node before its LP, the bound-propagation
// engine of mip/prop/bound_propagation.h over the node's box: the linear rows (each
// side by the one-row rule), special ordered sets, indicator constraints and
// the objective cutoff, in one queue of items until nothing more follows or
// its work limit is reached. It reports the objective bound of the final
// box.
//
// The index of a reason it records is the engine's item: r for the <= side
// of row r, R + r for its >= side (R rows), 2R + k for set k, 2R + S + k
// and 2R + S + I + k for the two directions of indicator k (S sets, I
// indicators), -1 for the objective cutoff row and -2 for a stored clause.
#include "mip/prop/propagator_table.h"

namespace {

int propagate(PropagatorCall *call, int32_t) {
  const PropCallArgs &a = call->args;
  int64_t tightened = 0;
  int32_t changed = 0;
  double bound = 0;
  const int empty = prop_propagate(call->env, call->solve, call->control, call->work, a.type, a.quadratic,
                                   a.all_rows, a.indicators, a.tick_budget, a.cols, a.dirs, a.count,
                                   a.lower_changed, a.upper_changed, &tightened, &changed, &bound);
  call->tightened += tightened;
  if (changed) call->changed = 1;
  call->obj_bound = bound;
  return empty;
}

constexpr PropagatorEntry kRows = {"rows", 0, propagate};

struct Register {
  Register() { mip_propagator_register(&kRows); }
} register_entry;

}  // namespace
