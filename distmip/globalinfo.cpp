// Taking and merging the global information of the ramp-up's winner.
#include "distmip/globalinfo.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "distmip/grab.h"
#include "distmip/remote_calls.h"
#include "mip/lp/cut_pool.h"

namespace {

constexpr int32_t kPoolCuts = 1000;
constexpr int64_t kPoolNonzeros = 1000000;
// The tag given to every merged cut must stay non-negative, because the merge reads back only pool
// entries whose tag is at least 0.
constexpr int32_t kMergedCutType = 16, kMergedCutTag = 1;

// Swaps in a zeroed array of want elements and carries over the first have. The old array is
// released only after the allocation succeeded, so on false *p is untouched. At least one element
// is allocated, which keeps a successful result non-null even for want 0.
template <class T>
bool grow(T **p, int64_t have, int64_t want) {
  T *q = static_cast<T *>(mem_calloc(static_cast<uint64_t>(std::max<int64_t>(want, 1)), sizeof(T)));
  if (!q) return false;
  if (*p && have > 0) std::memcpy(q, *p, sizeof(T) * static_cast<size_t>(have));
  mem_free(p);
  *p = q;
  return true;
}

}  // namespace

void global_info_reset(GlobalInfo *info) {
  mem_free(&info->bound_ind);
  mem_free(&info->bound_val);
  mem_free(&info->bound_lu);
  mem_free(&info->rhs);
  mem_free(&info->sense);
  mem_free(&info->row_start);
  mem_free(&info->ind);
  mem_free(&info->val);
  *info = GlobalInfo{};
}

int global_info_reserve(GlobalInfo *info, int64_t bounds, int64_t rows, int64_t nonzeros) {
  // Each group is replaced only once all its new arrays exist, so a failure
  // leaves the record as it was.
  if (bounds > info->bound_capacity) {
    int32_t *ind = nullptr;
    double *val = nullptr;
    char *lu = nullptr;
    const int64_t have = info->bound_capacity;
    // Building the group in locals that start out null lets one exit free whatever part of it was
    // allocated. have is passed as 0 because the old contents still sit in the record and are
    // copied below.
    if (!grow(&ind, 0, bounds) || !grow(&val, 0, bounds) || !grow(&lu, 0, bounds)) {
      mem_free(&ind), mem_free(&val), mem_free(&lu);
      return ZRVERR_NO_MEMORY;
    }
    if (have > 0) {
      std::memcpy(ind, info->bound_ind, sizeof(int32_t) * size_t(have));
      std::memcpy(val, info->bound_val, sizeof(double) * size_t(have));
      std::memcpy(lu, info->bound_lu, size_t(have));
    }
    mem_free(&info->bound_ind), mem_free(&info->bound_val), mem_free(&info->bound_lu);
    info->bound_ind = ind, info->bound_val = val, info->bound_lu = lu;
    info->bound_capacity = bounds;
  }
  // A record without row starts takes this branch even for 0 rows, since global_info_fetch writes
  // row_start[rows] and the merge writes row_start[0] without a further test. want is the larger
  // of the request and the old capacity, so entering for that reason does not shrink the row
  // arrays.
  if (rows > info->row_capacity || !info->row_start) {
    const int64_t want = std::max(rows, info->row_capacity), have = info->row_capacity;
    double *rhs = nullptr;
    char *sense = nullptr;
    int64_t *start = nullptr;
    if (!grow(&rhs, 0, want) || !grow(&sense, 0, want) || !grow(&start, 0, want + 1)) {
      mem_free(&rhs), mem_free(&sense), mem_free(&start);
      return ZRVERR_NO_MEMORY;
    }
    if (have > 0) {
      std::memcpy(rhs, info->rhs, sizeof(double) * size_t(have));
      std::memcpy(sense, info->sense, size_t(have));
    }
    // There is one start more than there are rows: with a capacity of 4, five entries are copied,
    // and entry 4 is where row 3 ends.
    if (info->row_start) std::memcpy(start, info->row_start, sizeof(int64_t) * size_t(have + 1));
    mem_free(&info->rhs), mem_free(&info->sense), mem_free(&info->row_start);
    info->rhs = rhs, info->sense = sense, info->row_start = start;
    info->row_capacity = want;
  }
  if (nonzeros > info->nz_capacity) {
    int32_t *ind = nullptr;
    double *val = nullptr;
    const int64_t have = info->nz_capacity;
    if (!grow(&ind, 0, nonzeros) || !grow(&val, 0, nonzeros)) {
      mem_free(&ind), mem_free(&val);
      return ZRVERR_NO_MEMORY;
    }
    if (have > 0) {
      std::memcpy(ind, info->ind, sizeof(int32_t) * size_t(have));
      std::memcpy(val, info->val, sizeof(double) * size_t(have));
    }
    mem_free(&info->ind), mem_free(&info->val);
    info->ind = ind, info->val = val;
    info->nz_capacity = nonzeros;
  }
  return 0;
}

