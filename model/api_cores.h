// Cores behind the exported interface that make the checks of their entry
// points themselves (environment and problem, fixed-type problems, null
// arrays), for the generated implementations.
#pragma once
#include "model/cache.h"
#include "model/edit.h"

int chg_coef_entry(Environment *env, Problem *lp, int row, int col, double value);
int chg_name_entry(Environment *env, Problem *lp, int key, int index, const char *name);
int lp_free_entry(Environment *env, Problem **lp);
int lp_completelp_entry(Environment *env, Problem *lp);
int lp_copystart_entry(Environment *env, Problem *lp, const int32_t *cstat, const int32_t *rstat, const double *x,
                       const double *rowvals, const double *dj, const double *pi);
int lp_copybase_entry(Environment *env, Problem *lp, const int32_t *cstat, const int32_t *rstat);
int lp_copybasednorms_entry(Environment *env, Problem *lp, const int32_t *cstat, const int32_t *rstat,
                            const double *dnorms);
int lp_copydnorms_entry(Environment *env, Problem *lp, const double *norms, const int32_t *head, int count);
int lp_copypnorms_entry(Environment *env, Problem *lp, const double *cnorms, const double *rnorms, int count);
int lp_unscaleprob_entry(Environment *env, Problem *lp);
int lp_cleanup_entry(Environment *env, Problem *lp, double eps);
