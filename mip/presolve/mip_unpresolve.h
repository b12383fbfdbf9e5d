// The MIP result of a presolved problem carried back to the problem the user
// optimizes, once the search on the reduced problem is over (unpresolve mode
// 2, reached through the MIP's entry in the presolve module table).
//
// The reduced problem's incumbent, when it holds a current vector, is mapped
// to the original columns and offered to the original problem's incumbent;
// the reduced run's statistics go with it. When presolve eliminated the
// whole problem, the point presolve fixed is the solution: it must hold
// every lazy constraint and beat the stored cutoff, and the original's
// solve record gets the figures of a run settled at the root.
#pragma once

struct Environment;
struct Problem;

// lp is the original problem, holding the presolve record. 0 (also when the
// reduced problem holds no current incumbent: only its statistics come
// over); 1117 when the point of an eliminated problem breaks a lazy
// constraint ("Infeasibile due to lazy constraint %lld: %g %c= 0." on the
// results channel, under hidden parameter 1043 and not for a derived
// problem) or does not beat the cutoff, unless the original problem holds
// an incumbent already (then 0, nothing offered); 1001 (after the message of
// 1110 on the error channel, not for a derived problem) when the vectors
// cannot be allocated; 1103 without a presolve record; the status of a
// failing service otherwise.
int mippre_unpresolve_mip(Environment *env, Problem *lp);
