// An unbounded root LP meets the user's lazy-constraint (or cut) callback.
//
// The callback may hold rows the model lacks that bound the LP. It is shown
// the LP's unbounded direction (where-from 116; the ray scaled so that its
// largest entry is 1e20 in absolute value) and the rows it adds go on the
// root LP, which is solved again; this repeats while the LP stays unbounded
// and the callback adds rows. Only when the callback adds nothing is the
// model's unboundedness left for the root's verdict.
#pragma once
#include <cstdint>

struct Environment;
struct MipSolveRecord;
struct Problem;

// The root LP of work (its node LP), left unbounded by the root relaxation.
// user: the problem the optimizer was given. The model's lazy rows the ray
// (scaled to largest entry 1e20) breaks, and the rows a cut or
// lazy-constraint callback adds for it, go on the LP, which is solved
// again, as long as it stays unbounded and rows come. Nothing happens
// without lazy rows or such a callback, or when the LP has no ray. *lp_code receives
// the LP's solution status after the last solve, *objective its objective
// (minimisation form) and *iterations grows by the re-solves' iterations.
// 0, or the status of the callback, the row transfer or the LP solve.
int mip_lazy_unbounded_root(Environment *env, Problem *user, Problem *work, MipSolveRecord *solve, int32_t *lp_code,
                            double *objective, int64_t *iterations);
