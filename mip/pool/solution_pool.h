// The solution pool of a mixed-integer problem: the integer-feasible
// solutions a MIP run found, kept free of repeats, within the pool gaps and
// filters and within the capacity under a replacement policy.
//
// Three kinds of pool share one structure: the problem pool (mode 1) that the
// queries read, the run pool (mode 0) of a solve record, and the worker copy
// (mode 2) of a worker's record. The problem pool and the filter set hang on
// the owner problem through an attached record.
#pragma once
#include <cstdint>

#include "model/problem.h"
#include "runtime/mt/locks.h"

struct HashIndex;
struct NameSet;
struct PoolFilterSet;

enum : int32_t { POOL_MODE_RUN = 0, POOL_MODE_PROBLEM = 1, POOL_MODE_WORKER = 2 };

// Result codes of an offer (solnpool_add).
enum : int32_t {
  POOL_ADD_DUPLICATE = -1,
  POOL_ADD_NOTHING = -2,
  POOL_ADD_UNDECIDED = -3,
  POOL_ADD_ADDED = -4,
  POOL_ADD_FULL = -5,
  POOL_ADD_REJECTED = -6,
};

struct SolutionPool {
  int32_t mode;
  int32_t ncols;
  int32_t ndiscrete;
  char *coltypes;  // 'B', 'I', 'N', 'Z' (semi-continuous or set member), 'C'
  int32_t objsense;
  double epint;
  double epagap;
  double epgap;
  int32_t replace;
  uint64_t node_rand_state;
  uint64_t rand_state;
  int32_t outdated;
  int32_t running;
  int32_t proven;
  int32_t storage;
  int32_t count;
  double **solutions;  // ncols values then the objective in the problem's sense
  int32_t front_is_incumbent;
  double best;   // best objective times objsense
  double *mean;  // over the non-'C' columns; built on demand
  int32_t n_rejected;
  int32_t n_replaced;
  int32_t n_prior;
  NameSet *names;  // problem pool only
  HashIndex *hash;
  RwLock lock;
  PoolFilterSet *filters;  // the owner's filters, which run pools and worker copies apply
};

struct PoolFilter {
  int32_t kind;  // 1 diversity, 2 range
  int32_t count;
  int32_t *ind;
  double *first;   // weights (diversity, may be null) or coefficients (range)
  double *refval;  // diversity only
  double lower, upper;
};

struct PoolFilterSet {
  RwLock lock;
  int32_t ncols;
  char *coltypes;
  int32_t objsense;
  double epint;
  int32_t populate_phase;
  int32_t last_intensity;
  int32_t last_phase;
  int32_t phase_marker;
  int32_t count;
  int32_t capacity;
  PoolFilter **filters;
  NameSet *names;
  int32_t n_deleted;
};

// ---------------------------------------------------------------------------
// Pools: creation, release, levels, columns (solution_pool.cpp).
SolutionPool *solnpool_get(Problem *lp, int *status);
SolutionPool *solnpool_get_run_pool(Problem *lp, int *status, int flag);
int solnpool_get_or_create(SolutionPool **out, Environment *env, Problem *lp, int32_t mode);
int solnpool_create(SolutionPool **out, Environment *env, Problem *lp, int32_t mode);
void solnpool_free(Environment *env, SolutionPool **pool);
void solnpool_clear(Environment *env, SolutionPool *pool, PoolFilterSet *filters, int flag);
void solnpool_reset_counters(SolutionPool *pool);
int32_t solnpool_count(const SolutionPool *pool);
// The count under the pool's read lock, for a thread that may read while
// another adds (0 when the lock cannot be had).
int32_t solnpool_count_read(Environment *env, SolutionPool *pool);
int32_t solnpool_removed_count(const SolutionPool *pool);
int32_t solnpool_prior_count(const SolutionPool *pool);
int solnpool_is_empty(Problem *lp);
int solnpool_is_complete(Problem *lp);
// 1 when the pool of the problem's root problem exists and a populate run
// proved it complete (its search ended optimal), else 0.
int solnpool_populate_optimal(const Problem *lp);
void solnpool_mark_changed(Environment *env, Problem *lp, int level);
int solnpool_out_of_date_level(Problem *lp);
void solnpool_set_epint(SolutionPool *pool, double value);
void solnpool_set_epgap(SolutionPool *pool, double value);
void solnpool_set_epagap(SolutionPool *pool, double value);
int solnpool_refresh_columns(Environment *env, Problem *lp, int *done);
int solnpool_delete_columns(Environment *env, Problem *lp, int32_t first, int32_t last);
int solnpool_delete_column_set(Environment *env, Problem *lp, const int32_t *marks, const int32_t *newindex);
int solnpool_hash_solution(void *pool, const void *key, int32_t bucket_count);
int solnpool_same_solution(void *pool, const void *probe, const void *stored);
int solnpool_stub_zero(Environment *env, Problem *lp);
// The capacity parameter (-1 in sub-searches, which keep no pool).
int32_t solnpool_capacity(Environment *env);
// The owner's filter-set slot (made with create), null without problem.
PoolFilterSet **solnpool_filter_slot(Problem *lp, int create);
// A pool of mode 0 or 2 never linked anywhere (the solve record's own).
int solnpool_create_unlinked(SolutionPool **out, Environment *env, Problem *lp, int32_t mode);
// A worker copy made from its source pool alone.
int solnpool_copy_for_worker(Environment *env, SolutionPool *source, SolutionPool **out);
// Column classes of a problem into types (ncols bytes); the non-'C' count.
int32_t solnpool_build_coltypes(const Problem *lp, char *types);
// Rebuilds the column classes and the mean of a pool from its owner.
int solnpool_rebuild_classes(Problem *lp, SolutionPool *pool);

