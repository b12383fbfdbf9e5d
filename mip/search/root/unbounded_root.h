// An unbounded root LP meets the lazy constraints, the user cuts and the
// user's lazy-constraint (or cut) callback.
//
// They may hold rows the LP lacks that bound it. The LP's unbounded
// direction (scaled to largest entry 1e20) is separated against the pools and shown to the
// callback (where-from 116), and the rows found go on the root LP, which is
// solved again; this repeats while the LP stays unbounded and rows come
// (lazy_separate_unbounded_root). Only when nothing comes is the model's
// unboundedness left for the root's verdict.
#pragma once
#include <cstdint>

struct Environment;
struct MipSolveRecord;
struct Problem;

// The root LP of work (its node LP), left unbounded by the root relaxation.
// user: the problem the optimizer was given. The lazy cuts and user cuts the
// ray breaks, and the rows a cut or lazy-constraint callback adds for it, go
// on the LP, which is solved again, as long as it stays unbounded and rows
// come. Nothing happens without lazy cuts or such a callback, or when the LP
// has no ray. *lp_code receives
// the LP's solution status after the last solve, *objective its objective
// (minimisation form) and *iterations grows by the re-solves' iterations.
// 0, or the status of the callback, the row transfer or the LP solve.
int mip_lazy_unbounded_root(Environment *env, Problem *user, Problem *work, MipSolveRecord *solve, int32_t *lp_code,
                            double *objective, int64_t *iterations);
