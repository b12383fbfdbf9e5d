// Root bounds of the columns of a linearised quadratic objective.
//
// Run once at the root, before the node problem's bounds are loaded into the
// node LP: bounds of the original columns in quadratic terms are computed by
// LP over the node problem's rows (each column minimised and maximised with
// a zero objective elsewhere), and from them the upper bounds of the squares'
// auxiliary columns; integer columns get rounded bounds. A relaxation that
// cannot be bounded is classified instead.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Problem;

// Outcomes of the root bounding.
enum MipQuadRootOutcome : int {
  MIPQUAD_ROOT_BOUNDED = 0,
  MIPQUAD_ROOT_INFEASIBLE = 103,   // "integer infeasible"
  MIPQUAD_ROOT_UNBOUNDED = 118,    // "integer unbounded": a ray of improving curvature
  MIPQUAD_ROOT_RELAXATION_UNBOUNDED = 133,  // "constructed relaxation is unbounded"
};

// Bounds node (a problem with a record and a QP companion) in lo and up
// (one entry per column of node, read and written). ctype: the MIP's column
// types, or null. The work runs on a clone in a child environment; the
// caller's parameters are never changed. Returns 0, 1001, a solver's or the
// propagation's status, or a termination code of the caller's limits, each
// with *outcome 0; otherwise *outcome is one of MipQuadRootOutcome. Bounds
// already written stay.
int mipquad_root_bounds(Environment *env, Problem *node, double *lo, double *up, int *outcome, const char *ctype);
