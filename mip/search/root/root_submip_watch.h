// The main root's watch over the sub-MIPs of its heuristics while the
// auxiliary root threads run beside it.
//
// A root heuristic's sub-MIP (a neighbourhood search with a third of the
// columns free, say) may run for longer than the whole search needs: an
// auxiliary thread's tree search finds a solution at the root's bound, and
// the main side learns it only at its next exchange, after the heuristic.
// While the scope lives, the sub-MIPs the heuristics start on this thread
// look at the shared state from their progress reports (at most once per
// kRootWatchInterval tick units of the main thread, so a deterministic run
// looks at the same ticks every time). Once the shared cutoff reaches the
// root bound, the shared solution enters the main record (checked on the
// working problem) and every watched sub-MIP ends; the heuristics' own done
// tests then end their walk, and the root, now cut off by the incumbent, is
// decided by its caller as after a heuristic's solution.
#pragma once
#include <cstdint>
#include <thread>

#include "mip/heur/submip_watch.h"
#include "mip/search/root/auxiliary_root_exchange.h"

struct AuxRootSet;
struct MipSolveRecord;

// Tick units of the main thread between two looks at the shared state.
constexpr int64_t kRootWatchInterval = int64_t{1} << 24;

struct RootSubmipWatch {
  HeurSubmipWatch watch;   // what the heuristics' sub-MIPs call
  Environment *env;        // the main environment
  Problem *lp;             // the working problem
  MipSolveRecord *solve;   // its solve record
  SyncShared *shared;      // the auxiliary threads' shared state
  SyncOptions options;     // the watch's own interval and last look
  double root_bound;       // the root's bound when the heuristics started
  std::thread::id owner;   // the main thread: reports from other threads are passed by
  int32_t cut_off;         // 1 once the incumbent cuts the root off
  int status;              // the first failed look (0: none)
};

// Opens the watch for the main root of lp (its solve record solve, bound
// root_bound) beside the auxiliary set aux; with no set (or no shared
// state) nothing is watched.
class RootSubmipWatchScope {
 public:
  RootSubmipWatchScope(Environment *env, Problem *lp, MipSolveRecord *solve, AuxRootSet *aux, double root_bound);
  RootSubmipWatchScope(const RootSubmipWatchScope &) = delete;
  RootSubmipWatchScope &operator=(const RootSubmipWatchScope &) = delete;
  // The first failed look's status (a signalled team, memory), for the
  // caller to end the root with; 0 otherwise.
  int status() const { return w_.status; }
  // 1 when a look found the root cut off.
  int32_t cut_off() const { return w_.cut_off; }

 private:
  RootSubmipWatch w_;
  HeurSubmipWatchScope scope_;
};
