// Indicator constraints of the general-constraint store turned into the
// problem's single-column indicator table (IndicatorData), rows and columns.
// Every table entry reads "binary column at its active value implies a bound
// on one column"; a multi-term linear part gets an activity column s with
// row - K s = 0, the converse of an equality two split binaries, and with a
// big-M (hidden parameter 2099) each entry a valid big-M row besides.
// The store keeps its constraints untouched; the relations to build come from
// the indicator presolve (mip/ext/indicator_presolve.h) or from the
// constraints themselves.
#pragma once
#include <cstdint>

#include "model/mipparts.h"
#include "model/problem.h"
#include "modeling/gc_buffers.h"

// Relation bits of an indicator constraint (IndicatorConstraint's type).
constexpr int32_t IND_REL_FORWARD = 1;   // indicator active implies the row
constexpr int32_t IND_REL_CONVERSE = 2;  // the row implies the indicator active

// What is left of one stored indicator constraint to be built: its relation
// bits and the sense of its linear part ('L', 'G', 'E'; 0 dropped).
struct IndicatorRelation {
  int32_t type;
  char sense;
};

// Rebuilds the problem's table from the store's indicator constraints.
// relations (one per stored constraint, may be null: each constraint's own
// type and sense) tells what to build. With hidden parameter 1107 at 4 or
// more (and aggregation and presolve on) the indicator columns are
// aggregated, at 5 pair rows are added. Statuses: 1001, 9016, or that of a
// row, column or rule addition; on failure the table being built is freed
// and the problem's previous table stays, rows and columns added remain.
int preind_linearize_indicators(Environment *env, Problem *lp, const IndicatorRelation *relations);

// The forward relation "z active implies row sense rhs" as a table entry in
// t, with big-M rows when parameter 2099 is positive and the row's activity
// range makes a big-M no larger than it valid. A z fixed active turns into
// the row itself, a z fixed inactive into nothing. name may be null.
int preind_add_bigm_rows(Environment *env, Problem *lp, IndicatorData *t, int32_t z, int complemented,
                         const SparseVecBuf *row, char sense, double lb_z, double ub_z, double rhs,
                         const char *name);

// Adds a free continuous column s and the row (row) - K s = 0 (named
// "<name>_row"), with the rule that sets s = activity / K at a point.
int preind_add_activity_column(Environment *env, Problem *lp, const SparseVecBuf *row, const char *name,
                               int32_t *out_column, double scale);
