// Operations of other subsystems that the problem object calls: freeing,
// flagging and renumbering the records they hang off a problem. Until a
// subsystem provides its own definitions, model/neighbours.cpp answers with
// "nothing present" behaviour: records that are absent are left alone, and a
// record that is present is released as one block.
#pragma once
#include <cstdint>

#include "model/problem.h"

// ---------------------------------------------------------------------------
// Presolve record (presolve/presolve.h): what the model and the simplex
// drivers read and write of it. A problem without presolve record answers 0
// or null, and setting its sync state does nothing.
// Sync state: 0 the reduced problem does not follow edits of the original,
// 1 it follows them, 2 an edit is being carried into it.
Problem *presolve_reduced(const Problem *lp);
int32_t presolve_sync_state(const Problem *lp);
void presolve_set_sync_state(Problem *lp, int32_t state);
// 1 while a presolve run (or a re-presolve) is in progress on the problem.
int presolve_run_active(const Problem *lp);
// The 13 settings remembered when presolve ran and the run's key (null
// without record).
const int64_t *presolve_remembered_settings(const Problem *lp, int32_t *key);

// ---------------------------------------------------------------------------
// Basis factor (factor/): build words and frees.
void lu_free_d_nnz(Problem *lp);
void lu_free_d_dim(Problem *lp);
void lu_free_q_nnz(Problem *lp);
void lu_free_q_dim(Problem *lp);
void lu_invalidate_d_nnz(Problem *lp);
void lu_invalidate_d_dim(Problem *lp);
void lu_invalidate_q_nnz(Problem *lp);
void lu_invalidate_q_dim(Problem *lp);
// The factored word and the second state word of a factor object.
int lu_factor_is_factored(const LuFactor *factor);
int lu_factor_second_state(const LuFactor *factor);

// Frees or invalidates the problem's factor by its build.
void lp_factor_free(Problem *lp);
void lp_factor_invalidate(Problem *lp);

// ---------------------------------------------------------------------------
// Simplex work records and the pricing row copy.
void primal_free_work(Problem *lp);
void dual_free_work(Problem *lp);
void dual_mark_values_stale(Problem *lp);
void dual_mark_norms_stale(Problem *lp);
void price_free_row_copy(Problem *lp, TickCounter *ticks);
void price_invalidate_row_copy(Problem *lp);
void price_mark_row_copy_stale(Problem *lp);
void splx_sync_column_count(Problem *lp);
int primal_work_state(const PrimalSimplexWork *work);
int dual_work_state(const DualSimplexWork *work);
int dual_work_norms_valid(const DualSimplexWork *work);
int qpsplx_work_state(const void *work);
void qpsplx_free_work(Problem *lp);
// The built flag of the pricing row copy (its first 32-bit word).
inline int32_t *price_row_copy_built_flag(PricingRowCopy *copy) { return reinterpret_cast<int32_t *>(copy); }

// ---------------------------------------------------------------------------
// Sifting, barrier, conflict refiner.
void sift_free_lp_state(Environment *env, Problem *lp);
void bar_free_work(Problem *lp, TickCounter *ticks);
void bar_scale_saved_point(Problem *lp, TickCounter *ticks);
void bar_unscale_saved_point(Problem *lp, TickCounter *ticks);
void conflict_free_result(ConflictResult **result);

// ---------------------------------------------------------------------------
// Presolve.
void presolve_free_data(Environment *env, Problem *lp);

// Edits carried over to the reduced problem that follows the problem's edits
// (presolve/premirror.cpp): PRESOLVE_MIRROR_REFUSED when the edit cannot be
// carried over under presolve's reductions, 0 once the reduced problem got
// it (sync state 2), else a failure status. Arguments are the edit's own,
// already checked.
constexpr int PRESOLVE_MIRROR_REFUSED = -1;
int presolve_mirror_add_rows(Environment *env, Problem *lp, int32_t ccnt, int32_t rcnt, int64_t nzcnt,
                             const double *rhs, const char *sense, const int64_t *rmatbeg, const int32_t *rmatind,
                             const double *rmatval, const char *const *rowname);
int presolve_mirror_add_cols(Environment *env, Problem *lp, int32_t ccnt, int64_t nzcnt, const double *obj,
                             const int64_t *cmatbeg, const int32_t *cmatind, const double *cmatval, const double *lb,
                             const double *ub, const char *const *colname);
int presolve_mirror_bounds(Environment *env, Problem *lp, int64_t cnt, const int32_t *indices, const char *kinds,
                           const double *values);
