// The switch of the presolve of quadratic constraints.
#pragma once

// True when ZARNO_QCP_PRESOLVE_CONES is "yes": the barrier's presolve turns
// quadratic constraints into cones inside its working problem and reduces
// it, instead of building the reduced problem in cone form at once (primal
// values only on the way back).
bool qcp_cones_in_presolve();
