// Operations of the optimizers and model extensions above this layer that
// the solution queries and statistics read. solution/standins.cpp answers for
// them (nothing there, 1811) until their owners' definitions replace them at
// link time.
//
// The MIP incumbent as the solution queries read it. The incumbent belongs
// to the MIP layer, which sits above this one: these operations are declared
// here under their owner's names, and solution/standins.cpp answers "no
// incumbent" until the MIP's definitions replace them at link time.
#pragma once
#include "model/problem.h"

// 1 when the MIP holds an incumbent.
int mipdata_has_incumbent(const Problem *lp);
// 1 when the incumbent holds its primal values.
int mipdata_incumbent_has_values(const Problem *lp);
// 1 when the incumbent exists and the status is no feasibility-relaxation status.
int mipdata_incumbent_valid(const Problem *lp);
int mipdata_incumbent_dual_feasible(const Problem *lp);
// 1 when a MIP run left results.
int mipdata_has_mip_results(const Problem *lp);
// The incumbent's objective (times the objective sense), its values and the
// slacks computed from them, over the given ranges; each output optional.
int mipdata_get_incumbent_solution(Environment *env, Problem *lp, double *obj, double *x, double *slack,
                                   int32_t rbegin, int32_t rend, int32_t cbegin, int32_t cend);

// ---------------------------------------------------------------------------
// The MIP's solution pool and basis-condition statistics, read by the
// quality measures and reports. Until the MIP provides them, the stand-ins
// in solution/standins.cpp answer "no pool" and "nothing sampled".

// Column values first..last of pool member i (-1: the incumbent).
int solnpool_get_x(Environment *env, Problem *lp, int i, double *x, int32_t first, int32_t last);
// Name of pool member i ("" without a pool).
const char *solnpool_get_soln_name(Environment *env, Problem *lp, int i);
// Largest sampled condition number, fractions of stable, suspicious,
// unstable and ill-posed bases, attention level: 3003 for a problem that is
// not mixed-integer, 1269 when nothing was sampled (all outputs 0).
int mip_kappa_quality(Environment *env, Problem *lp, double *maximum, double *stable, double *suspicious,
                      double *unstable, double *illposed, double *attention);
// Prints the condition summary of the MIP's sampled bases on the results
// channel (nothing when none was sampled).
void mip_kappa_report(Environment *env, Problem *lp);
// Indicator constraints (kept by the MIP constraint extensions): their
// number, and one constraint with the surplus convention on its linear part
// (space 0 asks only for its size: 1207 with *surplus = -size).
int32_t ind_get_count(Environment *env, Problem *lp);
int ind_get_indconstr(Environment *env, Problem *lp, int32_t *indicator_column, int32_t *complemented,
                      int32_t *nzcnt, double *rhs, char *sense, int32_t *ind, double *val, int32_t space,
                      int32_t *surplus, int32_t which);
