// Root processing: what a MIP run does with its root after the root set-up
// has solved the root LP and created the root node, up to the point where
// the root is either decided or handed to the tree search.
//
// In order: the big-M test (which may switch the automatic cut families off
// for this run), the decision whether the root cut-and-heuristic loop runs,
// the loop itself, the families kept for the root only, and the root's final
// classification with its node-log line. A root that is decided (integral,
// infeasible, cut off, unbounded) leaves no root node in the solve record;
// a root that needs branching stays in the solve record for the tree search.
//
// Every parameter changed here holds its old value again when the call
// returns. Cut-family switches live in the run's solve record (its levels
// and its run summary), never in the environment's parameters.
#pragma once
#include <cstdint>

struct Environment;
struct Problem;
struct MipSolveRecord;
struct MipData;
struct MipLpContext;
struct MipDriverRun;
struct AuxRootSet;
struct AuxLoopTask;

// The driver's root_run phase for the problem in *run->cell. first: the
// first root of the run (0 on a repeat that continues a processed root);
// fixing_test: the driver asks the root fixing test after the root, and the
// root loop may ask for a new presolve. Returns 0 to go on to the tree
// search (root node kept) or when the MIP status of the problem already
// tells the outcome (root node gone), a limit status, or an error code.
int mip_root_run(MipDriverRun *run, int32_t first, int32_t fixing_test);

// The root processing body on the working problem lp (with its MIP data,
// solve record, control record and root node). cut_loop: the cut loop may
// run; repeat_allowed: a new presolve may be asked; *repeat_flag receives
// the request (may be null). Returns 0 to go on with the tree, 101 or 103
// when the root finished the search, a limit status or an error code.
int mip_root_process(Environment *env, Problem *orig, Problem *lp, int32_t cut_loop, int32_t repeat_allowed,
                     int32_t *repeat_flag);

// Exchanges with the auxiliary root threads from the given side (aux: the
// main side's set; participant: the auxiliary root-loop task running on lp;
// both null: no exchange) and installs the solve record's bounds in the
// node LP after a successful exchange. *solved_in_exchange (may be null)
// is 1 when the node LP held an optimal solution between the exchange and
// the bound installation: an incumbent the exchange took was installed
// through the node LP, which was solved again there (the installation may
// then clear the solution status although the LP stays at that optimum).
// Returns 0 or the exchange's or the bound installation's status.
int mip_root_sync_bounds(Environment *env, Problem *lp, MipSolveRecord *solve, MipLpContext *ctx, AuxRootSet *aux,
                         AuxLoopTask *participant, int *solved_in_exchange);

// The big-M test: when the root looks like a big-M model (many fractional
// binaries, tight rows made of binary-continuous pairs with coefficient
// ratio 1000 or more, continuous-only rows with fractional right-hand sides)
// every automatic cut family is switched off for this run: the levels in the
// solve record and the run summary's copies become -1. The environment's
// parameters are left as they are. *switched (may be null) is 1 when the
// families were switched off. Returns 0 or an error code.
int mip_root_bigm_test(Environment *env, Problem *lp, Problem *node_lp, MipSolveRecord *solve, int32_t *switched);

// The root as the big-M test sees it: the node LP's columns and rows
// (column-wise matrix, internal senses), which columns are basic (or
// strictly inside their bounds without a basis), which rows are tight, and
// the root's count of fractional integer columns.
struct MipBigMInput {
  int32_t ncols, nrows;
  const char *ctype;
  const double *lb, *ub;
  const int64_t *matbeg;
  const int32_t *matcnt;
  const int32_t *matind;
  const double *matval;
  const char *sense;
  const double *rhs;
  const char *col_basic;
  const char *row_tight;
  int32_t infeas_count;
};
// *found = 1 when the root matches the big-M pattern. 0, or 1001.
int mip_root_bigm_detect(const MipBigMInput *in, int32_t *found);

// Switches every automatic cut family (parameter 0; Gomory only while its
// pass limit is 0 or less) off in the solve record: its level and its
// run-summary copy become -1. The parameters keep their values.
void mip_root_automatic_families_off(Environment *env, MipSolveRecord *solve);

// Phases root processing calls that live in other files of this folder,
// installed by their owners. Unset: the phase does nothing.
struct MipRootPhaseHooks {
  // The root cut-and-heuristic loop on lp; *repeat_flag may be set when
  // repeat_allowed. Returns 0, 101 or 103 (root decided), or a status.
  // aux: the auxiliary root threads the loop exchanges with (may be null).
  int (*root_loop)(Environment *env, Problem *orig, Problem *lp, AuxRootSet *aux, int32_t repeat_allowed,
                   int32_t *repeat_flag);
};
MipRootPhaseHooks *mip_root_phase_hooks();

// Installs the driver's root_setup (given) and root_run (mip_root_run)
// phases. Called once the root set-up is available; root_setup may be null
// to install root_run alone.
void mip_root_install_driver_hooks(int (*root_setup)(MipDriverRun *run));
