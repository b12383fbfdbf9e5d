// Shared parts of the full, devex and steepest-edge primal pricing modules
// (see simplex/pricing/primal_pricing_common.h).
#include "simplex/pricing/primal_pricing_common.h"

#include <cmath>
#include <vector>

#include "model/glue.h"
#include "simplex/update/factor_view.h"
#include "simplex/primal/primal_control.h"
#include "simplex/pricing/row_copy.h"

namespace pprice {

// Room is sized by the column capacity, not the current variable count, so an object survives
// problem growth up to that capacity.
int32_t capacity_of(const Problem *lp) { return lp_column_capacity(lp->data); }

// Must name the same blocks with the same rounding as common_attach, or the last block overruns
// the allocation. For alloc_n = 10 the free list takes 44 bytes rounded to 48, and the costs take
// 80.
int64_t common_bytes(int32_t alloc_n, int32_t rows) {
  return round16(4 * (int64_t{alloc_n} + 1)) + round16(8 * int64_t{alloc_n}) + round16(util_spvec_buffer_size(rows)) +
         round16(util_svec_buffer_size(alloc_n)) + round16(heap_minsel_bytes(alloc_n));
}

// Each block starts at a multiple of 16 from p, so the layout is aligned only if p is. The
// returned pointer is where the module's own arrays begin.
unsigned char *common_attach(PrimalPricingCommon *c, unsigned char *p, int32_t alloc_n, int32_t rows,
                             PricingBias *bias) {
  c->alloc_n = alloc_n;
  c->rows = rows;
  c->free_list.items = reinterpret_cast<int32_t *>(p);
  c->free_list.capacity = alloc_n + 1;
  c->free_list.count = 0;
  p += round16(4 * (int64_t{alloc_n} + 1));
  c->cost = reinterpret_cast<double *>(p);
  p += round16(8 * int64_t{alloc_n});
  util_spvec_attach(&c->rho, p, rows);
  p += round16(util_spvec_buffer_size(rows));
  util_svec_attach(&c->pivot_row, p, alloc_n);
  p += round16(util_svec_buffer_size(alloc_n));
  heap_minsel_init(&c->selector, p, alloc_n, &bias->weights);
  p += round16(heap_minsel_bytes(alloc_n));
  return p;
}

// Only growth counts: an object made for a larger problem is kept, and common_start then lowers n
// while alloc_n stays.
bool outgrown(const PrimalPricingCommon *c, const Problem *lp) {
  return c->alloc_n < capacity_of(lp) || c->rows < lp->data->nrows;
}

void common_start(Environment *env, Problem *lp, PrimalPricingCommon *c, bool fresh) {
  PrimalSimplexWork *pw = lp->primal_work;
  TickCounter *ticks = lp_ticks(env);
  const int32_t N = lp->data->ncols_slack;
  c->n = N;
  c->selector.n = N;
  // A reused object keeps its selector state on a warm start, but the invalidation below runs
  // either way because all keys are about to change.
  if (fresh || kParamAdvind.get(env) == 0) heap_minsel_reset(&c->selector);
  heap_minsel_invalidate(&c->selector);
  pw->candidates = c->candidates;
  pw->candidate_size = lp->simplex ? std::min(lp->simplex->partial_size, PPRICE_LIST_SLOTS) : 0;
  c->keys_stale = 1;
  // A negative count marks the index pattern as unknown, so the clear does not rely on a pattern
  // left by the object's previous use.
  c->pivot_row.count = -1;
  util_svec_clear(&c->pivot_row, ticks);
  c->rho.count = 0;
  c->free_list.count = 0;
  const int32_t *status = lp->solution->status_all;
  for (int32_t j = 0; j < N; ++j)
    if (status[j] == SPLX_FREE_OR_SUPERBASIC) c->free_list.items[c->free_list.count++] = j;
  tick_add(ticks, static_cast<uint64_t>(N) + 1);
}

// A null keep frees whatever exists. create_object passes its own slot, so an empty slot there
// still clears the other three.
void free_others(Problem *lp, const void *keep) {
  PrimalSimplexWork *pw = lp->primal_work;
  if (pw->partial != keep) price_partial_free(lp);
  if (pw->full != keep) price_full_free(lp);
  if (pw->devex != keep) price_devex_free(lp);
  if (pw->steep != keep) price_steep_free(lp);
}

void common_free(Problem *lp, void **slot) {
  PrimalSimplexWork *pw = lp->primal_work;
  if (!*slot) return;
  // The cast holds because the common part is the first member of each object. The size is read
  // before the memory goes.
  const int64_t bytes = static_cast<PrimalPricingCommon *>(*slot)->bytes;
  price_free_object(slot, bytes, &pw->candidates, &pw->candidate_size);
}

void recompute(PrimalPricingCommon *c, Problem *lp, double *d, double *pi, TickCounter *ticks) {
  price_reduced_costs_from_duals(lp, pi, d, c->cost, ticks);
  // While this flag is set, update_keys returns at once, since the next keyed selection rebuilds
  // everything from the new reduced costs.
  c->keys_stale = 1;
  heap_minsel_invalidate(&c->selector);
}

// Free variables get precedence: the first unmarked one with a reduced cost above 1e-5 in
// magnitude enters without asking the selector. Smaller ones compete only as a fallback. With tol
// = 1e-6 and a free variable at 4e-6, that variable is returned only if the selector finds nothing
// or its pick is not below -1e-6.
int32_t select_with_free_pass(PrimalPricingCommon *c, Problem *lp, const int32_t *marks, double tol,
                              const double *keys, TickCounter *ticks) {
  const int32_t *status = lp->solution->status_all;
  const double *dj = lp->solution->dj;
  LuCandidateList &fl = c->free_list;
  int32_t best = -1;
  double largest = 0.0;
  for (int32_t k = 0; k < fl.count;) {
    const int32_t j = fl.items[k];
    if (status[j] != SPLX_FREE_OR_SUPERBASIC) {
      // The last entry fills the gap and k stays put, so the moved entry is tested too.
      fl.items[k] = fl.items[--fl.count];
      continue;
    }
    ++k;
    if (marks && marks[j] != 0) continue;
    // A free variable can move either way, so the sign of its reduced cost does not matter.
    const double a = std::fabs(dj[j]);
    if (a > 1e-5) {
      tick_add(ticks, 2 * static_cast<uint64_t>(k) + 1);
      return j;
    }
    if (a > largest) largest = a, best = j;
  }
  tick_add(ticks, 2 * static_cast<uint64_t>(fl.count) + 1);
  const int32_t j = heap_minsel_select(&c->selector, keys, ticks);
  if ((j < 0 || !(dj[j] < -tol)) && best >= 0 && largest > tol) return best;
  return j;
}

void pivot_row_of(PrimalPricingCommon *c, Problem *lp, int32_t r, const DenseWorkVector *col,
                  PackedSparseVector **rho, DenseWorkVector **row, TickCounter *ticks) {
  // An empty rho counts as not supplied, even when both pointers are set; both vectors are then
  // computed again.
  if (*rho && *row && (*rho)->count > 0) return;
  // Leaves *rho and *row as they came, possibly null, so the caller must test them.
  if (!lp->factor || !lp->row_copy) return;
  const int32_t *status = lp->solution->status_all;
  LuFactorBase *f = splx_factor_of(lp);
  const bool sampled = primal_sample_iteration(lp) != 0;
  if (!*rho || (*rho)->count == 0) {
    // A sampled iteration solves for the unit vector and the column together to measure the work
    // of each; tau is only scratch here and is dropped.
    if (sampled && col) {
      std::vector<double> tau(static_cast<size_t>(lp->data->nrows));
      uint64_t first = 0, second = 0;
      btran_unit_and_column_counted(f, &c->rho, r, tau.data(), col, &first, &second, ticks);
      primal_record_btran_work(lp, static_cast<int64_t>(first), static_cast<int64_t>(second));
    } else {
      btran_unit_cached(f, &c->rho, r, ticks);
    }
    *rho = &c->rho;
  }
  util_svec_clear(&c->pivot_row, ticks);
  int64_t work = 0;
  price_row_times_matrix(&c->pivot_row, *rho, lp->row_copy, status, sampled ? &work : nullptr, ticks);
  // The product may come back without an index pattern. It is rebuilt before the count is recorded
  // and the row handed out.
  if (c->pivot_row.count < 0) util_svec_rebuild_pattern(&c->pivot_row, ticks);
  if (sampled) primal_record_row_work(lp, work, c->pivot_row.count);
  *row = &c->pivot_row;
}

}  // namespace pprice

