// Model editing: storage growth, default names, the pending-change cache and
// its merge, appending in place, the edits, whole-model copy, starts, scaling,
// cloning and permutation.
#pragma once
#include <cstdint>

#include "model/problem.h"
#include "runtime/defnames.h"

// ---------------------------------------------------------------------------
// Capacity growth and room for additions.
int lp_grow_capacity(Environment *env, Problem *lp, double **obj, double **rhs, char **sense, int64_t **matbeg,
                     int32_t **matcnt, int32_t **matind, double **matval, double **lb, double **ub, double **rngval,
                     char ***colname, char **colname_store, char ***rowname, char **rowname_store, char **ctype,
                     int32_t new_colcap, int32_t new_rowcap, int64_t new_nzcap, int64_t new_colname_size,
                     int64_t new_rowname_size);
int lp_start_grow(StartRecord *start, int32_t old_colcap, int32_t old_rowcap, int32_t new_colcap, int32_t new_rowcap);
int lp_make_room(Environment *env, Problem *lp, int32_t ncols_add, int32_t nrows_add, int32_t nrange_add,
                 int64_t nz_add, const char *const *colnames, const char *const *rownames, const char *ctypes);
int lp_reserve(Environment *env, Problem *lp, int32_t cols, int32_t rows, int64_t nonzeros, int64_t colbytes,
               int64_t rowbytes);
void lp_pack_matrix(LpData *data, TickCounter *ticks);
// The range values of the rows, made on first use (0 for every row).
int lp_make_rngval(LpData *data);
void lp_find_coef(const LpData *data, int32_t row, int32_t col, int *found, int64_t *position, TickCounter *ticks);
int sparse_transpose_sum(const int64_t *beg, const int64_t *end, const int32_t *ind, const double *val,
                         int32_t nrows, int32_t ncols, int64_t rowlen, int64_t nzlen, int64_t **rbeg,
                         int32_t **rcnt, int32_t **rind, double **rval, TickCounter *ticks);
int64_t sparse_merge_duplicates(int32_t *ind, double *val, int64_t first, int64_t end, int64_t dest, int64_t *mark,
                                TickCounter *ticks);

// ---------------------------------------------------------------------------
// Default names ("%c%lld" numbered after the highest number in use).
int lp_writer_default_names(Environment *env, char **names, int64_t count, char letter, const char *kind_text,
                            char *text_buffer, char ***names_out, char **store, int64_t *longest, int *made);
int64_t name_copy_len(char *dest, const char *src);
// The default-name counter new names of the model's rows or columns continue
// from: the stored counter when usable, else the largest number among the
// names; for a model without names of the kind, the number its entries end at
// when they receive default names. 0 or 1209.
int lp_names_counter(const LpData *d, bool rows, int32_t *counter, TickCounter *ticks);
// The end of the used part of a name store: the largest end of a name.
int64_t lp_name_store_used(char **names, const char *store, int32_t n);

// ---------------------------------------------------------------------------
// Range columns etc. live in problem.h. The inequality-slack lists from row
// `first` on, written behind their first k entries; the slack column count
// follows.
void lp_fill_ineq_lists(Problem *lp, int32_t k, int32_t first);

// Appending in place.
int lp_rows_fit(Problem *lp, int32_t rcnt, int64_t nzcnt, const char *sense, const int64_t *rmatbeg,
                const int32_t *rmatind, TickCounter *ticks);
int lp_append_rows(Environment *env, Problem *lp, int32_t cnt, const double *rhs, const char *sense,
                   const double *rngval, const char *const *names, int direct);
int lp_append_cols(Environment *env, Problem *lp, int32_t cnt, const double *obj, const double *lb, const double *ub,
                   const char *ctype, const char *const *names);
void soln_insert_columns(Problem *lp, int32_t first, int32_t old_slack_end, int32_t cnt, const double *lb,
                         const double *ub, TickCounter *ticks);

