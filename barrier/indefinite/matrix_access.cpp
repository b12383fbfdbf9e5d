// Access to the matrix of the indefinite solver in its three forms: the
// augmented system of a problem ([D1 - sQ, A'; A, D2] by augmented index,
// read from the constraint matrix, its row-wise copy, Q and the diagonal), the
// column form of the stand-alone interface (lower triangle by columns plus its
// transpose), and the block form (one dense block per supernode). Entries,
// the infinity norm with the off-diagonal row sums, the scatter of one column
// and the product with extended-precision sums.
#include <cmath>
#include <cstring>

#include "barrier/indefinite/indefinite_solver.h"
#include "barrier/indefinite/standalone_interface.h"
#include "model/problem.h"
#include "model/qpdata.h"

namespace {

// Null covers both a caller that switches Q off and a problem without quadratic data, so the
// callers test just this one result.
const QMatrix *q_of(const Problem *lp, int use_q) {
  if (!use_q || !lp->qp) return nullptr;
  return lp->qp->qmat;
}

double sense_of(const Problem *lp) { return static_cast<double>(lp->data->objsense); }

// Column-form entry at input indices (lo <= hi): searched in column lo.
double col_entry(const DravoHandle *h, int32_t lo, int32_t hi, TickCounter *tc) {
  int64_t b = h->col_start[lo], e = h->col_start[lo + 1];
  // The diagonal, when a column has entries, must be the first of them: this test reads it without
  // looking at its row index. The entries after it must be in search order. With b = 10 and e =
  // 14, the search covers slots 11 to 13, and p = 2 means values[13].
  if (lo == hi) return e > b ? h->values[b] : 0.0;
  int nf = 1;
  int64_t len = e - b - 1;
  if (len <= 0) return 0.0;
  int32_t p = indef_bsearch(hi, h->row_index + b + 1, static_cast<int32_t>(len), &nf, tc);
  return nf ? 0.0 : h->values[b + 1 + p];
}

}  // namespace

// i and j are solver positions. The problem and column forms translate them to their own indices
// and then order the pair, so (i, j) and (j, i) give the same value; the block form uses them
// untranslated. use_q matters just for the problem form.
double indef_matrix_entry(const IndefMatrix *m, int32_t i, int32_t j, int use_q, TickCounter *tc) {
  if (m->source) {
    const Problem *lp = m->source;
    const LpData *d = lp->data;
    int32_t nc = d->ncols_total;
    int32_t a = m->position_map[i], b = m->position_map[j];
    int32_t lo = a < b ? a : b, hi = a < b ? b : a;
    double v = lo == hi ? m->aug_diag[hi] : 0.0;
    // When lo is already a row index, both indices are rows, and that corner of the matrix holds
    // nothing but its diagonal, which v has by now.
    if (lo < nc) {
      const QMatrix *q = q_of(lp, use_q);
      if (q) {
        double s = sense_of(lp);
        if (q->separable) {
          if (lo == hi) v -= s * q->diag[hi];
        } else if (hi < lp->data->ncols) {
          // The scan stops at its first match, so a Q column must hold a row at most once to agree
          // with the product, which adds up all entries.
          for (int64_t k = q->qbeg[lo]; k < q->qbeg[lo] + q->qcnt[lo]; ++k)
            if (q->qind[k] == hi) {
              v -= q->qval[k] * s;
              break;
            }
          tick_add(tc, static_cast<uint64_t>(q->qcnt[lo]));
        }
      }
      // A column paired with a row: with nc = 5, lo = 2 and hi = 7, column 2 of the constraint
      // matrix is searched for row 2.
      if (hi >= nc) {
        for (int64_t k = d->matbeg[lo]; k < d->matend[lo]; ++k)
          if (d->matind[k] == hi - nc) {
            v += d->matval[k];
            break;
          }
        tick_add(tc, static_cast<uint64_t>(d->matend[lo] - d->matbeg[lo]));
      }
    }
    tick_add(tc, 2);
    return v;
  }
  if (m->colform) {
    const DravoHandle *h = m->colform;
    int32_t a = h->to_input[i], b = h->to_input[j];
    return a < b ? col_entry(h, a, b, tc) : col_entry(h, b, a, tc);
  }
  const IndefBlockMatrix *bm = m->blocks;
  int32_t lo = i < j ? i : j, hi = i < j ? j : i;
  int32_t k = bm->col_block[lo];
  int32_t c = bm->block_ncols[k], ld = bm->block_nrows[k], f = bm->block_cols[k][0];
  // A block's columns are consecutive positions starting at f. With f = 4, c = 3 and ld = 6, lo =
  // 5 starts 6 values in, and hi = 6 is read at v[2]. From hi = 7 on, the row is looked up in
  // block_rows and its value sits c places further down.
  const double *v = bm->block_values[k] + static_cast<int64_t>(lo - f) * ld;
  if (hi < f + c) return v[hi - f];
  int nf = 1;
  int32_t p = indef_bsearch(hi, bm->block_rows[k], ld - c, &nf, tc);
  return nf ? 0.0 : v[c + p];
}

