// Separator "lift-and-project": cuts from split disjunctions on single
// fractional integer columns of the root LP, each found by a cut-generating
// LP (landp_cglp.h) whose optimal duals aggregate the node rows into a row
// with coefficient 1 on the column; the kernel's Gomory mixed-integer
// generator turns that row into the cut (cut type LiftProject), measuring
// the columns from the bounds the LP's optimal basis names.
//
// When it runs: at the root only, in the root loop's Gomory and
// lift-and-project rounds, with the state the root loop keeps for the whole
// root (created when the root has lift-and-project passes, with their
// count as call limit). When the Gomory separator ran in the same round the
// candidates are the columns whose Gomory cut failed, in Gomory's order;
// otherwise the separator ranks its own by tableau penalties, moving the
// bounds of columns whose branch the cutoff excludes (each move counts as a
// cut).
//
// Settings read per call: EPRHS (tolerance t = max(EPRHS, 1e-6)), EPINT, the
// hidden lift-and-project automatic level and the run's LANDPCUTS level
// (the solve record's copy): at most 50 candidates tried per call, 100 at
// level 2, no limit at level 3; a candidate needs a fractional part in
// [0.1, 0.9].
//
// The cut-generating LP is built once per call in a child environment (one
// thread, deterministic time limit fixed at the first call from the root
// LP's ticks) and freed before the call returns, on every path; the
// parent's parameters are never written.
//
// Switching off: the state is disabled once the calls reach the call limit;
// below level 2, also after a call that tried candidates and found fewer
// than max(1, floor(0.1 tried + 0.5)) cuts.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct CutKernelWork;
struct CutPool;
struct CutPoolSet;
struct CutRow;
struct MipControl;
struct MipSolveRecord;
struct Problem;

// The separator's record for one root, kept by the root loop. The fields
// after unproductive_calls belong to the variant for problems with
// quadratic constraints, which this build does not have: they stay zero.
struct LiftProjectState {
  int32_t disabled;             // 1: off for the rest of the root
  double time_limit;            // deterministic time limit of each LP solve; 1e75 until fixed
  int64_t tick_budget;          // ticks the quadratic variant may spend (0: none)
  int64_t ticks_used;
  int64_t call_count;           // calls completed
  int64_t call_limit;           // calls allowed
  int64_t unproductive_calls;
  CutRow *cut_row;
  int32_t col_row_capacity;
  int32_t row_capacity;
  int32_t allocation_rows;
  int32_t base_rows;
  int32_t *col_row_basis;
  int32_t *col_row_choice;
  int32_t *row_basis;
  double *row_duals;
  int32_t *row_kernel_index;
  CutPool *side_pool[2];
  int32_t side_lifted[2];
};

// 0 or ZRVERR_NO_MEMORY (*out null); ZRVERR_NULL_POINTER without out.
int liftproj_state_create(LiftProjectState **out, int64_t call_limit);
// Frees the record and clears the pointer; null is a no-op.
void liftproj_state_free(LiftProjectState **state);

// The state after a call that tried `tried` candidates and reported `cuts`
// (bound moves included) at LANDPCUTS level `level`: the call counted, and
// disabled by the call limit or (below level 2) by too few cuts.
void liftproj_state_end_call(LiftProjectState *state, int32_t level, int64_t tried, int64_t cuts);
// Candidates tried per call at a LANDPCUTS level.
int64_t liftproj_candidate_limit(int32_t level);
// The deterministic time limit of the LP solves for the root LP's ticks.
double liftproj_time_limit(uint64_t root_lp_ticks);

// One call of the separator.
struct LiftProjectCall {
  Environment *env;
  Problem *work;          // the presolved problem: its rows lead the node LP
  Problem *lp;            // the node LP, solved
  MipSolveRecord *solve;
  MipControl *control;    // its candidate list describes lp's solution
  CutKernelWork *kernel;
  CutPoolSet *set;
  int32_t thread;
  int64_t cut_budget;
  int64_t nonzero_budget;
  LiftProjectState *state;
  const int32_t *candidates;  // the Gomory separator's failed columns, or null
  int32_t candidate_count;
};

// Runs the separator: 0, ZRVERR_NO_MEMORY, ZRVERR_NULL_POINTER without a
// state, the status of a failing kernel load, basis factorization or
// operation on the cut-generating LP, or the MIP status of a termination
// request. *cuts counts the cuts added and the bounds moved, *nonzeros the
// cuts' entries, also after a failure; the state counts every call.
int liftproj_separate(const LiftProjectCall *call, int32_t *cuts, int64_t *nonzeros);
// The variant for linear node problems.
int liftproj_separate_linear(const LiftProjectCall *call, int32_t *cuts, int64_t *nonzeros);
