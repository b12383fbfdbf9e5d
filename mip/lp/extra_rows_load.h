// The problem's user cuts and lazy constraints in the cut pools of a MIP run:
// loading both row sets into the solve record's user-cut and lazy-constraint
// pools (carried into the columns searched when the run works on a presolved
// problem), and the check of a point against the lazy-constraint pool.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Problem;
struct CutPool;
struct ExtraRowSet;
struct MipSolveRecord;

// The tag the rows of both sets carry in the pools: a pool's other cuts
// (proof cuts, cuts of the callbacks) carry other tags or types.
constexpr int32_t kExtraRowsTag = 1;

// Cut-type code of the user cuts as hidden parameter 2125 chooses it:
// 0 gives CutType::User, 1 CutType::UserPurge1, 2 CutType::UserPurge2.
int32_t extrarows_user_cut_type(Environment *env);

// Adds the rows of `rows` (over orig's columns) to `pool` with the given
// cut type and kExtraRowsTag. The rows are carried into work's columns:
// through orig's presolve record when work is orig's presolved problem,
// unchanged when work has orig's columns (and possibly columns appended
// after them). An empty row holding at zero is skipped, one that does not
// enters as an empty cut (which makes the pool infeasible); rows of a sense
// other than 'L', 'G', 'E' are skipped. A row that cannot be carried
// (1121 from the mapping, or columns that do not match) is left out and
// counted in *unmapped, which is always written. Nothing without a pool or
// rows. 0, 1001, or the first error of the mapping or the pool.
int extrarows_crush_into_pool(Environment *env, Problem *orig, Problem *work, const ExtraRowSet *rows,
                              CutPool *pool, int32_t type, int64_t *unmapped);

// Gives work (orig's presolved problem) orig's lazy constraints as its own,
// carried into its columns, so that its search honours them as the
// search of a problem with lazy rows does. When some row cannot be carried
// (or is left empty and fails at zero) nothing is added and *unmapped
// counts those rows. 0, 1001, or the first error of the mapping or the
// append.
int extrarows_carry_lazy_rows(Environment *env, Problem *orig, Problem *work, int64_t *unmapped);
// Loads orig's user cuts (and with with_lazy its lazy constraints) into the
// pools of work's solve record. Nothing (0) when orig is not valid or work
// has no MIP data or no solve record.
// - User cuts: the rows loaded before (kExtraRowsTag with a user-cut type)
//   leave the user-cut pool, whose other cuts (proof cuts, cuts carried by
//   a restart's second presolve) stay; the pool is made (50 cuts, 500
//   non-zeros, no duplicate detection, not shared) when the record has
//   none. Then the set is mapped in with extrarows_user_cut_type; rows that
//   cannot be carried are left out. Under ZRV_PARAM_MIPDISPLAY != 0 the
//   results channel gets "Problem contains %lld user cuts.\n" and, when some
//   were left out, "Could not crush %lld user cuts.\n".
// - Lazy constraints (with_lazy): the lazy pool is freed and made anew
//   (same size, no duplicate detection, not shared), then the set is mapped
//   in with CutType::ModelTable, after "Problem contains %lld lazy
//   constraints.\n" under the same condition. A lazy row that cannot be
//   carried gives 1121: a lazy constraint is never dropped.
int extrarows_load_pools(Environment *env, Problem *orig, Problem *work, int32_t with_lazy);

// 1 when x (over the columns searched) satisfies every live cut of the
// run's lazy-constraint pool within ZRV_PARAM_EPRHS; 1 without a record or
// a pool; 0 without x when the pool holds a live cut.
int lazy_pool_satisfied(Environment *env, const MipSolveRecord *solve, const double *x);
