// The run record of a distributed MIP run: its creation from the local
// parameters and the remote environments, its release, the solver lists,
// and the calls on remote environments through their own table roots.
#include "distmip/run.h"

#include <cstdio>
#include <cstring>

#include "model/problem.h"
#include "runtime/dispatch.h"
#include "runtime/param_access.h"
#include "runtime/params.h"
#include "runtime/status_codes.h"
#include "runtime/ticks.h"

// ---------------------------------------------------------------------------
// Calls through a remote environment's root.

namespace {

// Words number the tables as width * 12 + group, so 65 is width 5, group 5. The range check comes
// before the root's table array is indexed; the entry found may itself be null, which slot_of
// handles.
const ApiFn *table_of(const Environment *e, int word) {
  if (!api_has_root(e) || word < 0 || word >= API_WIDTHS * API_GROUPS) return nullptr;
  return static_cast<const ApiFn *>(e->dispatch_root->table[word]);
}

// F must be the exact signature of the function stored in the slot, because the cast hides any
// mismatch from the compiler. The slot number is not compared with a table length, so use a slot
// constant only with the word it belongs to.
template <class F>
F *slot_of(const Environment *e, int word, int slot) {
  const ApiFn *t = table_of(e, word);
  return t ? reinterpret_cast<F *>(t[slot]) : nullptr;
}

template <class F>
F *main_slot(const Environment *e, int slot) {
  return slot_of<F>(e, DIST_WORD_L_MAIN, slot);
}
template <class F>
F *mip_slot(const Environment *e, int slot) {
  return slot_of<F>(e, DIST_WORD_L_MIP, slot);
}
template <class F>
F *ext_slot(const Environment *e, int slot) {
  return slot_of<F>(e, DIST_WORD_L_EXT, slot);
}

// The common answer of the wrappers below when a table or slot is absent, so callers can treat it
// like any other nonzero status.
constexpr int kUnsupported = ZRVERR_UNSUPPORTED;

}  // namespace

