// The GF(2) system of the zero-half separator and its search for row sets.
//
// Rows of the system: the prepared rows of the separator (rows
// 0..prepared-1, each an inequality with integer coefficients over the
// system columns) and one bound row per system column c (row prepared + c,
// standing for x'_c >= 0). Each row keeps the system columns in which it
// has an odd coefficient, its parity (right-hand side mod 2; bound rows 0)
// and its weight (a prepared row's slack at the LP point; a bound row's
// shifted value x', 1e20 for a free column). Each column keeps the rows
// that hold it.
//
// Both families of lists live in one storage each, chained in storage
// order and made with spare room; a list that outgrows its room moves
// behind the last list (zerohalf_grow_list), the storage doubling when it
// must.
//
// Elimination takes rows by weight plus 1e-4 times their length (an
// indexed min-heap) and pivots each on its column with the fewest rows; a
// row left without columns then stands for a sum of original rows whose
// coefficients are all even: with odd parity and small total slack, half
// of it rounded down is a violated cut. The search rebuilds each such set
// from the pivot rows that reached it and hands the promising ones to a
// caller's attempt function.
#pragma once
#include <cstdint>

#include "runtime/core.h"

// Lists of int32 entries in one chained storage.
struct ZeroHalfLists {
  int32_t *entry;     // storage
  int64_t used;       // entries up to the end of the last list's room
  int64_t capacity;   // entries the storage holds
  int64_t *start;     // per list: first entry in storage
  int32_t *length;    // per list: entries
  int32_t *room;      // per list: entries it may hold at its place
  int32_t count;      // lists
  int32_t last;       // the list stored last (-1: none)
};

struct ZeroHalfSystem {
  int32_t prepared;  // prepared rows; bound rows follow
  int32_t columns;   // system columns
  int32_t rows;      // prepared + columns
  ZeroHalfLists row_columns;  // per row: its odd columns
  ZeroHalfLists column_rows;  // per column: its rows (frozen once pivoted)
  uint8_t *parity;   // rows
  double *weight;    // rows
  int32_t *pivot;    // rows: the row's pivot column, -1 when it had none
  int32_t *order;    // rows in the order elimination took them
  int32_t *position; // rows: place in order
  int32_t taken;
  int32_t *mark;     // columns: scratch stamps
  int32_t stamp;
};

// The prepared rows as the system reads them: row k has entries
// begin[k]..begin[k+1]-1 of column (system columns) and coef (integers).
struct ZeroHalfRowsView {
  int32_t count;
  const int64_t *begin;
  const int32_t *column;
  const double *coef;
  const double *rhs;    // integral right-hand sides
  const double *slack;  // slack at the LP point
};

// Makes and fills the system for the prepared rows over `columns` system
// columns; shifted[c] is x' of column c and free_column[c] 1 for a free one
// (bound weight 1e20). 0 or ZRVERR_NO_MEMORY (nothing left allocated).
int zerohalf_system_build(ZeroHalfSystem *system, const ZeroHalfRowsView *rows, int32_t columns,
                          const double *shifted, const uint8_t *free_column, TickCounter *ticks);
void zerohalf_system_free(ZeroHalfSystem *system);

// Moves list `list` behind the last list with room for `growth` more
// entries (in place when it is the last one). 0 or ZRVERR_NO_MEMORY, also
// when the storage's byte count would not fit in 64 bits.
int zerohalf_grow_list(ZeroHalfLists *lists, int32_t list, int64_t growth);
inline const int32_t *zerohalf_list(const ZeroHalfLists *lists, int32_t k) { return lists->entry + lists->start[k]; }

// Gaussian elimination over GF(2). Checks for termination before each row
// (the mapped MIP status ends it). 0, ZRVERR_NO_MEMORY or that status.
int zerohalf_eliminate(Environment *env, ZeroHalfSystem *system, TickCounter *ticks);

// What the search needs besides the system, and where it reports a set.
struct ZeroHalfSearch {
  const double *prepared_slack;   // prepared rows
  const int64_t *kernel_length;   // prepared rows: entries of their kernel rows
  const double *shifted;          // system columns: x'
  const double *shifted_upper;    // system columns: ub' (1e20 infinite)
  const int64_t *nzmax;           // the caller's current cut-size limit
  // 64-bit words the sets of the pivot rows may take as bit rows; past it
  // each set is rebuilt through a heap (the same sets, slower).
  int64_t set_bits_allowance;
  // Tries one set of prepared rows; *stop 1 ends the search.
  int (*attempt)(void *context, int32_t count, const int32_t *rows, int32_t *stop);
  void *context;
};

// The bit-row allowance of the separator (32 MB).
constexpr int64_t kZeroHalfSetBitsAllowance = int64_t{1} << 22;
// The set limits of the search.
constexpr double kZeroHalfMaxSlack = 0.8;
constexpr double kZeroHalfLengthShare = 0.2;

// Visits the rows left without columns in row order, rebuilds the set of
// original rows each stands for (itself and, over GF(2), the sets of the
// pivot rows it received: as bit rows made in elimination order, or by
// counting through a heap latest pivot first) and hands the sets that pass the slack,
// parity and length rules to attempt. 0, ZRVERR_NO_MEMORY, attempt's status
// or the mapped termination status.
int zerohalf_search(Environment *env, const ZeroHalfSystem *system, const ZeroHalfSearch *search, TickCounter *ticks);
