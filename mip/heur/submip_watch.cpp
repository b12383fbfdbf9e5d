// The thread's watch over the heuristics' sub-MIPs (see submip_watch.h).
#include "mip/heur/submip_watch.h"

namespace {

// One per thread: a sub-MIP solved on another thread (a worker of a
// parallel search) belongs to another caller's heuristics.
thread_local const HeurSubmipWatch *t_watch = nullptr;

}  // namespace

HeurSubmipWatchScope::HeurSubmipWatchScope(const HeurSubmipWatch *watch) : outer_(t_watch) {
  if (watch && watch->progress) t_watch = watch;
}

HeurSubmipWatchScope::~HeurSubmipWatchScope() { t_watch = outer_; }

const HeurSubmipWatch *heur_submip_watch(void) { return t_watch; }

void heur_submip_watch_attach(Environment *child) {
  if (child && t_watch) env_set_internal_mip_callback(child, t_watch->progress, t_watch->handle);
}
