// Operations of other subsystems that the problem object calls: freeing,
// flagging and renumbering the records they hang off a problem. Until a
// subsystem provides its own definitions, model/neighbours.cpp answers with
// "nothing present" behaviour: records that are absent are left alone, and a
// record that is present is released as one block.
#pragma once
#include <cstdint>

#include "model/problem.h"

// ---------------------------------------------------------------------------
// Conflict refiner.
void conflict_free_result(ConflictResult **result);

// ---------------------------------------------------------------------------
// MIP parts of the model data, kept by mip/: the layouts of the special
// ordered sets and of the user-cut and lazy-constraint rows, which the model
// renumbers when it permutes columns, and the operations the model calls.

// Special ordered sets of a problem. Set i owns members begins[i] ..
// begins[i+1]-1; within a set the members are sorted by increasing weight.
struct SosStore {
  int32_t count;
  char *types;       // '1' or '2' per set
  int64_t *begins;   // count + 1
  int32_t *members;  // total + 1
  double *weights;   // total + 1
  NameSet *names;    // null: default names "s1", "s2", ...
};

// One set of rows. Row i holds the non-zeros row_starts[i] .. row_starts[i+1]-1
// in the order they were given. The arrays have no spare room: every append
// resizes them to exactly the new size. row_starts holds count + 1 entries;
// names, once present, hold exactly count names.
struct ExtraRowSet {
  int32_t count;
  double *rhs;
  char *sense;          // 'L', 'G' or 'E' ('R' only when stored without data checks)
  int64_t *row_starts;
  int32_t *col_index;   // columns of the problem
  double *values;
  NameSet *names;       // absent until an append supplies names
};

// The MIP record.
void mipdata_free(Environment *env, Problem *lp);
// Column-type array and the MIP parts of the LpData.
int mipdata_install_ctype(Environment *env, Problem *lp, char *ctype);
int mipdata_create_ctype(Environment *env, Problem *lp);
void mipdata_free_lp_mip_parts(Environment *env, Problem *lp);
int mipdata_clone_mip_parts(Environment *env, Problem *target, Problem *source);
// Column deletion: the priority order drops deleted columns and renumbers the
// rest (map: old column -> new index, negative when deleted).
void mipdata_del_cols(Problem *lp, int32_t first, int32_t last, const int32_t *map, TickCounter *ticks);
// Replaces the problem's sets; the 64-bit begins need not start at 0: the
// members are those from begins[0] up to the member count.
int mipdata_copy_sos(Environment *env, Problem *lp, int32_t nsets, int64_t nmembers, const char *types,
                     const int64_t *begins, const int32_t *members, const double *weights,
                     const char *const *names);
int mipdata_del_sos_names(Environment *env, Problem *lp);
void mipdata_sos_record_free(SosStore **store);
// Column deletion: members of deleted columns leave their sets, the others
// are renumbered through map (old column -> new index, negative when deleted).
int sos_del_cols(Environment *env, Problem *lp, const int32_t *map, TickCounter *ticks);
// Frees the arrays, the names and the record of a row set and clears *set.
void extrarows_destroy(ExtraRowSet **set);

// ---------------------------------------------------------------------------
// MIP data and solution pool.
void solnpool_mark_changed(Environment *env, Problem *lp, int degree);
void mipdata_solve_state_free(Environment *env, Problem *lp);
void mipdata_release_shared_mutex(MipData *mip);
void mipdata_free_heur_record(Problem *lp);
int mipdata_change_problem_type(Environment *env, Problem *lp, int type, void *unused);
void solnpool_filters_free(Environment *env, void **filters);
void solnpool_free(Environment *env, void **pool);
void solnpool_aux_free(Problem *lp);
void solnpool_filters_del_cols(Environment *env, Problem *lp, int32_t first, int32_t last);
void solnpool_filters_del_setcols(Environment *env, Problem *lp, const int32_t *delstat, const int32_t *map);

// ---------------------------------------------------------------------------
// MIP constraint extensions, general constraints.
// Number of rows (0 without a set or a valid problem).
int32_t usercut_count(const Problem *lp);
int32_t lazy_count(const Problem *lp);
void mipquad_free(Environment *env, Problem *lp);
int mipquad_copy(Environment *env, Problem *target, Problem *source);
int mipquad_count_word(const MipQuadRecord *rec, int which);
// Right-hand sides below the tolerance in absolute value become 0;
// coefficients below it (and NaN coefficients) are removed.
void extrarows_cleanup(ExtraRowSet *rows, TickCounter *ticks, double eps);
void gc_apply_col_renumbering(Environment *env, Problem *lp);
int gc_del_cols(Environment *env, Problem *lp, int32_t first, int32_t last);
int gc_del_setcols(Environment *env, Problem *lp, const int32_t *delstat);
void gc_delete_names(Problem *lp);
void gc_cleanup(GcStore *store, TickCounter *ticks, double eps);
int64_t gc_stored_count(const GcStore *store);
int64_t gc_count_of_type(Environment *env, Problem *lp, GcStore *store, int kind);
// Remove the whole set; always 0. Freeing the lazy constraints also drops
// the solution data of the problem, whether it had any or not.
int usercut_free(Environment *env, Problem *lp);
int lazy_free(Environment *env, Problem *lp);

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

// Callback slots of the environment's parameter blocks.
int env_progress_callback_set(Environment *env);
int env_mip_callback_set(Environment *env);
