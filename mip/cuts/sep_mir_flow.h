// Separator "MIR and flow covers": mixed-integer rounding and flow cover
// cuts from rows of the node LP and from short aggregations of them.
//
// Every usable row of the node LP is a start row. Its continuous columns are
// replaced by the rows that define or bound them (bound substitution) and
// the result goes to the cut kernel's c-MIR and flow-cover generators. When
// no cut of sufficient efficacy comes out, one more row is added so that a
// continuous column strictly inside its bounds cancels (a path through the
// continuous columns), and the kernel is tried again, up to the aggregation
// limit. The substituted rows also tighten the solve record's global bounds.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Problem;
struct MipData;
struct MipSolveRecord;
struct CutKernelWork;
struct CutPoolSet;
struct SeparatorEntry;

// What a run reads once: the integer variable-bound pre-pass switch, the
// hidden general-integer level (2: also strong CG and cover generators), the
// largest multiplier of a substitution or path row (100 under numerical
// emphasis, else 10000) and the MIP display level.
struct MirFlowSettings {
  int32_t integer_vb;
  int32_t general_level;
  double multiplier_limit;
  int32_t display;
};

// What one call did (for its callers' statistics and for tests): start rows
// tried with one sign (those of fewer than two entries left out), of them
// the ones tried raw (path limit 0), kernel calls, and rows added along
// paths.
struct MirFlowStats {
  int64_t starts;
  int64_t raw_starts;
  int64_t kernel_calls;
  int64_t path_rows;
};

int mir_flow_settings_read(Environment *env, MirFlowSettings *out);

// Generator bits (bit k = kernel generator code k) and the tolerance code
// for one kernel call: mode 0 flow cover and c-MIR with the tolerance by the
// base row's tag, bit 0 of modes 1..3 flow cover, bit 1 c-MIR (with strong
// CG at general level 2); the cover generators join at general level 2 once
// the base row was modified by substitution or a path.
uint32_t mir_flow_generator_mask(int32_t mode, int32_t general_level, bool modified, int32_t base_tag,
                                 double *tolerance);

// The separation on the node LP node_lp (its solution with duals) for the
// MIP problem mip_problem: cuts to the thread's pool of the cut-pool set,
// at most cut_budget cuts and nonzero_budget non-zeros, generators chosen by
// mode (0..3), paths of at most aggr_limit rows. worker is handed to the
// progress reports. *cuts and *nonzeros are written on every return and
// count this call only; stats (may be null) is zeroed and filled. 0, 1001,
// a kernel or pool status, or the MIP status of a termination request (108,
// 132, 114).
int mir_flow_separate(Environment *env, Problem *node_lp, Problem *mip_problem, MipData *mip, MipSolveRecord *rec,
                      CutKernelWork *kernel, const MirFlowSettings *settings, int32_t cut_budget,
                      int64_t nonzero_budget, int32_t mode, int32_t aggr_limit, CutPoolSet *set, int32_t thread,
                      int32_t worker, int32_t *cuts, int64_t *nonzeros, MirFlowStats *stats);

// The separator's entry in the separator table.
const SeparatorEntry *mir_flow_separator_entry(void);
