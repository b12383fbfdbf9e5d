// The MIP's record of a linearised quadratic objective.
//
// When a quadratic objective is solved to global optimality, every
// off-diagonal product x_i·x_j and every square x_j² whose coefficient runs
// against the objective sense (σ·Q_jj < 0, σ = +1 minimise, -1 maximise)
// stands for an auxiliary column appended after the original columns. The
// record names which auxiliary column stands for which term; cuts, branching
// and the candidate checks enforce the relations.
//
// Two forms:
//   separable  only square pairs; no entry arrays (mipquad_is_separable);
//   general    Q by columns (both triangles) with, per entry, the auxiliary
//              column of its product, or -1 for a diagonal entry that agrees
//              with the sense and stays in the objective
//              (qp_mip_record_flag). The auxiliary columns are the last
//              aux_count columns of the problem.
//
// A node problem's record also holds the QP companion (the MIP's rows over
// the original columns with the true quadratic objective) and the KKT
// problem of that companion. Clones of a problem with a companion get a deep
// copy of the record; clones of one without a companion get none.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Problem;

struct MipQuadRecord {
  double *qdiag;         // Q_jj per original column (orig_cols entries), 0 without a diagonal
  int32_t orig_cols;     // the columns that carry quadratic terms
  int32_t *square_src;   // original column of each square pair
  int32_t *square_aux;   // auxiliary column of the same pair
  int32_t square_count;
  int64_t *entry_begin;  // orig_cols + 1 starts into the entry arrays
  int32_t *entry_count;  // entries per original column
  int32_t *entry_aux;    // auxiliary column of each entry's product, -1 for a kept diagonal
  int32_t *entry_row;    // the entry's other original column
  double *entry_value;   // the entry's value
  int64_t entry_total;
  int32_t aux_count;     // auxiliary columns described by the entries
  Problem *kkt_problem;  // KKT problem of the companion (owned; node problems and their clones)
  Problem *companion;    // the QP companion (owned; node problems and their clones)
  // What the KKT tightening of the tree did, counted on the record of the
  // problem the search runs on (its workers add to it atomically; copies
  // start from 0): nodes proven empty and columns fixed by local cuts.
  int64_t kkt_empty_nodes;
  int64_t kkt_fixed_columns;
};

// Hangs an empty record on lp (a record it had is cleared first). 0, 1009
// without a problem, or 1001.
int mipquad_create(Environment *env, Problem *lp);
// Frees the record's arrays, KKT problem and companion and zeroes its
// counts; the record stays. Nothing without a record.
void mipquad_clear(Environment *env, Problem *lp);
// mipquad_clear, then removes the record. Nothing without a record.
void mipquad_free(Environment *env, Problem *lp);
// The record of lp, null when it has none.
MipQuadRecord *mipquad_record(const Problem *lp);

// 1 for a record in the general form, else 0.
int qp_mip_record_flag(const Problem *lp);
// 1 for a record in the separable form, else 0.
int mipquad_is_separable(const Problem *lp);
// The KKT problem of lp's record, null without.
Problem *mipquad_kkt_problem(const Problem *lp);
// The QP companion of lp's record, null without.
Problem *mipquad_companion(const Problem *lp);

// Gives target (a fresh clone of source) a deep copy of source's record:
// without a companion on source, target ends without a record. On failure
// target has no record; the status is returned (1001 for memory). The
// problem clone operations reach it through the record's table.
int mipquad_clone(Environment *env, Problem *target, const Problem *source);

// The KKT problem "kkt" of a QP companion with signed multipliers
// (qp/qpkkt.h, KKT_DUALS_SIGNED): 2n + 3m columns, n + 2m rows. Null with
// *status 1012 beyond the size limits, 1001 without memory, or the status
// of building it.
Problem *mipquad_build_kkt(Environment *env, Problem *companion, int *status);

// Linearises the quadratic objective of lp for the global search: appends
// one continuous auxiliary column (objective 0, no matrix entries, named
// "QU<k>" when the problem has column names) for every off-diagonal pair of
// Q and for every square whose coefficient runs against the sense, bounded
// by the products of the original bounds, and hangs the record describing
// them on lp. Q itself stays. Nothing is done (0) when no term needs a
// column. 0, 1009 without a QP, 1001, or the status of adding the columns;
// on failure lp is as before.
int mipquad_linearize(Environment *env, Problem *lp);

// Sets up the quadratic data of the node problem node of the MIP problem
// mip: node gets a copy of mip's record, the objective coefficients of the
// auxiliary columns (½·Q_jj for a square, Q_ij once per pair), and a
// separable Q holding only the diagonal terms without an auxiliary column;
// companion (a problem over the original columns with mip's rows, taken
// over by the record) receives mip's full Q, and the KKT problem is built
// from it. Nothing without a record on mip (companion is then freed).
// 0 or the first failing status; on failure node has no record and
// companion is freed.
int mipquad_node_setup(Environment *env, Problem *mip, Problem *node, Problem *companion);

// The node problem of lp in its node slot (mipdata_create_node_problem);
// for a problem whose objective is linearised (a record with terms), the
// copy is set up by mipquad_node_setup with a companion made of lp's rows
// over its original columns. A failure leaves no node problem.
int mipquad_create_node_problem(Environment *env, Problem *lp);

// The quadratic form of the companion along v: Σ q_j v_j² for a diagonal
// Q, ½·v'Qv for a matrix. Only its sign is read by the root bounding.
double mipquad_ray_curvature(const Problem *companion, const double *v, TickCounter *ticks);

// Bounds of an auxiliary column for the square of [l, u] and for the
// product of [li, ui] and [lj, uj], clipped to ±1e20.
void mipquad_square_bounds(double l, double u, double *lo, double *up);
void mipquad_product_bounds(double li, double ui, double lj, double uj, double *lo, double *up);

// Whether x (one value per column of lp) satisfies the square and product
// relations of lp's record within tol: a square column may not exceed the
// square of its column by more than tol (it may lie below: the objective
// pushes it up), a product column must equal its product within tol. 1
// without a record.
int quadaux_check_solution(const Problem *lp, const double *x, double tol);
// The square pairs alone.
int quadaux_check_squares(const Problem *lp, const double *x, double tol);
// Sets every auxiliary column of x to its square or product; *objective
// follows by the objective coefficient (obj) of each changed column.
void quadaux_correct(const Problem *lp, const double *obj, double *x, double *objective);