namespace distremote {

// Pattern of the wrappers here: look the function up in the environment's own root at every call,
// then call it with that environment. Nothing is cached, so two environments may carry different
// tables.
int set_int(Environment *e, int n, int v) {
  auto f = main_slot<int(Environment *, int, int)>(e, DIST_SLOT_SETINTPARAM);
  return f ? f(e, n, v) : kUnsupported;
}
int set_long(Environment *e, int n, int64_t v) {
  auto f = main_slot<int(Environment *, int, int64_t)>(e, DIST_SLOT_SETLONGPARAM);
  return f ? f(e, n, v) : kUnsupported;
}
int set_dbl(Environment *e, int n, double v) {
  auto f = main_slot<int(Environment *, int, double)>(e, DIST_SLOT_SETDBLPARAM);
  return f ? f(e, n, v) : kUnsupported;
}
int set_str(Environment *e, int n, const char *v) {
  auto f = main_slot<int(Environment *, int, const char *)>(e, DIST_SLOT_SETSTRPARAM);
  return f ? f(e, n, v) : kUnsupported;
}
int set_defaults(Environment *e) {
  auto f = main_slot<int(Environment *)>(e, DIST_SLOT_SETDEFAULTS);
  return f ? f(e) : kUnsupported;
}
Problem *create_prob(Environment *e, int *status, const char *name) {
  auto f = main_slot<Problem *(Environment *, int *, const char *)>(e, DIST_SLOT_CREATEPROB);
  if (!f) {
    *status = kUnsupported;
    return nullptr;
  }
  *status = 0;
  // A null problem must never come with status 0, or a caller testing only the status would go on
  // with it; a silent failure is therefore turned into an error code.
  Problem *lp = f(e, status, name);
  if (!lp && !*status) *status = ZRVERR_EXTERNAL_FAILURE;
  return lp;
}
int free_prob(Environment *e, Problem **lp) {
  auto f = main_slot<int(Environment *, Problem **)>(e, DIST_SLOT_FREEPROB);
  return f ? f(e, lp) : kUnsupported;
}
int get_channels(Environment *e, Channel **results, Channel **warning, Channel **error, Channel **log) {
  auto f = main_slot<int(Environment *, Channel **, Channel **, Channel **, Channel **)>(e, DIST_SLOT_GETCHANNELS);
  return f ? f(e, results, warning, error, log) : kUnsupported;
}
int add_funcdest(Environment *e, Channel *ch, void *handle, void (*fn)(void *, const char *)) {
  auto f = main_slot<int(Environment *, Channel *, void *, void (*)(void *, const char *))>(e, DIST_SLOT_ADDFUNCDEST);
  return f ? f(e, ch, handle, fn) : kUnsupported;
}
int del_funcdest(Environment *e, Channel *ch, void *handle, void (*fn)(void *, const char *)) {
  auto f = main_slot<int(Environment *, Channel *, void *, void (*)(void *, const char *))>(e, DIST_SLOT_DELFUNCDEST);
  return f ? f(e, ch, handle, fn) : kUnsupported;
}
int get_dettime(Environment *e, double *v) {
  auto f = main_slot<int(Environment *, double *)>(e, DIST_SLOT_GETDETTIME);
  return f ? f(e, v) : kUnsupported;
}
// The return value is a solution status, not an error code, so an absent slot answers 0; 1811
// would be taken for a status.
int get_stat(Environment *e, Problem *lp) {
  auto f = main_slot<int(Environment *, Problem *)>(e, DIST_SLOT_GETSTAT);
  return f ? f(e, lp) : 0;
}
int get_x(Environment *e, Problem *lp, double *x, int b, int end) {
  auto f = main_slot<int(Environment *, Problem *, double *, int, int)>(e, DIST_SLOT_GETX);
  return f ? f(e, lp, x, b, end) : kUnsupported;
}
// Returns the count itself, hence -1 rather than an error code when the slot is absent. Callers
// must test for a negative value before sizing anything with it.
int get_numcols(Environment *e, Problem *lp) {
  auto f = main_slot<int(Environment *, Problem *)>(e, DIST_SLOT_GETNUMCOLS);
  return f ? f(e, lp) : -1;
}
int get_objval(Environment *e, Problem *lp, double *v) {
  auto f = main_slot<int(Environment *, Problem *, double *)>(e, DIST_SLOT_GETOBJVAL);
  return f ? f(e, lp, v) : kUnsupported;
}
int get_bestobjval(Environment *e, Problem *lp, double *v) {
  auto f = mip_slot<int(Environment *, Problem *, double *)>(e, DIST_SLOT_GETBESTOBJVAL);
  return f ? f(e, lp, v) : kUnsupported;
}
int get_cutoff(Environment *e, Problem *lp, double *v) {
  auto f = mip_slot<int(Environment *, Problem *, double *)>(e, DIST_SLOT_GETCUTOFF);
  return f ? f(e, lp, v) : kUnsupported;
}
int solninfo(Environment *e, Problem *lp, int *method, int *type, int *pfeas, int *dfeas) {
  auto f = main_slot<int(Environment *, Problem *, int *, int *, int *, int *)>(e, DIST_SLOT_SOLNINFO);
  return f ? f(e, lp, method, type, pfeas, dfeas) : kUnsupported;
}
int64_t get_nodecnt(Environment *e, Problem *lp) {
  auto f = mip_slot<int64_t(Environment *, Problem *)>(e, DIST_SLOT_GETNODECNT);
  return f ? f(e, lp) : -1;
}
int64_t get_nodeleftcnt(Environment *e, Problem *lp) {
  auto f = mip_slot<int64_t(Environment *, Problem *)>(e, DIST_SLOT_GETNODELEFTCNT);
  return f ? f(e, lp) : -1;
}
int64_t get_mipitcnt(Environment *e, Problem *lp) {
  auto f = mip_slot<int64_t(Environment *, Problem *)>(e, DIST_SLOT_GETMIPITCNT);
  return f ? f(e, lp) : -1;
}
int get_rootticks(Environment *e, Problem *lp, double *ticks, double *seconds) {
  auto f = ext_slot<int(Environment *, Problem *, double *, double *)>(e, DIST_SLOT_GETROOTTICKS);
  return f ? f(e, lp, ticks, seconds) : kUnsupported;
}
int get_numrows(Environment *e, Problem *lp) {
  auto f = main_slot<int(Environment *, Problem *)>(e, DIST_SLOT_GETNUMROWS);
  return f ? f(e, lp) : -1;
}
int del_rows(Environment *e, Problem *lp, int b, int end) {
  auto f = main_slot<int(Environment *, Problem *, int, int)>(e, DIST_SLOT_DELROWS);
  return f ? f(e, lp, b, end) : kUnsupported;
}
// ind, lu and bd are parallel arrays of n entries, one bound change each, so one column can appear
// twice to change both of its bounds.
int chg_bds(Environment *e, Problem *lp, int n, const int32_t *ind, const char *lu, const double *bd) {
  auto f = main_slot<int(Environment *, Problem *, int, const int32_t *, const char *, const double *)>(
      e, DIST_SLOT_CHGBDS);
  return f ? f(e, lp, n, ind, lu, bd) : kUnsupported;
}
int add_rows(Environment *e, Problem *lp, int rcnt, int64_t nzcnt, const double *rhs, const char *sense,
             const int64_t *beg, const int32_t *ind, const double *val) {
  auto f = main_slot<int(Environment *, Problem *, int, int, int64_t, const double *, const char *, const int64_t *,
                         const int32_t *, const double *, char **, char **)>(e, DIST_SLOT_ADDROWS);
  // The 0 is the number of new columns: this wrapper adds rows over existing columns only. The two
  // null pointers leave the new columns and rows unnamed.
  return f ? f(e, lp, 0, rcnt, nzcnt, rhs, sense, beg, ind, val, nullptr, nullptr) : kUnsupported;
}
int free_usercuts(Environment *e, Problem *lp) {
  auto f = mip_slot<int(Environment *, Problem *)>(e, DIST_SLOT_FREEUSERCUTS);
  return f ? f(e, lp) : kUnsupported;
}
// Unlike add_rows, the signature has no new-column count and just one name array, which is passed
// as null. The function sits in the MIP group's table, not the main one.
int add_usercuts(Environment *e, Problem *lp, int rcnt, int64_t nzcnt, const double *rhs, const char *sense,
                 const int64_t *beg, const int32_t *ind, const double *val) {
  auto f = mip_slot<int(Environment *, Problem *, int, int64_t, const double *, const char *, const int64_t *,
                        const int32_t *, const double *, char **)>(e, DIST_SLOT_ADDUSERCUTS);
  return f ? f(e, lp, rcnt, nzcnt, rhs, sense, beg, ind, val, nullptr) : kUnsupported;
}

// root only supplies the table and is not passed on; the function sees just the group handle, the
// count and the environments. The other group wrappers work the same way.
int group_open(Environment *root, void **group, int n, Environment **envs) {
  auto f = slot_of<int(void **, int, Environment **)>(root, DIST_WORD_GROUP, DIST_SLOT_GROUP_OPEN);
  return f ? f(group, n, envs) : kUnsupported;
}
int group_close(Environment *root, void **group) {
  auto f = slot_of<int(void **)>(root, DIST_WORD_GROUP, DIST_SLOT_GROUP_CLOSE);
  return f ? f(group) : kUnsupported;
}
int group_set_int(Environment *root, void *group, int n, int v) {
  auto f = slot_of<int(void *, int, int)>(root, DIST_WORD_GROUP_PARAMS, DIST_SLOT_GROUP_SET_INT);
  return f ? f(group, n, v) : kUnsupported;
}
int group_set_long(Environment *root, void *group, int n, int64_t v) {
  auto f = slot_of<int(void *, int, int64_t)>(root, DIST_WORD_GROUP_PARAMS, DIST_SLOT_GROUP_SET_LONG);
  return f ? f(group, n, v) : kUnsupported;
}
int group_set_dbl(Environment *root, void *group, int n, double v) {
  auto f = slot_of<int(void *, int, double)>(root, DIST_WORD_GROUP_PARAMS, DIST_SLOT_GROUP_SET_DBL);
  return f ? f(group, n, v) : kUnsupported;
}
int group_load_image(Environment *root, void *group, const char *name, const void *bytes, int64_t size) {
  auto f = slot_of<int(void *, const char *, const void *, int64_t, int)>(root, DIST_WORD_GROUP_MODEL,
                                                                          DIST_SLOT_GROUP_LOAD_IMAGE);
  // The trailing argument is fixed at 0 here and is not offered to callers.
  return f ? f(group, name, bytes, size, 0) : kUnsupported;
}
int group_set_objoffset(Environment *root, void *group, double v) {
  auto f = slot_of<int(void *, double)>(root, DIST_WORD_GROUP_MODEL, DIST_SLOT_GROUP_SET_OBJOFFSET);
  return f ? f(group, v) : kUnsupported;
}

// Starts the solve through the solver's own environment and hands back the handle in *call.
// Starting and freeing use the async table, while interrupting and testing use the remote table,
// so a root needs both for the whole life of a call.
int async_mipopt(Environment *e, Problem *lp, void **call) {
  auto f = slot_of<int(Environment *, Problem *, void **)>(e, DIST_WORD_ASYNC, DIST_SLOT_ASYNC_MIPOPT);
  return f ? f(e, lp, call) : kUnsupported;
}
int async_free(Environment *root, void **call) {
  auto f = slot_of<int(void **)>(root, DIST_WORD_ASYNC, DIST_SLOT_ASYNC_FREE);
  return f ? f(call) : kUnsupported;
}
// Takes the handle by value, so the call still exists afterwards and has to be given to
// async_free, as distmip_run_free does.
int async_interrupt(Environment *root, void *call) {
  auto f = slot_of<int(void *)>(root, DIST_WORD_L_REMOTE, DIST_SLOT_ASYNC_INTERRUPT);
  return f ? f(call) : kUnsupported;
}
int async_test(Environment *root, void *call, int *state) {
  auto f = slot_of<int(void *, int *)>(root, DIST_WORD_L_REMOTE, DIST_SLOT_ASYNC_TEST);
  return f ? f(call, state) : kUnsupported;
}
int solve_resume(Environment *e, void *call, int64_t ticks, double seconds) {
  auto f = ext_slot<int(Environment *, void *, int64_t, double)>(e, DIST_SLOT_RESUME);
  return f ? f(e, call, ticks, seconds) : kUnsupported;
}
int solve_set_horizon(Environment *e, int64_t ticks, double seconds) {
  auto f = ext_slot<int(Environment *, int64_t, double)>(e, DIST_SLOT_SET_HORIZON);
  return f ? f(e, ticks, seconds) : kUnsupported;
}
// Works on the call through the root environment, as async_interrupt and async_test do;
// solve_resume and solve_set_horizon go through the solver's own environment instead.
int solve_lower_horizon(Environment *root, void *call, int64_t ticks, double seconds) {
  auto f = slot_of<int(void *, int64_t, double)>(root, DIST_WORD_L_REMOTE, DIST_SLOT_LOWER_HORIZON);
  return f ? f(call, ticks, seconds) : kUnsupported;
}
int solve_set_objbound(Environment *e, void *call, double v) {
  auto f = ext_slot<int(Environment *, void *, double)>(e, DIST_SLOT_SET_OBJBOUND);
  return f ? f(e, call, v) : kUnsupported;
}
int solve_progress(Environment *e, void *call, DistProgressRecord *record) {
  auto f = ext_slot<int(Environment *, void *, DistProgressRecord *)>(e, DIST_SLOT_PROGRESS);
  return f ? f(e, call, record) : kUnsupported;
}
int solve_finish(Environment *e, void *call) {
  auto f = ext_slot<int(Environment *, void *)>(e, DIST_SLOT_FINISH);
  return f ? f(e, call) : kUnsupported;
}

}  // namespace distremote

