// The general-constraint store of a problem: every constraint that is not a
// linear row, a quadratic constraint or a special ordered set, numbered by
// kind code and by index within its kind. The store knows nothing of what a
// kind means; each kind's table of operations (GcHandlerTable) frees,
// links, copies, presolves, checks and writes its constraints. The store
// counts per column how many buffer entries of its constraints name it and
// renumbers the buffers when columns are deleted.
//
// Kind codes: 1, 2 column bounds, 3 linear rows, 4 quadratic constraints, 5
// special ordered sets (kept by the model, never in the store); 6 indicator
// constraints; 7 and 8 min and max expressions, 9 piecewise-linear
// functions (modeling/gc_minmax.h, modeling/gc_pwl.h); 12 set variables,
// 13..17 set constraints on a column, 18..26 set relations
// (modeling/gc_setvar.h, gc_setcons.h, gc_setrel.h); 10 and 11 further
// kinds, whose tables are empty until they are built (adding one of them is
// refused).
#pragma once
#include <cstdint>

#include "model/problem.h"
#include "modeling/gc_buffers.h"

struct NameSet;
struct BoundPropagator;

constexpr int32_t GC_KIND_INDICATOR = 6;
constexpr int32_t GC_KIND_COUNT = 27;  // kind codes 0..26

struct GcColumnRefs {
  int32_t *remap;          // old column -> new index, -1 deleted
  int32_t remap_capacity;
  int32_t remap_length;    // -1: no renumbering pending
  int32_t counts_length;
  int64_t *ref_count;      // buffer entries naming the column
  int64_t *flagged_count;  // the same over buffers of role 1 (one block with ref_count)
};

struct GcNode {
  void *data;              // the kind's record, owned by the store once linked
  GcIndexList *lists;      // index lists
  SparseVecBuf *exprs;     // sparse expressions (linked through next)
  SparseRowBuf *rows;      // sparse rows (linked through next)
};

struct GcKindRecord {
  int32_t count;
  int32_t capacity;
  GcNode **nodes;
  int32_t count_before_linearize;
  int32_t linearized;
  NameSet *names;  // null until the first named constraint; then one name each
};

struct GcStore {
  int32_t linearized;
  int32_t reduce_setting;
  int32_t saved_cols, saved_rows, saved_qcs, saved_sos;
  int64_t total;
  int32_t kind_count;
  GcKindRecord *kinds;  // indexed by kind code
  GcColumnRefs cols;
};

struct GcHandlerTable {
  void (*free)(void **data, TickCounter *ticks);
  int (*link)(GcNode *node, void *data, TickCounter *ticks, int32_t kind, GcColumnRefs *cols);
  int (*copy)(Environment *env, const GcNode *source, const void *data, void **out);
  int (*linearize)(Environment *env, Problem *lp, void *data);
  int (*presolve)(Environment *env, Problem *lp, BoundPropagator *bp, void *data);
  int (*check)(Environment *env, const void *data, const double *x);
  int (*write_lp)(const void *data, const char *name, Environment *env, Problem *lp, void *line,
                  char *const *colnames);
};

// The table of a kind code, null for a code without one (0..5, and the kinds
// not built).
const GcHandlerTable *gc_handler_table(int32_t kind);

// The store of a problem (null when it has none), and the store made when
// missing: 1001 without memory, or the status of giving the problem column
// types; a store made by a failing call is discarded again.
GcStore *gc_store_of(const Problem *lp);
int gc_store_get(Environment *env, Problem *lp, GcStore **out);

