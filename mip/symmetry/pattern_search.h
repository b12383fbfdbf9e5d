// Symmetric patterns found directly in a model, without a symmetry group:
// the classes of columns and rows are refined until they are stable; then,
// class by class, blocks of columns are grown around the rows in which
// several members of a column class meet, and the blocks are checked to
// correspond position by position. The search is greedy: one attempt per
// class, and the columns of a failed attempt are not offered again.
//
// At the root the objective-symmetric patterns found become the problem's
// SymmPatternSet; at the end of presolve they drive the bound chains and
// ordering rows of symmetric_reductions.h instead and nothing is stored.
#pragma once
#include <cstdint>

#include "mip/data/symmetry_patterns.h"
#include "runtime/core.h"

struct Problem;

// Entries with |a| at or below this are ignored by the search and the
// reductions, also in the entry counts of the column and row keys.
inline constexpr double kSymmEntryTolerance = 1e-13;

// The problem's matrix without its negligible entries, column-wise and
// row-wise, over the full internal column count (the range columns of ranged
// rows included). The arrays point into a block the caller owns.
struct SymmFilteredMatrix {
  int32_t n;           // columns
  int32_t r;           // rows
  int64_t nnz;         // kept entries
  int64_t *col_start;  // n + 1: column j holds entries col_start[j] ..
                       // col_start[j + 1] - 1
  int32_t *col_count;  // n
  int32_t *col_row;    // nnz row indices
  double *col_value;   // nnz
  int32_t *col_key;    // nnz class keys of the entries (scratch of the search)
  int32_t *row_count;  // r kept entries per row
  int64_t *row_start;  // r + 1
  int64_t *row_end;    // r
  int32_t *row_col;    // nnz column indices
  double *row_value;   // nnz
  int32_t *row_key;    // nnz class keys of the entries (scratch of the search)
};

// Lists the arrays of the copy of lp in slab (sizes counted from the
// problem); after a successful slab.allocate() symm_filtered_matrix_fill
// fills them.
void symm_filtered_matrix_plan(const Problem *lp, SymmFilteredMatrix *m, MemSlab *slab, TickCounter *ticks);
void symm_filtered_matrix_fill(const Problem *lp, SymmFilteredMatrix *m, TickCounter *ticks);

// Sorts count entries (index, class key, value moving together) by
// ascending class, then ascending value; values within 1e-13 count as equal.
void symm_sort_entries(int64_t count, int32_t *index, int32_t *key, double *value, TickCounter *ticks);
// Sorts count columns (or rows) of list by signature: their sorted entries
// (counts[x] of them from starts[x] in key and value) compared
// lexicographically, class first, then value within 1e-13; a signature that
// is a proper prefix of another comes first.
void symm_sort_by_signature(int64_t count, int32_t *list, const int32_t *counts, const int64_t *starts,
                            const int32_t *key, const double *value, TickCounter *ticks);
// 0 when two signatures of length entries agree entry by entry (classes
// equal, values within 1e-13); else -1 or 1 as a sorts before or after b.
int symm_signature_compare(int64_t length, const int32_t *key_a, const double *value_a, const int32_t *key_b,
                           const double *value_b, TickCounter *ticks);

// The refinement and the block search over an unscaled problem and its
// filtered copy (whose entries it reorders): the candidate patterns are
// appended to *head in the order found, each with its objective flag (1 when
// its blocks differ in the objective). Patterns of continuous columns only
// are not recorded. *searched (when given) tells whether the classes allowed
// a block search at all (0: every column or every row is distinguishable).
// 0 or ZRVERR_NO_MEMORY (the list is then the caller's to free).
int symm_search_candidates(Environment *env, const Problem *lp, SymmFilteredMatrix *m, SymmPatternNode **head,
                           int *searched);

// The pattern search on the problem. Nothing is done for a problem with a
// quadratic objective or constraints, indicator constraints or special
// ordered sets (out_flag is then left as it was), or with fewer than 12
// columns or 6 rows; otherwise the problem is unscaled. Without out_flag the
// objective-symmetric patterns are installed as the problem's pattern set
// (none found: the set is released). With out_flag (set to 0 first) they are
// announced on the results channel (under the presolve display setting) and
// used for the reductions of symmetric_reductions.h, which set the flag to 1
// when bounds changed and to 2 when rows were added. 0, ZRVERR_NO_MEMORY (the
// problem's pattern set untouched), or the status of the set's build or of
// the reductions.
int symm_find_patterns(Environment *env, Problem *lp, int32_t *out_flag);
