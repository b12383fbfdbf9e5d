// Cone lists of the barrier's problem view, the union row patterns that make
// each cone a dense block of the normal equations, the per-head and per-row
// cone lists of a run, the complementarity and degree of the homogeneous
// cone iterate, and the release of the cone arrays (see cone_internal.h).
#include <cstring>
#include <utility>

#include "barrier/cones/cone_internal.h"
#include "barrier/interior/barrier_records.h"
#include "model/problem.h"
#include "model/qcdata.h"
#include "runtime/sort.h"

namespace {

// Asks for at least one element, so a count of 0 (a view without rows, an empty union) is never a
// zero-byte request and callers can read null as out of memory.
template <class T> T *cone_alloc(int64_t count) {
  return static_cast<T *>(mem_alloc(static_cast<uint64_t>(count > 1 ? count : 1) * sizeof(T)));
}

// Callers depend on the zero fill: row marks start unset, counters start at 0 and the pointer
// tables start null, so a half-built table can be released.
template <class T> T *cone_calloc(int64_t count) {
  return static_cast<T *>(mem_calloc(static_cast<uint64_t>(count > 1 ? count : 1), sizeof(T)));
}

// n and m must be the sizes the tables were allocated with. The inner lists go before the tables
// that hold their addresses.
void free_row_lists(BarrierState *s, int32_t n, int32_t m) {
  if (s->cone_vec_ind)
    for (int32_t j = 0; j < n; ++j) mem_free(&s->cone_vec_ind[j]);
  if (s->cone_vec_val)
    for (int32_t j = 0; j < n; ++j) mem_free(&s->cone_vec_val[j]);
  if (auto **rh = static_cast<int32_t **>(s->cone_extra[1]))
    for (int32_t i = 0; i < m; ++i) mem_free(&rh[i]);
  mem_free(&s->cone_code);
  mem_free(&s->cone_vec_len);
  mem_free(&s->cone_vec_ind);
  mem_free(&s->cone_vec_val);
  mem_free(&s->cone_extra[0]);
  mem_free(&s->cone_extra[1]);
}

}  // namespace

int cone_list_build(Problem *lp, BarrierLp *blp, TickCounter *ticks) {
  if (!lp_has_qconstrs(lp)) return 0;
  const QuadConstrData *qc = lp_qc_data(lp);
  const int32_t count = qc->count;
  int64_t total = 0;
  for (int32_t k = 0; k < count; ++k) total += qc->constraints[k]->quad_count;
  // One entry more than there are cones, so that cone k spans cone_beg[k] up to cone_beg[k + 1],
  // the last one included.
  blp->cone_beg = cone_alloc<int64_t>(int64_t(count) + 1);
  blp->cone_cols = cone_alloc<int32_t>(total);
  if (!blp->cone_beg || !blp->cone_cols) {
    cone_list_free(blp);
    return ZRVERR_NO_MEMORY;
  }
  // Set only once both arrays exist, so a nonzero count implies usable lists.
  blp->cone_count = count;
  int64_t at = 0;
  for (int32_t k = 0; k < count; ++k) {
    const QuadConstr *c = qc->constraints[k];
    blp->cone_beg[k] = at;
    // Brings both senses to the form with a head coefficient of -1: in an 'L' constraint the head
    // has -1 itself, otherwise +1 times -1.
    const double sign = c->sense == 'L' ? 1.0 : -1.0;
    int64_t head = -1;
    for (int64_t q = 0; q < c->quad_count; ++q) {
      // Only quad_row is read, so each term must be the square of a single column.
      blp->cone_cols[at + q] = c->quad_row[q];
      if (head < 0 && c->quad_val[q] * sign == -1.0) head = q;
    }
    // Columns 7, 3, 9 with 'L' coefficients 1, -1, 1 give head = 1 and are stored as 3, 7, 9. The
    // other routines take the first column of a cone as its head.
    if (head > 0) std::swap(blp->cone_cols[at], blp->cone_cols[at + head]);
    at += c->quad_count;
  }
  blp->cone_beg[count] = at;
  tick_add(ticks, static_cast<uint64_t>(2 * total + count + 1));
  return 0;
}

void cone_list_free(BarrierLp *blp) {
  mem_free(&blp->cone_beg);
  mem_free(&blp->cone_cols);
  blp->cone_count = 0;
}

