// Column classes of a MIP: the columns sorted into classes by type and domain
// size (class 0 continuous, class 1 binary, classes 2 .. class_count-2
// integer columns of bounded range, the last class all others), with the
// field widths and word counts node packing uses. The record is created here
// with its class and column arrays allocated and the counters at 0; the
// search's column-class fill sorts the columns, sets the counters and
// allocates the work arrays.
#pragma once
#include <cstdint>

#include "mip/data/bound_change_list.h"

struct Problem;

struct ColumnClasses {
  int32_t class_count;         // K, 12 at creation
  int32_t row_status_bits;     // bits per row status in a packed node (1 or 2)
  int32_t col_status_words;    // words of the packed column statuses
  int32_t bitmap_words;        // words of the packed change bitmap
  int32_t compact_words;       // words of the compact bound section
  int32_t col_index_bits;      // bits of a packed column index
  int32_t value_bits;          // bits of a packed bound value
  int32_t int_work_capacity;   // entries of int_work
  int32_t index_range;         // range of the packed column indices
  int32_t value_range;         // range of the packed bound values
  int32_t *class_start;        // class_count + 1
  int32_t *class_size;         // class_count
  int32_t *class_words;        // words per class, class_count
  int32_t *column_order;       // column at each position in class order
  int32_t *column_position;    // position of each column in class order
  // Work arrays of the fill and of packing (null until the fill makes them).
  int32_t *root_lower;         // root lower bound of each bounded integer column
  int32_t *root_range;         // root range of each bounded integer column
  int32_t *lower_offsets;
  int32_t *upper_offsets;
  int32_t *list_positions;
  int32_t *int_work;
  BoundChangeList *changes;    // work bound-change list, created empty
};

// (Re)creates the MIP data's column classes for the problem's columns: 1004
// without a valid problem or MIP data, 1001 when an allocation fails (no
// record left behind, the old one freed either way).
int mipdata_colclass_create(Problem *lp);
// Frees a record and everything it holds; the pointer becomes null.
void mipdata_colclass_free(ColumnClasses **classes);