int global_info_check(const GlobalInfo *info, int32_t ncols) {
  // The counts are compared with the capacities before any array is read, because they are the
  // limits of the loops. Infinite bound values pass; only NaN is refused.
  if (info->bounds < 0 || info->bounds > info->bound_capacity) return ZRVERR_PROTOCOL;
  for (int64_t q = 0; q < info->bounds; ++q) {
    const char lu = info->bound_lu[q];
    if (info->bound_ind[q] < 0 || info->bound_ind[q] >= ncols || std::isnan(info->bound_val[q]) ||
        (lu != 'L' && lu != 'U' && lu != 'B'))
      return ZRVERR_PROTOCOL;
  }
  if (info->rows < 0 || info->rows > info->row_capacity || info->nonzeros < 0 ||
      info->nonzeros > info->nz_capacity)
    return ZRVERR_PROTOCOL;
  return grab_check_rows(info->rows, info->nonzeros, info->row_start, info->sense, info->rhs, info->ind, info->val,
                         ncols);
}

int global_info_fetch(Environment *env, void *lp, int32_t ncols, GlobalInfo *info) {
  info->bounds = info->rows = info->nonzeros = 0;
  remote_calls::GrabGlobalInfoFn *grab = remote_calls::grab_global_info(env);
  if (!grab) return ZRVERR_UNSUPPORTED;
  // The first round offers the room left from earlier use, which is none in a fresh record. A
  // solver that finds it too short reports negative surpluses: with no bound room and bsur -12,
  // the next round reserves 12.
  int64_t bounds = info->bound_capacity, rows = info->row_capacity, nz = info->nz_capacity;
  for (int round = 0;; ++round) {
    if (const int st = global_info_reserve(info, bounds, rows, nz)) return st;
    int64_t nb = 0, nr = 0, nn = 0, bsur = 0, rsur = 0, zsur = 0;
    const int st = grab(env, lp, &nb, info->bound_ind, info->bound_val, info->bound_lu, info->bound_capacity, &bsur,
                        &nr, info->sense, info->rhs, info->row_capacity, &rsur, &nn, info->row_start, info->ind,
                        info->val, info->nz_capacity, &zsur);
    if (st == ZRVERR_ARRAY_TOO_SHORT) {
      const int64_t surplus[3] = {bsur, rsur, zsur};
      int64_t room[3] = {info->bound_capacity, info->row_capacity, info->nz_capacity};
      if (const int bad = grab_more_room(round, 3, surplus, room)) return bad;
      bounds = room[0], rows = room[1], nz = room[2];
      continue;
    }
    if (st) return st;
    info->bounds = nb;
    info->rows = nr;
    info->nonzeros = nn;
    break;
  }
  // rows is still the solver's raw answer and indexes the write below, so its range must be tested
  // here, ahead of the full check. A value equal to row_capacity fits because of the extra start
  // entry.
  if (info->rows < 0 || info->rows > info->row_capacity) return ZRVERR_PROTOCOL;
  info->row_start[info->rows] = info->nonzeros;
  return global_info_check(info, ncols);
}

// Maximum and minimum let an entry tighten a bound but not loosen it, so repeated entries and
// their order do not matter. From [0, 10], 'L' 3 gives [3, 10], a later 'L' 1 changes nothing, and
// 'B' 5 gives [5, 5].
void global_info_apply_bounds(double *lower, double *upper, const GlobalInfo *info) {
  for (int64_t q = 0; q < info->bounds; ++q) {
    const int32_t j = info->bound_ind[q];
    const double v = info->bound_val[q];
    const char lu = info->bound_lu[q];
    if (lu != 'U') lower[j] = std::max(lower[j], v);
    if (lu != 'L') upper[j] = std::min(upper[j], v);
  }
}

