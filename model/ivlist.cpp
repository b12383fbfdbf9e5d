// Indexed value list (see model/ivlist.h).
#include "model/ivlist.h"

#include <cmath>

#include "model/problem.h"

namespace {

constexpr int32_t kFirstCapacity = 32;
constexpr int32_t kLargestCapacity = 2147483647;

// Accepts a null counter, so the list operations that charge through here can run without one.
inline void charge(TickCounter *ticks, int64_t units) {
  if (ticks && units > 0) tick_add(ticks, static_cast<uint64_t>(units));
}

// The slot of an index when its map entry passes the trust check, else -1.
inline int32_t trusted_slot(const IndexedValueList *l, int32_t index) {
  // position_map is null until the first insertion, so a lookup in a fresh list ends here.
  if (index < 0 || !l->position_map) return -1;
  int32_t s = l->position_map[index];
  // The test against count is needed too, because slots past count keep their old contents after a
  // removal.
  return (s >= 0 && s < l->count && l->index[s] == index) ? s : -1;
}

// Removing slot 1 from the indices 4, 7, 9 leaves 4, 9: index 7 maps to -1 and index 9 to slot 1.
// When the last slot itself goes, nothing moves.
void remove_slot(IndexedValueList *l, int32_t s) {
  const int32_t gone = l->index[s];
  l->count -= 1;
  l->removal_count += 1;
  if (l->position_map) l->position_map[gone] = -1;
  if (s < l->count) {
    const int32_t moved = l->index[l->count];
    l->index[s] = moved;
    l->value[s] = l->value[l->count];
    if (l->position_map) l->position_map[moved] = s;
  }
}

// First arrays of a list: 32 entries and the position map of the dimension.
int first_arrays(IndexedValueList *l, TickCounter *ticks) {
  mem_free(&l->value);
  mem_free(&l->index);
  mem_free(&l->position_map);
  l->value = static_cast<double *>(mem_alloc(kFirstCapacity * sizeof(double)));
  l->index = static_cast<int32_t *>(mem_alloc(kFirstCapacity * sizeof(int32_t)));
  const uint64_t dim = l->dimension > 0 ? static_cast<uint64_t>(l->dimension) : 0;
  // The map gets its length here and grow_arrays does not touch it, so a different dimension
  // requires freeing the list first.
  l->position_map = static_cast<int32_t *>(mem_alloc(dim ? dim * sizeof(int32_t) : 1));
  if (!l->value || !l->index || !l->position_map) {
    mem_free(&l->value);
    mem_free(&l->index);
    mem_free(&l->position_map);
    // capacity is still 0 at this point, so a later insertion tries the first allocation again.
    return ZRVERR_NO_MEMORY;
  }
  for (uint64_t i = 0; i < dim; ++i) l->position_map[i] = -1;
  l->capacity = kFirstCapacity;
  charge(ticks, static_cast<int64_t>(dim) + 1);
  return 0;
}

// Doubles the arrays (to the largest 32-bit count from 2^30 on). A failed
// reallocation leaves the entries valid and the capacity as it was.
int grow_arrays(IndexedValueList *l) {
  if (l->capacity == kLargestCapacity) return ZRVERR_NO_MEMORY;
  // Capacities run 32, 64 and so on up to 2^30. The next doubling would not fit in int32_t, so the
  // last step goes to 2147483647, beyond which growth fails.
  const int64_t cap = l->capacity < (int64_t{1} << 30) ? 2 * int64_t{l->capacity} : kLargestCapacity;
  auto *nv = static_cast<double *>(mem_realloc(l->value, static_cast<uint64_t>(cap) * sizeof(double)));
  // A new block is stored at once because a successful reallocation may have released the old one.
  // capacity rises only when both arrays have grown, so it never exceeds the shorter of them.
  if (nv) l->value = nv;
  auto *ni = static_cast<int32_t *>(mem_realloc(l->index, static_cast<uint64_t>(cap) * sizeof(int32_t)));
  if (ni) l->index = ni;
  if (!nv || !ni) return ZRVERR_NO_MEMORY;
  l->capacity = static_cast<int32_t>(cap);
  return 0;
}

}  // namespace

void splx_idxlist_init(IndexedValueList *list, int32_t dimension) {
  list->capacity = list->count = list->removal_count = 0;
  list->dimension = dimension < 0 ? 0 : dimension;
  list->index = nullptr;
  list->value = nullptr;
  list->position_map = nullptr;
}

