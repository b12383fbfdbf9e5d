// The implication table of a MIP run: "when premise variable z takes value v
// (0 or 1), the implied variable y satisfies y >= b ('L') or y <= b ('U')".
//
// Variables are numbered columns first, then row slacks: variable
// column_count + r is the slack of row r. Premises are binary columns or row
// slacks; only column premises are linked into premise lists. Implied
// variables are columns or row slacks.
//
// Entries live in parallel arrays that double up to a fixed limit
// (column_count times a hidden factor, 20 by default). Each entry is threaded
// into two singly linked lists through two next arrays: the premise list of
// its premise and value, and the implied list of its implied variable and
// sense. The two kinds of list have separate head arrays, so a binary that is
// the premise of some entries and the implied variable of others keeps two
// clean lists of each kind. New entries go to the front of their lists.
//
// While the duplicate index exists (root processing), an entry with the key
// (premise, premise value, implied, sense) already present only tightens the
// stored bound; impl_table_finish_root drops the index, later adds of an
// existing key make a second entry.
//
// The table of a run is the content of the solve record's shared slot
// MIP_SLOT_IMPLICATIONS; its destructor and deep copy are installed at
// library start, and a worker copy made with MIP_COPY_FRESH_IMPL gets an
// empty table for its problem's rows and columns. Nothing writes the table during the tree search; workers
// that share it only read it.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct HashIndex;
struct MipSolveRecord;

// Bounds at or beyond this magnitude mark an invalidated entry.
constexpr double IMPL_INVALID_BOUND = 1e75;

struct ImplicationTable {
  int64_t entry_count;
  int64_t entry_capacity;
  int64_t entry_limit;      // most entries the table may hold
  int32_t invalidated;      // entries invalidated since the last purge
  int32_t row_count;
  int32_t column_count;
  // Per column: the binary z with the implication z = 0 => column <= 0, -1
  // for none. Null once impl_table_finish_root found no link.
  int32_t *binary_link;
  // Heads per variable (column_count + row_count), -1 for an empty list.
  // premise_head[v]: entries whose premise takes value v; implied_head[0]:
  // upper-bound ('U') implications of the variable, implied_head[1]:
  // lower-bound ('L') ones.
  int64_t *premise_head[2];
  int64_t *implied_head[2];
  // Per entry.
  int64_t *premise_next;
  int64_t *implied_next;
  int32_t *premise;
  int32_t *premise_value;
  char *bound_sense;
  int32_t *implied;
  double *bound_value;      // -1e75 ('L') or 1e75 ('U') once invalidated
  uint32_t *source_tag;     // 1 for implications of indicator constraints, else 0
  HashIndex *dup_index;     // entry ids by duplicate key; only while collecting
};

// Life cycle. Statuses: 0, 1001 (allocation; nothing kept), 1003 for
// negative sizes.
int impl_table_alloc(ImplicationTable **out, int32_t rows, int32_t cols, int64_t capacity, int64_t limit,
                     TickCounter *ticks);
// The run's implication table (the record's shared slot, owned or shared),
// null without one or without a record.
const ImplicationTable *impl_table_of(const MipSolveRecord *rec);
ImplicationTable *impl_table_of(MipSolveRecord *rec);
// The record's implication table when the record owns it, null when it has
// none or shares another record's: only the owner changes a table.
ImplicationTable *impl_table_owned(MipSolveRecord *rec);
// Creation sizes: capacity max(10, cols / 10), limit cols times the hidden
// factor (truncated; 9223372036800000000 from 9.2233720368e18 on), and the
// duplicate index.
int impl_table_create(Environment *env, ImplicationTable **out, int32_t rows, int32_t cols);
// Releases the record's shared table, creates a new one and installs it as
// the record's shared implication table.
int impl_table_create_shared(Environment *env, MipSolveRecord *rec, int32_t rows, int32_t cols);
// A copy of every field and list, without a duplicate index.
int impl_table_copy(ImplicationTable **out, const ImplicationTable *src, TickCounter *ticks);
void impl_table_free(ImplicationTable **table);
int impl_table_index_create(ImplicationTable *table);
void impl_table_index_free(ImplicationTable *table);
// After the root cuts: drops the link map when no column has a link, and the
// duplicate index.
void impl_table_finish_root(ImplicationTable *table, TickCounter *ticks);

// Changes.
// Adds one implication. implied_type is the type of the implied column ('I'
// or 'B' round the bound to an integer within 1e-5). lower and upper (bounds
// of the variables, may be null) decide the binary link. Returns 0 also when
// the table is full or a duplicate merged; 1001 when growing failed (the
// table stays as it was and readable); 1003 for a variable out of range, a
// sense other than 'L'/'U', a premise value other than 0/1 or a NaN bound.
int impl_add(ImplicationTable *table, const double *lower, const double *upper, int32_t premise, int32_t implied,
             char implied_type, double bound, char sense, int32_t premise_value, uint32_t source_tag);
