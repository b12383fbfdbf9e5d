// Dual pricing objects: creation and release of the full and steepest-edge
// objects, the kind-6 switch from one to the other, and the norm flags that
// the change handling and ZRVkilldnorms clear (see simplex/pricing/dual_pricing.h).
#include <algorithm>

#include "model/glue.h"
#include "model/problem.h"
#include "runtime/checks.h"
#include "simplex/dual/dual_work.h"
#include "simplex/pricing/dual_pricing.h"
#include "simplex/pricing/row_copy.h"

namespace {

constexpr int64_t round16(int64_t b) { return (b + 15) / 16 * 16; }

int simplex_display(Environment *env) { return env ? kParamSimdisplay.get(env) : 0; }

// Bytes of an object with its head, `arrays` doubles arrays of m, the
// candidate buffer and the selector workspace; -1 on overflow.
int64_t object_bytes(int64_t head, int32_t m, int64_t arrays) {
  if (m < 0 || m > (INT64_MAX / 64)) return -1;
  return round16(head) + arrays * round16(8 * int64_t{m}) + round16(4 * int64_t{DPRICE_CANDIDATES}) +
         heap_minsel_bytes(m);
}

// One zeroed allocation of an object with its arrays laid out behind the
// head, its candidate buffer and its selector (the work record's bias weights
// as weight source); null without memory.
template <class T, size_t K>
T *allocate(DualSimplexWork *dw, int32_t m, double *T::*const (&arrays)[K]) {
  const int64_t bytes = object_bytes(sizeof(T), m, K);
  auto *p = bytes > 0 ? static_cast<unsigned char *>(mem_calloc(static_cast<uint64_t>(bytes), 1)) : nullptr;
  if (!p) return nullptr;
  auto *obj = reinterpret_cast<T *>(p);
  p += round16(sizeof(T));
  for (double *T::*field : arrays) {
    obj->*field = reinterpret_cast<double *>(p);
    p += round16(8 * int64_t{m});
  }
  obj->candidates = reinterpret_cast<int32_t *>(p);
  p += round16(4 * int64_t{DPRICE_CANDIDATES});
  heap_minsel_init(&obj->selector, p, m, &dw->bias.weights);
  obj->m = m;
  obj->bytes = bytes;
  return obj;
}

// The candidate buffer is lent to the work record, sized by the simplex
// state's partial-pricing size.
void lend_candidates(DualSimplexWork *dw, const Problem *lp, int32_t *buffer) {
  dw->candidates = buffer;
  const int32_t size = lp->simplex ? lp->simplex->partial_size : 0;
  dw->candidate_capacity = std::clamp(size, 0, DPRICE_CANDIDATES);
}

constexpr double *DualFullPricing::*kFullArrays[] = {&DualFullPricing::values};
constexpr double *DualSteepPricing::*kSteepArrays[] = {&DualSteepPricing::values, &DualSteepPricing::norms,
                                                        &DualSteepPricing::tau};

// Creation steps 1 to 4 for the object in `slot`: the other object freed, an
// object of this type for the current rows kept or made (fresh: the new one
// is handed to `fresh`), the selector reset without an advanced start, the
// candidate buffer lent. 0 or 1001; the pricing row copy is freed on failure
// unless keep_copy.
template <class T, size_t K, class Fresh>
int create(Environment *env, Problem *lp, T *DualSimplexWork::*slot, void (*free_other)(Problem *),
           void (*free_self)(Problem *), double *T::*const (&arrays)[K], bool keep_copy, Fresh fresh) {
  DualSimplexWork *dw = lp ? lp->dual_work : nullptr;
  if (!dw) return ZRVERR_NO_MEMORY;
  const int32_t m = lp->data->nrows;
  free_other(lp);
  if (dw->*slot && (dw->*slot)->m != m) free_self(lp);
  if (!(dw->*slot)) {
    dw->*slot = allocate(dw, m, arrays);
    if (!(dw->*slot)) {
      if (!keep_copy) price_free_row_copy(lp, lp_ticks(env));
      return ZRVERR_NO_MEMORY;
    }
    fresh(dw->*slot);
  }
  T *obj = dw->*slot;
  if (kParamAdvind.get(env) == 0) heap_minsel_reset(&obj->selector);
  lend_candidates(dw, lp, obj->candidates);
  obj->stale = 1;
  return 0;
}

int steep_create(Environment *env, Problem *lp, bool for_switch) {
  const int st = create(env, lp, &DualSimplexWork::steep, dual_full_free, dual_steep_free, kSteepArrays, for_switch,
                        [](DualSteepPricing *obj) {
                          obj->tau_clean = 1;
                          // Norms are not valid yet; the first one says so to
                          // the singularity repair, the others keep any
                          // premature division harmless.
                          for (int32_t i = 0; i < obj->m; ++i) obj->norms[i] = 1.0;
                          if (obj->m > 0) obj->norms[0] = -1.0;
                        });
  if (st) return st;
  DualSteepPricing *obj = lp->dual_work->steep;
  obj->kind = lp->dual_work->pricing_kind;
  if (obj->kind == 5) {
    obj->approximate = 1;
  } else if (obj->kind != 0) {
    obj->approximate = 0;
  } else {
    lp_detect_unit_equality(lp);
    if (lp->data->unit_equality == 1) obj->approximate = 1;
  }
  return 0;
}

}  // namespace

