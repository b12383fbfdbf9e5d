// What the solution queries and statistics read of the optimizers and model
// extensions above this layer. The MIP's incumbent, general constraints and
// indicators are asked of the records their owners attach to the problem
// (model/mipparts.h); the solution pool is read through the operations its
// owner installs (solution/poolops.h); the condition statistics of the MIP's
// sampled bases are asked of its record, and their report is a hook. The
// quadratic queries below are weak stand-ins in solution/standins.cpp until
// their owner's definitions replace them at link time.
#pragma once
#include "model/mipparts.h"
#include "model/problem.h"
#include "solution/poolops.h"

// Largest sampled condition number, fractions of stable, suspicious,
// unstable and ill-posed bases, attention level: 3003 for a problem that is
// not mixed-integer, 1269 when nothing was sampled (all outputs 0).
int mip_kappa_quality(Environment *env, Problem *lp, double *maximum, double *stable, double *suspicious,
                      double *unstable, double *illposed, double *attention);
// Prints the condition summary of the MIP's sampled bases on the results
// channel (nothing when none was sampled): the MIP installs the printer as
// mip_kappa_report_hook; while it is unset nothing was sampled.
extern void (*mip_kappa_report_hook)(Environment *env, Problem *lp);
void mip_kappa_report(Environment *env, Problem *lp);
// The QP working problem of a QP (the problem the QP simplex factors), or
// null when there is none. Stand-in until the QP optimizer exists: none.
Problem *qp_working_problem(Problem *lp);

// Quadratic constraints: constraint i with the surplus convention on both
// its linear and its quadratic part.
int qc_get_constr(Environment *env, Problem *lp, int32_t *lin_count, int64_t *quad_count, double *rhs, char *sense,
                  int32_t *lin_ind, double *lin_val, int32_t lin_space, int32_t *lin_surplus, int32_t *quad_row,
                  int32_t *quad_col, double *quad_val, int64_t quad_space, int64_t *quad_surplus, int32_t i);

// Quadratic objective: columns with quadratic coefficients, its non-zeros,
// and its columns begin..end with the surplus convention.
int32_t qp_get_numquad(Environment *env, Problem *lp, int *status);
int64_t qp_get_numqpnz(Environment *env, Problem *lp, int *status);
int qp_get_quad(Environment *env, Problem *lp, int64_t *nzcnt, int64_t *beg, int32_t *ind, double *val,
                int64_t space, int64_t *surplus, int32_t begin, int32_t end);
