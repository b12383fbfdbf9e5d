// The quadratic simplex run on the KKT problem of a QP (qp/qpkkt.h):
// complementary pivoting from a complementary basis in which every row dual
// is basic and, for each primal variable (column or row slack), exactly one
// of it and its reduced cost is basic. The start is a vertex of the QP's
// constraints found by the LP simplex on the QP without Q; each iteration
// enters a primal variable whose reduced cost has the wrong sign and moves it
// until its reduced cost reaches zero or a basic primal variable reaches a
// bound. In the second case the pair stays broken: the reduced cost of the
// variable that left enters next, until the pair is whole again.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Problem;
struct Stopwatch;

// Runs the method on kkt, the KKT problem of lp (lp may be null: then only
// the KKT problem's solution record is written). The result is 0 or an error
// (1001, 1256 for a singular basis, a failure of the start's LP); the outcome
// is the solution status of kkt and, with lp, of lp, whose solution record
// then holds x, the slacks, the row duals and the reduced costs.
int qp_simplex_loop(Environment *env, Problem *lp, Problem *kkt, int64_t itcnt, int64_t phase1, int64_t third,
                    Stopwatch *sw, double *markowitz, int aborted, int method, int network_start, int extended);
