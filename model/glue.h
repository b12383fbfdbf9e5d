// Access of the problem object to the environment: object registration,
// parameters by number, the data-check setting, the warning channel and the
// entry checks that look into a problem. The handle and argument checks
// are the runtime's (runtime/checks.h).
#pragma once
#include <cstdint>

#include "model/problem.h"
#include "runtime/checks.h"
#include "runtime/params.h"

// Entry check of model editing: env_check, then 1009 (no valid problem) and
// 1023 (a fixed sub-problem type) before 1804.
int env_check_lp_single(Environment *env, Problem *lp);
// Entry check of queries: a problem of a fixed type is replaced by its fixed
// sub-problem, stored through out when given.
int env_check_lp_query(Environment *env, Problem *lp, Problem **out);

Environment *mdl_env_root(Environment *env);
// Entry check of the edits that also serve inside an informational callback:
// env_check with 1804 accepted, then 1009 for an invalid problem.
int mdl_check_problem(Environment *env, Problem *lp);
int mdl_register(Environment *env, Problem *lp);
void mdl_unregister(Environment *env, Problem *lp);

int32_t mdl_param_int(Environment *env, int num, int32_t dflt);
int mdl_param_int_max(Environment *env, int num, int32_t dflt);
// The optimality (dual feasibility) tolerance of a run on lp: the parameter,
// or the problem's tighter cap while a driver has set one. Read once, where a
// run sets up its work record (the simplex works keep it as user_opt_tol);
// the run's loops read the record, never the environment.
inline double lp_opt_tol(Environment *env, const Problem *lp) {
  const double tol = kParamEpopt.get(env);
  return lp && lp->opt_tol_cap > 0.0 && lp->opt_tol_cap < tol ? lp->opt_tol_cap : tol;
}
inline int mdl_datacheck(Environment *env) { return env && kParamDatacheck.get(env) != 0; }

// Warning channel of the environment (null without one).
Channel *mdl_warning(Environment *env);

// Environment random generator.
void mdl_rand_get_state(Environment *env, int64_t *state);
void mdl_rand_set_state(Environment *env, int64_t state);
int32_t mdl_rand_next_int(Environment *env);
double mdl_rand_next_double(Environment *env);
