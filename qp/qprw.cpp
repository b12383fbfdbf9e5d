// The quadratic objective in model files: triplets to columns, the symmetry
// test of the readers, the column view of the writers and the quadratic
// section of the binary problem file.
#include "qp/qprw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "model/problem.h"
#include "model/qpdata.h"
#include "qp/qcstore.h"
#include "qp/qpload.h"
#include "runtime/nameset.h"
#include "runtime/checks.h"
#include "runtime/core.h"
#include "sav/asn1.h"

namespace {

// Carries quadratic objectives and constraints between model files and a Problem. Triplets are put
// into columns, tested for exact symmetry and loaded as Q; for writing, Q is read back in user
// units, either as plain column arrays or straight into the binary section. The binary section is
// read into a QpSavImage, which qp_sav_check must accept before qp_sav_install, since the later
// steps use its indices and starts without testing them again. Status 0 means success, and most
// steps run only while it is still 0, so the first failure falls through to the releases at the
// end.
constexpr int kQpAsymmetric = 5012;
constexpr int kSavBadValue = 1564;

// Sorts one column's entries by row (insertion sort for short columns, else
// through pairs in the scratch buffer).
int sort_column(int32_t *rows, double *vals, int32_t n, std::pair<int32_t, double> **scratch, int64_t *cap) {
  // Both sorts keep entries of equal row in the order they had, so the result does not depend on
  // which side of 16 the column length falls.
  constexpr int32_t kShort = 16;
  if (n <= kShort) {
    for (int32_t a = 1; a < n; ++a) {
      const int32_t r = rows[a];
      const double v = vals[a];
      int32_t b = a;
      for (; b > 0 && rows[b - 1] > r; --b) {
        rows[b] = rows[b - 1];
        vals[b] = vals[b - 1];
      }
      rows[b] = r;
      vals[b] = v;
    }
    return 0;
  }
  // The buffer is shared by successive columns and replaced only when one is longer than any
  // before it. Its old content is not needed. The caller starts with a null pointer and capacity 0
  // and frees the buffer after the last column.
  if (n > *cap) {
    mem_free(scratch);
    *scratch = static_cast<std::pair<int32_t, double> *>(mem_alloc(uint64_t(n) * sizeof **scratch));
    if (!*scratch) return ZRVERR_NO_MEMORY;
    *cap = n;
  }
  std::pair<int32_t, double> *p = *scratch;
  for (int32_t k = 0; k < n; ++k) p[k] = {rows[k], vals[k]};
  std::stable_sort(p, p + n, [](const auto &x, const auto &y) { return x.first < y.first; });
  for (int32_t k = 0; k < n; ++k) {
    rows[k] = p[k].first;
    vals[k] = p[k].second;
  }
  return 0;
}

}  // namespace