// ---------------------------------------------------------------------------
// Solver lists.

namespace {

// Null for SOLVER_LIST_NONE and for unknown numbers. That lets unlinking a solver that is on no
// list, or appending to none, end without touching a list.
SolverList *list_of(SolverSet *set, int32_t which) {
  switch (which) {
    case SOLVER_LIST_RUNNING: return &set->running;
    case SOLVER_LIST_PAUSED: return &set->paused;
    case SOLVER_LIST_FINISHED: return &set->finished;
    default: return nullptr;
  }
}

}  // namespace

// on_list decides which head, tail and count are adjusted, so it must name the list the links
// belong to. Taking B out of A, B, C links A to C directly and lowers the count from 3 to 2; at
// either end the list's first or last moves instead.
void solverset_unlink(SolverSet *set, DistMipSolver *s) {
  SolverList *l = list_of(set, s->on_list);
  if (!l) return;
  if (s->prev) s->prev->next = s->next;
  else l->first = s->next;
  if (s->next) s->next->prev = s->prev;
  else l->last = s->prev;
  // Cleared only after both neighbours were joined, since the joining reads these links.
  s->prev = s->next = nullptr;
  s->on_list = SOLVER_LIST_NONE;
  l->count -= 1;
}

void solverset_append(SolverSet *set, int32_t which, DistMipSolver *s) {
  // Leaving the old list first makes this the one call needed for a move between lists, and keeps
  // a solver from being on two. Appending to the list it is already on moves it to the end;
  // SOLVER_LIST_NONE merely removes it.
  solverset_unlink(set, s);
  SolverList *l = list_of(set, which);
  if (!l) return;
  s->prev = l->last;
  s->next = nullptr;
  if (l->last) l->last->next = s;
  else l->first = s;
  l->last = s;
  l->count += 1;
  s->on_list = which;
}

