// The global search of a non-convex QP over a box (continuous columns with
// finite bounds, no rows) by branching on the complementarity of its
// first-order conditions. Every global optimum of such a QP is a KKT point:
// with g = Qx + c (in the minimisation form), g = lam - mu, lam, mu >= 0,
// lam_j (x_j - l_j) = 0 and mu_j (u_j - x_j) = 0. At such a point
// x'Qx = x'(lam - mu) - c'x = l'lam - u'mu - c'x, so the objective equals
// the linear function (c'x + l'lam - u'mu) / 2. The LP of these conditions
// without complementarity, with the multipliers bounded by the range of g
// over the box, bounds the optimum from below; branching sets one side of a
// violated pair to 0 until the LP point is complementary, where the LP value
// is the objective at x. Every LP point x lies in the box and, improved by
// coordinate steps, is offered to the incumbent.
#pragma once
#include <cstdint>
#include <vector>

#include "runtime/core.h"

struct Problem;
struct Stopwatch;

// Q of a problem by columns (both triangles) in user units.
struct MiqpQ {
  std::vector<int64_t> beg;
  std::vector<int32_t> ind;
  std::vector<double> val;
};

// Reads Q of lp: the status of the query (its vectors throw when memory
// fails; the search entry answers 1001).
int miqp_read_q(Environment *env, Problem *lp, MiqpQ *q);

// Whether lp has the shape this search takes: no rows, every column
// continuous with finite bounds below 1e10 in magnitude.
bool miqp_kkt_search_takes(const Problem *lp);

// Runs the search on lp (whose solve record and incumbent are set up) with
// Q read into q, and settles the run's status (miqp_settle).
int miqp_kkt_search(Environment *env, Problem *lp, const MiqpQ &q, const Stopwatch *total);

