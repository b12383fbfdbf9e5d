// Reading the solution pool through the operations its owner installs.
#include "solution/poolops.h"

// Forwards pool queries to the installed operation table; without one, the count is 0, the name is
// empty and value queries return ZRVERR_NO_POOL. Statuses from get_objval and get_x pass through
// unchanged.
const SolnPoolOps *solnpool_ops = nullptr;

int pool_member_count(Environment *env, Problem *lp) {
  if (!solnpool_ops) return 0;
  int status = 0;
  const int n = solnpool_ops->num_solns(env, lp, &status);
  // A failed or negative count becomes 0, so a loop over members runs zero times.
  return status || n < 0 ? 0 : n;
}

int pool_member_objval(Environment *env, Problem *lp, int i, double *obj) {
  return solnpool_ops ? solnpool_ops->get_objval(env, lp, i, obj) : ZRVERR_NO_POOL;
}

int pool_member_x(Environment *env, Problem *lp, int i, double *x, int32_t begin, int32_t end) {
  return solnpool_ops ? solnpool_ops->get_x(env, lp, i, x, begin, end) : ZRVERR_NO_POOL;
}

const char *pool_member_name(Environment *env, Problem *lp, int i) {
  const char *name = solnpool_ops ? solnpool_ops->soln_name(env, lp, i) : nullptr;
  return name ? name : "";
}
