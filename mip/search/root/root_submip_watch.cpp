// The main root's watch over its heuristics' sub-MIPs (see
// root_submip_watch.h).
#include "mip/search/root/root_submip_watch.h"

#include "mip/search/root/auxiliary_root_threads.h"

namespace {

// A progress report of a watched sub-MIP (env: the sub-MIP's environment).
// Nonzero ends the sub-MIP.
int watch_progress(Environment *env, void *cbdata, int wherefrom, void *handle) {
  (void)env, (void)cbdata, (void)wherefrom;
  auto *w = static_cast<RootSubmipWatch *>(handle);
  if (!w || std::this_thread::get_id() != w->owner) return 0;
  if (w->cut_off || w->status) return 1;
  int32_t cut_off = 0;
  const int st = sync_root_cut_off(w->env, w->shared, w->solve, w->lp, &w->options, w->root_bound, &cut_off);
  if (st) {
    w->status = st;
    return 1;
  }
  w->cut_off = cut_off;
  return cut_off;
}

RootSubmipWatch make_watch(Environment *env, Problem *lp, MipSolveRecord *solve, AuxRootSet *aux,
                           double root_bound) {
  RootSubmipWatch w{};
  w.env = env;
  w.lp = lp;
  w.solve = solve;
  w.shared = aux ? aux->shared : nullptr;
  sync_options_defaults(&w.options);
  sync_options_set_interval(&w.options, kRootWatchInterval);
  w.root_bound = root_bound;
  w.owner = std::this_thread::get_id();
  return w;
}

// The watch the heuristics see: none without shared state.
const HeurSubmipWatch *arm(RootSubmipWatch *w) {
  if (!w->shared || !w->env || !w->lp || !w->solve) return nullptr;
  w->watch = {watch_progress, w};
  return &w->watch;
}

}  // namespace

RootSubmipWatchScope::RootSubmipWatchScope(Environment *env, Problem *lp, MipSolveRecord *solve, AuxRootSet *aux,
                                           double root_bound)
    : w_(make_watch(env, lp, solve, aux, root_bound)), scope_(arm(&w_)) {}