// Resets every record by index rather than following the links, so it works whatever state the
// links are in. The solver records themselves, with their nodes and calls, stay as they are.
void solverset_clear_lists(SolverSet *set) {
  for (int32_t i = 0; i < set->nsolvers; ++i) {
    DistMipSolver &s = set->solvers[i];
    s.prev = s.next = nullptr;
    s.on_list = SOLVER_LIST_NONE;
  }
  set->running = set->paused = set->finished = SolverList{nullptr, nullptr, 0};
}

// ---------------------------------------------------------------------------
// Creation and release.

namespace {


// The 128 stored in the record and the 128 slots allocated belong together and have to change
// together. On failure items stays null and the caller's release deals with the heap.
int heap_init(NodeHeap *heap) {
  *heap = NodeHeap{0, 128, 0, nullptr};
  heap->items = static_cast<DistNode **>(mem_calloc(128, sizeof(DistNode *)));
  return heap->items ? 0 : ZRVERR_NO_MEMORY;
}

void solver_init(DistMipSolver *s, DistMipRun *run, Environment *env, int32_t index) {
  *s = DistMipSolver{};
  s->env = env;
  s->run = run;
  // Points into the run record itself, so the run must stay at its address for as long as its
  // solvers exist.
  s->bounds = &run->root;
  s->index = index;
  // No tick marker and no time limit, but a tick budget of 0: a real budget has to be set before a
  // solve relies on it.
  s->limits = SolveLimits{kDistNoLimit, 0, kDistNone, 0, 0.0, 0};
  s->slice_status = -1;
  // Bounds start at -1e75 and incumbents at 1e75, the neutral ends in minimisation form: any
  // ordinary bound is higher and any ordinary objective value lower.
  s->subtree_bound = -kDistNone;
  s->closed = 0;
  s->dispatched_mark = -1;
  s->heap_count_at_start = -1;
  s->best_seen = kDistNone;
  s->bound = -kDistNone;
  s->incumbent = kDistNone;
  s->cutoff = kDistNone;
}

}  // namespace

