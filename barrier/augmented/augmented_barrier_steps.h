// The steps of the augmented-system barrier loop (barrier/augmented/augmented_barrier_loop.cpp): its
// records, the row-wise copy of A, the starting point, residuals, measures,
// the termination test, complementarity right-hand sides, step lengths and
// centrality corrections; plus the link's helpers (barrier/augmented/indefinite_solver_link.cpp).
// Arrays of n + m hold the columns (range columns included) first, then one
// slack per row; rows owning a range column are 'E' during the run.
#pragma once
#include <cstdint>

#include "barrier/augmented/augmented_factor.h"
#include "model/problem.h"

// Bounds beyond 1e20 in magnitude are infinite.
inline bool aug_lb_finite(double v) { return v > -1e20; }
inline bool aug_ub_finite(double v) { return v < 1e20; }
// Slack sign of a row: +1 'L', -1 'G', 0 'E' (no slack pair).
inline double aug_row_sign(const LpData *d, int32_t r) {
  char c = d->sense ? d->sense[r] : 'E';
  return c == 'L' ? 1.0 : c == 'G' ? -1.0 : 0.0;
}

// Outcome codes of the termination test besides the barrier statuses.
enum : int {
  AUG_FIRST_ORDER_OPTIMAL = 24,  // converged
  AUG_NUMERIC_TROUBLE = 42,      // the iterate blew up (the loop reports 6)
};

// One zeroed block holds the iterate and the work vectors; then quad_mask and
// row_start. 0 or 1001 (size overflow included).
int augsys_work_create(AugIterate *it, AugWork *work, int32_t m, int32_t n, TickCounter *tc);
// Frees what augsys_work_create and augsys_row_copy made; safe on cleared records.
void augsys_work_free(AugIterate *it, AugWork *work);
int augsys_row_copy(const Problem *lp, AugWork *work, TickCounter *tc);
void augsys_set_slack_row_sense(Problem *lp, char sense, TickCounter *tc);
int augsys_start_point(Environment *env, Problem *lp, AugIterate *it, AugWork *work, AugSystemFactor *factor);
void augsys_residuals(const Problem *lp, AugIterate *it, AugWork *work, TickCounter *tc);
double augsys_compl_at_step(const Problem *lp, const AugIterate *it, const AugWork *work, TickCounter *tc,
                            double ap, double ad);
void augsys_measures(const Problem *lp, const AugIterate *it, AugWork *work, int32_t *pfeas, int32_t *dfeas,
                     TickCounter *tc);
int augsys_termination(Environment *env, Problem *lp, AugIterate *it, AugWork *work, int64_t k, int32_t pfeas,
                       int32_t dfeas, TickCounter *tc);
void augsys_compl_rhs(const Problem *lp, const AugIterate *it, AugWork *work, int corrector, TickCounter *tc,
                      double mu);
void augsys_step_length(Environment *env, const Problem *lp, const AugIterate *it, AugWork *work);
int64_t augsys_central_correction(Environment *env, const Problem *lp, const AugIterate *it, AugWork *work,
                                  TickCounter *tc, double mu);
// diag -= col_reg on the quad_mask columns, += row_reg on the 'E' rows.
void augsys_regularize_diag(Environment *env, const Problem *lp, AugWork *work, double col_reg, double row_reg);

// The loop's own steps (barrier/augmented/augmented_barrier_loop.cpp).
int augsys_diagonal(Environment *env, const Problem *lp, const AugIterate *it, AugWork *work);
int augsys_solve_direction(Environment *env, Problem *lp, AugIterate *it, AugWork *work, AugSystemFactor *factor,
                           int corrector);
int augsys_indef_maybe_create(Environment *env, Problem *lp, AugWork *work, AugSystemFactor *factor, int with_q);
