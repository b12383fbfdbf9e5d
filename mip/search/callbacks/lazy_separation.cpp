// The lazy-constraint loops on node LPs and on an unbounded root LP, the
// purge of the rows a loop added, and the root step that moves slack rows of
// the model into the lazy-constraint pool.
#include "mip/search/callbacks/lazy_separation.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "lp/optimizer_entries.h"
#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/lp/lp_outcome.h"
#include "mip/lp/lp_solve.h"
#include "mip/lp/node_cut_loop.h"
#include "mip/lp/node_local_lists.h"
#include "mip/run/control_record.h"
#include "mip/run/numeric_and_lp_helpers.h"
#include "mip/run/solve_record.h"
#include "mip/search/callbacks/callback_calls.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "runtime/param_access.h"
#include "runtime/param_overlay.h"
#include "solution/query.h"
#include "solution/soln.h"

namespace {

// The ray of an unbounded root is separated at this scale and tolerance.
constexpr double kRayScale = 1e20;
constexpr double kRayTolerance = 1e-10;
// A tolerance every cut exceeds: the whole pool.
constexpr double kEveryCut = -1e75;
// Rows whose slack exceeds this move to the lazy pool.
constexpr double kSlackRowThreshold = 1e-5;
// Basis status of a basic row.
constexpr int32_t kBasic = 1;
// Where-from codes of the callbacks: the check of an LP point, the ray of an
// unbounded root.
constexpr int32_t kWhereLazyPoint = 115;
constexpr int32_t kWhereLazyRay = 116;
// Solution source the callback may ask for: an LP of the search.
constexpr int32_t kSourceNodeLp = 111;

// Scales the ray's n entries so that the largest is kRayScale in absolute
// value: the violations then do not depend on the length the LP gave it.
void scale_ray(double *ray, int32_t n) {
  double largest = 0;
  for (int32_t j = 0; j < n; ++j) largest = std::max(largest, std::fabs(ray[j]));
  if (!(largest > 0)) return;
  const double t = kRayScale / largest;
  for (int32_t j = 0; j < n; ++j) ray[j] *= t;
}

MipControl *control_of(const LazyNodeCall *c) { return c->mip ? c->mip->control : nullptr; }

bool has_callback(const MipControl *ctl) { return ctl && (ctl->cut_cb || ctl->lazy_cb); }

bool unbounded(const Problem *lp) {
  return lp->solstat == ZRV_STAT_UNBOUNDED || lp->solstat == ZRV_STAT_INF_OR_UNBD;
}

// The saved basis of a node LP (column and row statuses), when it has one.
struct SavedBasis {
  std::vector<int32_t> cstat, rstat;
  bool present = false;
};

int save_basis(Environment *env, Problem *lp, SavedBasis *b) {
  if (!lp_has_basis(lp)) return 0;
  b->cstat.assign(static_cast<size_t>(lp->data->ncols) + 1, 0);
  b->rstat.assign(static_cast<size_t>(lp->data->nrows) + 1, 0);
  if (int st = query_get_base(env, lp, b->cstat.data(), b->rstat.data())) return st;
  b->present = true;
  return 0;
}

// One loop: the pools it reads and writes, and what it found so far.
struct Loop {
  LazyNodeCall *c;
  Environment *env;
  MipControl *ctl;
  CutPoolSet *set;
  CutPool *thread_pool;
  CutPool *lazy;
  bool save;
  // Every cut of the loop (exact duplicates recognised); in save mode those
  // below on_lp are rows of the LP.
  CutPool *found = nullptr;
  int32_t on_lp = 0;
  bool found_any = false;
  // Counters of a pass.
  int32_t fresh = 0, local = 0;
  int32_t duplicates = 0;

