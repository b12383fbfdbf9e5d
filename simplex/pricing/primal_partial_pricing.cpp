// Primal partial pricing: the default way the primal simplex chooses its
// entering variable. Only the duals are kept current; reduced costs are
// computed for a short list of candidates and for the variables of the
// sections a scan visits. Section h holds the variables h, h+d, h+2d, ...;
// a scan goes section by section from where the last one stopped until the
// list is longer than its target. Every listed variable carries column mark
// 1, so a scan never adds it twice.
#include <algorithm>
#include <cmath>

#include "factor/lu_factor.h"
#include "model/glue.h"
#include "runtime/sort.h"
#include "simplex/pricing/bias_weights.h"
#include "simplex/update/factor_view.h"
#include "simplex/pricing/row_copy.h"
#include "simplex/pricing/row_copy_access.h"
#include "simplex/pricing/primal_pricing.h"

namespace {

using price_access::column;

constexpr double kFreeBonus = 1e10;     // a free candidate clearly off zero goes first
constexpr double kFreeClearly = 1e-5;

int64_t round16(int64_t b) { return (b + 15) & ~int64_t{15}; }

// Sizes of the block for capacity c and k structural costs.
int64_t block_bytes(int32_t c, int32_t k) {
  return round16(sizeof(PrimalPartialPricing)) + round16(8 * int64_t{k}) + 2 * round16(4 * int64_t{c}) +
         round16(8 * int64_t{c});
}

void lay_out(PrimalPartialPricing *o, int32_t c, int32_t k) {
  auto *p = reinterpret_cast<unsigned char *>(o) + round16(sizeof(PrimalPartialPricing));
  o->cost = reinterpret_cast<double *>(p);
  p += round16(8 * int64_t{k});
  o->order = reinterpret_cast<int32_t *>(p);
  p += round16(4 * int64_t{c});
  o->cands = reinterpret_cast<int32_t *>(p);
  p += round16(4 * int64_t{c});
  o->scores = reinterpret_cast<double *>(p);
  o->capacity = c;
  o->cost_cols = k;
}

// Raw reduced cost of variable j from the duals: its phase cost minus pi'a_j
// (a slack has no cost). Counts the matrix entries visited.
double reduced_cost(const PrimalPartialPricing *o, const Problem *lp, const double *pi, int32_t j, uint64_t *work) {
  const int32_t *rows;
  const double *vals;
  const int32_t len = column(lp, j, &rows, &vals);
  double v = j < o->cost_cols ? o->cost[j] : 0.0;
  switch (len) {  // short columns without a loop
    case 1: v -= pi[rows[0]] * vals[0]; break;
    case 2: v -= pi[rows[0]] * vals[0] + pi[rows[1]] * vals[1]; break;
    default:
      for (int32_t k = 0; k < len; ++k) v -= pi[rows[k]] * vals[k];
  }
  *work += 3 * static_cast<uint64_t>(len);
  return v;
}

// Classification of variable j with raw reduced cost v: true with its score
// when it is a candidate.
bool classify(const PrimalPartialPricing *o, int32_t status, int32_t j, double v, double tol, double *score) {
  const double w = o->bias && o->bias->weights && j < o->bias->count ? o->bias->weights[j] : 1.0;
  switch (status) {
    case SPLX_AT_LOWER:
      if (v < -tol) return *score = v * w, true;
      return false;
    case SPLX_AT_UPPER:
      if (v > tol) return *score = -v * w, true;
      return false;
    case SPLX_FREE_OR_SUPERBASIC:
      if (std::fabs(v) > tol) {
        *score = -std::fabs(v * w) - (std::fabs(v) > kFreeClearly ? kFreeBonus : 0.0);
        return true;
      }
      return false;
    default: return false;
  }
}

// Clears the marks of every listed candidate that still carries the list's
// mark.
void release_marks(PrimalPartialPricing *o, Problem *lp) {
  int32_t *marks = price_access::marks(lp);
  if (!marks) return;
  for (int32_t k = 0; k < o->length; ++k)
    if (marks[o->cands[k]] == SPLX_MARK_PARTIAL) marks[o->cands[k]] = SPLX_MARK_ELIGIBLE;
  o->length = 0;
}

void fill_costs(PrimalPartialPricing *o, const Problem *lp) {
  const LpData *d = lp->data;
  const bool phase1 = lp->primal_work && lp->primal_work->phase == 1;
  for (int32_t j = 0; j < o->cost_cols; ++j) o->cost[j] = phase1 ? 0.0 : d->obj[j] * d->objsense;
}

}  // namespace

// ---------------------------------------------------------------------------
// Sizes and life cycle.

