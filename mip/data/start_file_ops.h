// MIP starts, as the solution and MIP-start files read and fill them. The
// module that keeps them installs these operations when it starts; while an
// entry is unset the problem has no starts, and a file that brings starts is
// refused rather than read without them.
#pragma once
#include <cstdint>

#include "model/problem.h"

struct MipStartOps {
  // Number of starts (0 without); *status the status of bringing the
  // problem up to date (optional).
  int (*count)(Environment *env, Problem *lp, int *status);
  // Starts begin..end copied with their begins, entries, effort levels (any
  // output may be null); the surplus convention of the queries (1207).
  int (*get)(Environment *env, Problem *lp, int64_t *nonzeros, int64_t *begins, int32_t *columns, double *values,
             int32_t *effort, int64_t space, int64_t *surplus, int32_t begin, int32_t end);
  // Names of starts begin..end into a caller store (1219 without names).
  int (*get_name)(Environment *env, Problem *lp, char **names, char *store, int64_t store_size, int64_t *surplus,
                  int32_t begin, int32_t end);
  // Appends starts: start j owns entries begins[j] .. begins[j+1]-1, the last
  // one up to nonzeros-1; effort levels and names may be null.
  int (*add)(Environment *env, Problem *lp, int32_t starts, int64_t nonzeros, const int64_t *begins,
             const int32_t *columns, const double *values, const int32_t *effort, const char *const *names);
  // Deletes starts first..last.
  int (*delete_range)(Environment *env, Problem *lp, int32_t first, int32_t last);
};
extern const MipStartOps *mipstart_ops;
