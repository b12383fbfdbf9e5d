// Queries of the quadratic parts of a problem that the statistics and the
// exported operations read. The counts of the quadratic objective come from
// its matrix (model/qpdata.h) and the quadratic constraints from their
// container (model/qcdata.h); a column range of Q is copied out by its
// owner, through a hook it installs when the library starts. Without the
// hook that query answers ZRVERR_UNSUPPORTED.
#pragma once
#include <cstdint>

#include "model/problem.h"

// Columns begin..end of Q with the surplus convention.
extern int (*qp_get_quad_hook)(Environment *env, Problem *lp, int64_t *nzcnt, int64_t *beg, int32_t *ind, double *val,
                               int64_t space, int64_t *surplus, int32_t begin, int32_t end);

// Quadratic constraint i (in range: the caller checks) with the surplus
// convention on both its linear and its quadratic part: a space of 0 asks
// for the size (1207 with minus the count in the surplus); a short space
// copies what fits and answers 1207; a non-zero space without every output
// of its part answers 1004. Triplets come back as stored: lower triangle,
// by column then row, one per pair with the whole coefficient.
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
