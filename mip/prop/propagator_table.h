// The propagator table: bound propagation over a node's bounds runs the
// registered propagators in the table's order, each tightening the node's
// box in place, until one proves the box empty. Every propagator is one
// entry (PropagatorEntry) in its own file, which registers it when the
// library starts.
//
// A bound change can be recorded with its reason, {propagator, index}: the
// propagator's position in the table and the item of its own that implied
// the change, so that conflict analysis can explain the box later. The
// caller hands a log (BoundChangeLog) for that; without one nothing is
// recorded and propagation costs the same as before.
#pragma once
#include <cstdint>

#include "mip/prop/bound_propagation.h"
#include "mip/run/propagation_view.h"

struct Environment;
struct MipSolveRecord;
struct MipControl;

struct BoundReason {
  int32_t propagator;  // position in the table
  int32_t index;       // the propagator's own item; row propagation: see mip/prop/row_propagator.cpp
};

struct BoundChange {
  int32_t col;
  char kind;  // 'L' lower bound raised, 'U' upper bound lowered
  double value;
  BoundReason reason;
};

// The caller's storage: changes past the capacity are counted, not kept.
struct BoundChangeLog {
  BoundChange *entries;
  int32_t capacity;
  int32_t count;
  int64_t dropped;
};

// Notes the change the work record's current reason makes to column j.
inline void prop_note_change(PropWork *w, int32_t j, char kind, double value) {
  BoundChangeLog *log = w->changes;
  if (!log) return;
  if (log->count >= log->capacity || !log->entries) {
    ++log->dropped;
    return;
  }
  log->entries[log->count++] = BoundChange{j, kind, value, {w->reason_propagator, w->reason_index}};
}

// One propagation over a node's box: what the caller hands every propagator
// (the run, the box in the work record and the arguments of the call), and
// what they report.
struct PropagatorCall {
  Environment *env;
  MipSolveRecord *solve;
  MipControl *control;
  PropWork *work;
  PropCallArgs args;
  BoundChangeLog *log;  // null: no reasons recorded
  // Results, summed over the propagators that ran.
  int64_t tightened;
  int32_t changed;      // a propagator tightened a bound
  double obj_bound;     // the objective bound of the final box (1e75: empty box)
};

// A propagator: tightens call->work's box and adds its bound changes to
// call->tightened. 1 when the box is empty, else 0. `self` is its position
// in the table, the propagator of the reasons it records.
struct PropagatorEntry {
  const char *name;
  int32_t priority;  // higher runs first
  int (*propagate)(PropagatorCall *call, int32_t self);
};

constexpr int32_t kMaxPropagators = 16;

// 0; ZRVERR_BAD_ARGUMENT for an entry without a name or function or one
// registered already; ZRVERR_NO_MEMORY when the table is full.
int mip_propagator_register(const PropagatorEntry *entry);
void mip_propagator_unregister(const PropagatorEntry *entry);
int32_t mip_propagator_count(void);
const PropagatorEntry *mip_propagator_at(int32_t k);

// Runs the table over the node's box: 1 when a propagator proves it empty
// (the later ones do not run), else 0. Bounds changed before stay changed.
int mip_propagate_node(PropagatorCall *call);
