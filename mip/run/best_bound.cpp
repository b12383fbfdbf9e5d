// Best-bound vector: per-thread bounds with an optional parent.
#include "mip/run/best_bound.h"

#include <new>

#include "mip/run/solve_record.h"
#include "runtime/mt/locks.h"

namespace {

// Keeps one bound per thread and answers queries with the smallest of them and the parent's first
// value. A vector starts with its value stored inside the object; a resize moves it to a heap
// array or back, changing values and count together, so readers loop over values without asking
// which storage is in use. Every access is a relaxed atomic because each bound stands by itself;
// where threads must act in order, the turn ring provides it.
constexpr auto kRelaxed = std::memory_order_relaxed;

BestBoundVector *make(BestBoundVector *parent, int *status) {
  void *p = mem_alloc(sizeof(BestBoundVector));
  if (!p) {
    if (status) *status = ZRVERR_NO_MEMORY;
    return nullptr;
  }
  auto *v = new (p) BestBoundVector;
  v->parent = parent;
  v->count = 1;
  v->single.store(BESTBOUND_NONE, kRelaxed);
  // The pointer refers into the object itself, so a vector must not be copied or moved bytewise.
  v->values = &v->single;
  if (status) *status = 0;
  return v;
}

double parent_value(const BestBoundVector *v) { return v->parent->values[0].load(kRelaxed); }

void free_values(BestBoundVector *v) {
  if (v->count > 1) {
    std::atomic<double> *a = v->values;
    mem_free(&a);
  }
  v->values = &v->single;
  v->count = 1;
}

}  // namespace

BestBoundVector *mipdata_bestbound_create(int *status) { return make(nullptr, status); }

BestBoundVector *mipdata_bestbound_create_child(BestBoundVector *parent, int *status) {
  return make(parent, status);
}

int mipdata_bestbound_resize(BestBoundVector *v, int32_t threads) {
  if (v->count == 1 && threads == 1) return 0;
  if (v->count > 1) {
    // The minimum is taken before free_values drops the array it reads. Own values 5, 3, 7 with a
    // parent at 4 collapse to 3; a resize to two threads then gives 3, 3.
    double m = mipdata_bestbound_get(v);
    free_values(v);
    v->single.store(m, kRelaxed);
  }
  if (threads <= 1) return 0;
  if (static_cast<uint64_t>(threads) > UINT64_MAX / sizeof(std::atomic<double>)) return ZRVERR_NO_MEMORY;
  void *p = mem_alloc(sizeof(std::atomic<double>) * static_cast<uint64_t>(threads));
  if (!p) return ZRVERR_NO_MEMORY;
  auto *a = static_cast<std::atomic<double> *>(p);
  double s = v->single.load(kRelaxed);
  for (int32_t i = 0; i < threads; ++i) new (&a[i]) std::atomic<double>(s);
  v->values = a;
  v->count = threads;
  return 0;
}

void mipdata_bestbound_free(BestBoundVector **v) {
  if (!v || !*v) return;
  free_values(*v);
  (*v)->~BestBoundVector();
  mem_free(v);
}

void mipdata_bestbound_set(BestBoundVector *v, int32_t i, double value) { v->values[i].store(value, kRelaxed); }

void mipdata_bestbound_fill(BestBoundVector *v, double value) {
  for (int32_t i = 0; i < v->count; ++i) v->values[i].store(value, kRelaxed);
}

// The count is at least 1, so entry 0 exists. One entry still at -1e75 makes the whole result
// -1e75.
double mipdata_bestbound_min_own(const BestBoundVector *v) {
  double m = v->values[0].load(kRelaxed);
  for (int32_t i = 1; i < v->count; ++i) {
    double x = v->values[i].load(kRelaxed);
    if (x < m) m = x;
  }
  return m;
}

double mipdata_bestbound_get(const BestBoundVector *v) {
  double m = mipdata_bestbound_min_own(v);
  if (v->parent) {
    double p = parent_value(v);
    if (p < m) m = p;
  }
  return m;
}

int mipdata_bestbound_ring_exchange(BestBoundVector *child, TurnRing *ring, int32_t i, Environment *env,
                                    double value) {
  if (!child->parent || !ring) return 0;
  child->values[0].store(value, kRelaxed);
  if (int st = lock_turn_wait(ring, i, env)) return st;
  std::atomic<double> &p = child->parent->values[0];
  // Thread 0 ignores the previous round's result, so the parent's bound can also rise between
  // rounds. With values 12, 9, 11 the parent goes 12, 9, 9. The separate load and store need no
  // atomic minimum because the turn admits one thread at a time.
  double base = i == 0 ? 1e75 : p.load(kRelaxed);
  p.store(value < base ? value : base, kRelaxed);
  return lock_turn_pass(ring, i, env);
}