int splx_idxlist_free(IndexedValueList *list) {
  mem_free(&list->index);
  mem_free(&list->value);
  mem_free(&list->position_map);
  list->capacity = list->count = list->removal_count = 0;
  return 0;
}

void splx_idxlist_clear(IndexedValueList *list, TickCounter *ticks) {
  if (list->position_map && list->index) {
    // Resetting just the listed indices ties the cost to count, not dimension. Map entries left
    // stale by a re-key stay, and trusted_slot rejects them.
    for (int32_t s = 0; s < list->count; ++s) list->position_map[list->index[s]] = -1;
    charge(ticks, 2 * int64_t{list->count} + 1);
  }
  list->removal_count += list->count;
  list->count = 0;
}

int32_t splx_idxlist_find(const IndexedValueList *list, int32_t index) { return trusted_slot(list, index); }

int splx_idxlist_set(IndexedValueList *list, int32_t index, TickCounter *ticks, double value) {
  const int32_t s = trusted_slot(list, index);
  if (s >= 0) {
    list->value[s] = value;
    return 0;
  }
  if (list->count >= list->capacity) {
    // A capacity of 0 marks a list without arrays, new or just freed. first_arrays also creates
    // the position map that the append below writes to.
    const int st = list->capacity == 0 ? first_arrays(list, ticks) : grow_arrays(list);
    if (st) return st;
  }
  list->index[list->count] = index;
  list->value[list->count] = value;
  list->position_map[index] = list->count;
  list->count += 1;
  return 0;
}

void splx_idxlist_remove_at(IndexedValueList *list, int32_t slot) {
  if (slot < 0 || slot >= list->count) return;
  remove_slot(list, slot);
}

void splx_idxlist_remove(IndexedValueList *list, int32_t index) {
  const int32_t s = trusted_slot(list, index);
  if (s >= 0) remove_slot(list, s);
}

void splx_idxlist_swap(IndexedValueList *list, int32_t a, int32_t b) {
  const int32_t ia = list->index[a];
  const double va = list->value[a];
  list->index[a] = list->index[b];
  list->value[a] = list->value[b];
  list->index[b] = ia;
  list->value[b] = va;
  if (list->position_map) {
    list->position_map[list->index[a]] = a;
    list->position_map[list->index[b]] = b;
  }
}

// The new index must not be listed in another slot, since the map can name only one slot per
// index. The old index is no longer found, because its map entry leads to a slot that holds a
// different index.
void splx_idxlist_rekey(IndexedValueList *list, int32_t slot, int32_t new_index) {
  list->index[slot] = new_index;
  if (list->position_map) list->position_map[new_index] = slot;
}

void splx_idxlist_keep_superbasic(IndexedValueList *list, const int32_t *status, TickCounter *ticks) {
  const int32_t k = list->count;
  // Going down, the entry that fills a freed slot has already been tested. With statuses 3, 0, 3,
  // slot 1 is freed, takes the entry of slot 2, and the walk goes on at slot 0.
  for (int32_t s = k - 1; s >= 0; --s)
    if (status[list->index[s]] != 3) remove_slot(list, s);
  charge(ticks, 2 * int64_t{k} + 1);
}

void splx_idxlist_subtract_from(const IndexedValueList *list, double *y, TickCounter *ticks) {
  if (list->count == 0) return;
  for (int32_t s = 0; s < list->count; ++s) y[list->index[s]] -= list->value[s];
  charge(ticks, 3 * int64_t{list->count} + 1);
}

double splx_idxlist_dot(const IndexedValueList *list, const double *y, int32_t bound, TickCounter *ticks) {
  double sum = 0.0;
  for (int32_t s = 0; s < list->count; ++s)
    if (list->index[s] < bound) sum += list->value[s] * y[list->index[s]];
  charge(ticks, 2 * int64_t{list->count} + 1);
  return sum;
}

void splx_idxlist_scatter_mapped(const IndexedValueList *list, double *y, const int32_t *map, TickCounter *ticks) {
  // Assigns instead of adding; positions of y that are not reached keep their contents.
  for (int32_t s = 0; s < list->count; ++s) y[map[list->index[s]]] = list->value[s];
  charge(ticks, 4 * int64_t{list->count} + 1);
}