int cone_union_patterns_build(Environment *env, BarrierLp *blp, const int32_t *dense_marks, int32_t *lengths,
                              int32_t **patterns) {
  TickCounter *ticks = env_counter(env);
  const int32_t m = blp->rows;
  // Clears every head slot before anything can fail, so that a release after an early stop finds
  // null for the cones not reached.
  for (int32_t k = 0; k < blp->cone_count; ++k) patterns[blp->cone_cols[blp->cone_beg[k]]] = nullptr;
  int32_t *list = cone_alloc<int32_t>(m);
  int32_t *mark = cone_calloc<int32_t>(m);
  int status = 0;
  uint64_t work = 0;
  if (!list || !mark) status = ZRVERR_NO_MEMORY;
  for (int32_t k = 0; k < blp->cone_count && status == 0; ++k) {
    const int64_t b = blp->cone_beg[k], e = blp->cone_beg[k + 1];
    const int32_t head = blp->cone_cols[b];
    int32_t len = 0;
    for (int64_t q = b; q < e; ++q) {
      const int32_t j = blp->cone_cols[q];
      for (int64_t p = blp->colbeg[j]; p < blp->colend[j]; ++p) {
        const int32_t r = blp->rowind[p];
        // The mark lets a row enter once per cone, which bounds len by m, the size of list.
        if (!mark[r]) {
          mark[r] = 1;
          list[len++] = r;
        }
      }
      work += static_cast<uint64_t>(blp->colend[j] - blp->colbeg[j]);
    }
    // Resets just the rows this cone touched, so the marks are zero again for the next cone
    // without a sweep over all m rows.
    for (int32_t s = 0; s < len; ++s) mark[list[s]] = 0;
    // Rows were gathered in order of first appearance: columns with rows {0, 4} and {2, 4} give 0,
    // 4, 2, which becomes 0, 2, 4 with length 3.
    sort_int_asc(len, list, ticks);
    int32_t *copy = cone_alloc<int32_t>(len);
    if (!copy) {
      status = ZRVERR_NO_MEMORY;
      break;
    }
    std::memcpy(copy, list, sizeof(int32_t) * static_cast<size_t>(len));
    lengths[head] = len;
    patterns[head] = copy;
    // A marked head still gets its union, but the other columns of its cone keep the lengths and
    // patterns they came with.
    if (dense_marks && dense_marks[head]) continue;
    // The members alias the head's array; the head's slot is its sole owner.
    for (int64_t q = b + 1; q < e; ++q) {
      lengths[blp->cone_cols[q]] = len;
      patterns[blp->cone_cols[q]] = copy;
    }
  }
  mem_free(&list);
  mem_free(&mark);
  tick_add(ticks, 2 * work + static_cast<uint64_t>(m) + 1);
  return status;
}

void cone_union_patterns_release(Environment *, BarrierLp *blp, int32_t **patterns) {
  for (int32_t k = 0; k < blp->cone_count; ++k) {
    const int64_t b = blp->cone_beg[k], e = blp->cone_beg[k + 1];
    int32_t *own = patterns[blp->cone_cols[b]];
    // Aliases are cleared before the array is freed. The comparison spares members that kept a
    // pattern of their own because their head was marked.
    for (int64_t q = b + 1; q < e; ++q)
      if (patterns[blp->cone_cols[q]] == own) patterns[blp->cone_cols[q]] = nullptr;
    mem_free(&patterns[blp->cone_cols[b]]);
  }
}

double socp_complementarity(const BarrierWork *work, TickCounter *ticks) {
  const BarrierLp *lp = work->lp;
  const BarrierIterate *it = work->iterate;
  const int32_t n = lp->cols, m = lp->rows;
  double c = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    // The bound is scaled by tau, as the iterate is: x = 6, lb = 2, tau = 2 and z = 0.5 contribute
    // (6 - 4) * 0.5 = 1.
    if (lp->lb[j] > -BAR_INF) c += (it->x[j] - lp->lb[j] * it->tau) * it->z[j];
    else c += it->x[j] * it->z[j];
  }
  for (int32_t i = 0; i < m; ++i)
    if (lp->row_sense[i] != 'E') c += it->x[n + i] * it->z[n + i];
  c += it->kappa * it->tau;
  tick_add(ticks, 2 * static_cast<uint64_t>(n + m) + 1);
  return c;
}

// Every column counts, those in cones too: 5 columns and rows E, L, L give 5 + 1 + 2 = 8. The main
// loop keeps this as nu, by which centring_mu divides.
int32_t socp_embedding_dim(const BarrierLp *blp, TickCounter *ticks) {
  int32_t d = blp->cols + 1;
  for (int32_t i = 0; i < blp->rows; ++i)
    if (blp->row_sense[i] != 'E') ++d;
  tick_add(ticks, static_cast<uint64_t>(blp->rows) + 1);
  return d;
}

void socp_work_free(BarrierWork *work, TickCounter *ticks) {
  if (!work || !work->state) return;
  BarrierState *s = work->state;
  const int32_t n = work->lp ? work->lp->cols : 0;
  const int32_t m = work->lp ? work->lp->rows : 0;
  free_row_lists(s, n, m);
  for (double *&v : s->cone_v) mem_free(&v);
  for (double *&v : s->cone_w) mem_free(&v);
  for (double *&v : s->cone_arr) mem_free(&v);
  mem_free(&s->cone_col_scale);
  mem_free(&s->cone_scale);
  mem_free(&s->cone_root_f);
  mem_free(&s->cone_r);
  mem_free(&s->cone_aux);
  tick_add(ticks, static_cast<uint64_t>(2 * n + m) + 1);
}

