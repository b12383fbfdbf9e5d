// The services every heuristic shares: turn a point (heur_fix_and_solve) or
// an integral working-LP solution (heur_accept_lp_solution) into an
// incumbent, offer an integral node LP solution (heur_accept_node_solution),
// put the working LP back into the node's state (heur_restore_node_lp), and
// tell whether the whole search may stop (heur_search_done_status).
//
// Calling order of a heuristic: read the cutoff, change the working LP,
// hand each candidate to heur_fix_and_solve or heur_accept_lp_solution,
// restore the node at the end.
#pragma once
#include <cstdint>

#include "mip/heur/heuristic_runner.h"
#include "model/problem.h"

struct Environment;
struct Problem;
struct MipSolveRecord;
struct MipData;
struct MipControl;
struct BbNode;
struct VarLocks;
struct TickCounter;
struct NormSnapshot;


// A problem freed with its environment when the holder goes (a heuristic's
// sub-problem on its child environment, freed on every path before the
// child).
struct OwnedProblem {
  Environment *env;
  Problem *lp = nullptr;
  explicit OwnedProblem(Environment *e, Problem *p = nullptr) : env(e), lp(p) {}
  OwnedProblem(const OwnedProblem &) = delete;
  OwnedProblem &operator=(const OwnedProblem &) = delete;
  ~OwnedProblem() {
    if (lp) lp_free(env, &lp);
  }
};

// The magnitude the heuristics keep integer values and bounds within: an
// integer bound beyond it counts as infinite, a value beyond it is cut to it.
constexpr double kHeurIntClamp = 2.1e9;

// Fixes the integer columns of the working LP at the rounded point, solves
// it over the rest and offers an integral optimum below the cutoff through
// heur_accept_lp_solution (improvement on). no_bound_check nonzero: integer
// values need not lie within the working bounds. cstat (0 lower, 1 basic, 2
// upper per column) and the nrstat row statuses rstat, when given, start the
// solve (missing rows basic). reference, when given, lets an infeasible LP
// teach a conflict. iterations (may be null) receives the LP's iterations;
// extra is handed to the incumbent's acceptance. 0 or a status; the working
// LP stays changed.
int heur_fix_and_solve(const HeurContext *ctx, const double *point, int32_t no_bound_check, int32_t tag,
                       const int32_t *cstat, int32_t nrstat, const int32_t *rstat, const double *reference,
                       int64_t *iterations, int32_t *found, int32_t *extra, double *objective);

// Offers the working LP's solution, believed integral: the improvement step
// (improve nonzero), the lazy rows, the clean-up re-solve, the bound check
// and the incumbent's acceptance. lp_objective is the LP objective in and
// after re-solves; *objective the accepted one (only when found).
int heur_accept_lp_solution(const HeurContext *ctx, int32_t no_bound_check, int32_t tag, double *lp_objective,
                            int32_t *found, int32_t *extra, double *objective, int32_t improve);

// The violations of the working LP's solution: its fractional integer
// columns (the problem's own types, at the integrality tolerance) and its
// violated sets, added into *total. 0 or a status.
int heur_count_violations(const HeurContext *ctx, int32_t *total);

// The entry of node processing for an integral node LP solution; restore
// nonzero packs the node first and restores it afterwards.
int heur_accept_node_solution(const HeurContext *ctx, int32_t *found, double *objective, int32_t restore);

// Brings the working LP back to the node: drops rows from the node's row
// count up to row_count - 1 (row_count 0: none), applies fixed indicators,
// installs the working bounds, rebuilds the node's subproblem and solves it.
// Runs to the end whatever the budget (the tick deadline is lifted
// meanwhile). Returns status when nonzero, else the first status of its
// steps.
int heur_restore_node_lp(const HeurContext *ctx, int32_t row_count, int status);

