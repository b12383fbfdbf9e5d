// The MIP presolve of a cone form (mip/search/cone_branch_and_cut.h). The
// reductions run on the form's linear part, a copy without its quadratic
// constraints in which every column of a cone is protected, so that it stays
// a column of its own; the run has the primal reductions only (a dual
// argument sees the rows but not the cones, and may remove the points the
// cones allow) and no non-linear ones. The cones are then put back onto the
// reduced columns. A presolve that moved a cone column all the same (fixed,
// substituted, shifted or scaled it) is dropped, and the form is searched as
// it is.
#pragma once

#include "runtime/core.h"

struct Problem;

struct ConeFormPresolve {
  Problem *linear = nullptr;   // the form without its cones, holding the presolve record
  Problem *reduced = nullptr;  // the reduced problem with the cones on its columns: the problem to search
  int32_t form_cols = 0;       // columns of the form
};

// Presolves form (a cone form with its types). 0 with out->reduced set, or
// 0 with nothing set (presolve off, nothing reduced, or a reduction the
// cones cannot follow: the form is searched itself); *infeasible is set
// when presolve proved the form's rows and bounds without an integral
// point. An error status otherwise (1001). out is released by
// cone_form_presolve_free on every path.
int cone_form_presolve(Environment *env, Problem *form, ConeFormPresolve *out, bool *infeasible);

// A point of out->reduced carried to the form's columns (form_cols values).
int cone_form_uncrush(Environment *env, ConeFormPresolve *pre, const double *reduced_x, double *form_x);

void cone_form_presolve_free(Environment *env, ConeFormPresolve *pre);