// ---------------------------------------------------------------------------
// Entries over all objects.

void price_primal_prune_free_lists(Problem *lp) {
  PrimalSimplexWork *pw = lp_is_valid(lp) ? lp->primal_work : nullptr;
  if (!pw || !lp->solution) return;
  const int32_t *status = lp->solution->status_all;
  // More than one object can exist at a time, so each list is pruned on its own.
  PrimalPricingCommon *objects[] = {pw->full ? &pw->full->c : nullptr, pw->devex ? &pw->devex->c : nullptr,
                                    pw->steep ? &pw->steep->c : nullptr};
  for (PrimalPricingCommon *c : objects) {
    if (!c) continue;
    LuCandidateList &fl = c->free_list;
    int32_t kept = 0;
    // Compacts in place and keeps the order: kept never passes k, so no unread entry is
    // overwritten. Items 4, 7, 9 with 7 now basic become 4, 9.
    for (int32_t k = 0; k < fl.count; ++k)
      if (status[fl.items[k]] == SPLX_FREE_OR_SUPERBASIC) fl.items[kept++] = fl.items[k];
    fl.count = kept;
  }
}

// The array belongs to the object's allocation, so the pointer is dead once that object is freed
// or created anew.
double *price_primal_costs_of(PrimalSimplexWork *work) {
  if (!work) return nullptr;
  if (work->devex) return work->devex->c.cost;
  if (work->full) return work->full->c.cost;
  if (work->steep) return work->steep->c.cost;
  return nullptr;
}

// Fields of absent objects are left untouched, so the caller must have cleared the view
// beforehand. The pointers alias the live arrays: a write through the view changes the pricing
// object itself.
void price_primal_factor_view(PrimalSimplexWork *work, LuPrimalWork *view) {
  if (!work || !view) return;
  if (work->full) view->candidates2 = &work->full->c.free_list;
  if (work->devex) {
    view->candidates3 = &work->devex->c.free_list;
    view->weights3 = work->devex->weights;
  }
  if (work->steep) {
    view->candidates4 = &work->steep->c.free_list;
    view->weights4 = work->steep->gamma;
    view->pos_flags4 = work->steep->ref_pos;
  }
}
