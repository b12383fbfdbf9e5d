// The basis interface a host program uses to look into and steer the simplex
// basis the last run left behind: rows and columns of the basis inverse and
// of the tableau, solves with the basis, the position of a variable in the
// header, the dual steepest-edge weights rows about to be added will have,
// the objective constant, a starting basis given for some rows and columns
// only, and the proofs of infeasibility (Farkas certificate) and of
// unboundedness (a ray) after a run that ended with one.
//
// Callers: the exported functions of the main group (binvcol, binvrow,
// binvarow, ftran, btran, getijrow, getweight, getobjoffset,
// copypartialbase, dualfarkas, getray), the infeasibility finders, the MIP
// cut code and its conflict analysis. The header and B^-1 times a column of
// A live in simplex/host/basis_header.h with the scale relation every function here uses.
//
// Every vector read or returned is in the unscaled space of the model,
// except the weights, which are in the scaled space of the factorization
// like the dual norms the simplex keeps. Each function brings the problem
// up to date first and answers with a status (0 on success); none changes
// the model except splx_copy_partial_base, which stores a start.
#pragma once
#include <cstdint>

#include "simplex/common/records.h"

// ---------------------------------------------------------------------------
// Tableau queries (a factored basis is required, 1258 without one; output
// arrays hold m doubles, z of splx_binvarow n doubles; 1004 for a missing
// output, 1200 for a row index outside 0..m-1).

// x = column i of B^-1.
int splx_binvcol(Environment *env, Problem *lp, int32_t i, double *x);
// y = row i of B^-1.
int splx_binvrow(Environment *env, Problem *lp, int32_t i, double *y);
// z = row i of B^-1 A over the structural columns; basic columns get exact
// 0, the column basic at position i exact 1.
int splx_binvarow(Environment *env, Problem *lp, int32_t i, double *z);
// x := B^-1 x and y := y B^-1, in place.
int splx_ftran(Environment *env, Problem *lp, double *x);
int splx_btran(Environment *env, Problem *lp, double *y);
// *out = position of column j (j >= 0) or of row i's own variable (j < 0)
// in the basis header; -1 on every failure. 1217 without a basic solution
// with a status, 1200 for bad indices, 1251 when the variable is nonbasic.
int splx_get_ijrow(Environment *env, Problem *lp, int32_t i, int32_t j, int32_t *out);

// ---------------------------------------------------------------------------
// Weights, objective constant, partial basis.

// Dual pricing weights of c new rows (begin: c + 1 offsets into index and
// value) in the current basis: indicator 2 steepest edge, 3 full norm.
// "Warning:  No weights computed." for c = 0. 1257 for another indicator,
// 1258 without a factor, 1201 (printed, negated) for a column index outside
// the model, 1004 for a missing array.
int splx_get_weight(Environment *env, Problem *lp, int32_t c, const int64_t *begin, const int32_t *index,
                    const double *value, double *weight, int32_t dpriind);
int splx_get_weight_full(Environment *env, Problem *lp, int32_t c, const int64_t *begin, const int32_t *index,
                         const double *value, double *weight);
// The objective constant of the model.
int splx_get_objoffset(Environment *env, Problem *lp, double *offset);
// A start from statuses of some columns and rows: unlisted rows basic,
// unlisted columns at the bound their bounds suggest (lower when finite,
// else upper when finite, else free). Indices and statuses are always
// checked (1201/1203 printed and negated, 1253); 1003 for a negative count,
// 1004 for a missing array of a nonzero count.
int splx_copy_partial_base(Environment *env, Problem *lp, int32_t ccnt, const int32_t *cindex, const int32_t *cstat,
                           int32_t rcnt, const int32_t *rindex, const int32_t *rstat);

// ---------------------------------------------------------------------------
// Proofs.

// Farkas certificate after the dual simplex found the LP infeasible: y (m
// doubles, may be null) with y <= 0 on 'L' rows and y >= 0 on 'G' rows, and
// proof = y'b minus the bound terms of y'A (> 0 proves infeasibility). 1265
// unless the dual simplex ended with status 3 on a basic diverging variable.
int splx_dual_farkas(Environment *env, Problem *lp, double *y, double *proof);
// The same certificate read from the row of the basis position holding the
// given column-space variable, whatever the method and status.
int splx_dual_farkas_for_column(Environment *env, Problem *lp, double *y, double *proof, int32_t column);
// The solution queries the ray of a primal simplex's unboundedness reads, in
// the model's units: the diverging row or column, one reduced cost and one
// dual value. The exported query (entry_unbounded_ray) passes the solution layer's.
struct SplxRayQueries {
  int (*diverging)(Environment *env, Problem *lp, int *row, int *col);
  int (*dj)(Environment *env, Problem *lp, double *dj, int32_t begin, int32_t end);
  int (*pi)(Environment *env, Problem *lp, double *pi, int32_t begin, int32_t end);
};
// A ray of an unbounded LP over the n structural columns: c'z < 0 for a
// minimization. 1254 unless the status is 2.
int splx_get_ray(Environment *env, Problem *lp, double *z, const SplxRayQueries *queries);
