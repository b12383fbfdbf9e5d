// Constraints the presolved problem does not hold (the model's lazy rows,
// rows a lazy-constraint or cut callback adds at integral points) make dual
// reductions and non-linear reductions unsound: a dual argument may remove
// the only points that satisfy them. Before a MIP presolve the callers (the
// MIP optimize entry, the presolve-and-write entry points) switch both off
// for their run through this function and put the parameters back when the
// run's scope ends.
#pragma once
#include <cstdint>

struct Environment;
struct Problem;
class ParamRunScope;

// Nothing without a lazy-constraint or cut callback and without lazy rows.
// Otherwise ZRV_PARAM_REDUCE 2 becomes 0 and 3 becomes 1 in params, and
// ZRV_PARAM_PRELINEAR becomes 0; reduce and prelinear are the values the
// caller read before. When either really changes, the log channel gets
// "Lazy constraint(s) or lazy constraint callback is present." with a line
// for each switched reduction.
void mippre_restrict_for_lazy(Environment *env, ParamRunScope *params, Problem *lp, int32_t reduce,
                              int32_t prelinear);
