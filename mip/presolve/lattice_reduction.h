// Lattice reductions of the MIP presolve: two passes that give columns of the
// presolve record a coarser progression in its column lattice
// (presolve/working/column_lattice.h) and round their bounds onto it.
//
//   - The equality pass reads equality rows. Over the lattice variables of a
//     row's columns (x = offset + step z) the row is sum |a| step z = t; when
//     the other weights of a column share a divisor G, the column's term is
//     fixed modulo G, so the column lies on a progression of step G / |a|.
//     Every feasible point keeps its values: the pass is a primal reduction.
//   - The dual pass reads columns whose rows are all inequalities locking the
//     column in one direction, with a cost that is zero or points the same
//     way. Some optimum has the column at its bound or where one of its rows
//     is tight; when those values share one progression the column is given
//     it. Some optimum survives, not every feasible point.
//
// Both run in the MIP presolve: once over everything (full set) after the
// lattice was reset from the column types, and then each round over the
// rows and columns the work lists name (the record's incremental mode).
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct PresolveData;

// The equality pass. 0; 1001 without memory (nothing changed); 1117 when a
// column's new progression is disjoint from the one it has, or a rounded
// bound empties its range (changes made before stay).
int prop_lattice_reduce_equalities(Environment *env, PresolveData *pd, int full);

// The dual pass; the caller runs it only where dual reductions are allowed
// (pre_dual_ok). 0; 1001 without memory (nothing changed); 1117 when a
// rounded bound empties a column's range (changes made before stay). It
// changes nothing when the record holds indicator constraints: the values at
// which they bound a column would widen the step and are not read here.
int prop_lattice_reduce_columns(Environment *env, PresolveData *pd, int full);