int presolve_mirror_rhs(Environment *env, Problem *lp, int64_t cnt, const int32_t *indices, const double *values);
int presolve_mirror_obj(Environment *env, Problem *lp, int64_t cnt, const int32_t *indices, const double *values);
int presolve_mirror_objsen(Environment *env, Problem *lp, int32_t sense);
// The start's values and duals crushed into the reduced problem's start.
int presolve_mirror_start(Environment *env, Problem *lp, const double *x, const double *pi);
// Adds a constant to the reduced problem's objective offset and the
// record's copy of it.
void presolve_shift_obj_offset(Problem *lp, double constant);
// A linear form over the problem's columns rewritten over the columns
// presolve kept (presolved_index 0: their original indices), with the part
// of removed columns in *offset_out (presolve/preadv.h).
int crush_form(Environment *env, Problem *lp, int32_t count, const int32_t *ind, const double *val,
               int32_t *count_out, double *offset_out, int32_t *ind_out, double *val_out, int presolved_index);
void preind_free_attached_records(Problem *lp, TickCounter *ticks);
// Row slacks b - Ax (all_columns 1: range columns included) and reduced costs
// c - A'pi of given vectors in the caller's units (presolve/prevec.h).
int presolve_slack_from_x(Environment *env, Problem *lp, const double *x, double *slack, int all_columns,
                          TickCounter *ticks);
int presolve_dj_from_pi(Environment *env, Problem *lp, const double *pi, double *dj, TickCounter *ticks);

// ---------------------------------------------------------------------------
// MIP data and solution pool.
void solnpool_mark_changed(Environment *env, Problem *lp, int degree);
void solnpool_filters_free(Environment *env, void **filters);
void solnpool_free(Environment *env, void **pool);
void solnpool_aux_free(Problem *lp);
void solnpool_filters_del_cols(Environment *env, Problem *lp, int32_t first, int32_t last);
void solnpool_filters_del_setcols(Environment *env, Problem *lp, const int32_t *delstat, const int32_t *map);

// ---------------------------------------------------------------------------
// MIP constraint extensions, general constraints.
void mipquad_free(Environment *env, Problem *lp);
int mipquad_copy(Environment *env, Problem *target, Problem *source);
int mipquad_count_word(const MipQuadRecord *rec, int which);
void gc_apply_col_renumbering(Environment *env, Problem *lp);
int gc_del_cols(Environment *env, Problem *lp, int32_t first, int32_t last);
int gc_del_setcols(Environment *env, Problem *lp, const int32_t *delstat);
void gc_delete_names(Problem *lp);
void gc_cleanup(GcStore *store, TickCounter *ticks, double eps);
int64_t gc_stored_count(const GcStore *store);
int64_t gc_count_of_type(Environment *env, Problem *lp, GcStore *store, int kind);

// ---------------------------------------------------------------------------
// Quadratic objective and constraints.
void qp_free_data(Environment *env, Problem *lp);
void qp_free_aux_block(Problem *lp);
void qp_free_aux_problem(Environment *env, Problem *lp);
void qp_free_factors(Problem *lp, TickCounter *ticks);
void qp_aux_invalidate_start(Environment *env, Problem *lp);
void qp_aux_clear_flag(Problem *lp);
int qp_grow_capacity(Problem *lp, int32_t colcap, int64_t nzcap);
void qp_extend_cols(Problem *lp, int32_t new_count, TickCounter *ticks);
void qp_del_cols(Problem *lp, int32_t first, int32_t last, TickCounter *ticks);
void qp_del_setcols(Problem *lp, const int32_t *delstat, const int32_t *map, TickCounter *ticks);
int qp_data_copy(Environment *env, Problem *target, Problem *source);
int qp_apply_cached_entries(Environment *env, Problem *lp, int64_t n, const int32_t *i, const int32_t *j,
                            const double *v);
int64_t qp_entry_count(const QpData *qp);
void qp_range_cols_added(Problem *lp, int32_t first, int32_t count);
int qp_scale_compute(Problem *lp, TickCounter *ticks);
void qp_scale_apply(Problem *lp, const double *colscale, TickCounter *ticks);
void qp_scale_undo(Problem *lp, const double *colscale, TickCounter *ticks);
int qp_aux_factors(Problem *lp, double **in_force, double **computed);
void qp_cleanup_small(Problem *lp, TickCounter *ticks, double eps);
void qc_free(Problem *lp, TickCounter *ticks);
int32_t qc_count(const Problem *lp);
int32_t qc_cone_count(const Problem *lp);
int qc_has_equality(const Problem *lp);
int qc_data_copy(Environment *env, Problem *target, Problem *source, int flag);
void qc_del_cols(Problem *lp, int32_t first, int32_t last, TickCounter *ticks);
void qc_del_setcols(Problem *lp, const int32_t *delstat, const int32_t *map, TickCounter *ticks);
int qc_delete_names(Environment *env, Problem *lp);
void qc_cleanup_small(Problem *lp, TickCounter *ticks, double eps);
int qc_single_epigraph_ok(const Problem *lp, int32_t col, double objcoef);

// ---------------------------------------------------------------------------
// Simplex tolerances kept by the primal (or else the dual) work record:
// 1 with the pair when a work record exists.
int splx_work_tolerances(const Problem *lp, double *feas, double *opt);
// Callback slots of the environment's parameter blocks.
int env_progress_callback_set(Environment *env);
int env_mip_callback_set(Environment *env);
