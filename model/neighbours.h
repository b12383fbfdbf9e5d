// Operations of other subsystems that the problem object calls: freeing,
// flagging and renumbering the records they hang off a problem. Until a
// subsystem provides its own definitions, model/neighbours.cpp answers with
// "nothing present" behaviour: records that are absent are left alone, and a
// record that is present is released as one block.
#pragma once
#include <cstdint>

#include "model/problem.h"

// ---------------------------------------------------------------------------
// MIP constraint extensions.
void mipquad_free(Environment *env, Problem *lp);
int mipquad_copy(Environment *env, Problem *target, Problem *source);
int mipquad_count_word(const MipQuadRecord *rec, int which);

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

