// Moving vectors, duals and linear forms between a problem and its presolved
// (reduced) problem, the caches that make those moves cheap, what presolve
// did to each row and column, protected columns, and the entry points that
// presolve a problem without solving it.
//
// Crushing maps original -> reduced, uncrushing reduced -> original. Both read
// the presolve record (presolve/driver/presolve.h): the column map (col_status) and
// row map (row_status), the postsolve stack (LP presolve) or the light value
// stack (MIP presolve), the objective sense factor and the method presolve ran
// for. Nothing here changes the record except its caches and the protected
// list of the problem.
//
// The extended column space: the original columns with the range columns
// (one per ranged row after the structural ones), then the columns presolve
// added to its working problem.
//
// Callers: the exported crush/uncrush/query functions (autosrc), the simplex
// drivers through crush_start (presolve/crush/crush_start.cpp), the model's
// presolve-aware edits (crush_form_original), the MIP search (forms, the
// parallel preparation).
#pragma once
#include <cstdint>

#include "model/problem.h"
#include "runtime/core.h"

struct PresolveData;
struct PostsolveRecord;
struct LightPostsolveRecord;

// Statuses of this module.
enum : int {
  CRUSH_REFUSED = 9015,
};

// Crush map codes besides the reduced index (>= 0).
enum : int32_t {
  CRUSH_AT_LOWER = -1,
  CRUSH_AT_UPPER = -2,
  CRUSH_FIXED_ELSEWHERE = -3,
  CRUSH_SUBSTITUTED = -4,
  CRUSH_LOST = -5,
  CRUSH_SELF_TERM = -8,
};

// A column's lower (or upper) bound in the caller's units, also when the
// problem is stored scaled.
inline double crush_user_bound(const Problem *lp, int32_t j, bool lower) {
  const LpData *d = lp->data;
  double b = lower ? d->lb[j] : d->ub[j];
  return lp_is_scaled(lp) && d->colscale ? b / d->colscale[j] : b;
}

// Value of the fixed-value cache for a column that is not fixed.
constexpr double CRUSH_NOT_FIXED = 1e75;

// The guards every crushing and uncrushing function applies, in this order,
// each where the flag asks for it: no presolve data (or no reduced problem)
// 1103, a MIP 1017, a continuous QP presolved for a method other than 1 or 2
// 1018, quadratic constraints 1031, the dual formed 1119.
enum : unsigned {
  CRUSH_NEED_REDUCED = 1u,
  CRUSH_GUARD_MIP = 2u,
  CRUSH_GUARD_QP = 4u,
  CRUSH_GUARD_QCP = 8u,
  CRUSH_GUARD_DUAL = 16u,
};
int crush_guard(const Problem *lp, unsigned checks);

// ---------------------------------------------------------------------------
// Caches: crush map, reverse column map, fixed values, record lists, slots.

// Borrowed pointers to the crush map and reverse column map (each built when
// asked for and absent). 0 or 1001.
int crush_get_maps(Problem *lp, int32_t **crush_map, int32_t **reverse_map, TickCounter *ticks);
int crush_map_build_lp(Problem *lp, int32_t *target, TickCounter *ticks);
int crush_map_build_mip(Problem *lp, int32_t *target, TickCounter *ticks);
// Values at which presolve fixed each removed column (1e75: not fixed), into
// out or, when out is null, into the record's fixed-value cache. The oldest
// fixing of a column decides. 1103 without presolve data, 1001.
int crush_fixed_column_values(Problem *lp, double *out, TickCounter *ticks);
// Record lists of the form operations: crush lists oldest first, uncrush lists
// newest first. 0 or 1001.
int presolve_crush_records_lp(PresolveData *pd, TickCounter *ticks);
int presolve_crush_records_mip(PresolveData *pd, TickCounter *ticks);
int presolve_uncrush_records_lp(PresolveData *pd, TickCounter *ticks);
int presolve_uncrush_records_mip(PresolveData *pd, TickCounter *ticks);
// Builds every cache and a zeroed dense vector for each of threads slots, so
// that worker threads only read the caches afterwards. 0 or 1001.
int presolve_prepare_parallel(Environment *env, Problem *lp, int32_t threads);

// ---------------------------------------------------------------------------
// Vectors and duals.

