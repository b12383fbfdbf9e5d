// The cut generators of the kernel that derive one cut from one prepared
// base row: complemented mixed-integer rounding (code 3), Gomory
// mixed-integer over the column lattice (code 4), strong Chvátal-Gomory
// (code 5) and lifted flow cover (code 6).
//
// Contract shared by all four: the output row is cleared first; the
// generator asks the kernel for its family's work arrays (ZRVERR_NO_MEMORY when they
// cannot be had, no cut); it reads the base row  sum a_j x_j <= beta  (the
// Gomory generator: = beta) over structural and slack columns and never
// changes it; a cut is produced only when it passes the finishing sequence
// below, else the output row is left empty; every status but ZRVERR_NO_MEMORY is 0,
// with or without a cut; nothing is printed. The link array of the kernel
// may serve as a position map during a derivation (marks below -1); every
// mark is back at -1 before the generator returns.
//
// The bounds this family treats as infinite: lb <= -1e7 or ub >= 1e7.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct CutRow;
struct CutKernelWork;

// How the finishing sequence treats a cut whose coefficient range
// amax / amin exceeds its limit.
enum class CutDynamism : int32_t {
  DropSmall,  // coefficients below amax / limit go to rhs at their bounds; an infinite bound rejects
  Reject,     // the cut is rejected
  None,       // no test
};

// The finishing differences of one generator, as data.
struct CutFinishRule {
  CutDynamism dynamism;
  double limit_untagged;  // limit for a base row of tag 0
  double limit_tagged;    // limit for a base row of non-zero tag
  int32_t scale_to_one;   // 1: the cut is scaled to largest magnitude 1 and reports U, not amax U
};

// The finishing rules of the four generators.
extern const CutFinishRule kFinishCmir;         // drop small above 1e6
extern const CutFinishRule kFinishGomory;       // reject above 1e4 / 1e8, scale to 1
extern const CutFinishRule kFinishStrongCg;     // drop small above 1e4 / 1e8
extern const CutFinishRule kFinishFlowCover;    // no dynamism test

// The end of every derivation, on the cut assembled over the working
// columns (slack columns allowed):
//   1. tag raised to at least the base row's tag + 1; slack columns replaced
//      by their rows;
//   2. an empty cut with rhs < -1e-6 proves the node infeasible and becomes a
//      contradiction row; any other empty cut is no cut;
//   3. the dynamism rule;
//   4. contributions |a| (ub - lb) < 1e-6 go to rhs, rhs snapped or raised to
//      an integer within 1e-6;
//   5. U = (a.x - rhs) / amax must satisfy U >= nu and U >= -nu * nnz (a
//      negative nu asks |nu| per non-zero, a positive one nu in total);
//   6. scaled to largest magnitude 1 when the rule says so.
// Returns 1 with *violation set (amax U, or U when scaled) when the cut is
// kept, 0 with the cut cleared and *violation 0 when it is rejected.
int cutgen_finish(CutKernelWork *kernel, int32_t base_tag, CutRow *cut, const double *x, double nu,
                  const CutFinishRule *rule, double *violation, TickCounter *ticks);

// The end of a cover derivation (the knapsack and GUB cover generators):
// tag raised to the base row's tag + 1, slack columns replaced by their
// rows, an empty cut kept only as the contradiction row (rhs < -1e-6),
// contributions |a| (ub - lb) < 1e-6 dropped when drop_narrow asks for it,
// and the cut kept when its violation at x reaches |tol|. Returns 1 with
// *violation set when kept, 0 with the cut cleared otherwise.
int cutgen_finish_cover(CutKernelWork *kernel, int32_t base_tag, CutRow *cut, const double *x, double tol,
                        bool drop_narrow, double *violation, TickCounter *ticks);

// Complemented MIR: bound ratio r, minimum fractionality phi, minimum
// violation nu. *delta gets the divisor once the divisor search succeeds
// (also when finishing then rejects the cut); *violation a.x - rhs of a
// kept cut.
int cutgen_cmir(CutKernelWork *kernel, const CutRow *base, const double *x, CutRow *cut, double *delta,
                double *violation, TickCounter *ticks, double r, double phi, double nu);
// Gomory mixed-integer over the kernel's lattice. r: statuses of the
// columns (a basic binary is not used for variable-upper-bound
// substitution); s: statuses that dictate each non-basic column's bound
// (either may be null). The returned cut has largest magnitude 1.
int cutgen_gomory(CutKernelWork *kernel, const CutRow *base, const double *x, const int32_t *r, const int32_t *s,
                  CutRow *cut, double phi, double nu, double *violation, TickCounter *ticks);
// Strong Chvátal-Gomory with bound ratio r.
int cutgen_strong_cg(CutKernelWork *kernel, const CutRow *base, const double *x, CutRow *cut, double *violation,
                     TickCounter *ticks, double r, double phi, double nu);
// Lifted simple generalized flow cover of the single-node flow set the
// base row describes.
int cutgen_flow_cover(CutKernelWork *kernel, const CutRow *base, const double *x, CutRow *cut, double *violation,
                      TickCounter *ticks, double nu);
// The superadditive lifting function of the flow cover: *value = -g(a) for
// the cumulative capacities cum[0..r-1] (M_1..M_r), rho[0..r-1] (rho_1..
// rho_r), threshold big_m and excess lambda.
void flowcover_lift_value(double *value, const double *cum, const double *rho, int32_t r, TickCounter *ticks,
                          double a, double big_m, double lambda);
