// The column lattice of a MIP run: the progression (step, offset) on which
// every column of the working problem lies, kept in the solve record's
// lattice slot and shared with (or copied for) the worker copies. Node
// propagation, the cut kernel, GUB links and implied integers read it.
//
// Each search set-up makes it anew from the column types (an integer column
// (1, 0), a continuous one no step). The root set-up then merges into it
// what presolve proved about the presolved columns, and, once the implied
// integers are known, brings every non-continuous column onto integers.
#pragma once

#include "runtime/core.h"

struct Problem;
struct MipSolveRecord;
struct ColumnLattice;

// The run's lattice, or null before a search set-up made it.
ColumnLattice *mip_run_lattice(const MipSolveRecord *rec);

// Merges the presolve record's lattice into the run's when lp is a presolved
// copy whose origin holds the presolve record. 0 or the column-map status.
int mip_run_lattice_push_presolve(Environment *env, Problem *lp, MipSolveRecord *rec);

// Merges (1, 0) into every non-continuous column's pair (the types of lp).
void mip_run_lattice_normalize(Environment *env, const Problem *lp, MipSolveRecord *rec);
