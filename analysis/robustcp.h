// The robust counterpart of a problem under budgets of uncertainty, built in
// place: budget columns, sign splits of columns that can change sign,
// protection columns and rows, appended behind the nominal data.
#pragma once
#include <cstdint>

#include "model/problem.h"

// The positive and the negative part of column j (either output may be
// null): the column itself when its bounds keep one sign, -1 for a part the
// bounds rule out, or the two columns of its split, appended with their
// linking row on the first request (split[j] holds the first of them).
int robust_sign_parts(Environment *env, Problem *lp, int32_t j, int32_t *positive, int32_t *negative,
                      int32_t *split);
// Appends the counterpart of lp for the normalised deviation problems, the
// row budgets (one per row of lp) and the objective budget. An equality row
// with an uncertain right-hand side and a budget above 0 cannot be
// protected: the solution status of lp becomes 3 and the build returns 0.
// On failure what was appended stays for the caller to remove.
int robust_build_counterpart(Environment *env, Problem *lp, Problem *dev_lower, Problem *dev_upper,
                             const double *budgets, double obj_budget);
