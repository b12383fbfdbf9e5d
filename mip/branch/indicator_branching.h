// Branching on the binary columns of the single-column indicator table:
// estimates and penalties of candidates, the violation a child is scored
// by, and the choice of a binary when the integer columns leave nothing to
// branch on. Retired entries are skipped everywhere.
#pragma once
#include <cstdint>

#include "model/mipparts.h"

struct MipControl;
struct BranchChildRecord;

// 1 when column j is the binary column of an entry.
int ind_controls(const IndicatorData *t, int32_t j);

// The mean violation (at tolerance tol, divided by the entry's bigm when
// the table has them) of the entries of binary column z that are on at x;
// 0 for an empty table or a column without entries, -1 when none is on.
double ind_relative_violation(const IndicatorData *t, const double *x, int32_t z, TickCounter *ticks, double tol);

// Adds to *down and *up the estimates of branching on z from the row
// prices (down_price, up_price: per row, non-negative): the per-unit costs
// of moving z and of repairing z's violated entries that are on.
void ind_branch_estimates(const Problem *lp, const IndicatorData *t, int32_t z, const double *x,
                          const double *down_price, const double *up_price, double *down, double *up,
                          TickCounter *ticks);

// Penalties of the n candidate columns at values[i]: dual simplex bounds of
// the objective rise of each child, which the branching may add to the
// node's bound. They need an optimal basis of a linear problem that can be
// factored (else all 0). A basic candidate gets one dual ratio test for its
// basis position (its distance to 0 and 1 when it controls entries, to the
// integers around it otherwise), a nonbasic one its reduced cost; each
// violated entry (at tol) that is on at the candidate's value and not
// retired raises its child's penalty to what moving the target back to its
// right-hand side costs at least (one ratio test for a basic target, the
// reduced cost for a nonbasic one). down[i], up[i] >= 0. 0, or 1004 for
// missing arrays; a failed ratio test leaves every penalty 0.
int ind_branch_penalties(Environment *env, Problem *lp, const IndicatorData *t, int32_t n, const int32_t *columns,
                         const double *values, double tol, double *down, double *up);

// Picks the binary column of an entry for a node whose integer columns
// leave nothing to branch on (the node LP's bounds and ctl->node_x) and
// fills two records, up first, at value 0.5: with prefer_violated the most
// violated entry with a free binary, else the first entry with a free
// binary, else the first entry that is on by its fixed binary and whose
// condition the target's bounds do not imply. *out_count 2 when a column
// was chosen, else 0. 0 or the status of growing the records.
int ind_branch_on_violated(Environment *env, Problem *lp, MipControl *ctl, const IndicatorData *t,
                           int prefer_violated, BranchChildRecord **records, int32_t *record_count,
                           int32_t *out_count);
