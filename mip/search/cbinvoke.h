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

#include "mip/miputil.h"

struct BbNode;
struct BranchChildRecord;
struct MipControl;
struct MipData;
struct MipSolveRecord;
struct Problem;

struct MipCbFrame {
  MipLpContext ctx;  // what the user receives as callback data
  int32_t wherefrom;
  MipControl *control;
  BbNode *node;  // the node in process, or null
  // The solver's branching while a branch callback runs.
  const BranchChildRecord *solver;
  int32_t solver_count;
  // Branches the callback created (records of control->branch_workers).
  int32_t created;
  // The candidate nodes of a node-selection call (none elsewhere: the node in
  // process is the only candidate then).
  BbNode *const *candidates;
  int32_t candidate_count;
};

// The frame of the call running on this thread when cbdata is its context,
// else null.
MipCbFrame *mip_cb_frame_of(void *cbdata);

// Fills a frame for a call from the search.
void mip_cb_frame_init(MipCbFrame *f, Environment *env, Problem *user_lp, Problem *work_lp, MipSolveRecord *solve,
                       Problem *node_lp, MipData *mip, char *ctype, int32_t thread, MipControl *control,
                       BbNode *node, int32_t wherefrom);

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
// filled. User action 0, or created branches equal to the solver's (same
// entries, sorted by column, same estimates): the solver's branching stands
// and takes the created user handles. Action 2 otherwise: the records are
// replaced by the created branches, normalised against the node's bounds
// (*count 0 prunes the node). 0, 113, 114, 1001, 1006 or the user's error.
int mip_callback_branch(Environment *env, MipCbFrame *f, BranchChildRecord **records, int32_t *capacity,
                        int32_t *count);

// 1 when a control callback is registered on env that the search does not
// call yet (such a run is refused rather than run without it).
int mip_callbacks_unsupported(Environment *env);