int qp_triplets_to_columns(int64_t ntrip, int32_t ncols, int64_t *beg, int32_t *cnt, int32_t *rows, double *vals,
                           int32_t *cols, int64_t *work, bool merge, int32_t *dup_col, int32_t *dup_row) {
  for (int32_t j = 0; j < ncols; ++j) cnt[j] = 0;
  // Each column index is used as a subscript here, so an index outside [0, ncols) would write
  // outside cnt.
  for (int64_t k = 0; k < ntrip; ++k) ++cnt[cols[k]];
  int64_t s = 0;
  // Running sums give the starts: cols {1, 0, 1} over two columns gives cnt {1, 2} and beg {0, 1}.
  // There is no closing start past the last column, so a column's end is beg + cnt.
  for (int32_t j = 0; j < ncols; ++j) {
    beg[j] = s;
    work[j] = s;
    s += cnt[j];
  }
  // In place, column by column: the entry at a column's next free place
  // either belongs there or is swapped to the next free place of its own
  // column, where it stays. Every swap places one entry for good.
  for (int32_t c = 0; c < ncols; ++c) {
    // beg and cnt stay fixed while entries move; only work advances. Columns before c are already
    // full, so an entry found here that is not c's own belongs to a later column.
    const int64_t end = beg[c] + cnt[c];
    while (work[c] < end) {
      const int64_t p = work[c];
      const int32_t c2 = cols[p];
      if (c2 == c) {
        ++work[c];
        continue;
      }
      // With cols {1, 0, 1}, place 0 holds an entry of column 1, whose next free place is 1.
      // Swapping gives {0, 1, 1}, and work[1] becomes 2. Place 0 is then looked at again and now
      // belongs to column 0. The counts come from the same cols, so q cannot run past the end of
      // column c2.
      const int64_t q = work[c2]++;
      std::swap(rows[p], rows[q]);
      std::swap(vals[p], vals[q]);
      std::swap(cols[p], cols[q]);
    }
  }
  std::pair<int32_t, double> *scratch = nullptr;
  int64_t cap = 0;
  int st = 0;
  int found = 0;
  for (int32_t j = 0; j < ncols && !st; ++j) {
    st = sort_column(rows + beg[j], vals + beg[j], cnt[j], &scratch, &cap);
    if (st) break;
    // w is the next place to keep an entry and never passes q, so closing up in place overwrites
    // only entries already read.
    int64_t w = beg[j];
    for (int64_t q = beg[j]; q < beg[j] + cnt[j]; ++q) {
      // After the sort equal rows are neighbours, so comparing with the last kept row finds every
      // repeat. The test on q keeps w - 1 inside the column.
      if (q > beg[j] && rows[q] == rows[w - 1]) {
        // Without merging, repeats are kept and the scan goes on, so all columns end up sorted.
        // The pair reported is the first by column and then by row, not the first in the input.
        if (!merge) {
          if (!found) {
            found = 1;
            *dup_col = j;
            *dup_row = rows[q];
          }
          rows[w] = rows[q];
          vals[w] = vals[q];
          ++w;
          continue;
        }
        // Rows {2, 2, 5} with values {1, 3, 4} become rows {2, 5} with values {4, 4}. A sum that
        // comes to 0 stays as an entry.
        vals[w - 1] += vals[q];
        continue;
      }
      rows[w] = rows[q];
      vals[w] = vals[q];
      ++w;
    }
    // Only the count shrinks. The starts of later columns do not move, so merged columns can have
    // unused slots between them.
    cnt[j] = int32_t(w - beg[j]);
  }
  mem_free(&scratch);
  if (st) return st;
  for (int32_t j = 0; j < ncols; ++j)
    for (int64_t q = beg[j]; q < beg[j] + cnt[j]; ++q) cols[q] = j;
  // When this is 0, dup_col and dup_row have not been written.
  return found;
}