// ---------------------------------------------------------------------------
// Offers, deletion and storage (pool_members.cpp).
int solnpool_add(Environment *env, Problem *lp, SolutionPool *pool, const double *x, int presolved, int incumbent,
                 double objective, int32_t *result);
// The offer itself, for a candidate already in the pool's columns and the
// problem's sense, filtered by filters (may be null).
int solnpool_offer(Environment *env, PoolFilterSet *filters, SolutionPool *pool, const double *x, double v,
                   int incumbent, int32_t *result);
int solnpool_add_solution(Environment *env, Problem *lp, SolutionPool *pool, const double *x, int presolved,
                          int32_t *result, double objective);
int solnpool_resize(Environment *env, SolutionPool *pool, PoolFilterSet *filters, int32_t slots, int exact);
void solnpool_delete_range(SolutionPool *pool, PoolFilterSet *filters, int32_t first, int32_t last, int flag,
                           TickCounter *ticks);
void solnpool_delete_range_locked(Environment *env, SolutionPool *pool, PoolFilterSet *filters, int32_t first,
                                  int32_t last, int flag);
int32_t solnpool_pick_diverse_victim(Environment *env, SolutionPool *pool, const double *x, int incumbent);
int solnpool_mean_vector(SolutionPool *pool, TickCounter *ticks);
int solnpool_enforce_capacity(SolutionPool *pool, PoolFilterSet *filters, Environment *env);
// Whether every filter of the set accepts x (objective v).
int solnpool_filters_accept(const PoolFilterSet *filters, const double *x, double v);

// ---------------------------------------------------------------------------
// Filters (pool_filters.cpp).
PoolFilterSet *solnpool_get_filters(Problem *lp, int *status);
int solnpool_filters_get_or_create(PoolFilterSet **out, Environment *env, Problem *lp);
void solnpool_filters_free(Environment *env, PoolFilterSet **set);
int solnpool_filter_append(Environment *env, PoolFilterSet *set, PoolFilter *filter, const char *name);
PoolFilter *solnpool_div_filter_new(int32_t count, const int32_t *ind, const double *weight, const double *refval,
                                    int *status, TickCounter *ticks, double lower, double upper);
void solnpool_filter_release(PoolFilter **filter);
int solnpool_filter_flags(Problem *lp);
int solnpool_phase_marker_is_2(Problem *lp);
void solnpool_filters_reset_state(PoolFilterSet *set);
void solnpool_filters_set_epint(PoolFilterSet *set, double value);
int32_t solnpool_num_filters_of(const PoolFilterSet *set);
int solnpool_filters_have_names(Problem *lp);
const char *solnpool_filter_name(Environment *env, Problem *lp, int32_t index);
// Filters adapted to deleted columns: map[old] is the new index or negative.
void solnpool_filters_delete_columns(Environment *env, PoolFilterSet *set, const int32_t *map, int32_t old_count);

// Bodies of the exported filter functions.
int solnpool_add_div_filter(Environment *env, Problem *lp, int32_t count, const int32_t *ind, const double *weight,
                            const double *refval, double lower, double upper, const char *name);
int solnpool_add_rng_filter(Environment *env, Problem *lp, int32_t count, const int32_t *ind, const double *coef,
                            const char *name, double lower, double upper);
