// The last step of the presolve finish for a problem whose quadratic
// constraints became cones of the working problem: the reduced problem in
// the form the conic barrier solves, with the records that undo its changes.
#pragma once

struct Environment;
struct Problem;
struct PresolveData;

// mid is the reduced problem with the remaining cones as its quadratic
// constraints (sum of members^2 - head^2 <= -f). Builds its cone form (every
// cone column free or a nonnegative head, every other bound of a cone column
// a row, every other column shifted or reflected onto [0, ...), a head for a
// cone without one, a member for a positive constant; in MIP mode, pd->is_mip,
// the bounds stay on the columns and nothing is shifted), installs it as
// pd->reduced with mid kept as pd->cone_middle for the way back, and pushes
// onto pd's stack: kind 26 for each shift or reflection, and with the
// quadratic-constraint duals wanted kind 28 for each bound row and kinds 37
// and 38 for each new head and member. The records name working columns;
// rows and columns the working problem does not have are named past it
// (PresolveCones::moved_col_base, moved_row_base). 0, 1001, 1012, 1117 or
// 1811; on failure mid stays the caller's.
int socp_presolve_cone_constraints(Environment *env, Problem *lp, PresolveData *pd, Problem *mid);

