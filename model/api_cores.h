// Cores behind the exported interface that make the checks of their entry
// points themselves (environment and problem, fixed-type problems, null
// arrays), for the generated implementations.
#pragma once
#include "model/cache.h"
#include "model/edit.h"

// The entries that set objective values refuse a cost or an offset at or
// beyond the infinity convention (model/valuecheck.h) before their cores,
// which the optimizers also call on their own problems.
int chg_coef_entry(Environment *env, Problem *lp, int row, int col, double value);
int chg_coeflist_entry(Environment *env, Problem *lp, int64_t count, const int32_t *rows, const int32_t *cols,
                       const double *values);
int chg_obj_entry(Environment *env, Problem *lp, int64_t cnt, const int32_t *indices, const double *values);
int chg_add_cols_entry(Environment *env, Problem *lp, int32_t ccnt, int64_t nzcnt, const double *obj,
                       const int64_t *cmatbeg, const int32_t *cmatind, const double *cmatval, const double *lb,
                       const double *ub, const char *const *colname);
int chg_copylp_entry(Environment *env, Problem *lp, int32_t ncols, int32_t nrows, int32_t objsense, const double *obj,
                     const double *rhs, const char *sense, const int64_t *matbeg, const int32_t *matcnt,
                     const int32_t *matind, const double *matval, const double *lb, const double *ub,
                     const double *rngval, const char *const *colname, const char *const *rowname);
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
