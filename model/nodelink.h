// The node link record a node problem of a MIP carries (Problem::heur_record):
// the node problem's column count, a row-copy index and borrowed pointers to
// the MIP's data, none of which the link frees.
#pragma once

#include "model/problem.h"

// Frees the problem's link record.
void mipdata_free_heur_record(Problem *lp);
// When the source record exists the target gets its own link: the source
// problem's column count, no row copy (-1), no column types yet, and the
// source's shared MIP record. 1001 without memory.
int lp_clone_aux_record(Problem *target, const HeurRecord *source_record, const Problem *source);
