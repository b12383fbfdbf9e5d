// Lazy constraints on a node LP: the rows every solution must satisfy live in
// the run's lazy-constraint pool, not in the LP, and enter the LP only where
// its solution breaks them.
//
// Every kind of row that is added on demand goes through one loop: the
// lazy-constraint pool, and the user's cut or lazy-constraint callback. A
// pass separates the pool against the LP's point, asks the callback about
// it, adds the rows found and solves the LP again; the loop ends when a pass
// finds nothing, the row count does not move, or the LP is no longer optimal
// (an integral point the rows lead to is checked by the next pass, so that
// the point left holds every row the pool and the callback know). The
// callback is asked about integral points only.
//
// Save mode. A worker whose cut-pool set has no shared pool (its cuts reach
// the run only when it merges in turn) keeps its node LP as it found it when
// dual reductions are not allowed or the lazy pool holds cuts: the rows a
// loop added (local cuts excepted) are removed again, the LP's basis is put
// back and the LP solved again. The cuts found stay in the thread's new-cut
// pool, and the loop answers kLazyRowsPending: the LP's point does not
// satisfy them yet. Outside save mode each pass merges the thread's new cuts
// into the shared pool and puts them on the LP as rows of the whole search.
#pragma once
#include <cstdint>

struct BbNode;
struct CutPool;
struct Environment;
struct IndicatorData;
struct MipData;
struct MipLpContext;
struct MipSolveRecord;
struct Problem;
struct SosBranchData;

// The answer of a loop that found rows in save mode and took them out of the
// node LP again: not an error.
constexpr int kLazyRowsPending = -5;

// Largest number of lazy cuts one pass takes from the pool at a node.
constexpr int32_t kLazyCutsPerPass = 500;

// What a loop works on. The LP solves use ctx, ctype and the run's node
// algorithm; evaluations use cutoff, sos and ind (both may be null).
struct LazyNodeCall {
  Environment *env;
  MipSolveRecord *solve;
  Problem *mip_problem;  // the problem searched: x holds its columns first
  Problem *node_lp;
  MipData *mip;
  MipLpContext *ctx;
  Problem *user;  // the problem the user sees (callback frames); null: mip_problem
  BbNode *node;   // the node in process, or null
  char *ctype;
  double cutoff;  // minimisation form
  const SosBranchData *sos;
  const IndicatorData *ind;
  int32_t thread;  // the thread's slot in the run's cut-pool set
  // In and out: iterations and ticks of the LP solves are added, *objective
  // receives the last LP value, *outcome the last evaluation (node LP
  // outcome codes: 0 integer feasible, 1 infeasible, 2 cut off, 3 not
  // solved, 4 fractional; unchanged when the LP was not solved again).
  int64_t *iterations;
  int64_t *ticks;
  double *objective;
  int32_t *outcome;
  // Out, may be null: with kLazyRowsPending, a pool (owned by the caller
  // afterwards) of every cut the loop put on the LP and took out again.
  CutPool **found;
  // In and out, may be null: the caller's position in the cut-pool set's
  // list of active cuts for the merges (null: the list's length at each
  // merge).
  int32_t *active_position;
};

// The loop on a node LP (at the root too). 0, kLazyRowsPending, or the first
// error of a pool, callback, LP solve or row deletion (in save mode the
// purge still runs and the first error is kept). Nothing happens without
// live lazy cuts and without a cut or lazy-constraint callback, apart from
// the final re-solve that hidden parameter 1017 asks for.
int lazy_separate_node(LazyNodeCall *call);

// The loop on a root LP that is unbounded: its ray, scaled so that its
// largest entry is 1e20 in absolute value, is
// separated with tolerance 1e-10 against every lazy cut (every lazy cut
// when none is violated and the problem has special ordered sets or
// indicator constraints), against the user cuts it breaks (valid rows that
// may bound the LP) and shown to the callbacks (where-from 116); the rows go
// on the LP, which is solved again while it stays unbounded and rows come.
// Thread 0. 0, kLazyRowsPending in save mode when rows were found, or an
// error.
int lazy_separate_unbounded_root(LazyNodeCall *call);

// Removes the rows r0 and above of the node LP that are not local cuts of
// the node (the local cut list is renumbered), puts back the saved basis
// (cstat, rstat of r0 rows; null: none) with the kept local rows basic, and
// solves the LP again. 0 with the LP unchanged when nothing goes.
int lazy_purge_added_rows(LazyNodeCall *call, int32_t r0, const int32_t *cstat, const int32_t *rstat);

// At the root (hidden parameter 2057 at 1): every row of the MIP problem
// whose slack at the root LP's solution exceeds 1e-5 in absolute value and
// whose sense is neither 'E' nor 'R' moves to the lazy pool; in the node LP
// it stays as an empty 'L' row with rhs 0, so that row positions hold. The
// basis is put back and the LP solved again; with ZRV_PARAM_MIPDISPLAY above
// 0 the results channel gets "Lazy constraints: %lld of %lld (NZ in A from
// %lld to %lld)". Nothing without a solution, a basis or a lazy pool.
int lazy_move_slack_rows(LazyNodeCall *call);

// Whether a loop on this record works in save mode.
bool lazy_save_mode(Environment *env, const MipSolveRecord *solve);
