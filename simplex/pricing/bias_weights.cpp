// Pricing bias weights: modes, the row and column weights after a
// refactorization, the incremental row update and the save/restore of strong
// branching (see simplex/pricing/bias_weights.h).
#include "simplex/pricing/bias_weights.h"

#include <algorithm>
#include <cstring>

#include "factor/lu_factor.h"
#include "model/problem.h"

namespace {

bool weighted(uint32_t mode) { return mode == 1 || mode == 2 || mode == 6 || mode == 7; }
bool unit_mode(uint32_t mode) { return mode == 0 || mode == 3 || mode == 4; }
// A record whose arrays are in place.
bool placed(const PricingBias *b) { return b && b->count >= 0 && (b->count == 0 || (b->weights && b->reach && b->entries)); }

void set_unit_weights(PricingBias *b, TickCounter *ticks) {
  for (int32_t i = 0; i < b->count; i++) b->weights[i] = 1.0;
  tick_add(ticks, (uint64_t)std::max(b->count, 0) + 1);
}

// Entries of the column basic somewhere: matrix entries of a structural
// column, one for a slack or a unit column.
double column_entries(const LpData *d, int32_t j) {
  if (j >= 0 && j < d->ncols_total) return (double)d->matcnt[j];
  return 1.0;
}

} // namespace

int64_t bias_block_size(int32_t n) {
  if (n < 0) return -1;
  uint64_t size;
  if (!mem_sizeof_arrays(&size, 4, (uint64_t)sizeof(PricingBias), (uint64_t)1, (uint64_t)8, (uint64_t)n,
                         (uint64_t)8, (uint64_t)n, (uint64_t)8, (uint64_t)n) ||
      size > (uint64_t)INT64_MAX)
    return -1;
  return (int64_t)size;
}

void bias_init(PricingBias *b, void *block, int32_t n, int32_t rows, int32_t user_cols, int off, TickCounter *ticks) {
  if (block) {
    // The arrays follow the head, each starting on a 16-byte boundary.
    uint64_t head, arr;
    mem_sizeof_arrays(&head, 1, (uint64_t)sizeof(PricingBias), (uint64_t)1);
    mem_sizeof_arrays(&arr, 1, (uint64_t)8, (uint64_t)n);
    char *p = static_cast<char *>(block) + head;
    b->weights = reinterpret_cast<double *>(p);
    b->reach = reinterpret_cast<double *>(p + arr);
    b->entries = reinterpret_cast<double *>(p + 2 * arr);
  }
  b->count = n;
  b->h = -1.0;
  b->cap = 0.0;
  if (off)
    b->mode = 4;
  else
    b->mode = (double)rows * (double)user_cols < 3e7 ? 3 : 0;
  set_unit_weights(b, ticks);
}

double bias_entry_offset(const Problem *lp) {
  const SimplexState *ss = lp ? lp->simplex : nullptr;
  if (!ss || !lp->data) return 1.0;
  const LpData *d = lp->data;
  const double E = (double)ss->nz_unfixed;
  const double c = d->ncols, N = d->ncols_slack, F = ss->n_fixed;
  if (E <= 0 || F >= c) return 1.0;
  return 0.5 * (E + c - N) / (c - F);
}

void bias_weights_from_reach(PricingBias *b, const Problem *lp, TickCounter *ticks) {
  const int32_t m = b->count;
  b->cap = 0.2 * m;
  int32_t far = 0;
  for (int32_t j = 0; j < m; j++) {
    if (b->reach[j] > 100) far++;
    b->reach[j] = std::min(b->reach[j], b->cap);
  }
  tick_add(ticks, 2ull * (uint64_t)std::max(m, 0) + 1);
  // A dense factor (more than a fifth of the positions reaching beyond 100)
  // switches the weights off, unless a troubled record asked for them.
  if (b->mode != 5 && b->mode != 6 && (double)far > b->cap) {
    if (b->mode != 0) set_unit_weights(b, ticks);
    b->mode = 3;
    return;
  }
  const LpData *d = lp->data;
  const int32_t *head = lp->solution ? lp->solution->head : nullptr;
  for (int32_t j = 0; j < m; j++) {
    b->entries[j] = head ? column_entries(d, head[j]) : 1.0;
    b->weights[j] = (b->entries[j] + b->h) / (b->reach[j] + 100);
  }
  tick_add(ticks, 3ull * (uint64_t)std::max(m, 0) + 1);
  b->mode = b->mode == 5 || b->mode == 6 ? 6 : 1;
}

void splx_check_weight_reset(PricingBias *b, Problem *lp, TickCounter *ticks) {
  if (!placed(b) || b->mode == 3 || b->mode == 4) return;
  if (!lp || !lp->data || !lp->factor || b->count != lp->data->nrows) return;
  b->h = bias_entry_offset(lp);
  for (int32_t j = 0; j < b->count; j++) b->reach[j] = 1.0;
  ftran_pattern_count(reinterpret_cast<LuFactorBase *>(lp->factor), b->reach, b->reach, ticks);
  bias_weights_from_reach(b, lp, ticks);
}

