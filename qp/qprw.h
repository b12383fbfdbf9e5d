// The quadratic objective in model files: the column form the text readers
// build from their triplets, the symmetry test they run before a model
// reaches the problem, and the quadratic section of the binary problem file.
// Every value here is a user value (Q itself, the objective being x'Qx / 2).
#pragma once
#include <cstdint>

struct Asn1Context;
struct Environment;
struct Problem;
struct QuadConstrData;

// Puts ntrip triplets (rows[k], cols[k], vals[k]) into column order over
// ncols columns in place: column j then holds cnt[j] entries from beg[j] on
// in rows and vals, rows ascending. work holds one int64 per column (the next
// free place of each column while the entries move). With merge set, entries
// of a column with the same row are summed into the first and the column
// closes up (its start stays; counts shrink). Without it the first such pair
// is reported: 1 and *dup_col, *dup_row; 0 otherwise. Every row and column
// index must lie in [0, ncols).
int qp_triplets_to_columns(int64_t ntrip, int32_t ncols, int64_t *beg, int32_t *cnt, int32_t *rows, double *vals,
                           int32_t *cols, int64_t *work, bool merge, int32_t *dup_col, int32_t *dup_row);

// Whether the column form over n columns (any row order) is exactly
// symmetric once its zero entries are dropped: each non-zero (i, j) has a
// mirror (j, i) of the same value, no row is twice in a column, no value is
// NaN. 0 symmetric, 1 not, 1001 without memory.
int qp_columns_symmetric(int32_t n, const int64_t *beg, const int32_t *cnt, const int32_t *ind, const double *val);

// The quadratic objective of a problem as plain column arrays over its n
// structural columns in user values (a scaled problem's Q unscaled, a
// diagonal Q given one entry per non-zero diagonal value), rows ascending as
// stored. present is 0 for a problem without Q; a Q without entries is
// present with nnz 0. qp_view_free releases the arrays.
struct QpColumnsView {
  int present;
  int32_t n;
  int64_t nnz;
  int64_t *beg;
  int32_t *cnt;
  int32_t *ind;
  double *val;
};
int qp_view_from_problem(const Problem *lp, QpColumnsView *v);
void qp_view_free(QpColumnsView *v);

// The quadratic section of the binary problem file, as read: the objective
// element in general (starts, counts, rows, values of h slots over N
// columns) or separable form (N diagonal values).
struct QpSavImage {
  int present;      // the section held an objective element that was read
  int general;
  int64_t h;
  int32_t N;
  int64_t *beg;
  int32_t *cnt;
  int32_t *ind;
  double *val;
  QuadConstrData *qc;  // the quadratic constraints of the file, or nullptr
};
void qp_sav_image_free(QpSavImage *im);

// Writes the quadratic section when the problem has a quadratic objective
// or quadratic constraints (their container, even an empty one); nothing
// otherwise. Values in user units; the problem is not changed.
// 0 or the codec's status (1001 without memory).
int qp_sav_write(Asn1Context *c, const Problem *lp, int32_t storage_cols);
// Reads the quadratic section (it must be the next element), the quadratic
// constraints into a container of their own. A negative count or column count skips the element, which counts
// as additional data.
int qp_sav_read(Asn1Context *c, QpSavImage *im);
// The checks of the data read against the model the file holds: N the
// file's storage columns, 0 <= start, start + count <= h, rows of the n
// model columns in [0, n), the storage columns past n empty, the separable
// form with N values; 1564 otherwise; constraint indices in [0, n) (1561)
// and senses 'L' or 'G' (6002). Then the symmetry of a general Q
// (-5012 printed, objective) whatever the data-check setting, so that a file
// that cannot load is refused before the problem is touched.
int qp_sav_check(Environment *env, const QpSavImage *im, int32_t n, int64_t storage_cols);
// Loads the image into the problem, whose first n columns are the file's.
// The constraints move from the image to the problem.
int qp_sav_install(Environment *env, Problem *lp, QpSavImage *im, int32_t n);

// Loads column arrays over the problem's n columns (user values) as its
// quadratic objective.
int qp_load_columns(Environment *env, Problem *lp, const int64_t *beg, const int32_t *cnt, const int32_t *ind,
                    const double *val);
// Prints error 5012 for the objective; returns -5012.
int qp_report_asymmetric(Environment *env);
