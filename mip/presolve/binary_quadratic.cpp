// Quadratic objective reductions over binary columns (see binary_quadratic.h).
//
// The product column z of a pair (k, i), k < i, one of them binary, gets the
// two McCormick inequalities on the side the objective drives z to (s the
// objective sense, q the pair's value):
//   q·s > 0 (z is pushed down):  z >= lb_i x_k + lb_k x_i - lb_k lb_i,
//                                z >= ub_i x_k + ub_k x_i - ub_k ub_i;
//   q·s < 0 (z is pushed up):    z <= lb_i x_k + ub_k x_i - ub_k lb_i,
//                                z <= ub_i x_k + lb_k x_i - lb_k ub_i.
// With one factor at 0 or 1 the active inequality is z = x_k x_i, so the
// reduced problem has the original objective at every optimum. Each row is
// written as (coef_k) x_k + (coef_i) x_i - z <sense> rhs, in that order.
#include "mip/presolve/binary_quadratic.h"

#include <cmath>

#include "presolve/driver/presolve.h"
#include "presolve/reductions/multi_line_reductions.h"
#include "presolve/working/column_lattice.h"
#include "presolve/working/working_problem_utilities.h"

namespace {

constexpr int64_t kMaxNewEntries = 2147483646;  // 6 entries per replaced pair
constexpr int32_t kEntriesPerPair = 6;
constexpr int32_t kListChanged = 3;  // pass-list mark of a column changed in this pass

bool is_removed(const PresolveData *pd, int32_t j) { return pd->col_status[j] < 0 || pd->col_active[j] < 0; }
bool is_binary(const PresolveData *pd, int32_t j) { return pd->col_type && pd->col_type[j] == 'B'; }
bool has_q_matrix(const PresolveData *pd) { return pd->q_beg && pd->q_len && pd->q_ind && pd->q_val; }

// Linear coefficient of j grows by half its diagonal value q: ½ q x² = ½ q x.
void diagonal_to_linear(PresolveData *pd, int32_t j, double q) { pd->col_obj[j] += 0.5 * q; }

// The product column's bounds: z = x_k x_i with one factor binary lies in
// [min(0, lb), max(0, ub)] of the other one.
void product_bounds(const PresolveData *pd, int32_t k, int32_t i, double *lb, double *ub) {
  const double lk = pd->col_lb[k], uk = pd->col_ub[k], li = pd->col_lb[i], ui = pd->col_ub[i];
  *ub = uk > 0.0 && ui > 0.0 ? uk * ui : 0.0;
  *lb = li < 0.0 ? li : lk < 0.0 ? lk : 0.0;
}

// Marks the columns whose products can be replaced (1), else 0.
void mark_qualifying(const PresolveData *pd, int32_t n, int32_t *mark, TickCounter *ticks) {
  int64_t work = n;
  for (int32_t j = 0; j < n; ++j) {
    mark[j] = 0;
    if (!is_binary(pd, j) || is_removed(pd, j)) continue;
    bool finite = true;
    const int64_t b = pd->q_beg[j], e = b + pd->q_len[j];
    for (int64_t p = b; p < e && finite; ++p) {
      const int32_t i = pd->q_ind[p];
      if (i == j || is_removed(pd, i)) continue;
      finite = pd->col_lb[i] > -PRE_INF && pd->col_ub[i] < PRE_INF;
    }
    work += e - b;
    mark[j] = finite ? 1 : 0;
  }
  tick_add(ticks, static_cast<uint64_t>(2 * work));
}

// The pair (k, i), k != i, is replaced by a product column.
bool pair_replaced(const PresolveData *pd, const int32_t *mark, int32_t k, int32_t i) {
  return (mark[k] && !is_removed(pd, i)) || (mark[i] && !is_removed(pd, k));
}

// Writes row `row` of the product z of (k, i) at *pos in the row-wise copy.
void write_row(PresolveData *pd, int64_t *pos, int32_t row, int32_t k, double ak, int32_t i, double ai, int32_t z) {
  pd->row_beg[row] = *pos;
  const int32_t col[3] = {k, i, z};
  const double val[3] = {ak, ai, -1.0};
  for (int t = 0; t < 3; ++t) {
    pd->row_ind[*pos] = col[t];
    pd->row_val[*pos] = val[t];
    ++*pos;
    ++pd->col_active[col[t]];
  }
  pd->row_end[row] = *pos;
  pd->row_active[row] = 3;
}

}  // namespace