void splx_idxlist_scatter_solution(const IndexedValueList *list, const Problem *lp, double *x, double *rows,
                                   TickCounter *ticks) {
  const LpData *d = lp->data;
  for (int32_t s = 0; s < list->count; ++s) {
    const int32_t j = list->index[s];
    const double v = list->value[s];
    // The column number selects the target. With ncols 5, ncols_total 7 and ncols_slack 10, index
    // 3 goes to x[3], index 6 to the row of that range column's single nonzero, and index 8 to row
    // ineq_rows[1]. Larger indices are ignored. The inequality lists must match the current
    // counts.
    if (j < d->ncols)
      x[j] = v;
    else if (j < d->ncols_total)
      rows[d->matind[d->matbeg[j]]] = v;
    else if (j < d->ncols_slack)
      rows[d->ineq_rows[j - d->ncols_total]] = v;
  }
  charge(ticks, 3 * int64_t{list->count} + 1);
}

int32_t splx_idxlist_max_abs(const IndexedValueList *list, const double *x, const int32_t *flags,
                             TickCounter *ticks, double threshold, double *best) {
  int32_t pick = -1;
  double b = threshold;
  for (int32_t s = 0; s < list->count; ++s) {
    const int32_t p = list->index[s];
    if (flags[p] != 0) continue;
    const double a = std::fabs(x[p]);
    // The strict test keeps the earliest slot on ties: magnitudes 2, 5, 5 with threshold 1 pick
    // slot 1. The result is a slot of the list, not a basis position.
    if (a > b) b = a, pick = s;
  }
  if (list->count) charge(ticks, 3 * int64_t{list->count} + 1);
  *best = b;
  return pick;
}

int32_t splx_idxlist_max_bound_gap(const IndexedValueList *list, const double *x, const double *lb,
                                   const double *ub, const int32_t *flags, TickCounter *ticks, double threshold,
                                   double *best) {
  int32_t pick = -1;
  double b = threshold;
  for (int32_t s = 0; s < list->count; ++s) {
    const int32_t p = list->index[s];
    if (flags[p] != 0) continue;
    // A value of -2 with x 3 and ub 10 gives gap 7; a value of 0 is measured against lb.
    const double gap = list->value[s] < 0 ? std::fabs(x[p] - ub[p]) : std::fabs(lb[p] - x[p]);
    if (gap > b) b = gap, pick = s;
  }
  if (list->count) charge(ticks, 4 * int64_t{list->count} + 1);
  *best = b;
  return pick;
}

double splx_idxlist_bound_dot(const IndexedValueList *list, const int32_t *head, int32_t bound, const double *lb,
                              const double *ub, TickCounter *ticks) {
  double sum = 0.0;
  for (int32_t s = 0; s < list->count; ++s) {
    const int32_t j = head[list->index[s]];
    const double v = list->value[s];
    if (j >= bound) continue;
    // This gives the smallest sum the bounds allow: value 2 with lb 1 and value -3 with ub 4 give
    // 2 - 12 = -10.
    if (v > 0) sum += v * lb[j];
    else if (v < 0) sum += v * ub[j];
  }
  charge(ticks, 3 * int64_t{list->count} + 1);
  return sum;
}

double splx_idxlist_status_bound_dot(const IndexedValueList *list, const int32_t *head, const int32_t *status,
                                     int32_t bound, const double *lb, const double *ub, TickCounter *ticks) {
  double sum = 0.0;
  for (int32_t s = 0; s < list->count; ++s) {
    const int32_t j = head[list->index[s]];
    if (j >= bound) continue;
    // The sign of the value plays no part here: value -3 at status 0 with lb 1 adds -3.
    if (status[j] == 0) sum += list->value[s] * lb[j];
    else if (status[j] == 2) sum += list->value[s] * ub[j];
  }
  charge(ticks, 3 * int64_t{list->count} + 1);
  return sum;
}

double splx_idxlist_dual_infeas_sum(const IndexedValueList *list, const int32_t *head, const int32_t *status,
                                    int32_t bound, TickCounter *ticks) {
  double sum = 0.0;
  for (int32_t s = 0; s < list->count; ++s) {
    const int32_t j = head[list->index[s]];
    const double v = list->value[s];
    if (j >= bound) continue;
    // No tolerance is applied, so the smallest violation counts. A value of -2 adds 2 at status 0,
    // nothing at status 2, and 2 at status 3.
    if (status[j] == 3) sum += std::fabs(v);
    else if (status[j] == 0 && v < 0) sum -= v;
    else if (status[j] == 2 && v > 0) sum += v;
  }
  charge(ticks, 3 * int64_t{list->count} + 1);
  return sum;
}
