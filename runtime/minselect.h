// Minimum selector: which item has the most negative (weighted) value. It
// switches by itself between a full scan and an indexed heap, from how many
// values change between two selections.
#pragma once
#include <cstdint>

#include "runtime/core.h"
#include "runtime/heap.h"

enum MinSelMode : int32_t { MINSEL_HEAP = 0, MINSEL_SCAN = 1, MINSEL_RESTART = 2 };

struct MinSelector {
  int32_t n;
  int32_t *positions;  // caller's workspace
  int32_t *ids;        // caller's workspace
  double *keys;        // caller's workspace
  double update_total;
  int64_t selections;
  int32_t pass_flag;
  int32_t mode;
  IndexedHeap heap;  // over the workspace arrays, capacity -1
  // Address of the owner's pointer to its weight array (one double per
  // item), read by the plain and ratio forms; may be none for the filtered
  // form. Without weights every weight counts as 1.
  double *const *weights;
};

// Workspace bytes for n items: positions, heap ids and keys, each rounded up
// to 16 bytes.
int64_t heap_minsel_bytes(int64_t n);
void heap_minsel_init(MinSelector *sel, void *workspace, int32_t n, double *const *weights);
void heap_minsel_reset(MinSelector *sel);
void heap_minsel_invalidate(MinSelector *sel);

// Score values[i] x w[i]; candidates have values[i] < 0.
void heap_minsel_update(MinSelector *sel, const double *values, int32_t count, const int32_t *changed,
                        TickCounter *tc);
int32_t heap_minsel_select(MinSelector *sel, const double *values, TickCounter *tc);
// Score values[i] / denominators[i] x w[i].
void heap_minsel_update_ratio(MinSelector *sel, const double *values, const double *denominators, int32_t count,
                              const int32_t *changed, TickCounter *tc);
int32_t heap_minsel_select_ratio(MinSelector *sel, const double *values, const double *denominators,
                                 TickCounter *tc);
// Score values[i]; candidates have values[i] < -tolerance, a nonzero flag and
// both bounds finite (lower > -1e20, upper < 1e20).
void heap_minsel_update_filtered(MinSelector *sel, const double *values, int32_t count, const int32_t *changed,
                                 const int32_t *flags, const double *lower, const double *upper, TickCounter *tc,
                                 double tolerance);
int32_t heap_minsel_select_filtered(MinSelector *sel, const double *values, const int32_t *flags,
                                    const double *lower, const double *upper, TickCounter *tc, double tolerance);
