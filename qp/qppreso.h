// Presolve of quadratic programs and the way back.
//
// qp_presolve is the presolve driver of a problem with a quadratic objective
// for every method but the primal and the dual simplex (the barrier's among
// them): set-up for method 4, the reduction passes with the aggregator loop,
// the summary lines and the reduced problem. The quadratic steps of every
// presolve live here too: the fixing of a column without constraint entries
// at the minimiser of its own quadratic term, the working Q (kept, diagonal,
// or reformulated through the factor of sense·Q so that the working Q is
// diagonal: y = F'x, 1/2 x'Qx = 1/2 sense·|y|^2; for a non-convex Q at the
// local-optimality target, through its indefinite L·D·L' factor with 1x1 and
// 2x2 pivots, each 2x2 block split along its eigenvectors), and the solution of the
// reduced problem carried back with the reduced costs of the quadratic
// columns recomputed from the whole gradient.
#pragma once
#include <cstdint>

struct Environment;
struct Problem;
struct PresolveData;
struct TickCounter;

// The column bits of a quadratic objective term in the working problem.
constexpr int32_t QP_PRESOLVE_QUAD_BITS = 0x38;

// The presolve of a QP: 0, or the public presolve error (1117, 1118, 1101,
// 1123, 1106, 1124), -5002 (printed) for a non-convex objective, 3003, or
// another failure. The problem's factor of Q is always released on the way
// out; on failure the presolve record is released too. REDUCE and PRELINEAR
// of the record read 3 and 1 during the run.
int qp_presolve(Environment *env, Problem *lp);

// Fixes every working column without active constraint entries at the
// minimiser of its own (diagonal) quadratic term where its locks allow, then
// removes the empty columns. 0 or a status (1001).
int qp_presolve_empty_columns(Environment *env, Problem *lp);
int qp_presolve_empty_columns_pd(Environment *env, PresolveData *pd);

// 1 when every quadratic column of the problem is fixed (bounds within 1e-10;
// for a diagonal Q only the columns with |Q_jj| > 1e-13 count), else 0.
int qp_quad_cols_fixed(const Problem *lp, TickCounter *ticks);

// Puts Q into the working problem as set-up chose (factor or indefinite
// factor reformulation, kept, diagonal). A reformulation appends rows and
// columns (one each per live 1x1 pivot or factor position, up to four per
// 2x2 pivot) into the room set-up reserved; it cannot fail.
void qp_presolve_transform_q(const Problem *lp, PresolveData *pd, TickCounter *ticks);

// The solution of the reduced problem (or none) carried back to the problem
// and stored in its solution record: 0, 1001 (1111 printed) or the status of
// the slack computation.
int qp_unpresolve_solution(Environment *env, Problem *lp);