void bias_column_weights_after_refactor(PricingBias *b, Problem *lp, TickCounter *ticks) {
  if (!placed(b) || b->mode == 4 || !lp || !lp->data) return;
  if (lp->factor) {
    const LuFactorBase *f = reinterpret_cast<const LuFactorBase *>(lp->factor);
    // Heavy fill: the factors hold over 10% more entries than the basis.
    if ((double)lu_get_factor_nnz(f) > 1.1 * (double)lu_get_basis_nnz(f)) {
      if (b->mode == 1 || b->mode == 2) set_unit_weights(b, ticks);
      b->mode = 3;
      return;
    }
  }
  if (b->mode == 2 || b->mode == 3) return;
  const LpData *d = lp->data;
  b->h = bias_entry_offset(lp);
  const int32_t users = std::min(d->ncols, b->count);
  const int32_t all = std::min(d->ncols_slack, b->count);
  for (int32_t j = 0; j < users; j++) b->weights[j] = 1.0 / ((double)d->matcnt[j] + b->h);
  for (int32_t j = users; j < all; j++) b->weights[j] = 1.0 / (1.0 + b->h);
  tick_add(ticks, 2ull * (uint64_t)std::max(all, 0) + 1);
  b->mode = 2;
}

void bias_update_after_pivot(PricingBias *b, Problem *lp, TickCounter *ticks) {
  if (!placed(b) || (b->mode != 1 && b->mode != 6) || !lp || !lp->simplex || !lp->data) return;
  SimplexState *ss = lp->simplex;
  const int32_t r = ss->leaving_pos;
  if (r < 0 || r >= b->count) return;
  b->entries[r] = column_entries(lp->data, ss->entering_col);
  const double k = lp->dual_work ? (double)lp->dual_work->rho.count : 0.0;
  const StateWorkVector &alpha = ss->entering_column;
  auto each_position = [&](auto &&fn) {
    if (alpha.count >= 0) {
      for (int32_t t = 0; t < alpha.count; t++)
        if (alpha.pattern[t] >= 0 && alpha.pattern[t] < b->count) fn(alpha.pattern[t]);
    } else {
      // Pattern unknown: every position where the column is not zero.
      for (int32_t i = 0; i < std::min(alpha.dim, b->count); i++)
        if (alpha.values[i] != 0) fn(i);
    }
  };
  each_position([&](int32_t i) { b->reach[i] = std::min(b->cap, b->reach[i] + k); });
  b->reach[r] = k;
  each_position([&](int32_t i) { b->weights[i] = (b->h + b->entries[i]) / (b->reach[i] + 100); });
  tick_add(ticks, 2ull * (uint64_t)std::max(alpha.count, 0) + 2);
}

void bias_mark_troubled(PricingBias *b) {
  if (!b) return;
  if (b->mode == 1)
    b->mode = 6;
  else if (b->mode == 2)
    b->mode = 7;
  else if (b->mode != 4)
    b->mode = 5;
}

void bias_set_mode(PricingBias *b, uint32_t t, TickCounter *ticks) {
  if (!b || t > 7) return;
  if (t == 0 || t == 3 || t == 4) {
    if (!unit_mode(b->mode)) set_unit_weights(b, ticks);
    b->mode = t;
  } else if (t == 1 || t == 2) {
    if (b->mode == t) return;
    if (!unit_mode(b->mode)) set_unit_weights(b, ticks);
    b->mode = 0;
  } else if (b->mode == 1) {
    b->mode = 6;
  } else if (b->mode == 2) {
    b->mode = 7;
  } else if (b->mode != t) {
    b->mode = 5;
  }
}

// A troubled record waiting for row weights (mode 5) may still carry the
// weights of mode 6 or 7; it is saved and restored like a weighted one so
// that the trials run with unit weights and the weights come back intact.
int bias_save(PricingBias *b, PricingBiasSave *slot, TickCounter *ticks) {
  if (!b || !slot) return ZRVERR_NULL_POINTER;
  slot->mode = (int32_t)b->mode;
  slot->block = nullptr;
  if (!weighted(b->mode) && b->mode != 5) {
    b->mode = 4;
    return 0;
  }
  const uint64_t n = (uint64_t)std::max(b->count, 0);
  double *saved = static_cast<double *>(mem_alloc(n ? 8 * n : 1));
  if (!saved) return ZRVERR_NO_MEMORY;
  if (n) std::memcpy(saved, b->weights, 8 * n);
  slot->block = saved;
  set_unit_weights(b, ticks);
  b->mode = 4;
  return 0;
}

void bias_restore(PricingBias *b, PricingBiasSave *slot, TickCounter *ticks) {
  if (!b || !slot) return;
  b->mode = (uint32_t)slot->mode;
  if (slot->block) {
    if (b->count > 0) std::memcpy(b->weights, slot->block, 8 * (uint64_t)b->count);
    tick_add(ticks, (uint64_t)std::max(b->count, 0) + 1);
    mem_free(&slot->block);
  }
  slot->mode = 3;
}
