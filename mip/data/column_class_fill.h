// Filling the column classes of a reference problem: its columns sorted into
// classes by domain size, with the field widths and word counts that node
// packing (mip/search/nodes/node_packing.h) uses.
//
// Classes: 0 continuous, 1 binary, 2 integer columns of root range r <= 3,
// k = 3 .. K-2 integer columns with 2^(k-1) - 1 < r <= 2^k - 1, and K-1 every
// other column (integer columns with an infinite bound, a range of 2^(K-1)
// or more or a lower bound of 2.1e9 or more, and the other column types).
// The bounds are the reference problem's, unscaled; r is the difference of
// the two bounds truncated to integers. Within a class the columns keep their
// index order.
//
// Widths: row statuses R = 1 bit without ranged rows, else 2; column indices
// Q bits, the smallest Q >= 1 with 2^Q >= columns; values V bits: 32 (plain
// integers) when the last class has members, else the widest bounded integer
// class k, else 1.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct ColumnClasses;
struct Problem;

// Fills a record made by mipdata_colclass_create for the reference problem:
// 0, 1001 when an array cannot be allocated (the record then holds what was
// filled before), 1004 without a problem or record.
int mip_colclass_fill(Environment *env, Problem *ref, ColumnClasses *classes);

// Words holding n fields of b bits, floor(32 / b) to a word.
inline int64_t node_packed_word_count(int64_t n, int b) {
  return n <= 0 ? 0 : (n - 1) / (32 / b) + 1;
}

// Whether column position p of class order lies in a bounded integer class.
inline bool colclass_is_bounded(const int32_t *class_start, int32_t class_count, int32_t p) {
  return p >= class_start[2] && p < class_start[class_count - 1];
}
