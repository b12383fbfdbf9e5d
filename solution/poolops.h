// The MIP's solution pool as the solution queries, reports and files read
// it. The pool's owner installs these operations when it starts; while they
// are unset no problem has a pool.
#pragma once
#include <cstdint>

#include "model/problem.h"

struct SolnPoolOps {
  // Number of members (0 without a pool); *status optional.
  int (*num_solns)(Environment *env, Problem *lp, int *status);
  // Objective and column values begin..end of member i.
  int (*get_objval)(Environment *env, Problem *lp, int i, double *obj);
  int (*get_x)(Environment *env, Problem *lp, int i, double *x, int32_t begin, int32_t end);
  // The name of member i the solution writers use ("" when it has none).
  const char *(*soln_name)(Environment *env, Problem *lp, int i);
};
extern const SolnPoolOps *solnpool_ops;

// Number of pool members; 0 without a pool.
int pool_member_count(Environment *env, Problem *lp);
// Objective and values of member i: 3024 without a pool.
int pool_member_objval(Environment *env, Problem *lp, int i, double *obj);
int pool_member_x(Environment *env, Problem *lp, int i, double *x, int32_t begin, int32_t end);
// Name of member i; "" without a pool.
const char *pool_member_name(Environment *env, Problem *lp, int i);