void mip_presolve_binary_diagonal(PresolveData *pd, TickCounter *ticks) {
  const bool matrix = has_q_matrix(pd);
  if (!matrix && !pd->q_diag) return;
  const bool listed = pd->wl_mode != 0 && pd->wl_b_cols;
  const int32_t structural = pd->orig_struct_cols < pd->col_count ? pd->orig_struct_cols : pd->col_count;
  const int32_t n = listed ? pd->wl_b_col_pos : structural;
  for (int32_t t = 0; t < n; ++t) {
    const int32_t j = listed ? pd->wl_b_cols[t] : t;
    // A removed column's terms are in the objective offset already.
    if (!is_binary(pd, j) || is_removed(pd, j)) continue;
    double *q = nullptr;
    if (matrix) {
      if (pd->q_len[j] != 1 || pd->q_ind[pd->q_beg[j]] != j) continue;
      q = &pd->q_val[pd->q_beg[j]];
    } else {
      q = &pd->q_diag[j];
    }
    if (*q == 0.0) continue;
    diagonal_to_linear(pd, j, *q);
    *q = 0.0;
    if (matrix) pd->q_len[j] = 0;
    if (pd->col_keep) pd->col_keep[j] &= ~PRE_KEEP_QUADRATIC;
    if (listed && pd->wl_b_col_mark) pd->wl_b_col_mark[j] = kListChanged;
    ++pd->coefs_changed;
  }
  tick_add(ticks, static_cast<uint64_t>(2 * n + 1));
}

