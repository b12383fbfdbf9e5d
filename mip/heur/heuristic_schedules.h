// The schedules of the heuristics: which method ids the search asks for at
// the root, in the root loop and at a node. They keep no state of their
// own; every decision is a test on counters and settings of the control and
// solve records, and every method runs through mip_heuristic_manager.
//
// The method lists are the fast LP-based heuristics; the node-heuristic
// driver runs the neighbourhood searches, the repair of MIP starts and
// local branching; the improvement driver the random fixing around the
// incumbent and the crossovers. Each is an entry of the heuristic table.
#pragma once
#include <cstdint>

#include "mip/heur/heuristic_runner.h"

// The method lists. at_root nonzero at the root; pass the root loop's pass
// (only tested against 0); use_list enables the randomised list and what
// follows it. 0 or the first status.
int heur_run_method_lists(const HeurContext *ctx, int32_t at_root, int64_t pass, int32_t use_list, int32_t *found,
                          double *objective);

// The node-heuristic driver: at_root 1 from the root, its loop and the
// auxiliary root threads; full 0 from the root loop (only the automatic
// neighbourhood rule).
int mip_node_heuristics(const HeurContext *ctx, int32_t at_root, int32_t full, int32_t *found, double *objective);

// The improvement driver, after the node-heuristic driver at a node.
int mip_node_improvement_heuristics(const HeurContext *ctx, int32_t *found, double *objective);
