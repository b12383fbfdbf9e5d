// The layer between the barrier and the sparse Cholesky engine: factor and
// solve the normal matrix M = [A S] Θ [A S]^T.
//
// The engine never sees M as a whole: it pulls the lower part of each column
// through adat_column while it factors, supernode by supernode, and asks
// adat_form_cost / adat_form_flops for the work of forming it when it splits
// the work among threads. Dense columns of A stay out of M: either as extra
// rows of a larger quasi-definite matrix (augmented rows, diagonal -1/θ_c),
// or as rank-one terms θ_c a_c a_c^T applied to the finished factor in
// product form (one slot of positions, values p and coefficients β per
// column; the unit factor E = I + sum over a > b of p_qa β_qb e_qa e_qb^T).
// The factored matrix is then L E_1..E_U D E_U^T..E_1^T L^T.
//
// Callers: the driver and the starting point (symbolic analysis), the main
// loop (factorization), the main loop, refinement, corrector and starting
// point (solves); the factorization of Q and the conic code use
// bar_factor_context_run with their own column sources.
#pragma once
#include <cstdint>

#include "barrier/interior/barrier_records.h"

// Engine callbacks. adat_column adds the lower part (positions >= c) of
// column c of M, factor numbering, into x; it only adds and writes nothing
// else. It runs concurrently on the engine's threads and reads shared data
// only.
void adat_column(FactorContext *ctx, int32_t c, double *x, TickCounter *ticks);
// Per-row cost of forming M row by row: the j-th entry of a column with len
// entries adds 2 (len - j) to the cost of its row (columns with a nonzero
// flag skipped; flags may be null).
void adat_form_cost(const BarrierLp *lp, double *cost, const int32_t *flags, TickCounter *ticks);
// The total: sum over the unflagged columns of len (len + 1).
double adat_form_flops(const BarrierLp *lp, const int32_t *flags, TickCounter *ticks);

// Columns of M formed ahead of a factorization: column c (c < dim) holds
// positions c .. span-1 in a packed triangle (span is at least dim and at
// least the rows of A, the positions adat_column may touch).
struct FormedColumns {
  double *packed;
  int32_t dim;
  int32_t span;
};
inline double *formed_column(const FormedColumns *fc, int32_t c) {
  const int64_t cc = c;
  return fc->packed + cc * fc->span - cc * (cc - 1) / 2 - cc;
}
// Forms every column of M on `threads` tasks of the environment's team (on
// the calling thread without a team) into *out, allocated here; the values
// are those adat_column computes, to the bit, on any thread count. Returns
// 0 or 1001 when the triangle cannot be had (out then holds nothing).
int adat_form_ahead(Environment *env, BarrierWork *work, int32_t threads, FormedColumns *out);
void adat_formed_free(FormedColumns *out);
// Whether bar_factor_normal forms M ahead on the team: the factorization
// runs on one thread, the forming pays for a team section, and the packed
// triangle is small next to the forming work.
bool adat_form_ahead_worth(const BarrierWork *work);

// Factors M and applies the product-form dense updates; 0 or a status.
int bar_factor_normal(Environment *env, BarrierWork *work);
// Resets the pivot statistics of the context's factor and runs the numeric
// factorization when its order is positive (the update slots are untouched).
int bar_factor_context_run(FactorContext *ctx, TickCounter *ticks);

// out = M^-1 rhs over dim entries, then zeros up to m; rhs unchanged. out and
// rhs are distinct arrays of at least max(dim, m) doubles.
int bar_solve_normal(Environment *env, BarrierWork *work, double *out, const double *rhs);
// The same; *flag 1 on entry becomes 2 when a zero pivot meets a right-hand
// side component that is not negligible (an inconsistent system). Any other
// flag value disables the test.
int bar_solve_normal_check(Environment *env, BarrierWork *work, double *out, const double *rhs, int *flag);
// Two systems in one pass.
int bar_solve_normal2(Environment *env, BarrierWork *work, double *out1, const double *rhs1, double *out2,
                      const double *rhs2);

// In place: L^-1 then E_1^-1 .. E_U^-1 (lower); E_U^-T .. E_1^-T then L^-T
// (upper). Statuses of the engine's solves.
int bar_solve_lower(CholeskyFactor *f, double *v, TickCounter *ticks);
int bar_solve_lower2(CholeskyFactor *f, double *v1, double *v2, TickCounter *ticks);
int bar_solve_upper(CholeskyFactor *f, double *v, TickCounter *ticks);
int bar_solve_upper2(CholeskyFactor *f, double *v1, double *v2, TickCounter *ticks);

// Starts the engine's symbolic analysis of M (print: the engine prints its
// summary when the display level asks for it).
int bar_symbolic_normal(Environment *env, BarrierWork *work, int print);

// Product-form update by x a_c a_c^T (scratch: m + e doubles); 0, the
// forward-solve status or 1001.
int bar_update_column(Environment *env, BarrierWork *work, int32_t c, double *scratch, double x);
// Product-form update by x v v^T (v is overwritten).
int bar_update_vector(BarrierWork *work, double *v, TickCounter *ticks, double x);
// The two conic updates of column c.
int bar_update_cone_column(Environment *env, BarrierWork *work, int32_t c);

// E^-1 and E^-T of one product-form slot, in place.
void bar_pf_forward(int32_t k, const int32_t *pos, const double *p, const double *beta, double *v,
                    TickCounter *ticks);
void bar_pf_backward(int32_t k, const int32_t *pos, const double *p, const double *beta, double *v,
                     TickCounter *ticks);
