// The active cuts of a MIP run given out, and the cut counters per type.
#include "mip/lp/active_cuts.h"

#include <cstring>

#include "mip/lp/cut_pool_set.h"
#include "mip/data/mip_data.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "presolve/driver/presolve.h"
#include "solution/query.h"

namespace {

// Hands the active cuts of a MIP run to a caller's arrays and keeps cut counts per type. Cuts are
// reached through the main set's active list, whose entries lead into a cut pool that stays
// read-locked while its cuts are in use. Counting works by difference: one function copies the
// running counters into a snapshot in the solve record, another rebuilds that snapshot from the
// node LP, and the totals are the counters minus the snapshot.
CutPoolSet *main_set(const Problem *lp) {
  return lp && lp->mip && lp->mip->solve ? lp->mip->solve->cut_pools : nullptr;
}

}  // namespace

int mipdata_grab_active_cuts(Environment *env, Problem *lp, int32_t *cut_count, int64_t *nonzero_count,
                             int64_t *begins, int32_t *indices, double *values, char *senses, double *rhs,
                             int32_t cut_space, int64_t nonzero_space, int32_t *cut_surplus,
                             int64_t *nonzero_surplus) {
  // Set before the first return, so a call that finds no cuts reports its whole space as left
  // over.
  if (cut_surplus) *cut_surplus = cut_space;
  if (nonzero_surplus) *nonzero_surplus = nonzero_space;
  if (!lp) return 0;
  // The cuts of a presolved problem live with its reduced problem and are
  // mapped back to this problem's columns.
  CutPoolSet *set = main_set(presolve_reduced(lp));
  const bool mapped = set != nullptr;
  if (!set) set = main_set(lp);
  CutIndexList *active = cutpool_set_active_list(set);
  if (!active || !active->pool) return 0;
  int32_t *map_ind = nullptr;
  double *map_val = nullptr;
  if (mapped) {
    const uint64_t n = uint64_t(lp->data->ncols > 0 ? lp->data->ncols : 1);
    map_ind = static_cast<int32_t *>(mem_alloc(n * sizeof(int32_t)));
    map_val = static_cast<double *>(mem_alloc(n * sizeof(double)));
    if (!map_ind || !map_val) {
      mem_free(&map_ind);
      mem_free(&map_val);
      return ZRVERR_NO_MEMORY;
    }
  }
  CutPool *pool = active->pool;
  int st = lock_rw_read(env, &pool->lock);
  // Remembered apart from st, which the loop reuses for its own errors, so the lock is released
  // exactly when it was taken.
  const bool locked = st == 0;
  int64_t cut_left = cut_space, nz_left = nonzero_space, written = 0;
  int32_t counted = 0;
  for (int32_t i = 0; !st && i < active->count; ++i) {
    Cut *cut = nullptr;
    if ((st = cutpool_list_get_cut(active, i, &cut))) break;
    if (!cut) {
      st = ZRVERR_INDEX_RANGE;
      break;
    }
    int32_t nnz = cut->nnz;
    const int32_t *ind = cut->indices;
    const double *val = cut->values;
    double offset = 0.0;
    if (mapped) {
      // The two buffers are overwritten for each cut, so its entries must be copied out before the
      // next one is mapped.
      if ((st = uncrush_form(env, lp, cut->nnz, cut->indices, cut->values, &nnz, &offset, map_ind, map_val))) break;
      ind = map_ind;
      val = map_val;
    }
    if (cut_left > 0) {
      if (senses) senses[i] = cut->sense;
      if (rhs) rhs[i] = cut->rhs + offset;
    }
    // Both spaces are charged even for a cut that did not fit, so the final surpluses give the
    // full shortfall: three active cuts with a cut space of 2 end at -1. Once a remainder is
    // negative no later cut is written, so the written cuts are a gapless run from entry 0.
    --cut_left;
    // The entries of a cut whose sense did not fit are not written either,
    // so the begins describe every non-zero handed out.
    if (nnz <= nz_left && cut_left >= 0) {
      if (begins) begins[i] = written;
      ++counted;
      if (nnz > 0) {
        if (indices) std::memcpy(indices + written, ind, sizeof(int32_t) * size_t(nnz));
        if (values) std::memcpy(values + written, val, sizeof(double) * size_t(nnz));
      }
      written += nnz;
    }
    nz_left -= nnz;
  }
  if (locked) lock_rw_unlock(&pool->lock);
  mem_free(&map_ind);
  mem_free(&map_val);
  // On an error the counts and surpluses keep their earlier values, though the arrays may be
  // partly filled.
  if (st) return st;
  if (cut_count) *cut_count = counted;
  if (nonzero_count) *nonzero_count = written;
  if (cut_surplus) *cut_surplus = int32_t(cut_left);
  if (nonzero_surplus) *nonzero_surplus = nz_left;
  return cut_left < 0 || nz_left < 0 ? ZRVERR_ARRAY_TOO_SHORT : 0;
}

void mipdata_copy_cut_type_counts(MipSolveRecord *rec) {
  const int32_t *c = rec ? cutpool_set_type_counts(rec->cut_pools) : nullptr;
  if (c) std::memcpy(rec->cut_type_counts, c, sizeof rec->cut_type_counts);
}

void mipdata_cut_type_totals(const MipSolveRecord *rec, int32_t *totals) {
  const int32_t *c = rec ? cutpool_set_type_counts(rec->cut_pools) : nullptr;
  for (int32_t t = 0; t < CUT_TYPE_COUNT; ++t) {
    // A rebuilt snapshot also contains the second set's counts and can exceed the main counter,
    // hence the clamp: 12 against 9 gives 3, 9 against 12 gives 0.
    const int32_t d = c ? c[t] - rec->cut_type_counts[t] : 0;
    totals[t] = d > 0 ? d : 0;
  }
}

void mipdata_reset_cut_type_counts(Problem *node_lp, MipSolveRecord *rec, TickCounter *ticks) {
  if (!rec) return;
  std::memset(rec->cut_type_counts, 0, sizeof rec->cut_type_counts);
  CutPoolSet *set = rec->cut_pools;
  uint64_t work = 1;
  if (set && node_lp) {
    const CutIndexList *active = cutpool_set_active_list(set);
    const int32_t rows = query_get_numrows(node_lp);
    CutPool *pool = active ? active->pool : nullptr;
    // Row r of the node LP holds the cut of active entry r minus the
    // problem's row count; a cut that cannot be fetched is not counted.
    if (pool && lock_rw_read(nullptr, &pool->lock) == 0) {
      // With 100 problem rows and 103 LP rows, rows 100 to 102 are matched with active entries 0
      // to 2.
      for (int32_t r = set->nrows; r < rows; ++r) {
        Cut *cut = nullptr;
        ++work;
        if (cutpool_list_get_cut(active, r - set->nrows, &cut) || !cut || cut->type >= CUT_TYPE_COUNT) continue;
        rec->cut_type_counts[cut->type] += 1;
      }
      lock_rw_unlock(&pool->lock);
    }
  }
  if (const int32_t *second = cutpool_set_type_counts(rec->lp_row_pools))
    for (int32_t t = 0; t < CUT_TYPE_COUNT; ++t) rec->cut_type_counts[t] += second[t];
  cutpool_charge(ticks, work);
}
