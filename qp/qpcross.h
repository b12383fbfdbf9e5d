// Crossover of the quadratic simplex: from an interior point of a QP (a
// barrier solution, or the primal and dual values of a given start) to a
// complementary basis of its KKT problem (qp/qpkkt.h) whose basic solution
// holds every primal bound, from which the quadratic simplex goes on.
//
// The interior point names, for each primal variable, how far it lies from
// its nearer bound and how large its reduced cost is. Variables far from
// their bounds beside their reduced cost start basic, the others at the
// nearer bound. The basic solution of that choice is the minimizer of the
// QP with the nonbasic variables held at their bounds; when it crosses a
// bound, the point moves from the interior point towards it until the
// first basic variable reaches its bound (a push), that variable leaves
// for its reduced cost, and the choice is solved again. A singular basis
// exchanges the variables its factorization names for their complements.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Problem;

// What a crossover did.
struct QpCrossReport {
  int64_t fixing;          // interior values a bound or zero replaced (primal off its bounds, nonzero reduced costs)
  int64_t primal_pushed;   // primal variables moved onto a bound
  int64_t primal_exchanged;  // primal variables exchanged for their reduced cost after a singular basis
  int64_t dual_pushed;     // nonzero reduced costs of basic variables set to zero
  int64_t dual_exchanged;  // reduced costs exchanged for their primal variable after a singular basis
  int64_t rounds;          // factorizations of a choice
  int32_t aborted;         // the solution status a stop asks for (13 by the LP callback, a limit), else 0
};

// Rounds of pushes before the crossover gives up, and passes over one
// singular basis.
constexpr int32_t kQpCrossMaxRounds = 200;
constexpr int32_t kQpCrossMaxSingularPasses = 30;
// Factorizations a crossover may spend in all, pushes and singular passes
// together, before it gives up for the simplex's own start (on the convex
// QP test set a crossover that succeeds takes at most 31, most take one or
// two; one that fails would go on to the round limit).
constexpr int64_t kQpCrossMaxFactorizations = 40;

// Whether qp has an interior point to cross over from: the primal and dual
// values of a start (ZRVcopystart) or a barrier solution.
bool qp_crossover_has_interior(const Problem *qp);

// The interior point of qp laid out by KKT column: primal columns, slacks
// (from the KKT rows), row duals, and reduced costs from the stationarity
// rows. Fixed primal variables whose bounds the KKT problem holds at [0, 0]
// take 0. v has one entry per KKT column. false without an interior point.
bool qp_interior_to_kkt(const Problem *qp, const Problem *kkt, double *v);

// The gradient c + Qx of the QP's objective at its interior point, one
// entry per QP column (the minimizing direction of the LP over the QP's
// constraints whose optimal face holds the QP's optimum). false without an
// interior point.
bool qp_interior_gradient(const Problem *qp, const Problem *kkt, double *g);

// The status of a start far outside its bounds.
constexpr int kQpCrossSevere = 9022;

// Crossover on kkt, the KKT problem of qp: status receives, for each
// primal variable (KKT columns below the pair count), 1 when basic, else
// its nonbasic status (0 lower, 2 upper, 3 free at zero). 0 with a
// factorable complementary basis whose basic values hold the bounds within
// ZRV_PARAM_EPRHS (or 0 with report->aborted set and no statuses); 1001; or a status the caller answers with its own start
// (1256 singular, 1262 no basis, 9022 an interior point far outside its
// bounds, 9001 no feasible basis within the rounds). With
// ZRV_PARAM_SIMDISPLAY not 0 the report lines are printed; a failure prints
// a warning for a QP that is not a node problem.
int qp_crossover_statuses(Environment *env, Problem *qp, Problem *kkt, int32_t *status, QpCrossReport *report);
