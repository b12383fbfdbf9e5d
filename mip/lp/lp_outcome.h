// Classification of a solved node LP, the one verdict the root, node
// processing, the cut loops and the lazy-constraint checks all act on.
//
// Codes (MipNodeLpOutcome):
//   0 integral    the LP solution satisfies every integrality, set and
//                 indicator requirement: a candidate incumbent;
//   1 infeasible  the LP has no solution: the node is pruned;
//   2 cut off     the LP value (or the objective limit it stopped at) does
//                 not beat the cutoff, or the cutoff is at or below the best
//                 bound of the search;
//   3 not solved  the LP ended in any other state; the integer infeasibility
//                 count of the control record becomes 1;
//   4 fractional  some requirement is violated: the node needs cuts or a
//                 branch.
// Code elsewhere in the library that reports "integer feasible" as 4 and
// "otherwise" as 0 converts through mip_node_outcome_from_evaluate.
#pragma once
#include <cstdint>

struct Environment;
struct Problem;
struct MipSolveRecord;
struct MipData;
struct MipLpContext;
struct SosBranchData;
struct IndicatorData;

enum MipNodeLpOutcome : int32_t {
  MIP_NODE_LP_INTEGRAL = 0,
  MIP_NODE_LP_INFEASIBLE = 1,
  MIP_NODE_LP_CUTOFF = 2,
  MIP_NODE_LP_NOT_SOLVED = 3,
  MIP_NODE_LP_FRACTIONAL = 4,
};

// Classifies node_lp's current solution against cutoff (minimisation form).
// The control record of mip receives the infeasibility counts and sums.
// With its extended_check flag an integral verdict is checked again for
// exact integrality: a violation on a node whose integer columns and sets
// are all settled by their bounds re-solves the LP without its fixed basic
// columns (infeasible 1, cut off 2, no answer 3, else integral); any other
// violation sets node_violation and answers fractional. force_fractional
// turns every verdict on a measured solution into fractional.
// solve: its best-bound vector, when present, also cuts off (a cutoff at or
// below the best bound); may be null. ctx is used only for the re-solve that
// drops fixed basic columns under the extended check. ctype: one type letter
// per column of node_lp (null: the problem's own). sos and ind may be null.
// Returns 0 with *outcome set, 1004 for a missing problem, MIP data or
// control record, or the status of a failing measure or re-solve.
int mip_node_lp_outcome(Environment *env, MipSolveRecord *solve, Problem *node_lp, MipData *mip, MipLpContext *ctx,
                        const char *ctype, double cutoff, const SosBranchData *sos, const IndicatorData *ind,
                        int32_t *outcome);

// The classification of a node LP from its LP solution status alone, for
// the decision of steps 1, 2 and 4 above: lp_status the LP's solution status,
// objective the LP value in minimisation form, best_bound the search's best
// bound (-1e75 when none). Returns 1 or 2 when decided, 3 for a status that
// is neither optimal nor at the objective limit, and -1 when the solution
// must be measured (optimal or at the objective limit, not cut off).
int32_t mip_node_lp_outcome_from_status(int32_t lp_status, double objective, double cutoff, double best_bound);

// Converts a code of the convention that swaps 0 and 4 (4 integer feasible,
// 0 otherwise) to the codes above; 1, 2 and 3 are kept.
int32_t mip_node_outcome_from_evaluate(int32_t evaluate_code);