  ~Loop() { cutpool_free(&found); }
};

int ensure_found(Loop *L) {
  if (L->found) return 0;
  return cutpool_create(L->env, 50, 500, CUTPOOL_EXACT, 0, nullptr, &L->found);
}

// A cut the loop takes: into its own pool, and (when new there) into the
// thread's new-cut pool, from where the run's pool receives it.
int take_cut(Loop *L, const Cut *cut) {
  if (int st = ensure_found(L)) return st;
  int32_t dup = 0, slot = -1;
  if (int st = cutpool_insert_locked(L->env, L->found, cut, &dup, &slot)) return st;
  if (dup || slot < 0) {
    ++L->duplicates;
    return 0;
  }
  ++L->fresh;
  int32_t tdup = 0, tslot = -1;
  return cutpool_set_insert_cut(L->env, L->set, L->c->thread, cut, &tdup, &tslot);
}

// The live cuts of source that x violates by more than tol, at most limit
// new ones.
int separate(Loop *L, CutPool *source, const double *x, int32_t limit, double tol) {
  if (cutpool_live_count(source) == 0) return 0;
  if (int st = lock_rw_read(L->env, &source->lock)) return st;
  TickCounter *tc = env_counter(L->env);
  int st = 0;
  const int32_t fresh0 = L->fresh;
  int32_t k = 0;
  for (; k < source->count && L->fresh - fresh0 < limit && !st; ++k) {
    const Cut *cut = source->slots[k];
    if (!cut || cut->tag < 0) continue;
    cutpool_charge(tc, 3 * static_cast<uint64_t>(cut->nnz) + 1);
    if (cut_violation(cut, x) <= tol) continue;
    st = take_cut(L, cut);
  }
  cutpool_charge(tc, static_cast<uint64_t>(k) + 1);
  lock_rw_unlock(&source->lock);
  return st;
}

// The user's cut or lazy-constraint callback at point x. Its global rows go
// to the thread's new-cut pool (and the loop's pool), its local rows wait in
// the control record's pending pool. A point of an LP it lets through is
// marked, so that offering that point as incumbent does not ask again.
int ask_callback(Loop *L, const double *x, int32_t wherefrom) {
  LazyNodeCall *c = L->c;
  if (!has_callback(L->ctl)) return 0;
  MipCbFrame f;
  Problem *user = c->user ? c->user : c->mip_problem;
  mip_cb_frame_init(&f, L->env, user, c->mip_problem, c->solve, c->node_lp, c->mip, c->ctype, c->thread, L->ctl,
                    c->node, wherefrom);
  f.point = x;
  f.point_cut_off = 0;
  f.ctx.counter = kSourceNodeLp;
  CutPool *pool = L->thread_pool;
  const int32_t first = pool ? pool->count : 0;
  int32_t cuts = 0, local = 0, stop = 0;
  int64_t nonzeros = 0;
  int st = mip_callback_cut(L->env, &f, &cuts, &local, &nonzeros, &stop);
  f.point = nullptr;
  f.ctx.counter = -1;
  mipdata_lpctx_free_buffer(&f.ctx);
  if (st) return st;
  L->local += local;
  // The rows the thread's pool took from the callback join the loop's.
  if (pool && pool->count > first) {
    if ((st = ensure_found(L))) return st;
    if ((st = lock_rw_read(L->env, &pool->lock))) return st;
    for (int32_t k = first; k < pool->count && !st; ++k) {
      const Cut *cut = pool->slots[k];
      if (!cut || cut->tag < 0) continue;
      int32_t dup = 0, slot = -1;
      st = cutpool_insert_locked(L->env, L->found, cut, &dup, &slot);
      if (!st && !dup && slot >= 0) ++L->fresh;
    }
    lock_rw_unlock(&pool->lock);
    if (st) return st;
  }
  if (wherefrom == kWhereLazyPoint && !f.point_cut_off)
    st = mip_callback_mark_lazy_checked(L->ctl, x, c->mip_problem->data->ncols);
  return st;
}

// Adds the loop's cuts from slot first on to the LP as plain rows.
int add_found_rows(Loop *L, int32_t first) {
  Problem *lp = L->c->node_lp;
  int st = lp_unscaleprob(L->env, lp);
  for (int32_t k = first; L->found && k < L->found->count && !st; ++k) {
    const Cut *cut = L->found->slots[k];
    if (!cut || cut->tag < 0) continue;
    const int64_t beg = 0;
    st = chg_add_rows(L->env, lp, 0, 1, cut->nnz, &cut->rhs, &cut->sense, &beg, cut->indices, cut->values, nullptr,
                      nullptr);
  }
  const int flushed = lp_flush_pending(L->env, lp);
  return st ? st : flushed;
}

// The loop's cuts from slot first on as local rows of the node (rows the run's
// pool held already, which the merge does not bring to this LP again).
int add_found_as_local(Loop *L, int32_t first) {
  if (!L->found || first >= L->found->count) return 0;
  CutPool *pending = nullptr;
  int st = cutpool_create(L->env, 50, 500, CUTPOOL_NO_INDEX, 0, nullptr, &pending);
  for (int32_t k = first; k < L->found->count && !st; ++k) {
    const Cut *cut = L->found->slots[k];
    if (!cut || cut->tag < 0) continue;
    int32_t dup = 0, slot = -1;
    st = cutpool_insert_locked(L->env, pending, cut, &dup, &slot);
  }
  if (!st) st = mip_add_pool_cuts_to_lp(L->env, L->ctl, L->c->node_lp, pending, L->set, L->c->thread);
  cutpool_free(&pending);
  return st;
}

// Step of a pass that puts what it found on the LP. pass_first: the loop's
// pool count when the pass began.
int add_rows(Loop *L, int32_t pass_first) {
  LazyNodeCall *c = L->c;
  Problem *lp = c->node_lp;
  const int32_t rows = lp->data->nrows;
  int st = 0;
  if (L->save) {
    // Only the cuts not yet added; they stay in the thread's pool.
    const int32_t first = L->on_lp;
    st = add_found_rows(L, first);
    if (L->found) L->on_lp = L->found->count;
  } else {
    int32_t position = kCutPositionAtMerge;
    int32_t *at = c->active_position ? c->active_position : &position;
    st = cutpool_set_merge_thread(L->env, L->set, c->thread, at, nullptr);
    if (!st) st = cutpool_set_add_rows_to_lp(L->env, lp, L->set, c->thread);
    // Violated cuts the run's pool held already do not come to this LP
    // again through the merge: they become rows of the node.
    if (!st && lp->data->nrows == rows && L->found && L->found->count > pass_first)
      st = add_found_as_local(L, pass_first);
  }
  // The callback's local rows: rows of the node's subtree (kept by a purge).
  if (!st && cutpool_live_count(L->ctl->pending_cuts) > 0) {
    st = mip_add_pool_cuts_to_lp(L->env, L->ctl, lp, L->ctl->pending_cuts, L->set, c->thread);
    cutpool_clear(L->env, L->ctl->pending_cuts);
  }
  return st;
}

int solve_again(LazyNodeCall *c, MipControl *ctl) {
  int64_t it = 0, tk = 0;
  double obj = c->objective ? *c->objective : 0.0;
  const int st = mip_solve_lp(c->env, c->solve, c->node_lp, c->mip, c->ctx, c->ctype, ctl->node_alg, nullptr, &it,
                              &tk, &obj, ctl->node_x);
  if (c->iterations) *c->iterations += it;
  if (c->ticks) *c->ticks += tk;
  if (!st && c->objective) *c->objective = obj;
  if (!st) ctl->node_obj = obj;
  return st;
}

int evaluate(LazyNodeCall *c, int32_t *outcome) {
  *outcome = MIP_NODE_LP_NOT_SOLVED;
  const int st = mip_node_lp_outcome(c->env, c->solve, c->node_lp, c->mip, c->ctx, c->ctype, c->cutoff, c->sos,
                                     c->ind, outcome);
  if (!st && c->outcome) *c->outcome = *outcome;
  return st;
}

int read_point(LazyNodeCall *c, MipControl *ctl) {
  const int32_t n = c->mip_problem->data->ncols;
  if (!ctl->node_x || ctl->ncols < n || c->node_lp->data->ncols < n) return ZRVERR_NULL_POINTER;
  if (n == 0) return 0;
  return soln_get_x(c->env, c->node_lp, ctl->node_x, 0, n - 1);
}

bool valid_call(const LazyNodeCall *c) {
  return c && c->env && c->solve && lp_is_valid(c->mip_problem) && lp_is_valid(c->node_lp) && c->mip &&
         c->mip->control;
}

// The loop's purge, keeping the first error.
int purge_after(Loop *L, int32_t r0, const SavedBasis &basis, int status) {
  const int st = lazy_purge_added_rows(L->c, r0, basis.present ? basis.cstat.data() : nullptr,
                                       basis.present ? basis.rstat.data() : nullptr);
  return status ? status : st;
}

// Hands the loop's pool to the caller with a -5 answer.
void hand_found(Loop *L) {
  if (!L->c->found) return;
  *L->c->found = L->found;
  L->found = nullptr;
}

}  // namespace

