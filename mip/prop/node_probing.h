// Probing at tree nodes: after a node LP has left a fractional solution, the
// node's binary columns are tried at 0 and at 1 over the node's box, and
// every bound of an integer column that one trial's infeasibility or both
// trials together force is written into the node problem and the node's
// bound-change list (which its children inherit). The node LP is then solved
// again by the caller. Nothing is learned at a node: no clique, implication
// or aggregation, and no bound of a continuous column is ever applied.
//
// ZRV_PARAM_PRESLVND decides how hard (probe_node_plan):
//   -1, 1  no node is probed;
//   3      every free binary column of every node, without a work budget;
//   0, 2   under a budget of 5% of the run's work, scaled by the yield of
//          node probing so far (up to 5 times) and by the node-presolve
//          budget scale, granted only while at least 10,000,000 units of it
//          are left; then every free binary column is probed. Without such a
//          budget 0 probes nothing and 2 probes the node's fractional
//          binaries.
// The statistics the budget weighs are the solve record's probe_stats.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct MipSolveRecord;
struct MipControl;
struct NodeProbeStats;
struct Problem;
struct ProbeWork;

// What node probing reads of the settings of the search, once per call of
// the node processing.
struct NodeProbeSettings {
  int32_t setting;      // ZRV_PARAM_PRESLVND
  double budget_scale;  // the node presolve budget scale (kParamNodePresolveBudgetScale)
};
void probe_node_settings_read(Environment *env, NodeProbeSettings *s);

// The gate's decision from the statistics so far (null: none) and the run's
// work d in tick units: 0 (do not probe), 2 (fractional binaries) or 3 (every
// free binary); *budget receives the work budget of the call, 0 for none.
int32_t probe_node_plan(const NodeProbeSettings *settings, const NodeProbeStats *stats, uint64_t run_work,
                        uint64_t *budget);

// The gate and the probing of one node: node_lp is the node problem whose
// LP was just solved, mip_lp the MIP problem. *count receives the number of
// bound changes applied to the node problem. 0, 1001 from the block cache, a
// mapped termination status, or the status of the column probe, the
// bound-change list, the lock or the bound query.
int probe_node_gate(Environment *env, Problem *mip_lp, Problem *node_lp, MipSolveRecord *solve, MipControl *control,
                    const NodeProbeSettings *settings, int64_t *count);
// Probing of one node at level 2 or 3 with a work budget (0: none).
int probe_node(Environment *env, Problem *mip_lp, Problem *node_lp, MipSolveRecord *solve, MipControl *control,
               int32_t level, uint64_t budget, int64_t *count);

// Accepts the changes on the work record's current trails (they stay).
void probe_reset_trails(ProbeWork *w);
