// The release of stored primal norms (see simplex/primal/primal_simplex.h).
#include "simplex/primal/primal_simplex.h"

#include "model/problem.h"

int splx_kill_pnorms(Environment *, Problem *lp) {
  if (!lp_is_single_problem(lp)) return ZRVERR_NOT_SINGLE_PROBLEM;
  if (!lp_has_primal_norms(lp)) return 0;
  StartRecord *s = lp->start;
  mem_free(&s->pnorm_col);
  mem_free(&s->pnorm_row);
  s->pnorm_count = 0;
  return 0;
}