double indef_matrix_diag_entry(const IndefMatrix *m, int32_t i, int use_q, TickCounter *tc) {
  if (m->source) {
    const Problem *lp = m->source;
    int32_t a = m->position_map[i];
    double v = m->aug_diag[a];
    const QMatrix *q = q_of(lp, use_q);
    if (q && a < lp->data->ncols_total) {
      double s = sense_of(lp);
      if (q->separable) v -= s * q->diag[a];
      else if (a < lp->data->ncols) v = indef_matrix_entry(m, i, i, use_q, tc);
    }
    return v;
  }
  return indef_matrix_entry(m, i, i, use_q, tc);
}

// State 0 means nothing is computed, 1 that the off-diagonal row sums are valid, 2 that the norm
// is valid too.
int indef_get_norm_state(const IndefSolver *s) { return s->norm_state; }
void indef_set_norm_state(IndefSolver *s, int value) { s->norm_state = value; }
// Clearing the flag does not by itself refresh the norm: in state 2 indef_matrix_norm returns
// before it tests the flag. After a change of the diagonal alone, state 1 with the flag cleared
// rereads the diagonal and keeps the costly row sums.
void indef_clear_diag_ready(IndefSolver *s) { s->diag_ready = 0; }

double indef_matrix_norm(IndefSolver *s, int *status, TickCounter *tc) {
  *status = 0;
  if (s->norm_state == 2) return s->norm_inf;
  const IndefMatrix *m = s->matrix;
  int32_t n = s->n;
  if (s->norm_state == 0) {
    if (m->source) {
      const Problem *lp = m->source;
      const LpData *d = lp->data;
      int32_t nc = d->ncols_total, N = nc + d->nrows;
      auto *w = static_cast<double *>(mem_calloc(static_cast<uint64_t>(N ? N : 1), sizeof(double)));
      // The state stays 0 here, so a later call starts over. The 0.0 returned is no norm; callers
      // must look at status.
      if (!w) {
        *status = ZRVERR_NO_MEMORY;
        return 0.0;
      }
      const QMatrix *q = q_of(lp, s->use_q);
      if (q && !q->separable) {
        for (int32_t j = 0; j < lp->data->ncols; ++j)
          for (int64_t k = q->qbeg[j]; k < q->qbeg[j] + q->qcnt[j]; ++k)
            if (q->qind[k] != j) w[j] += std::fabs(q->qval[k]);
      }
      for (int32_t j = 0; j < nc; ++j) {
        for (int64_t k = d->matbeg[j]; k < d->matend[j]; ++k) {
          double a = std::fabs(d->matval[k]);
          w[j] += a;
          w[nc + d->matind[k]] += a;
        }
        tick_add(tc, static_cast<uint64_t>(d->matend[j] - d->matbeg[j]));
      }
      // The sums were gathered by augmented index; s->row_abs_sum is kept by solver position.
      for (int32_t i = 0; i < n; ++i) s->row_abs_sum[i] = w[m->position_map[i]];
      mem_free(&w);
    } else if (m->colform) {
      const DravoHandle *h = m->colform;
      auto *w = static_cast<double *>(mem_calloc(static_cast<uint64_t>(n ? n : 1), sizeof(double)));
      if (!w) {
        *status = ZRVERR_NO_MEMORY;
        return 0.0;
      }
      // Starting one past the column start leaves out the diagonal, which is added separately
      // below.
      for (int32_t j = 0; j < h->n; ++j)
        for (int64_t k = h->col_start[j] + 1; k < h->col_start[j + 1]; ++k) {
          double a = std::fabs(h->values[k]);
          w[j] += a;
          w[h->row_index[k]] += a;
        }
      tick_add(tc, static_cast<uint64_t>(h->nnz));
      for (int32_t i = 0; i < n; ++i) s->row_abs_sum[i] = w[h->to_input[i]];
      mem_free(&w);
    } else {
      for (int32_t i = 0; i < n; ++i) s->row_abs_sum[i] = 0.0;
    }
    double mx = 0.0;
    for (int32_t i = 0; i < n; ++i)
      if (s->row_abs_sum[i] > mx) mx = s->row_abs_sum[i];
    s->max_row_abs_sum = mx;
    s->norm_state = 1;
  }
  if (!s->diag_ready) {
    for (int32_t i = 0; i < n; ++i) s->diag[i] = indef_matrix_diag_entry(m, i, s->use_q, tc);
    s->diag_ready = 1;
  }
  double nrm = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    // A row with diagonal -3 and off-diagonal entries 1 and -2 gives 3 + 3 = 6.
    double v = std::fabs(s->diag[i]) + s->row_abs_sum[i];
    if (v > nrm) nrm = v;
  }
  tick_add(tc, static_cast<uint64_t>(n) + 1);
  // indef_solve_refined reads this field directly, so the norm has to be computed before a refined
  // solve.
  s->norm_inf = nrm;
  s->norm_state = 2;
  return nrm;
}

