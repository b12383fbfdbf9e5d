// Pricing products through the row copy: reduced costs from duals, the pivot
// row of a leaving row, the line-wise product, and the signed cost arrays
// that feed the reduced costs (see simplex/pricing/row_copy.h).
#include <algorithm>

#include "factor/lu_factor.h"
#include "model/problem.h"
#include "simplex/pricing/row_copy.h"
#include "simplex/pricing/row_copy_access.h"
#include "simplex/pricing/primal_pricing.h"

using namespace price_access;

namespace {

// acc[j] -= h x (entry (i, j)) over the copy's rows, where each_row(f) calls
// f(i, h) for every row with a non-zero multiplier. The blocked copy goes
// block by block so the accumulator's working set stays within one block,
// and its all-ones rows subtract h without a multiplication. Returns the
// entries touched.
template <class Acc, class EachRow> uint64_t accumulate(Acc *acc, const PricingRowCopy *c, EachRow each_row) {
  uint64_t touched = 0;
  if (c->block_count == 0) {
    each_row([&](int32_t i, double h) {
      for (int64_t p = c->row_start[i]; p < c->row_end[i]; p++) acc[c->col_index[p]] -= (Acc)h * c->values[p];
      touched += (uint64_t)(c->row_end[i] - c->row_start[i]);
    });
    return touched;
  }
  const int64_t m = c->rows;
  for (int64_t k = 0; k < c->block_count; k++) {
    each_row([&](int32_t i, double h) {
      const int64_t b0 = c->block_starts[k * m + i], b1 = c->block_starts[(k + 1) * m + i];
      if (c->row_flags && c->row_flags[i]) {
        for (int64_t p = b0; p < b1; p++) acc[c->col_index[p]] -= (Acc)h;
      } else {
        for (int64_t p = b0; p < b1; p++) acc[c->col_index[p]] -= (Acc)h * c->values[p];
      }
      touched += (uint64_t)(b1 - b0);
    });
  }
  return touched;
}

// The stored coefficient of an entry as the products use it.
inline double entry_value(const PricingRowCopy *c, int32_t i, int64_t p) {
  return c->block_count > 0 && c->row_flags && c->row_flags[i] ? 1.0 : c->values[p];
}

// Sparse accumulation of the rows of rho: an entry joins the pattern when it
// was exactly zero before; a sum that cancels to zero keeps its place with
// ROWCOPY_CANCELLED.
template <class Acc>
uint64_t accumulate_sparse(Acc *acc, DenseWorkVector *r, const PackedSparseVector *rho, const PricingRowCopy *c) {
  uint64_t touched = 0;
  for (int32_t t = 0; t < rho->count; t++) {
    const int32_t i = rho->indices[t];
    const double h = rho->values[t];
    for (int64_t p = c->row_start[i]; p < c->row_end[i]; p++) {
      const int32_t j = c->col_index[p];
      const Acc before = acc[j];
      if (before == 0) r->pattern[r->count++] = j;
      Acc v = before - (Acc)h * entry_value(c, i, p);
      acc[j] = v == 0 ? (Acc)ROWCOPY_CANCELLED : v;
    }
    touched += (uint64_t)(c->row_end[i] - c->row_start[i]);
  }
  return touched;
}

// The pivot row; ext is the extended accumulator or null, sum_all asks for
// all row lengths to be summed (and counted) before choosing the route, and
// n_split (>= 0) asks for the structural count of a dense result.
void row_product(DenseWorkVector *r, const PackedSparseVector *rho, const PricingRowCopy *c, const int32_t *status,
                 long double *ext, bool sum_all, int64_t *work, int32_t n_split, int32_t *structural,
                 TickCounter *ticks) {
  if (structural) *structural = -1;
  util_svec_clear(r, ticks);
  if (!rho || rho->count == 0) return;
  const int32_t N = r->dim;
  const bool blocked = c->block_count > 0;
  auto st_of = [&](int32_t j) { return blocked && status ? status[j] : 0; };
  double *v = r->values;
  // One row: the negated row itself.
  if (rho->count == 1) {
    const int32_t i = rho->indices[0];
    const double h = rho->values[0];
    for (int64_t p = c->row_start[i]; p < c->row_end[i]; p++) {
      const int32_t j = c->col_index[p];
      const int32_t s = st_of(j);
      if (s == 1) continue;
      const double a = -h * entry_value(c, i, p);
      v[j] = s == 2 ? -a : a;
      r->pattern[r->count++] = j;
    }
    const uint64_t len = (uint64_t)(c->row_end[i] - c->row_start[i]);
    if (work) *work += (int64_t)len;
    tick_add(ticks, 2 * len + 1);
    return;
  }
  // Sparse or dense, from the lengths of the rows of rho.
  int64_t sum = 0;
  bool dense = false;
  for (int32_t t = 0; t < rho->count; t++) {
    const int32_t i = rho->indices[t];
    sum += c->row_end[i] - c->row_start[i];
    if (sum > N / 8) {
      dense = true;
      if (!sum_all) break;
    }
  }
  if (sum_all && work) *work += sum;
  tick_add(ticks, (uint64_t)rho->count + 1);
  uint64_t touched;
  if (!dense) {
    touched = ext ? accumulate_sparse(ext, r, rho, c) : accumulate_sparse(v, r, rho, c);
    int32_t kept = 0;
    for (int32_t t = 0; t < r->count; t++) {
      const int32_t j = r->pattern[t];
      double x = ext ? (double)ext[j] : v[j];
      if (ext) ext[j] = 0;
      if (blocked) {
        const int32_t s = st_of(j);
        if (s == 1 || x == ROWCOPY_CANCELLED) {
          v[j] = 0;
          continue;
        }
        if (s == 2) x = -x;
      }
      v[j] = x;
      r->pattern[kept++] = j;
    }
    r->count = kept;
    tick_add(ticks, 2 * touched + 3ull * (uint64_t)kept + 1);
  } else {
    auto rows = [&](auto &&f) {
      for (int32_t t = 0; t < rho->count; t++) f(rho->indices[t], rho->values[t]);
    };
    touched = ext ? accumulate(ext, c, rows) : accumulate(v, c, rows);
    int32_t count = 0;
    for (int32_t j = 0; j < N; j++) {
      double x = ext ? (double)ext[j] : v[j];
      if (ext) ext[j] = 0;
      const int32_t s = st_of(j);
      if (s == 1 || x == 0) {
        v[j] = 0;
        continue;
      }
      v[j] = s == 2 ? -x : x;
      r->pattern[count++] = j;
    }
    r->count = count;
    if (structural) {
      // Columns are scanned in increasing order: the structural ones lead.
      int32_t k = 0;
      while (k < count && r->pattern[k] < n_split) k++;
      *structural = k;
    }
    tick_add(ticks, 2 * touched + 2ull * (uint64_t)N + 1);
  }
  if (work && !sum_all) *work += (int64_t)touched;
}

// Signed cost of column j from the cost c_j: 1e37 for a basic or excluded
// column, else sense x c_j negated at the upper bound.
inline double signed_cost(const Problem *lp, int32_t j, double cj) {
  const int32_t s = status_of(lp, j);
  if (s == 1 || mark_of(lp, j) != 0) return SPLX_NOT_PRICED;
  const double v = lp->data->objsense * cj;
  return s == 2 ? -v : v;
}

// Entry j of the active primal pricing object's cost array: 0 in phase 1
// and for columns outside the matrix.
inline double primal_signed_cost(const Problem *lp, int32_t j) {
  const PrimalSimplexWork *pw = lp->primal_work;
  const bool zero = pw->phase == 1 || j >= matrix_cols(lp);
  const double v = signed_cost(lp, j, zero ? 0.0 : lp->data->obj[j]);
  return v == 0 ? 0.0 : v;
}

} // namespace

