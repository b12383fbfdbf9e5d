// The settings a MIP run reads again and again (gaps, the switches that say
// how solutions are treated, the limits the limit checks compare with, the
// thread count), read once from the values the run's solves see: the user's
// parameters with the run scopes of the entry, the driver and polishing on
// top. The solve record holds them; it reads them when it is made or kept
// for a new call, and again where the run changes one of them for itself
// (the polish-after times around the root, polishing). Nothing here is
// written back into an environment.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct MipSettings {
  // How the search treats solutions.
  int32_t prune_with_incumbent;  // the incumbent's cutoff prunes the tree
  int32_t pool_gap_search;       // the search collects pool solutions within the pool gaps
  int32_t ignore_gap;            // the search goes on whatever the optimality gap says
  // Gaps.
  double rel_gap;                // ZRV_PARAM_EPGAP
  double abs_gap;                // ZRV_PARAM_EPAGAP
  double polish_after_rel_gap;   // ZRV_PARAM_POLISHAFTEREPGAP
  double polish_after_abs_gap;   // ZRV_PARAM_POLISHAFTEREPAGAP
  double pool_rel_gap;           // ZRV_PARAM_SOLNPOOLGAP
  double pool_abs_gap;           // ZRV_PARAM_SOLNPOOLAGAP
  // Limits.
  int32_t populate_limit;        // ZRV_PARAM_POPULATELIM
  int64_t polish_after_solutions;  // ZRV_PARAM_POLISHAFTERINTSOL
  int64_t polish_after_nodes;    // ZRV_PARAM_POLISHAFTERNODE
  double polish_after_time;      // ZRV_PARAM_POLISHAFTERTIME
  double polish_after_dettime;   // ZRV_PARAM_POLISHAFTERDETTIME
  // Threads of the search and its parallel mode word (team_thread_count).
  int32_t threads;
  int32_t parallel_mode;
};

// Reads the settings from env (the values its readers see).
void mip_settings_read(Environment *env, MipSettings *s);

// The run's relative and absolute optimality gaps: those of the settings s,
// or, for a caller outside a run (s null), the values env's readers see.
double mip_settings_rel_gap(Environment *env, const MipSettings *s);
double mip_settings_abs_gap(Environment *env, const MipSettings *s);
