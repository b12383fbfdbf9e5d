// The MIP starts a solve record keeps for the repair heuristics.
#include "mip/run/retained_starts.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "mip/data/mip_starts.h"
#include "mip/run/solve_record.h"
#include "runtime/core.h"
#include "runtime/status_codes.h"

namespace {

// Turns the sparse MIP starts of a set into dense vectors on the solve record, where NaN marks a
// column without a value, and copies or frees those vectors. Retaining first drops what the record
// held, then builds the whole list before hanging it on the record, so a shortage leaves the
// record with none. The count and the list travel together, since freeing and copying both walk
// the list by the count.
constexpr double kMissing = 1e19;

// A list of count vectors of n values, each NaN; null on a shortage (nothing
// is left allocated).
double **new_list(int32_t count, int32_t n) {
  double **list = static_cast<double **>(mem_calloc(static_cast<uint64_t>(count), sizeof(double *)));
  if (!list) return nullptr;
  // A model without columns still gets vectors of one element, so no request is for zero bytes.
  const uint64_t len = static_cast<uint64_t>(n > 0 ? n : 1);
  for (int32_t k = 0; k < count; ++k) {
    list[k] = static_cast<double *>(mem_alloc(len * sizeof(double)));
    if (!list[k]) {
      for (int32_t q = 0; q < k; ++q) mem_free(&list[q]);
      mem_free(&list);
      return nullptr;
    }
    for (uint64_t j = 0; j < len; ++j) list[k][j] = std::numeric_limits<double>::quiet_NaN();
  }
  return list;
}

}  // namespace

void mipstart_free_retained(MipSolveRecord *rec) {
  if (!rec) return;
  // The vectors go before the list, which holds the pointers to them.
  for (int32_t k = 0; rec->repair_starts && k < rec->repair_start_count; ++k) mem_free(&rec->repair_starts[k]);
  mem_free(&rec->repair_starts);
  rec->repair_start_count = 0;
  rec->starts_delayed = 0;
}

int mipstart_retain_vectors(MipSolveRecord *rec, const MipStartSet *set, int32_t n, const int32_t *flags,
                            int32_t delayed) {
  if (!rec) return 0;
  mipstart_free_retained(rec);
  if (!set || set->count <= 0 || n < 0) return 0;
  int32_t count = 0;
  for (int32_t i = 0; i < set->count; ++i) count += !flags || flags[i];
  if (count == 0) return 0;
  double **list = new_list(count, n);
  if (!list) return ZRVERR_NO_MEMORY;
  int32_t k = 0;
  for (int32_t i = 0; i < set->count; ++i) {
    if (flags && !flags[i]) continue;
    double *x = list[k++];
    for (int32_t q = 0; q < set->start_nz[i]; ++q) {
      const int32_t j = set->start_indices[i][q];
      const double v = set->start_values[i][q];
      // A NaN input fails the comparison too and leaves the column unset. When a start names a
      // column twice, the later value wins.
      if (j >= 0 && j < n && std::fabs(v) < kMissing) x[j] = v;
    }
  }
  rec->repair_starts = list;
  rec->repair_start_count = count;
  rec->starts_delayed = delayed ? 1 : 0;
  return 0;
}

int mipstart_copy_retained(MipSolveRecord *dst, const MipSolveRecord *src, int32_t n, uint64_t *units) {
  if (!dst || !src || !src->repair_starts || src->repair_start_count <= 0) return 0;
  double **list = new_list(src->repair_start_count, n);
  if (!list) return ZRVERR_NO_MEMORY;
  // The source vectors must have been retained with this same n, as their length is not stored.
  const uint64_t bytes = sizeof(double) * static_cast<uint64_t>(n > 0 ? n : 0);
  for (int32_t k = 0; k < src->repair_start_count; ++k)
    if (bytes) std::memcpy(list[k], src->repair_starts[k], bytes);
  if (units) *units += static_cast<uint64_t>(src->repair_start_count) * (bytes / 4 + 1);
  // The pointer is overwritten without freeing, so dst must hold no list here.
  dst->repair_starts = list;
  dst->repair_start_count = src->repair_start_count;
  dst->starts_delayed = src->starts_delayed;
  return 0;
}
