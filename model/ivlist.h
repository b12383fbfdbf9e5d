// Indexed value list: an unordered set of (index, value) pairs over the index
// range 0..dimension-1, with a position map that finds the slot of an index in
// constant time. The two superbasic lists of every solution record are such
// lists (primal: variables with their values; dual: basis positions with the
// reduced cost their basic variable keeps); the singularity repair of the
// factorization, the crossover and the simplex keep lists of their own.
//
// The list holds no policy: its owner decides what an entry means. Arrays are
// allocated at the first insertion (the position map once, with the dimension
// then in force) and grow by doubling. Removing an entry moves the last entry
// into the freed slot, so a walk that removes entries goes from the last slot
// down, or takes the same slot again after a removal.
//
// `removal_count` counts the entries removed since the owner last set it to 0
// (insertions, value changes, swaps and re-keys leave it alone): the dual
// simplex recomputes its duals when its dual list lost entries.
//
// A position-map entry is trusted only when it names a slot below `count` that
// holds that same index; entries of absent indices are -1 or stale (a re-key
// leaves the old index's entry as it was).
#pragma once
#include <cstdint>

struct TickCounter;
struct Problem;

struct IndexedValueList {
  int32_t capacity;       // entries the index and value arrays hold; 0 until the first insertion
  int32_t count;          // entries in use, in slots 0..count-1
  int32_t removal_count;  // entries removed since the owner last reset it
  int32_t dimension;      // indices lie in 0..dimension-1; length of the position map
  int32_t *index;         // index of each slot
  double *value;          // value of each slot
  int32_t *position_map;  // by index: the slot holding it, or -1
};

// Structure operations. Indices must lie in 0..dimension-1 and slots in
// 0..count-1 except where a check is stated.
void splx_idxlist_init(IndexedValueList *list, int32_t dimension);
// Frees the arrays; capacity, count and removal count 0, the dimension stays.
int splx_idxlist_free(IndexedValueList *list);
// Empties the list (arrays stay); removal_count grows by the entries dropped.
void splx_idxlist_clear(IndexedValueList *list, TickCounter *ticks);
// Slot of an index, or -1.
int32_t splx_idxlist_find(const IndexedValueList *list, int32_t index);
// Overwrites the value of a listed index or appends the pair; 0, or 1001 when
// memory runs out (the list then keeps its entries).
int splx_idxlist_set(IndexedValueList *list, int32_t index, TickCounter *ticks, double value);
// Removes the entry of a slot; nothing for a slot outside 0..count-1.
void splx_idxlist_remove_at(IndexedValueList *list, int32_t slot);
// Removes an index when it is listed.
void splx_idxlist_remove(IndexedValueList *list, int32_t index);
void splx_idxlist_swap(IndexedValueList *list, int32_t a, int32_t b);
// The slot's index becomes new_index (the old index's map entry is left).
void splx_idxlist_rekey(IndexedValueList *list, int32_t slot, int32_t new_index);
// Removes every entry whose status (by index) is not 3 (free or superbasic).
void splx_idxlist_keep_superbasic(IndexedValueList *list, const int32_t *status, TickCounter *ticks);

// Vector operations; they read the list only.
// y[index] -= value.
void splx_idxlist_subtract_from(const IndexedValueList *list, double *y, TickCounter *ticks);
// Sum of value * y[index] over the indices below `bound`.
double splx_idxlist_dot(const IndexedValueList *list, const double *y, int32_t bound, TickCounter *ticks);
// y[map[index]] = value.
void splx_idxlist_scatter_mapped(const IndexedValueList *list, double *y, const int32_t *map, TickCounter *ticks);
// Writes the values of a primal superbasic list into the column values
// (structural columns) and the row values (range and slack columns, at their row).
void splx_idxlist_scatter_solution(const IndexedValueList *list, const Problem *lp, double *x, double *rows,
                                   TickCounter *ticks);
// Over entries (basis positions) whose flag is 0: the slot with the largest
// |x[position]| strictly above the running best, which starts at threshold.
// Returns the slot (-1 when none) and stores the best in *best.
int32_t splx_idxlist_max_abs(const IndexedValueList *list, const double *x, const int32_t *flags,
                             TickCounter *ticks, double threshold, double *best);
// Over entries whose flag is 0: the slot with the largest bound gap (|x - ub|
// for a negative entry value, |lb - x| otherwise) strictly above the running
// best, which starts at threshold.
int32_t splx_idxlist_max_bound_gap(const IndexedValueList *list, const double *x, const double *lb,
                                   const double *ub, const int32_t *flags, TickCounter *ticks, double threshold,
                                   double *best);
// Sum over entries whose basic variable j = head[position] is below `bound`:
// value * lb[j] for a positive value, value * ub[j] for a negative one.
double splx_idxlist_bound_dot(const IndexedValueList *list, const int32_t *head, int32_t bound, const double *lb,
                              const double *ub, TickCounter *ticks);
// As above with the bound chosen by status[j]: 0 lower, 2 upper, else nothing.
double splx_idxlist_status_bound_dot(const IndexedValueList *list, const int32_t *head, const int32_t *status,
                                     int32_t bound, const double *lb, const double *ub, TickCounter *ticks);
// Dual infeasibility of the listed reduced costs: |value| at status 3, -value
// for a negative value at status 0, value for a positive one at status 2.
double splx_idxlist_dual_infeas_sum(const IndexedValueList *list, const int32_t *head, const int32_t *status,
                                    int32_t bound, TickCounter *ticks);
