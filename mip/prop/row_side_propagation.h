// Propagation of one side of one linear row over the box of a work record:
// infeasibility, forcing of every entry to its minimising bound, the rule of
// a GUB-link row (range PROP_RANGE_GUB_LINK, mip/prop/gub_links.h), the bound
// of the one column with an infinite contribution, or ordinary tightening. The
// objective cutoff is propagated by the same rule as the row
// sum c*x <= cutoff - offset.
//
// Side 0 reads a row of sense 'L' or 'E' as sum a*x <= b, side 1 a row of
// sense 'G' or 'E' as sum -a*x <= -b; a side its sense does not allow does
// nothing.
//
// Soundness rules: no bound moves past a feasible point. Integer bounds are
// floor(v + 1e-5) / ceil(v - 1e-5) and only within +/-2.1e9; continuous
// bounds are relaxed by 1e-9 and dropped beyond +/-1e10; infinite terms are
// counted, never summed.
#pragma once
#include <cstdint>

#include "mip/data/row_activity.h"
#include "runtime/core.h"

struct PropWork;
struct PropQueue;
struct ConflictStore;

// A row range at or above this marks a row whose entries may move the
// activity by any amount.
constexpr double PROP_RANGE_INFINITE = 1e20;
// The range that marks a GUB-link row.
constexpr double PROP_RANGE_GUB_LINK = 1e76;

// One side of row `row` (-1: the cutoff row, which has no queue item), over
// its length entries (cols, coefs) in the row copy's order, with its sense,
// row range (the largest single-entry change at root bounds), right-hand side
// and tolerance tol (feasibility tolerance). Bound changes are written into
// work->lower / work->upper, counted in *tightened, marked in the given
// change arrays and queued through prop_column_changed; *work_count grows by
// the length of an allowed side. With row >= 0 the side's own item mark is
// held while it is processed. Returns 1 when the side is infeasible, else 0
// (bounds changed before are kept either way).
int prop_linear_row(int32_t row, int32_t side, int64_t length, const int32_t *cols, const double *coefs, char sense,
                    double range, double rhs, double tol, int32_t *lower_changed, int32_t *upper_changed,
                    PropWork *work, ConflictStore *store, PropQueue *items, int64_t *work_count,
                    int64_t *tightened, TickCounter *ticks);
