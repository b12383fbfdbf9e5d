// Storage of the quadratic constraints of a problem (model/qcdata.h): adding
// one in normal form, deleting ranges of them, following column deletions,
// copying and freeing the container, and the queries and names read from it.
//
// The container lives in the record of its owner attached to the problem;
// its existence makes the problem a QCP or MIQCP. Statuses: 0, 1001 without
// memory, 1200 for a range outside the constraints, 1201 for a column index
// outside the problem, 5012 for triplets that are not symmetric where the
// whole symmetric matrix is given, 6002 for a sense other than 'L' or 'G'.
#pragma once
#include <cstdint>

#include "model/qcdata.h"
#include "runtime/core.h"

struct Environment;
struct Problem;

constexpr int QC_STATUS_NOT_SYMMETRIC = 5012;
constexpr int QC_STATUS_BAD_SENSE = 6002;

// ---------------------------------------------------------------------------
// The container.

// The problem's container (null without one), for the owner's own files.
QuadConstrData *qc_data_of(const Problem *lp);
// Builds one constraint from the caller's arrays (copied), brings it to
// normal form and appends it to data with the given name (null: a default
// name once the container has names). check_symmetric: the triplets give the
// whole symmetric matrix, each off-diagonal pair twice with equal values
// (5012 otherwise). Indices must be non-negative (1201 otherwise: nothing
// appended); their upper bound is the caller's to check. On failure nothing
// is appended.
int qc_build_append(QuadConstrData *data, int check_symmetric, int32_t lin_count, int64_t quad_count, char sense,
                    const int32_t *lin_ind, double rhs, const double *lin_val, const int32_t *quad_row,
                    const int32_t *quad_col, const double *quad_val, const char *name, TickCounter *ticks);
// Gives the container a name set (default names for the constraints it
// holds) when it has none. 0 or 1001.
int qc_data_name_all(QuadConstrData *data);
// Frees the constraints from count on, with their names.
void qc_data_truncate(QuadConstrData *data, int32_t count, TickCounter *ticks);
// The largest number n of a name "q<n>" the constraints carry, their count
// when they have no names: default names after it repeat none of them.
int32_t qc_default_name_top(const QuadConstrData *data);
// Makes room for at least n constraints. 1001 keeps the old array.
int qc_data_reserve(QuadConstrData *data, int32_t n, TickCounter *ticks);
// A new empty container (null without memory).
QuadConstrData *qc_data_new();
// Frees the container and everything in it; *data becomes null.
void qc_data_free(QuadConstrData **data, TickCounter *ticks);
// *dst freed, then a copy of src (null src: *dst stays null). On failure *dst
// is null.
int qc_data_clone(QuadConstrData **dst, const QuadConstrData *src, TickCounter *ticks);
// A record with arrays for the given counts (all fields cleared, sense 'L',
// no factor). 1001 when an array cannot be had (the caller frees the rest).
int qc_init(QuadConstr *c, int32_t lin_count, int64_t quad_count);
// Brings a record to normal form in place: triplets in the lower triangle,
// sorted by column then row, equal pairs summed; linear duplicates summed
// into their first position. 0 or 1001.
int qc_normalize(QuadConstr *c, TickCounter *ticks);
// Frees one record and its arrays; *c becomes null.
void qc_free_one(QuadConstr **c, TickCounter *ticks);
// Frees the derived data of the factorization of the constraint's Q.
void qc_discard_derived(QuadConstr *c);

// Whether every constraint of the container suits a problem of n columns:
// each index in [0, n) (1201) and each sense 'L' or 'G' (6002); 0 when so.
int qc_check_columns(const QuadConstrData *data, int32_t n);

// Puts the container (taken; null allowed) on the problem in place of its
// own, raises the change event of the quadratic constraints and recomputes
// the problem type. 1001 (container freed) when the record cannot attach.
int qc_data_install(Environment *env, Problem *lp, QuadConstrData **data);
// Removes the problem's container (the problem type is recomputed).
void qc_data_drop(Environment *env, Problem *lp);
// Replaces dst's constraints by a copy of src's (none when src has none).
int qc_data_copy(Environment *env, Problem *dst, const Problem *src);

