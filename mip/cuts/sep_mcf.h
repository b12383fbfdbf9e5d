// Separator "multi-commodity flow": cut-set cuts on detected networks.
//
// For a set S of nodes of a multi-commodity network, the flow-conservation
// rows of the commodities that must cross into S (directed arcs: a net
// demand in S; undirected: any net supply or demand), summed over the nodes
// of S with each commodity's capacity coefficient, plus the capacity rows
// of the arcs entering S (every crossing arc when undirected), give a row
// in which the commodities' flows over the crossing arcs cancel: the
// capacity of the crossing arcs must cover the demand. The cut kernel's
// generators turn that row into a cut (complemented MIR alone at
// ZRV_PARAM_MCFCUTS 0 unless the hidden lift-and-project automatic level is
// 2; GUB and knapsack covers, complemented MIR, strong Chvátal-Gomory and
// flow covers otherwise); when they find nothing, the capacity rows whose
// rounding helps least at the LP point are taken out again and the kernel
// tries once more.
//
// The sets are every single node (on directed networks also its
// complement) and, for networks of more than three nodes, every union of
// clusters (mcf_cluster.h) whose two sides are both connected. Only rows
// tight at the LP point take part, and only capacity rows whose slack is at
// most a tenth of their scale.
//
// The networks are detected once per solve state (mcf_detect.h) and kept in
// the shared slot MIP_SLOT_MCF of the solve record: read under the record's
// read lock, installed under its write lock by the first thread whose
// detection ends (the others free their list), shared by worker copies. An
// empty list says that detection found nothing: no later call detects
// again.
//
// When it runs: in every separation round whose mask holds the Mcf family
// (the root when ZRV_PARAM_MCFCUTS is not -1, the nodes as the node cut loop
// decides). The cuts collect in a local pool, are thinned by the pool's
// selection and handed to the thread's pool with CutType::Mcf.
// Parameters read once per run: ZRV_PARAM_EPRHS and the hidden
// lift-and-project automatic level; the MCFCUTS level is the run's copy in
// the solve record.
#pragma once
#include <cstdint>

#include "mip/cuts/mcf_cluster.h"
#include "mip/run/row_copy.h"
#include "runtime/core.h"

struct CutKernelWork;
struct CutPool;
struct CutPoolSet;
struct CutRow;
struct MipControl;
struct MipSolveRecord;
struct McfNetwork;
struct Problem;

// The settings a run reads once.
struct McfSettings {
  double eprhs;        // ZRV_PARAM_EPRHS: a row is tight below it
  int32_t landp_auto;  // hidden lift-and-project automatic level (2: every generator)
};
void mcf_settings_read(Environment *env, McfSettings *settings);

// Problem-size guards: no detection or separation above these.
constexpr int32_t kMcfMaxColumns = 200000;
constexpr double kMcfMaxColumnsPerRow = 1000.0;

// The record of one call.
struct McfSepWork {
  Environment *env;
  Problem *problem;
  MipSolveRecord *record;
  MipRowCopy rows;         // the record's row-wise matrix (structural entries)
  CutKernelWork *kernel;
  CutPool *pool;           // the call's local pool
  int32_t thread;
  double *duals;           // row duals of the relaxation (zeros without a solution)
  CutRow *cut_set;         // the base row of one cut set
  CutRow *total;           // the sum of every tight flow row of the current network
  McfRowValues values;     // right-hand sides, duals and slacks per row
  const McfSettings *settings;
  int32_t level;           // the run's MCFCUTS level
  int32_t model_rows;      // the MIP's own rows: the first rows of the kernel
  int32_t cut_count;       // cuts the call put into the local pool
  int64_t nonzero_count;
};

// The MIP's own rows, multipliers[r] times kernel row r for each r whose
// multiplier exceeds 1e-10 in magnitude, summed into row (cleared first).
void mcf_aggregate_rows(CutKernelWork *kernel, const double *multipliers, CutRow *row, TickCounter *ticks);

// Whether node is in the cut set: with a partition, when the bit of its
// cluster is set in mask_or_node (side 0) or not set (side 1); without one,
// when it equals mask_or_node (side 0) or differs from it (side 1). A
// negative node (the outside of the network) is never in it.
bool mcf_node_in_cut(const McfNodePartition *partition, int64_t mask_or_node, int32_t side, int32_t node);

// Separates one network with single nodes (no partition) or with the
// unions of the partition's clusters, into the work record's local pool,
// until *cut_count reaches cut_limit or the environment's tick counter
// passes work_limit. 0, ZRVERR_NO_MEMORY, a kernel status or the mapped
// status of a termination request.
int mcf_separate_network(Environment *env, McfSepWork *work, const McfNetwork *net,
                         const McfNodePartition *partition, uint64_t work_limit, int64_t cut_limit,
                         int32_t *cut_count);

// One call of the separator on the node LP (relaxation: the problem holding
// its solution). *cuts and *nonzeros (set to 0 first) count what reached
// the thread's pool of the set. 0, ZRVERR_NO_MEMORY, a status of the
// detection, the kernel or the pool, or the mapped status of a termination
// request.
int mcf_separate(Environment *env, Problem *problem, Problem *relaxation, MipSolveRecord *record,
                 CutKernelWork *kernel, MipControl *control, const McfSettings *settings, int32_t cut_budget,
                 int64_t nonzero_budget, CutPoolSet *pools, int32_t thread, int32_t *cuts, int64_t *nonzeros);
