// The two deviation problems of robust optimization: sign normalisation of a
// pair (every datum of the lower problem <= 0, of the upper one >= 0, data
// exchanged between them where the caller put them the other way round) and
// the conversion of a problem of absolute data into deviations from the
// nominal problem.
#pragma once
#include <cstdint>

#include "model/problem.h"

constexpr int ROBUST_ERR_INCONSISTENT = 9017;

// A growing list of matrix coefficient changes, applied in one call.
struct CoefChangeList {
  int64_t capacity = 0;
  int64_t count = 0;
  int32_t *cols = nullptr;
  int32_t *rows = nullptr;
  double *vals = nullptr;
};
int coef_change_append(CoefChangeList *list, int32_t col, int32_t row, double value);
void coef_change_free(CoefChangeList *list);

// Every datum of a (objective, bounds, right-hand sides, range values where
// both hold them, matrix) whose value times sign is negative is exchanged
// with b's datum in the same place; 9017 when b's has the wrong sign too
// (the exchanges made before stay). Both problems have the same shape.
int robust_normalize_pair(Environment *env, Problem *a, Problem *b, int sign);
// q, holding absolute data of lp's shape, becomes the deviation q - lp;
// 9017 for another shape, other names or senses (q unchanged then).
int robust_deviation_from(Environment *env, Problem *lp, Problem *q);
// Both conversions, for the problems given; the first failure is reported.
int robust_make_deviations(Environment *env, Problem *lp, Problem *dev_lower, Problem *dev_upper);