// Works on a copy, so the caller's arrays keep their order and their zeros. Row indices must
// already lie in [0, n), because each row is used below as a column number.
int qp_columns_symmetric(int32_t n, const int64_t *beg, const int32_t *cnt, const int32_t *ind, const double *val) {
  // A compact copy of the non-zero entries (a NaN is one), rows sorted.
  int64_t nz = 0;
  for (int32_t j = 0; j < n; ++j)
    for (int64_t q = beg[j]; q < beg[j] + cnt[j]; ++q) nz += val[q] != 0.0;
  // The extra start closes the last column, and the extra slot in the other two arrays keeps their
  // size above zero when there are no non-zero entries.
  int64_t *b = static_cast<int64_t *>(mem_alloc(uint64_t(n + 1) * sizeof(int64_t)));
  int32_t *r = static_cast<int32_t *>(mem_alloc(uint64_t(nz + 1) * sizeof(int32_t)));
  double *v = static_cast<double *>(mem_alloc(uint64_t(nz + 1) * sizeof(double)));
  int st = b && r && v ? 0 : ZRVERR_NO_MEMORY;
  std::pair<int32_t, double> *scratch = nullptr;
  int64_t cap = 0;
  int64_t p = 0;
  for (int32_t j = 0; !st && j < n; ++j) {
    b[j] = p;
    for (int64_t q = beg[j]; q < beg[j] + cnt[j]; ++q)
      if (val[q] != 0.0) {
        r[p] = ind[q];
        v[p++] = val[q];
      }
    st = sort_column(r + b[j], v + b[j], int32_t(p - b[j]), &scratch, &cap);
  }
  // The test below reads b[i + 1] for the end of column i, which for the last column is this
  // value.
  if (!st) b[n] = p;
  for (int32_t j = 0; !st && j < n; ++j) {
    for (int64_t q = b[j]; q < b[j + 1] && !st; ++q) {
      // NaN is caught here by name; a repeated row shows up as two equal neighbours because the
      // column is sorted.
      if (std::isnan(v[q]) || (q > b[j] && r[q] == r[q - 1])) {
        st = 1;
        break;
      }
      const int32_t i = r[q];
      // A diagonal entry is its own mirror.
      if (i == j) continue;
      const int32_t *lo = r + b[i], *hi = r + b[i + 1];
      // Column i is searched for row j. If column 0 holds 2.0 in row 1, column 1 must hold exactly
      // 2.0 in row 0; 2.5 or no entry gives 1. An entry stored on one side only is found when its
      // own column is visited, so both triangles are covered.
      const int32_t *m = std::lower_bound(lo, hi, j);
      if (m == hi || *m != j || v[b[i] + (m - lo)] != v[q]) st = 1;
    }
  }
  mem_free(&scratch);
  mem_free(&b);
  mem_free(&r);
  mem_free(&v);
  return st;
}

// Without an environment nothing is printed, but the status is the same.
int qp_report_asymmetric(Environment *env) {
  if (env) msg_printf(env->chan_error, err_get_message(env, kQpAsymmetric), "objective");
  return -kQpAsymmetric;
}

int qp_load_columns(Environment *env, Problem *lp, const int64_t *beg, const int32_t *cnt, const int32_t *ind,
                    const double *val) {
  // An empty matrix still needs arrays to point at.
  int64_t b0 = 0;
  int32_t c0 = 0, i0 = 0;
  double v0 = 0.0;
  const int32_t n = lp->data->ncols;
  if (n == 0) return qp_copy_quad_safe(env, lp, &b0, &c0, &i0, &v0);
  // The one-element substitutes for null ind or val are enough only when every count is 0.
  return qp_copy_quad_safe(env, lp, beg, cnt, ind ? ind : &i0, val ? val : &v0);
}

void qp_view_free(QpColumnsView *v) {
  mem_free(&v->beg);
  mem_free(&v->cnt);
  mem_free(&v->ind);
  mem_free(&v->val);
  // Clearing the whole view also resets present and nnz, so a freed view reads like that of a
  // problem without Q.
  memset(v, 0, sizeof *v);
}

