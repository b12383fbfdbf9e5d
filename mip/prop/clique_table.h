// The clique table of a MIP run: sets of binary literals of which at most one
// may be true in a feasible solution (exactly one for the equality kind).
// Rows of set-packing and set-partitioning shape, type-1 special ordered
// sets, probing, the cut code, growth and merging fill it; propagation,
// probing, clique cuts and the GUB links read it.
//
// Literals: +(j+1) is column j at 1 (plain), -(j+1) column j at 0
// (complemented); the negation of a literal is its negative; 0 is never a
// literal. Incidence flag: 0 for the complemented literal, 1 for the plain.
//
// Storage: every array of a table lives in its own block pool (the arena,
// 102400-byte chunks), so freeing a table is one pool destruction. The
// per-literal incidence lists grow one entry in place through the arena's
// resize; compaction rebuilds them with exact sizes. A view (`base` set) owns
// no storage and reads its base (one level); a view is never written.
//
// Invariants: literal_total is the sum of clique_sizes; kind_counts count the
// cliques added since the last compaction (emptying does not decrement them);
// an emptied clique keeps its index and kind, with size 0 and no literals,
// until compaction; without incidence lists every count stays 0 until a
// compaction builds the lists; after compaction every list names each clique
// holding the literal once, in increasing clique order.
//
// Every operation charges its work to the tick counter it is given (null
// charges nothing); those that allocate return 0 or ZRVERR_NO_MEMORY, after which the
// table stays readable.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct BlockPool;
struct Environment;
struct MipSolveRecord;
struct Problem;

// Kind codes.
enum : int32_t {
  CLIQUE_KIND_PACKING = 0,   // at most one true: packing rows, sets, the cut code
  CLIQUE_KIND_EQUALITY = 1,  // exactly one true: a partitioning row
  CLIQUE_KIND_KNAPSACK = 2,  // at most one true, from a knapsack row
  CLIQUE_KIND_PROBING = 3,   // a pair found by probing
  CLIQUE_KIND_GROWN = 4,     // extended by growth or merging
  CLIQUE_KIND_COUNT = 5,
};

constexpr int32_t CLIQUE_TABLE_START_CAPACITY = 100;
constexpr uint64_t CLIQUE_ARENA_CHUNK_BYTES = 102400;

struct CliqueTable {
  const CliqueTable *base;  // a view's table; null for a table that owns its cliques
  int32_t clique_count;     // emptied cliques included until compaction
  int32_t clique_capacity;  // 100, then times 1.5 (truncated) each time it is full
  int32_t column_count;
  int64_t literal_total;
  int32_t kind_counts[CLIQUE_KIND_COUNT];
  int32_t *clique_sizes;      // 0 marks an emptied clique
  int32_t *clique_kinds;
  int32_t **clique_literals;  // null when emptied
  int32_t *incidence_counts[2];   // [0] complemented literal, [1] plain literal; per column
  int32_t **incidence_lists[2];   // per column a block of clique indices; null arrays without lists
  BlockPool *arena;
};

// Literal helpers.
inline int32_t clique_literal_column(int32_t literal) { return literal > 0 ? literal - 1 : ~literal; }
inline int32_t clique_literal_plain(int32_t literal) { return literal > 0 ? 1 : 0; }
inline int32_t clique_literal_of(int32_t column, int32_t plain) { return plain ? column + 1 : -(column + 1); }
// The slot of a literal in a 2n mark array: plain j at j, complemented at n+j.
inline int32_t clique_literal_slot(int32_t literal, int32_t n) { return literal > 0 ? literal - 1 : n + ~literal; }
// Fixes a literal to false: ub[j] = 0 for the plain literal of j, lb[j] = 1
// for the complemented one.
inline void clique_literal_fix_false(int32_t literal, double *lb, double *ub) {
  if (literal > 0) ub[literal - 1] = 0.0;
  else lb[~literal] = 1.0;
}

// Frees what *table holds, then makes a zeroed record for n columns; unless
// view is set, with its arena, capacity 100 and zeroed incidence counts (no
// lists). 0 or ZRVERR_NO_MEMORY (*table null then).
int clique_table_init(CliqueTable **table, int32_t n, int view, TickCounter *ticks);
// An owning table; with lists set, also with (empty) incidence lists.
int clique_table_create(CliqueTable **table, int32_t n, int lists, TickCounter *ticks);
// A deep copy (lists when the source has them, every clique re-added in
// order) or, unless deep, a view of source.
int clique_table_copy(CliqueTable **target, const CliqueTable *source, int deep, TickCounter *ticks);
// Appends a clique of size literals (copied in order) of the kind; its index
// goes to *out_index when given. 1003, with nothing changed, for a kind
// outside 0..4 or a literal that names no column. On ZRVERR_NO_MEMORY the table stays readable: a failure
// while extending the incidence lists leaves the clique's arrays written
// but not counted.
int clique_table_add(CliqueTable *table, int32_t size, const int32_t *literals, int32_t kind, int32_t *out_index,
                     TickCounter *ticks);