// c is an index of the matrix's own form, not a solver position. pos maps such indices to slots of
// dense, with -1 for rows to leave out. Values are added, so dense must hold its starting values
// on entry.
void indef_scatter_column(const IndefMatrix *m, double *dense, int32_t c, const int32_t *pos, int use_q,
                          TickCounter *tc) {
  if (m->source) {
    const Problem *lp = m->source;
    const LpData *d = lp->data;
    int32_t nc = d->ncols_total;
    // No test for -1 here: in the problem form, column c itself must have a slot.
    dense[pos[c]] += m->aug_diag[c];
    if (c < nc) {
      const QMatrix *q = q_of(lp, use_q);
      if (q) {
        double s = sense_of(lp);
        if (q->separable) {
          dense[pos[c]] -= s * q->diag[c];
        } else if (c < lp->data->ncols) {
          for (int64_t k = q->qbeg[c]; k < q->qbeg[c] + q->qcnt[c]; ++k)
            if (pos[q->qind[k]] != -1) dense[pos[q->qind[k]]] -= q->qval[k] * s;
        }
      }
      for (int64_t k = d->matbeg[c]; k < d->matend[c]; ++k) {
        int32_t p = pos[nc + d->matind[k]];
        if (p != -1) dense[p] += d->matval[k];
      }
      tick_add(tc, static_cast<uint64_t>(d->matend[c] - d->matbeg[c]) + 1);
    } else {
      // A row's column is read from the row-wise copy, whose indices serve directly as augmented
      // indices. With nc = 5, c = 7 is row 2.
      int32_t r = c - nc;
      for (int64_t k = m->arow_start[r]; k < m->arow_start[r + 1]; ++k) {
        int32_t p = pos[m->arow_index[k]];
        if (p != -1) dense[p] += m->arow_value[k];
      }
      tick_add(tc, static_cast<uint64_t>(m->arow_start[r + 1] - m->arow_start[r]) + 1);
    }
    return;
  }
  if (m->colform) {
    const DravoHandle *h = m->colform;
    for (int64_t k = h->col_start[c]; k < h->col_start[c + 1]; ++k) {
      int32_t p = pos[h->row_index[k]];
      if (p != -1) dense[p] += h->values[k];
    }
    // The stored column covers the diagonal and below, the transpose the part left of the
    // diagonal. The diagonal may appear in just one of them, or it would be added twice.
    for (int64_t k = h->trow_start[c]; k < h->trow_start[c + 1]; ++k) {
      int32_t p = pos[h->trow_col[k]];
      if (p != -1) dense[p] += h->trow_val[k];
    }
    tick_add(tc, static_cast<uint64_t>(h->col_start[c + 1] - h->col_start[c] + h->trow_start[c + 1] -
                                       h->trow_start[c]) + 1);
  }
}

