// Substitution of the columns the working problem's aggregation forest
// (PresolveData::agg_forest) ties to other columns: every recorded relation
// x = multiplier*parent + offset is composed down to a root column or to a
// fixed value, each row holding an eliminated column is rewritten over the
// roots, the objective and its constant absorb the eliminated columns, each
// elimination leaves a light postsolve record x_Q = offset + multiplier*x_r,
// and both matrix copies are rebuilt once (sorted lists). Afterwards the
// forest records no relation.
//
// A relation is carried out only when it keeps the problem as it is:
//   - neither column has restriction bits 0x38fff in col_keep;
//   - the root's range mapped through the relation lies inside the
//     eliminated column's bounds (nothing moves a bound onto the root, so a
//     relation that would widen the eliminated column is dropped);
//   - an integer column is eliminated only over an integer root with an
//     integral multiplier and offset;
//   - a column tied to a fixed value is fixed only at a value inside its
//     bounds (integral for an integer column).
// Dropped relations leave their columns as they are. With indicator data on
// the record nothing is substituted (their constraints would have to follow
// the columns).
#pragma once
#include <cstdint>

struct Environment;
struct Problem;
struct PresolveData;

// Bit mask of col_keep that forbids substituting a column (or substituting
// over it).
constexpr int32_t kAggKeepMask = 0x38fff;

// Returns 0; ZRVERR_NULL_POINTER for a null record or count;
// ZRVERR_NO_MEMORY (nothing changed); ZRVERR_PRESOLVE_INFEASIBLE when a
// rewritten row lost all its entries and its side cannot hold (*count 0;
// rows rewritten before it stay rewritten); or the status of reading the
// fixed values of removed columns. *count receives the columns eliminated.
// With refresh set, every rewritten row gets its integer count and rounded
// activity bounds recomputed. lp is the problem whose record pd is (may be
// null: removed columns then count as removed without a known value). In
// every case the forest's relation count becomes 0.
int presolve_substitute_aggregated(Environment *env, Problem *lp, PresolveData *pd, int refresh, int64_t *count);