int solnpool_del_filters(Environment *env, Problem *lp, int32_t first, int32_t last);
int solnpool_del_filter_set(Environment *env, Problem *lp, int32_t *flags);
int solnpool_num_filters(Environment *env, Problem *lp, int *status);
int solnpool_get_filter_type(Environment *env, Problem *lp, int32_t *kind, int32_t index);
int solnpool_get_div_filter(Environment *env, Problem *lp, double *lower, double *upper, int32_t *count,
                            int32_t *ind, double *weight, double *refval, int32_t space, int32_t *surplus,
                            int32_t index);
int solnpool_get_rng_filter(Environment *env, Problem *lp, double *lower, double *upper, int32_t *count,
                            int32_t *ind, double *coef, int32_t space, int32_t *surplus, int32_t index);
int solnpool_get_filter(Environment *env, Problem *lp, int32_t *kind, double *lower, double *upper, int32_t *count,
                        int32_t *ind, double *first, double *refval, int32_t space, int32_t *surplus, int32_t index);
int solnpool_get_filter_name(Environment *env, Problem *lp, char *buf, int64_t space, int64_t *surplus,
                             int32_t index);
int solnpool_get_filter_index(Environment *env, Problem *lp, const char *name, int32_t *index);

// ---------------------------------------------------------------------------
// Queries and deletion (pool_queries.cpp).
int solnpool_num_solns(Environment *env, Problem *lp, int *status);
int solnpool_get_num_replaced(Environment *env, Problem *lp, int *status);
int solnpool_get_mean_objval(Environment *env, Problem *lp, double *mean);
int solnpool_get_objval(Environment *env, Problem *lp, int32_t index, double *value);
int solnpool_get_x(Environment *env, Problem *lp, int32_t index, double *x, int32_t begin, int32_t end);
// ZRVgetsolnpoolx as a host sees it: columns an elimination took out of
// the problem take the values of its rules.
int solnpool_user_x(Environment *env, Problem *lp, int32_t index, double *x, int32_t begin, int32_t end);
int solnpool_get_slack(Environment *env, Problem *lp, int32_t index, double *slack, int32_t begin, int32_t end);
int solnpool_get_qconstr_slack(Environment *env, Problem *lp, int32_t index, double *slack, int32_t begin,
                               int32_t end);
int solnpool_get_soln_name_copy(Environment *env, Problem *lp, char *buf, int64_t space, int64_t *surplus,
                                int32_t index);
int solnpool_get_soln_index(Environment *env, Problem *lp, const char *name, int32_t *index);
int solnpool_del_solns(Environment *env, Problem *lp, int32_t begin, int32_t end);
int solnpool_del_soln_set(Environment *env, Problem *lp, int32_t *flags);
int solnpool_get_soln_x(Environment *env, SolutionPool *pool, int32_t index, double *x, double *objective);
int solnpool_order_by_objective(SolutionPool *pool, int32_t n, int32_t *order, TickCounter *ticks);
const char *solnpool_get_soln_name(Environment *env, Problem *lp, int32_t index);
int solnpool_has_soln_names(Problem *lp);

// ---------------------------------------------------------------------------
// Flows between pools in a MIP run (pool_transfer.cpp).
int solnpool_seed_run_pool(Environment *env, Problem *lp, SolutionPool *run);
int solnpool_create_worker_copy(Environment *env, Problem *lp, SolutionPool **out, SolutionPool *source);
int solnpool_merge_into(Environment *env, Problem *lp, SolutionPool *target, SolutionPool *source);
int solnpool_merge_run_pool(Environment *env, Problem *lp, int flag);
// The members of the run pool of lp's reduced problem (the presolved copy
// searched for lp), mapped to lp's columns and offered to lp's run pool
// (its problem pool when lp has no solve record with one) under lp's
// filters and gaps; the members that do not hold on lp are not offered.
// Called before the reduced problem is replaced (a new presolve) or
// released, so that the solutions of its search are not lost. The source is
// emptied and its counts of refused and replaced solutions move with its
// members; its prior count becomes the target's total. Nothing without a
// reduced problem or with an empty source; the first failing mapping,
// check or offer is returned (members already moved stay moved).
int solnpool_carry_reduced_run_pool(Environment *env, Problem *lp);
int solnpool_add_incumbent(Environment *env, Problem *lp, SolutionPool *pool);
void solnpool_drop_front_incumbent(Environment *env, SolutionPool *pool, PoolFilterSet *filters);

// The pool steps of a MIP optimization: before the solve record is set up,
// after it is set up, and at the end (once per begin).
struct PoolRunSteps {
  int begun;
  int old_level;
  int refreshed;
};
int solnpool_run_begin(Environment *env, Problem *lp, PoolRunSteps *steps);
int solnpool_run_started(Environment *env, Problem *lp, PoolRunSteps *steps);
int solnpool_run_end(Environment *env, Problem *lp, PoolRunSteps *steps, int intensity);
