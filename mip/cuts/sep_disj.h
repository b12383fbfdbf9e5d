// Separator "disjunctive": cuts valid for both sides of a split on a
// fractional integer column of the node LP, from the optimal bases of the
// two branch LPs.
//
// Once per call the node LP is written in standard form (every row an
// equation, a slack column per inequality row, a ranged row an equation over
// its range column, all in the model's space: the node point, the split
// values and the cut share it) into a private problem "disjd", which starts
// every branch from the node's optimal basis. The candidates are the
// fractional basic integer columns of the control record, best tableau
// penalties first (at most 100). For each, the down branch [fl - 1, fl] and
// the up branch [ce, ce + 1] are solved by the dual simplex (x̄ lies in the
// node polytope with fl < x̄_p < ce, so a branch restricted to that width is
// infeasible only when the whole side is); an infeasible branch, or a
// penalty that reaches the gap to the cutoff, moves the column's root bound
// past it instead. The first candidate, and the second and third unless they
// are binary, minimise the node objective; the others the movement of the
// nonbasic columns that push the column towards the cheaper side. The cut
// itself is derived by disjcut.h.
//
// Settings: MIPDISPLAY, EPINT and EPOPT, read once per run. Each call runs
// the branches with the final solution check off (in a run scope) and with
// the optimality tolerance max(1e-9, 0.01 EPOPT) as the problem's own cap;
// the user's parameters never change.
//
// Runs at the root (the root loop's disjunctive rounds at DISJCUTS 3).
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct CutPoolSet;
struct MipControl;
struct MipSolveRecord;
struct Problem;

struct DisjSettings {
  int32_t display;  // ZRV_PARAM_MIPDISPLAY
  double epint;     // ZRV_PARAM_EPINT
  double epopt;     // ZRV_PARAM_EPOPT
};
void disj_settings_read(Environment *env, DisjSettings *out);

// One call of the separator.
struct DisjCall {
  Environment *env;
  Problem *mip_problem;  // its column types decide integer and binary columns
  Problem *lp;           // the node LP, optimal with a basis
  MipControl *control;   // its candidate list describes lp's solution
  MipSolveRecord *solve;
  CutPoolSet *set;
  int32_t thread;
  int32_t cut_limit;
  int64_t nonzero_limit;
  const DisjSettings *settings;
};

// Finds cuts: 0, ZRVERR_NO_MEMORY, a termination status (108, 132, 114, 113 with an
// incumbent, 9034), the negated status of a basis or solution query or the
// status of a failing edit. *cuts (pool cuts and root-bound moves) and
// *nonzeros are written on every return.
int disj_cuts_separate(const DisjCall *call, int32_t *cuts, int64_t *nonzeros);

// The branch LPs' optimality tolerance for a given EPOPT: 0.01 EPOPT, at
// least 1e-9, when EPOPT is above 1e-9; else EPOPT.
double disj_branch_opt_tol(double epopt);