// impl_add of every source entry in entry order (types: per variable, may be
// null for continuous), then the source is cleared. The first failing add
// ends it with that status.
int impl_table_merge(ImplicationTable *target, ImplicationTable *source, const double *lower, const double *upper,
                     const char *types, TickCounter *ticks);
void impl_table_clear(ImplicationTable *table, TickCounter *ticks);
// Invalidate every implication on the variable (bounds to -/+1e75); the
// column loses its binary link.
void impl_invalidate_column(ImplicationTable *table, int32_t column, TickCounter *ticks);
void impl_invalidate_row(ImplicationTable *table, int32_t row, TickCounter *ticks);
// Invalidate every implication whose premise is the slack of a row marked
// nonzero in row_marks (one char per row): a row that was rewritten has a
// new slack, of which the old premises say nothing.
void impl_invalidate_slack_premises(ImplicationTable *table, const char *row_marks, TickCounter *ticks);
// Unlinks the invalidated entries from every list; they keep their slots and
// their place in the duplicate index.
void impl_table_purge(ImplicationTable *table, TickCounter *ticks);
// The row's right-hand side moved by delta: shifts the bounds implied on its
// slack.
void impl_shift_row(ImplicationTable *table, int32_t row, double delta, TickCounter *ticks);

// Queries. Every output pointer may be null.
int64_t impl_count(const ImplicationTable *table);
const int32_t *impl_binary_link_map(const ImplicationTable *table);
// The binary z with z = 0 => column <= 0 recorded for the column, -1 for none
// (no table, no link map, column out of range).
int32_t impl_vub_binary(const ImplicationTable *table, int32_t column);
// First entry of the implied list of variable (selector 0: 'U', 1: 'L'), -1
// when empty; impl_next follows the implied list.
int64_t impl_first(const ImplicationTable *table, int32_t variable, int32_t selector, int32_t *premise,
                   int32_t *premise_value, int32_t *implied, char *sense, double *bound);
int64_t impl_next(const ImplicationTable *table, int64_t entry, int32_t *premise, int32_t *premise_value,
                  int32_t *implied, char *sense, double *bound);
// First entry of the premise list of the column at premise value value, -1
// when empty; impl_next_premise follows the premise list.
int64_t impl_first_premise(const ImplicationTable *table, int32_t column, int32_t value, int32_t *premise,
                           int32_t *premise_value, int32_t *implied, char *sense, double *bound);
int64_t impl_next_premise(const ImplicationTable *table, int64_t entry, int32_t *premise, int32_t *premise_value,
                          int32_t *implied, char *sense, double *bound);
void impl_get_entry(const ImplicationTable *table, int64_t entry, int32_t *premise, int32_t *premise_value,
                    int32_t *implied, char *sense, double *bound, uint32_t *source_tag);
// Applies the implications of a fixed binary column (value 1 unless its
// upper bound is 0) to the bound arrays (n + m entries).
void impl_apply_fixed_binary(const ImplicationTable *table, int32_t column, double *lower, double *upper,
                             TickCounter *ticks);
// Entries between columns grouped by implied column, increasing entry order
// within a column: start (column_count + 2 slots; the last is scratch) and
// list (impl_count entries at most).
void impl_build_column_index(const ImplicationTable *table, int64_t *start, int64_t *list, TickCounter *ticks);
// For each non-binary column below n in [0, u] (u >= 1e-10) the binary that
// bounds it from above most tightly at the LP point x, -1 for none; 1 without
// writing when bounds or the link map are missing.
int impl_choose_vub_binaries(const ImplicationTable *table, const double *x, const char *types, const double *lower,
                             const double *upper, int32_t *result, int32_t n, TickCounter *ticks);

// Implications from the mixed rows of the record's row copy (binaries first,
// non-binaries last): tightens the record's root bounds and adds to its
// shared table (nothing without one). 0 or the first failing impl_add status.
struct Problem;
int impl_derive_from_rows(Environment *env, Problem *lp, MipSolveRecord *rec);
// The same over plain arrays: row r's structural entries are
// cols/values[begin[r] .. end[r]); senses and rhs per row; ctypes (for the
// binary tests) and work_types (type of the implied column) per column;
// lower/upper per variable, tightened in place.
int impl_derive_from_row_arrays(ImplicationTable *table, int32_t rows, const int64_t *begin, const int64_t *end,
                                const int32_t *cols, const double *values, const char *senses, const double *rhs,
                                const char *ctypes, const char *work_types, double *lower, double *upper,
                                TickCounter *ticks);
