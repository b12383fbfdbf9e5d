// Forms of the indefinite solver's matrix record: the row-wise copy of the
// constraint matrix of the augmented form, the block form (the matrix
// scattered once into one dense block per supernode, from which the fronts of
// later factorizations are copied), and the product with K in double
// precision.
#include <cstring>

#include "barrier/indefinite/indefinite_solver.h"
#include "barrier/indefinite/standalone_interface.h"
#include "model/problem.h"

// Transposes the column-wise constraint matrix into row-wise arrays, lays the matrix out as one
// dense column-major block per supernode, and multiplies a vector by K. The forms hang off the
// solver's matrix record: the row-wise copy is attached only once complete, while the block form
// is attached before its values are scattered. Failures come back as a nonzero status, and
// temporary arrays are released on each path. The row-wise copy needs a matrix with a source
// problem; the block form also takes one that has only a column form.
int indef_matrix_rowwise(IndefMatrix *m, TickCounter *tc) {
  m->arow_start = nullptr;
  m->arow_index = nullptr;
  m->arow_value = nullptr;
  const LpData *d = m->source->data;
  const int32_t rows = d->nrows, cols = d->ncols_total;
  if (rows == 0) return 0;
  auto *start = static_cast<int64_t *>(mem_calloc(static_cast<uint64_t>(rows) + 1, sizeof(int64_t)));
  if (!start) return ZRVERR_NO_MEMORY;
  for (int32_t j = 0; j < cols; ++j)
    for (int64_t k = d->matbeg[j]; k < d->matend[j]; ++k) ++start[d->matind[k] + 1];
  // Counts were stored one slot up, so the running sum turns them into row starts: counts 2, 0, 3
  // give 0, 2, 2, 5.
  for (int32_t r = 0; r < rows; ++r) start[r + 1] += start[r];
  const uint64_t total = static_cast<uint64_t>(start[rows]);
  auto *index = static_cast<int32_t *>(mem_alloc((total ? total : 1) * sizeof(int32_t)));
  auto *value = static_cast<double *>(mem_alloc((total ? total : 1) * sizeof(double)));
  if (!index || !value) {
    mem_free(&start);
    mem_free(&index);
    mem_free(&value);
    return ZRVERR_NO_MEMORY;
  }
  // Columns in ascending order: each row lists its columns ascending. start[r]
  // serves as the fill pointer and ends at the start of row r + 1.
  for (int32_t j = 0; j < cols; ++j)
    for (int64_t k = d->matbeg[j]; k < d->matend[j]; ++k) {
      const int64_t at = start[d->matind[k]]++;
      index[at] = j;
      value[at] = d->matval[k];
    }
  // Filling moved each start to its row's end, so 0, 2, 2, 5 became 2, 2, 5, 5. Shifting from the
  // top down restores the starts; going upward would copy one value over all of them.
  for (int32_t r = rows; r > 0; --r) start[r] = start[r - 1];
  start[0] = 0;
  tick_add(tc, 2 * total + static_cast<uint64_t>(rows) + static_cast<uint64_t>(cols));
  m->arow_start = start;
  m->arow_index = index;
  m->arow_value = value;
  return 0;
}

namespace {

// The arrays of the block form all lie inside base, so these two frees release everything. The
// base goes first because it is reached through the record.
void release_blocks(IndefMatrix *m) {
  if (!m->blocks) return;
  mem_free(&m->blocks->base);
  mem_free(&m->blocks);
}

}  // namespace

