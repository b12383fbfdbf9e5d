// Carrying the incumbents of a presolved problem's reduced problem into the
// original problem's incumbent: the reduced incumbent's history, oldest
// entry first, then its current incumbent, each mapped to the original
// columns (uncrush_x) and offered to the original's incumbent state.
//
// A carried vector is checked on the original model (bounds, types, sets,
// indicators and rows) only when hidden parameter 2087 or
// ZRV_PARAM_NUMERICALEMPHASIS is set; a vector that fails the check is not
// offered. The objective offered is the recorded one, except for a problem
// with a quadratic objective or quadratic constraints, where it is
// recomputed from the mapped vector.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Problem;

// original holds the presolve record whose reduced problem is reduced. The
// thread index and the stamps go unchanged to every incumbent update (the
// thread also to the publication of its record). *improved (may be null) is
// 1 when an offered vector became the original's incumbent, else 0.
//
// Nothing is done (0, *improved 0) when the reduced problem holds no
// incumbent state, or when its incumbent holds a value whose vector is
// stale. 1004 for missing problems or an original without an incumbent
// state to receive them; 1001 when the work vectors cannot be allocated;
// the status of a failing uncrush, check, history resize or update,
// returned at once.
int uncrush_mip_solution(Environment *env, Problem *original, Problem *reduced, int32_t thread, int32_t pass,
                         int64_t node_count, int64_t node_number, int64_t progress_count, int32_t *improved);