int qp_view_from_problem(const Problem *lp, QpColumnsView *v) {
  // Cleared before the early return, so that a problem without Q gives present 0 and null arrays.
  // Arrays the view already held are not released here; free it before using it again.
  memset(v, 0, sizeof *v);
  if (!lp->qp || !lp->qp->qmat) return 0;
  const QMatrix *q = lp->qp->qmat;
  const LpData *d = lp->data;
  const int32_t n = d->ncols;
  const double *cs = lp_is_scaled(lp) ? d->colscale : nullptr;
  int64_t nnz = 0;
  for (int32_t j = 0; j < n; ++j) {
    // These conditions must match those of the filling loop below, since the count sizes ind and
    // val. Zeros are left out of a diagonal Q, but zeros stored in a general Q are counted and
    // copied.
    if (q->separable) nnz += q->diag && q->diag[j] != 0.0;
    else if (q->qcnt) nnz += q->qcnt[j];
  }
  v->present = 1;
  v->n = n;
  // One more than needed, so that a Q without entries still has real arrays and beg has room for
  // its closing start.
  v->beg = static_cast<int64_t *>(mem_alloc(uint64_t(n + 1) * sizeof(int64_t)));
  v->cnt = static_cast<int32_t *>(mem_alloc(uint64_t(n + 1) * sizeof(int32_t)));
  v->ind = static_cast<int32_t *>(mem_alloc(uint64_t(nnz + 1) * sizeof(int32_t)));
  v->val = static_cast<double *>(mem_alloc(uint64_t(nnz + 1) * sizeof(double)));
  if (!v->beg || !v->cnt || !v->ind || !v->val) {
    qp_view_free(v);
    return ZRVERR_NO_MEMORY;
  }
  int64_t p = 0;
  for (int32_t j = 0; j < n; ++j) {
    v->beg[j] = p;
    if (q->separable) {
      if (q->diag && q->diag[j] != 0.0) {
        v->ind[p] = j;
        v->val[p++] = cs ? q->diag[j] * cs[j] * cs[j] : q->diag[j];
      }
    } else if (q->qcnt) {
      // The stored columns may have free slots between them; the view packs them together.
      for (int64_t e = q->qbeg[j]; e < q->qbeg[j] + q->qcnt[j]; ++e) {
        const int32_t i = q->qind[e];
        v->ind[p] = i;
        // A stored 3 in a row of scale 2 and a column of scale 5 comes out as 30.
        v->val[p++] = cs ? q->qval[e] * cs[i] * cs[j] : q->qval[e];
      }
    }
    v->cnt[j] = int32_t(p - v->beg[j]);
  }
  v->beg[n] = p;
  v->nnz = p;
  return 0;
}

void qp_sav_image_free(QpSavImage *im) {
  mem_free(&im->beg);
  mem_free(&im->cnt);
  mem_free(&im->ind);
  mem_free(&im->val);
  qc_data_free(&im->qc, nullptr);
  memset(im, 0, sizeof *im);
}

