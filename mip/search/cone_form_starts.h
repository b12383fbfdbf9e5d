// The MIP starts of a MIQCP carried to the problem its cone form search runs
// on (mip/search/cone_branch_and_cut.h). The form has more columns than the
// model (those of the conversion), which a start of the model does not
// give, and a sub-MIP of its node problems would not hold the cones, so a
// start cannot be completed there. A start that gives every integer column
// of the model is completed on the form itself instead
// (mip/search/cone_form_repair.h): its integers fixed, the form's QCP
// solved by the barrier. The solution (carried into the reduced columns when
// the form was presolved) is a complete start of the searched problem,
// under the model's name for it, whose check there is that of any start.
// A start that leaves integers out is completed first, at the levels
// that complete one (the repair and sub-MIP levels): the model is searched
// with the integers it gives fixed, within the sub-MIP node limit, and the
// integers of the point found are completed as above.
#pragma once
#include <cstdint>


#include "runtime/core.h"

struct Problem;
struct ConeFormCompletion;
struct Stopwatch;

// lp: the model; completion: the completion of points on the searched
// problem search (null when the conversion could not be made again); total:
// the run's stopwatch (or null), against whose limits a completing search
// counts. Nothing unless ZRV_PARAM_ADVIND is on and lp holds starts. A
// limit reached by a barrier solve ends the carrying. 0 or an error status.
int cone_form_carry_starts(Environment *env, Problem *lp, ConeFormCompletion *completion, Problem *search,
                           const Stopwatch *total);
