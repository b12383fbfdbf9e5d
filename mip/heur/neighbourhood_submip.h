// The common back end of the neighbourhood searches: the caller describes a
// neighbourhood by a lower and an upper bound per column of the MIP; the
// bounds are clipped to the node's working bounds, the sub-MIP is built on a
// child environment tuned for a short search and solved in passes that stop
// at each new solution; a good enough sub-MIP solution is carried back into
// the working LP (integer columns fixed, set and indicator consequences
// applied), the LP is solved again and an integral result is offered as
// incumbent. The MIP's indicator table goes along (mip/heur/
// submip_indicators.h): the fixings it implies tighten the neighbourhood,
// its open entries become the sub-MIP's own table, and an entry a returned
// point switches on bounds its target in the working LP. The outcome code
// tells the caller how the search ended, so that an adaptive neighbourhood
// can grow or shrink.
#pragma once

#include <cstdint>

struct HeurContext;
struct SubmipIndicators;

// The kind of neighbourhood (the sub-MIP settings and the cutoff depend on
// it).
enum HeurSubmipKind : int32_t {
  HEUR_SUBMIP_RINS = 0,               // LP and incumbent agree
  HEUR_SUBMIP_RANDOM_FIXING = 1,      // a random share fixed at the incumbent
  HEUR_SUBMIP_INTEGRAL_LP = 2,        // integral LP values fixed
  HEUR_SUBMIP_START_COMPLETION = 3,   // the free part of a MIP start
  HEUR_SUBMIP_START_REPAIR = 4,       // RINS against a MIP start
  HEUR_SUBMIP_NODE_FIXINGS = 5,       // what the working LP fixed
  HEUR_SUBMIP_HISTORY_CROSSOVER = 6,  // incumbent-history crossover
  HEUR_SUBMIP_SOLUTION_CROSSOVER = 7, // solution crossover
  HEUR_SUBMIP_OPTIMAL_FACE = 8,       // reduced costs and duals, no objective
};

// How a sub-MIP solve ended.
enum HeurSubmipOutcome : int32_t {
  HEUR_SUBMIP_NOT_RUN = 0,        // an error ended the call
  HEUR_SUBMIP_IMPROVED = 1,       // a new incumbent (the search was not complete)
  HEUR_SUBMIP_COMPLETE = 2,       // the sub-MIP was searched completely (101, 102)
  HEUR_SUBMIP_INFEASIBLE = 3,     // the sub-MIP is infeasible (103)
  HEUR_SUBMIP_BOUNDS_INFEASIBLE = 4,  // clipped bounds or the builder infeasible, or 119
  HEUR_SUBMIP_LIMIT = 5,          // a limit ended it without a new incumbent
  HEUR_SUBMIP_TOO_LARGE = 6,      // more columns than the column limit
};

// One request.
struct HeurSubmipRequest {
  int32_t kind;          // HeurSubmipKind
  int32_t column_limit;  // the sub-MIP's column limit (2100000000: none)
  double *lower;         // per MIP column, clipped in place to the working bounds
  double *upper;
  const char *sense;     // the sub-MIP's row senses (the working LP's rows) or null
  double *solution;      // out, may be null: the sub-MIP's values of the integer columns
  // The MIP problem's single-column indicator constraints, or null when
  // the problem keeps no such record: a sub-MIP solution that switches an
  // indicator on carries its bound into the working LP.
  const SubmipIndicators *indicators = nullptr;
};

// Solves the neighbourhood of req on the context's working LP. Returns 0 or
// an error status (the child environment and the sub-problem are freed on
// every path; 9034 from the sub-MIP, of either sign, is returned). Outputs
// (each may be null): found 1 when an incumbent was installed; objective
// the new incumbent's value, else the sub-MIP incumbent's (times the
// objective sense), else the working LP's optimal objective when no
// sub-problem was built, else 1e75; submip_status the last sub-MIP status
// (-1 before any solve, 103 for infeasible clipped bounds, 101 when no
// sub-problem had to be built); outcome a HeurSubmipOutcome. The working
// LP keeps the last transfer's bounds: the caller restores the node.
int heur_submip_solve(const HeurContext *ctx, HeurSubmipRequest *req, int32_t *found, double *objective,
                      int32_t *submip_status, int32_t *outcome);

// The value an integer column of the working LP is fixed at from a
// sub-MIP value x: rounded to the nearest integer and kept within the
// node's bounds [lb, ub]; the completion of a MIP start takes x as it is.
double heur_submip_fix_value(int32_t kind, double x, double lb, double ub);

// The cutoff a sub-MIP pass of this kind runs with (1e75: none): the
// heuristic cutoff of the search, with an incumbent at most its objective
// lowered by the larger of abs_gap and a relative step; random fixing
// takes the incumbent's objective itself, the solution crossover and the
// optimal face run without cutoff.
double heur_submip_cutoff(const HeurContext *ctx, int32_t kind, double abs_gap);
