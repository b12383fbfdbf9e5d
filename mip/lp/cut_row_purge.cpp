// The purge of cut rows that no longer bind: selection by the basis or by
// the slacks, one deletion, the counters and the active list brought in step,
// one insertion into the reserve pool, one re-solve.
#include "mip/lp/cut_row_purge.h"

#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/lp/lp_solve.h"
#include "mip/run/control_record.h"
#include "mip/run/solve_record.h"
#include "model/edit.h"
#include "model/problem.h"
#include "runtime/core.h"
#include "runtime/errors.h"
#include "solution/query.h"
#include "solution/soln.h"

namespace {

// A cut row whose slack exceeds this no longer binds.
constexpr double kSlackTolerance = 1e-5;

// A block of n entries of T from the library's allocator, freed on every
// way out.
template <class T> struct Block {
  T *p;
  explicit Block(int64_t n) : p(static_cast<T *>(mem_alloc(uint64_t(n > 0 ? n : 1) * sizeof(T)))) {}
  Block(const Block &) = delete;
  Block &operator=(const Block &) = delete;
  ~Block() { mem_free(&p); }
};

// The write lock of the pool the active list refers to, held while the
// purge reads its cuts and changes the list.
struct PoolWriteLock {
  CutPool *pool = nullptr;
  int status = 0;
  PoolWriteLock(Environment *env, CutPool *p) {
    if (p && (status = lock_rw_write(env, &p->lock)) == 0) pool = p;
  }
  PoolWriteLock(const PoolWriteLock &) = delete;
  PoolWriteLock &operator=(const PoolWriteLock &) = delete;
  ~PoolWriteLock() {
    if (pool) lock_rw_unlock(&pool->lock);
  }
};

bool returned_to_pool(int32_t type) {
  return type != cut_type_code(CutType::ImpliedBounds) && type != cut_type_code(CutType::Bqp);
}

// How far a row of the cut's sense is from binding, from its slack
// (rhs - activity): the slack of an 'L' row, its negative for a 'G' row
// (whose slack is negative when it is slack); an 'E' row always binds.
double looseness(char sense, double slack) {
  if (sense == 'L') return slack;
  if (sense == 'G') return -slack;
  return 0.0;
}

}  // namespace

int mipnodelp_purge_cut_rows(Environment *env, Problem *work, Problem *node_lp, MipLpContext *ctx,
                             CutRowPurge *purge) {
  if (!env) return ZRVERR_NO_ENVIRONMENT;
  if (!purge) return ZRVERR_NULL_POINTER;
  purge->deleted = purge->returned = purge->resolved = 0;
  purge->iterations = 0;
  if (!work || !work->data || !work->mip || !work->mip->solve || !work->mip->control || !node_lp || !node_lp->data)
    return ZRVERR_NULL_POINTER;
  MipSolveRecord *solve = work->mip->solve;
  MipControl *control = work->mip->control;
  CutPoolSet *set = solve->cut_pools;
  CutIndexList *active = cutpool_set_active_list(set);
  // The count of active cuts follows the list on every way out.
  struct Refresh {
    MipControl *control;
    const CutIndexList *active;
    ~Refresh() { control->active_cuts = cutpool_list_count(active); }
  } refresh{control, active};

  if (!active || !active->pool) return 0;
  if (int st = lp_flush_pending(env, node_lp)) return st;
  const int32_t rows = node_lp->data->nrows;
  const int32_t first = set->nrows;
  if (first < work->data->nrows || rows - first < 1) return 0;
  const int32_t c = rows - first;
  TickCounter *tc = env_counter(env);

  Block<int32_t> positions(c);
  if (!positions.p) return 0;

  int32_t n = 0;  // rows selected
  int32_t m = 0;  // of them, cuts for the pool
  {
    PoolWriteLock lock(env, active->pool);
    if (lock.status) return lock.status;

    // The rows that no longer bind.
    const bool by_basis = purge->use_basis && lp_has_basis(node_lp);
    Block<int32_t> rstat(by_basis ? rows : 0);
    Block<double> slack(by_basis ? 0 : c);
    if (by_basis ? !rstat.p : !slack.p) return ZRVERR_NO_MEMORY;
    if (int st = by_basis ? query_get_base(env, node_lp, nullptr, rstat.p)
                          : soln_get_slack(env, node_lp, slack.p, first, rows - 1))
      return st;
    for (int32_t j = 0; j < c; ++j) {
      cutpool_charge(tc, 2);
      Cut *cut = nullptr;
      if (j >= active->count || cutpool_list_get_cut(active, j, &cut) || !cut || cut->tag < 0) continue;
      const int32_t type = cut->type;
      if (type == cut_type_code(CutType::User)) continue;
      const bool go = by_basis ? rstat.p[first + j] == 1
                               : type != cut_type_code(CutType::McCormick) &&
                                     looseness(cut->sense, slack.p[j]) > kSlackTolerance;
      if (go) positions.p[n++] = j;
    }
    if (n == 0) return 0;

    // The cuts for the pool, copied out before the list changes; the
    // pool stores copies of its own.
    Block<Cut> cuts(n);
    Block<const Cut *> cut_refs(n);
    const int pool_status = cuts.p && cut_refs.p ? 0 : ZRVERR_NO_MEMORY;

    // One deletion: a single row, or all by their flags.
    int st = 0;
    if (n == 1) {
      st = chg_del_rows(env, node_lp, first + positions.p[0], first + positions.p[0]);
    } else {
      Block<int32_t> flags(rows);
      if (!flags.p) return ZRVERR_NO_MEMORY;
      for (int32_t i = 0; i < rows; ++i) flags.p[i] = 0;
      for (int32_t k = 0; k < n; ++k) flags.p[first + positions.p[k]] = 1;
      st = chg_del_setrows(env, node_lp, flags.p);
    }
    cutpool_charge(tc, uint64_t(n));
    if (st) return st;
    purge->deleted = n;

    // The counters and the active list follow the rows before
    // anything else may fail, so that entry j stays the cut of row first + j.
    for (int32_t k = 0; k < n; ++k) {
      Cut *cut = nullptr;
      cutpool_list_get_cut(active, positions.p[k], &cut);
      cutpool_set_add_type_count(set, cut->type, -1);
      if (pool_status || !returned_to_pool(cut->type)) continue;
      cuts.p[m] = *cut;
      cuts.p[m].shared = 0;
      cut_refs.p[m] = &cuts.p[m];
      ++m;
    }
    if ((st = cutpool_set_active_remove_positions(set, n, positions.p, tc))) return st;
    if (pool_status) return pool_status;

    // One insertion into the reserve pool, while the cuts' arrays are
    // still held by the locked pool.
    if (m > 0 && solve->reserve_cut_pool) {
      cutpool_charge(tc, 2 * uint64_t(m));
      if ((st = cutpool_insert_many(env, solve->reserve_cut_pool, m, cut_refs.p))) return st;
      purge->returned = m;
    }
  }

  // The LP again, from the basis that remains.
  double *obj = purge->obj ? purge->obj : &control->node_obj;
  double *x = purge->x ? purge->x : control->node_x;
  const int st = mip_solve_lp(env, solve, node_lp, work->mip, ctx, work->data->ctype, control->node_alg, nullptr,
                              &purge->iterations, nullptr, obj, x);
  purge->resolved = 1;
  return st;
}
