// Polishing a candidate of a MIP with a linearised quadratic objective: its
// auxiliary columns are put on their products, then the QP companion, with
// the integer columns fixed at the candidate's values and the others at the
// node's bounds, is solved for a better point with the same integer part.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Problem;

struct QuadPolishResult {
  double objective;  // in the minimisation form
  int satisfied;     // 1 when the candidate already met every relation
  int improved;      // 1 when the companion's point replaced it
};

// node: the node problem (record, companion, bounds in the user's units);
// ctype: the MIP's column types (null: all continuous); x: the candidate
// over node's columns, corrected in place; objective: the candidate's
// objective value in node's sense. The companion's solve takes only an
// optimal or first-order point (status 1 or 24) that is strictly better;
// its bounds are put back afterwards. 0 or a status of reading or changing
// the companion (a failed solve is not one: the corrected candidate stands).
int quadaux_polish_incumbent(Environment *env, Problem *node, const char *ctype, double *x, double objective,
                             QuadPolishResult *out);
