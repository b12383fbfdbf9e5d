// Separator "covers": knapsack covers, GUB covers and local covers from the
// model rows and from the record's row pairs. It does no cover reasoning
// itself: it chooses base rows, asks the cut kernel's cover generators
// (code 0 GUB cover, 1 knapsack cover, 2 local knapsack cover) that the
// rows' flag words say are worth asking, and keeps to the round's budgets.
//
// Row phase: every model row, from a start row drawn from the run's seed and
// node-LP iteration total, in both directions: its <= side with the GUB and
// knapsack generators its flag word allows (best cut into the thread's pool,
// classified by its generator), then, when that side gave no cut, the local
// cover generator into the node-local pool (the control record's pending
// cuts, which the node cut loop turns into node rows); the same for the >=
// side. Pair phase: each valid row pair aggregated into one base row,
// strengthened, both orientations, cut type Covers.
//
// GUB covers need a non-empty clique table; under the automatic GUB level
// they stop once the tick counter passes a deadline set by the node-LP work
// total, and they are not asked for pairs unless the hidden lift-and-project
// automatic level is 2.
#pragma once
#include <cstdint>

#include "mip/run/cut_types.h"
#include "runtime/core.h"

struct Problem;
struct MipSolveRecord;
struct MipControl;
struct CutKernelWork;

// Which cover families a call separates: the round's family bits.
constexpr uint32_t kCoverFlagKnapsack = cut_family_bit(CutType::Covers);
constexpr uint32_t kCoverFlagGub = cut_family_bit(CutType::GubCovers);
constexpr uint32_t kCoverFlagLocal = cut_family_bit(CutType::LocalCovers);

// What a run reads once for the separator.
struct CoverSeparatorSettings {
  int64_t random_seed;  // ZRV_PARAM_RANDOMSEED
  int32_t landp_auto;   // the hidden lift-and-project automatic level (0..2)
};

// The settings of the environment's parameters.
void cover_separator_settings(Environment *env, CoverSeparatorSettings *settings);

// One call over the first n rows of the kernel (the model rows). node_problem
// is the node LP the kernel loads, problem the MIP problem holding the data;
// control (may be null: no local covers) holds the node-local pool. *cuts
// and *nonzeros count what every pool took. 0, 1001, the kernel's, the
// pool's or the termination check's (mapped to a MIP stop status) status;
// cuts added before a failure stay and are counted.
int cover_separate(Environment *env, Problem *node_problem, Problem *problem, MipSolveRecord *rec,
                   CutKernelWork *kernel, MipControl *control, int32_t n, int64_t cut_budget, int64_t nonzero_budget,
                   int32_t thread, const CoverSeparatorSettings *settings, uint32_t flags, int32_t *cuts,
                   int64_t *nonzeros);

// The first row of the row phase and the first entry of the pair phase for
// a seed value s (seed plus iteration total) and n rows, count pairs.
int32_t cover_start_row(uint64_t s, int32_t n);
int32_t cover_start_pair(uint64_t s, int32_t count);
