// Clone environments for parallel work: child environments of the calling
// environment, one per worker, each with its own parameters (one thread),
// tick counter and, optionally, log file; and the copy of the MIP node link
// a problem's working copy carries.
//
// Callers: the concurrent LP optimizer (simplex/concurrent.h, through the
// declarations in simplex/common/pending.h), the MIP's parallel search and the
// environment's destruction (env_free_clones_hook).
#pragma once
#include <cstdint>

#include "model/problem.h"

// Frees the clones the environment holds, then makes n fresh ones (1001 for
// n < 0 or no memory; a failure frees the clones made so far).
int mip_clone_envs(Environment *env, int32_t n);
// Detaches and closes each clone's log file, frees the clones and raises the
// parent's tick count to the largest of its own and the clones'.
void mip_free_clone_envs(Environment *env);
// When the source record exists the target gets its own link: the source
// problem's column count, no row copy (-1), no column types yet, and the
// source's shared MIP record. 1001 without memory.
int lp_clone_aux_record(Problem *target, const HeurRecord *source_record, const Problem *source);
