// Polishing a candidate of a MIP with a linearised quadratic objective: its
// auxiliary columns are put on their products, then the QP companion, with
// the integer columns fixed at the candidate's values and the others at the
// node's bounds, is solved for a better point with the same integer part.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct IncumbentState;
struct Problem;
struct SolutionPool;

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

// Offers the model point of a node LP point x (node's columns; node carries
// the record) to incumbent through mip_problem, the problem the search runs
// on: x with its auxiliary columns put on their products, and with polish
// the QP companion's first-order point over node's box started from it.
// Each is checked on mip_problem and valued by its objective. *found is 1
// when one was taken. 0, 1001 or a status of the check or the companion.
int quadaux_offer_point(Environment *env, Problem *node, Problem *mip_problem, const char *ctype, const double *x,
                        IncumbentState *incumbent, SolutionPool *pool, int32_t thread, bool polish,
                        int32_t *found);