int distmip_run_create(Environment *env, Problem *lp, VmArray *remotes, DistMipRun **out) {
  *out = nullptr;
  const int32_t n = vmarray_count(remotes);
  // Without a remote environment there is no root for the group operations.
  if (n <= 0) return ZRVERR_BAD_ARGUMENT;
  // The record starts zeroed so that distmip_run_free can take it at any stage of the set-up:
  // whatever was not made yet is null.
  auto *run = static_cast<DistMipRun *>(mem_calloc(1, sizeof(DistMipRun)));
  if (!run) return ZRVERR_NO_MEMORY;
  // The run only borrows remotes, env and lp; its release does not free them, so they must outlive
  // it.
  run->remotes = remotes;
  run->env = env;
  run->lp = lp;
  run->shipped = lp;
  run->root = RootBoundSet{-1, -1, 1.0, 0.0, nullptr, nullptr, nullptr, nullptr, nullptr};
  run->ticks = env_counter(env);
  run->best_bound = -kDistNone;
  run->nodes = -1;
  run->inc.objsen = 1;
  run->inc.incumbent = kDistNone;
  run->inc.cutoff = kDistNone;
  run->set.cutoff_sent = kDistNone;
  run->set.run = run;
  // Set before the solver array exists, so a positive nsolvers does not prove there are solvers;
  // distmip_root_env and the release test the array as well.
  run->set.nsolvers = n;
  int st = distmip_read_limits(env, &run->limits);
  if (!st) {
    // Only a negative sense means maximise; a problem without data counts as minimise.
    const int sense = lp->data && lp->data->objsense < 0 ? -1 : 1;
    run->inc.objsen = sense < 0 ? -1 : 1;
    run->root.objsen = run->inc.objsen;
    // The cutoff keeps the problem's own sense: a maximisation takes the lower cutoff, a
    // minimisation the upper one. It is not multiplied by objsen, unlike the incumbent and the
    // bounds.
    run->inc.cutoff = sense < 0 ? kParamCutlo.get(env) : kParamCutup.get(env);
    run->wallclock = kParamParallelmode.get(env) < 0 ? 1 : 0;
    // Hidden parameter 2160: at 1 the user cuts travel with the root node as
    // well; it also places the active cuts taken from the solvers (-1 never
    // taken, 0 rows, 1 user cuts).
    run->root_usercuts = kParamUserPoolRescan.get(env);
    run->interrupt_rule = kParamDistInterruptRule.get(env);
    run->transfer_mode = kParamDistTransferMode.get(env);
    run->nodes_per_grab = kParamDistNodesPerGrab.get(env);
    run->open_node_cap = kParamDistOpenNodeCap.get(env);
    run->relative_gap = kParamDistRelativeGap.get(env);
    run->set.solvers = static_cast<DistMipSolver *>(mem_calloc(static_cast<uint64_t>(n), sizeof(DistMipSolver)));
    if (!run->set.solvers) st = ZRVERR_NO_MEMORY;
  }
  // If a heap cannot be made, the loop stops and the later records stay zeroed; with null
  // environment, problem and call they give the release nothing to do.
  for (int32_t i = 0; !st && i < n; ++i) {
    solver_init(&run->set.solvers[i], run, remotes->envs[i], i);
    st = heap_init(&run->set.solvers[i].heap);
  }
  // Remote searches keep no restart checkpoints.
  for (int32_t i = 0; !st && i < n; ++i) st = distremote::set_long(remotes->envs[i], kParamRestartCheckpoint.number, -1);
  // The first environment's root serves the group, although the group spans all n environments.
  if (!st) st = distremote::group_open(remotes->envs[0], &run->set.group, n, remotes->envs);
  if (!st) st = heap_init(&run->master_heap);
  // The four arrays are checked together after the last allocation; if some failed, the release
  // frees those that succeeded.
  if (!st && run->transfer_mode == 1) {
    DistSelectionLists &l = run->selection;
    const uint64_t m = static_cast<uint64_t>(n);
    l.bounds = static_cast<double *>(mem_alloc(m * sizeof(double)));
    l.bound_solvers = static_cast<int32_t *>(mem_alloc(m * sizeof(int32_t)));
    l.keys = static_cast<double *>(mem_alloc(m * sizeof(double)));
    l.key_solvers = static_cast<int32_t *>(mem_alloc(m * sizeof(int32_t)));
    if (!l.bounds || !l.bound_solvers || !l.keys || !l.key_solvers) st = ZRVERR_NO_MEMORY;
  }
  // Single exit for every failure. Each step above runs only while st is 0, so the status returned
  // is that of the first failure.
  if (st) {
    distmip_run_free(&run);
    return st;
  }
  *out = run;
  return 0;
}

