// Registration of the MIP control callbacks on an environment.
//
// Each kind keeps a {function, user handle} pair in the MIP block of the
// environment's parameters (runtime/callbacks.h). The node and node-deletion
// kinds keep four words each: the 64-bit function the search calls, its
// handle, and the plain-width user pair. A plain-width registration stores
// an adapter as the 64-bit function and the address of its own words as the
// handle; the adapter reads the user pair from the two words that follow.
//
// Setters run the environment check (1002, 1804) and change nothing on
// failure. Getters run it too; on failure both outputs become NULL. A NULL
// output of a getter answers 1004 and nothing is written.
#pragma once
#include <cstdint>

#include "runtime/core.h"
#include "zarno.h"

int mip_set_branch_callback(Environment *env, ZRVBRANCHCALLBACKFUNC *fn, void *handle);
int mip_get_branch_callback(Environment *env, ZRVBRANCHCALLBACKFUNC **fn, void **handle);
int mip_set_branchnosoln_callback(Environment *env, ZRVBRANCHCALLBACKFUNC *fn, void *handle);
int mip_get_branchnosoln_callback(Environment *env, ZRVBRANCHCALLBACKFUNC **fn, void **handle);
// The cut callback excludes the lazy-constraint and user-cut kinds and they
// exclude it: the pair is stored all the same and the setter answers 1006.
int mip_set_cut_callback(Environment *env, ZRVCUTCALLBACKFUNC *fn, void *handle);
int mip_get_cut_callback(Environment *env, ZRVCUTCALLBACKFUNC **fn, void **handle);
int mip_set_lazycons_callback(Environment *env, ZRVCUTCALLBACKFUNC *fn, void *handle);
int mip_get_lazycons_callback(Environment *env, ZRVCUTCALLBACKFUNC **fn, void **handle);
int mip_set_usercut_callback(Environment *env, ZRVCUTCALLBACKFUNC *fn, void *handle);
int mip_get_usercut_callback(Environment *env, ZRVCUTCALLBACKFUNC **fn, void **handle);
int mip_set_heuristic_callback(Environment *env, ZRVHEURISTICCALLBACKFUNC *fn, void *handle);
int mip_get_heuristic_callback(Environment *env, ZRVHEURISTICCALLBACKFUNC **fn, void **handle);
int mip_set_incumbent_callback(Environment *env, ZRVINCUMBENTCALLBACKFUNC *fn, void *handle);
int mip_get_incumbent_callback(Environment *env, ZRVINCUMBENTCALLBACKFUNC **fn, void **handle);
int mip_set_solve_callback(Environment *env, ZRVSOLVECALLBACKFUNC *fn, void *handle);
int mip_get_solve_callback(Environment *env, ZRVSOLVECALLBACKFUNC **fn, void **handle);

// Node selection: the plain form installs mip_node_callback_adapter; the
// plain getter answers the plain user pair (NULL, NULL after a 64-bit
// registration), the wide getter the pair the search calls.
int mip_set_node_callback(Environment *env, ZRVNODECALLBACKFUNC *fn, void *handle);
int mip_get_node_callback(Environment *env, ZRVNODECALLBACKFUNC **fn, void **handle);
int mip_set_node_callback_wide(Environment *env, ZRVNODECALLBACKFUNC64 *fn, void *handle);
int mip_get_node_callback_wide(Environment *env, ZRVNODECALLBACKFUNC64 **fn, void **handle);

// Node deletion: a registration that changes the pair frees the MIP solve
// states of the environment's problems (their nodes were announced to the
// old function); the same pair again keeps them.
int mip_set_deletenode_callback(Environment *env, ZRVDELETENODECALLBACKFUNC *fn, void *handle);
int mip_get_deletenode_callback(Environment *env, ZRVDELETENODECALLBACKFUNC **fn, void **handle);
int mip_set_deletenode_callback_wide(Environment *env, ZRVDELETENODECALLBACKFUNC64 *fn, void *handle);
int mip_get_deletenode_callback_wide(Environment *env, ZRVDELETENODECALLBACKFUNC64 **fn, void **handle);

// The adapters of the plain forms; record is the address of the kind's
// first word. The node adapter stores the user's index, sign-extended, when
// the user answers 0. The deletion adapter reports 1810 and skips the user
// for a sequence number beyond 32 bits.
int mip_node_callback_adapter(ZRVENVptr env, void *cbdata, int wherefrom, void *record, ZRVINT64 *node_index,
                              int *useraction);
int mip_deletenode_callback_adapter(ZRVENVptr env, int wherefrom, void *record, ZRVINT64 seqnum, void *node_handle);
