// Node-local cut and implication lists.
//
// A node LP's rows that hold only in a subtree are listed so that switching
// nodes can remove them or add them again: LocalCutList pairs the shared-pool
// slot of a cut with its LP row, LocalImplicationList pairs an implication
// table entry and its bound value with its LP row. Entries are in the order
// their rows were added, so rows increase along a list. ImplCandidateList
// gathers the implied bounds proposed at the node in process (not rows yet).
//
// Packed layouts (machine byte order, no padding); a null or empty list is
// the single int 0:
//   cut list          count n, n int rows, the packed index list
//   implication list  count n, n int64 entries, n double values, n int rows
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct CutIndexList;
struct CutPoolSet;
struct CutPool;
struct MipControl;
struct Problem;

struct LocalCutList {
  CutIndexList *cut_indices;  // shared-pool slots; its count is the list's count
  int32_t *rows;              // LP row of each cut
  int32_t capacity;           // entries rows can hold
};

struct LocalImplicationList {
  int32_t count;
  int32_t capacity;  // a multiple of 4 once allocated
  int64_t *entries;  // implication table entry of each row
  double *values;    // bound value the row was built from
  int32_t *rows;     // LP row of each entry
};

struct ImplCandidateList {
  int32_t count;
  int32_t capacity;  // a multiple of 4 once allocated
  int64_t *entries;
  double *values;
};

// Implication lists. Allocation failures give 1001 with the list unchanged.
int mipdata_local_impl_create(LocalImplicationList **out);
void mipdata_local_impl_free(LocalImplicationList **list);
int32_t mipdata_local_impl_count(const LocalImplicationList *list);
// Room for n entries (rounded up to a multiple of 4, at least 4).
int mipdata_local_impl_reserve(LocalImplicationList *list, int64_t n);
int mipdata_local_impl_append(LocalImplicationList *list, int64_t entry, double value, int32_t row);
int mipdata_local_impl_copy(LocalImplicationList *target, const LocalImplicationList *source, TickCounter *ticks);
int64_t mipdata_local_impl_packed_size(const LocalImplicationList *list);
char *mipdata_local_impl_pack(const LocalImplicationList *list, char *buffer);
// Reads a packed list and advances *pos; null for count 0 (status 0) or on
// failure (status 1001, *pos unchanged).
LocalImplicationList *mipdata_local_impl_unpack(const char **pos, int *status);

// Implication candidates; appends give 9012 when the list cannot grow.
int mipdata_impl_cand_create(ImplCandidateList **out);
void mipdata_impl_cand_free(ImplCandidateList **list);
void mipdata_impl_cand_clear(ImplCandidateList *list);
int32_t mipdata_impl_cand_len(const ImplCandidateList *list);
int mipdata_impl_cand_add(ImplCandidateList *list, int64_t entry, double value);
