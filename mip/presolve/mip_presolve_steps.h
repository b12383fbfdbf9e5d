// The reduction steps of the MIP presolve driver (mip_presolve.h), one entry
// per bit of the disable mask (hidden parameter 2189, copied into the presolve
// record as mip_pass_mask).
//
// An entry holds the step's name, its mask bit, the step's own switch (a
// parameter or the problem's kind) and the function that runs it. The
// driver decides where a step runs and adds the conditions of that place
// (primal or dual reductions allowed, the step being due, an effort total
// left); mippre_step_run then runs the step when its bit is clear, its switch
// is on and it is part of this build. An entry whose function is null is a
// reduction this build does not have: it is skipped, and the loops behave as
// if it had changed nothing.
//
// A step returns 0 to go on, -1 (PRE_LIST_ENDED) when the sweep count reached
// the sweep limit (the driver stops reducing and finishes), or a status that
// ends the presolve.
#pragma once
#include <cstdint>

#include "runtime/core.h"
#include "runtime/ticks.h"

struct Problem;
struct PresolveData;

// The problem kinds the driver tells apart.
enum MipPresolveKind : int32_t {
  MIPPRE_KIND_LINEAR = 0,
  MIPPRE_KIND_QUAD_OBJ = 1,     // a Q matrix or a diagonal Q in the objective
  MIPPRE_KIND_QUAD_CONSTR = 2,  // at least one quadratic constraint
};

// The state of one call of mip_presolve that the steps read and write: the
// switches derived once the record exists, the settings read once at the
// start, the loop counters and the effort totals of the effort-limited steps.
struct MipPresolveRun {
  Environment *env;
  Problem *lp;
  PresolveData *pd;  // the record of lp while it exists
  Stopwatch *sw;     // handed to progress reports, row bounds and the aggregator

  // Switches.
  bool primal;                 // primal reductions allowed
  bool dual;                   // dual reductions allowed
  int32_t kind;                // MipPresolveKind
  int32_t pass_limit;          // passes allowed (0 when presolve is off)
  int32_t agg_limit;           // aggregator applications allowed
  int32_t diagonal_switch;     // binary diagonal to linear objective
  bool singleton_switch;       // singleton dual bounds (goes off once spent)

  // Settings read once per call.
  int32_t probing;             // hidden parameter 1070
  int32_t packing_rows;        // hidden parameter 1138
  int32_t agg_flag;            // the aggregator's flag from hidden parameter 1146
  int32_t dominance;           // hidden parameter 2038 (MIP block)
  int32_t lattice;             // hidden parameter 2146 (MIP block)
  int32_t disaggregation;      // hidden parameter 2180 (MIP block)

  // Loop state.
  int32_t pass_count;          // passes run in this call
  int32_t agg_count;           // aggregator applications
  int32_t group_pass;          // passes since the last aggregator application with progress
  int32_t last_probe_pass;     // -1 at the start of every pass group
  int32_t probe_arg;           // the probing step's argument of this pass
  int32_t singleton_result;    // out-parameter of the singleton dual bounds
  double effort_probe;         // effort totals; a step stops at kMipPresolveEffortCap
  double effort_subset_first;
  double effort_subset_second;
  double effort_packing;
  int64_t loop_work;           // sweeps and passes, charged to the tick counter at the end
};

constexpr double kMipPresolveEffortCap = 10.0;

// The steps, numbered by their mask bit. Bits 11 and 16 to 19 are no step.
enum MipPresolveStepId : int32_t {
  MIPPRE_DEPENDENT_ROWS = 0,
  MIPPRE_FIX_UNCONSTRAINED_COLS = 1,
  MIPPRE_EMPTY_COLUMNS = 2,
  MIPPRE_EMPTY_ROWS = 3,
  MIPPRE_DUPLICATE_COLUMNS = 4,
  MIPPRE_PASS_PD = 5,
  MIPPRE_ROW_IMPLIED_BOUNDS = 6,
  MIPPRE_PASS_D = 7,
  MIPPRE_PASS_P = 8,
  MIPPRE_FORCING_ROWS = 9,
  MIPPRE_PARALLEL_ROWS = 10,
  MIPPRE_SPARSIFY_PASS = 12,
  MIPPRE_DUAL_BOUNDS = 13,
  MIPPRE_AGGREGATE = 14,
  MIPPRE_CONE_BOUNDS = 15,
  MIPPRE_ROW_BOUNDS = 20,
  MIPPRE_LATTICE_BOUNDS = 21,
  MIPPRE_COEF_REDUCE = 22,
  MIPPRE_MARK_BINARIES = 23,
  MIPPRE_BINARY_DIAGONAL = 24,
  MIPPRE_ROW_GCD = 25,
  MIPPRE_VARGCD_ROWS = 26,
  MIPPRE_VARGCD_COLS = 27,
  MIPPRE_ISOLATED_ROWS = 28,
  MIPPRE_COEFF_TIGHTEN_ROWS = 29,
  MIPPRE_COEF_LP = 30,
  MIPPRE_DISAGGREGATE = 31,
  MIPPRE_SOS = 32,
  MIPPRE_INDICATOR_BOUNDS = 33,
  MIPPRE_PROBE = 34,
  MIPPRE_SUBSET_FIRST = 35,
  MIPPRE_SUBSET_SECOND = 36,
  MIPPRE_PACKING_ROWS = 37,
  MIPPRE_DOMINANCE_PASS = 38,
  MIPPRE_SINGLETON_DUAL_BOUNDS = 39,
  MIPPRE_PAIR_AGG = 40,
  MIPPRE_PAIR = 41,
  MIPPRE_LATTICE_BINARIES = 42,
  MIPPRE_CLIQUE_REDUCE = 43,
  MIPPRE_SUBSET_FINAL = 44,
  MIPPRE_DOMINANCE_FINAL = 45,
  MIPPRE_KNAPSACK_LIFT = 46,
  MIPPRE_HYDRAULIC_LIFTING = 47,
  MIPPRE_IMPLIED_TO_BOUNDS = 48,
  MIPPRE_SNAP_DATA = 49,
  MIPPRE_INDICATOR_CONVERT = 50,
  MIPPRE_LINEARIZE_PRODUCTS = 51,
  MIPPRE_STEP_COUNT = 52,
};

struct MipPresolveStep {
  const char *name;  // null: the bit is no step
  int32_t bit;       // the step's bit of the disable mask
  // The step's own switch; flag is the argument the place hands on. Null:
  // no switch of its own.
  bool (*condition)(const MipPresolveRun *run, int32_t flag);
  // Runs the step. Null: not part of this build (skipped).
  int (*reduce)(MipPresolveRun *run, int32_t flag);
};

// The table, indexed by MipPresolveStepId.
const MipPresolveStep *mippre_step(int32_t id);

// 1 when the step's bit is clear in the record's disable mask.
bool mippre_step_enabled(const MipPresolveRun *run, int32_t id);

// Runs the step when its bit is clear (unless masked is false), its switch
// is on and it is built: 0, -1 or a status. ran (may be null) says whether
// the function was called.
int mippre_step_run(MipPresolveRun *run, int32_t id, int32_t flag, bool masked = true, bool *ran = nullptr);
