// Clone environments for parallel work: child environments of the calling
// environment, one per worker, each with its own parameters (one thread),
// tick counter and, optionally, log file.
//
// Callers: the concurrent LP optimizer, strong branching, the MIP's parallel
// search and the environment's destruction.
#pragma once
#include <cstdint>

#include "runtime/env.h"

// Frees the clones the environment holds, then makes n fresh ones (1001 for
// n < 0 or no memory; a failure frees the clones made so far). Clone i has
// all of the parent's parameters with one thread, CLOCKTYPE 2 when the parent's
// is 0 (automatic) with more than one thread, the random seed
// raised by i, clone index i, no log file, a tick counter of its own starting
// at the parent's count, the parent's pause callback and current problem and
// network; only clone 0 keeps the informational callbacks.
int mip_clone_envs(Environment *env, int32_t n);
// Detaches and closes each clone's log file (never the parent's own), frees
// the clones and raises the parent's tick count to the largest of its own
// and the clones'.
void mip_free_clone_envs(Environment *env);
