// The MIP part of a problem: the MipData record hung on the problem, the
// column types and the special ordered sets kept in its LpData, and the
// priority order. Records of the MIP run itself (solve state, control record,
// column classes, MIP starts, symmetry data) belong to the search and are
// only carried and released here. The set store's layout and the operations
// the problem object calls itself are declared with the model
// (model/neighbours.h).
#pragma once
#include <cstdint>
#include <pthread.h>

#include "model/neighbours.h"

struct MipSolveRecord;
struct MipControl;
struct ColumnClasses;
struct MipStartSet;
struct SymmetryRecord;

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
  SymmetryRecord *symmetry;
  SymmetryRecord *symmetry_view;
};

// ---------------------------------------------------------------------------
// The record.
int mipdata_create(Environment *env, Problem *lp);
int mipdata_create_clone(Environment *env, MipData **out);
void mipdata_release_symmetry(MipData *mip);
void mipdata_replace_symmetry(MipData *mip, SymmetryRecord *symmetry);

// Column types and their counts.
int mipdata_chg_ctype(Environment *env, Problem *lp, int32_t count, const int32_t *indices, const char *types);
int mipdata_copy_ctype(Environment *env, Problem *lp, const char *types);
int mipdata_get_ctype(Environment *env, Problem *lp, char *types, int32_t begin, int32_t end);
int32_t mipdata_num_int(Environment *env, Problem *lp);
int32_t mipdata_num_bin(Environment *env, Problem *lp);
int32_t mipdata_num_semicont(Environment *env, Problem *lp);
int32_t mipdata_num_semiint(Environment *env, Problem *lp);

// ---------------------------------------------------------------------------
// The SOS store. The set-adding operations take 64-bit begins that need not
// start at 0: the members of the sets are those from begins[0] up to the
// member count.
int mipdata_store_sos(Environment *env, Problem *lp, int32_t nsets, int64_t nmembers, const char *types,
                      const int64_t *begins, const int32_t *members, const double *weights,
                      const char *const *names);
int mipdata_add_sos(Environment *env, Problem *lp, int32_t nsets, int64_t nmembers, const char *types,
                    const int64_t *begins, const int32_t *members, const double *weights,
                    const char *const *names);
int mipdata_add_sos_internal(Environment *env, Problem *lp, int32_t nsets, int64_t nmembers, const char *types,
                             const int64_t *begins, const int32_t *members, const double *weights,
                             const char *const *names);
int mipdata_del_sos_range(Environment *env, Problem *lp, int32_t first, int32_t last);
int mipdata_del_sos_set(Environment *env, Problem *lp, int32_t *flags);
int mipdata_chg_sos_name(Environment *env, Problem *lp, int32_t n, const int32_t *indices,
                         const char *const *names);
void mipdata_mark_sos_columns(char *ctype_copy, const SosStore *store, TickCounter *ticks);
// Checks sets before they are stored, so that a caller that must not change
// the problem on failure (reading a model file) can refuse them first: bad
// arguments, members outside 0..ncols-1, type letters, equal weights.
int mipdata_check_sos(Environment *env, int32_t ncols, int32_t nsets, int64_t nmembers, const char *types,
                      const int64_t *begins, const int32_t *members, const double *weights);

// Queries.
int32_t mipdata_sos_count(Environment *env, Problem *lp);
int32_t mipdata_sos_count_checked(Environment *env, Problem *lp);
int mipdata_get_sos(Environment *env, Problem *lp, int64_t *nmembers, char *types, int64_t *begins,
                    int32_t *members, double *weights, int64_t space, int64_t *surplus, int32_t begin,
                    int32_t end);
int mipdata_get_sosinfeas(Environment *env, Problem *lp, const double *x, double *infeas, int32_t begin,
                          int32_t end);
int mipdata_get_sos_names(Environment *env, Problem *lp, char **names, char *store, int64_t storesize,
                          int64_t *surplus, int32_t begin, int32_t end);
int mipdata_get_sosindex(Environment *env, Problem *lp, const char *name, int32_t *index);
int mipdata_has_sos_names(const Problem *lp);
int64_t mipdata_sos_name_maxlen(const Problem *lp, int32_t begin, int32_t end);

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
