// Entry and argument checks of the exported functions' implementations.
//
// Reporting convention: a check that prints its own message on the error
// channel returns the negative code (the boundary then returns its absolute
// value without printing again); a check that prints nothing returns the
// positive code. A NULL array means the argument was not given and passes.
#pragma once
#include <cstdint>

#include "runtime/core.h"

// Handle checks.
// 1 for a complete working environment (its general parameter block and
// self_check in place); the magic words are not looked at.
int env_is_valid(const Environment *env);
// The environment a problem handle belongs to, read from the handle's first
// two words (the problem's own address, then its environment); NULL for NULL
// or a pointer that is not a live problem.
Environment *problem_handle_env(const void *problem);
// 1002 for an invalid environment; 1806 when the problem belongs to another
// root environment; 1804 inside an informational callback; else 0.
int env_check(Environment *env, Problem *lp);
// The entry checks that look into a problem (env_check_lp_single,
// env_check_lp_query) are the model's: model/glue.h.

// Reports an index out of range at a position with the message of its kind
// ('c', 'r', 'n', 'a') and returns the negative code; another kind gives 1200
// without a message.
int util_report_index(Environment *env, int kind, int64_t position);

// 1 when lower <= begin and end < upper; otherwise prints 1205 and/or 1206
// under the routine's name and returns 0.
int util_check_begin_end(Environment *env, const char *routine, int64_t begin, int64_t end, int64_t lower,
                         int64_t upper);

// Array checks. Index kinds: 'c' columns, 'r' rows, 'n' nodes, 'a' arcs.
// Whether every value is finite (no NaN, no infinity); a null array is.
bool util_all_finite(int64_t n, const double *values);
int util_check_dbl_array(Environment *env, int64_t n, const double *values);
// As util_check_dbl_array with a narrower range: every value's magnitude
// must lie below limit (1233 names the range [-limit, limit]).
int util_check_dbl_array_below(Environment *env, int64_t n, const double *values, double limit);
// As util_check_dbl_array for NaN alone: infinities pass (bounds, where they
// mean "no bound").
int util_check_nan_array(Environment *env, int64_t n, const double *values);
// Begins that never decrease; else -1226 for the first entry below the one
// before it.
int util_check_ascending(Environment *env, int64_t k, const int64_t *begin);
// Every value within [low, high]: NaN gives -1225, a value outside -1233
// with the range in its message.
int util_check_dbl_range(Environment *env, int64_t n, const double *values, double low, double high);
int util_check_int_range(Environment *env, int64_t n, const int32_t *values, int32_t low, int32_t high);
int util_check_index_array(Environment *env, int kind, int64_t dim, int64_t n, const int32_t *indices);
int util_check_index_array_unique(Environment *env, int kind, int64_t dim, int64_t n, const int32_t *indices);
int util_check_bound_kinds(Environment *env, int64_t n, const char *kinds);
int util_check_ctypes(Environment *env, int64_t n, const char *types);
int util_check_senses(Environment *env, int64_t n, const char *senses);
int util_check_ranges_given(Environment *env, int64_t n, const char *senses, const double *ranges);
int util_check_sos_types(Environment *env, int64_t n, const char *types);
int util_check_priorities(Environment *env, int64_t n, const int32_t *priorities);
int util_check_directions(Environment *env, int64_t n, const int32_t *directions);
int util_check_basis_status(Environment *env, int64_t n, const int32_t *status);
// low < entry < high; for 'c' a negative entry is reported as a row.
int util_check_head_indices(Environment *env, int kind, int64_t low, int64_t high, int64_t n, const int32_t *head);
int util_check_sparse_matrix(Environment *env, int kind, int64_t dim, int64_t k, int64_t nnz, const int64_t *begin,
                             const int32_t *indices, const double *values);
// As util_check_sparse_matrix without the duplicate test.
int util_check_sparse_matrix_b(Environment *env, int kind, int64_t dim, int64_t k, int64_t nnz,
                               const int64_t *begin, const int32_t *indices, const double *values);
int util_check_sparse_matrix_cnt(Environment *env, int kind, int64_t dim, int64_t k, const int64_t *begin,
                                 const int32_t *counts, const int32_t *indices, const double *values);

// The layout of a matrix alone, without its values: what every copy of a
// matrix into a problem checks whatever the data-check setting says, because
// the storage and the meaning of the model rest on it. Begins ascending
// (-1226), first begin at 0 or later (1200), counts within [0, dim] (-1227)
// and vectors not overlapping (-1228) in the count form, the last begin
// within nnz (1200) in the begin form, indices within [0, dim) (negative code
// of the kind), no index twice within a vector (1222). The statuses and
// messages are those of the full checks above, which test the same layout
// first. Linear in the non-zeros when each vector's indices ascend; a vector
// that does not is sorted in a scratch copy.
int util_check_matrix_layout(Environment *env, int kind, int64_t dim, int64_t k, int64_t nnz, const int64_t *begin,
                             const int32_t *indices);
int util_check_matrix_layout_cnt(Environment *env, int kind, int64_t dim, int64_t k, const int64_t *begin,
                                 const int32_t *counts, const int32_t *indices);

// Groups of constraints (feasibility relaxation, conflict refinement):
// begins ascending, member types 1 to 9 (rows when types is NULL), every
// member within the count of its type and named once across all groups.
int util_check_constraint_groups(Environment *env, Problem *lp, int64_t g, int64_t m, const int64_t *begin,
                                 const int32_t *indices, const char *types);
// Number of constraints of a type (1 and 2: columns, 3: rows, 4: quadratic
// constraints, 5: SOS, 6 to 26: general-constraint kinds). The owner of the
// general constraints installs it; without it the model's own counts serve
// types 1 to 3 and the other types count 0.
extern int64_t (*util_constraint_count_hook)(Environment *env, Problem *lp, int type);
// The model's own counts; the model layer defines them (model/checks_lp.cpp)
// and installs the hook when the library starts.
int64_t util_model_constraint_count(Environment *env, Problem *lp, int type);
extern int64_t (*util_model_count_hook)(Environment *env, Problem *lp, int type);

// 0 for 1 or -1, else 1003.
int util_check_sign(int value);
// Stands for an array that needs no check: always 0.
int util_check_none(Environment *env, int64_t count, const void *array);
