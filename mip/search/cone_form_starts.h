// The MIP starts of a MIQCP carried to the problem its cone form search runs
// on (mip/search/cone_branch_and_cut.h). The form has more columns than the
// model (those of the conversion), which a start of the model does not
// give, and its node problems hold no cones, so a start cannot be
// completed there. A start that gives every integer column of the model is
// completed on the form itself instead: its integers fixed, the form's QCP
// solved by the barrier. The solution (carried into the reduced columns when
// the form was presolved) is a complete start of the searched problem,
// under the model's name for it, whose check there is that of any start.
// Starts that leave integers out are not carried.
#pragma once
#include <cstdint>


#include "runtime/core.h"

struct Problem;
struct ConeFormCompletion;

// lp: the model; completion: the completion of points on the searched
// problem search (null when the conversion could not be made again).
// Nothing unless ZRV_PARAM_ADVIND is on and lp holds starts. A limit
// reached by a barrier solve ends the carrying. 0 or an error status.
int cone_form_carry_starts(Environment *env, Problem *lp, ConeFormCompletion *completion, Problem *search);