// ---------------------------------------------------------------------------
// Vectors of given values in the caller's units (pending changes applied
// first; their failure is returned). slack_i = b_i - sum_j a_ij x_j over the
// structural columns (all_columns 0; a ranged row's slack is then negated) or
// also the range columns (all_columns 1); dj_j = c_j - sum_i pi_i a_ij.
int lp_slack_from_x(Environment *env, Problem *lp, const double *x, double *slack, int all_columns, TickCounter *ticks);
int lp_dj_from_pi(Environment *env, Problem *lp, const double *pi, double *dj, TickCounter *ticks);

// ---------------------------------------------------------------------------
// Pending changes.
int lp_flush_pending(Environment *env, Problem *lp);
// Drops a presolved model that cannot follow an edit, printing the warning
// once on the warning channel.
void lp_drop_presolved(Environment *env, Problem *lp, const char *warning);
// Carrying an edit over to a reduced problem that follows the problem's
// edits: the edit goes to the attached records (model/attached.h). A refusal
// drops the reduced problem with the warning and lets the edit go on (0); a
// failure drops it too and is returned. lp_mirror_done ends the edit: a
// following reduced problem is back in step, or dropped when the edit failed.
struct RecordEdit;
int lp_mirror_edit(Environment *env, Problem *lp, const RecordEdit &edit, const char *warning);
int lp_mirror_done(Environment *env, Problem *lp, int status);

// ---------------------------------------------------------------------------
// Whole-model copy and edits.
int chg_copylp(Environment *env, Problem *lp, int32_t ncols, int32_t nrows, int32_t objsense, const double *obj,
               const double *rhs, const char *sense, const int64_t *matbeg, const int32_t *matcnt,
               const int32_t *matind, const double *matval, const double *lb, const double *ub, const double *rngval,
               const char *const *colname, const char *const *rowname);
int chg_add_rows(Environment *env, Problem *lp, int32_t ccnt, int32_t rcnt, int64_t nzcnt, const double *rhs,
                 const char *sense, const int64_t *rmatbeg, const int32_t *rmatind, const double *rmatval,
                 const char *const *colname, const char *const *rowname);
int chg_add_cols(Environment *env, Problem *lp, int32_t ccnt, int64_t nzcnt, const double *obj, const int64_t *cmatbeg,
                 const int32_t *cmatind, const double *cmatval, const double *lb, const double *ub,
                 const char *const *colname);
int chg_new_rows(Environment *env, Problem *lp, int32_t rcnt, const double *rhs, const char *sense,
                 const double *rngval, const char *const *rowname);
int chg_new_cols(Environment *env, Problem *lp, int32_t ccnt, const double *obj, const double *lb, const double *ub,
                 const char *ctype, const char *const *colname);
int chg_del_rows(Environment *env, Problem *lp, int32_t first, int32_t last);
int chg_del_cols(Environment *env, Problem *lp, int32_t first, int32_t last);
int chg_del_setrows(Environment *env, Problem *lp, int32_t *delstat);
int chg_del_setcols(Environment *env, Problem *lp, int32_t *delstat);
int chg_coef(Environment *env, Problem *lp, int32_t i, int32_t j, double value);
int chg_coeflist(Environment *env, Problem *lp, int64_t count, const int32_t *rows, const int32_t *cols,
                 const double *values);
int chg_bds(Environment *env, Problem *lp, int64_t cnt, const int32_t *indices, const char *kinds,
            const double *values);
int chg_tightenbds(Environment *env, Problem *lp, int64_t cnt, const int32_t *indices, const char *kinds,
                   const double *values);
