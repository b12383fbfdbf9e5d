// The root cut-and-heuristic loop. After the root relaxation is solved, the
// root runs passes over the root LP: give the LP its root bounds back,
// re-solve and classify it, note progress, run the root heuristics, separate
// cuts (all root families, then disjunctive, Gomory and lift-and-project
// passes), add the new cuts to the LP, until the passes stop making progress
// or a limit ends the loop.
//
// The cut families and their strength come from the solve record's levels
// (MipCutLevels), never from the parameters: the root may switch families off
// for one run without touching what the user set.
//
// The steps the loop is made of (settings, progress test, stall counter) are
// plain functions over plain records so each can be checked on its own.
#pragma once
#include <cstdint>

#include "mip/run/cut_types.h"

struct Environment;
struct Problem;
struct MipData;
struct MipSolveRecord;
struct CutPoolSet;
struct BbNode;

// The families the root loop always asks for: the rescans of the user-cut
// and reserve pools.
constexpr uint32_t kRootPoolRescans = cut_family_bits(CutType::ModelTable, CutType::Reserve);

// "Unlimited" pass counts.
constexpr int64_t ROOT_PASSES_UNLIMITED = 9223372036800000000LL;

// The shape of the working MIP the settings depend on.
struct RootLoopShape {
  int32_t ncols;         // working MIP columns
  int32_t base_rows;     // its base rows
  int32_t nbin;          // binary columns
  int32_t nint;          // general-integer (non-binary) columns
  int32_t neq;           // equality rows among the base rows
  int32_t has_quad_constraints;
  int32_t has_bqp_record;  // the quadratic MIP record with its flag
};

// The loop's settings, read once at the start.
struct RootLoopSettings {
  uint32_t family_mask;      // families of the first separation round
  int32_t mir_mode;          // 0..3, passed to the MIR and flow-cover separators
  int64_t gomory_passes;     // the armed budgets...
  int64_t landp_passes;
  int64_t disj_passes;
  int64_t gomory_left;       // ...and what is left of them
  int64_t landp_left;
  int64_t disj_left;
  int64_t pass_limit;        // ZRV_PARAM_CUTPASS, or 3 / unlimited
  int32_t stall_limit;       // 2r + 2
  int32_t rowlimit_stall_limit;  // 2r + 2 with quadratic constraints, else 1
  int32_t second_stage;      // 1 once the second stage is reached
  int32_t objdisj_level;     // hidden 2081
  int32_t user_cuts;         // user cut pools or cut callbacks present
};

// Fills *out from the solve record's cut levels, its restart count and the
// environment's MIP parameters (pass limit, emphasis, Gomory pass count,
// hidden 2082, 2135).
void mip_root_loop_settings(Environment *env, const MipSolveRecord *solve, const RootLoopShape *shape,
                            RootLoopSettings *out);

// 1 when the settings ask for any separation at all: a family in the mask
// beyond the pool rescans, a pass budget, user cuts, or a second stage not
// reached yet that brings objective-disjunction cuts or pass budgets.
int mip_root_loop_separates(const RootLoopSettings *s);

// Inputs of the progress test of one pass.
struct RootProgressInput {
  int64_t j;                 // pass number
  int32_t restarts;          // the solve record's restart count
  double p, q;               // previous and current objective
  double record_bound;       // the solve record's record bound
  double other_root_bound;   // set by the parallel-root exchange, else -1e75
  int32_t intinf_prev, intinf_now;
  int64_t cut_passes;        // ZRV_PARAM_CUTPASS
  int32_t frac_pass_positive;  // ZRV_PARAM_FRACPASS > 0
  int64_t gomory_left;
  int32_t last_fract_cuts;   // Fract cuts found in the last pass
  int32_t bqp_in_progress;   // BQP marker 0 on a problem with the quadratic record
};

// The objective gain a pass must beat.
double mip_root_progress_threshold(const RootProgressInput *in);
// 1 when the pass counts as progress.
int mip_root_pass_progress(const RootProgressInput *in);

// The pass that last ran the spaced root heuristics: its number, the LP
// work counter (tick units of the node LPs) and the incumbent's value then
// (1e75: none). At the start of the loop: pass 0, the counter then, 1e75.
struct RootSpacedMark {
  int64_t pass;
  uint64_t lp_work;
  double incumbent;
};
// 1 when pass j runs the spaced root heuristics: at least three passes and
// 1e8 units of LP work since the last run, and an incumbent below 0.999
// times its value then.
int mip_root_spaced_heuristics_due(const RootSpacedMark *mark, int64_t j, uint64_t lp_work, double incumbent);

// The stall counter's update after the progress test: iters is the node LP
// iteration count now, last_sep_iters that of the last separating pass,
// rows_at_limit 1 when the node LP holds at least the row limit of rows.
// Stops all separation (empty mask, budgets 0) or starts the second stage.
void mip_root_stall_update(RootLoopSettings *s, int32_t *stall, int progress, int64_t iters,
                           int64_t last_sep_iters, int rows_at_limit);

// 1 when a pass of the root loop can find a cut of its own: a separator of
// some cut family besides the pool rescans is in the separator table.
// Without one a pass only rescans the cut pools, and the loop ends after a
// pass or two.
int mip_root_loop_can_separate(void);

// What the loop did, for the caller and the tests.
struct RootLoopReport {
  int64_t passes;            // passes begun
  int64_t separating_passes; // passes that ran a separation round
  int64_t cuts_added;        // rows added to the node LP
  double first_objective;
  double last_objective;
};

// The root's selection of the thread-0 new cuts of the run's cut-pool set
// at the LP point x (the working MIP's columns), by hidden parameter 2124:
// -1 keeps every cut; 0 and 1 keep at most R/4 + 100 cuts in a first pass
// and 150 (R/4 < 50) or R/4 + 100 in all, 2 is stricter and caps the
// non-zeros at half the MIP's plus 10000 (R the working MIP's rows). Cuts
// not kept go to the run's reserve cut pool. 0 or the selection's status.
int mip_root_cut_selection(Environment *env, Problem *work, Problem *node_lp, const double *x);

// Runs the loop on the root node held in *root_slot over node_lp, the LP of
// the working MIP work (which carries the MIP data). orig is the MIP as given
// to the optimizer; aux and task are the exchange participants of a parallel
// root (null without one); main_root enables the repeat-presolve test and
// symmetry; probing is handed to root probing (may be null). *represolve is
// set to 1 when presolve should be repeated. report may be null.
// Returns 0, 105 or 106 at a natural end (105/106 when the node limit was 0),
// 101 or 103 when the root is proved optimal (with an incumbent) or
// infeasible, or an error status (ZRVERR_NO_MEMORY out of memory, ZRVERR_NULL_POINTER missing records).
// The root node goes back to *root_slot unless it was freed on a decided root.
int mip_root_loop(Environment *env, Problem *orig, Problem *work, Problem *node_lp, void *aux, void *task,
                  int main_root, void *probing, BbNode **root_slot, int *represolve, RootLoopReport *report);