int distmip_merge_global_info(Environment *env, Environment *const *solver_env, void *const *solver_lp,
                              int32_t nsolvers, int32_t winner, int32_t ncols, const double *lb, const double *ub,
                              GlobalInfo *result) {
  if (!result || ncols < 0 || (ncols > 0 && (!lb || !ub))) return ZRVERR_NULL_POINTER;
  if (winner < 0 || winner >= nsolvers || !solver_env || !solver_lp) return ZRVERR_BAD_ARGUMENT;
  TickCounter *tc = env ? env_counter(env) : tick_default_counter();
  CutPool *pool = nullptr;
  GlobalInfo grabbed{};
  MemArray<double> lower(ncols), upper(ncols);
  // Every exit from here on goes through finish, so the pool and the fetched arrays, both owned by
  // this call, are released on success and failure alike.
  auto finish = [&](int status) {
    cutpool_free(&pool);
    global_info_reset(&grabbed);
    return status;
  };
  int st = cutpool_create(env, kPoolCuts, kPoolNonzeros, CUTPOOL_SCALED_TIGHTEN, 0, nullptr, &pool);
  if (st) return finish(st);
  // The winner alone: the others searched the same problem with less success.
  if ((st = global_info_fetch(solver_env[winner], solver_lp[winner], ncols, &grabbed))) return finish(st);
  if (!lower.data || !upper.data) return finish(ZRVERR_NO_MEMORY);
  if (ncols > 0) {
    std::memcpy(lower.data, lb, sizeof(double) * size_t(ncols));
    std::memcpy(upper.data, ub, sizeof(double) * size_t(ncols));
  }
  global_info_apply_bounds(lower.data, upper.data, &grabbed);
  // The pool normalises the arrays it is given: it gets copies.
  MemArray<int32_t> cut_ind(grabbed.nonzeros);
  MemArray<double> cut_val(grabbed.nonzeros);
  if (!cut_ind.data || !cut_val.data) return finish(ZRVERR_NO_MEMORY);
  for (int64_t r = 0; r < grabbed.rows; ++r) {
    // The scratch arrays have room for all fetched non-zeros, so any single row fits and they are
    // refilled for the next one. The pool takes a 32-bit length, hence the limit.
    const int64_t z0 = grabbed.row_start[r], nz = grabbed.row_start[r + 1] - z0;
    if (nz > INT32_MAX) return finish(ZRVERR_PROTOCOL);
    std::memcpy(cut_ind.data, grabbed.ind + z0, sizeof(int32_t) * size_t(nz));
    std::memcpy(cut_val.data, grabbed.val + z0, sizeof(double) * size_t(nz));
    if ((st = cutpool_add_cut(env, pool, kMergedCutType, kMergedCutTag, static_cast<int32_t>(nz),
                              static_cast<CutSense>(grabbed.sense[r]), grabbed.rhs[r], cut_ind.data, cut_val.data,
                              nullptr, nullptr)))
      return finish(st);
  }
  // Bound entries against the problem's own bounds.
  int64_t nbounds = 0;
  // A column adds 0, 1 or 2 entries: going from [0, 10] to [2, 10] adds one, to [4, 4] two. The
  // loop that writes the entries repeats these strict tests and relies on this total for its room.
  for (int32_t j = 0; j < ncols; ++j) nbounds += (lower.data[j] > lb[j]) + (upper.data[j] < ub[j]);
  int64_t ncuts = 0, nnz = 0;
  // This pass also counts cuts without non-zeros, which the writing pass skips, so ncuts is an
  // upper limit on the rows written. Both passes must keep the same tag test, or the writes could
  // outrun the reserved room.
  for (int32_t s = 0; s < pool->count; ++s) {
    Cut *c = nullptr;
    if (cutpool_get_cut(pool, s, &c) == 0 && c && c->tag >= 0) ++ncuts, nnz += c->nnz;
  }
  if ((st = global_info_reserve(result, nbounds, ncuts, nnz))) return finish(st);
  result->bounds = 0;
  for (int32_t j = 0; j < ncols; ++j) {
    if (lower.data[j] > lb[j]) {
      result->bound_ind[result->bounds] = j, result->bound_lu[result->bounds] = 'L';
      result->bound_val[result->bounds++] = lower.data[j];
    }
    if (upper.data[j] < ub[j]) {
      result->bound_ind[result->bounds] = j, result->bound_lu[result->bounds] = 'U';
      result->bound_val[result->bounds++] = upper.data[j];
    }
  }
  // The cuts in pool order; one left without non-zeros says nothing.
  int64_t rows = 0, written = 0;
  result->row_start[0] = 0;
  for (int32_t s = 0; s < pool->count; ++s) {
    Cut *c = nullptr;
    if (cutpool_get_cut(pool, s, &c) != 0 || !c || c->tag < 0 || c->nnz <= 0) continue;
    std::memcpy(result->ind + written, c->indices, sizeof(int32_t) * size_t(c->nnz));
    std::memcpy(result->val + written, c->values, sizeof(double) * size_t(c->nnz));
    written += c->nnz;
    result->rhs[rows] = c->rhs;
    result->sense[rows] = c->sense;
    // Storing the running total after the increment closes the row just written and opens the
    // next: cuts of 3 and 2 non-zeros give the starts 0, 3, 5.
    result->row_start[++rows] = written;
  }
  result->rows = rows;
  result->nonzeros = written;
  // The charge covers the columns scanned, the rows and cuts handled and the non-zeros copied, and
  // is made only when the merge succeeds.
  cutpool_charge(tc, static_cast<uint64_t>(ncols) + static_cast<uint64_t>(grabbed.rows + ncuts) +
                         static_cast<uint64_t>(grabbed.nonzeros + written));
  return finish(0);
}

// Only the cuts are passed on here; the bound entries in info are not applied to the root.
int global_info_to_root(const GlobalInfo *info, int32_t placement, DistNode *root) {
  if (!info || !root || info->rows <= 0) return 0;
  if (info->rows > INT32_MAX) return ZRVERR_BAD_ARGUMENT;
  SharedCutSet *set = nullptr;
  if (const int st = shared_cutset_copy(static_cast<int32_t>(info->rows), info->rhs, info->sense, info->row_start,
                                        info->ind, info->val, &set))
    return st;
  SharedCutSet **chain = placement == 1 ? &root->cuts : &root->rows;
  // The old head becomes the new set's parent, so the root's reference to it moves to the set and
  // no count changes. This must come before the head is replaced, or the old chain would be lost.
  set->parent = *chain;
  *chain = set;
  return 0;
}