// x over the structural columns -> reduced x. 9015 (a quiet refusal) when the
// extended columns include columns neither original nor presolve's own.
int crush_x(Environment *env, Problem *lp, const double *x, double *reduced_x);
// Original row duals -> reduced row duals.
int crush_pi(Environment *env, Problem *lp, const double *pi, double *reduced_pi);
// Reduced row duals -> original row duals; x over the original columns for a
// problem with a quadratic objective, else null.
int uncrush_pi(Environment *env, Problem *lp, double *pi, const double *reduced_pi, const double *x);
// Reduced x -> the first min(length, n) values of the original columns
// (n with range columns). The older mapping is taken when the environment
// variable ZARNO_OLDSTYLE_UNCRUSH is exactly "yes" (read on every call).
int uncrush_x(Environment *env, Problem *lp, double *x, const double *reduced_x, int32_t length);
// Whether the older way back is asked for: the environment variable
// ZARNO_OLDSTYLE_UNCRUSH is exactly "yes" (read on every call). It maps the
// primal values only; duals are then not reported.
bool oldstyle_uncrush();
// The value stack of a MIP presolve undone on x (newest record first).
void uncrush_light_stack(const LightPostsolveRecord *head, double *x, TickCounter *ticks);
// Rules of the auxiliary columns of a private linearised copy (general
// constraints, semi-continuous columns). uncrush: x over the copy's columns
// onto the problem's. crush_sparse: a sparse point of the problem's
// structural columns extended by the rules to the columns they can compute
// from the given ones; the result (given and computed columns, increasing
// order) replaces the output arrays, which may be the input arrays and have
// room for every structural column of the copy; returns its length. marks
// (may be null) receives, per structural column of the copy, 1 for a given
// column, 2 for a computed one, else 0. Without a copy, its rules, a valid
// input or memory, the input is copied unchanged and its count returned.
int aux_rules_uncrush_x(Environment *env, Problem *lp, double *x);
int32_t aux_rules_crush_sparse(Environment *env, Problem *lp, int32_t count, const int32_t *ind_in,
                               const double *val_in, int32_t *ind_out, double *val_out, int32_t *marks);

// ---------------------------------------------------------------------------
// Linear forms (count, indices, coefficients, offset).

// With presolved_index set the output indices are reduced columns, otherwise
// the original columns that remain after substitution.
int crush_form(Environment *env, Problem *lp, int32_t count, const int32_t *ind, const double *val,
               int32_t *count_out, double *offset_out, int32_t *ind_out, double *val_out, int presolved_index);
int crush_form_original(Environment *env, Problem *lp, int32_t count, const int32_t *ind, const double *val,
                        int32_t *count_out, double *offset_out, int32_t *ind_out, double *val_out);
int uncrush_form(Environment *env, Problem *lp, int32_t count, const int32_t *ind, const double *val,
                 int32_t *count_out, double *offset_out, int32_t *ind_out, double *val_out);

// ---------------------------------------------------------------------------
// Queries and protected columns.

// Every output optional; all five absent gives 1004 (the _mip form skips that
// check). prestat: 0 never presolved, 1 reduced problem, 2 all removed.
int presolve_get_prestat(Environment *env, Problem *lp, int32_t *prestat, int32_t *col_status, int32_t *row_status,
                         int32_t *reduced_col_origin, int32_t *reduced_row_origin);
int presolve_get_prestat_mip(Environment *env, Problem *lp, int32_t *prestat, int32_t *col_status,
                             int32_t *row_status, int32_t *reduced_col_origin, int32_t *reduced_row_origin);
// Original column of a reduced column: itself below the structural count, a
// negative number for the extended columns, -1 without origin.
int32_t crush_get_orig_colind(Environment *env, Problem *lp, int32_t col, int *status);
int32_t crush_get_orig_rowind(Environment *env, Problem *lp, int32_t row, int *status);
void presolve_sos_map_get(Problem *lp, int32_t set, int32_t *out);
void presolve_sos_orig_index(Problem *lp, int32_t *out, int32_t set, TickCounter *ticks);
// Indices are always checked (range 1201, repetition 1222) before the
// current list is replaced, so a refused call keeps the old list.
int presolve_copy_protected(Environment *env, Problem *lp, int32_t count, const int32_t *cols);
int presolve_get_protected(Environment *env, Problem *lp, int32_t *count, int32_t *cols, int32_t space,
                           int32_t *surplus);

// ---------------------------------------------------------------------------
// Entry points.

// Presolves without optimizing: flush, unscale, then the LP presolve (a MIP
// answers 1811 until its presolve exists).
int presolve_presolve(Environment *env, Problem *lp, int32_t method);
// Whether a presolve status is a proof about the problem: infeasible,
// unbounded, or one of the two.
inline bool presolve_status_is_proof(int status) {
  return status == ZRVERR_PRESOLVE_INF_OR_UNBD || status == ZRVERR_PRESOLVE_INFEASIBLE ||
         status == ZRVERR_PRESOLVE_UNBOUNDED;
}
// The record's reduced problem, borrowed; null when none.
int presolve_get_redlp(Environment *env, Problem *lp, Problem **out);

// Cores of the exported functions: ZRVuncrushx passes the model's column
// count as the length; ZRVuncrushpi refuses a QP (1018), ZRVqpuncrushpi
// anything else (5004) and a missing x (1004); ZRVcrushform gives reduced
// column indices.
int uncrush_x_api(Environment *env, Problem *lp, double *x, const double *reduced_x);
int uncrush_pi_api(Environment *env, Problem *lp, double *pi, const double *reduced_pi);
int qpuncrush_pi_api(Environment *env, Problem *lp, double *pi, const double *reduced_pi, const double *x);
int crush_form_api(Environment *env, Problem *lp, int32_t count, const int32_t *ind, const double *val,
                   int32_t *count_out, double *offset_out, int32_t *ind_out, double *val_out);

// Carries a problem's start (basis, values or duals) into its reduced
// problem before the simplex runs on it (presolve/crush/crush_start.cpp).
int crush_start(Environment *env, Problem *lp, int32_t method);