bool lazy_save_mode(Environment *env, const MipSolveRecord *solve) {
  if (!solve || !cutpool_set_lacks_shared(solve->cut_pools)) return false;
  const int32_t reduce = kParamReduce.get(env);
  const bool dual_reductions = reduce == 2 || reduce == 3;
  return !dual_reductions || cutpool_live_count(solve->lazy_cut_pool) > 0;
}

int lazy_separate_node(LazyNodeCall *c) {
  if (c && c->found) *c->found = nullptr;
  if (!valid_call(c)) return ZRVERR_NULL_POINTER;
  Environment *env = c->env;
  MipControl *ctl = control_of(c);
  CutPool *lazy = c->solve->lazy_cut_pool;
  const bool lazy_live = cutpool_live_count(lazy) > 0;
  int status = 0;
  bool integral = false;
  if (lazy_live || has_callback(ctl)) {
    // A lazy row is never skipped: without pools for its rows the run
    // cannot go on.
    CutPoolSet *set = c->solve->cut_pools;
    CutPool *thread_pool = cutpool_set_get_pool(set, c->thread);
    if (!thread_pool) return ZRVERR_NULL_POINTER;
    if (!lp_has_solution(c->node_lp)) return 0;
    if (int st = read_point(c, ctl)) return st;
    Loop L{c, env, ctl, set, thread_pool, lazy, lazy_save_mode(env, c->solve)};
    SavedBasis basis;
    const int32_t r0 = c->node_lp->data->nrows;
    // The callbacks check integral points: the caller's, and those the LP
    // reaches with the rows found.
    int32_t current = c->outcome ? *c->outcome : MIP_NODE_LP_INTEGRAL;
    try {
      if (L.save) status = save_basis(env, c->node_lp, &basis);
      while (!status) {
        const int32_t dup0 = cutpool_duplicate_count(thread_pool);
        const int32_t pass_first = L.found ? L.found->count : 0;
        L.fresh = L.local = L.duplicates = 0;
        if (lazy_live) status = separate(&L, lazy, ctl->node_x, kLazyCutsPerPass, kParamEprhs.get(env));
        if (!status && current == MIP_NODE_LP_INTEGRAL) status = ask_callback(&L, ctl->node_x, kWhereLazyPoint);
        if (status) break;
        const bool nothing = L.fresh == 0 && L.local == 0;
        if (nothing && L.duplicates == 0 && cutpool_duplicate_count(thread_pool) == dup0) break;
        if (!nothing) L.found_any = true;
        const int32_t rows = c->node_lp->data->nrows;
        if ((status = add_rows(&L, pass_first))) break;
        if (c->node_lp->data->nrows == rows) break;
        if ((status = solve_again(c, ctl))) break;
        if (c->node_lp->solstat != ZRV_STAT_OPTIMAL && c->node_lp->solstat != ZRV_STAT_OPTIMAL_INFEAS) break;
        // An integral point the rows lead to is checked in the next pass in
        // turn, so that the point the loop leaves holds what the pool and
        // the callback know.
        if ((status = evaluate(c, &current))) break;
        if (current != MIP_NODE_LP_FRACTIONAL && current != MIP_NODE_LP_INTEGRAL) break;
      }
    } catch (...) {
      if (!status) status = ZRVERR_NO_MEMORY;
    }
    if (L.save && c->node_lp->data->nrows > r0) {
      status = purge_after(&L, r0, basis, status);
      if (!status) {
        int32_t outcome = MIP_NODE_LP_NOT_SOLVED;
        if (lp_has_solution(c->node_lp)) status = evaluate(c, &outcome);
      }
      if (!status && L.found_any) {
        hand_found(&L);
        return kLazyRowsPending;
      }
      return status;
    }
    integral = current == MIP_NODE_LP_INTEGRAL;
    if (status || integral) return status;
  }
  // The final re-solve a run with the final LP check asks for, with that
  // check off for the solve.
  if (kParamSubmipMode.get(env) >= 0 && kParamFinalCheck.get(env) != 0) {
    ParamRunScope scope(env);
    if (int st = scope.set(kParamFinalCheck, 0)) return st;
    lp_clear_status(c->node_lp);
    return solve_again(c, ctl);
  }
  return 0;
}