int chg_rhs(Environment *env, Problem *lp, int64_t cnt, const int32_t *indices, const double *values);
int chg_rngval(Environment *env, Problem *lp, int64_t cnt, const int32_t *indices, const double *values);
int chg_sense(Environment *env, Problem *lp, int64_t cnt, const int32_t *indices, const char *sense);
void lp_set_bounds_dense(Problem *lp, int32_t n, const double *lb, const double *ub, TickCounter *ticks);
int chg_obj(Environment *env, Problem *lp, int64_t cnt, const int32_t *indices, const double *values);
int chg_objsen(Environment *env, Problem *lp, int32_t sense);
int chg_objoffset(Environment *env, Problem *lp, double offset);
int chg_set_objoffset(Environment *env, Problem *lp, double offset);
int chg_clear_obj(Environment *env, Problem *lp);
int chg_name(Environment *env, Problem *lp, char key, int32_t index, const char *name);
int chg_rowname(Environment *env, Problem *lp, int32_t cnt, const int32_t *indices, const char *const *names);
int chg_colname(Environment *env, Problem *lp, int32_t cnt, const int32_t *indices, const char *const *names);
int chg_delnames(Environment *env, Problem *lp);
int chg_copy_objname(Environment *env, Problem *lp, const char *name);
int chg_probname(Environment *env, Problem *lp, const char *name);
int chg_preaddrows(Environment *env, Problem *lp, int32_t rcnt, int64_t nzcnt, const double *rhs, const char *sense,
                   const int64_t *rmatbeg, const int32_t *rmatind, const double *rmatval,
                   const char *const *rowname);
int chg_prechgobj(Environment *env, Problem *lp, int32_t cnt, const int32_t *indices, const double *values);

// ---------------------------------------------------------------------------
// Starts, bases and norms.
int lp_copy_start_arrays(Environment *env, Problem *lp, const int32_t *cstat, const int32_t *rstat, const double *x,
                         const double *rowvals, const double *dj, const double *pi, int mode);
int lp_copystart(Environment *env, Problem *lp, const int32_t *cstat, const int32_t *rstat, const double *x,
                 const double *rowvals, const double *dj, const double *pi);
int lp_copybase(Environment *env, Problem *lp, const int32_t *cstat, const int32_t *rstat);
int lp_copybasednorms(Environment *env, Problem *lp, const int32_t *cstat, const int32_t *rstat,
                      const double *dnorms);
int lp_copydnorms(Environment *env, Problem *lp, const double *norms, const int32_t *head, int32_t count);
int lp_copypnorms(Environment *env, Problem *lp, const double *cnorms, const double *rnorms, int32_t count);
int lp_copy_start(Environment *env, Problem *source, Problem *target);

// ---------------------------------------------------------------------------
// Scaling.
void lp_set_scaling(Environment *env, Problem *lp, int mode);
// Whether lp_set_scaling with mode would leave the matrix's scaling as it
// is (values computed under it stay valid).
bool lp_scaling_kept(const Problem *lp, int mode);
void lp_scale_compute(Environment *env, Problem *lp, int mode);
int lp_scale_geometric(Problem *lp, TickCounter *ticks);
void lp_scale_data_free(Problem *lp);
void lp_scale_data_apply(Problem *lp, TickCounter *ticks);
void lp_scale_data_undo(Problem *lp, TickCounter *ticks);
void lp_scale_start(Problem *lp, TickCounter *ticks);
void lp_unscale_start(Problem *lp, TickCounter *ticks);
void lp_unscale(Environment *env, Problem *lp);
// Unscales and drops the scaling of a model whose matrix has no entry left.
void lp_unscale_if_empty(Environment *env, Problem *lp);
int lp_unscaleprob(Environment *env, Problem *lp);
double lp_scale_round_pow2(double v);

// ---------------------------------------------------------------------------
// Cloning, permutation, perturbation.
Problem *lp_clone_full(Environment *env, Problem *source, int *status);
// Copies the model of source (counts, sense, objective, right-hand sides,
// senses, matrix, bounds, ranges, names) into target with no growth room.
int lp_copy_model_exact(Environment *env, Problem *target, Problem *source);
Problem *lp_clone(Environment *env, Problem *source, int *status);
// A copy of the problem (lp_clone_full) in env with its solution: the
// solution record (basis header, statuses, values), the status and the start
// record come across, so that a simplex run on the copy continues from the
// source's basis. The factor is not copied (a higher layer may restore it).
Problem *mip_clone_problem(Environment *env, Problem *source, int *status);
int lp_random_permute(Environment *env, Problem *lp);
void lp_random_perturb(Environment *env, Problem *lp);

