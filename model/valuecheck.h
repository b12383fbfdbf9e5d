// The values an edit or a copy brings into a model. NaN is refused
// everywhere, and so is an infinity wherever it has no meaning (matrix
// coefficients, objective, right-hand sides, ranges, objective offset); a
// bound at or beyond the infinity convention means "no bound" and passes
// unless ZRV_PARAM_DATACHECK asks for finite values. Senses must be one of
// 'E', 'G', 'L', 'R', and column types one of 'B', 'C', 'I', 'N', 'S'
// (-3021). These checks hold whatever the data-check setting, so
// that a solver never meets a value it cannot compute with; each prints its
// message and returns the negative code (-1225, -1233, -1215).
//
// Objective values (coefficients and the offset) that a caller or a file
// sets must lie strictly within the infinity convention (LP_INFBOUND): a cost
// at or beyond it is no number the solvers can rank points by (presolve and
// the bound tests take such a magnitude for infinity, the MIP's "no
// incumbent" mark lies not far above), so a feasible model could be called
// infeasible. Every entry that sets one refuses it with -1233, whose message
// names the range; the cores that the optimizers also use on their own
// derived problems (a presolved model's aggregated costs may be larger)
// check finiteness only.
#pragma once
#include <cstdint>

#include "model/problem.h"

int mdl_check_bound_values(Environment *env, int64_t n, const double *values);
// Objective coefficients or an offset set by a caller (may be absent).
int mdl_check_obj_values(Environment *env, int64_t n, const double *obj);
// Rows: senses, right-hand sides, range values (each may be absent).
int mdl_check_row_values(Environment *env, int64_t n, const char *sense, const double *rhs, const double *rngval);
// Columns: objective coefficients, bounds and types (each may be absent).
int mdl_check_col_values(Environment *env, int64_t n, const double *obj, const double *lb, const double *ub,
                         const char *ctype = nullptr);
// The values of a matrix block in begin form: positions begin[0] .. nzcnt-1,
// counted from begin[0]. Its layout must have been checked.
int mdl_check_block_values(Environment *env, int64_t count, int64_t nzcnt, const int64_t *begin,
                           const double *values);
// A whole model as the copy functions take it, the matrix in begin/count
// form whose layout has been checked.
int mdl_check_copy_values(Environment *env, int32_t ncols, int32_t nrows, const double *obj, const double *rhs,
                          const char *sense, const int64_t *matbeg, const int32_t *matcnt, const double *matval,
                          const double *lb, const double *ub, const double *rngval);

// Optimizer guards. 0 when every value of the loaded model that a solver
// computes with is usable (NaN nowhere, infinity only in bounds); otherwise
// the message of the first bad value and -1225 or -1233.
int mdl_check_model_values(Environment *env, Problem *lp);
// True when the n values are all finite. A simplex refactorization whose
// values computed from the new factors are not finite answers ZRVERR_SINGULAR:
// the basis is numerically singular, and the run ends rather than iterate on NaN.
bool mdl_all_finite(const double *values, int64_t n);
// After a run: a solution called optimal (status 1, or 5 after unscaling)
// whose objective or values are not finite is marked 6, not proved optimal
// for numerical reasons, and its feasibility flags cleared. 1 when it was.
int mdl_guard_solution(Environment *env, Problem *lp);
// The warning such a guard prints, also for the network simplex's own.
void mdl_warn_nonfinite_solution(Environment *env);
