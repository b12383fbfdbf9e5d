// What the solution queries and statistics read of the optimizers and model
// extensions above this layer. The MIP's incumbent, general constraints and
// indicators are asked of the records their owners attach to the problem
// (model/mipparts.h); the solution pool is read through the operations its
// owner installs (solution/poolops.h); the condition statistics of the MIP's
// sampled bases are asked of its record, and their report is a hook. The
// quadratic queries are in solution/quadqueries.h.
#pragma once
#include "model/mipparts.h"
#include "model/problem.h"
#include "solution/poolops.h"

// What mip_kappa_quality asks of the MIP's record (model/attached.h): the
// MIP counted the condition of its bases; answer: RecordKappa, the largest
// sampled condition number, the fractions of stable, suspicious, unstable
// and ill-posed bases, and the attention level.
extern const RecordQuestion kAskKappa;
struct RecordKappa {
  double values[6];
};

// Largest sampled condition number, fractions of stable, suspicious,
// unstable and ill-posed bases, attention level: 3003 for a problem that is
// not mixed-integer, 1269 when nothing was sampled (all outputs 0).
int mip_kappa_quality(Environment *env, Problem *lp, double *maximum, double *stable, double *suspicious,
                      double *unstable, double *illposed, double *attention);
// Prints the condition summary of the MIP's sampled bases on the results
// channel (nothing when none was sampled): the MIP installs the printer as
// mip_kappa_report_hook; while it is unset nothing was sampled.
extern void (*mip_kappa_report_hook)(Environment *env, Problem *lp);
void mip_kappa_report(Environment *env, Problem *lp);
