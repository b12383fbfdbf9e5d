// Column lattice: for every column an arithmetic progression (step, offset)
// on which each feasible value lies, x = offset + k * step for integer k.
// (0, 0) means no restriction (a continuous column), (1, 0) an ordinary
// integer. The presolve record owns one over its column space; MIP presolve
// and the bound propagation read and merge steps into it.
//
// Callers: presolve set-up (built from the column types), column appends,
// bound rounding of presolve and the MIP layers.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct PresolveData;

struct ColumnLattice {
  double *pairs;     // (step, offset) per column, two doubles each
  int32_t count;     // columns described
  int32_t capacity;  // pairs allocated
};

// New lattice of n columns from a type string ('C' gives (0, 0), any other
// type (1, 0); all (0, 0) without types). 0 or 1001 (nothing returned).
int prop_lattice_create(Environment *env, int32_t n, const char *ctype, ColumnLattice **out);
int prop_lattice_copy(Environment *env, ColumnLattice **out, const ColumnLattice *src);
void prop_lattice_free(ColumnLattice **lattice);
// Grows to n pairs when needed (new pairs (0, 0)); count becomes n. 0 or 1001
// with the old array kept.
int prop_lattice_resize(ColumnLattice *lattice, int32_t n, TickCounter *ticks);
double *prop_lattice_pairs(ColumnLattice *lattice);
void prop_lattice_set_type(ColumnLattice *lattice, int32_t j, char ctype);
// Every pair of the presolve lattice from the presolve column types.
void prop_lattice_reset_types(Environment *env, PresolveData *pd);
// Merges (1, 0) into every non-continuous column's pair.
void prop_lattice_normalize(Environment *env, ColumnLattice *lattice, const char *ctype);
// Merges the pair (step, offset) into column j. *changed 1 when the pair
// changed, *conflict 1 when the two progressions are disjoint.
void prop_lattice_merge(Environment *env, ColumnLattice *lattice, int32_t j, int *changed, int *conflict,
                        double step, double offset);
double prop_lattice_round_down(const ColumnLattice *lattice, int32_t j, double v, double tol);
void prop_lattice_round_bounds(const ColumnLattice *lattice, int32_t j, double *lb, double *ub, double tol);
double prop_lattice_step(const ColumnLattice *lattice, int32_t j);
double prop_lattice_offset(const ColumnLattice *lattice, int32_t j);
int prop_lattice_is_plain(const ColumnLattice *lattice, int32_t j);