namespace {

// The objective's element.
int write_qobj(Asn1Context *c, const Problem *lp, int32_t storage_cols) {
  const QMatrix *q = lp->qp->qmat;
  const LpData *d = lp->data;
  // The arrays written cover at least the n model columns; places past n are filled as empty
  // columns or zero diagonal values.
  const int32_t n = d->ncols, N = storage_cols > n ? storage_cols : n;
  const double *cs = lp_is_scaled(lp) ? d->colscale : nullptr;
  const bool general = !q->separable;
  int64_t h = N;
  if (general) {
    h = 0;
    // h is the highest slot end in use, not the number of entries. Starts {0, 4} with counts {2,
    // 3} give h = 7, and slots 2 and 3 are written as free.
    for (int32_t j = 0; j < n && q->qcnt; ++j) h = std::max(h, q->qbeg[j] + q->qcnt[j]);
  }
  int64_t *beg = nullptr;
  int32_t *cnt = nullptr, *ind = nullptr;
  // Zeroed because the free slots, and the diagonal past column n, are written without being set
  // below.
  double *val = static_cast<double *>(mem_calloc(uint64_t(h + 1), sizeof(double)));
  int st = val ? 0 : ZRVERR_NO_MEMORY;
  if (!st && general) {
    // The slots of the storage in place, free slots as row 0 with value 0;
    // the storage columns past n are empty columns starting at h.
    beg = static_cast<int64_t *>(mem_alloc(uint64_t(N + 1) * sizeof(int64_t)));
    cnt = static_cast<int32_t *>(mem_alloc(uint64_t(N + 1) * sizeof(int32_t)));
    ind = static_cast<int32_t *>(mem_calloc(uint64_t(h + 1), sizeof(int32_t)));
    if (!beg || !cnt || !ind) st = ZRVERR_NO_MEMORY;
    for (int32_t j = 0; !st && j < N; ++j) {
      const bool held = j < n && q->qcnt;
      beg[j] = held ? q->qbeg[j] : h;
      cnt[j] = held ? q->qcnt[j] : 0;
      for (int64_t e = beg[j]; e < beg[j] + cnt[j]; ++e) {
        ind[e] = q->qind[e];
        val[e] = cs ? q->qval[e] * cs[ind[e]] * cs[j] : q->qval[e];
      }
    }
  } else if (!st) {
    for (int32_t j = 0; j < n && q->diag; ++j) val[j] = cs ? q->diag[j] * cs[j] * cs[j] : q->diag[j];
  }
  // qp_sav_read takes the fields in this same order: h, the general flag, N, starts, counts, rows,
  // values. The separable form writes the first three arrays with length 0 so that the sequence
  // stays the same.
  if (!st) st = asn1_write_begin(c, SAV_TAG_QOBJ);
  if (!st) st = asn1_write_int64(c, h);
  if (!st) st = asn1_write_bool(c, general ? 1 : 0);
  if (!st) st = asn1_write_int(c, N);
  if (!st) st = asn1_write_int64_array(c, general ? N : 0, beg);
  if (!st) st = asn1_write_int_array(c, general ? N : 0, cnt);
  if (!st) st = asn1_write_int_array(c, general ? h : 0, ind);
  if (!st) st = asn1_write_double_array(c, h, val, -1);
  if (!st) st = asn1_write_end(c, SAV_TAG_QOBJ);
  mem_free(&beg);
  mem_free(&cnt);
  mem_free(&ind);
  mem_free(&val);
  return st;
}

// One constraint: its linear part, its triplets, sense and right-hand side.
int write_qconstr(Asn1Context *c, int64_t i, void *user) {
  const QuadConstr *q = static_cast<const QuadConstrData *>(user)->constraints[i];
  int st = asn1_write_begin(c, SAV_TAG_QCONSTR);
  // A part without entries is written as absent (count -1).
  const bool lin = q->lin_count > 0, quad = q->quad_count > 0;
  if (!st) st = asn1_write_sparse_vector(c, q->lin_count, lin ? q->lin_ind : nullptr, lin ? q->lin_val : nullptr);
  if (!st)
    st = asn1_write_triplets(c, q->quad_count, quad ? q->quad_row : nullptr, quad ? q->quad_col : nullptr,
                             quad ? q->quad_val : nullptr);
  if (!st) st = asn1_write_char(c, q->sense);
  if (!st) st = asn1_write_double(c, q->rhs);
  if (!st) st = asn1_write_end(c, SAV_TAG_QCONSTR);
  return st;
}

int write_qconstrs(Asn1Context *c, const QuadConstrData *qc) {
  int st = asn1_write_begin(c, SAV_TAG_QCONSTRS);
  if (!st) st = asn1_write_int(c, qc->count);
  // The cast only fits the untyped user argument; write_qconstr does not change the container.
  if (!st) st = asn1_write_seq(c, qc->count, write_qconstr, const_cast<QuadConstrData *>(qc));
  // Names are optional, and the reader looks for their tag before reading them.
  if (!st && qc->names) st = nameset_write_ber(c, qc->names);
  if (!st) st = asn1_write_end(c, SAV_TAG_QCONSTRS);
  return st;
}

// One constraint read and appended (in normal form) to the container. The
// file's indices are checked by the image check against the columns.
int read_qconstr(Asn1Context *c, int64_t, void *user) {
  auto *qc = static_cast<QuadConstrData *>(user);
  int32_t nl = 0, *li = nullptr, *qr = nullptr, *qcl = nullptr;
  double *lv = nullptr, *qv = nullptr, rhs = 0.0;
  int64_t nq = 0;
  char sense = 0;
  int st = asn1_read_begin(c, SAV_TAG_QCONSTR);
  if (!st) st = asn1_read_sparse_vector(c, &nl, &li, &lv);
  if (!st) st = asn1_read_triplets(c, &nq, &qr, &qcl, &qv);
  if (!st) st = asn1_read_char(c, &sense);
  if (!st) st = asn1_read_double(c, &rhs);
  if (!st) st = asn1_read_end(c, SAV_TAG_QCONSTR);
  // A count of -1 stands for absent arrays.
  if (!st && nl < 0) nl = 0;
  if (!st && nq < 0) nq = 0;
  // A positive count without its arrays is refused here, before the append is handed null
  // pointers.
  if (!st && ((nl > 0 && (!li || !lv)) || (nq > 0 && (!qr || !qcl || !qv)))) st = ZRVERR_SAV_SHORT;
  if (!st) {
    st = qc_build_append(qc, 0, nl, nq, sense, li, rhs, lv, qr, qcl, qv, nullptr, nullptr);
    // An index refused by the append is reported as a fault of the file.
    if (st == ZRVERR_COL_INDEX) st = ZRVERR_SAV_SHORT;
  }
  // The arrays read are temporaries of this function, released on success and failure alike.
  mem_free(&li);
  mem_free(&lv);
  mem_free(&qr);
  mem_free(&qcl);
  mem_free(&qv);
  return st;
}

// The constraints' element into a new container. The count is not trusted
// for an allocation: the container grows as the constraints arrive.
int read_qconstrs(Asn1Context *c, QuadConstrData **out) {
  int32_t count = 0;
  int st = asn1_read_begin(c, SAV_TAG_QCONSTRS);
  if (!st) st = asn1_read_int(c, &count);
  if (!st && count < 0) st = ZRVERR_SAV_VALUE;
  QuadConstrData *qc = st ? nullptr : qc_data_new();
  if (!st && !qc) st = ZRVERR_NO_MEMORY;
  if (!st) st = asn1_read_seq(c, count, read_qconstr, qc);
  int has = 0;
  if (!st) st = asn1_read_has_tag(c, SAV_TAG_NAMESET, &has);
  if (!st && has) {
    st = nameset_read_ber(c, &qc->names);
    // Compared with the number of constraints actually appended; a name set of any other size is
    // refused.
    if (!st && (!qc->names || nameset_count(qc->names) != qc->count)) st = ZRVERR_SAV_SHORT;
  }
  if (!st) st = asn1_read_end(c, SAV_TAG_QCONSTRS);
  // A container filled only partly is dropped as a whole.
  if (st) qc_data_free(&qc, nullptr);
  *out = qc;
  return st;
}

}  // namespace