// ---------------------------------------------------------------------------
// Products.

void price_reduced_costs_from_duals(Problem *lp, double *pi, double *d, const double *cost, TickCounter *ticks) {
  if (!lp_is_valid(lp) || !lp->factor || !lp->row_copy || !pi || !d) return;
  const double *cb = basic_costs(lp);
  if (!cb) return;
  PricingRowCopy *c = lp->row_copy;
  const int32_t m = lp->data->nrows, N = base_cols(lp);
  btran_dense(reinterpret_cast<LuFactorBase *>(lp->factor), pi, cb, ticks);
  auto rows = [&](auto &&f) {
    for (int32_t i = 0; i < m; i++)
      if (pi[i] != 0) f(i, pi[i]);
  };
  long double *ext = c->accumulator && c->accumulator_count >= N ? c->accumulator : nullptr;
  uint64_t touched;
  if (ext) {
    touched = accumulate(ext, c, rows);
  } else {
    for (int32_t j = 0; j < N; j++) d[j] = 0;
    touched = accumulate(d, c, rows);
  }
  const int32_t *status = statuses(lp);
  const bool blocked = c->block_count > 0;
  for (int32_t j = 0; j < N; j++) {
    const double acc = ext ? (double)ext[j] : d[j];
    if (ext) ext[j] = 0;
    const double cj = cost ? cost[j] : 0.0;
    const int32_t s = blocked && status ? status[j] : 0;
    d[j] = s == 2 ? cj - acc : s == 1 ? cj : acc + cj;
  }
  tick_add(ticks, 2 * touched + 3ull * (uint64_t)N + (uint64_t)m + 1);
}

