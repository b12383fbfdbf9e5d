// The MIP driver: one MIP solve on the problem the MIP entry hands over (the
// reduced problem after presolve, or the original one). It runs the loop of
// runs (root set-up,
// root processing, tree search, and a new presolve of the original problem
// when the search asks for a restart), starts solution polishing, prints the
// cut statistics and turns the outcome into the problem's MIP status. The
// values its phases need for their solves are set in the call's run scope,
// which ends on every path out; the user's parameters are never written.
//
// The root and the tree search live in their own files of this folder and
// reach the driver through MipDriverHooks, installed by their owners. While a
// hook is unset, a run that needs it answers 1811 (not available) and never
// claims a solution.
#pragma once
#include <cstdint>

#include "mip/run/run_settings.h"
#include "runtime/core.h"
#include "runtime/ticks.h"

struct Problem;
struct MipSolveRecord;
class ParamRunScope;

// State of one driver call that the phases read and update: the values
// carried from run to run and the loop's own marks.
struct MipDriverRun {
  Environment *env;
  ParamRunScope *params;  // the values this driver call sets for its solves
  MipSettings settings;   // read at the call's start
  Problem *orig;        // the problem the user optimizes
  Problem **cell;       // holds the problem solved; a restart puts a new reduced problem here
  Stopwatch *total_timer;
  Stopwatch *bc_timer;
  Stopwatch *root_timer;
  double polish_after_time;     // the user's ZRV_PARAM_POLISHAFTERTIME
  double polish_after_dettime;  // the user's ZRV_PARAM_POLISHAFTERDETTIME
  double epint;
  int status;                   // status so far

  int32_t repeat_mode;          // 4: a continued search that restarts at once
  int32_t restart_count;
  int64_t checkpoint;           // -1: none
  int32_t restarts_allowed;
  int32_t dynamic_restarts;
  int32_t second_restart_flag;
  int32_t search_flag;          // S: 0 asks for a new presolve now
  int32_t continued_root;       // a processed root of a kept solve record is continued
  int32_t is_qp;                // the problem solved has a quadratic objective
  int32_t prev_root_cols;       // column count after the previous root (0 in the first run)
  int64_t first_checkpoint;     // parameter 2116 after its automatic choice
  int64_t checkpoint_at_entry;  // parameter 2116 as the user left it
  int32_t user_preind;          // ZRV_PARAM_PREIND and ZRV_PARAM_AGGIND at the call's start: a
  int32_t user_aggind;          // new presolve runs with them, not with the node LPs' values
  int32_t new_presolves;        // new presolves this call made (each replaced the problem solved)

  // Carried from run to run.
  int64_t carried_nodes;
  int64_t carried_iterations;
  int64_t carried_open;
  int64_t carried_tree_bytes;
  int64_t carried_log_files;
  double best_bound;            // -1e75 at first
  int32_t thread_count;
  double sync_avg;
  double wait_avg;
  double fixing_fraction;       // 0.3
};

// Phases the driver calls. Each returns a status; 201 from tree_search asks
// for a restart. An unset entry makes the run answer 1811.
struct MipDriverHooks {
  // Root set-up and relaxation of the problem in *run->cell.
  int (*root_setup)(MipDriverRun *run);
  // Root processing with cut rounds; first and fixing as the repeat test
  // decides them.
  int (*root_run)(MipDriverRun *run, int32_t first, int32_t fixing_test);
  // The branch-and-cut tree search (also used by polishing).
  int (*tree_search)(Environment *env, Problem *orig, Problem *lp);
  // Installs the solve record's node in the node LP (root bounds); 1004
  // without a node LP.
  int (*install_root_node)(Environment *env, Problem *lp);
  // A new presolve of the original problem after a restart; *reduced is
  // null when none was produced. The driver gives the problem handed back
  // (a new one or the one just searched) a new run record.
  int (*represolve)(MipDriverRun *run, Problem **reduced);
};

// The installed phases; all entries null until their owners install them.
MipDriverHooks *mip_driver_hooks();

