// A watch over the sub-MIPs the heuristics solve on the calling thread.
//
// A caller that knows when the heuristics' work has become pointless (the
// main root of a parallel run: an auxiliary thread found a solution that
// cuts the root off) opens a watch scope around its heuristics. Every
// sub-MIP a heuristic starts on this thread while the scope lives reports
// its search progress to the watch, as the internal MIP callback of the
// sub-MIP's environment; a nonzero answer ends that sub-MIP as aborted,
// and the heuristic goes on as after any sub-MIP that found nothing.
// Sub-MIPs nested inside a watched one are watched too (the scope is still
// open on the thread). Scopes nest; the innermost one is the watch.
#pragma once

#include "runtime/callbacks.h"

struct HeurSubmipWatch {
  EnvCallbackFn progress;  // called at the sub-MIP's progress reports; nonzero ends it
  void *handle;            // handed to progress as its callback handle
};

// Makes watch (may be null: none) the thread's watch while it lives.
class HeurSubmipWatchScope {
 public:
  explicit HeurSubmipWatchScope(const HeurSubmipWatch *watch);
  ~HeurSubmipWatchScope();
  HeurSubmipWatchScope(const HeurSubmipWatchScope &) = delete;
  HeurSubmipWatchScope &operator=(const HeurSubmipWatchScope &) = delete;

 private:
  const HeurSubmipWatch *outer_;
};

// The thread's watch, or null.
const HeurSubmipWatch *heur_submip_watch(void);

// Installs the thread's watch (if any) as the internal MIP callback of
// child, the environment a sub-MIP is about to be solved on.
void heur_submip_watch_attach(Environment *child);
