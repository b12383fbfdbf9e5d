// Best-bound vector of a branch-and-cut run: the smallest objective value (in
// minimisation form, the objective times its sense) that any open part of the
// search can still reach, kept per thread. A worker's copy of the solve
// record holds a child of the main record's vector; the run's best bound is
// the minimum over the child's own values and the parent's first value.
// -1e75 stands for no known bound.
//
// The vector takes no lock. Each thread writes only its own value and reads
// the others' (and the parent's) without a lock, so every value read across
// threads is a relaxed atomic: a read may see a value another thread has
// since replaced, which only makes the bound weaker for a moment. The
// parent's single value is written only inside a ring turn (deterministic
// mode) or by the thread that owns the parent. Resize and free run while no
// worker uses the vector.
#pragma once
#include <atomic>
#include <cstdint>

#include "runtime/core.h"

struct TurnRing;

constexpr double BESTBOUND_NONE = -1e75;

struct BestBoundVector {
  BestBoundVector *parent;         // not owned; null without parent
  int32_t count;                   // 1, or the number of threads
  std::atomic<double> single;      // the value while count is 1
  std::atomic<double> *values;     // &single while count is 1, else an owned array
};

// A vector without parent holding one value -1e75; 1001 and none without memory.
BestBoundVector *mipdata_bestbound_create(int *status);
// The same, linked to parent.
BestBoundVector *mipdata_bestbound_create_child(BestBoundVector *parent, int *status);
// One value per thread: a vector of several values first collapses to the
// minimum of its own values and the parent's; then t > 1 spreads that value
// over t entries (1001 when they cannot be allocated: the vector keeps its
// single value).
int mipdata_bestbound_resize(BestBoundVector *v, int32_t threads);
// Frees the value array and the vector and clears the pointer; never the parent.
void mipdata_bestbound_free(BestBoundVector **v);
// Sets value i (the caller keeps i below the count).
void mipdata_bestbound_set(BestBoundVector *v, int32_t i, double value);
void mipdata_bestbound_fill(BestBoundVector *v, double value);
double mipdata_bestbound_min_own(const BestBoundVector *v);
// The best bound: the smallest own value, or the parent's first value when smaller.
double mipdata_bestbound_get(const BestBoundVector *v);
// Deterministic hand-over of thread i's bound into the parent: the child takes
// the value, thread i waits for its turn in the ring, thread 0 resets the
// parent to min(value, 1e75) and every later thread lowers it to the minimum;
// then the turn passes on. One round leaves the minimum of the round's values
// in the parent, independent of timing. Nothing without a parent or ring.
int mipdata_bestbound_ring_exchange(BestBoundVector *child, TurnRing *ring, int32_t i, Environment *env,
                                    double value);
