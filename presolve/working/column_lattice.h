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
struct Problem;

struct ColumnLattice {
  double *pairs;     // (step, offset) per column, two doubles each
  int32_t count;     // columns described
  int32_t capacity;  // pairs allocated
};

// Whether a column of this type lies on the integers: every type but
// continuous 'C' and semi-continuous 'S' (zero or any value of its range).
inline bool prop_lattice_type_has_step(char ctype) { return ctype != 'C' && ctype != 'S'; }

// New lattice of n columns from a type string (continuous and
// semi-continuous columns (0, 0), the others (1, 0); all (0, 0) without
// types). 0 or 1001 (nothing returned).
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
// Merges (1, 0) into the pair of every column whose type has a step.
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

// Merges the presolve lattice of problem (the problem holding the presolve
// record) into target, a lattice over the presolved problem's columns, through
// the column map; merge conflicts are ignored. 0 without a presolve record or
// lattice, else the status of the map query.
int prop_lattice_push_presolved(Environment *env, Problem *problem, ColumnLattice *target);
// The other way: merges source, a lattice over the presolved problem's
// columns, into the problem's presolve lattice (a presolved problem presolved
// once more). A null source or a problem without presolve lattice does
// nothing.
int prop_lattice_pull_presolved(Environment *env, Problem *problem, const ColumnLattice *source);

// Rewrites the row sum coef[i] x[idx[i]] (n entries, right-hand side rhs)
// over the lattice variables z = (x - offset) / step of its columns with a
// proper lattice (neither no step nor (1, 0)): bounds, types ('B' kept, else
// 'I'), values (when x is given), coefficients step * coef and
// rhs - coef * offset. Other entries are copied. lb, ub, ctype and x are
// indexed by column, the output arrays like the row (n entries each).
void prop_lattice_substitute_row(const ColumnLattice *lattice, const double *lb, const double *ub,
                                 const char *ctype, const double *x, int32_t n, double rhs, const int32_t *idx,
                                 const double *coef, double *out_lb, double *out_ub, char *out_types,
                                 double *out_x, double *out_rhs, double *out_coef, TickCounter *ticks);
// The inverse for a row found over the lattice variables (coefficients per
// idx entry): each substituted entry's coefficient is divided by its step and
// offset * (new coefficient) added to *rhs.
void prop_lattice_unsubstitute_row(const ColumnLattice *lattice, int32_t n, double *rhs, const int32_t *idx,
                                   double *coef, TickCounter *ticks);