// One MIP solve. 0 when the problem's MIP status tells the outcome,
// otherwise an error code (1031, -3018, 1004, 1001, 1811, phase errors).
int mip_driver(Environment *env, Problem *orig, Problem **cell, Stopwatch *total_timer, Stopwatch *bc_timer,
               Stopwatch *root_timer, double polish_after_time, double polish_after_dettime, double epint,
               int status);

// 1 when the problem's solve record holds a search of an earlier call that
// this call cannot go on with, so that the call must start again: a record
// made under another ZRV_PARAM_MIPSEARCH value (the value in effect now), a
// search whose root was never solved, one whose control record went (the
// node state, sequence numbers and the node LP's bounds belong to it), or
// one that processed nodes and kept none open. A record that holds no
// search, or one this call continues, answers 0.
int mip_kept_search_is_stale(Environment *env, const Problem *lp);

// The incumbent's objective handed to the incumbent state's bookkeeping and
// the objective limit set from the user cutoff (ZRV_PARAM_CUTUP, or minus
// ZRV_PARAM_CUTLO for a maximisation problem), set for the run in params.
void mip_cutoff_to_objlimit(Environment *env, ParamRunScope *params, Problem *lp, MipSolveRecord *rec);
// 1 when either problem holds an incumbent.
int mip_incumbent_in_either(const Problem *a, const Problem *b);

// One step of the 64-bit linear congruential generator the search draws its
// seeds from.
uint64_t mip_random_step(uint64_t state);
// The strong-branching iteration limit chosen when the user left it at 0:
// 50 for selection rule 3; else trunc(100 rows / (cols + 1)), 50 above 49;
// with root cuts c at most 5000 / c and at least 10, and 1 above 1000 cuts.
int64_t mip_strong_branch_limit(int32_t var_sel, int32_t rows, int32_t cols, int64_t root_cuts);

// The MIP status the driver reports (the result lands in *mip_status; the
// return value is the call's result).
struct MipFinalInput {
  int status;             // outcome of the loop
  int fit_status;         // solution-pool fit: 0 success
  int has_incumbent;      // in either problem
  int search_flag;
  int open_nodes;         // open nodes left
  int fresh_root;         // the solve record's fresh-root mark
  int populate_phase2;    // the original problem's populate record is in phase 2
  int pool_gap_set;       // ZRV_PARAM_SOLNPOOLGAP or SOLNPOOLAGAP below 1e75
};
int mip_driver_final_status(const MipFinalInput *in, int *mip_status);

// Counts of applied cuts per line of the cut statistics.
enum MipCutLine {
  MIP_CUTLINE_GUB, MIP_CUTLINE_CLIQUE, MIP_CUTLINE_COVER, MIP_CUTLINE_IMPLBD, MIP_CUTLINE_FLOW,
  MIP_CUTLINE_MIR, MIP_CUTLINE_FLOWPATH, MIP_CUTLINE_ZEROHALF, MIP_CUTLINE_MCF, MIP_CUTLINE_LANDP,
  MIP_CUTLINE_GOMORY, MIP_CUTLINE_DISJ, MIP_CUTLINE_CONE, MIP_CUTLINE_TIGHTEN, MIP_CUTLINE_OBJDISJ,
  MIP_CUTLINE_POOL, MIP_CUTLINE_USER, MIP_CUTLINE_LAZY, MIP_CUTLINE_MCCORMICK, MIP_CUTLINE_BQP, MIP_CUTLINE_COUNT
};
struct MipCutStatistics {
  int64_t count[MIP_CUTLINE_COUNT];
  // The parameter deciding each line (a line prints when its count is not 0
  // or its parameter is above 0); lines without a parameter hold 0.
  int64_t param[MIP_CUTLINE_COUNT];
};
// Counts from the per-type totals of a solve record; parameters from the
// environment, except flow covers, MIR, lift-and-project and Gomory, which
// take start_levels[0..3]: their values at driver start.
void mip_cut_statistics_fill(Environment *env, const MipSolveRecord *rec, const int32_t *start_levels,
                             MipCutStatistics *out);
// The lines on the results channel, one "\n" before the first printed.
void mip_cut_statistics_print(Environment *env, const MipCutStatistics *stats);
