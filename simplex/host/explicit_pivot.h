// Explicit pivoting: a host (or the MIP) drives the simplex method by hand on
// an LP. It makes the current basis a phase-2 start, exchanges one basic and
// one nonbasic variable, asks the ratio tests what a step would do without
// taking it, and checks the primal and dual feasibility of the basis.
//
// Callers: the exported functions of the main group (pivot, setphase2,
// dratio, pratio, mdleave, checkpfeas, checkdfeas, checksoln), the LP
// drivers (primal feasibility of an advanced basis) and the MIP (a factored
// basis before reading tableau rows, dual ratio tests on basis positions,
// superbasic variables, the feasibility flags of a basis).
//
// Index encoding of the interface: j in 0..n-1 names structural column j;
// -i-1 names row i through its row variable (its range column, else its
// slack, else a unit column appended for it); PIVOT_NONE names no variable.
// Results naming a range or slack variable report the complement of its
// row.
//
// Every entry that changes or reads the basis runs the same preparation
// (simplex state, solution record, work records, factored basis, values and
// duals) and ends with the refresh (objective, fixed variables restored, the
// basis stored as the problem's start), also after a failed pivot. After
// them the problem's solution status is 13.
#pragma once
#include <cstdint>

#include "simplex/common/records.h"

// "No variable" in the index encoding and in per-entry results.
constexpr int32_t PIVOT_NONE = 2100000000;

// ---------------------------------------------------------------------------
// Exported operations (the environment and problem handles are checked by the
// caller; each brings the problem up to date and refuses MIP, QP and QCP).

// Makes the current basis (or a new starting basis) a phase-2 start.
int pivot_setphase2(Environment *env, Problem *lp);
// One basis change: entering index e, leaving index l (either may be
// PIVOT_NONE, then a ratio test chooses it), leaving status s (0 lower,
// 2 upper). The same nonbasic variable as e and l moves it to bound s.
int pivot_pivot(Environment *env, Problem *lp, int32_t e, int32_t l, int32_t s);
// Dual ratio tests of basic variables leaving downward and upward; every
// output array may be null. Entries whose index is out of range, PIVOT_NONE
// or not basic get the statuses 1267 and the entering PIVOT_NONE. The index
// array is only read.
int pivot_dratio(Environment *env, Problem *lp, const int32_t *indices, int32_t count, double *down_ratio,
                 double *up_ratio, int32_t *down_enter, int32_t *up_enter, int32_t *down_status,
                 int32_t *up_status);
// Primal ratio tests of nonbasic variables entering downward and upward.
// Argument order: the eleventh argument (up_status) receives the statuses of
// the upward tests and the twelfth (down_status) those of the downward tests,
// the reverse of the other pairs. Leaving results: the external index of the
// leaving variable, the entering variable's own index when it reaches its
// opposite bound first, PIVOT_NONE when nothing leaves.
int pivot_pratio(Environment *env, Problem *lp, const int32_t *indices, int32_t count, double *down_ratio,
                 double *up_ratio, int32_t *down_leave, int32_t *up_leave, int32_t *down_leave_status,
                 int32_t *up_leave_status, int32_t *up_status, int32_t *down_status);
// Dual step lengths of basic structural columns leaving downward and upward;
// 1201 (printed) for a column out of range, 1251 for a nonbasic one.
int pivot_mdleave(Environment *env, Problem *lp, const int32_t *indices, int32_t count, double *down_ratio,
                  double *up_ratio);

// Row variables of the listed rows made basic by primal pivots (rows listed
// twice count once); 0, 1262 without a basis, 1003 for a count outside
// 0..m, 1004 without the list, -1203 after the message for a row out of
// range, 1001, 1256, or an error of the basis update. Status 6 afterwards.
int pivot_in_rows(Environment *env, Problem *lp, const int32_t *rows, int32_t count);
// Basic fixed columns of the list made nonbasic by dual pivots; 0, 1262,
// 1003, 1004, -1201 after the message for a column out of range, 1221 for a
// column that is not fixed, 1255 with superbasics or a start holding values,
// or an error of the basis update. Status 6 and the basis stored as start.
int pivot_out_variables(Environment *env, Problem *lp, const int32_t *columns, int32_t count);
// The same without the argument checks (the MIP's call before it re-solves
// a node with fixed columns).
int pivot_out_variables_unchecked(Environment *env, Problem *lp, const int32_t *columns, int32_t count);

// Most primal-infeasible basic variable, or PIVOT_NONE.
int splx_check_pfeas(Environment *env, Problem *lp, int32_t *index);
// Most dual-infeasible nonbasic variable, or PIVOT_NONE.
int splx_check_dfeas(Environment *env, Problem *lp, int32_t *index);
// *feasible = 1 when the basis is primal and dual feasible (status 1), else 0.
int splx_check_soln(Environment *env, Problem *lp, int32_t *feasible);

// ---------------------------------------------------------------------------
// Internal operations.

// The preparation: primal flag for the primal work and its ratio record,
// dual flag for the dual work and its ratio record. 0 or an error (the fixed
// variables are restored then).
int pivot_prepare(Environment *env, Problem *lp, int primal, int dual);
// The preparation for the MIP: keeps the problem's scaling, holds hidden
// parameter 1120 at -1 and takes fixed variables out only when it rebuilds
// the solution.
int splx_ensure_factored_basis(Environment *env, Problem *lp, int primal, int dual);
// The refresh after the work: objective, fixed statuses by reduced cost,
// fixed variables restored, the basis stored as the start.
int pivot_refresh_solution(Environment *env, Problem *lp);
// Makes the given variables (structural columns and complemented rows)
// superbasic with the given values. 0 or 1001.
int splx_make_superbasic(Problem *lp, int32_t count, const int32_t *indices, const double *values,
                         TickCounter *ticks);

// Dual ratio tests on basis positions (a negative position: statuses 1267,
// entering PIVOT_NONE, ratios untouched). Entering results are variables of
// the column space. Returns 0, or an error that stopped the run (the entries
// processed keep their results).
int ratio_dual_for_rows(Environment *env, Problem *lp, const int32_t *positions, int32_t count, double *down_ratio,
                        double *up_ratio, int32_t *down_enter, int32_t *up_enter, int32_t *down_status,
                        int32_t *up_status);
// Primal ratio tests on variables of the column space (a basic, negative or
// out-of-range variable: statuses 1267, leaving positions PIVOT_NONE).
// Leaving positions are basis positions, -1 when the variable reaches its own
// bound first. Returns 0 or an error that stopped the run.
int ratio_primal_for_cols(Environment *env, Problem *lp, const int32_t *vars, int32_t count, double *down_ratio,
                          double *up_ratio, int32_t *down_leave, int32_t *up_leave, int32_t *down_leave_status,
                          int32_t *up_leave_status, int32_t *down_status, int32_t *up_status);

// Both feasibility scans on the current basis without preparation: sets the
// solution record's flags and the problem's status (1 or 0) and returns it.
int splx_set_feasibility_status(Environment *env, Problem *lp);

// Index translation of the interface. The column-space variable of an
// external index (appending a unit column for a row without a variable of
// its own), or -1 for PIVOT_NONE or an index outside -m..n-1.
int32_t pivot_variable_of(Problem *lp, int32_t index, TickCounter *ticks);
