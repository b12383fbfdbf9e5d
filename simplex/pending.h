// Routines that the simplex code calls but whose owners are built elsewhere:
// the clone environments of the parallel optimizers and the copy of a MIP
// node link, built by the MIP layer (mip/clone.h).
#pragma once
#include "simplex/records.h"

int mip_clone_envs(Environment *env, int32_t n);
void mip_free_clone_envs(Environment *env);
int lp_clone_aux_record(Problem *target, const HeurRecord *source_record, const Problem *source);