// Works in two passes: the first collects each cone's rows and counts the cones per row, the
// second inverts that into head lists per row. After a failure the partial arrays stay in the
// state, to be freed by socp_work_free or the next rebuild.
int socp_cone_row_lists(Environment *env, BarrierWork *work) {
  TickCounter *ticks = env_counter(env);
  BarrierLp *lp = work->lp;
  BarrierState *s = work->state;
  const int32_t n = lp->cols, m = lp->rows;
  // A rebuild (a continued run) starts from nothing.
  free_row_lists(s, n, m);
  s->cone_code = cone_alloc<int32_t>(n);
  s->cone_vec_len = cone_calloc<int32_t>(n);
  s->cone_vec_ind = cone_calloc<int32_t *>(n);
  s->cone_vec_val = cone_calloc<double *>(n);
  auto *row_count = cone_calloc<int32_t>(m);
  auto **row_heads = cone_calloc<int32_t *>(m);
  s->cone_extra[0] = row_count;
  s->cone_extra[1] = row_heads;
  int32_t *list = cone_alloc<int32_t>(m);
  int32_t *mark = cone_calloc<int32_t>(m);
  int status = 0;
  if (!s->cone_code || !s->cone_vec_len || !s->cone_vec_ind || !s->cone_vec_val || !row_count || !row_heads ||
      !list || !mark) {
    status = ZRVERR_NO_MEMORY;
  }
  const int32_t *dense = work->dense ? work->dense->col_mark : nullptr;
  uint64_t units = static_cast<uint64_t>(n + m);
  if (status == 0) {
    for (int32_t j = 0; j < n; ++j) s->cone_code[j] = j;
    for (int32_t k = 0; k < lp->cone_count && status == 0; ++k) {
      const int64_t b = lp->cone_beg[k], e = lp->cone_beg[k + 1];
      const int32_t head = lp->cone_cols[b];
      const bool dense_head = dense && dense[head];
      int32_t len = 0;
      for (int64_t q = b; q < e; ++q) {
        const int32_t j = lp->cone_cols[q];
        // The head gets this code too. The complement is negative even for column 0 (~0 = -1), so
        // the sign alone tells cone columns from the others.
        s->cone_code[j] = ~head;
        for (int64_t p = lp->colbeg[j]; p < lp->colend[j]; ++p) {
          const int32_t r = lp->rowind[p];
          if (mark[r]) continue;
          mark[r] = 1;
          list[len++] = r;
          // Reached once per cone and row because of the mark. Cones with a dense head keep their
          // own row list but stay out of the per-row lists, so the second pass must skip the same
          // heads.
          if (!dense_head) ++row_count[r];
        }
        units += static_cast<uint64_t>(lp->colend[j] - lp->colbeg[j]);
      }
      for (int32_t t = 0; t < len; ++t) mark[list[t]] = 0;
      sort_int_asc(len, list, ticks);
      s->cone_vec_ind[head] = cone_alloc<int32_t>(len);
      // Only the space is made here; fill_cone_vectors writes the values before each
      // factorization.
      s->cone_vec_val[head] = cone_calloc<double>(len);
      if (!s->cone_vec_ind[head] || !s->cone_vec_val[head]) {
        status = ZRVERR_NO_MEMORY;
        break;
      }
      std::memcpy(s->cone_vec_ind[head], list, sizeof(int32_t) * static_cast<size_t>(len));
      s->cone_vec_len[head] = len;
    }
  }
  if (status == 0) {
    for (int32_t i = 0; i < m && status == 0; ++i) {
      if (row_count[i] > 0 && !(row_heads[i] = cone_alloc<int32_t>(row_count[i]))) status = ZRVERR_NO_MEMORY;
      // The count has sized the row's list and now restarts as its fill position. A row touched by
      // two cones goes from 2 to 0 and is back at 2 after the second pass.
      row_count[i] = 0;
    }
  }
  if (status == 0) {
    for (int32_t k = 0; k < lp->cone_count; ++k) {
      const int32_t head = lp->cone_cols[lp->cone_beg[k]];
      if (dense && dense[head]) continue;
      for (int32_t t = 0; t < s->cone_vec_len[head]; ++t) {
        const int32_t r = s->cone_vec_ind[head][t];
        row_heads[r][row_count[r]++] = head;
      }
      units += static_cast<uint64_t>(s->cone_vec_len[head]);
    }
  }
  mem_free(&list);
  mem_free(&mark);
  tick_add(ticks, 2 * units + 1);
  return status;
}
