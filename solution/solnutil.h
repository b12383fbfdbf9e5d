// Helpers shared by the query modules of solution/: the rows behind the
// internal variables, and the entry checks the cores that check for
// themselves make.
#pragma once
#include <cstdint>

#include "model/problem.h"

// Row of range column j (its single matrix entry).
int32_t soln_range_row(const LpData *d, int32_t j);
// Row of internal variable v: a range column's row, a slack's row, -1 for a
// structural or appended column.
int32_t soln_variable_row(const LpData *d, int32_t v);

// The checks of a core that serves an exported range query by itself:
// environment, fixed-type problem resolved into *use (1009), a null array
// (1004), pending changes applied, then begin..end against the row count
// (rows) or the column count, under the exported name (1200 after the
// printed 1205/1206 line).
int soln_checked_range(Environment *env, Problem *lp, Problem **use, const void *array, const char *name,
                       int64_t begin, int64_t end, bool rows);

// Number of entries of begin..end (0 when end < begin).
inline int32_t soln_span(int64_t begin, int64_t end) { return end >= begin ? int32_t(end - begin + 1) : 0; }

// Scratch array of n entries from the library's allocator, freed on scope
// exit; p is null when the allocation failed.
template <class T> struct SolnScratch {
  T *p;
  explicit SolnScratch(int64_t n) : p(static_cast<T *>(mem_alloc(uint64_t(n > 0 ? n : 1) * sizeof(T)))) {}
  ~SolnScratch() { mem_free(&p); }
  SolnScratch(const SolnScratch &) = delete;
  SolnScratch &operator=(const SolnScratch &) = delete;
};
