// Node LPs of the tree search: each node LP is solved by the pair of simplex
// method and pricing rule that has cost the least so far in this run. The
// nine pairs below are measured in tick-counter units per solve (the MIP
// solve record keeps count, units and iterations per pair); untried pairs are
// explored first, steepest-edge pairs give way to a cheaper pair that needs
// few iterations, and a primal pair tried on a problem whose dual needs many
// iterations runs under a tick budget and falls back to the dual simplex from
// the basis it started with when it overruns.
//
// Pricing values are written straight into the general parameter block and
// stay written after the call (the run's parameter snapshot restores them at
// its end); the deterministic time limit is always back at its old value.
#pragma once
#include <cstdint>

struct Environment;
struct Problem;
struct MipSolveRecord;
struct MipControl;
struct MipData;
struct MipLpContext;
struct LpStatusRecord;

// The method/pricing pairs, numbered as the statistics of the solve record.
enum NodeLpMethodChoice : int32_t {
  NODE_LP_DUAL_5 = 0,   // dual simplex, dual pricing 5
  NODE_LP_DUAL_6 = 1,   // dual simplex, dual pricing 6 (an internal mode past the public range 0..5)
  NODE_LP_DUAL_4 = 2,   // dual simplex, dual pricing 4
  NODE_LP_DUAL_SE = 3,  // dual simplex, dual pricing 2 (steepest edge)
  NODE_LP_PRIMAL_1 = 4,   // primal simplex, primal pricing 1
  NODE_LP_PRIMAL_M1 = 5,  // primal simplex, primal pricing -1
  NODE_LP_PRIMAL_4 = 6,   // primal simplex, primal pricing 4
  NODE_LP_PRIMAL_3 = 7,   // primal simplex, primal pricing 3
  NODE_LP_PRIMAL_SE = 8,  // primal simplex, primal pricing 2 (steepest edge)
};
constexpr int32_t NODE_LP_CHOICES = 9;

// The method (algorithm code 1 primal, 2 dual) and the pricing value of a
// choice; -1 for a choice out of range.
int32_t node_lp_choice_method(int32_t choice);
int32_t node_lp_choice_pricing(int32_t choice);

// The cheapest eligible choice among first..last (both within 0..8), scored
// by mipdata_lpalg_avg_first with the pseudo-count, or -1 when none is
// eligible. A choice is eligible when the control record lets its method run
// (node_alg_auto, or node_alg equal to the method) and, under memory
// emphasis, it switches no pricing to steepest edge from another value
// (pricing the user fixed counts as the choice's own). A steepest-edge winner
// gives way to the cheapest other eligible choice when that one averages
// fewer than 20 iterations per solve. *avg_iterations receives the winner's
// iterations average and *best_score its score (1e75 when none); both may be
// null.
int32_t mip_lpalg_select(Environment *env, const MipSolveRecord *solve, const MipControl *control, int32_t first,
                         int32_t last, double *avg_iterations, double pseudo_count, double *best_score);

// Solves a node LP through mip_solve_lp with the choice the statistics give
// and records what it cost. The arguments after the LP go to mip_solve_lp
// unchanged; iterations is required here, ticks, obj and x may be null.
// Returns the status of the last mip_solve_lp, 1001 when the basis save area
// cannot be allocated, or the status of saving or restoring the basis.
int mip_solve_node_lp(Environment *env, MipSolveRecord *solve, Problem *lp, MipData *mip, MipLpContext *ctx,
                      const char *ctype, LpStatusRecord *lpstat, int64_t *iterations, int64_t *ticks, double *obj,
                      double *x);