int dual_full_create(Environment *env, Problem *lp) {
  return create(env, lp, &DualSimplexWork::full, dual_steep_free, dual_full_free, kFullArrays, false,
                [](DualFullPricing *) {});
}

int dual_steep_create(Environment *env, Problem *lp) { return steep_create(env, lp, false); }

int dual_pricing_create(Environment *env, Problem *lp, int32_t kind) {
  if (kind < 0 || kind > 6) return ZRVERR_BAD_PRICING;
  if (!lp || !lp->dual_work) return ZRVERR_NO_MEMORY;
  lp->dual_work->pricing_kind = kind;
  return kind == 1 || kind == 6 ? dual_full_create(env, lp) : dual_steep_create(env, lp);
}
int dual_steep_create_for_switch(Environment *env, Problem *lp) { return steep_create(env, lp, true); }

void dual_full_free(Problem *lp) {
  DualSimplexWork *dw = lp ? lp->dual_work : nullptr;
  if (!dw || !dw->full) return;
  void *slot = dw->full;
  price_free_object(&slot, dw->full->bytes, &dw->candidates, &dw->candidate_capacity);
  dw->full = nullptr;
}

void dual_steep_free(Problem *lp) {
  DualSimplexWork *dw = lp ? lp->dual_work : nullptr;
  if (!dw || !dw->steep) return;
  void *slot = dw->steep;
  price_free_object(&slot, dw->steep->bytes, &dw->candidates, &dw->candidate_capacity);
  dw->steep = nullptr;
}

void dual_switch_to_steepest_edge(Environment *env, Problem *lp) {
  DualSimplexWork *dw = lp ? lp->dual_work : nullptr;
  if (!dw || !dw->full) return;
  dw->pricing_kind = 4;
  // The full object stays out of reach of the creation, which would free it.
  DualFullPricing *full = dw->full;
  dw->full = nullptr;
  const int st = dual_steep_create_for_switch(env, lp);
  dw->full = full;
  if (st) {
    if (st == ZRVERR_NO_MEMORY && simplex_display(env))
      msg_printf(mdl_warning(env), "Not enough memory for steepest-edge.\n");
    dual_steep_free(lp);
    dw->pricing_kind = 1;
    lend_candidates(dw, lp, full->candidates);
    return;
  }
  dual_full_free(lp);
  DualSteepPricing *obj = dw->steep;
  lend_candidates(dw, lp, obj->candidates);
  for (int32_t i = 0; i < obj->m; ++i) obj->norms[i] = 1.0;
  dw->refresh_request = SPLX_REFRESH;
  dw->refresh_hold = 0;
  obj->norms_valid = 1;
  if (simplex_display(env) && lp->solution && lp->solution->itcnt != 0)
    msg_printf(env->chan_results, "Switched to steepest-edge.\n");
}

void dual_steep_mark_invalid(Problem *lp) {
  if (lp && lp->dual_work && lp->dual_work->steep) lp->dual_work->steep->norms_valid = 0;
}

// The change handling of the problem (model layer) reaches the norms by these.
void dual_mark_norms_stale(Problem *lp) { dual_steep_mark_invalid(lp); }
int dual_work_norms_valid(const DualSimplexWork *work) {
  return work && work->steep && work->steep->norms_valid ? 1 : 0;
}

const double *dual_steep_norms(const DualSteepPricing *obj) {
  return obj && obj->norms_valid ? obj->norms : nullptr;
}

int dual_steep_norm_flag(const DualSteepPricing *obj) { return obj ? obj->approximate : -1; }

int splx_kill_dnorms(Environment *env, Problem *lp) {
  (void)env;
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (!lp_is_single_problem(lp)) return ZRVERR_NOT_SINGLE_PROBLEM;
  dual_steep_mark_invalid(lp);
  if (StartRecord *s = lp->start; s && s->dnorm) {
    mem_free(&s->dnorm);
    mem_free(&s->dnorm_head);
    s->dnorm_count = 0;
  }
  return 0;
}