void price_partial_sizes(Environment *env, const Problem *lp, int32_t *kept, int32_t *sections) {
  const int32_t m = lp->data->ncols_total, rows = lp->data->nrows, N = lp->data->ncols_slack;
  const int32_t limit = kParamPricelim.get(env);
  int32_t e;
  if (limit != 0) {
    e = std::max(1, std::min(limit, N));
  } else if (int64_t{20} * rows > m) {
    static const int32_t below[] = {100, 500, 1000, 2000, 5000};
    static const int32_t size[] = {5, 10, 15, 20, 30};
    e = 60;
    for (int k = 0; k < 5; ++k)
      if (m < below[k]) {
        e = size[k];
        break;
      }
  } else {
    static const int32_t below[] = {1000, 10000, 20000, 30000, 40000, 60000, 80000, 120000, 160000, 200000};
    static const int32_t size[] = {5, 10, 20, 25, 30, 35, 40, 45, 50, 55};
    e = 60;
    for (int k = 0; k < 10; ++k)
      if (m < below[k]) {
        e = size[k];
        break;
      }
  }
  *kept = e;
  *sections = std::max(1, m / e);
}

int price_partial_create(Environment *env, Problem *lp) {
  PrimalSimplexWork *pw = lp->primal_work;
  if (!pw) return ZRVERR_NO_MEMORY;
  TickCounter *ticks = lp_ticks(env);
  if (!lp->dual_work) price_free_row_copy(lp, ticks);
  price_full_free(lp);
  price_devex_free(lp);
  price_steep_free(lp);
  int32_t e, d;
  price_partial_sizes(env, lp, &e, &d);
  const int32_t N = lp->data->ncols_slack, k = lp->data->ncols_total;
  const int32_t c = e + N / d + 2;
  PrimalPartialPricing *o = pw->partial;
  if (o) {
    release_marks(o, lp);
    if (o->capacity < c || o->cost_cols < k) price_partial_free(lp), o = nullptr;
  }
  if (!o) {
    const int64_t bytes = block_bytes(c, k);
    o = static_cast<PrimalPartialPricing *>(mem_calloc(1, static_cast<uint64_t>(bytes)));
    if (!o) return ZRVERR_NO_MEMORY;
    o->bytes = bytes;
    lay_out(o, c, k);
    pw->partial = o;
  }
  o->cost_cols = k;
  price_partial_lend_list(lp);
  o->sections = d;
  o->bias = &pw->bias;
  o->kept = o->target = e;
  o->next_section = 0;
  o->length = 0;
  o->rebuild = 1;
  o->chosen = 0.0;
  fill_costs(o, lp);
  tick_add(ticks, static_cast<uint64_t>(k) + 1);
  return 0;
}

void price_partial_free(Problem *lp) {
  PrimalSimplexWork *pw = lp_is_valid(lp) ? lp->primal_work : nullptr;
  if (!pw || !pw->partial) return;
  release_marks(pw->partial, lp);
  void *slot = pw->partial;
  price_free_object(&slot, pw->partial->bytes, &pw->candidates, &pw->candidate_size);
  pw->partial = nullptr;
}

void price_partial_invalidate(PrimalPartialPricing *obj) {
  if (obj) obj->rebuild = 1;
}

int price_partial_update_keys(PrimalPartialPricing *, Problem *, int32_t, const int32_t *, TickCounter *) {
  return 0;
}

double price_partial_chosen_value(PrimalPartialPricing *obj, Problem *, int32_t) { return obj ? obj->chosen : 0.0; }

void price_partial_reset(PrimalPartialPricing *obj, Problem *, int event) {
  if (obj && obj->bias) bias_set_mode(obj->bias, static_cast<uint32_t>(event), nullptr);
}

void price_partial_lend_list(Problem *lp) {
  PrimalSimplexWork *pw = lp_is_valid(lp) ? lp->primal_work : nullptr;
  if (!pw || !pw->partial) return;
  pw->candidates = pw->partial->candidate_buffer;
  pw->candidate_size = lp->simplex ? std::min(lp->simplex->partial_size, PPRICE_PARTIAL_SLOTS) : 0;
}

double *price_partial_cost_array(Problem *lp) {
  return lp && lp->primal_work && lp->primal_work->partial ? lp->primal_work->partial->cost : nullptr;
}

// The cost copy is filled in place by the phase decision; nothing else
// depends on when that happened.
void price_partial_costs_refreshed(Problem *) {}

void price_partial_recompute(PrimalPartialPricing *obj, Problem *lp, double *, double *pi, TickCounter *ticks) {
  if (!lp->factor || !pi) return;
  btran_dense(splx_factor_of(lp), pi, lp->solution->basic_cost, ticks);
  if (obj) obj->rebuild = 1;
}

// ---------------------------------------------------------------------------
// Selection.

