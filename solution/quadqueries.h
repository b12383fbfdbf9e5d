// Queries of the quadratic parts of a problem that the statistics and the
// exported operations read. The counts of the quadratic objective come from
// its matrix (model/qpdata.h); a column range of Q and the quadratic
// constraints are copied out by their owner, through a hook it installs when
// the library starts. Without the hook a query answers ZRVERR_UNSUPPORTED.
#pragma once
#include <cstdint>

#include "model/problem.h"

// Quadratic constraint i with the surplus convention on both its linear and
// its quadratic part.
extern int (*qc_get_constr_hook)(Environment *env, Problem *lp, int32_t *lin_count, int64_t *quad_count, double *rhs,
                                 char *sense, int32_t *lin_ind, double *lin_val, int32_t lin_space,
                                 int32_t *lin_surplus, int32_t *quad_row, int32_t *quad_col, double *quad_val,
                                 int64_t quad_space, int64_t *quad_surplus, int32_t i);
// Columns begin..end of Q with the surplus convention.
extern int (*qp_get_quad_hook)(Environment *env, Problem *lp, int64_t *nzcnt, int64_t *beg, int32_t *ind, double *val,
                               int64_t space, int64_t *surplus, int32_t begin, int32_t end);

int qc_get_constr(Environment *env, Problem *lp, int32_t *lin_count, int64_t *quad_count, double *rhs, char *sense,
                  int32_t *lin_ind, double *lin_val, int32_t lin_space, int32_t *lin_surplus, int32_t *quad_row,
                  int32_t *quad_col, double *quad_val, int64_t quad_space, int64_t *quad_surplus, int32_t i);
int qp_get_quad(Environment *env, Problem *lp, int64_t *nzcnt, int64_t *beg, int32_t *ind, double *val,
                int64_t space, int64_t *surplus, int32_t begin, int32_t end);

// The columns with quadratic coefficients and the entries of Q (0 without
// Q). The problem is brought up to date first; its failure goes to *status
// and the count is 0.
int32_t qp_get_numquad(Environment *env, Problem *lp, int *status);
int64_t qp_get_numqpnz(Environment *env, Problem *lp, int *status);