// ---------------------------------------------------------------------------
// The model operations.

// Adds one constraint to the problem (worker of the exported add): every
// index checked against the columns (1201, whatever the data check says),
// the sense 'L' or 'G' (6002), with the data check on the values (1225,
// 1233). A failure leaves the earlier constraints as they were.
int qc_add(Environment *env, Problem *lp, int32_t lin_count, int64_t quad_count, char sense, const int32_t *lin_ind,
           double rhs, const double *lin_val, const int32_t *quad_row, const int32_t *quad_col,
           const double *quad_val, const char *name);
// Deletes constraints begin..end (1200 unless 0 <= begin <= end < count);
// the container goes with the last constraint.
int qc_delete_range(Environment *env, Problem *lp, int32_t begin, int32_t end, int raise_event);
// Columns deleted: map[old] is the new index or negative. Linear entries and
// triplets of deleted columns go; the rest is renumbered in order.
void qc_delete_cols_map(QuadConstrData *data, const int32_t *map, int32_t old_count, TickCounter *ticks);
// Appends n linear terms (not merged) to constraint i; nothing for an i
// outside the constraints.
int qc_append_linear(Environment *env, Problem *lp, int32_t i, int32_t n, const int32_t *ind, const double *val);
// Switches constraint i off (counts and rhs taken out) and on again.
void qc_suspend(QuadConstrData *data, int32_t i, int32_t *lin_count, int64_t *quad_count, double *rhs);
void qc_resume(QuadConstrData *data, int32_t i, int32_t lin_count, int64_t quad_count, double rhs);

// ---------------------------------------------------------------------------
// Queries (the range of constraint indices is the caller's to check).

int qc_has_names(const Problem *lp);
// Activity of a constraint at x: linear part first, then the triplets.
double qc_activity_at(const QuadConstr *c, const double *x, TickCounter *ticks);
void qc_slack_at(const QuadConstr *c, const double *x, double *slack, TickCounter *ticks);
int qc_find_name(Environment *env, Problem *lp, const char *name, int32_t *index);
int qc_copy_name(Environment *env, Problem *lp, char *buf, int64_t space, int64_t *surplus, int32_t i);
int qc_get_names_range(Environment *env, Problem *lp, char **names, char *buf, int64_t space, int64_t *surplus,
                       int32_t begin, int32_t end);
// The name of constraint i, or its default "q<i+1>" in a buffer of the
// calling thread (valid until its next call).
const char *qc_get_name(Environment *env, const Problem *lp, int32_t i);
int qc_rename(Environment *env, Problem *lp, int32_t n, const int32_t *indices, const char *const *names);
int qc_delete_names(Environment *env, Problem *lp);
int qc_get_slack(Environment *env, Problem *lp, double *slack, int32_t begin, int32_t end);
int qc_slack_from_x(Environment *env, Problem *lp, const double *x, double *slack);
int qc_get_infeas(Environment *env, Problem *lp, const double *x, double *infeas, int32_t begin, int32_t end);
int qc_get_activity(Environment *env, Problem *lp, double *activity, int32_t begin, int32_t end);
// Smallest and largest non-zero magnitude with the constraint and the
// triplet (linear: the column; rhs: only the constraint); 1e75, 0 and -1
// when there is none. Each output only when given.
void qc_quad_coef_range(const Problem *lp, double *min_abs, int32_t *min_k, int32_t *min_row, int32_t *min_col,
                        double *max_abs, int32_t *max_k, int32_t *max_row, int32_t *max_col, TickCounter *ticks);
void qc_lin_coef_range(const Problem *lp, double *min_abs, int32_t *min_k, int32_t *min_col, double *max_abs,
                       int32_t *max_k, int32_t *max_col, TickCounter *ticks);
void qc_rhs_range(const Problem *lp, double *min_abs, int32_t *min_k, double *max_abs, int32_t *max_k,
                  TickCounter *ticks);
