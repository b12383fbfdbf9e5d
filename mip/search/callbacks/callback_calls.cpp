// Calling the user's MIP control callbacks from the search: the protocol of
// every call and the branch callback.
#include "mip/search/callbacks/callback_calls.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "mip/cuts/sep_cone.h"
#include "mip/ext/cone_data.h"
#include "mip/incumbent/solution_acceptance.h"
#include "mip/data/bound_change_list.h"
#include "mip/prop/implication_table.h"
#include "mip/run/best_bound.h"
#include "mip/branch/child_records.h"
#include "mip/incumbent/incumbent.h"
#include "mip/run/condition_statistics.h"
#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/lp/extra_rows_load.h"
#include "mip/lp/node_local_lists.h"
#include "mip/lp/lp_solve.h"
#include "mip/lp/node_cut_loop.h"
#include "mip/run/control_record.h"
#include "mip/run/numeric_and_lp_helpers.h"
#include "mip/data/mip_data.h"
#include "mip/run/working_lp_bounds.h"
#include "mip/search/progress_queries.h"
#include "mip/incumbent/solution_check.h"
#include "mip/run/solve_record.h"
#include "mip/run/worker_context.h"
#include "mip/run/work_progress.h"
#include "mip/search/callbacks/callback_queries.h"
#include "mip/search/callbacks/callback_problem_view.h"
#include "mip/search/stop_tests.h"
#include "mip/search/nodes/open_node.h"
#include "model/cache.h"
#include "model/extrarows.h"
#include "model/problem.h"
#include "presolve/working/derived_vectors.h"
#include "runtime/callbacks.h"
#include "runtime/env.h"
#include "runtime/errors.h"
#include "runtime/mt/locks.h"
#include "runtime/params.h"
#include "runtime/ticks.h"
#include "solution/query.h"
#include "solution/soln.h"
#include "zarno.h"

