// The priority infeasibility finder the conflict refiner calls: finds an
// irreducible infeasible subsystem of the linear rows and column bounds of a
// problem in one solve of a homogenised model "iislp". Every candidate row
// side and bound becomes a row (expression) <= 0 whose right-hand side sits
// in a column t in [0, 1] that the objective pushes up; t can leave 0 only
// when the candidates are feasible, and the row duals of an optimum with
// t = 0 are an infeasibility proof whose support is the subsystem. In
// priority mode (hidden parameter 1018 = 1) each row side gets an allowance
// that shrinks with the row's priority, cut by ten while the allowances
// alone let t reach 1, so that the proof favours rows of high priority.
//
// Before the model: a single row infeasible within the column bounds can
// decide the candidates alone, and the proof of the problem's last
// infeasible simplex solve can drop every row and bound it does not use. In
// priority mode that proof comes from solving the caller's problem again
// with one allowance column per row (deleted again on every way out),
// shrunk tenfold while the widened problem stays feasible. The members read
// off the model's duals are confirmed infeasible by a fresh solve of their
// row sides and bounds; a proof resting on duals below the member threshold
// lowers the threshold instead of returning a feasible set.
// Statuses of the record (code space IIS_CODES_PRIORITY): 3 both sides or
// bounds, 4 the lower side or bound, 5 the upper one. The record goes to the
// caller, not onto the problem (except when the problem's own record is
// reused).
#pragma once
#include <cstdint>

#include "model/problem.h"

// reuse > 0: the last solve's proof may seed the candidates, and a limit in
// the model solve still returns a partial record (IIS status 2) with its
// code. basis != 0: the problem's basis starts the model solve. single_row
// != 0: the single-row check runs first. priorities: one per row or null.
int iis_find_prioritized(Environment *env, Problem *lp, int *rows, int *cols, int reuse, int basis, int single_row,
                         const int32_t *priorities, IisRecord **out);
