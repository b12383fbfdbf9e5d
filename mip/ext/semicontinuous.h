// Semi-continuous ('S') and semi-integer ('N') columns: the column is 0 or
// lies within its bounds [l, u] ('N' also integral). The full linearisation
// of general constraints replaces every such column x by an ordinary column
// over [min(l, 0), max(u, 0)] and a binary z ("x is in [l, u]"):
//   SCLB  x - l z >= 0   (an indicator z = 0 -> x >= 0 when l <= -M)
//   SCUB  x - u z <= 0   (an indicator z = 0 -> x <= 0 when u >= M)
// so z = 0 forces x = 0 and z = 1 keeps x within [l, u]. A bound at or
// beyond M (hidden parameter 2097 when not negative, else 10 under
// numerical emphasis, else 1e4), an infinite one included, never becomes a
// coefficient. A negative lower bound is kept: [-3, 5] allows every value
// in [-3, 5], [-5, -2] allows 0 and [-5, -2].
#pragma once
#include <cstdint>

#include "model/problem.h"
#include "modeling/gc_aux_rules.h"

// Record of the rule that recovers z from x.
struct ScRuleData {
  int32_t column;  // x
  int32_t binary;  // z
  double lower;    // l
  double upper;    // u
};

extern const GcAuxRuleOps kScRuleOps;

// The bound from which a side of a semi-continuous column takes the
// indicator form instead of a row.
double sc_big_bound(Environment *env);

// Replaces every 'S' and 'N' column of a MIP as above: per column (in
// ascending order) z appended as "SCBV_<name>", rows "SCLB_<name>" and
// "SCUB_<name>" (names only when the problem has row and column names,
// defaults otherwise), one rule per column; 'S' becomes 'C', 'N' becomes
// 'I'. With a priority order and ZRV_PARAM_MIPORDIND 1 the order gains z
// after it with the priority and direction of x. 0 with no such column;
// 1001, or the status of the cache, the store or the indicator addition
// (what was added stays).
int sc_linearize(Environment *env, Problem *lp);

// The rule's fill: z from x when x is known (no marks, or x's mark is not
// 0): 1 when x is at least as near to [l, u] as to 0, else 0; z is marked
// filled (GC_AUX_FILLED), x's mark is left as it is.
int sc_set_binary_from_x(Environment *env, void *data, double *x, int32_t *marks);
void sc_rule_free(void **data, TickCounter *ticks);
