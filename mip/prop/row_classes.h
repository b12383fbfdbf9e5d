// Row classes: the combinatorial shape of each row of a MIP, as one class
// number per row and a histogram of the classes, published in two shared
// slots of the solve record (worker copies share them). Propagation,
// probing, clique separation and the set-cover heuristic read them; the
// root loop reads the count of equality rows left in the record.
//
// Counts per row (binary = column type 'B'): bin, the entries on binary
// columns with |a| > 1e-13 (smaller binary entries are ignored); pos and
// neg, those with a = +1 and a = -1 (within 1e-13); other, the entries on
// columns of any other type. r is the right-hand side; every comparison of
// r is made within 1e-13.
//
//   0, 1, 2   'G', 'E', 'L': other = 0, every entry +1, r = 1 (covering,
//             partitioning, packing)
//   3, 4, 5   'G', 'E', 'L': other = 0, entries +1 or -1, r = 1 - neg (the
//             same after complementing the -1 columns)
//   6, 7, 8   'L', 'E', 'G': other = 0, entries +1 or -1, r = pos - 1 (the
//             same after complementing the +1 columns)
//   9, 10     'G' or 'L', 'E': other = 0, entries +1 or -1, any other r
//             (cardinality rows)
//   11, 12    'G' or 'L', 'E': other = 0, some binary entry not +1 or -1
//             (binary knapsacks)
//   13, 14    'G' or 'L', 'E': other = 1 and bin = 1 (variable bounds)
//   15        everything else: other > 0 and not 13 or 14, and every ranged
//             row
// The tests run in the order 13-15, 0-2, 11-12, 3-5, 6-8, 9-10, so a row
// that fits two descriptions takes the earlier one.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Problem;
struct MipSolveRecord;

constexpr int32_t ROW_CLASS_COUNT = 16;

// The class of one row from its counts, sense and right-hand side.
int32_t mipdata_row_class_of(char sense, double rhs, int64_t bin, int64_t pos, int64_t neg, int64_t other);

// Classifies rows 0 to n-1 of the problem, n the rows the record was set up
// for (the problem's rows when it has no such count), and hands the classes
// and the histogram to the record's two slots; the record's equality-row
// count becomes the number of those rows of sense 'E'. The class slot is
// emptied first. 0, or 1001 with the class slot empty and the histogram and
// the equality count as they were.
int mipdata_row_class_build(Environment *env, Problem *lp, MipSolveRecord *rec);
// Empties both slots, releasing their content.
void mipdata_clear_shared_rowclass(Environment *env, MipSolveRecord *rec);
