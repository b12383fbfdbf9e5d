// The distributed tree search: after the ramp-up the master deals node
// records to the remote solvers, lets each search a slice of work under its
// node, polls the slices, installs the incumbents they found, broadcasts the
// cutoff and moves open nodes between solvers, cycle after cycle, until a
// termination test decides the run or no open node is left. The master keeps
// no tree of its own and solves no node itself: every open subproblem is a
// node record on a heap or the node a solver works on.
#pragma once
#include <cstdint>

#include "distmip/run.h"

struct RampupResult;

// Prepares the solvers for the tree search after a ramp-up that handed
// over (result->status 0): the winner's global information is merged, its
// root work read and a first batch of its open nodes grabbed; the winner
// keeps its remote tree under the root record, every other solver is reset
// to the root without a node. *tick_slice and *time_slice receive the
// slices from the winner's root work times hidden parameter 2168.
int distmip_tree_prepare(DistMipRun *run, const RampupResult *result, int64_t *tick_slice, double *time_slice);

// Runs the cycles. 0 when the search ended normally: the run's status set by
// the termination test (or a terminate request), or 0 when the tree is
// exhausted (the caller decides the final status). 114 when a user callback
// asked to stop; any other status is a failure, the remaining calls left to
// the run's release.
int distmip_tree_search(DistMipRun *run, int64_t tick_slice, double time_slice);
