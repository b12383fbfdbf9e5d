// Nodes the ordinary branching rules do not settle.
//
// mip_node_special: a node whose LP ended unbounded or without finishing.
// It drops a node whose bounds cross, leaves a node LP stopped at its
// iteration limit to the caller, solves the node LP again (only
// refactoring it unless it was unbounded), decides an unbounded MIP
// (status 118 when an integer point exists, else the node is dropped) or
// branches the node on an integer column not yet fixed or on a violated
// ordered set; a node nothing can settle ends the run with 3019 ("Failure
// to solve MIP subproblem") under the default settings, or is dropped.
//
// mip_branch_integral: a node whose LP point is integral but was not taken
// as a solution. The first child fixes every binary and general-integer
// column at the bound its value lies at; the second keeps them free and
// carries a local cut that excludes exactly that assignment. Without such
// columns it splits the first unfixed general integer, else the first
// ordered set not settled by its bounds.
//
// Both describe their children in the worker's child records; the node
// processing turns them into nodes.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct BranchChildRecord;
struct IndicatorData;
struct LpStatusRecord;
struct MipControl;
struct MipData;
struct MipSolveRecord;
struct Problem;
struct SosBranchData;
struct SosStore;

// The node and what the special processing reads around it.
struct SpecialNode {
  MipSolveRecord *solve;        // root LP objective, pool-gap cutoff; may be null
  Problem *node_lp;             // the node's LP, solved
  MipData *mip;                 // the node LP's MIP data with its control record
  const char *ctype;            // column types of the node LP
  const SosBranchData *sos;     // the run's set record, or null
  const IndicatorData *ind;     // indicator data, or null
  LpStatusRecord *lp_status;    // the run's first abnormal LP outcome, or null
  double parent_bound;          // the parent's LP objective; -1e37 for the root
  // Installs the node in the node LP before it is solved again (null: the
  // node LP holds it already).
  int (*install)(void *arg);
  void *install_arg;
};

// Node states written (others are left as the caller set them).
constexpr int32_t SPECIAL_NODE_DROP = 1;       // infeasible: the node is dropped
constexpr int32_t SPECIAL_NODE_NO_ERROR = 5;   // a node nothing settles is dropped, no 3019

// Statuses: 0; 118 (an unbounded MIP with an integer point); 108 and 132
// from the feasibility sub-MIP's limits; 3019; 1001; or the status of a
// called operation. *branched is set when child records were filled (the
// control record's infeasibility count is then 1).
int mip_node_special(Environment *env, const SpecialNode *node, int32_t *node_state, BranchChildRecord **records,
                     int32_t *record_count, int32_t *branched);

// Children of an integral node (nothing happens when the control record's
// infeasibility count is not 0). sos: the node LP's sets, or null.
// *numbered is the number of records whose sequence numbers are already
// drawn: such a record keeps its number, the others draw one; it becomes 2
// once both records are numbered. On return *children is
// 2 when the records hold the two children, 0 when nothing is left to
// split (every integer column fixed, every set settled by its bounds).
// 0, 1001, or the status of a list or pool operation.
int mip_branch_integral(Environment *env, Problem *node_lp, MipControl *control, const char *ctype,
                        const SosStore *sos, BranchChildRecord **records, int32_t *record_count,
                        int32_t *numbered, int32_t *children);

// The branching of a node on its first violated ordered set (the owner of
// set branching installs it): the first set violated by the node solution
// (has_solution) or else by the columns' upper bounds; *children 0 when
// none is violated.
using SpecialSosBranchFn = int (*)(Environment *env, Problem *lp, MipControl *control,
                                   const SosBranchData *data, int has_solution, BranchChildRecord **records,
                                   int32_t *record_count, int32_t *children);
extern SpecialSosBranchFn special_sos_branch_hook;