int mip_presolve_linearize_products(Environment *env, PresolveData *pd) {
  TickCounter *ticks = lp_ticks(env);
  const bool matrix = has_q_matrix(pd);
  if ((!matrix && !pd->q_diag) || pd->q_kkt_reform || pd->q_linearize) return 0;
  const double sense = pd->obj_sense < 0 ? -1.0 : 1.0;

  if (matrix) {
    const int32_t n = pd->col_count, r0 = pd->row_count;
    int32_t *mark = pre_calloc<int32_t>(n > 0 ? n : 1);
    if (!mark) return ZRVERR_NO_MEMORY;
    mark_qualifying(pd, n, mark, ticks);

    int64_t pairs = 0;
    for (int32_t k = 0; k < n; ++k) {
      if (is_removed(pd, k)) continue;
      for (int64_t p = pd->q_beg[k]; p < pd->q_beg[k] + pd->q_len[k]; ++p) {
        const int32_t i = pd->q_ind[p];
        if (k < i && pd->q_val[p] != 0.0 && pair_replaced(pd, mark, k, i)) ++pairs;
      }
    }
    if (kEntriesPerPair * pairs > kMaxNewEntries) {
      mem_free(&mark);
      return 0;
    }
    const int32_t f = static_cast<int32_t>(pairs);
    // New columns and rows first: a failure leaves Q as it was.
    int st = presolve_add_columns(env, pd, f, "C", ticks, nullptr, nullptr, nullptr);
    if (!st) st = presolve_add_rows(pd, 2 * f, nullptr, ticks, nullptr);
    if (!st) st = presolve_reserve_nonzeros(pd, kEntriesPerPair * pairs);
    if (st) {
      mem_free(&mark);
      return st;
    }
    const int32_t c0 = pd->col_count - f;

    // Rewrite Q in place; columns are stored in index order, so the write
    // position never passes the read position.
    int64_t out = 0, pos = r0 > 0 ? pd->row_end[r0 - 1] : 0, work = 0;
    int32_t z = c0;
    for (int32_t k = 0; k < c0; ++k) {
      const int64_t b = pd->q_beg[k], e = b + pd->q_len[k];
      pd->q_beg[k] = out;
      if (is_removed(pd, k)) {
        pd->q_len[k] = 0;
        continue;
      }
      work += e - b;
      for (int64_t p = b; p < e; ++p) {
        const int32_t i = pd->q_ind[p];
        const double q = pd->q_val[p];
        const bool replaced = i == k ? mark[k] != 0 : pair_replaced(pd, mark, k, i);
        if (!replaced) {
          if (!is_removed(pd, i)) {
            pd->q_ind[out] = i;
            pd->q_val[out++] = q;
          }
          continue;
        }
        if (i == k) {
          diagonal_to_linear(pd, k, q);
          continue;
        }
        // A pair is replaced from its half with k < i; a zero product has
        // nothing to replace.
        if (k > i || q == 0.0) continue;
        // The pair's column: binary when both factors are.
        double lb = 0.0, ub = 0.0;
        if (is_binary(pd, k) && is_binary(pd, i)) {
          pd->col_type[z] = 'B';
          ub = 1.0;
        } else {
          product_bounds(pd, k, i, &lb, &ub);
        }
        pd->col_lb[z] = lb;
        pd->col_ub[z] = ub;
        pd->col_obj[z] = q;
        if (pd->ref_solution) pd->ref_solution[z] = pd->ref_solution[k] * pd->ref_solution[i];
        if ((st = presolve_push_product_record(pd, z, k, i, q))) break;
        const double lk = pd->col_lb[k], uk = pd->col_ub[k], li = pd->col_lb[i], ui = pd->col_ub[i];
        const int32_t row = r0 + 2 * (z - c0);
        if (q * sense > 0.0) {
          write_row(pd, &pos, row, k, li, i, lk, z);
          pd->row_rhs[row] = lk * li;
          pd->row_sense[row] = 'L';
          write_row(pd, &pos, row + 1, k, ui, i, uk, z);
          pd->row_rhs[row + 1] = uk * ui;
          pd->row_sense[row + 1] = 'L';
          pd->nnz += kEntriesPerPair;
        } else {
          write_row(pd, &pos, row, k, li, i, uk, z);
          pd->row_rhs[row] = uk * li;
          pd->row_sense[row] = 'G';
          write_row(pd, &pos, row + 1, k, ui, i, lk, z);
          pd->row_rhs[row + 1] = lk * ui;
          pd->row_sense[row + 1] = 'G';
          pd->nnz += kEntriesPerPair;
        }
        ++z;
      }
      pd->q_len[k] = static_cast<int32_t>(out - pd->q_beg[k]);
      if (st) break;
    }
    mem_free(&mark);
    if (st) return st;
    for (int32_t j = c0; j < pd->col_count; ++j) {
      pd->q_beg[j] = out;
      pd->q_len[j] = 0;
    }
    pd->q_nnz = out;  // the end of the rewritten entries
    pd->row_beg[pd->row_count] = pos;
    tick_add(ticks, static_cast<uint64_t>(3 * work + n + 1));
    if (pd->col_lattice) prop_lattice_normalize(env, pd->col_lattice, pd->col_type);
    if (out == 0) {
      mem_free(&pd->q_beg);
      mem_free(&pd->q_len);
      mem_free(&pd->q_ind);
      mem_free(&pd->q_val);
      pd->q_nnz = 0;
    }
  }

  if (pd->q_diag) {
    for (int32_t j = 0; j < pd->col_count; ++j) {
      if (!is_binary(pd, j) || is_removed(pd, j) || pd->q_diag[j] == 0.0) continue;
      diagonal_to_linear(pd, j, pd->q_diag[j]);
      pd->q_diag[j] = 0.0;
    }
    tick_add(ticks, static_cast<uint64_t>(pd->col_count + 1));
  }

  const int st = presolve_compact_matrix(pd, ticks);
  if (!st) presolve_reset_row_activity(pd, ticks);
  return st;
}
