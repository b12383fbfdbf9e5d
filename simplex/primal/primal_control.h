// Primal pricing control and the primal iteration logs.
//
// With pricing kind 0 the primal simplex picks its pricing rule itself: it
// starts with partial pricing and moves to devex or steepest edge when its
// own work measurements say the better rule pays for itself. This module
// holds that automatic switch, the restart entry the primal main loop runs
// before its first iteration and after every return to the iterations
// (refactorization when due, basic values, phase, switch), the sampling of
// the solve work that feeds the decision, and the display-1 and display-2
// iteration lines.
//
// Callers: the primal main loop (restart, switch, logs), the primal pivot
// (FTRAN samples), the devex and steepest-edge modules (pivot-row and BTRAN
// samples), the batch pivots and the progress monitor (restart).
#pragma once
#include "simplex/common/records.h"

// Factors the current basis with the simplex state's Markowitz and
// singularity tolerances: 0, 9002 (a singular basis was repaired) or an error.
int primal_factor_basis(Problem *lp);
// Refactors when the basis has no valid factorization, recomputes the basic
// values, decides the phase quietly and applies the automatic switch. 0 or
// the factorization's error (a repaired singular basis counts as success).
int primal_restart(Environment *env, Problem *lp);
// The automatic pricing switch; acts only while the pricing kind is 0. 1 when
// the pricing object changed and the partial-pricing object is gone, else 0.
int primal_pricing_switch(Environment *env, Problem *lp);

// 1 when this iteration's solve work is measured (every 23rd iteration with
// a steepest-edge object, every 101st with a devex object, and only when the
// run started with pricing kind 0).
int primal_sample_iteration(Problem *lp);
void primal_record_row_work(Problem *lp, int64_t work, int32_t row_length);
void primal_record_ftran_work(Problem *lp, int64_t work);
void primal_record_btran_work(Problem *lp, int64_t work, int64_t second);

// Display-1 line (after a refactorization or a phase change) and display-2
// line (every iteration), on the results channel.
void primal_log_iteration(Environment *env, Problem *lp);
void primal_log_iteration_detail(Environment *env, Problem *lp);
