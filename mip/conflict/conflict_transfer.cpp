// Conflicts carried into a presolved problem (see
// mip/conflict/conflict_transfer.h).
#include "mip/conflict/conflict_transfer.h"

#include "mip/data/mip_data.h"
#include "mip/prop/conflict_pool.h"
#include "mip/run/search_setup.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "runtime/errors.h"

// Rewrites conflict clauses from a problem's pool in the column numbering of its presolved form.
// The entry function holds the source pool's read lock, prepares the presolved problem's solve
// record, and passes the column map and both sets of bounds to the mapping function. There a
// clause is dropped, proves infeasibility, tightens one bound or joins the target pool. Clauses
// are handled one at a time, so an error return leaves earlier bound changes and additions in
// place.
int conflict_transfer_mapped(Environment *env, const ConflictPool *source, const int32_t *map, const double *lower,
                             const double *upper, const ConflictTransferTarget *target) {
  if (!source || !map || !lower || !upper || !target || !target->pool || !target->lower || !target->upper)
    return ZRVERR_NULL_POINTER;
  const int32_t n = target->column_count;
  MemArray<int32_t> cols(2 * static_cast<int64_t>(n) + 1);
  MemArray<double> values(2 * static_cast<int64_t>(n) + 1);
  MemArray<char> kinds(2 * static_cast<int64_t>(n) + 1);
  if (!cols.data || !values.data || !kinds.data) return ZRVERR_NO_MEMORY;
  for (int32_t c = 0; c < source->conflict_count; ++c) {
    int32_t length = 0;
    bool dropped = false;
    for (int64_t q = source->conflict_begin[c]; q < source->conflict_end[c] && !dropped; ++q) {
      const int32_t j = source->literal_column[q];
      // An out-of-range column gets a negative value, so it can never index the target arrays.
      const int32_t to = j >= 0 && j < source->column_count ? map[j] : INT32_MIN;
      const char kind = source->literal_kind[q];
      const double value = conflict_pool_literal_value(source, q);
      if (to >= 0) {
        // A clause repeating a column could pass n literals; it is then
        // dropped rather than overflowing (dropping a clause loses nothing
        // but strength).
        if (to >= n || length >= 2 * n) {
          dropped = true;
          break;
        }
        cols.data[length] = to;
        values.data[length] = value;
        kinds.data[length++] = kind;
      } else if (to == kTransferRemovedAtLower || to == kTransferRemovedAtUpper) {
        // A removed column is a constant, so the literal can be decided now. With kind 'L' and
        // value 3, a column removed at upper bound 5 fails the literal, which is left out while
        // the rest of the clause stays.
        const double b = to == kTransferRemovedAtLower ? lower[j] : upper[j];
        // Holding at the fixed value: satisfied for good. Else it never holds.
        if (conflict_literal_true(kind, value, b, b)) dropped = true;
      } else {
        // Without a target column or a known fixed value the literal cannot be expressed. Leaving
        // only it out would make the clause stronger than what was proved, so the whole clause
        // goes.
        dropped = true;
      }
    }
    if (dropped) continue;
    // Every literal was false at its fixed value, so nothing can satisfy the clause.
    if (length == 0) return ZRVERR_PRESOLVE_INFEASIBLE;
    if (length == 1) {
      const int32_t k = cols.data[0];
      const double v = values.data[0];
      switch (kinds.data[0]) {
        case '0': target->upper[k] = 0.0; break;
        case '1': target->lower[k] = 1.0; break;
        // Bounds only move inwards: value 4 lowers an upper bound of 10 to 4 but leaves one of 2
        // alone.
        case 'L': if (v < target->upper[k]) target->upper[k] = v; break;
        default: if (v > target->lower[k]) target->lower[k] = v; break;
      }
      continue;
    }
    if (int st = conflict_pool_add(env, target->pool, length, cols.data, values.data, kinds.data, nullptr)) return st;
  }
  return 0;
}

int conflict_pool_transfer_presolved(Environment *env, Problem *problem, Problem *presolved, ConflictPool *source) {
  if (!source) return 0;
  if (!problem || !problem->data || !presolved || !presolved->data) return ZRVERR_NULL_POINTER;
  if (int st = conflict_pool_read_lock(env, source)) return st;
  // Releases the read lock on every later return, including the error paths.
  struct Unlock {
    ConflictPool *pool;
    ~Unlock() { conflict_pool_read_unlock(pool); }
  } unlock{source};
  // Tested before any setup, so an empty pool leaves the presolved problem untouched.
  if (source->conflict_count == 0) return 0;
  if (!problem->presolve) return ZRVERR_NO_REDUCED_PROBLEM;
  if (!presolved->mip)
    if (int st = mipdata_create(env, presolved)) return st;
  if (!presolved->mip->solve)
    if (int st = mipdata_solve_state_setup(env, presolved, 0, 0, nullptr)) return st;
  MipSolveRecord *rec = presolved->mip->solve;
  if (!rec) return ZRVERR_NULL_POINTER;
  if (int st = mipdata_search_setup(env, presolved, rec)) return st;
  if (!rec->glob_lb || !rec->glob_ub) return ZRVERR_NULL_POINTER;
  const int32_t n = presolved->data->ncols;
  // An existing pool is kept and added to.
  if (!rec->conflicts) {
    if (rec->nbin < 0 || rec->nint < 0) mipdata_count_int_bin(env, presolved, rec);
    if (int st = conflict_pool_create(env, &rec->conflicts, n)) return st;
  }
  int32_t *map = nullptr;
  if (int st = crush_get_maps(problem, &map, nullptr, lp_ticks(env))) return st;
  if (!map) return ZRVERR_NO_MEMORY;
  const ConflictTransferTarget target{rec->conflicts, rec->glob_lb, rec->glob_ub, n};
  // The bounds passed are the original problem's, because removed columns are looked up by their
  // original index.
  return conflict_transfer_mapped(env, source, map, problem->data->lb, problem->data->ub, &target);
}
