// MIP-layer data the solution files read and fill: the solution pool, the
// MIP's node and iteration counts and the MIP starts. These operations belong
// to the MIP's pool and start modules, which are not built yet; they are
// declared here under their owners' names, and fileio/standins.cpp answers
// "empty pool, no counts, no starts" until the owners' definitions replace
// them at link time.
#pragma once
#include <cstdint>

#include "model/problem.h"

// Solution pool: number of members; objective, primal values (columns
// begin..end) and name of member i (NULL when it has none).
int solnpool_num_solns(Environment *env, Problem *lp);
int solnpool_get_objval(Environment *env, Problem *lp, int i, double *obj);
int solnpool_get_x(Environment *env, Problem *lp, int i, double *x, int32_t begin, int32_t end);
const char *solnpool_soln_name(const Problem *lp, int i);

// Nodes and simplex iterations of the last MIP run.
int64_t mipdata_get_nodecnt(Environment *env, Problem *lp);
int64_t mipdata_get_mipitcnt(Environment *env, Problem *lp);

// MIP starts: their number; start i as borrowed arrays (its entries, effort
// level and name, NULL for the default name); adding one start at the end;
// deleting all.
int mipstart_count(Environment *env, Problem *lp);
int mipstart_get(Environment *env, Problem *lp, int32_t i, int64_t *count, const int32_t **columns,
                 const double **values, int32_t *effort, const char **name);
int mipstart_add(Environment *env, Problem *lp, int64_t count, const int32_t *columns, const double *values,
                 int32_t effort, const char *name);
int mipstart_delete_all(Environment *env, Problem *lp);
