// Cuts of a cut-pool set as rows of an LP: the to-LP pool of a thread, or a
// stretch of its new-cut pool, added as named rows; and the way back, from an
// LP row to the shared cut it holds.
#include <cstdio>

#include "mip/lp/cut_pool_set.h"
#include "model/edit.h"
#include "model/problem.h"
#include "runtime/hashindex.h"
#include "solution/query.h"

namespace {

constexpr int32_t kNameLength = 32;

// The pool a set reads its shared cuts from: its own or its parent's.
CutPool *shared_pool(const CutPoolSet *set) {
  for (; set; set = set->parent)
    if (set->shared) return set->shared;
  return nullptr;
}

// Adds the live cuts of `pool` from slot `first` on as rows. Each row is
// named by its cut-type letter and the number `names` gives for the i-th
// row added (the shared slot), or the row it becomes when `names` is short.
int add_cut_rows(Environment *env, Problem *lp, const CutPool *pool, int32_t first, const CutIndexList *names,
                 TickCounter *tc) {
  // The rows of a node sub-problem of quadratic constraints would have to
  // receive the user cuts too; no owner keeps such a sub-problem here.
  if (lp_has_node_qcp(lp)) return ZRVERR_NOT_FOR_QCP;
  const int32_t first_row = query_get_numrows(lp);
  const bool named = lp_has_rownames(lp) != 0;
  char name[kNameLength];
  const char *name_ptr = name;
  int st = lp_unscaleprob(env, lp);
  int32_t added = 0;
  for (int32_t k = first; k < pool->count && !st; ++k) {
    const Cut *c = pool->slots[k];
    if (!c || c->tag < 0) continue;
    if (named) {
      const long long id = names && added < names->count ? names->entries[added] : int64_t{first_row} + added;
      const int32_t type = c->type < CUT_TYPE_COUNT ? c->type : 0;
      std::snprintf(name, sizeof name, "%c%lld", kCutTypeLetters[type], id);
    }
    const int64_t beg = 0;
    st = chg_add_rows(env, lp, 0, 1, c->nnz, &c->rhs, &c->sense, &beg, c->indices, c->values, nullptr,
                      named ? &name_ptr : nullptr);
    if (!st) ++added;
    cutpool_charge(tc, 7);
  }
  cutpool_charge(tc, 1);
  const int flushed = lp_flush_pending(env, lp);
  return st ? st : flushed;
}

}  // namespace

int cutpool_set_add_rows_to_lp(Environment *env, Problem *lp, CutPoolSet *set, int32_t thread) {
  if (!set || !lp) return ZRVERR_NULL_POINTER;
  if (thread < 0 || thread >= set->threads) return ZRVERR_INDEX_RANGE;
  CutPool *to_lp = set->to_lp[thread];
  CutIndexList *list = set->thread_lists[thread];
  if (cutpool_live_count(to_lp) == 0) return 0;
  TickCounter *tc = env_counter(env);
  int st = add_cut_rows(env, lp, to_lp, 0, list, tc);
  if (st) return st;
  if ((st = lock_rw_write(env, &to_lp->lock))) return st;
  cutpool_clear(nullptr, to_lp);
  lock_rw_unlock(&to_lp->lock);
  cutpool_list_clear(list);
  return 0;
}

int cutpool_set_add_pool_rows_to_lp(Environment *env, Problem *lp, CutPoolSet *set, int32_t thread, int32_t first) {
  if (!set || !lp) return ZRVERR_NULL_POINTER;
  if (thread < 0 || thread >= set->threads) return ZRVERR_INDEX_RANGE;
  const CutPool *pool = set->new_cuts[thread];
  if (first < 0 || first > pool->count) return ZRVERR_INDEX_RANGE;
  if (first == pool->count) return 0;
  return add_cut_rows(env, lp, pool, first, nullptr, env_counter(env));
}

int cutpool_set_find_rows(Environment *env, Problem *lp, int32_t count, const int32_t *rows, CutPoolSet *set,
                          int32_t *slots) {
  if (count <= 0) return 0;
  if (!lp || !rows || !slots) return ZRVERR_NULL_POINTER;
  for (int32_t t = 0; t < count; ++t) slots[t] = -1;
  const int32_t m = query_get_numrows(lp);
  for (int32_t t = 0; t < count; ++t)
    if (rows[t] < 0 || rows[t] >= m || (t > 0 && rows[t] <= rows[t - 1])) return ZRVERR_INDEX_RANGE;
  CutPool *pool = shared_pool(set);
  if (!pool || !pool->hash) return 0;
  // The rows first..last in one read: their entry count, then the entries.
  const int32_t first = rows[0], last = rows[count - 1], span = last - first + 1;
  int64_t nnz = 0, surplus = 0;
  int st = query_get_rows(env, lp, &nnz, nullptr, nullptr, nullptr, 0, &surplus, first, last);
  if (st && st != ZRVERR_ARRAY_TOO_SHORT) return st;
  const int64_t need = -surplus;
  MemArray<int64_t> beg(span);
  MemArray<int32_t> ind(need);
  MemArray<double> val(need);
  MemArray<double> rhs(span);
  MemArray<char> sense(span);
  if (!beg.data || !ind.data || !val.data || !rhs.data || !sense.data) return ZRVERR_NO_MEMORY;
  if ((st = query_get_rows(env, lp, &nnz, beg.data, ind.data, val.data, need, &surplus, first, last))) return st;
  if ((st = query_get_sense(env, lp, sense.data, first, last))) return st;
  if ((st = query_get_rhs(env, lp, rhs.data, first, last))) return st;
  if ((st = lock_rw_read(env, &pool->lock))) return st;
  for (int32_t t = 0; t < count; ++t) {
    const int32_t r = rows[t] - first;
    const int64_t start = beg.data[r], end = r + 1 < span ? beg.data[r + 1] : nnz;
    const Cut probe{.rhs = rhs.data[r], .tag = 0, .nnz = int32_t(end - start), .indices = ind.data + start,
                    .values = val.data + start, .shared = 0, .type = 0, .sense = sense.data[r], .local = 0};
    const int32_t found = hash_find(pool->hash, &probe);
    slots[t] = found < 0 ? -1 : found;
  }
  lock_rw_unlock(&pool->lock);
  return 0;
}
