// Life cycle of the ratio-test record and the lists it hands to the update.
#include "simplex/ratio/ratio_common.h"
#include "model/glue.h"

using namespace ratio_detail;

namespace {
// Rounds a size up to a multiple of 16, so 20 bytes take 32 and 16 stay 16; each array carved from
// the shared block then starts at a multiple of 16 from its beginning.
inline uint64_t padded(uint64_t bytes) { return (bytes + 15) & ~uint64_t(15); }
}  // namespace

// One allocation holds the record and its eight arrays, so a single free releases them all. A
// negative capacity counts as 0.
RatioTestRecord *ratio_record_create(Environment *env, int32_t capacity, int *status) {
  const uint64_t cap = capacity > 0 ? static_cast<uint64_t>(capacity) : 0;
  const uint64_t head = padded(sizeof(RatioTestRecord));
  const uint64_t ints = padded(4 * cap), ints2 = padded(8 * cap), dbls = padded(8 * cap);
  // The added 1 covers a partly filled last block and leaves one entry even at capacity 0.
  const uint64_t blocks = padded(8 * (cap / kRatioBlockSlots + 1));
  // The sizes summed here must match the pointer steps below, or the last arrays would run past
  // the block.
  auto *block = static_cast<unsigned char *>(mem_alloc(head + ints + 2 * ints2 + ints + 2 * dbls + 2 * blocks));
  if (!block) {
    if (status) *status = ZRVERR_NO_MEMORY;
    return nullptr;
  }
  auto *rec = reinterpret_cast<RatioTestRecord *>(block);
  *rec = RatioTestRecord{};
  rec->param_tol = kParamEpopt.get(env);
  unsigned char *p = block + head;
  rec->candidates = reinterpret_cast<int32_t *>(p), p += ints;
  rec->passed = reinterpret_cast<int32_t *>(p), p += ints2;
  rec->slots = reinterpret_cast<int32_t *>(p), p += ints2;
  rec->marks = reinterpret_cast<int32_t *>(p), p += ints;
  rec->ratios = reinterpret_cast<double *>(p), p += dbls;
  rec->pivots = reinterpret_cast<double *>(p), p += dbls;
  rec->block_ratio = reinterpret_cast<double *>(p), p += blocks;
  rec->block_bound = reinterpret_cast<double *>(p);
  // The primal phase-1 test reads marks before writing them and zeroes them again on its way out,
  // so they have to start at zero.
  for (uint64_t k = 0; k < cap; ++k) rec->marks[k] = 0;
  rec->capacity = static_cast<int32_t>(cap);
  rec->flipping_allowed = 1;
  rec->sanity_check_off = 0;
  rec->sorted_limit = 0;
  rec->preference_cols = -1;
  rec->col_counts = nullptr;
  rec->kept_count = 0;
  rec->entering = -1;
  rec->step = 0.0;
  charge(env ? env_counter(env) : tick_default_counter(), static_cast<int64_t>(cap / 2 + 1));
  if (status) *status = 0;
  return rec;
}

void ratio_record_free(RatioTestRecord **record) {
  if (record && *record) mem_free(record);
}

namespace {
// Must run again if the problem's matcnt array moves, because col_counts borrows that array
// instead of copying it.
int reset(Environment *env, RatioTestRecord *rec, Problem *lp, double tol) {
  rec->entering = -1;
  const int32_t off = kParamNoColPreference.get(env);
  rec->preference_cols = off == 1 ? -1 : lp->data->ncols;
  rec->col_counts = lp->data->matcnt;
  rec->pivot_tol = SPLX_PIVOT_TOL;
  rec->harris_tol = rec->param_tol = tol;
  return 0;
}
}  // namespace

int ratio_record_reset_dual(Environment *env, RatioTestRecord *rec, Problem *lp) {
  return reset(env, rec, lp, lp_opt_tol(env, lp));
}

int ratio_record_reset_primal(Environment *env, RatioTestRecord *rec, Problem *lp) {
  return reset(env, rec, lp, kParamEprhs.get(env));
}

int32_t ratio_record_passed_columns(const RatioTestRecord *rec, int32_t *out, TickCounter *ticks) {
  // Here passed holds indices into candidates, hence the double lookup; the two readers below take
  // its entries as they are.
  for (int32_t k = 0; k < rec->passed_end; ++k) out[k] = rec->candidates[rec->passed[k]];
  charge(ticks, 3 * int64_t{rec->passed_end} + 1);
  return rec->passed_end;
}

int32_t ratio_record_flipped_columns(const RatioTestRecord *rec, int32_t *out, TickCounter *ticks) {
  if (!rec->flipping_allowed) return 0;
  for (int32_t k = 0; k < rec->passed_start; ++k) out[k] = rec->passed[k];
  charge(ticks, 2 * int64_t{rec->passed_start} + 1);
  return rec->passed_start;
}

// Uses its own count because the primal phase-1 test leaves passed_start and passed_end at 0.
int32_t ratio_record_passed_positions(const RatioTestRecord *rec, int32_t *out, TickCounter *ticks) {
  for (int32_t k = 0; k < rec->kept_count; ++k) out[k] = rec->passed[k];
  charge(ticks, 2 * int64_t{rec->kept_count} + 1);
  return rec->kept_count;
}
