// Queries of indicator constraints beyond adding them: lookup by name,
// names, slacks and infeasibilities at a point, and deletion. Each looks at
// the general-constraint store first and at the single-column table only
// without a store. The problem passed is the one to query (a fixed
// problem's sub-problem resolved by the caller).
#pragma once
#include <cstdint>

#include "model/problem.h"

int ind_get_index(Environment *env, Problem *lp, const char *name, int32_t *index);
int ind_get_name_copy(Environment *env, Problem *lp, char *buf, int64_t bufsize, int64_t *surplus, int32_t i);
int ind_get_names(Environment *env, Problem *lp, char **names, char *store, int64_t storesize, int64_t *surplus,
                  int32_t begin, int32_t end);
// Slacks of begin..end at x (the problem's primal values when x is null):
// 1e20 for an inactive constraint, rhs - activity for an active one.
int ind_get_slack(Environment *env, Problem *lp, const double *x, double *slack, int32_t begin, int32_t end);
int ind_slack_from_x(Environment *env, Problem *lp, const double *x, double *slack);
// Infeasibilities of begin..end at x (the primal values when x is null).
int ind_get_infeas(Environment *env, Problem *lp, const double *x, double *infeas, int32_t begin, int32_t end);
int ind_delete_range(Environment *env, Problem *lp, int32_t begin, int32_t end);