// Adds one constraint of a store kind with an optional name. On failure the
// store is as before and the record stays with the caller. 1003 for a code
// outside 6..26 or one without a table.
int gc_add(Environment *env, Problem *lp, void *data, int32_t kind, const char *name);
int gc_link(Environment *env, Problem *lp, GcNode *node, int32_t kind, const char *name);
int gc_colref_add(GcColumnRefs *cols, const GcIndexList *buf, int32_t role, TickCounter *ticks);
void gc_apply_column_map(GcColumnRefs *cols, GcStore *store, TickCounter *ticks);
// Removes constraints begin..end of a kind (checked by the caller); the
// store goes when it empties.
void gc_remove_range(Environment *env, Problem *lp, int32_t kind, int32_t begin, int32_t end);
void gc_store_free(Environment *env, GcStore **store);
// Replaces the problem's store by a copy of source (none when null).
int gc_store_copy(Environment *env, Problem *lp, const GcStore *source);
// The copy a problem clone receives: the same without touching the clone's
// other records (no change event, no MIP record made).
int gc_store_clone(Environment *env, Problem *lp, const GcStore *source);
int64_t gc_total_count(Environment *env, const Problem *lp);
int64_t gc_column_refcount(const Problem *lp, int32_t column);
NameSet *gc_kind_names(const GcStore *store, int32_t kind);
char **gc_kind_name_array(const GcStore *store, int32_t kind);
// The constraints of a kind in the store (0 without a store).
int32_t gc_kind_count(const GcStore *store, int32_t kind);
// The record of constraint i of a kind (checked by the caller).
void *gc_kind_data(const GcStore *store, int32_t kind, int32_t i);

// Count of a kind code over the whole model (1, 2 columns, 3 rows, 4
// quadratic constraints, 5 sets, 6 and up the store).
int64_t gc_count_of_type(Environment *env, Problem *lp, const GcStore *store, int32_t kind);
// Deletion of begin..end of a kind (work of the exported deletion): 1003 for
// a code outside 1..26, 0 at once for end < begin.
int gc_api_delete_range(Environment *env, Problem *lp, int32_t kind, int32_t begin, int32_t end);
int gc_delete_range(Environment *env, Problem *lp, int32_t kind, int32_t begin, int32_t end);
// Deletion of the constraints of a kind whose flag is not 0 (codes 3 and 5
// through their owners; 4 deletes nothing). The flags are rewritten for
// store kinds: the new index of a kept constraint, -1 for a deleted one.
// 1002, 1009, 1023, 1004 (no flags), 1003 (code outside 1..26), 1200
// without a store.
int gc_delete_set(Environment *env, Problem *lp, int32_t kind, int32_t *flags);
// Independent copies of constraints begin..end of a store kind into out
// (freed through the kind's free operation); out[i - begin] is null where
// a copy failed. Codes 3 and 4 fetch nothing (0); 5 is read through the
// sets' own queries (1811). 1002, 1009, 1023, 1004, 1003, 1200.
int gc_get_constrs(Environment *env, Problem *lp, int32_t kind, void **out, int32_t begin, int32_t end);
// The name of constraint i of a store kind (null without names or out of
// range); renaming one gives an unnamed kind default names first.
const char *gc_get_name(Environment *env, Problem *lp, int32_t kind, int32_t i);
int gc_set_name(Environment *env, Problem *lp, int32_t kind, int32_t i, const char *name);
// Lower-cases 'C' in a copy of the column types for every continuous column
// a stored constraint names (what the priority order reads).
void gc_mark_continuous_refs(const GcStore *store, const Problem *lp, char *ctype);
void gc_free_names(Problem *lp);
// Finds a constraint of a kind by name: 0 and the index, 1219 without
// names, 1210 when not found.
int gc_find_by_name(Environment *env, Problem *lp, int32_t kind, const char *name, int32_t *index);

// Column hooks: columns were deleted (map: old -> new index or negative,
// old_count entries), columns were appended.
int gc_cols_deleted(Environment *env, Problem *lp, const int32_t *map, int32_t old_count);
void gc_refresh_columns(Environment *env, Problem *lp);

// Number of stored constraints that x violates (semi-continuous columns too).
int64_t gc_count_violations(Environment *env, Problem *lp, const double *x);
// Every stored constraint with a presolve operation registers with bound
// propagation.
int gc_presolve_all(Environment *env, BoundPropagator *bp, Problem *lp, TickCounter *ticks);
// Drops coefficients below tol in every expression and row buffer.
void gc_drop_small_coefs(GcStore *store, TickCounter *ticks, double tol);
