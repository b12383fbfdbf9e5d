// One separation round: the separators of the cut families a bit mask
// selects run in a fixed order against the node LP's current solution. Each
// puts the cuts it finds into the calling thread's new-cut pool of the run's
// cut-pool set (local cuts of the node loop's BQP family go to the control
// record's local-cut pool); the round itself adds nothing to the LP.
//
// The family bits are the cut-type codes of the cut pool: bit k selects
// family k. Bits 2 (flow covers, produced by the MIR separator by the mode
// the caller passes) and 17 (diversity pool) select nothing here.
#pragma once
#include <cstdint>

struct Environment;
struct Problem;
struct MipSolveRecord;
struct MipData;
struct MipLpContext;

// Family bits.
enum : uint32_t {
  MIP_FAMILY_COVERS = 1u << 0,
  MIP_FAMILY_GUB = 1u << 1,
  MIP_FAMILY_FLOWCOVERS = 1u << 2,
  MIP_FAMILY_CLIQUES = 1u << 3,
  MIP_FAMILY_GOMORY = 1u << 4,
  MIP_FAMILY_MIR = 1u << 5,
  MIP_FAMILY_FLOWPATHS = 1u << 6,
  MIP_FAMILY_DISJUNCTIVE = 1u << 7,
  MIP_FAMILY_IMPLBD = 1u << 8,
  MIP_FAMILY_ZEROHALF = 1u << 9,
  MIP_FAMILY_MCF = 1u << 10,
  MIP_FAMILY_LOCALCOVER = 1u << 11,
  MIP_FAMILY_TIGHTEN = 1u << 12,
  MIP_FAMILY_OBJDISJ = 1u << 13,
  MIP_FAMILY_LIFTPROJECT = 1u << 14,
  MIP_FAMILY_USERPOOL = 1u << 16,
  MIP_FAMILY_POOL = 1u << 17,
  MIP_FAMILY_LOCALIMPL = 1u << 18,
  MIP_FAMILY_RESERVE = 1u << 19,
  MIP_FAMILY_GCS = 1u << 21,
  MIP_FAMILY_BQP = 1u << 27,
};

// Cut-type codes of the families (bit numbers).
enum : int32_t {
  MIP_CUTTYPE_COVERS = 0,
  MIP_CUTTYPE_MIR = 5,
  MIP_CUTTYPE_IMPLBD = 8,
  MIP_CUTTYPE_LOCALCOVER = 11,
  MIP_CUTTYPE_POOL = 17,
  MIP_CUTTYPE_LOCALIMPL = 18,
  MIP_CUTTYPE_BQP = 27,
};

// Everything one round hands its separators. The round fills cut_limit,
// nonzero_limit, gomory_work and gomory_count before each call; the rest is
// the caller's.
struct MipSepRound {
  Environment *env;
  Problem *mip_problem;
  MipSolveRecord *solve;
  Problem *lp;
  MipData *mip;
  MipLpContext *ctx;
  void *kernel;            // the cut-kernel work record of the family search, or none
  const double *x;         // the node LP solution
  int32_t thread;          // 0 in the root loop
  int32_t worker;          // handed to the progress callbacks; 0 in the root loop
  int32_t bqp_to_set;      // BQP cuts go to the cut-pool set (root loop) or stay local (node loop)
  int32_t has_quad;        // the problem has quadratic constraints
  int32_t per_call_limit;  // ZRV_PARAM_EACHCUTLIM
  int32_t aggr_limit;      // ZRV_PARAM_AGGCUTLIM
  int32_t mir_mode;        // 1 flow covers, 2 MIR, 3 both
  uint32_t mask;           // family bits
  void *landp;             // the lift-and-project record (root only), or none
  int64_t cut_budget;      // remaining cuts: read and written back
  int64_t nonzero_budget;  // remaining nonzeros: read and written back
  // Per call:
  int32_t cut_limit;       // min(cut budget, per-call limit)
  int64_t nonzero_limit;   // the nonzero budget
  int32_t *gomory_work;    // the Gomory/lift-and-project work array, or none
  int32_t gomory_count;
};

// A separator: finds cuts under call->cut_limit and call->nonzero_limit and
// reports the cuts and nonzeros it added. 0 or a status.
using MipSeparatorFn = int (*)(MipSepRound *call, int32_t *cuts_added, int64_t *nonzeros_added);

// The separators in the round's order. Each cut issue installs its own
// entry's function; an unset separator adds no cut. The two pool rescans are
// this file's own and set from the start.
enum MipSeparatorSlot : int32_t {
  MIP_SEP_ENUM_COVER,     // bit 0 (the owner answers at once without its enumeration table)
  MIP_SEP_COVERS,         // bits 0, 1, 11 (knapsack, GUB and local covers)
  MIP_SEP_INDICATOR,      // bit 0 (the owner answers at once without indicator constraints)
  MIP_SEP_GCS,            // bit 21, when the thread collected no cover since its counters were reset
  MIP_SEP_CLIQUES,        // bit 3
  MIP_SEP_IMPLIED_BOUNDS, // bits 8 (global) and 18 (local)
  MIP_SEP_ZERO_HALF,      // bit 9
  MIP_SEP_MIR_FLOW,       // bit 5, with the MIR and flow-cover mode
  MIP_SEP_FLOW_PATHS,     // bit 6
  MIP_SEP_MCF,            // bit 10
  MIP_SEP_TIGHTEN,        // bit 12
  MIP_SEP_OBJ_DISJ,       // bit 13
  MIP_SEP_DISJUNCTIVE,    // bit 7
  MIP_SEP_GOMORY,         // bit 4 (fills the work array when bit 14 asks for it)
  MIP_SEP_LIFT_PROJECT,   // bit 14
  MIP_SEP_BQP,            // bit 27
  MIP_SEP_USER_POOL,      // bit 16: violated cuts of the user-cut pool (tolerance 0.1)
  MIP_SEP_RESERVE_POOL,   // bit 19: violated cuts of the reserve pool (tolerance 0.1)
  MIP_SEP_SLOT_COUNT
};

struct MipSeparatorEntry {
  uint32_t bits;        // the family bits that run the entry
  MipSeparatorFn run;   // unset: no cut
};

// The table, in the round's order.
extern MipSeparatorEntry mip_separators[MIP_SEP_SLOT_COUNT];

// Runs the separators of round->mask in the table's order. Every call gets
// as its limit the smaller of the remaining cut budget and the per-call
// limit; after a successful call the reported cuts and nonzeros leave the
// budgets. The first failing separator ends the round with its status, the
// budgets keeping what was subtracted before. 1001 when the Gomory work array
// cannot be had. The round allocates only that array.
int mip_separation_round(MipSepRound *round);