// Empties clique i (below clique_count): its block is released, its size
// leaves literal_total and becomes 0; index, kind and incidence entries stay.
void clique_delete(CliqueTable *table, int32_t i);
// Appends one literal to clique i (growth, merging): its block grows by one,
// its kind becomes kind, and with lists the literal's list gains i.
int clique_table_append_literal(CliqueTable *table, int32_t i, int32_t literal, int32_t kind, TickCounter *ticks);
// Drops the literals fixed by the bounds (a complemented literal of j when
// lb[j] >= 0.1, a plain one when ub[j] <= 0.9; a null array drops none) and
// the emptied cliques, renumbers, sorts each clique's literals ascending and
// rebuilds exact incidence lists, literal_total and kind_counts.
int clique_table_compact(CliqueTable *table, const double *lb, const double *ub, TickCounter *ticks);
void clique_table_free(CliqueTable **table);
// Nothing without cliques; else a new empty table for the same columns,
// with lists when the old one had them.
int clique_table_clear(CliqueTable **table, TickCounter *ticks);
// Adds the source's cliques in order while the target's literal_total is
// below budget, then clears the source when it held any clique.
int clique_table_transfer(CliqueTable *target, CliqueTable **source, int64_t budget, TickCounter *ticks);
// Removes the literals of the columns marked 1 (one int per column); a
// clique left with one literal or none is emptied. The marked columns' lists
// and counts are released; literal_total, kind_counts and the other lists
// wait for the next compaction.
int clique_table_drop_columns(CliqueTable *table, const int32_t *marks, TickCounter *ticks);
// For an equality clique eq and a clique holding all its literals, fixes to
// false every literal of the holder outside eq (plain j: ub[j] = 0,
// complemented: lb[j] = 1); nothing when both have the same size. marks: 2n
// ints, all -1 on entry and on return.
void clique_fix_superset_extras(const CliqueTable *table, double *lb, double *ub, int32_t eq, int32_t holder,
                                int32_t *marks, TickCounter *ticks);
// The literal total the table should reach through probing transfers and
// the cut code's knapsack cliques: floor(max(1, nonzeros) * f) + 100 + 2n,
// f the hidden factor 2071; 9223372036800000000 at 9.2233720368e18 or more.
int64_t clique_table_literal_budget_of(int64_t nonzeros, int32_t n, double factor);
int64_t clique_table_literal_budget(Environment *env, const MipSolveRecord *rec);

// Accessors: each reads the base of a view.
const CliqueTable *clique_table_storage(const CliqueTable *table);
// The table at the end of a chain of views (the one that owns the cliques).
const CliqueTable *clique_table_owner(const CliqueTable *table);
int32_t clique_table_count(const CliqueTable *table);
int64_t clique_table_literal_total(const CliqueTable *table);
int32_t clique_table_column_count(const CliqueTable *table);
int32_t clique_table_kind_count(const CliqueTable *table, int32_t kind);
int64_t clique_table_members(const CliqueTable *table);  // the sum of the kind counts
int32_t clique_table_size_of(const CliqueTable *table, int32_t i);
int32_t clique_table_kind_of(const CliqueTable *table, int32_t i);
const int32_t *clique_table_literals_of(const CliqueTable *table, int32_t i);
int32_t clique_table_incidence_count(const CliqueTable *table, int32_t column, int32_t complemented);
const int32_t *clique_table_incidence_list(const CliqueTable *table, int32_t column, int32_t complemented);
inline int clique_table_has_lists(const CliqueTable *table) {
  const CliqueTable *t = clique_table_storage(table);
  return t && t->incidence_lists[0] ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Cliques read off the model (clique_rows.cpp).

// 1 for the row classes of set-packing and set-partitioning shape (1, 2, 4,
// 5, 7, 8), else 0.
int clique_row_class(int32_t row_class);
// Adds the cliques of rows 0..nrows-1 whose class passes clique_row_class:
// kind 1 for the equality classes, 0 otherwise; a literal fixed at 1 by the
// bounds drops the row, one fixed at 0 is left out. Rows as a row-wise
// matrix (begins of nrows + 1 entries). Status of the adds.
int clique_rows_add(CliqueTable *table, int32_t nrows, const int32_t *row_classes, const int64_t *row_begin,
                    const int32_t *row_index, const double *row_value, const double *lb, const double *ub,
                    TickCounter *ticks);
// Adds a packing clique of the binary members (type 'B', bounds exactly 0
// and 1) of every type-1 set with two or more of them, while the table holds
// fewer than limit literals.
int clique_sos_add(CliqueTable *table, int32_t count, const char *types, const int64_t *begins,
                   const int32_t *members, const char *ctype, const double *lb, const double *ub, int64_t limit,
                   TickCounter *ticks);
// The rows of the record's problem with clique shape added to the record's
// table, over the record's row classes and root bounds; creates the table
// (without lists) when the record has none. Rows beyond those the row
// classes were built for are not read. Nothing is compacted: the whole
// build of the table (mip/cuts/clique_detection.h) reads the other sources
// next. 0, ZRVERR_NO_MEMORY, ZRVERR_NULL_POINTER or the status of the table's operations.
int clique_table_add_row_cliques(Environment *env, Problem *lp, MipSolveRecord *rec);
