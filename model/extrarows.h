// User cuts and lazy constraints: two sets of linear rows a problem carries
// beside its matrix. User cuts may be added to the relaxations of a MIP run;
// lazy constraints must hold in every solution and are added when violated.
// Both sets have the same layout and belong to the problem's model data.
#pragma once
#include <cstdint>

#include "model/problem.h"

// One set of rows. Row i holds the non-zeros row_starts[i] .. row_starts[i+1]-1
// in the order they were given. The arrays have no spare room: every append
// resizes them to exactly the new size. row_starts holds count + 1 entries;
// names, once present, hold exactly count names.
struct ExtraRowSet {
  int32_t count;
  double *rhs;
  char *sense;          // 'L', 'G' or 'E'
  int64_t *row_starts;
  int32_t *col_index;   // columns of the problem
  double *values;
  NameSet *names;       // absent until an append supplies names
};

// Default-name letters of the two sets.
constexpr int EXTRAROWS_USERCUT_LETTER = 'u';
constexpr int EXTRAROWS_LAZY_LETTER = 'l';

// An empty set (no arrays, no names); NULL with 1001 in *status.
ExtraRowSet *extrarows_create(int *status);
// Frees the arrays, the names and the record of a row set and clears *set.
void extrarows_destroy(ExtraRowSet **set);
// Right-hand sides below the tolerance in absolute value become 0;
// coefficients below it (and NaN coefficients) are removed.
void extrarows_cleanup(ExtraRowSet *rows, TickCounter *ticks, double eps);

// Number of rows (0 without a set or a valid problem).
int32_t usercut_count(const Problem *lp);
int32_t lazy_count(const Problem *lp);
// Remove the whole set; always 0. Freeing the lazy constraints also drops
// the solution data of the problem, whether it had any or not.
int usercut_free(Environment *env, Problem *lp);
int lazy_free(Environment *env, Problem *lp);

// Appends rows to the set in *slot, creating it when the slot is empty.
// ncols is the number of columns the indices may name. The caller's starts
// need not begin at 0: the non-zeros new_row_starts[0] .. new_nonzero_end-1
// are taken. A batch without rows or without non-zeros stores nothing.
// 0, a positive status, or a negative one already printed. On failure the
// set keeps its rows, and a set made by this call is removed again.
int extrarows_append(Environment *env, ExtraRowSet **slot, int letter, int32_t ncols, int32_t new_row_count,
                     int64_t new_nonzero_end, const double *rhs, const char *sense, const int64_t *new_row_starts,
                     const int32_t *new_col_index, const double *new_values, const char *const *new_row_names);

// Copies a whole model into the problem (chg_copylp) together with user cuts
// and lazy constraints built beside it beforehand (*cuts, *lazy; NULL for
// none). On success the sets replace the problem's own and the slots are
// cleared; on failure they are destroyed and the problem keeps its model.
int extrarows_copylp(Environment *env, Problem *lp, int32_t ncols, int32_t nrows, int32_t objsense, const double *obj,
                     const double *rhs, const char *sense, const int64_t *matbeg, const int32_t *matcnt,
                     const int32_t *matind, const double *matval, const double *lb, const double *ub,
                     const double *rngval, const char *const *colname, const char *const *rowname,
                     ExtraRowSet **cuts, ExtraRowSet **lazy);

// Appends rows to the problem's user cuts / lazy constraints (the workers of
// the exported add functions, which pass 64-bit starts).
int usercut_add(Environment *env, Problem *lp, int32_t new_row_count, int64_t new_nonzero_end, const double *rhs,
                const char *sense, const int64_t *new_row_starts, const int32_t *new_col_index,
                const double *new_values, const char *const *new_row_names);
int lazy_add(Environment *env, Problem *lp, int32_t new_row_count, int64_t new_nonzero_end, const double *rhs,
             const char *sense, const int64_t *new_row_starts, const int32_t *new_col_index,
             const double *new_values, const char *const *new_row_names);
// The lazy constraints of a problem carried into a problem made from it (its
// presolved problem), appended as lazy_add does but without the change
// event: the points that problem holds were made under those rows.
int lazy_add_carried(Environment *env, Problem *lp, int32_t new_row_count, int64_t new_nonzero_end, const double *rhs,
                     const char *sense, const int64_t *new_row_starts, const int32_t *new_col_index,
                     const double *new_values);

// The set's own arrays (no copy). *count is always written (0 without a set);
// *nonzeros only when the set exists; every other output only when given.
int usercut_get_arrays(const Problem *lp, int32_t *count, int64_t *nonzeros, double **rhs, char **sense,
                       int64_t **row_starts, int32_t **col_index, double **values);
int lazy_get_arrays(const Problem *lp, int32_t *count, int64_t *nonzeros, double **rhs, char **sense,
                    int64_t **row_starts, int32_t **col_index, double **values);

// Name `index` into a caller buffer in the interface encoding: 1200 for an
// index outside the set, 1219 without names, 1207 when the buffer is too
// short (a size of 0 asks for the size, given as a negative surplus).
int usercut_get_name(Environment *env, Problem *lp, char *buffer, int64_t buffer_size, int64_t *surplus,
                     int32_t index);
int lazy_get_name(Environment *env, Problem *lp, char *buffer, int64_t buffer_size, int64_t *surplus, int32_t index);

// Names begin..end into a caller store with a pointer per name (internal,
// UTF-8). 3003 for a problem that is not a MIP, 1219 without names, 1200 for
// a range outside the set.
int usercut_get_names(Environment *env, Problem *lp, char **names, char *store, int64_t store_size, int64_t *surplus,
                      int32_t begin, int32_t end);
int lazy_get_names(Environment *env, Problem *lp, char **names, char *store, int64_t store_size, int64_t *surplus,
                   int32_t begin, int32_t end);

// 1 when the problem is valid and its set has names.
int usercut_has_names(const Problem *lp);
int lazy_has_names(const Problem *lp);

// The exported getters of the whole sets: *kind receives 14, *count and
// *nonzeros the size (0 without a set), the pointers the set's own arrays.
int extrarows_export_get(Environment *env, Problem *lp, int lazy, int *kind, int64_t *count, int64_t *nonzeros,
                         double **rhs, char **sense, int64_t **row_starts, int32_t **col_index, double **values);

// Row routines: the sense of row i, and its activity at x minus its rhs.
char extrarows_row_sense(const ExtraRowSet *set, int32_t i);
double extrarows_row_violation(const ExtraRowSet *set, int32_t i, const double *x);

// 1 when x (one value per column of the problem) holds every lazy
// constraint of the problem within tol (absolute), also without any; rows
// of a sense other than 'L', 'G' and 'E' are not judged.
int lazy_rows_hold(const Problem *lp, const double *x, double tol);

// Smallest and largest non-zero absolute coefficient with their row and
// column (1e75 / 0 and -1 when there is none); each output only when given.
void extrarows_coef_range(const ExtraRowSet *set, double *min_value, int32_t *min_row, int32_t *min_col,
                          double *max_value, int32_t *max_row, int32_t *max_col, TickCounter *ticks);
// The same over the right-hand sides.
void extrarows_rhs_range(const ExtraRowSet *set, double *min_value, int32_t *min_row, double *max_value,
                         int32_t *max_row, TickCounter *ticks);