// Handles both a finished run and one whose creation broke off. The remote parts go while the
// solver records still exist, because those records hold the environments through which the remote
// calls are made.
void distmip_run_free(DistMipRun **runp) {
  if (!runp || !*runp) return;
  DistMipRun *run = *runp;
  node_heap_free(&run->master_heap);
  incheap_free(&run->incheap);
  mem_free(&run->inc.x);
  mem_free(&run->x_pre);
  mem_free(&run->root.lb);
  mem_free(&run->root.ind);
  mem_free(&run->root.lu_L);
  // ub and lu_U point into the blocks of lb and lu_L, which were just freed. They are cleared, not
  // freed, since they never were allocations of their own.
  run->root.ub = nullptr;
  run->root.lu_U = nullptr;
  // Null when the solver array was never made; the group is opened later than that, so then there
  // is none to close.
  Environment *root = distmip_root_env(run);
  if (run->set.group) distremote::group_close(root, &run->set.group);
  for (int32_t i = run->set.nsolvers - 1; run->set.solvers && i >= 0; --i) {
    DistMipSolver &s = run->set.solvers[i];
    // Interrupted first, then freed, and before the problem the call works on is released. The
    // results are ignored so that one failing solver does not stop the release of the others.
    if (s.call) {
      distremote::async_interrupt(root, s.call);
      distremote::async_free(root, &s.call);
      s.call = nullptr;
    }
    if (s.env && s.lp) {
      distremote::free_prob(s.env, &s.lp);
      std::fflush(stdout);
    }
    // Several solvers can point at the one shared root record. Dropping the pointer keeps
    // node_release from being called on it once per solver; it is released a single time after the
    // loop.
    if (s.node == run->root_node) s.node = nullptr;
    node_release(&s.node);
    node_heap_free(&s.heap);
  }
  if (run->root_node) {
    // No solver refers to the record any more, so the borrowed mark is taken off right before its
    // only release.
    run->root_node->borrowed = 0;
    node_release(&run->root_node);
  }
  // Freed only now because the root environment and every solver's heap, node and problem were
  // reached through this array.
  mem_free(&run->set.solvers);
  DistGrabBuffers &g = run->grab;
  mem_free(&g.node_bounds);
  mem_free(&g.bound_begins);
  mem_free(&g.bound_ind);
  mem_free(&g.bound_val);
  mem_free(&g.bound_type);
  mem_free(&g.row_begins);
  mem_free(&g.rhs);
  mem_free(&g.sense);
  mem_free(&g.nz_begins);
  mem_free(&g.col_ind);
  mem_free(&g.val);
  mem_free(&g.dense_lb);
  mem_free(&g.dense_ub);
  mem_free(&g.merged_val);
  mem_free(&g.merged_ind);
  mem_free(&g.merged_type);
  DistSelectionLists &l = run->selection;
  mem_free(&l.bounds);
  mem_free(&l.bound_solvers);
  mem_free(&l.keys);
  mem_free(&l.key_solvers);
  // The stopwatch, the shipped problem and global_info are not released here; whoever made them
  // has to do that.
  mem_free(runp);
}

