// Calling the user's MIP control callbacks from the search.
//
// Every call goes through one protocol (mip_cb_call): the node LP's problem
// type (and for branch callbacks its solution status) is saved, the
// environment guard is taken (a deterministic parallel search installs a
// mutex there, so no two user calls overlap), the function runs with the
// user handle read from the environment at that moment, the context's cached
// incumbent vector is freed and the guard released. A status that is an
// error code passes through; any other non-zero status, and a node LP that
// changed type or solution status, become 1006. User action 1 ends the run
// (113 with an incumbent, 114 without); 0 and 2 go on; others are 1006.
//
// While a call runs its frame is the thread's current frame: the in-callback
// functions find what the search published for them there, and treat any
// other callback data as no callback data.
#pragma once
#include <cstdint>

#include "mip/run/numeric_and_lp_helpers.h"
#include "mip/search/nodes/node_holder.h"

struct BbNode;
struct BranchChildRecord;
struct MipControl;
struct MipData;
struct MipSolveRecord;
struct MipWorker;
struct Problem;

struct MipCbFrame {
  MipLpContext ctx;  // what the user receives as callback data
  int32_t wherefrom;
  MipControl *control;
  BbNode *node;  // the node in process, or null
  // The solver's branching while a branch callback runs.
  const BranchChildRecord *solver;
  int32_t solver_count;
  // Branches the callback created (records of control->branch_workers),
  // and for each whether a row of it no point meets left it empty.
  int32_t created;
  bool created_empty[2];
  // The candidate nodes of a node-selection call: the node in process first,
  // then the other held nodes in slot order (none elsewhere: the node in
  // process is the only candidate then).
  BbNode *candidates[NODE_HOLDER_SLOTS];
  int32_t candidate_count;
  // Progress of long root work: the phase of 107 and one value per code
  // 107 to 110.
  int32_t phase;
  double progress[4];
  // A lazy-constraint check (115): the integral point checked (columns of
  // the problem searched), and 1 once a row the callback added cuts it off
  // (a row of the node's subtree included: the point is the node's).
  const double *point;
  int32_t point_cut_off;
};

// Whether rows the callback of f adds as local belong to a node's subtree:
// false before the tree search, where every row holds wherever the search
// goes and a local row is a global one.
bool mip_cb_below_root(const MipCbFrame *f);

// The frame of the call running on this thread when cbdata is its context,
// else null.
MipCbFrame *mip_cb_frame_of(void *cbdata);

// Fills a frame for a call from the search.
void mip_cb_frame_init(MipCbFrame *f, Environment *env, Problem *user_lp, Problem *work_lp, MipSolveRecord *solve,
                       Problem *node_lp, MipData *mip, char *ctype, int32_t thread, MipControl *control,
                       BbNode *node, int32_t wherefrom);

// Fills a frame for a call from node processing on worker w: its problems,
// solve record, node LP, MIP data, column types, thread slot and control
// record.
void mip_cb_frame_for_worker(MipCbFrame *f, const MipWorker *w, BbNode *node, int32_t wherefrom);

// The user handle of a function slot of the MIP block (CbMipSlot), read now.
void *mip_cb_user_handle(Environment *env, int slot);

// The protocol around one user call; call runs the user's function and
// returns its status. check_status adds the node LP's solution status to
// the values that must not change. allowed3 accepts user action 3.
int mip_cb_call(Environment *env, MipCbFrame *f, bool check_status, bool allowed3, int *useraction,
                int (*call)(void *arg), void *arg);

// The branch callback (where-from 102 with an optimal node LP, 113 without;
// the branch-without-solution callback answers 113 when registered). records
// and capacity are the solver's child records of the node, *count of them
// filled. The node LP is solved again first (the choice of the branching
// may have changed its bounds); when it is then infeasible or above the
// objective limit *count becomes 0 and nothing is called. User action 0, or
// created branches equal to the solver's (same
// entries, sorted by column, same estimates): the solver's branching stands
// and takes the created user handles. Action 2 otherwise: the records are
// replaced by the created branches, normalised against the node's bounds
// (*count 0 prunes the node). 0, 113, 114, 1001, 1006 or the user's error.
int mip_callback_branch(Environment *env, MipCbFrame *f, BranchChildRecord **records, int32_t *capacity,
                        int32_t *count);

// The heuristic callback (104) on the node LP's solution. With user action
// 2 the solution returned is checked on the problem searched (bounds,
// integrality, sets and rows, whatever the check flag says), its objective
// is computed from its values, and it must improve on the pruning
// objective; the incumbent callback (118) may still reject it. A solution
// that passes is offered to the run's incumbent: *found 1 and *objective
// its value (minimisation form) when it was taken. 0, 113, 114, 1001,
// 1006 or the user's error.
int mip_callback_heuristic(Environment *env, MipCbFrame *f, int32_t *found, double *objective);