void price_row_times_matrix(DenseWorkVector *result, const PackedSparseVector *rho, const PricingRowCopy *copy,
                            const int32_t *status, int64_t *work, TickCounter *ticks) {
  if (!result || !copy) return;
  long double *ext = copy->accumulator && copy->accumulator_count >= result->dim ? copy->accumulator : nullptr;
  row_product(result, rho, copy, status, ext, false, work, -1, nullptr, ticks);
}

void price_row_times_matrix_split(int32_t n, DenseWorkVector *result, const PackedSparseVector *rho,
                                  const PricingRowCopy *copy, const int32_t *status, int32_t *structural,
                                  int64_t *work, TickCounter *ticks) {
  if (structural) *structural = -1;
  if (!result || !copy) return;
  row_product(result, rho, copy, status, nullptr, work != nullptr, work, n, structural, ticks);
}

void price_row_times_matrix_colwise(int32_t k, double *result, const double *initial, const PackedSparseVector *x,
                                    const int64_t *starts, const int64_t *ends, const int32_t *indices,
                                    const double *values, TickCounter *ticks) {
  if (!result || k < 0) return;
  for (int32_t j = 0; j < k; j++) result[j] = initial ? initial[j] : 0.0;
  uint64_t touched = 0;
  for (int32_t t = 0; x && t < x->count; t++) {
    const int32_t i = x->indices[t];
    const double h = x->values[t];
    for (int64_t p = starts[i]; p < ends[i]; p++)
      if (indices[p] >= 0 && indices[p] < k) result[indices[p]] -= h * values[p];
    touched += (uint64_t)(ends[i] - starts[i]);
  }
  tick_add(ticks, (uint64_t)k + 2 * touched + 1);
}

// ---------------------------------------------------------------------------
// Signed cost arrays.

void price_signed_reduced_costs(Problem *lp, TickCounter *ticks) {
  if (!lp_is_valid(lp) || !lp->dual_work) return;
  DualSimplexWork *dw = lp->dual_work;
  if (!dw->signed_costs || !dw->work_costs) return;
  const int32_t N = base_cols(lp);
  for (int32_t j = 0; j < N; j++) dw->signed_costs[j] = signed_cost(lp, j, dw->work_costs[j]);
  dw->costs_valid = 1;
  tick_add(ticks, 3ull * (uint64_t)N + 1);
}

void price_set_primal_cost(Problem *lp, int32_t j) {
  if (!lp_is_valid(lp) || j < 0 || j >= base_cols(lp)) return;
  DualSimplexWork *dw = lp->dual_work;
  if (dw && dw->signed_costs && dw->work_costs) dw->signed_costs[j] = signed_cost(lp, j, dw->work_costs[j]);
  if (lp->primal_work)
    if (double *costs = price_primal_costs_of(lp->primal_work)) costs[j] = primal_signed_cost(lp, j);
}

int32_t price_set_primal_costs(Problem *lp, TickCounter *ticks) {
  if (!lp_is_valid(lp)) return 0;
  const int32_t N = base_cols(lp);
  double *costs = lp->primal_work ? price_primal_costs_of(lp->primal_work) : nullptr;
  if (costs) {
    for (int32_t j = 0; j < N; j++) costs[j] = primal_signed_cost(lp, j);
    tick_add(ticks, 3ull * (uint64_t)N + 1);
  }
  return N;
}

void price_refresh_marked_columns(Problem *lp, TickCounter *ticks) {
  if (!lp_is_valid(lp)) return;
  const int32_t N = base_cols(lp);
  int32_t *marks = price_access::marks(lp);
  if (PrimalSimplexWork *pw = lp->primal_work; pw && pw->rejected_count > 0) {
    if (marks) {
      for (int32_t j = 0; j < N; j++)
        if (marks[j] == SPLX_MARK_REJECTED) {
          marks[j] = 0;
          price_set_primal_cost(lp, j);
        }
      tick_add(ticks, (uint64_t)N + 1);
    }
    pw->rejected_count = 0;
  }
  if (DualSimplexWork *dw = lp->dual_work; dw && dw->rejected_count > 0) {
    const int32_t m = lp->data->nrows;
    if (dw->row_marks) {
      for (int32_t i = 0; i < m; i++)
        if (dw->row_marks[i] == SPLX_ROW_REJECTED) dw->row_marks[i] = 0;
      tick_add(ticks, (uint64_t)m + 1);
    }
    dw->rejected_count = 0;
  }
}

// ---------------------------------------------------------------------------
// Pricing objects.

void price_free_object(void **slot, int64_t bytes, int32_t **candidates, int32_t *candidate_len) {
  if (!slot || !*slot) return;
  const char *obj = static_cast<const char *>(*slot);
  if (candidates && *candidates) {
    const char *p = reinterpret_cast<const char *>(*candidates);
    if (p >= obj && p < obj + std::max<int64_t>(bytes, 0)) {
      *candidates = nullptr;
      if (candidate_len) *candidate_len = 0;
    }
  }
  mem_free(slot);
}
