// The root relaxation of a MIP run: the task the root set-up hands, with a
// RootRelaxTaskRequest, to the heuristics that run before the root LP. It makes
// the node problem and the control record when they are missing, chooses the
// pricing the node LPs start from, checks the special ordered sets against
// the root bounds, prints the set-up report, creates the root node and
// solves the root LP through mip_solve_lp, then writes its status, the root
// LP status and the iteration counts back into the request.
//
// Parameters:
//  - the node-LP pricing (ZRV_PARAM_PPRIIND, ZRV_PARAM_DPRIIND) and, when the
//    relaxation presolve is off, ZRV_PARAM_PREIND and ZRV_PARAM_AGGIND, plus
//    hidden 1017, stay set for the rest of the run: the driver's snapshot
//    puts the user's values back when the run ends;
//  - everything set for the root LP solve alone (the pricing reverted to
//    automatic, ZRV_PARAM_BARALG, the display level, numerical emphasis) and
//    the quiet display of a restart are restored before the task returns, on
//    every path.
#pragma once
#include <cstdint>

#include "mip/run/numeric_and_lp_helpers.h"

struct Environment;
struct Problem;
struct MipData;
struct MipSolveRecord;
struct SosStore;
struct Stopwatch;
struct BeforeLpShared;
class ParamRunScope;

// Status of a root LP that ended neither optimal nor decided (infeasible,
// unbounded, cut off or stopped at a limit): the root set-up classifies the
// outcome and answers this one for everything else.

// Filled by the root set-up, completed by the task.
struct RootRelaxTaskRequest {
  BeforeLpShared *heur_context;  // the start heuristics running beside the task; null otherwise
  Stopwatch *run_timer;        // the stopwatch of the whole MIP run (may be null)
  Problem *work;               // the working problem (presolved MIP or the user problem)
  MipData *mip;                // its MipData
  MipSolveRecord *solve;       // its solve record
  double epint;                // the run's integrality tolerance
  Problem *user;               // the user problem
  int32_t restart_count;       // restarts done in this run (0 on the first pass)
  int32_t resume;              // 1 when the solve record already holds a processed root
  SosStore *sos;               // the working problem's sets, or null
  int32_t internal_cols;       // columns including the auxiliary columns of ranged rows
  void *indicators;            // indicator-constraint data, or null (none supported yet)
  int32_t ncols;               // structural columns
  Stopwatch *preproc_timer;    // resumed by the clique and probing steps (may be null)
  MipLpContext *cb_context;    // the callback context the driver owns (may be null: the task uses its own)
  int32_t threads;             // MIP thread count
  int32_t parallel_mode;       // -1 opportunistic, otherwise deterministic
  int32_t display;             // ZRV_PARAM_MIPDISPLAY when the root set-up began
  double polish_time;          // polish time overrides (for the early-stop check)
  double polish_dettime;
  ParamRunScope *params;       // the driver call's run values; null: the task's own, dropped when it ends
  // Out.
  int32_t status;              // the task's status (0, 103, 204, 1001, or a builder's / the LP solve's)
  LpStatusRecord lp_status;    // the root solve's LP-status note
  int64_t iterations;          // root LP iterations (also added into the solve record)
  int64_t work2;               // the second count of mip_solve_lp (tick units)
  double lp_objective;         // the root LP objective (minimisation form) when optimal, else -1e75
};

// The task. Status and counts land in the request; the heuristics context,
// when given, is stopped on every path.
void mip_root_relaxation(Environment *env, RootRelaxTaskRequest *req);

// Runs the task for the root set-up. The heuristics that may run before the
// root LP find nothing yet, so the task runs inline. Returns req->status.
int root_relaxation_with_heuristics(Environment *env, RootRelaxTaskRequest *req);

// The node-LP pricing choice for a run whose pricing is automatic: a problem
// with more than ten times as many internal columns as rows prices with
// steepest edge (2) in both simplex methods and keeps that choice for the
// run; otherwise the node LP method (control record's node_alg, 0 automatic)
// decides, and the choice stays automatic for the node-LP selection. Writes
// the pricing parameters for the run into params and the control record's
// *_pricing_free marks; prints "Dual steepest-edge pricing selected." at
// display level 3 or more.
void mip_root_choose_pricing(Environment *env, ParamRunScope *params, MipData *mip, int32_t internal_cols,
                             int32_t rows);

// The special ordered sets at the root: members forced nonzero by their
// bounds (beyond max(1e-10, epint)) fix the others as the set type demands;
// 103 when the forced members cannot all be nonzero. Bounds are written
// into lp (the node problem).
int mip_root_sos_fix(Environment *env, Problem *lp, const SosStore *sos, double epint);