// x and y are in solver positions, and y is overwritten. The factors are doubles; the extended
// precision lies in the sums.
int indef_matrix_multiply_ext(Environment *env, const IndefMatrix *m, const double *x, long double *y, int use_q,
                              TickCounter *tc) {
  (void)env;
  if (m->source) {
    const Problem *lp = m->source;
    const LpData *d = lp->data;
    int32_t nc = d->ncols_total, N = nc + d->nrows;
    auto *xa = static_cast<double *>(mem_alloc(static_cast<uint64_t>(N ? N : 1) * sizeof(double)));
    auto *acc = static_cast<long double *>(mem_calloc(static_cast<uint64_t>(N ? N : 1), sizeof(long double)));
    if (!xa || !acc) {
      mem_free(&xa);
      mem_free(&acc);
      return ZRVERR_NO_MEMORY;
    }
    // Work is done in augmented order and mapped back at the end: if position_map[0] is 4, x[0]
    // goes to xa[4] and y[0] comes from acc[4].
    for (int32_t j = 0; j < N; ++j) xa[m->position_map[j]] = x[j];
    for (int32_t j = 0; j < nc; ++j) {
      // The first loop applies A' to the row part of x, the second A to the column part, both from
      // the same stored column.
      for (int64_t k = d->matbeg[j]; k < d->matend[j]; ++k) acc[j] += xa[nc + d->matind[k]] * d->matval[k];
      for (int64_t k = d->matbeg[j]; k < d->matend[j]; ++k) acc[nc + d->matind[k]] += xa[j] * d->matval[k];
      tick_add(tc, 2 * static_cast<uint64_t>(d->matend[j] - d->matbeg[j]));
    }
    for (int32_t l = 0; l < N; ++l) acc[l] += m->aug_diag[l] * xa[l];
    const QMatrix *q = q_of(lp, use_q);
    if (q) {
      double s = sense_of(lp);
      if (q->separable) {
        for (int32_t l = 0; l < nc; ++l) acc[l] -= q->diag[l] * s * xa[l];
      } else {
        // One update per entry is enough since Q stores both halves.
        for (int32_t l = 0; l < lp->data->ncols; ++l)
          for (int64_t k = q->qbeg[l]; k < q->qbeg[l] + q->qcnt[l]; ++k) acc[q->qind[k]] -= xa[l] * s * q->qval[k];
      }
    }
    for (int32_t j = 0; j < N; ++j) y[j] = acc[m->position_map[j]];
    tick_add(tc, 3 * static_cast<uint64_t>(N));
    mem_free(&xa);
    mem_free(&acc);
    return 0;
  }
  if (m->colform) {
    const DravoHandle *h = m->colform;
    for (int32_t i = 0; i < h->n; ++i) y[i] = 0.0L;
    for (int32_t e = 0; e < h->n; ++e) {
      int32_t p = h->from_input[e];
      int64_t b = h->col_start[e];
      // The diagonal is applied once, while the entries after it act twice, for their own place
      // and the mirrored one.
      if (b < h->col_start[e + 1]) y[p] += h->values[b] * x[p];
      for (int64_t k = b + 1; k < h->col_start[e + 1]; ++k) {
        int32_t q = h->from_input[h->row_index[k]];
        double v = h->values[k];
        y[q] += x[p] * v;
        y[p] += x[q] * v;
      }
    }
    tick_add(tc, 2 * static_cast<uint64_t>(h->nnz) + static_cast<uint64_t>(h->n));
    return 0;
  }
  const IndefBlockMatrix *bm = m->blocks;
  for (int32_t i = 0; i < bm->n; ++i) y[i] = 0.0L;
  for (int32_t k = 0; k < bm->nsuper; ++k) {
    // An empty block has no first column to read; f = 0 is then never used, as the loop over
    // columns does not run.
    int32_t c = bm->block_ncols[k], ld = bm->block_nrows[k], f = c ? bm->block_cols[k][0] : 0;
    const double *V = bm->block_values[k];
    for (int32_t e = 0; e < c; ++e) {
      const double *col = V + static_cast<int64_t>(e) * ld;
      y[f + e] += x[f + e] * col[e];
      // Values above the diagonal inside a block are not read; the lower ones stand for both.
      for (int32_t l = e + 1; l < c; ++l) {
        y[f + e] += x[f + l] * col[l];
        y[f + l] += x[f + e] * col[l];
      }
      for (int32_t t = c; t < ld; ++t) {
        // block_rows lists just the rows below the block's columns: with c = 3, t = 4 takes its
        // second entry.
        int32_t r = bm->block_rows[k][t - c];
        y[f + e] += x[r] * col[t];
        y[r] += x[f + e] * col[t];
      }
    }
    tick_add(tc, static_cast<uint64_t>(c) * static_cast<uint64_t>(ld) + 1);
  }
  return 0;
}
