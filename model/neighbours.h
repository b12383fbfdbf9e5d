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
void gc_apply_col_renumbering(Environment *env, Problem *lp);
int gc_del_cols(Environment *env, Problem *lp, int32_t first, int32_t last);
int gc_del_setcols(Environment *env, Problem *lp, const int32_t *delstat);
void gc_delete_names(Problem *lp);
void gc_cleanup(GcStore *store, TickCounter *ticks, double eps);
int64_t gc_stored_count(const GcStore *store);
int64_t gc_count_of_type(Environment *env, Problem *lp, GcStore *store, int kind);

// Callback slots of the environment's parameter blocks.
int env_progress_callback_set(Environment *env);
int env_mip_callback_set(Environment *env);
