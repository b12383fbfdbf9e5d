// Node tightening through the KKT problem of a quadratic objective.
//
// The KKT problem (mip/ext/mipquad.h) has R rows and N columns; its first
// F = 2N - 3R columns are the node problem's first F columns and its first
// P = N - R columns are paired with columns R .. N-1 (a primal column and
// its multiplier). At a node, the node's bounds are imposed on the first F
// columns; bound propagation through the rows alternates with
// complementarity fixing (a column off its bound forces its multiplier to 0
// and the other way round) and integer rounding; an LP solve of the result
// proves infeasibility. Columns the propagation pins to one of the node's
// bounds are handed back as fixings. The KKT problem's bounds are restored
// on every exit, so the next node starts from its own.
#pragma once
#include <cstdint>
#include <vector>

#include "runtime/core.h"

struct MipControl;
struct MipSolveRecord;
struct Problem;

// One fixing: x_col >= value (sense 'G') or x_col <= value ('L').
struct KktFixing {
  int32_t col;
  char sense;
  double value;
};

// The tightening on kkt with the node's bounds lb, ub over its first F
// columns and the node's column types ctype (null: all continuous).
// *infeasible is 1 when the node is proven infeasible; fixings (may be
// null) receive the pinned columns, and propagated (may be null) the
// bounds of all N columns the propagation ended with (lower bounds, then
// upper bounds). 0, 1001, the status of a failed call, or the negated
// status of a failed LP solve.
int prop_kkt_tighten_bounds(Environment *env, Problem *kkt, const double *lb, const double *ub, const char *ctype,
                            int *infeasible, std::vector<KktFixing> *fixings,
                            std::vector<double> *propagated = nullptr);

// The node step: the KKT problem of node's record tightened with node's
// bounds; the fixings enter the node LP as local cuts (type 20) through
// the control record's pending pool; *fixed (may be null) gets their
// count. Nothing without a KKT problem.
int prop_kkt_node_tighten(Environment *env, Problem *node, MipSolveRecord *solve, MipControl *control,
                          const char *ctype, int *infeasible, int32_t thread, int32_t *fixed = nullptr);