int lazy_purge_added_rows(LazyNodeCall *c, int32_t r0, const int32_t *cstat, const int32_t *rstat) {
  if (!valid_call(c)) return ZRVERR_NULL_POINTER;
  Environment *env = c->env;
  MipControl *ctl = control_of(c);
  Problem *lp = c->node_lp;
  const int32_t r = lp->data->nrows;
  if (r0 < 0 || r <= r0) return 0;
  LocalCutList *list = ctl->node_cuts;
  const int32_t count = mipdata_local_cut_count(list);
  int32_t local_after = 0;
  for (int32_t k = 0; k < count; ++k)
    if (list->rows[k] >= r0 && list->rows[k] < r) ++local_after;
  int st = 0;
  try {
    if (local_after > 0) {
      if (local_after >= r - r0) return 0;  // every added row is a local cut
      std::vector<int32_t> marks(static_cast<size_t>(r), 0);
      for (int32_t i = r0; i < r; ++i) marks[static_cast<size_t>(i)] = 1;
      for (int32_t k = 0; k < count; ++k)
        if (list->rows[k] >= r0 && list->rows[k] < r) marks[static_cast<size_t>(list->rows[k])] = 0;
      st = mip_node_delete_marked_rows(env, lp, ctl, marks.data(), env_counter(env));
    } else {
      st = chg_del_rows(env, lp, r0, r - 1);
    }
    if (st) return st;
    if (cstat && rstat) {
      const int32_t now = lp->data->nrows;
      std::vector<int32_t> rows(rstat, rstat + r0);
      rows.resize(static_cast<size_t>(now) + 1, kBasic);
      if ((st = lp_copybase(env, lp, cstat, rows.data()))) return st;
    }
  } catch (...) {
    return ZRVERR_NO_MEMORY;
  }
  return solve_again(c, ctl);
}