// Sizes all blocks first, carves them from one allocation, then fills them supernode by supernode.
// The previous block form is released before anything can fail, so an error does not keep it.
int indef_assemble_blocks(IndefSolver *s, TickCounter *tc) {
  IndefMatrix *m = s->matrix;
  release_blocks(m);
  const int32_t N = s->n, S = s->nsuper;
  int64_t int_total = 0, dbl_total = 0;
  for (int32_t k = 0; k < S; ++k) {
    const IndefSupernode *sn = s->supernodes[k];
    int64_t cells = 0;
    // A supernode with 5 rows and 2 columns needs 10 values and 5 indices: 2 for its own columns,
    // 3 for the rows below.
    if (__builtin_mul_overflow(static_cast<int64_t>(sn->nrows), static_cast<int64_t>(sn->ncols), &cells) ||
        __builtin_add_overflow(int_total, static_cast<int64_t>(sn->nrows), &int_total) ||
        __builtin_add_overflow(dbl_total, cells, &dbl_total))
      return ZRVERR_NO_MEMORY;
  }
  auto *bm = static_cast<IndefBlockMatrix *>(mem_calloc(1, sizeof(IndefBlockMatrix)));
  if (!bm) return ZRVERR_NO_MEMORY;
  uint64_t bytes = 0;
  const uint64_t n = static_cast<uint64_t>(N), ns = static_cast<uint64_t>(S);
  // The size and count pairs must match the carve calls below in order and type, or the last
  // arrays would run past the allocation.
  if (!mem_sizeof_arrays(&bytes, 8, sizeof(double), static_cast<uint64_t>(dbl_total), sizeof(double *), ns,
                         sizeof(int32_t *), ns, sizeof(int32_t *), ns, sizeof(int32_t), n, sizeof(int32_t), ns,
                         sizeof(int32_t), ns, sizeof(int32_t), static_cast<uint64_t>(int_total)) ||
      !(bm->base = mem_calloc(1, bytes ? bytes : 1))) {
    mem_free(&bm);
    return ZRVERR_NO_MEMORY;
  }
  // Carve the arrays in the order they were sized, each rounded to 16 bytes.
  auto *cursor = static_cast<char *>(bm->base);
  auto carve = [&cursor](uint64_t size, uint64_t count) {
    void *at = cursor;
    // Five int32_t take 20 bytes and advance the cursor by 32, so the next array keeps the
    // alignment of the base.
    cursor += (size * count + 15) / 16 * 16;
    return at;
  };
  bm->dbl_pool = static_cast<double *>(carve(sizeof(double), static_cast<uint64_t>(dbl_total)));
  bm->block_values = static_cast<double **>(carve(sizeof(double *), ns));
  bm->block_rows = static_cast<int32_t **>(carve(sizeof(int32_t *), ns));
  bm->block_cols = static_cast<int32_t **>(carve(sizeof(int32_t *), ns));
  bm->col_block = static_cast<int32_t *>(carve(sizeof(int32_t), n));
  bm->block_ncols = static_cast<int32_t *>(carve(sizeof(int32_t), ns));
  bm->block_nrows = static_cast<int32_t *>(carve(sizeof(int32_t), ns));
  bm->int_pool = static_cast<int32_t *>(carve(sizeof(int32_t), static_cast<uint64_t>(int_total)));
  bm->n = N;
  bm->nsuper = S;
  bm->use_q = s->use_q;
  int32_t *ints = bm->int_pool;
  double *dbls = bm->dbl_pool;
  int32_t column = 0;
  for (int32_t k = 0; k < S; ++k) {
    const IndefSupernode *sn = s->supernodes[k];
    const int32_t c = sn->ncols, ld = sn->nrows;
    bm->block_ncols[k] = c;
    bm->block_nrows[k] = ld;
    bm->block_cols[k] = ints;
    // Column and row indices share one run of ld entries, in the same order as the local rows of
    // the dense block.
    bm->block_rows[k] = ints + c;
    bm->block_values[k] = dbls;
    for (int32_t j = 0; j < c; ++j) {
      // Columns are numbered consecutively across supernodes: widths 2 and 3 own columns 0-1 and
      // 2-4.
      ints[j] = column;
      if (column < N) bm->col_block[column] = k;
      ++column;
    }
    if (ld > c) memcpy(ints + c, sn->rows, static_cast<size_t>(ld - c) * sizeof(int32_t));
    ints += ld;
    dbls += static_cast<int64_t>(ld) * c;
  }
  // Attached before the scatter so that the failure path below can free it through the matrix
  // record.
  m->blocks = bm;

  // Scatter every supernode's columns through a map from the caller's index
  // to the local row.
  const int32_t *input = m->source ? m->position_map : m->colform ? m->colform->to_input : nullptr;
  auto *map = static_cast<int32_t *>(mem_alloc((n ? n : 1) * sizeof(int32_t)));
  if (!map || !input) {
    mem_free(&map);
    release_blocks(m);
    return ZRVERR_NO_MEMORY;
  }
  for (int32_t i = 0; i < N; ++i) map[i] = -1;
  for (int32_t k = 0; k < S; ++k) {
    const int32_t c = bm->block_ncols[k], ld = bm->block_nrows[k];
    const int32_t *cols = bm->block_cols[k], *rows = bm->block_rows[k];
    // All rows are mapped before the first scatter, since an entry may fall in any of them. With c
    // = 2 and ld = 5, own columns get local rows 0-1 and the rows below get 2-4.
    for (int32_t j = 0; j < c; ++j) map[input[cols[j]]] = j;
    for (int32_t j = 0; j < ld - c; ++j) map[input[rows[j]]] = c + j;
    for (int32_t j = 0; j < c; ++j)
      indef_scatter_column(m, bm->block_values[k] + static_cast<int64_t>(j) * ld, input[cols[j]], map, bm->use_q,
                           tc);
    // Resetting just the entries this supernode set keeps stale rows from the next one without
    // clearing all N each time.
    for (int32_t j = 0; j < c; ++j) map[input[cols[j]]] = -1;
    for (int32_t j = 0; j < ld - c; ++j) map[input[rows[j]]] = -1;
  }
  mem_free(&map);
  return 0;
}

// Accumulates in long double and rounds each component once at the end. On failure y is left
// untouched, and as the sums have their own array, y may be the same array as x.
int indef_matrix_multiply(Environment *env, IndefSolver *s, const double *x, double *y, TickCounter *tc) {
  const int32_t N = s->n;
  auto *acc = static_cast<long double *>(mem_alloc(static_cast<uint64_t>(N ? N : 1) * sizeof(long double)));
  if (!acc) return ZRVERR_NO_MEMORY;
  const int st = indef_matrix_multiply_ext(env, s->matrix, x, acc, s->use_q, tc);
  if (!st)
    for (int32_t i = 0; i < N; ++i) y[i] = static_cast<double>(acc[i]);
  mem_free(&acc);
  return st;
}
