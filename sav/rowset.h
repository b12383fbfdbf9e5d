// Growable row-wise store of sparse rows (user cuts, lazy constraints,
// indicator rows, and the LP reader's constraints while they are parsed).
#pragma once
#include <cstdint>

#include "sav/filebuf.h"
#include "runtime/core.h"

struct FileRowSet {
  int32_t rows;
  int64_t nonzeros;
  int64_t *starts;     // row_capacity + 1
  int32_t *indices;    // nonzero_capacity
  double *values;      // nonzero_capacity
  char *senses;        // row_capacity
  double *rhs;         // row_capacity
  int32_t *indicator_columns;  // indicator sets only
  int32_t *indicator_kinds;    // sign: complemented; magnitude: kind
  FileNames *names;
  int32_t row_capacity;
  int64_t nonzero_capacity;
  char default_letter;
};

FileRowSet *rowset_create(int32_t row_capacity, int64_t nonzero_capacity, int letter, int with_indicators,
                          int *status);
// A set without arrays (all null, capacities 0) for a reader that allocates
// them itself; rowset_free releases what it attached. Null and 1001 on memory.
FileRowSet *rowset_create_unsized(int letter, int *status);
void rowset_clear(FileRowSet *set);
// Drops the rows from index rows on.
void rowset_truncate(FileRowSet *set, int32_t rows);
void rowset_free(FileRowSet **set);
void rowset_grow_rows(FileRowSet *set, int *status);
void rowset_grow_nonzeros(FileRowSet *set, int32_t **index_cursor, double **value_cursor, int *status);
int rowset_merge_duplicates(FileRowSet *set, int32_t column_count, TickCounter *ticks);

// Sums repeated columns of one row (indices[start..end)) into their first
// occurrence and moves the row to new_start. work holds one entry per column,
// all -1 on entry and on return. Returns the row's new length.
int64_t row_merge_duplicates_in(int32_t *indices, double *values, int64_t start, int64_t end, int64_t new_start,
                                int64_t *work, TickCounter *ticks);

// True when every row of the set has its stored name (a set keeps names for
// all its rows or for none).
bool rowset_named(const FileRowSet *set);
// The stored names of the set as pointers into its pool (out empty when the
// set is absent or unnamed). 0 or 1001.
int rowset_name_pointers(const FileRowSet *set, FileVec<char *> *out);

// Appends the name of the next row: name, or for a null or empty one the
// default (the set's letter and the row's number from 1). 0, 1001 or 1012.
int rowset_add_name(FileRowSet *set, const char *name);

// Appends one row (names may be nullptr for a default name). 0, 1001 or 1012.
int rowset_append(FileRowSet *set, const char *name, char sense, double rhs, int64_t nnz, const int32_t *ind,
                  const double *val);
