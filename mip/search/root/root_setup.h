// Root set-up of one MIP run: prepares the working problem's solve record
// for a search, hands the root relaxation (the root-time structures, the
// set-up report, the root node and the root LP) to the task installed in
// MipRootSetupHooks, and decides what the root LP already tells: infeasible
// (103, or 101 with an incumbent), unbounded (118/119), solved to
// integrality (101), or 0 to go on with root processing.
//
// mip_root_setup has the signature of the driver's root_setup hook; the root
// processing code installs it with mip_root_setup_install() once all root
// phases are in place.
#pragma once
#include <cstdint>

#include "runtime/core.h"
#include "runtime/ticks.h"

struct Problem;
struct MipData;
struct MipSolveRecord;
struct MipDriverRun;
struct MipCallbackContext;
struct BeforeLpShared;
struct SosStore;
class ParamRunScope;

// The request the set-up fills and hands to the root relaxation task; the
// task writes its results (the out fields) back.
struct RootRelaxRequest {
  BeforeLpShared *heur;             // the start heuristics running beside the relaxation; null otherwise
  Stopwatch *run_timer;             // the whole MIP run
  Problem *work;                    // the working problem
  MipData *mip;                     // its MipData
  MipSolveRecord *rec;              // its solve record
  double epint;                     // the run's integrality tolerance
  Problem *user;                    // the problem handed to the optimizer
  int32_t restart_count;            // 0 on the first pass
  int32_t resume;                   // 1: the record holds a processed root
  const SosStore *sos;              // the working problem's SOS sets; null when none
  int32_t internal_cols;            // columns including the slack columns of ranged rows
  int32_t indicator_count;          // indicator constraints of the working problem
  int32_t ncols;                    // structural columns
  Stopwatch *prep_timer;            // resumed by the clique and probing steps
  MipCallbackContext *callback_ctx;
  int32_t thread_count;             // MIP thread count
  int32_t parallel_mode;            // -1 opportunistic, otherwise deterministic
  int32_t display;                  // ZRV_PARAM_MIPDISPLAY when the set-up began
  double polish_time;               // overrides handed to the early-stop check
  double polish_dettime;
  ParamRunScope *params;            // the driver call's run values (the task sets its own there)
  // Out.
  int32_t status;
  int32_t lp_status[2];             // {error code or 0, LP solution status} of the root LP
  int64_t iterations;               // root LP iterations
  int64_t second_work;              // the second count of the root LP solve
  double objective;                 // root LP objective, minimisation form
  int32_t basic_or_primal;          // the root solution is basic or primal only
};

// The task's signature: no result; status, LP outcome and counts land in
// the request (the task itself adds its iterations into the record). It
// makes the root node (infeasibility count -1, owned by the record from then
// on) and prints the set-up report with mip_root_setup_report.
using RootRelaxTask = void (*)(Environment *env, RootRelaxRequest *req);

// Phases of the set-up owned elsewhere. All null until their owners install
// them.
struct MipRootSetupHooks {
  // The root relaxation task. Unset: a run answers 1811 (no root LP, no
  // claimed outcome).
  RootRelaxTask root_relaxation;
  // Classifies the node LP of the working problem against cutoff: 0
  // integral, 1 infeasible, 2 cut off, 3 not solved, 4 fractional, with the
  // integer infeasibility count and sum; an integral LP leaves its values in
  // the control record's node_x for the incumbent offer. Unset: a run
  // answers 1811.
  int (*node_lp_outcome)(Environment *env, Problem *work, double cutoff, int32_t *outcome, int32_t *infeas_count,
                         double *infeas_sum);
};
MipRootSetupHooks *mip_root_setup_hooks();

// The driver's root_setup phase on the problem in *run->cell. 0 to go on
// with root processing; 101, 103, 118, 119 when the root decides the run;
// 204 when the iteration limit forbids the root LP; 1261, 3019, 1001, 1811
// or the task's error otherwise. MIPDISPLAY and hidden 1017 read as before
// on every path.
int mip_root_setup(MipDriverRun *run);
// Installs mip_root_setup as the driver's root_setup hook.
void mip_root_setup_install();

// The set-up report on the results channel: emphasis, search method and
// parallel mode lines. Nothing when display is 0 or on a restart.
void mip_root_setup_report(Environment *env, int32_t display, int32_t restart_count, int32_t threads,
                           int32_t parallel_mode);

// What a non-optimal root LP decides (the code of its LP status record,
// ZRV_STAT_* of the simplex). *root_bound is set for the decided cases.
struct RootLpDecision {
  int32_t lp_code;          // LP solution status: 1 optimal, 2 unbounded, 3 infeasible,
                            // 4 infeasible or unbounded, 12 objective limit
  int32_t basic_or_primal;  // the unbounded solution is basic or primal only
  int32_t has_lazy;         // lazy constraints present
  int32_t has_indicators;   // indicator constraints present
  int32_t has_incumbent;
};
// 0 go on, 101, 103, 118, 119, 1261, 3019.
int mip_root_lp_decide(const RootLpDecision *in, double *root_bound);

// The incumbent history size the run keeps: 9 with polishing in view, 3
// when hidden 2119 asks for it, else current.
int32_t mip_root_history_size(Environment *env, int32_t current);

// Root estimate rates from the root bound b, the integer infeasibility count
// n and sum s, and the cutoff c (nothing unless n and s are positive).
void mip_root_estimate_rates(MipSolveRecord *rec, double cutoff, double bound, int32_t n, double s);
