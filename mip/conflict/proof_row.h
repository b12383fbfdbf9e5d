// Proof rows of infeasible node LPs: the LP's rows combined with the
// multipliers that prove the node's bounds admit no (good enough) solution
// into one row over the columns.
//
// Two forms are built from the same aggregation over the LP in the model's
// units (the multipliers of the dual simplex's certificate are unscaled, and
// the matrix, right-hand sides and objective are read unscaled as well):
// - conflict_proof_row: sum a_j x_j >= beta for given multipliers, with an
//   allowance e_j per entry for the rounding of a_j, for the bound-literal
//   analysis;
// - proof_row_from_lp: sum a_j x_j <= beta over globally valid rows only,
//   with its rank (derivation depth), sparsified at the global bounds, for
//   proof cuts and global bound tightening.
//
// Both never trust a multiplier whose sign does not fit its row's sense:
// such a row is left out of the combination, so the row stays valid for
// every point of the model rows whatever the solve's noise was. A ranged
// row enters at the end its multiplier's sign makes valid.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct MipControl;
struct MipSolveRecord;
struct Problem;
struct TickCounter;

// The rank of a proof that uses rows holding below the current node only.
constexpr int32_t kProofRankLocal = 2100000000;
// Multipliers and coefficients at or below this magnitude do not count.
constexpr double kProofZero = 1e-10;
// The relative allowance for the rounding of a sum of products.
constexpr double kProofRoundoff = 1e-13;

// sum_j a_j x_j >= beta from multipliers y over the LP rows, read with
// y <= 0 on 'L' rows and y >= 0 on 'G' rows (the Farkas certificate's
// signs; rows whose multiplier has the other sign are left out): a_j =
// sum_i y_i A_ij with e_j = 1e-13 sum_i |y_i A_ij|, the column kept when
// |a_j| + e_j > 1e-10; beta = sum_i y_i b_i - 1e-13 sum_i |y_i b_i|. When
// the largest kept |a_j| exceeds 1 everything is divided by it. index,
// coef and err need room for the LP's columns; err may be null. ticks may
// be null. 0, ZRVERR_NO_MEMORY, ZRVERR_NULL_POINTER or the status of an LP
// query.
int conflict_proof_row(Environment *env, Problem *lp, const double *y, int32_t *count, int32_t *index, double *coef,
                       double *err, double *beta, TickCounter *ticks);

// The multipliers of the node LP's proof, one per LP row: the dual
// simplex's Farkas ray for an infeasible LP (only with a basic solution, a
// factor and the dual simplex as the solving method), the row duals at the
// objective limit. *found is false when there is none. 0 or an LP error.
int proof_lp_multipliers(Environment *env, Problem *lp, double *y, bool *found);
// The rank of a combination with multipliers y over the LP rows: 1 + the
// largest tag of the pool cuts used (1 for model rows only), or
// kProofRankLocal when it uses a row of control's node-local cuts or
// implications, or an LP row past the model rows the cut pool does not
// know. 0 or the error of the pool look-up.
int proof_rows_rank(Environment *env, Problem *problem, Problem *lp, MipControl *control, MipSolveRecord *solve,
                    const double *y, int32_t *rank);
// sum a_j x_j >= beta from the row duals pi of an LP stopped at the
// objective limit and the objective row at the incumbent's cutoff c:
// a_j = -s d_j (d the reduced costs the duals give, s the objective sense),
// beta = sum s pi_i b_i - c + offset - 1e-13 sum |s pi_i b_i|; only rows
// whose dual has the sign of one orientation enter, columns with |a_j| <=
// 1e-10 are left out, and everything is divided by the largest |a_j| when
// that exceeds 1. No cutoff or duals of both orientations: count 0.
int conflict_cutoff_row(Environment *env, Problem *lp, const MipSolveRecord *solve, const double *pi,
                        int32_t *count, int32_t *index, double *coef, double *beta, TickCounter *ticks);

// The proof row of the node LP (status infeasible after the dual simplex,
// with a basic solution and a factor; or objective limit, with the row
// duals and the objective row at the incumbent's cutoff) as sum a_j x_j <=
// beta, and its rank: 1 + the largest tag of the cuts it uses (1 for model
// rows only). No proof (any other status, no certificate, rows of both
// orientations, an infinite global bound at a dropped column) gives rank 0
// and count 0; a proof using a row of control's node-local cuts or
// implications, or an LP row beyond the model rows that the solve record's
// cut pool does not know, gives rank kProofRankLocal, count 0, beta 0.
// index and value need room for the LP's columns. Statuses: 0,
// ZRVERR_NO_MEMORY, ZRVERR_NULL_POINTER, the error of an LP query or of the
// pool look-up.
int proof_row_from_lp(Environment *env, Problem *problem, Problem *lp, MipControl *control, MipSolveRecord *solve,
                      int32_t *rank, int32_t *count, double *beta, int32_t *index, double *value);