// The working LP as a heuristic found it: the bounds of its columns, its
// row count and its basis. A heuristic that changes only the working LP
// takes it before its first change and restores from it on every path: the
// columns' bounds and the basis go back exactly (a node whose optimum is
// degenerate comes back at the same basis), rows added since are dropped,
// and the LP is solved again as by heur_restore_node_lp. The pricing norms
// the basis had go back with it, so that the re-solve starts warm instead
// of computing them anew.
struct HeurLpSnapshot {
  double *lb = nullptr;
  double *ub = nullptr;
  int32_t *cstat = nullptr;  // null when the LP had no basis
  int32_t *rstat = nullptr;
  NormSnapshot *norms = nullptr;  // the basis's pricing norms, or null
  int32_t ncols = 0;
  int32_t nrows = 0;
};
// 0, 1001 (nothing kept), or the status of a query.
int heur_lp_snapshot_take(const HeurContext *ctx, HeurLpSnapshot *snap);
// Puts the working LP back and frees the snapshot; returns status when
// nonzero, else the first status of its own steps. Runs to the end
// whatever the budget.
int heur_lp_snapshot_restore(const HeurContext *ctx, HeurLpSnapshot *snap, int status);
void heur_lp_snapshot_free(HeurLpSnapshot *snap);
// Puts back only the columns' bounds of the snapshot: rows added since stay,
// the basis is the LP's, nothing is solved. 0 or the status of a query or a
// change (the bounds before it are back).
int heur_lp_snapshot_put_bounds(const HeurContext *ctx, const HeurLpSnapshot *snap);

// 0 go on, or the status the search ends with: 101, 102, 104, 128, 129, 130
// or a limit's status for a MIP without solution (the search's test, from
// the context's operations; 0 without them).
int heur_search_done_status(const HeurContext *ctx, int64_t solution_limit);

// The LP-free loops of the start heuristics charge their work in batches:
// once *pending exceeds 1e7 units it is charged to the counter and cleared,
// and the termination checked. 0, or the MIP no-solution status of a
// termination request.
int heur_charge_batch(Environment *env, TickCounter *ticks, uint64_t *pending);

// A complete point offered without any LP (the start heuristics' direct
// offer): checked on the context's MIP problem with the search's column
// types and offered to the record's incumbent and pool with tag 1, which
// asks the root for a neighbourhood search around it
// (mip_offer_checked_point); a new incumbent gets its found line (the
// search's operation) when the display is above 1; then the search-done
// test under ZRV_PARAM_INTSOLLIM. *accepted and *objective (each may be
// null): 1 and the point's minimisation-form value when the incumbent took
// it, else 0 and 1e75. 0, or a status of the check, the offer or the test.
int heur_offer_direct(const HeurContext *ctx, const double *x, const Stopwatch *watch, int32_t *accepted,
                      double *objective);

// The violated parts of the working LP's solution: fractional integer
// columns (the problem's own types, within the run's integrality
// tolerance) plus violated special ordered sets, into *total. 0 or the
// status of the set measure.
int heur_count_violations(const HeurContext *ctx, int32_t *total);

// Packs the node from the working LP so that heur_restore_node_lp can
// rebuild it: 0 without a node (the root bounds alone make it), else the
// search's packing status; ZRVERR_UNSUPPORTED when the search gave no way to
// pack and rebuild a node.
int heur_pack_node(const HeurContext *ctx);

// The variable locks of the MIP problem shared by the solve record: made
// from the problem and published in the record when it holds none yet, then
// read-only for every later call and thread. 0, or the status of making or
// publishing them (ZRVERR_NO_MEMORY, *locks null).
int heur_shared_varlocks(const HeurContext *ctx, const VarLocks **locks);

// The working LP's columns as a sub-MIP built from it takes them: the
// node's working bounds and the problem's column types for the MIP's
// columns, the LP's own bounds and 'C' for any column beyond them, one
// entry per working-LP column; freed with the record.
struct HeurWorkingColumns {
  double *lb = nullptr;
  double *ub = nullptr;
  char *ctype = nullptr;
  HeurWorkingColumns() = default;
  HeurWorkingColumns(const HeurWorkingColumns &) = delete;
  HeurWorkingColumns &operator=(const HeurWorkingColumns &) = delete;
  ~HeurWorkingColumns();
};
// Fills cols; unscales the working LP first, so that its data are the
// model's own. 0 or ZRVERR_NO_MEMORY.
int heur_working_columns(const HeurContext *ctx, HeurWorkingColumns *cols);

// Fixes a column's bounds [*lower, *upper] at w unless w lies beyond them
// by more than the tolerance t: false then, the bounds unchanged.
inline bool heur_fix_column(double w, double t, double *lower, double *upper) {
  if (w < *lower - t || w > *upper + t) return false;
  *lower = w;
  *upper = w;
  return true;
}

// What a method needs of its context: the environment, the MIP problem and
// the working LP with their data (the LP with at least the problem's
// columns), the solve record, the MIP data with its control record and the
// node's working bounds. 0, or the status naming what is missing.
int heur_check_context(const HeurContext *ctx);
