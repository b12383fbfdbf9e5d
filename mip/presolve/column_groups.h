// Aggregation of parallel integer columns.
//
// The duplicate-column pass of presolve records groups of integer columns
// whose coefficient vectors are multiples of one another by small rational
// ratios but which cannot be merged (their costs or bounds differ). Each
// group becomes one new general-integer column z = sum m_j x_j, with small
// integer multipliers m_j (at most 10 in magnitude), defined by a new
// equality row sum m_j x_j - z = 0, so that the search has one integer
// quantity to branch on. From level 2 on, the rows that hold the group are
// rewritten in terms of z where a run of equal quotients a_j / m_j allows it.
//
// Members of a group, formed or not, carry keep bit 19 and are never grouped
// again; a new column carries keep bit 18. A group that fails (fewer than two
// usable members, no common divisor, already aggregated) still gets its
// column, fixed at [0, 0], with an empty row. Postsolve sets z from its row
// through the slack-column record.
//
// The presolve layer reaches these functions through the MIP presolve
// module's column-grouping services (presolve/driver/presolve_modules.h).
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Problem;
struct PresolveColumnGroups;

// Keep bits of the grouping.
constexpr int32_t kKeepAggregateColumn = 0x40000;  // a column made by the aggregation
constexpr int32_t kKeepGroupMember = 0x80000;      // a column that was in a group
// Largest magnitude of a member's multiplier after the common divisor.
constexpr double kMaxGroupMultiplier = 10.0;

// Greatest common divisor of |a| and |b| within tol (0 when there is none).
double mippre_pair_gcd(double a, double b, double tol, TickCounter *ticks);

// Aggregates the groups into lp's working problem at the given level (1: new
// columns and rows only; 2: also rows whose group entries all share one
// quotient; 3: rows with a run of two or more equal quotients; 4: every row
// of the group). 0; ZRVERR_NULL_POINTER or ZRVERR_BAD_ARGUMENT for missing or
// malformed groups; ZRVERR_NO_MEMORY; ZRVERR_SIZE_LIMITS or another status
// of the column and row appends, the reservation or the compaction,
// returned at once.
int mippre_aggregate_column_groups(Environment *env, Problem *lp, int32_t level, const PresolveColumnGroups *groups);
