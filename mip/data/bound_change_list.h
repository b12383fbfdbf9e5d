// Bound-change lists: column bound changes recorded as (column, bound
// letter, value) entries. Branching writes the changes that define a child
// node into one, a node keeps its changes relative to its parent in one, and
// the MIP control record keeps lists for the node in process and for worker
// copies; SOS branching, bound propagation, reduced-cost fixing and the
// callbacks produce and consume them.
//
// Bound letters: 'L' lower bound, 'U' upper bound, 'B' both bounds (a
// fixing). Domain rules: changes of one column and bound are merged to the
// tighter value for continuous ('C') and integer ('I') columns only; a fixing
// overwrites an earlier fixing of the column; entries of other columns
// (binaries, semi-continuous) are appended, so 'L' and 'U' entries of one
// column may coexist with repeats. A negative column index marks an entry
// that applying the list to bound arrays skips.
//
// Storage: the three arrays share one capacity; every allocation is rounded
// up to a multiple of 4 entries while `capacity` keeps the requested number.
// A list whose capacity is 0 or less owns no arrays. A view
// (mipdata_bdlist_init_view) borrows someone else's arrays: it is filled up
// to its capacity, never grown and never freed here.
//
// Failures leave a list as it was. Creating, cloning, copying, reserving
// and unpacking report 1001 (ZRVERR_NO_MEMORY); adding, merging and fixing
// at zero report 9012 (ZRVERR_MIP_NO_MEMORY), the tree search's own
// out-of-memory status, which its status merge ranks first. Every operation
// that scans entries charges them to the tick counter it is given (may be
// null).
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Environment;
struct Problem;

struct BoundChangeList {
  int32_t count;     // entries in use
  int32_t capacity;  // entries the arrays hold; <= 0: no arrays owned
  int32_t *indices;  // column of each entry (negative: ignored when applied)
  char *types;       // 'L', 'U' or 'B' per entry
  double *values;    // new bound value per entry
};

// Lifetime and access (every reader tolerates a null list).
BoundChangeList *mipdata_bdlist_create(int *status);
// A copy of the source's entries with capacity exactly its count (at least 1).
BoundChangeList *mipdata_bdlist_clone(const BoundChangeList *source, int *status, TickCounter *ticks);
void mipdata_bdlist_init_view(BoundChangeList *list, int32_t capacity, int32_t *indices, char *types,
                              double *values);
void mipdata_bdlist_init_empty(BoundChangeList *list);
// Frees the arrays of a list held by value (only when its capacity is positive).
void mipdata_bdlist_free_arrays(BoundChangeList *list);
void mipdata_bdlist_free(BoundChangeList **list);
void mipdata_bdlist_clear(BoundChangeList *list);
int32_t *mipdata_bdlist_arrays(BoundChangeList *list, int32_t **indices, char **types, double **values);
int32_t mipdata_bdlist_capacity(const BoundChangeList *list);
int32_t mipdata_bdlist_count(const BoundChangeList *list);
// Positions of the column's 'L' and 'U' entries, -1 when absent ('B'
// entries are not reported).
void mipdata_bdlist_find(const BoundChangeList *list, int32_t column, int32_t *lower_pos, int32_t *upper_pos,
                         TickCounter *ticks);
// Reallocates the arrays to capacity n (1 when n is 0), keeping the entries
// that fit.
int mipdata_bdlist_reserve(BoundChangeList *list, int32_t n);

// Editing. col_type is the column's type letter ('C', 'I', 'B', 'S', 'N').
int mipdata_bdlist_add(BoundChangeList *list, int32_t column, char bound, char col_type, TickCounter *ticks,
                       double value);
// Folds whole bound arrays (lower above -1e20 and upper below 1e20 count as
// given) into the list: existing 'L'/'U' entries of 'C' and 'I' columns
// take the tighter value and consume the array entry (set to -1e20 / 1e20),
// the bounds still given are appended column by column, 'L' before 'U'.
int mipdata_bdlist_merge_bounds(BoundChangeList *list, double *lower, double *upper, const char *col_types,
                                int32_t ncols, TickCounter *ticks);
// Fixes each listed column at 0 (one 'B' entry per column).
int mipdata_bdlist_append_many(BoundChangeList *list, int32_t n, const int32_t *columns, TickCounter *ticks);
int mipdata_bdlist_copy(BoundChangeList *target, const BoundChangeList *source, TickCounter *ticks);

// Applying: list order, 'B' sets both bounds, 'L' raises the lower bound,
// 'U' lowers the upper bound; negative columns and other letters are skipped.
void mipdata_bdlist_apply_to_arrays(const BoundChangeList *list, double *lower, double *upper,
                                    TickCounter *ticks);

// Node files: count n (int32), n column indices (int32), n bound letters,
// n values (doubles, unaligned), no padding, machine byte order: 4 + 13n
// bytes; a null or empty list is the single count 0.
int64_t mipdata_bdlist_packed_size(const BoundChangeList *list);
// Writes the list at buffer and returns the position just after it.
char *mipdata_bdlist_pack(const BoundChangeList *list, char *buffer);
// Reads a list at *read and advances *read past it; a count of 0 gives no
// list (null) with status 0.
BoundChangeList *mipdata_bdlist_unpack(const char **read, int *status, TickCounter *ticks);