double distmip_run_seconds(const DistMipRun *run) {
  return run->stopwatch ? timer_elapsed_seconds(run->env, run->stopwatch) : 0.0;
}

double distmip_run_ticks(const DistMipRun *run) {
  return run->stopwatch ? timer_elapsed_ticks(run->env, run->stopwatch) : 0.0;
}

// Copies the run's state into a fresh record for the test. The current status goes in too, and
// only the status comes back: anything else the test changes in the record does not reach the run.
int distmip_run_check_termination(DistMipRun *run, const int32_t *errors) {
  DistTermination t{};
  t.status = run->status;
  t.solver_failed = run->solver_failed;
  t.nsolvers = run->set.nsolvers;
  t.error_status = errors;
  t.incumbent = run->inc.incumbent;
  t.best_bound = run->best_bound;
  // Time is measured from the run's own start: a clock at 130 seconds with start_time 10 is tested
  // as 120. Ticks are treated alike with start_dettime.
  t.seconds = distmip_run_seconds(run) - run->start_time;
  t.ticks = distmip_run_ticks(run) - run->start_dettime;
  t.nodes = run->nodes;
  t.solutions = run->inc.solutions;
  t.iterations = run->iterations;
  t.terminate = run->terminate;
  distmip_check_termination(&t, &run->limits);
  run->status = t.status;
  return run->status;
}
