// Solution queries: the values an optimizer left in a problem, handed to the
// caller in the caller's units (unscaled), with the caller's row senses and
// objective sense applied. One extractor, soln_extract, serves every
// continuous query and is called directly by the rest of the system (the
// MIP, presolve maps, heuristics, the file writers); a MIP answers from its
// incumbent and has no dual values.
//
// Callers: the exported query functions (autosrc/, through the operation
// table) and every subsystem that reads a solution.
//
// Ranges begin..end are inclusive and 0-based; the caller's array receives
// element begin at position 0; end < begin selects nothing. Every output
// pointer of soln_extract may be null.
#pragma once
#include <cstdint>

#include "model/problem.h"

// Method codes of a MIP's results (soln_info, soln_get_method).
enum : int32_t {
  SOLN_METHOD_FEASOPT_MIP = 11,  // MIP stopped with a feasibility-relaxation status
  SOLN_METHOD_MIP = 12,
};

// Kinds of solution reported by soln_info.
enum : int32_t {
  SOLN_TYPE_NONE = 0,
  SOLN_TYPE_BASIC = 1,
  SOLN_TYPE_NONBASIC = 2,
  SOLN_TYPE_PRIMAL = 3,
};

// The extractor: status out first, then objective, x, pi, slack, dj and the
// row and column ranges. 0, 1004 when the solution record lacks an array the
// asked value needs, or the incumbent's status for a MIP.
int soln_extract(Environment *env, Problem *lp, int *stat, double *obj, double *x, double *pi, double *slack,
                 double *dj, int32_t rbegin, int32_t rend, int32_t cbegin, int32_t cend);

// ZRVsolution: all outputs optional, whole ranges (pending changes applied).
int soln_solution(Environment *env, Problem *lp, int *stat, double *obj, double *x, double *pi, double *slack,
                  double *dj);
int soln_get_objval(Environment *env, Problem *lp, double *obj);
// x, pi and dj make every check themselves (environment, fixed-type problem,
// null array, pending changes, range under the exported name).
int soln_get_x(Environment *env, Problem *lp, double *x, int32_t begin, int32_t end);
int soln_get_pi(Environment *env, Problem *lp, double *pi, int32_t begin, int32_t end);
int soln_get_dj(Environment *env, Problem *lp, double *dj, int32_t begin, int32_t end);
// ZRVgetx and ZRVsolution as a host sees them: the columns an elimination
// took out of the problem (fixed at 0 there) take the values its rules
// compute from the solution's other columns.
int soln_user_x(Environment *env, Problem *lp, double *x, int32_t begin, int32_t end);
int soln_user_solution(Environment *env, Problem *lp, int *stat, double *obj, double *x, double *pi, double *slack,
                       double *dj);
// Whether the problem holds such rules; the rules applied to x over every
// structural column; and x[begin..end] (x[0] the value of column begin) of a
// point that read_all gives whole, with the rules applied (nothing to do
// without rules).
bool soln_has_recovery_rules(const Problem *lp);
int soln_recover_columns(Environment *env, Problem *lp, double *x);
int soln_recover_range(Environment *env, Problem *lp, double *x, int32_t begin, int32_t end,
                       int (*read_all)(Environment *env, Problem *lp, void *context, double *all), void *context);
// These receive a resolved problem and a checked range.
int soln_get_slack(Environment *env, Problem *lp, double *slack, int32_t begin, int32_t end);
int soln_get_ax(Environment *env, Problem *lp, double *ax, int32_t begin, int32_t end);
// Signed infeasibilities (positive above the violated side, negative below)
// of the given x, or of the problem's solution when x is null.
int soln_get_rowinfeas(Environment *env, Problem *lp, const double *x, double *infeas, int32_t begin, int32_t end);
int soln_get_colinfeas(Environment *env, Problem *lp, const double *x, double *infeas, int32_t begin, int32_t end);
// Method, kind of solution and the two feasibility flags, each optional.
int soln_info(Environment *env, Problem *lp, int *method, int *type, int *pfeas, int *dfeas);
// The method code; *status 0, or 1217 (method 0) without results.
int soln_get_method(Environment *env, Problem *lp, int *status);
// Dual slack of quadratic constraint q, with the surplus convention.
int soln_get_qconstrdslack(Environment *env, Problem *lp, int32_t q, int *count, int32_t *indices, double *values,
                           int32_t space, int *surplus);

// Slacks of all rows computed from x in the caller's units: right-hand side
// minus activity, activity minus right-hand side for a ranged row.
void soln_row_slacks_from_x(const Problem *lp, const double *x, double *slack, TickCounter *ticks);