// The node callback (103). The frame's candidates are filled by the caller;
// open counts the nodes of the open-node pool. *chosen: -1 when the node
// in process stays, else the index the user chose (0 <= k < candidates:
// candidate k; candidates <= k < candidates + open: pool position
// k - candidates). 0, 113, 114, 1006, 1200 (index out of range) or the
// user's error.
int mip_callback_node(Environment *env, MipCbFrame *f, int64_t open, int64_t *chosen);

// Progress of the search (where-from 101): the MIP callback when call_mip,
// then, when call_info, the informational callback (callback state 1 while
// it runs) and the internal hook, each when registered. The first non-zero
// status of a callback is returned as it is. The limits check of the search
// reaches this through its tree-progress hook.
int mip_callback_tree_progress(Environment *env, MipCbFrame *f, bool call_mip, bool call_info);

// Progress of long root work (where-from 107 with phase 0 clique growth, 1
// probing, 2 clique merging; 108, 109 and 110 the other separators): the
// MIP callback, the informational callback (callback state 1 while it runs)
// and the internal hook, each when registered, with value stored in the
// frame for the callback-information query. Nothing is called after a
// restart, once the tree search has begun, or, unless forced, while
// *last_mark + 500 deterministic ticks has not been passed by the tick
// counter; a call stores the counter in *last_mark. 0, or 114 when a
// callback answers non-zero.
int mip_callback_progress(Environment *env, Problem *work_lp, MipSolveRecord *solve, Problem *node_lp,
                          int32_t thread, double value, int32_t wherefrom, int32_t phase, uint64_t *last_mark,
                          bool force);

// A context for the callbacks the lower layers call (incumbent acceptance,
// the node LP solve) filled from the search's records.
void mip_cb_context_init(MipLpContext *ctx, Environment *env, Problem *user_lp, Problem *work_lp,
                         MipSolveRecord *solve, Problem *node_lp, MipData *mip, int32_t thread);

// The cut callback, or the lazy-constraint callback (115, 116) or the user-cut
// callback (106, 114) when no cut callback is registered: rows it adds go to
// the thread's new-cut pool of the run's cut-pool set, local rows below the
// root to the control record's pending local pool (at the root they are
// global rows). *cuts the rows the thread's pool gained, *local the rows
// waiting in the pending local pool, *nonzeros the non-zeros both gained,
// *stop 1 when the user answered 3 (stop separating; 1006 in a
// lazy-constraint check). The caller puts pending local rows on the node LP
// (mip_add_pool_cuts_to_lp) and empties the pool. 0, 113, 114, 1006 or the
// user's error.
int mip_callback_cut(Environment *env, MipCbFrame *f, int32_t *cuts, int32_t *local, int64_t *nonzeros,
                     int32_t *stop);

// Whether points need the lazy-constraint check: a cut or lazy-constraint
// callback is registered, or the problem that owns the MIP (or the one
// searched) holds lazy constraints of its own.
bool mip_lazy_check_wanted(const MipControl *control, const Problem *owner, const Problem *work);

// The lazy-constraint check of an integral point x of the problem searched:
// first the rows of the run's lazy pool (mip_cb_model_lazy_rows: the rows x
// breaks are handed on as rows of the whole model; the lazy loops have
// put them on a node LP before its point is offered, so for such a point
// this is the last word), and when they hold, the callback (115; the
// solution source 117 for a heuristic's point, else 111) when a cut or
// lazy-constraint callback is registered. *cut_off 1 when a pool row or a
// row the callback added is violated by x: the point is no answer, and the rows wait
// in the thread's new-cut pool (local rows of the node LP's point in the
// pending local pool). A heuristic's point need not lie in the subtree of
// the node in process, so local rows given for it are not kept for any LP;
// one it violates still keeps the point out (it cannot be confirmed against
// the lazy constraints), and no row of the whole search is made of it.
// A point the lazy loop let through last is not asked about again when
// incumbent acceptance checks that same point (exact values).
// 0 or the status of the call.
int mip_callback_lazy_point(Environment *env, MipCbFrame *f, const double *x, int32_t heuristic, int32_t *cut_off);

// The rows waiting in the thread's new-cut pool become rows of the node LP
// (merged into the run's set first), and the local rows pending in the
// control record's pool rows of the node in process only. 0 or the failing
// step's status.
int mip_callback_rows_to_lp(Environment *env, MipSolveRecord *solve, MipControl *control, Problem *lp,
                            int32_t thread);

// Marks x (n values) as the point the lazy constraints were checked on and
// let through, so that offering it as incumbent does not ask again.
int mip_callback_mark_lazy_checked(MipControl *control, const double *x, int32_t n);
