// The MIP part of a problem: the MipData record hung on the problem and the
// priority order it keeps. Records of the MIP run itself (solve state,
// control record, column classes, MIP starts, symmetry data) belong to the
// search and are only carried and released here. The column types and the
// special ordered sets are model data (model/mipparts.h).
#pragma once
#include <cstdint>
#include <pthread.h>

#include "mip/data/column_classes.h"
#include "model/mipparts.h"

struct MipSolveRecord;
struct MipControl;
struct ColumnClasses;
struct MipStartSet;
struct SymmPatternSet;

// Branching priority order of a problem: listed columns with an optional
// priority and preferred direction (-1 down, 0 none, 1 up) each.
struct PriorityOrder {
  int32_t count;
  int32_t *columns;
  int32_t *priorities;  // null: none given
  int32_t *directions;  // null: none given
};

struct MipData {
  MipSolveRecord *solve;
  MipControl *control;
  ColumnClasses *col_classes;
  PriorityOrder *order;
  MipStartSet *starts;
  int32_t thread_count;
  pthread_mutex_t mutex;
  pthread_mutex_t *own_mutex;     // &mutex once initialised
  pthread_mutex_t *parent_mutex;  // set while sharing the parent's symmetry data
  int32_t sharers;
  SymmPatternSet *symmetry;
  SymmPatternSet *symmetry_view;
};

// ---------------------------------------------------------------------------
// The record.
int mipdata_create(Environment *env, Problem *lp);
int mipdata_create_clone(Environment *env, MipData **out);
// Gives a worker copy a share of its parent's symmetry data: under the
// parent's mutex the parent's sharer count rises by one and the copy points
// at the parent's record and mutex. Without symmetry data the copy gets
// none. The copy gives its share back through mipdata_release_symmetry.
void mipdata_share_symmetry(MipData *parent, MipData *copy);
void mipdata_release_symmetry(MipData *mip);
void mipdata_replace_symmetry(MipData *mip, SymmPatternSet *symmetry);
void mipdata_free(Environment *env, Problem *lp);
void mipdata_solve_state_free(Environment *env, Problem *lp);
void mipdata_release_shared_mutex(MipData *mip);
// Column deletion: the priority order drops deleted columns and renumbers the
// rest (map: old column -> new index, negative when deleted).
void mipdata_del_cols(Problem *lp, int32_t first, int32_t last, const int32_t *map, TickCounter *ticks);

// ---------------------------------------------------------------------------
// Priority order.
int mipdata_copy_order(Environment *env, Problem *lp, int32_t count, const int32_t *columns,
                       const int32_t *priorities, const int32_t *directions);
int mipdata_order_create_empty(PriorityOrder **out);
void mipdata_order_free(PriorityOrder **order);
int mipdata_get_order(Environment *env, Problem *lp, int32_t *count, int32_t *columns, int32_t *priorities,
                      int32_t *directions, int32_t space, int32_t *surplus);
int mip_gen_priority_order(Environment *env, Problem *lp, int type, int32_t *count, int32_t **columns,
                           int32_t **priorities, int32_t **directions);
