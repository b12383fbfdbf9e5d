// The clique table read off the model at the root.
//
// clique_table_build fills the run's clique table with what the model says
// as it stands and what its knapsacks imply:
//   - rows of set-packing and set-partitioning shape (mip/prop/clique_rows.cpp);
//   - every other row side (<= of 'L' and 'E' rows, the negated >= side of
//     'G' and 'E' rows; ranged rows are left alone) relaxed to a binary
//     knapsack over the root bounds and the implication table's binary
//     links, strengthened at the usual rounding mode;
//   - the aggregated binary rows of the row pairs (mip/cuts/row_pairs.h); a
//     pair whose every two entries conflict is dropped from the pair list,
//     and a list left empty is freed;
//   - type-1 special ordered sets of binaries;
//   - indicator constraints on one column that cannot be active together.
// On the way a binary whose knapsack coefficient alone exceeds the capacity
// is fixed in the root bounds. The table is compacted at the end. The
// literal budget of the table (clique_table_literal_budget) ends the
// knapsack, pair, set and indicator sources quietly (the indicators use at
// least 100000000); the row cliques are never limited.
//
// Knapsack cliques come from the largest coefficients: a run of them in
// which every two consecutive ones exceed the capacity is one clique, and
// each smaller coefficient forms a further clique with the large ones it
// cannot take together with. Kind 0 when every coefficient of the main run
// alone exceeds the capacity, kind 2 otherwise.
//
// The root calls the build once, on its own thread, when the solve record
// has no table yet; it writes the table and the root bounds without locks.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct CliqueTable;
struct MipControl;
struct MipSolveRecord;
struct Problem;

// The whole build for the record's problem; creates the record's table
// (without lists) when it has none. The work arrays come from the control
// record's scratch pool (own ones when it is null or does not fit). 0,
// ZRVERR_NO_MEMORY before anything is read when a work array cannot be had (or when
// the indicator work cannot, after the other sources: then the table is not
// compacted), ZRVERR_NULL_POINTER for a missing problem or root bounds, or
// the status of the table's operations (which ends the build at once).
int clique_table_build(Environment *env, Problem *lp, MipSolveRecord *rec, MipControl *control);

// Fixes every entry of the knapsack sum coefs[k] l_k <= capacity whose
// coefficient exceeds the capacity by more than 0.001 at the value that
// makes its literal 0: a plain entry (complemented[k] 0) gets its upper
// bound set to its lower bound, a complemented one its lower bound set to
// its upper bound. The entries stay. The number of entries fixed.
int32_t knapsack_fix_single_entries(int32_t count, const int32_t *columns, const double *coefs,
                                    const int32_t *complemented, double capacity, double *lb, double *ub);

// Adds the cliques of the knapsack sum coefs[k] l_k <= capacity (positive
// coefficients; l_k column columns[k], complemented where complemented[k]
// is 1): nothing when the two largest coefficients together fit within
// capacity + 1e-5; else the main clique and, after it, further cliques of
// kind 2 while the table holds fewer than limit literals. On return columns
// holds the entries' literals and both arrays are ordered by ascending
// coefficient. 0 or the table's status.
int clique_from_knapsack(CliqueTable *table, int32_t count, int32_t *columns, double *coefs,
                         const int32_t *complemented, int64_t limit, double capacity, TickCounter *ticks);

// Work of the indicator cliques of one column: five arrays with room for
// the column's constraints each.
struct IndicatorCliqueWork {
  int32_t *upper;    // constraints of sense 'L' or 'E'
  int32_t *lower;    // of sense 'G' or 'E'
  int32_t *equal;    // of sense 'E'
  int32_t *rank;     // per constraint: position within its run of equal right-hand sides, -1 for no equation
  int32_t *members;  // literals of the clique being added
};

// Adds the cliques among count indicator constraints on one column, each
// "column sense[t] rhs[t]" active when literals[t] is 1: equations with
// different right-hand sides (beyond tolerance) pairwise, grouped by their
// rank within runs of equal right-hand sides, and every upper bound below a
// lower bound (beyond tolerance) with that lower bound; all of kind 0, while
// the table holds fewer than limit literals. Constraints of other senses
// are left out. 0 or the table's status.
int clique_indicator_column(CliqueTable *table, int32_t count, const int32_t *literals, const char *senses,
                            const double *rhs, double tolerance, int64_t limit, IndicatorCliqueWork *work,
                            TickCounter *ticks);