int lazy_separate_unbounded_root(LazyNodeCall *c) {
  if (c && c->found) *c->found = nullptr;
  if (!valid_call(c)) return ZRVERR_NULL_POINTER;
  Environment *env = c->env;
  MipControl *ctl = control_of(c);
  CutPool *lazy = c->solve->lazy_cut_pool;
  CutPool *user = c->solve->user_cut_pool;
  const bool lazy_live = cutpool_live_count(lazy) > 0;
  if (!lazy_live && !has_callback(ctl) && cutpool_live_count(user) == 0) return 0;
  CutPoolSet *set = c->solve->cut_pools;
  CutPool *thread_pool = cutpool_set_get_pool(set, c->thread);
  if (!thread_pool) return ZRVERR_NULL_POINTER;
  Problem *lp = c->node_lp;
  const int32_t n = c->mip_problem->data->ncols;
  // Every lazy cut when the ray breaks none but sets or indicator
  // constraints may still need one.
  const SosStore *sos = c->mip_problem->data->sos;
  const bool every_lazy_row = (sos && sos->count > 0) || c->ind || lp_indicator_data(c->mip_problem);
  Loop L{c, env, ctl, set, thread_pool, lazy, lazy_save_mode(env, c->solve)};
  SavedBasis basis;
  const int32_t r0 = lp->data->nrows;
  int status = 0;
  try {
    if (L.save) status = save_basis(env, lp, &basis);
    std::vector<double> ray;
    while (!status && unbounded(lp)) {
      const int32_t dup0 = cutpool_duplicate_count(thread_pool);
      const int32_t pass_first = L.found ? L.found->count : 0;
      L.fresh = L.local = L.duplicates = 0;
      ray.assign(static_cast<size_t>(std::max(lp->data->ncols, n)) + 1, 0.0);
      const int rst = entry_unbounded_ray(env, lp, ray.data());
      if (rst == ZRVERR_NEED_UNBOUNDED) break;  // no direction: the verdict stays the root's
      if (rst) {
        status = rst;
        break;
      }
      scale_ray(ray.data(), n);
      if (lazy_live) {
        status = separate(&L, lazy, ray.data(), INT_MAX, kRayTolerance);
        if (!status && L.fresh == 0 && L.duplicates == 0 && every_lazy_row)
          status = separate(&L, lazy, ray.data(), INT_MAX, kEveryCut);
      }
      // User cuts are valid rows: those the ray breaks may bound the LP.
      if (!status) status = separate(&L, user, ray.data(), INT_MAX, kRayTolerance);
      if (!status) status = ask_callback(&L, ray.data(), kWhereLazyRay);
      if (status) break;
      const bool nothing = L.fresh == 0 && L.local == 0;
      if (nothing && L.duplicates == 0 && cutpool_duplicate_count(thread_pool) == dup0) break;
      if (!nothing) L.found_any = true;
      const int32_t rows = lp->data->nrows;
      if ((status = add_rows(&L, pass_first))) break;
      if (lp->data->nrows == rows) break;
      status = solve_again(c, ctl);
      // A failed solve of an LP that is still unbounded goes on with the
      // next direction.
      if (status && unbounded(lp)) status = 0;
    }
  } catch (...) {
    if (!status) status = ZRVERR_NO_MEMORY;
  }
  if (L.save && lp->data->nrows > r0) {
    status = purge_after(&L, r0, basis, status);
    if (!status) {
      hand_found(&L);
      return kLazyRowsPending;
    }
  }
  return status;
}

