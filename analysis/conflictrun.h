// Entry points of the conflict refiner: the plain refinement (every row and
// finite bound its own group), the grouped one, the driver that picks the
// path and stores the result, and the continuation of a stored result.
#pragma once
#include "analysis/conflict.h"

// Core of ZRVrefineconflict: runs in a thread team of the environment.
// On success *rows and *cols hold the row and column counts of the stored
// conflict (0 when none is stored).
int refine_conflict(Environment *env, Problem *lp, int *rows, int *cols);
// The same on the calling thread, for callers inside a team.
int refine_conflict_run(Environment *env, Problem *lp, int *rows, int *cols);
// Core of ZRVrefineconflictext; the _run form for callers inside a team.
int refine_conflict_ext(Environment *env, Problem *lp, int64_t g, int64_t m, const double *pref, const int64_t *beg,
                        const int32_t *ind, const char *type);
int refine_conflict_ext_run(Environment *env, Problem *lp, int64_t g, int64_t m, const double *pref,
                            const int64_t *beg, const int32_t *ind, const char *type);
// The driver over given groups; writes one status per group.
int refine_conflict_drive(Environment *env, Problem *lp, const ConstraintGroups *cg, int32_t *gstat, int algorithm,
                          int64_t carried);
// The plain and grouped steps with the algorithm given (7 only from the
// refinement of a MIP start).
int refine_conflict_run_alg(Environment *env, Problem *lp, int *rows, int *cols, int alg);
int refine_conflict_ext_run_alg(Environment *env, Problem *lp, int64_t g, int64_t m, const double *pref,
                                const int64_t *beg, const int32_t *ind, const char *type, int alg);
