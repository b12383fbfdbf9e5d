// Aggregation forest: affine relations x_i = a*x_j + b between columns, as
// probing, clique reductions, symmetry and presolve discover them, kept
// consistent in a union-find forest whose edges carry a multiplier and an
// offset. Every column is a root or is expressed through its parent as
// x = multiplier*x_parent + offset; composing the edges from a column to its
// root gives x_column = A*x_root + B.
//
// A new relation is expressed through the roots of its two columns. It then
// links one root under the other, or, when both sides meet at one root or a
// root's coefficient vanishes, fixes a root, empties a root's domain (upper
// bound below lower bound: the problem is infeasible) or says nothing new.
// The forest never changes the problem; its owner substitutes the linked
// columns out.
//
// A find shortens the paths it walks, so every operation but
// prop_agg_capacity and prop_agg_count writes the forest: one thread at a
// time (a worker has its own copy or none).
//
// Every slot from column_count up to capacity reads as a root (parent -1):
// creation, growth and copies keep that, so columns added later
// (prop_agg_add_columns) enter as roots.
//
// A run's forest belongs to its solve record: the search set-up makes it
// anew for the run's columns, a root-loop worker's copy (copy flag
// MIP_COPY_INDEPENDENT) gets a copy of it, other worker copies have none,
// and it goes with the record (mip_solve_forest reads it).
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct MipSolveRecord;

struct AggForest {
  int32_t capacity;        // room of the three arrays, at least column_count
  int32_t column_count;    // the columns the forest addresses
  int32_t row_count;       // kept with the forest for its owner
  int32_t relation_count;  // links stored since creation or the last merge-out
  int32_t *parent;         // parent column, -1 for a root
  double *multiplier;      // a in x = a*x_parent + b (meaningless for a root)
  double *offset;          // b
};

// Frees any forest at *forest, then makes one with capacity
// max(column_count, capacity_hint), every column a root. 0; 1003 for a
// negative count or hint (the old forest stays), 1004 for a null address;
// 1001 when memory runs out (*forest is then null).
int prop_agg_create(AggForest **forest, int32_t row_count, int32_t column_count, int32_t capacity_hint,
                    TickCounter *ticks);
// Frees the forest and nulls the pointer; nothing for a null pointer.
void prop_agg_free(AggForest **forest);
// Raises the capacity to at least capacity (nothing when it is that large);
// the new slots are roots and column_count is unchanged. 0; 1004 for a null
// forest; 1001 when memory runs out (the forest stays as it was, readable,
// its arrays possibly larger).
int prop_agg_grow(AggForest *forest, int32_t capacity, TickCounter *ticks);
// Raises column_count by count (growing as needed); the new columns are
// roots. 0, 1001 (nothing changed but possibly the capacity), 1003 for a
// negative count or one beyond the int32 range, 1004 for a null forest.
int prop_agg_add_columns(AggForest *forest, int32_t count, TickCounter *ticks);
// Makes target a copy of source's links, relation_count and column_count,
// growing target to source's capacity when it is too small; target's
// row_count stays. Slots of target beyond source's columns become roots.
// 0; 1004 for a null forest; 1001 (target unchanged but possibly its
// capacity).
int prop_agg_copy(AggForest *target, const AggForest *source, TickCounter *ticks);
// The capacity, or 0 for null.
int32_t prop_agg_capacity(const AggForest *forest);
// relation_count, or 0 for null.
int32_t prop_agg_count(const AggForest *forest);

// The root of column with x_column = *a*x_root + *b, halving the path on
// the way (no recursion); -1 for a null forest or a column outside
// [0, column_count). a or b may be null. 7 work units per step.
int32_t prop_agg_find(AggForest *forest, int32_t column, double *a, double *b, TickCounter *ticks);

// Records x_i = a*x_j + b. types (the column types, 'C' continuous,
// 'S' semi-continuous; anything else integer) may be null: every column is
// then continuous. Where the relation fixes a root, the root's bounds in lb
// and ub are tightened (fractional value of an integer column: the domain
// is emptied, lb above ub); lb or ub null: no bound changes, and a
// contradiction 0 = d is then taken as redundant. Each bound that moves by
// more than 1e-6 adds one to *binary_changes for a column of type 'B', else
// to *other_changes (either may be null). Work is charged to env's counter.
// 0; 1004 for a null forest; 1200 for a column outside [0, column_count);
// 1003 for a multiplier or offset that is not finite. On an error nothing
// changes.
int prop_agg_apply_relation(Environment *env, AggForest *forest, const char *types, int32_t i, int32_t j,
                            double *lb, double a, double b, double *ub, int64_t *binary_changes,
                            int64_t *other_changes);
// Applies every link of source, in increasing column order (the link of
// column k read as x_k = multiplier_k*x_parent + offset_k), to target as
// prop_agg_apply_relation does, making each source column a root again and
// leaving source's relation_count 0. With a null target only source is
// emptied. 0; 1004 for a null source; 1200 when source covers more columns
// than target (nothing changes).
int prop_agg_merge(Environment *env, AggForest *target, AggForest *source, const char *types, double *lb,
                   double *ub, int64_t *binary_changes, int64_t *other_changes);

// The forest of a solve record, or null (no record, no search set up yet,
// or a worker copy that carries none).
AggForest *mip_solve_forest(const MipSolveRecord *rec);