int32_t price_partial_select(PrimalPartialPricing *o, Problem *lp, const int32_t *, double tol, TickCounter *ticks) {
  int32_t *marks = price_access::marks(lp);
  const int32_t *status = price_access::statuses(lp);
  if (!o || !marks || !status) return -1;
  const double *pi = lp->solution->pi;
  const int32_t N = lp->data->ncols_slack;
  uint64_t work = 1;

  // 1. Only the best e of the previous selection keep their mark.
  for (int32_t s = o->kept; s < o->length; ++s) {
    const int32_t j = o->cands[o->order[s]];
    if (marks[j] == SPLX_MARK_PARTIAL) marks[j] = SPLX_MARK_ELIGIBLE;
  }
  // 2. Refresh or compact the list.
  const bool rebuild = o->rebuild || o->length == 0;
  int32_t len = 0;
  for (int32_t k = 0; k < o->length; ++k) {
    const int32_t j = o->cands[k];
    if (marks[j] != SPLX_MARK_PARTIAL) continue;
    double score = o->scores[k];
    if (rebuild) {
      const double v = reduced_cost(o, lp, pi, j, &work);
      if (!classify(o, status[j], j, v, tol, &score)) {
        marks[j] = SPLX_MARK_ELIGIBLE;
        continue;
      }
    }
    o->cands[len] = j;
    o->scores[len++] = score;
  }
  o->length = len;
  // 3. The next selection recomputes.
  o->rebuild = 1;
  // 4. Scan sections until the list is longer than the target.
  const int32_t d = o->sections;
  int32_t h = o->next_section;
  bool exceeded = false;
  for (int32_t visited = 0; visited < d && !exceeded; ++visited) {
    for (int32_t j = h; j < N; j += d) {
      work += 10;
      if (status[j] == SPLX_BASIC || marks[j] != SPLX_MARK_ELIGIBLE) continue;
      double score;
      if (!classify(o, status[j], j, reduced_cost(o, lp, pi, j, &work), tol, &score)) continue;
      if (o->length >= o->capacity) break;
      o->cands[o->length] = j;
      o->scores[o->length++] = score;
      marks[j] = SPLX_MARK_PARTIAL;
    }
    h = (h + 1) % d;
    if (o->length > o->target) {
      o->next_section = h;
      exceeded = true;
    }
  }
  if (!exceeded && o->target > 2) o->target -= 1;
  // 5. Choose the best candidate whose exact reduced cost still counts.
  const bool weighted = o->bias && (o->bias->mode == 2 || o->bias->mode == 7);
  const int32_t n = lp->data->ncols_total;
  int32_t chosen = -1;
  while (o->length > 0) {
    for (int32_t k = 0; k < o->length; ++k) o->order[k] = k;
    sort_perm_by_dbl_asc(o->length, o->scores, o->order, ticks);
    const int32_t k = o->order[0];
    const int32_t j = o->cands[k];
    if (status[j] != SPLX_FREE_OR_SUPERBASIC && !weighted) {
      o->chosen = o->scores[k];
      chosen = j;
      break;
    }
    const double v = reduced_cost(o, lp, pi, j, &work);
    if (j >= n || std::fabs(v) > tol) {
      o->chosen = status[j] == SPLX_AT_UPPER ? -v : v;
      chosen = j;
      break;
    }
    // Not a candidate after all: it leaves the list and its mark, so a
    // later scan looks at it again.
    marks[j] = SPLX_MARK_ELIGIBLE;
    o->cands[k] = o->cands[o->length - 1];
    o->scores[k] = o->scores[o->length - 1];
    o->length -= 1;
  }
  tick_add(ticks, work);
  return chosen;
}

// ---------------------------------------------------------------------------
// Dual update after a basis change.

void price_partial_after_pivot(PrimalPartialPricing *o, Problem *lp, int32_t r, int32_t leaving, int32_t q,
                               double step, TickCounter *ticks) {
  PrimalSimplexWork *pw = lp->primal_work;
  PackedSparseVector *pending = pw && pw->row_vec.indices ? &pw->row_vec : nullptr;
  double *pi = lp->solution->pi;
  if (!lp->factor) {
    if (pending) pending->count = 0;
    if (o) o->rebuild = 1;
    return;
  }
  LuFactorBase *f = splx_factor_of(lp);
  const bool has_pending = pending && pending->count > 0;
  if (q >= 0 && r >= 0 && leaving >= 0) {
    if (has_pending) {
      // The solve takes each position once: a pending change at r absorbs
      // the step.
      int32_t k = 0;
      while (k < pending->count && pending->indices[k] != r) ++k;
      if (k < pending->count) pending->values[k] += step;
      else util_spvec_push(pending, r, step);
    } else {
      btran_unit_add_scaled(f, pi, r, ticks, step);
    }
    if (o) o->rebuild = 1;
  } else if (q >= 0 && !has_pending) {
    // A bound flip changes no dual: the list stays valid, and the flipped
    // variable may be found again by a scan.
    if (int32_t *marks = price_access::marks(lp); marks && marks[q] == SPLX_MARK_PARTIAL)
      marks[q] = SPLX_MARK_ELIGIBLE;
    if (o) o->rebuild = 0;
    return;
  }
  if (pending && pending->count > 0) {
    btran_sparse(f, pending, pending, ticks);
    util_spvec_add_into_dense(pi, pending, ticks);
    pending->count = 0;
    if (o) o->rebuild = 1;
  }
}