int qp_sav_write(Asn1Context *c, const Problem *lp, int32_t storage_cols) {
  const QuadConstrData *qc = qc_data_of(lp);
  const bool has_q = lp->qp && lp->qp->qmat;
  // A problem without either part leaves no section in the file, so a reader has to find out
  // whether there is one before calling qp_sav_read.
  if (!has_q && !qc) return 0;
  int st = asn1_write_begin(c, SAV_TAG_QUAD);
  if (!st && has_q) st = write_qobj(c, lp, storage_cols);
  if (!st && qc) st = write_qconstrs(c, qc);
  if (!st) st = asn1_write_end(c, SAV_TAG_QUAD);
  return st;
}

// The image must be zeroed on entry: a skipped or absent element leaves its fields as they were,
// and the failure path frees every pointer in it.
int qp_sav_read(Asn1Context *c, QpSavImage *im) {
  int st = asn1_read_begin(c, SAV_TAG_QUAD);
  int has = 0;
  if (!st) st = asn1_read_has_tag(c, SAV_TAG_QOBJ, &has);
  if (!st && has) {
    st = asn1_read_begin(c, SAV_TAG_QOBJ);
    int32_t general = 0, N = 0;
    int64_t h = 0;
    if (!st) st = asn1_read_int64(c, &h);
    if (!st) st = asn1_read_bool(c, &general);
    if (!st) st = asn1_read_int(c, &N);
    // When either number is negative the arrays are not read and present stays 0.
    if (!st && h >= 0 && N >= 0) {
      im->general = general != 0;
      im->h = h;
      im->N = N;
      if (im->general) {
        st = asn1_read_int64_array_new(c, N, &im->beg);
        if (!st) st = asn1_read_int_array_new(c, N, &im->cnt);
        if (!st) st = asn1_read_int_array_new(c, h, &im->ind);
      } else {
        // The separable form has no starts, counts or rows.
        st = asn1_read_int64_array_new(c, 0, &im->beg);
        if (!st) st = asn1_read_int_array_new(c, 0, &im->cnt);
        if (!st) st = asn1_read_int_array_new(c, 0, &im->ind);
      }
      if (!st) st = asn1_read_double_array_new(c, h, &im->val, -1);
      // Set last, so that present means that all the arrays were read.
      if (!st) im->present = 1;
    }
    if (!st) st = asn1_read_end(c, SAV_TAG_QOBJ);
  }
  if (!st) st = asn1_read_has_tag(c, SAV_TAG_QCONSTRS, &has);
  if (!st && has) st = read_qconstrs(c, &im->qc);
  if (!st) st = asn1_read_end(c, SAV_TAG_QUAD);
  if (st) qp_sav_image_free(im);
  return st;
}