int lazy_move_slack_rows(LazyNodeCall *c) {
  if (!valid_call(c)) return ZRVERR_NULL_POINTER;
  Environment *env = c->env;
  MipControl *ctl = control_of(c);
  Problem *lp = c->node_lp;
  Problem *mp = c->mip_problem;
  CutPool *lazy = c->solve->lazy_cut_pool;
  if (!lazy || !lp_has_solution(lp) || !lp_has_basis(lp)) return 0;
  const int32_t m = std::min(mp->data->nrows, lp->data->nrows);
  const int32_t ncols = mp->data->ncols;
  if (m <= 0) return 0;
  try {
    std::vector<double> slack(static_cast<size_t>(m));
    if (int st = soln_get_slack(env, lp, slack.data(), 0, m - 1)) return st;
    std::vector<int32_t> moved;
    std::vector<int32_t> ind(static_cast<size_t>(ncols) + 1);
    std::vector<double> val(static_cast<size_t>(ncols) + 1);
    for (int32_t i = 0; i < m; ++i) {
      const char sense = mp->data->sense[i];
      if (sense == 'E' || sense == 'R') continue;
      if (!(std::fabs(slack[static_cast<size_t>(i)]) > kSlackRowThreshold)) continue;
      int64_t nnz = 0, beg = 0, surplus = 0;
      if (int st = query_get_rows(env, mp, &nnz, &beg, ind.data(), val.data(), ncols, &surplus, i, i)) return st;
      if (nnz == 0) continue;
      double rhs = mp->data->rhs[i];
      int32_t dup = 0, slot = -1;
      if (int st = cutpool_add_cut(env, lazy, cut_type_code(CutType::ModelTable), 1, static_cast<int32_t>(nnz),
                                   sense == 'G' ? CutSense::Greater : CutSense::Less, rhs, ind.data(), val.data(),
                                   &dup, &slot))
        return st;
      moved.push_back(i);
    }
    if (moved.empty()) return 0;
    const int64_t nz_before = lp_nonzero_count(lp);
    SavedBasis basis;
    if (int st = save_basis(env, lp, &basis)) return st;
    // The moved rows stay in the LP, empty, so that row positions hold.
    std::vector<int32_t> rows, cols;
    for (int32_t i : moved) {
      int64_t nnz = 0, beg = 0, surplus = 0;
      if (int st = query_get_rows(env, lp, &nnz, &beg, ind.data(), val.data(), ncols, &surplus, i, i)) return st;
      for (int64_t k = 0; k < nnz; ++k) {
        rows.push_back(i);
        cols.push_back(ind[static_cast<size_t>(k)]);
      }
    }
    const std::vector<double> zeros(rows.size(), 0.0);
    if (!rows.empty())
      if (int st = chg_coeflist(env, lp, static_cast<int64_t>(rows.size()), rows.data(), cols.data(), zeros.data()))
        return st;
    const std::vector<char> senses(moved.size(), 'L');
    const std::vector<double> rhs(moved.size(), 0.0);
    const int64_t k = static_cast<int64_t>(moved.size());
    if (int st = chg_sense(env, lp, k, moved.data(), senses.data())) return st;
    if (int st = chg_rhs(env, lp, k, moved.data(), rhs.data())) return st;
    lp_invalidate_for_change(env, lp, 20);
    if (basis.present)
      if (int st = lp_copybase(env, lp, basis.cstat.data(), basis.rstat.data())) return st;
    if (int st = solve_again(c, ctl)) return st;
    if (kParamMipdisplay.get(env) > 0)
      msg_printf(env->chan_results, "Lazy constraints: %lld of %lld (NZ in A from %lld to %lld)\n",
                 static_cast<long long>(moved.size()), static_cast<long long>(m), static_cast<long long>(nz_before),
                 static_cast<long long>(lp_nonzero_count(lp)));
  } catch (...) {
    return ZRVERR_NO_MEMORY;
  }
  return 0;
}