namespace {

thread_local MipCbFrame *current_frame = nullptr;

// The problem a callback data record belongs to, for the environment check.
Problem *frame_problem(void *data) {
  MipCbFrame *f = mip_cb_frame_of(data);
  return f ? f->ctx.work_problem : nullptr;
}

template <class T> int put(void *result, T v) {
  std::memcpy(result, &v, sizeof v);
  return 0;
}

int put_count(void *result, int64_t v) {
  int32_t n = 0;
  const int st = util_long_to_int(v, &n);
  put(result, n);
  return st;
}

// "No kappa statistics are available".

// The items of ZRVgetcallbackinfo that count cuts, with the cut families
// each one adds up.
struct CutItem {
  int which;
  CutType family;
};
constexpr CutItem kCutItems[] = {
    {107, CutType::Cliques},     {108, CutType::Covers},      {108, CutType::EnumCovers},
    {110, CutType::FlowCovers},  {111, CutType::GubCovers},   {112, CutType::ImpliedBounds},
    {115, CutType::Gomory},      {117, CutType::Disjunctive}, {119, CutType::FlowPaths},
    {120, CutType::Mir},         {122, CutType::ZeroHalf},    {126, CutType::Mcf},
    {133, CutType::LiftProject}, {134, CutType::User},        {134, CutType::UserPurge1},
    {134, CutType::UserPurge2},  {135, CutType::ModelTable},  {136, CutType::Pool},
};

int64_t live_nodes_left(const MipSolveRecord *s) {
  return mipdata_nodes_left_total(s, __atomic_load_n(&s->counters.nodes_open, __ATOMIC_RELAXED));
}

bool cut_item(int which) {
  for (const CutItem &c : kCutItems)
    if (c.which == which) return true;
  return false;
}

// The answers of ZRVgetcallbackinfo at the MIP points of call.
int mip_info(Environment *env, void *data, int wherefrom, int which, void *result) {
  MipCbFrame *f = mip_cb_frame_of(data);
  if (!f || !f->ctx.solve || !f->ctx.env || !lp_is_valid(f->ctx.work_problem)) return ZRVERR_CALLBACK;
  if (which == 19 || which == 27 || which == 28 || which == 29) return env_callback_info_limits(env, which, result);
  MipSolveRecord *solve = f->ctx.solve;
  Problem *lp = f->ctx.work_problem;
  const double s = lp->data->objsense < 0 ? -1.0 : 1.0;
  const IncumbentState *inc = solve->incumbent;
  const bool has = inc && incumbent_exists(inc);
  const double z = has ? incumbent_get_objective(inc) : 1e75;
  const double bound = solve->bestbound ? mipdata_bestbound_get(solve->bestbound) : -1e75;
  switch (which) {
    case 101: return put(result, has ? s * z : s < 0 ? -1e75 : 1e75);
    case 102: return put(result, s * bound);
    // The search's live counts (the problem queries refuse to answer while
    // a callback runs, and would read the figures of the last finished
    // solve): with the nodes and iterations of the runs before a restart.
    case 103: return put_count(result, mipdata_node_total(solve));
    case 140: return put(result, mipdata_node_total(solve));
    case 105: return put_count(result, mipdata_iteration_total(solve));
    case 142: return put(result, mipdata_iteration_total(solve));
    case 104: return put_count(result, live_nodes_left(solve));
    case 141: return put(result, live_nodes_left(solve));
    case 109: return put(result, int32_t{has ? 1 : 0});
    // Progress of long root work: the phase of 107, then the value of each
    // code 107 to 110.
    case 113: return put(result, static_cast<int32_t>(f->phase));
    case 114: return put(result, f->progress[0]);
    case 116: return put(result, f->progress[1]);
    case 118: return put(result, f->progress[2]);
    case 121: return put(result, f->progress[3]);
    case 106: return put(result, s * (inc ? incumbent_get_stored_cutoff(inc) : 1e75));
    case 123: return put(result, static_cast<int32_t>(f->ctx.option_a));
    case 124: return put(result, int32_t{1});  // no thread record of user threads
    case 125: return put(result, has ? mipdata_rel_gap(lp->data->objsense, s * z, s * bound) : 1e75);
    case 127: case 128: case 129: case 130: case 131: case 132: {
      // Condition statistics of the bases sampled so far: the four class
      // fractions, the largest condition number, the attention level.
      double figures[6];
      if (!mip_kappa_figures(mip_kappa_of(solve), figures)) return ZRVERR_NO_KAPPA_STATS;
      static const int kFigure[6] = {1, 2, 3, 4, 0, 5};
      return put(result, figures[kFigure[which - 127]]);
    }
    default: {
      if (!cut_item(which)) return ZRVERR_BAD_ARGUMENT;
      // Cut counts: the cuts of each family the run's cut-pool set took, as
      // the closing cut report counts them.
      const int32_t *c = cutpool_set_type_counts(solve->cut_pools);
      if (!c) c = solve->cut_type_counts;
      int64_t n = 0;
      for (const CutItem &item : kCutItems)
        if (item.which == which && c[cut_type_code(item.family)] > 0) n += c[cut_type_code(item.family)];
      return put_count(result, n);
    }
  }
}

double user_sense(const MipCbFrame *f) { return f->ctx.work_problem->data->objsense < 0 ? -1.0 : 1.0; }

// A frame for a call made from below the search, built from the context
// its caller carries.
void frame_from_context(MipCbFrame *f, Environment *env, const MipLpContext *ctx, int32_t wherefrom) {
  MipControl *ctl = ctx->mip_data ? ctx->mip_data->control : nullptr;
  mip_cb_frame_init(f, env, ctx->problem, ctx->work_problem, ctx->solve, ctx->node_problem, ctx->mip_data,
                    ctx->col_types, ctx->option_a, ctl, ctl ? ctl->current_node : nullptr, wherefrom);
}

struct IncumbentCall {
  ZRVINCUMBENTCALLBACKFUNC *fn;
  Environment *env;
  MipCbFrame *frame;
  double objective;
  double *x;
  int *feasible;
  int *action;
};

int run_incumbent(void *arg) {
  auto *c = static_cast<IncumbentCall *>(arg);
  return c->fn(reinterpret_cast<ZRVENVptr>(c->env), &c->frame->ctx, c->frame->wherefrom,
               mip_cb_user_handle(c->env, CB_MIP_INCUMBENT), c->objective, c->x, c->feasible, c->action);
}

// The incumbent callback on x (the problem searched, objective in the
// user's sense); *rejected 1 when the user refuses it.
int call_incumbent(Environment *env, MipCbFrame *f, const double *x, double user_objective, int32_t *rejected) {
  *rejected = 0;
  auto *fn = f->control ? f->control->incumbent_cb : nullptr;
  if (!fn || !x) return 0;
  // The user receives a copy in the columns of the problem it sees: the
  // candidate itself stays as it was found.
  MipCbView v;
  if (int st = mip_cb_view(env, f, &v)) return st;
  std::vector<double> shown(static_cast<size_t>(std::max(mip_cb_view_cols(&v), lp_num_cols(v.work))) + 1, 0.0);
  if (int st = mip_cb_view_uncrush(env, &v, x, shown.data())) return st;
  int feasible = 1, action = 0;
  IncumbentCall call{fn, env, f, user_objective, shown.data(), &feasible, &action};
  if (int st = mip_cb_call(env, f, false, false, &action, run_incumbent, &call)) return st;
  *rejected = feasible ? 0 : 1;
  return 0;
}

int incumbent_hook(Environment *env, MipLpContext *ctx, int32_t code, const double *x, double objective,
                   int32_t *rejected) {
  *rejected = 0;
  if (!ctx || !ctx->mip_data || !ctx->mip_data->control || !ctx->mip_data->control->incumbent_cb) return 0;
  if (!lp_is_valid(ctx->work_problem) || !lp_is_valid(ctx->node_problem)) return ZRVERR_NULL_POINTER;
  try {
    MipCbFrame f;
    frame_from_context(&f, env, ctx, code);
    return call_incumbent(env, &f, x, objective * user_sense(&f), rejected);
  } catch (...) {
    return ZRVERR_NO_MEMORY;
  }
}

struct SolveCall {
  ZRVSOLVECALLBACKFUNC *fn;
  Environment *env;
  MipCbFrame *frame;
  int *action;
};

int run_solve(void *arg) {
  auto *c = static_cast<SolveCall *>(arg);
  return c->fn(reinterpret_cast<ZRVENVptr>(c->env), &c->frame->ctx, c->frame->wherefrom,
               mip_cb_user_handle(c->env, CB_MIP_SOLVE), c->action);
}

// The solve callback (105): user action 0 leaves the solve to the caller,
// 2 says the user solved the node LP (its iterations are added), 1 stops.
int solve_hook(Environment *env, MipLpContext *ctx, int64_t *iterations, int *solved) {
  *solved = 0;
  MipControl *ctl = ctx && ctx->mip_data ? ctx->mip_data->control : nullptr;
  auto *fn = ctl ? ctl->solve_cb : nullptr;
  if (!fn) return 0;
  if (!lp_is_valid(ctx->work_problem) || !lp_is_valid(ctx->node_problem)) return ZRVERR_NULL_POINTER;
  MipCbFrame f;
  frame_from_context(&f, env, ctx, 105);
  int action = 0;
  SolveCall call{fn, env, &f, &action};
  // The user may solve the node LP: only its problem type must stay.
  if (int st = mip_cb_call(env, &f, false, false, &action, run_solve, &call)) return st;
  if (action != 2) return 0;
  Problem *lp = f.ctx.node_problem;
  if (lp_has_solution(lp) && iterations)
    *iterations += query_get_itcnt(env, lp) + query_get_baritcnt(env, lp);
  *solved = 1;
  return 0;
}

// The relative violation below which a node's cones are left to branching.
constexpr double kConeNodeGap = 1e-3;

// The cones of a MIQCP searched in cone form at a node LP's point: the
// tangent of every cone it breaks goes to the thread's new-cut pool.
int node_cone_cuts(Environment *env, MipSolveRecord *solve, Problem *lp, MipControl *ctl, int32_t thread,
                   int32_t *cuts) {
  *cuts = 0;
  const MipConeData *cones = mip_cone_data_of(solve);
  if (!cones || !ctl || !lp_is_valid(lp) || !lp_has_solution(lp) || !solve->cut_pools) return 0;
  // One round at a node, and only where some cone is broken by a thousandth
  // of its head (at least 1): every re-solve with new rows costs the node
  // LP a refactorization, and the outer approximation closes in slowly on a
  // cone; what is left goes to branching. A candidate is still cut until it
  // holds every cone.
  if (ctl->cone_cut_node == ctl->node_counter) return 0;
  ctl->cone_cut_node = ctl->node_counter;
  const int32_t n = lp->data->ncols;
  if (n < cones->column_count) return 0;
  std::vector<double> x;
  try {
    x.resize(static_cast<size_t>(n));
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
  if (int st = soln_get_x(env, lp, x.data(), 0, n - 1)) return st;
  double worst = 0;
  for (int32_t i = 0; i < cones->cone_count; ++i) {
    const int64_t b = cones->cone_begin[i];
    if (cones->cone_begin[i + 1] - b < 2) continue;
    const double h = x[cones->raw_member[b]];
    worst = std::max(worst, (cone_norm(cones, i, x.data()) - h) / std::max(1.0, std::fabs(h)));
  }
  if (worst < kConeNodeGap) return 0;
  return cone_cuts_separate(env, cones, impl_table_of(solve), solve->cut_pools, thread, x.data(), kConeModeRoot,
                            cuts);
}

// The node cut loop's call of the cut or user-cut callback (106, 114),
// after the cones' separation in a round (106).
int node_cut_hook(Environment *env, MipSolveRecord *solve, Problem *lp, MipData *, MipLpContext *ctx, int32_t thread,
                  int32_t where, int32_t *pool_cuts, int32_t *local_cuts, int64_t *local_nonzeros, int32_t *stop) {
  *pool_cuts = *local_cuts = 0;
  *local_nonzeros = 0;
  *stop = 0;
  MipControl *ctl = ctx && ctx->mip_data ? ctx->mip_data->control : nullptr;
  int32_t cone_cuts = 0;
  if (where == 106)
    if (int st = node_cone_cuts(env, solve, lp, ctl, thread, &cone_cuts)) return st;
  if (!ctl || (!ctl->cut_cb && !ctl->usercut_cb)) {
    *pool_cuts = cone_cuts;
    return 0;
  }
  if (!lp_is_valid(ctx->work_problem) || !lp_is_valid(ctx->node_problem)) return ZRVERR_NULL_POINTER;
  MipCbFrame f;
  frame_from_context(&f, env, ctx, where);
  int64_t nonzeros = 0;
  const int st = mip_callback_cut(env, &f, pool_cuts, local_cuts, &nonzeros, stop);
  *pool_cuts += cone_cuts;
  // The loop charges the budget with the rows' non-zeros.
  *local_nonzeros = nonzeros;
  return st;
}

// The lazy-constraint check of a point offered to the incumbent.
int lazy_hook(Environment *env, MipLpContext *ctx, int32_t heuristic, const double *x, int32_t *cut_off) {
  *cut_off = 0;
  const MipControl *ctl = ctx && ctx->mip_data ? ctx->mip_data->control : nullptr;
  if (!ctl || !x || !mip_lazy_check_wanted(ctl, ctx->problem, ctx->work_problem)) return 0;
  if (!lp_is_valid(ctx->work_problem) || !lp_is_valid(ctx->node_problem)) return ZRVERR_NULL_POINTER;
  // The root loop's check let this very point through: one call is enough.
  MipControl *mark = ctx->mip_data->control;
  const int32_t n = ctx->work_problem->data->ncols;
  const bool checked = !heuristic && mark->lazy_checked_x && mark->lazy_checked_n == n && n > 0 &&
                       std::memcmp(mark->lazy_checked_x, x, sizeof(double) * static_cast<size_t>(n)) == 0;
  mark->lazy_checked_n = 0;
  if (checked) return 0;
  MipCbFrame f;
  frame_from_context(&f, env, ctx, 115);
  return mip_callback_lazy_point(env, &f, x, heuristic, cut_off);
}

struct InstallHooks {
  InstallHooks() {
    cb_mip_data_problem_hook = frame_problem;
    env_set_callback_info_hook(CB_HOOK_MIP, mip_info);
    accept_hooks.incumbent_callback = incumbent_hook;
    accept_hooks.lazy_check = lazy_hook;
    mip_lp_solve_hooks.cb_solve_lp = solve_hook;
    mip_node_cut_hooks.cut_callback = node_cut_hook;
  }
} install_hooks;

// One entry of a branch: column, bound letter, value.
struct Entry {
  int32_t col;
  char letter;
  double value;
};

// Sorts entries by column with a shell sort (gap halved from half the
// length); letters and values move along. Entries of one column keep no
// particular order, as in the comparison's reference.
void shell_sort(Entry *e, int32_t n) {
  for (int32_t gap = n / 2; gap > 0; gap /= 2)
    for (int32_t i = gap; i < n; ++i)
      for (int32_t j = i - gap; j >= 0 && e[j].col > e[j + gap].col; j -= gap) std::swap(e[j], e[j + gap]);
}

struct BranchCall {
  ZRVBRANCHCALLBACKFUNC *fn;
  Environment *env;
  MipCbFrame *frame;
  void *handle;
  int type, sos, nodecnt, bdcnt;
  const int *beg, *ind;
  const char *lu;
  const double *bd, *est;
  int *action;
};

int run_branch(void *arg) {
  auto *c = static_cast<BranchCall *>(arg);
  return c->fn(reinterpret_cast<ZRVENVptr>(c->env), &c->frame->ctx, c->frame->wherefrom, c->handle, c->type, c->sos,
               c->nodecnt, c->bdcnt, c->beg, c->ind, c->lu, c->bd, c->est, c->action);
}

int32_t count_of(const BoundChangeList *l) { return l ? l->count : 0; }

// The entries a record shows: its branching bound, then its bound changes.
void shown_entries(const BranchChildRecord *r, const char *ctype, std::vector<Entry> *out) {
  const bool variable = r->kind == 'D' || r->kind == 'U' || r->kind == 'd' || r->kind == 'u';
  if (variable && r->column >= 0) {
    char letter = 'L';
    const char dir = (r->kind == 'D' || r->kind == 'd') ? 'D' : 'U';
    const double v = branch_child_bound(dir, ctype[r->column], &letter, r->value);
    out->push_back({r->column, letter, v});
  }
  for (int32_t e = 0; e < count_of(r->changes); ++e)
    out->push_back({r->changes->indices[e], r->changes->types[e], r->changes->values[e]});
}

// The node's bounds of column j as the node LP holds them.
void node_bounds(Environment *env, Problem *lp, int32_t j, double *lb, double *ub) {
  *lb = -1e20;
  *ub = 1e20;
  (void)query_get_lb(env, lp, lb, j, j);
  (void)query_get_ub(env, lp, ub, j, j);
}

// Normalises a created branch's entries against the node: entries the node
// already satisfies are dropped, entries that leave no value of a column
// make the child empty for good (a binary bound 2 or -1, or an upper bound
// below the column's lower bound), so that installing the child can never
// turn it into a copy of its parent.
void normalise(Environment *env, Problem *lp, const char *ctype, BoundChangeList *l) {
  if (!l) return;
  std::vector<std::pair<int32_t, char>> marks;  // binary columns seen: 'N', 'L', 'U', 'C'
  auto mark_of = [&](int32_t j, char init) -> char & {
    for (auto &m : marks)
      if (m.first == j) return m.second;
    marks.push_back({j, init});
    return marks.back().second;
  };
  int32_t kept = 0;
  for (int32_t e = 0; e < l->count; ++e) {
    const int32_t j = l->indices[e];
    char t = l->types[e];
    double v = l->values[e];
    double lb = 0, ub = 0;
    node_bounds(env, lp, j, &lb, &ub);
    bool keep = true;
    if (ctype[j] == 'B') {
      // The node's fixing of a binary marks it.
      char init = 'N';
      if (ub - lb < 1e-10) init = lb > 0.5 ? 'L' : 'U';
      char &m = mark_of(j, init);
      if (m == 'C') continue;
      if (t == 'B') {
        if (v == 0.0) {
          t = 'U';
        } else if (v == 1.0) {
          t = 'L';
        } else {
          t = 'L';
          v = 2.0;  // no value of the binary: the child stays empty
          m = 'C';
        }
        if (t == 'U' && m == 'U') keep = false;
        else if (t == 'U' && m == 'L') m = 'C';
        else if (t == 'L' && v == 1.0 && m == 'L') keep = false;
        else if (t == 'L' && v == 1.0 && m == 'U') m = 'C';
        if (keep && m != 'C') m = t;
      } else if (t == 'U') {
        if (v < 0) {
          v = -1.0;
          m = 'C';
        } else if (v < 1 && m != 'U') {
          v = 0.0;
          m = m == 'L' ? 'C' : 'U';
        } else {
          keep = false;
        }
      } else if (t == 'L') {
        if (v > 1) {
          v = 2.0;
          m = 'C';
        } else if (v <= 0 || m == 'L') {
          keep = false;
        } else if (m == 'U') {
          v = 1.0;
          m = 'C';
        } else {
          m = 'L';
        }
      } else {
        keep = false;
      }
    } else {
      const double tol = 1e-10;
      const bool fixed = std::fabs(ub - lb) <= tol;
      const bool below = (t == 'U' && v < lb - tol) || (t == 'B' && v < lb - tol);
      const bool above = (t == 'L' && v > ub + tol) || (t == 'B' && v > ub + tol);
      if (below || above) {
        // No value of the column: an upper bound below its lower bound.
        t = 'U';
        v = lb - 1.0;
      } else if ((t == 'L' && v <= lb + tol) || (t == 'U' && v >= ub - tol) || (t == 'B' && fixed)) {
        keep = false;  // the node satisfies it already
      } else if (t != 'L' && t != 'U' && t != 'B') {
        keep = false;
      }
    }
    if (!keep) continue;
    l->indices[kept] = j;
    l->types[kept] = t;
    l->values[kept++] = v;
  }
  l->count = kept;
}

struct CutCall {
  ZRVCUTCALLBACKFUNC *fn;
  Environment *env;
  MipCbFrame *frame;
  int slot;  // whose user handle the call passes
  int *action;
};

int run_cut(void *arg) {
  auto *c = static_cast<CutCall *>(arg);
  return c->fn(reinterpret_cast<ZRVENVptr>(c->env), &c->frame->ctx, c->frame->wherefrom,
               mip_cb_user_handle(c->env, c->slot), c->action);
}

}  // namespace

MipCbFrame *mip_cb_frame_of(void *cbdata) {
  MipCbFrame *f = current_frame;
  return (f && cbdata && cbdata == static_cast<void *>(&f->ctx)) ? f : nullptr;
}

void mip_cb_frame_init(MipCbFrame *f, Environment *env, Problem *user_lp, Problem *work_lp, MipSolveRecord *solve,
                       Problem *node_lp, MipData *mip, char *ctype, int32_t thread, MipControl *control,
                       BbNode *node, int32_t wherefrom) {
  *f = MipCbFrame{};
  mipdata_lpctx_init(&f->ctx, user_lp, work_lp, solve, env, node_lp, mip, ctype, nullptr,
                     thread, 0);
  f->wherefrom = wherefrom;
  f->control = control;
  f->node = node;
}

void mip_cb_frame_for_worker(MipCbFrame *f, const MipWorker *w, BbNode *node, int32_t wherefrom) {
  mip_cb_frame_init(f, w->env, w->user_lp, w->mip_problem, w->solve, w->lp, w->mip, const_cast<char *>(w->ctype),
                    w->thread, w->control, node, wherefrom);
}

void *mip_cb_user_handle(Environment *env, int slot) { return env_mip_callback_words(env)[CB_MIP_HANDLES + slot]; }

int mip_cb_call(Environment *env, MipCbFrame *f, bool check_status, bool allowed3, int *useraction,
                int (*call)(void *arg), void *arg) {
  Problem *node_lp = f->ctx.node_problem;
  const int type0 = node_lp->probtype;
  const int stat0 = node_lp->solstat;
  *useraction = 0;
  EnvGuard guard;
  lock_env_guard_acquire(&guard, env);
  MipCbFrame *outer = current_frame;
  current_frame = f;
  const int st = call(arg);
  current_frame = outer;
  mipdata_lpctx_free_buffer(&f->ctx);
  lock_env_guard_release(&guard);
  if (st) return err_is_error_code(st) ? std::abs(st) : ZRVERR_CALLBACK;
  if (!lp_is_valid(node_lp) || node_lp->probtype != type0 || (check_status && node_lp->solstat != stat0))
    return ZRVERR_CALLBACK;
  switch (*useraction) {
    case 0:
    case 2:
      return 0;
    case 1: {
      const IncumbentState *inc = f->ctx.solve ? f->ctx.solve->incumbent : nullptr;
      return inc && incumbent_exists(inc) ? ZRV_MIP_ABORTED : ZRV_MIP_ABORTED_NO_SOLUTION;
    }
    case 3:
      return allowed3 ? 0 : ZRVERR_CALLBACK;
    default:
      return ZRVERR_CALLBACK;
  }
}

int mip_callback_branch(Environment *env, MipCbFrame *f, BranchChildRecord **records, int32_t *capacity,
                        int32_t *count) {
  MipControl *ctl = f->control;
  const bool optimal = f->wherefrom == 102;
  auto *fn = optimal ? ctl->branch_cb : ctl->branch_nosol_cb;
  if (!fn) return 0;
  const char *ctype = f->ctx.col_types;
  const int32_t n = *count;
  // The choice of the branching may have changed the node LP (strong
  // branching fixes the columns one side of which it found empty), which
  // then holds no solution: solved again, the callback reads the node's
  // values. A node the fixings leave without a point, or above the
  // objective limit, has no children and the callback is not called.
  if (int st = mip_solve_lp(env, f->ctx.solve, f->ctx.node_problem, f->ctx.mip_data, &f->ctx, ctype, ctl->node_alg,
                            nullptr, nullptr, nullptr, nullptr, nullptr))
    return st;
  if (lp_stat_is_infeasible(f->ctx.node_problem) || lp_stat_is_objlim(f->ctx.node_problem)) {
    *count = 0;
    return 0;
  }
  try {
    // What the user is shown of the solver's branching.
    std::vector<Entry> shown;
    std::vector<int> beg(static_cast<size_t>(n) + 1, 0), ind;
    std::vector<char> lu;
    std::vector<double> bd, est(static_cast<size_t>(n) + 1, 0.0);
    for (int32_t k = 0; k < n; ++k) {
      beg[k] = static_cast<int>(shown.size());
      shown_entries(&(*records)[k], ctype, &shown);
      est[k] = (*records)[k].estimate;
    }
    beg[n] = static_cast<int>(shown.size());
    // Columns in the problem the user sees; the comparison below stays in
    // searched columns, which stand for one original column each.
    MipCbView view;
    if (int st = mip_cb_view(env, f, &view)) return st;
    for (const Entry &e : shown) {
      const int32_t col = view.mapped && e.col < lp_num_cols(view.work) ? view.to_user[e.col] : e.col;
      if (col < 0) return ZRVERR_CALLBACK;  // a column the user cannot see
      ind.push_back(col);
      lu.push_back(e.letter);
      bd.push_back(e.value);
    }
    ind.push_back(0);
    lu.push_back(0);
    bd.push_back(0);
    int type = '0';
    if (n > 0 && (*records)[0].kind == 'A') type = 'A';

    f->solver = *records;
    f->solver_count = n;
    f->created = 0;
    int action = 0;
    BranchCall call{fn,        env,        f,         mip_cb_user_handle(env, optimal ? CB_MIP_BRANCH : CB_MIP_BRANCHNOSOLN),
                    type,      -1,         n,         static_cast<int>(shown.size()),
                    beg.data(), ind.data(), lu.data(), bd.data(),
                    est.data(), &action};
    int st = mip_cb_call(env, f, true, false, &action, run_branch, &call);
    f->solver = nullptr;
    f->solver_count = 0;
    BranchChildRecord *made = ctl->branch_workers;
    const int32_t m = f->created;
    if (st || action == 0) {
      // The solver's branching stands, or the callback failed (also by
      // changing the node LP): the created branches become no nodes and
      // give their handles back, as children dropped at creation do.
      mip_branch_records_dropped(env, made, m);
      return st;
    }

    // The same branches as the solver's: its branching stands and takes
    // the user's handles.
    if (m == n && m > 0) {
      bool same = true;
      int32_t total = 0;
      for (int32_t k = 0; k < m; ++k) total += count_of(made[k].changes);
      same = total == static_cast<int32_t>(shown.size());
      // A created branch with rows is never the solver's.
      for (int32_t k = 0; k < m; ++k)
        if ((made[k].cuts && cutpool_live_count(made[k].cuts) > 0) || f->created_empty[k]) same = false;
      for (int32_t k = 0; k < m && same; ++k) {
        if (std::fabs(made[k].user_estimate - est[k]) > 1e-10) same = false;
        const BoundChangeList *l = made[k].changes;
        const int32_t len = beg[k + 1] - beg[k];
        if (count_of(l) != len) {
          same = false;
          break;
        }
        std::vector<Entry> a(shown.begin() + beg[k], shown.begin() + beg[k + 1]), b;
        for (int32_t e = 0; e < len; ++e) b.push_back({l->indices[e], l->types[e], l->values[e]});
        shell_sort(a.data(), len);
        shell_sort(b.data(), len);
        for (int32_t e = 0; e < len && same; ++e)
          same = a[e].col == b[e].col && a[e].letter == b[e].letter && a[e].value == b[e].value;
      }
      if (same) {
        for (int32_t k = 0; k < m; ++k) (*records)[k].user_data = made[k].user_data;
        return 0;
      }
    }

    // The created branches replace the solver's; one that holds no point
    // (a row of it without non-zeros fails) becomes no node.
    if (m > *capacity)
      if (int gst = branch_worker_array_grow(records, capacity, m, nullptr)) return gst;
    const double bound = f->node ? f->node->bound : ctl->node_obj;
    int32_t kept = 0;
    for (int32_t k = 0; k < m; ++k) {
      if (f->created_empty[k]) {
        // No node, as a child dropped at once: its handle is given back.
        mip_node_report_deleted(env, made[k].seq, made[k].user_data);
        made[k].user_data = nullptr;
        continue;
      }
      normalise(env, f->ctx.node_problem, ctype, made[k].changes);
      BranchChildRecord *r = &(*records)[kept++];
      branch_worker_reset(env, r, 'X', -1, -1, made[k].seq, 0.0, bound, made[k].user_estimate - bound);
      branch_worker_set_value(r, made[k].user_estimate);
      r->user_data = made[k].user_data;
      if (count_of(made[k].changes) > 0) {
        int cst = 0;
        if (!r->changes && !(r->changes = mipdata_bdlist_create(&cst))) return cst ? cst : ZRVERR_NO_MEMORY;
        if (int cpy = mipdata_bdlist_copy(r->changes, made[k].changes, nullptr)) return cpy;
      }
      // The rows of the created branch go with it.
      const CutPool *rows = made[k].cuts;
      for (int32_t c = 0; rows && c < rows->count; ++c) {
        const Cut *cut = rows->slots[c];
        if (!cut || cut->tag < 0) continue;
        if (!r->cuts)
          if (int cst = cutpool_create(env, 1, 20, -2, 0, nullptr, &r->cuts)) return cst;
        int32_t dup = 0, slot = -1;
        if (int ist = cutpool_insert_locked(env, r->cuts, cut, &dup, &slot)) return ist;
      }
    }
    *count = kept;
    return 0;
  } catch (...) {
    return ZRVERR_NO_MEMORY;
  }
}

void mip_cb_context_init(MipLpContext *ctx, Environment *env, Problem *user_lp, Problem *work_lp,
                         MipSolveRecord *solve, Problem *node_lp, MipData *mip, int32_t thread) {
  char *ctype = work_lp && work_lp->data ? work_lp->data->ctype : nullptr;
  mipdata_lpctx_init(ctx, user_lp ? user_lp : work_lp, work_lp, solve, env, node_lp, mip, ctype, nullptr, thread, 0);
}

namespace {

struct HeuristicCall {
  ZRVHEURISTICCALLBACKFUNC *fn;
  Environment *env;
  MipCbFrame *frame;
  double *objective;
  double *x;
  int *check;
  int *action;
};

int run_heuristic(void *arg) {
  auto *c = static_cast<HeuristicCall *>(arg);
  return c->fn(reinterpret_cast<ZRVENVptr>(c->env), &c->frame->ctx, c->frame->wherefrom,
               mip_cb_user_handle(c->env, CB_MIP_HEURISTIC), c->objective, c->x, c->check, c->action);
}

struct NodeCall {
  ZRVNODECALLBACKFUNC64 *fn;
  Environment *env;
  MipCbFrame *frame;
  int64_t *index;
  int *action;
};

int run_node(void *arg) {
  auto *c = static_cast<NodeCall *>(arg);
  void *handle = env_mip_callback_words(c->env)[CB_MIP_NODE_WORDS + 1];  // the wide form's handle
  return c->fn(reinterpret_cast<ZRVENVptr>(c->env), &c->frame->ctx, c->frame->wherefrom, handle, c->index,
               c->action);
}

}  // namespace

int mip_callback_heuristic(Environment *env, MipCbFrame *f, int32_t *found, double *objective) {
  *found = 0;
  *objective = 1e75;
  MipControl *ctl = f->control;
  auto *fn = ctl ? ctl->heur_cb : nullptr;
  Problem *node_lp = f->ctx.node_problem;
  Problem *work = f->ctx.work_problem;
  if (!fn || !lp_has_solution(node_lp)) return 0;
  MipCbView view;
  if (int st = mip_cb_view(env, f, &view)) return st;
  const int32_t n = work->data->ncols;
  if (node_lp->data->ncols < n) return ZRVERR_CALLBACK;
  try {
    std::vector<double> x(static_cast<size_t>(n) + 1, 0.0);
    double lp_obj = 0;
    if (n > 0)
      if (int st = soln_get_x(env, node_lp, x.data(), 0, n - 1)) return -std::abs(st);
    if (int st = soln_get_objval(env, node_lp, &lp_obj)) return -std::abs(st);
    // The user works in the columns of the problem it sees.
    std::vector<double> shown(static_cast<size_t>(std::max(mip_cb_view_cols(&view), n)) + 1, 0.0);
    if (int st = mip_cb_view_uncrush(env, &view, x.data(), shown.data())) return st;
    double user_obj = lp_obj;
    int check = 0, action = 0;
    HeuristicCall call{fn, env, f, &user_obj, shown.data(), &check, &action};
    if (int st = mip_cb_call(env, f, false, false, &action, run_heuristic, &call)) return st;
    if (action != 2) return 0;
    if (view.mapped) {
      // A solution of the original problem must hold on the original data
      // before it is carried into the problem searched; one presolve cannot
      // carry is ignored.
      int feasible = 0;
      if (int st = mipdata_solution_is_feasible(env, view.user, view.user->data->ctype, nullptr, nullptr,
                                                shown.data(), &feasible))
        return st;
      if (!feasible) return 0;
      const int st = mip_cb_view_crush(env, &view, shown.data(), x.data());
      if (st == ZRVERR_CANNOT_CRUSH_FORM) return 0;
      if (st) return st;
    } else {
      std::copy(shown.begin(), shown.begin() + n, x.begin());
    }

    // The solution must hold on the problem searched whatever the check
    // flag says, and its objective is computed from its values: a point
    // the user only believes feasible, or an objective mistyped, never
    // becomes the answer.
    IncumbentState *inc = f->ctx.solve ? f->ctx.solve->incumbent : nullptr;
    if (!inc) return 0;
    const double sense = user_sense(f);
    const double value = presolve_objval_from_x(work, x.data(), env_counter(env)) * sense;
    if (!(value < incumbent_get_pruning_objective(inc))) return 0;
    int feasible = 0;
    if (int st = mipdata_solution_is_feasible(env, work, work->data->ctype, nullptr, nullptr, x.data(), &feasible))
      return st;
    if (!feasible) return 0;
    // The lazy constraints of the run's pool, then the callback's.
    if (!lazy_pool_satisfied(env, f->ctx.solve, x.data())) return 0;
    if (mip_lazy_check_wanted(ctl, f->ctx.problem, work)) {
      const int32_t wherefrom = f->wherefrom;
      int32_t cut_off = 0;
      const int st = mip_callback_lazy_point(env, f, x.data(), 1, &cut_off);
      f->wherefrom = wherefrom;
      if (st) return st;
      if (cut_off) return 0;
    }

    if (ctl->incumbent_cb) {
      const int32_t wherefrom = f->wherefrom;
      f->wherefrom = 118;
      int32_t rejected = 0;
      const int st = call_incumbent(env, f, x.data(), value * sense, &rejected);
      f->wherefrom = wherefrom;
      if (st) return st;
      if (rejected) return 0;
    }
    MipSolveRecord *solve = f->ctx.solve;
    const int64_t nodes = solve_read(solve->counters.nodes_done);
    int32_t accepted = 0;
    // The point goes to the run's pool like any other the search finds.
    const int st = incumbent_update(inc, env, work, solve->pool, f->ctx.option_a, solve->run_number, value, nodes,
                                    nodes + solve->node_offset, 0, 0, x.data(), 0, n, nullptr, 0, nullptr, nullptr, 0,
                                    &accepted);
    if (st > 0) return st;
    if (accepted) {
      *found = 1;
      *objective = value;
    }
    return 0;
  } catch (...) {
    return ZRVERR_NO_MEMORY;
  }
}

int mip_callback_node(Environment *env, MipCbFrame *f, int64_t open, int64_t *chosen) {
  *chosen = -1;
  MipControl *ctl = f->control;
  auto *fn = ctl ? ctl->node_cb : nullptr;
  if (!fn || f->candidate_count <= 0) return 0;
  const int64_t total = f->candidate_count + std::max<int64_t>(open, 0);
  int64_t index = total;
  int action = 0;
  NodeCall call{fn, env, f, &index, &action};
  if (int st = mip_cb_call(env, f, false, false, &action, run_node, &call)) return st;
  if (action != 2) return 0;
  if (index < 0 || index >= total) return ZRVERR_INDEX_RANGE;
  if (index > 0) *chosen = index;  // index 0 is the node in process
  return 0;
}

namespace {

// The progress callbacks of one call, in their order: the MIP callback, the
// informational callback (the callback state of state_env is 1 while it
// runs, so that only the functions allowed there answer) and the internal
// hook, each when wanted and registered. The first non-zero status ends the
// call and is returned.
int call_progress(Environment *env, MipCbFrame *f, bool call_mip, bool call_info, Environment *state_env) {
  void **w = env_mip_callback_words(env);
  for (int slot : {CB_MIP_MIP, CB_MIP_INFO, CB_MIP_INTERNAL}) {
    if (slot == CB_MIP_MIP ? !call_mip : !call_info) continue;
    auto fn = reinterpret_cast<EnvCallbackFn>(w[slot]);
    if (!fn) continue;
    EnvGuard guard;
    const bool guarded = slot != CB_MIP_INTERNAL;  // the internal hook runs without the guard
    if (guarded) lock_env_guard_acquire(&guard, env);
    const int state = state_env->callback_state;
    if (slot == CB_MIP_INFO) state_env->callback_state = 1;
    MipCbFrame *outer = current_frame;
    current_frame = f;
    const int st = fn(env, &f->ctx, f->wherefrom, w[CB_MIP_HANDLES + slot]);
    current_frame = outer;
    if (slot == CB_MIP_INFO) state_env->callback_state = state;
    mipdata_lpctx_free_buffer(&f->ctx);
    if (guarded) lock_env_guard_release(&guard);
    if (st) return st;
  }
  return 0;
}

// The environment whose callback state marks an informational call: the
// root of a dynamic search's environments, else the calling one.
Environment *info_state_env(Environment *env, const MipControl *control) {
  if (control && control->dynamic_search) {
    Environment *root = env_get_root(env, nullptr);
    if (root) return root;
  }
  return env;
}

// The check of the search's limits asks for a progress round: a frame from
// the caller's context, else from the problem searched.
int tree_progress_hook(Environment *env, Problem *lp, MipSolveRecord *solve, void *context, int call_mip,
                       int call_info) {
  if (!env || !env_has_progress_callbacks(env)) return 0;
  auto *ctx = static_cast<MipLpContext *>(context);
  MipCbFrame f;
  if (ctx && lp_is_valid(ctx->work_problem) && lp_is_valid(ctx->node_problem) && ctx->solve) {
    frame_from_context(&f, env, ctx, 101);
  } else if (lp_is_valid(lp) && lp->mip && solve) {
    MipControl *ctl = lp->mip->control;
    mip_cb_frame_init(&f, env, lp, lp, solve, lp_is_valid(lp->node) ? lp->node : lp, lp->mip, lp->data->ctype, 0,
                      ctl, ctl ? ctl->current_node : nullptr, 101);
  } else {
    return 0;
  }
  return mip_callback_tree_progress(env, &f, call_mip != 0, call_info != 0);
}

int work_progress_hook(Environment *env, const MipWorkProgress *p) {
  return mip_callback_progress(env, p->work, p->solve, p->lp, p->thread, p->value, p->wherefrom, p->phase,
                               p->last_mark, p->force);
}

struct InstallProgressHooks {
  InstallProgressHooks() {
    mip_limit_hooks.tree_progress = tree_progress_hook;
    mip_work_progress_hooks.report = work_progress_hook;
  }
} install_progress_hooks;

}  // namespace

int mip_callback_tree_progress(Environment *env, MipCbFrame *f, bool call_mip, bool call_info) {
  if (!env || !f || !env_has_progress_callbacks(env)) return 0;
  f->wherefrom = 101;
  return call_progress(env, f, call_mip, call_info, info_state_env(env, f->control));
}

int mip_callback_progress(Environment *env, Problem *work_lp, MipSolveRecord *solve, Problem *node_lp,
                          int32_t thread, double value, int32_t wherefrom, int32_t phase, uint64_t *last_mark,
                          bool force) {
  if (!env || !last_mark || wherefrom < 107 || wherefrom > 110) return 0;
  if (!env_has_progress_callbacks(env)) return 0;
  if (!solve || solve->summary.restart_count != 0 || solve->tree) return 0;
  const uint64_t now = env_counter(env)->count;
  if (!force && *last_mark + tick_from_dettime(500.0) >= now) return 0;
  if (!lp_is_valid(work_lp)) return 0;
  MipCbFrame f;
  MipControl *ctl = work_lp->mip ? work_lp->mip->control : nullptr;
  mip_cb_frame_init(&f, env, work_lp, work_lp, solve, node_lp ? node_lp : work_lp, work_lp->mip,
                    work_lp->data->ctype, thread, ctl, nullptr, wherefrom);
  if (wherefrom == 107) f.phase = phase;
  f.progress[wherefrom - 107] = value;
  if (call_progress(env, &f, true, true, info_state_env(env, ctl))) return ZRV_MIP_ABORTED_NO_SOLUTION;
  *last_mark = now;
  return 0;
}

int mip_callback_cut(Environment *env, MipCbFrame *f, int32_t *cuts, int32_t *local, int64_t *nonzeros,
                     int32_t *stop) {
  *cuts = *local = 0;
  *nonzeros = 0;
  *stop = 0;
  MipControl *ctl = f->control;
  const int32_t w = f->wherefrom;
  const bool lazy = w == 115 || w == 116;
  CutPoolSet *set = f->ctx.solve ? f->ctx.solve->cut_pools : nullptr;
  if (!ctl) return 0;
  ZRVCUTCALLBACKFUNC *chosen = ctl->cut_cb;
  int slot = CB_MIP_CUT;
  if (!chosen) {
    chosen = lazy ? ctl->lazy_cb : ctl->usercut_cb;
    slot = lazy ? CB_MIP_LAZY : CB_MIP_USERCUT;
  }
  ZRVCUTCALLBACKFUNC *fn = chosen;
  if (!fn) return 0;
  // A registered callback is never skipped: without a pool for its rows the
  // run cannot go on.
  if (!set) return ZRVERR_NULL_POINTER;
  MipCbView view;
  if (int st = mip_cb_view(env, f, &view)) return st;
  CutPool *pool = cutpool_set_get_pool(set, f->ctx.option_a);
  if (!pool) return ZRVERR_INDEX_RANGE;
  const int32_t cuts0 = cutpool_live_count(pool);
  const int64_t nonzeros0 = cutpool_live_nonzeros(pool) + cutpool_live_nonzeros(ctl->pending_cuts);
  int action = 0;
  CutCall call{fn, env, f, slot, &action};
  const int st = mip_cb_call(env, f, true, true, &action, run_cut, &call);
  // Local rows wait for the caller, which puts them on the node LP; on an
  // error they go (the node is left as it is).
  *local = cutpool_live_count(ctl->pending_cuts);
  if (st) {
    if (ctl->pending_cuts) cutpool_clear(env, ctl->pending_cuts);
    *local = 0;
    return st;
  }
  *stop = action == 3 ? 1 : 0;
  *cuts = cutpool_live_count(pool) - cuts0;
  *nonzeros = cutpool_live_nonzeros(pool) + cutpool_live_nonzeros(ctl->pending_cuts) - nonzeros0;
  return *stop && lazy ? ZRVERR_CALLBACK : 0;
}

bool mip_lazy_check_wanted(const MipControl *control, const Problem *owner, const Problem *work) {
  if (work && work->mip && mip_cone_data_of(work->mip->solve)) return true;
  return (control && (control->cut_cb || control->lazy_cb)) || lazy_count(owner) > 0 || lazy_count(work) > 0;
}

int mip_callback_lazy_point(Environment *env, MipCbFrame *f, const double *x, int32_t heuristic, int32_t *cut_off) {
  *cut_off = 0;
  if (!x) return 0;
  // The run's lazy pool first: a point its rows refuse is no answer
  // whatever the callback would say, and is not shown to it.
  if (int st = mip_cb_model_lazy_rows(env, f, x, heuristic, cut_off)) return st;
  if (*cut_off) return 0;
  // Then the cones of a MIQCP searched in cone form: a point that breaks
  // one is no answer either.
  if (int st = mip_cb_cone_rows(env, f, x, heuristic, cut_off)) return st;
  if (*cut_off) return 0;
  const MipControl *ctl = f->control;
  if (!ctl || (!ctl->cut_cb && !ctl->lazy_cb)) return 0;
  f->wherefrom = 115;
  f->point = x;
  f->point_cut_off = 0;
  // The solution source the user can ask for (node item 143).
  f->ctx.counter = heuristic ? 117 : 111;
  int32_t cuts = 0, local = 0, stop = 0;
  int64_t nonzeros = 0;
  const int st = mip_callback_cut(env, f, &cuts, &local, &nonzeros, &stop);
  f->ctx.counter = -1;
  f->point = nullptr;
  if (st) return st;
  *cut_off = f->point_cut_off;
  return 0;
}

int mip_callback_rows_to_lp(Environment *env, MipSolveRecord *solve, MipControl *control, Problem *lp,
                            int32_t thread) {
  CutPoolSet *set = solve ? solve->cut_pools : nullptr;
  if (!set || !lp || !control) return ZRVERR_NULL_POINTER;
  int32_t position = kCutPositionAtMerge;
  if (int st = cutpool_set_merge_thread(env, set, thread, &position, nullptr)) return st;
  if (int st = cutpool_set_add_rows_to_lp(env, lp, set, thread)) return st;
  if (cutpool_live_count(control->pending_cuts) == 0) return 0;
  const int st = mip_add_pool_cuts_to_lp(env, control, lp, control->pending_cuts, set, thread);
  cutpool_clear(env, control->pending_cuts);
  return st;
}

int mip_callback_mark_lazy_checked(MipControl *control, const double *x, int32_t n) {
  if (!control || !x || n <= 0) return ZRVERR_NULL_POINTER;
  control->lazy_checked_n = 0;
  mem_free(&control->lazy_checked_x);
  control->lazy_checked_x = static_cast<double *>(mem_alloc(sizeof(double) * static_cast<size_t>(n)));
  if (!control->lazy_checked_x) return ZRVERR_NO_MEMORY;
  std::memcpy(control->lazy_checked_x, x, sizeof(double) * static_cast<size_t>(n));
  control->lazy_checked_n = n;
  return 0;
}

bool mip_cb_below_root(const MipCbFrame *f) { return f && f->ctx.solve && f->ctx.solve->tree; }