int qp_sav_check(Environment *env, const QpSavImage *im, int32_t n, int64_t storage_cols) {
  if (int st = qc_check_columns(im->qc, n)) return st == ZRVERR_COL_INDEX ? ZRVERR_SAV_SHORT : st;
  // The constraints' numbers are checked as the model's are.
  for (int32_t i = 0; im->qc && i < im->qc->count; ++i) {
    const QuadConstr *q = im->qc->constraints[i];
    // The right-hand side is checked as an array of length one.
    int st = util_check_dbl_array(env, 1, &q->rhs);
    if (!st) st = util_check_dbl_array(env, q->lin_count, q->lin_val);
    if (!st) st = util_check_dbl_array(env, q->quad_count, q->quad_val);
    if (st) return st;
  }
  if (!im->present) return 0;
  // Compared in 64 bits so that a large storage_cols is not cut down to a matching value.
  if (int64_t(im->N) != storage_cols || im->N < n) return kSavBadValue;
  if (!im->general) {
    // The value array has h entries while the loop runs to N, so the two must agree first.
    if (im->h != im->N) return kSavBadValue;
    for (int32_t j = 0; j < im->N; ++j) {
      // A diagonal is symmetric by its form, so NaN is the one value that can fail, and it gets
      // the error a general Q would.
      if (std::isnan(im->val[j])) return qp_report_asymmetric(env);
      if (j >= n && im->val[j] != 0.0) return kSavBadValue;  // range columns hold no Q
    }
    return 0;
  }
  for (int32_t j = 0; j < im->N; ++j) {
    const int64_t b = im->beg[j], k = im->cnt[j];
    // Subtracting k instead of adding it to b avoids overflow with a huge start from the file.
    // With h = 10 and k = 4 the last start accepted is 6.
    if (b < 0 || k < 0 || b > im->h - k) return kSavBadValue;
    if (j >= n && k != 0) return kSavBadValue;  // range columns hold no Q
    // This has to come before the symmetry test, which uses each row as a subscript into its
    // starts.
    for (int64_t q = b; q < b + k; ++q)
      if (im->ind[q] < 0 || im->ind[q] >= n) return kSavBadValue;
  }
  const int st = qp_columns_symmetric(n, im->beg, im->cnt, im->ind, im->val);
  // Only 1 means asymmetric; a memory failure is passed on unchanged.
  return st == 1 ? qp_report_asymmetric(env) : st;
}

int qp_sav_install(Environment *env, Problem *lp, QpSavImage *im, int32_t n) {
  int st = 0;
  if (im->present && im->general) st = qp_load_columns(env, lp, im->beg, im->cnt, im->ind, im->val);
  double zero = 0.0;
  // With no columns a local zero takes the place of the diagonal array.
  if (im->present && !im->general) st = qp_copy_qpsep(env, lp, n > 0 ? im->val : &zero);
  // Constraints are installed only after the objective has loaded. They go by address because the
  // problem takes them over; the objective arrays stay in the image until qp_sav_image_free.
  if (!st && im->qc) st = qc_data_install(env, lp, &im->qc);
  return st;
}
