// The randomised rounding dive (method id 7): the node LP solution is
// rounded column by column and the LP solved again until it is integral, is
// cut off or stops being optimal. Each round uses one of three variants:
//   0  by fractionality: the least fractional candidates go down and the
//      most fractional go up; when all are equally fractional one column is
//      rounded up (the basic column of smallest range, from the middle row
//      of the basis on); integral nonzero values are frozen afterwards;
//   1  randomised: a candidate goes up with probability f, else down with
//      probability 1 - f (general integers) or 0.2 (1 - f) (others);
//   2  nearest integer for every integer column, once the dive has run
//      more rounds than the node had fractional columns.
// The dive starts in variant 1 with the probability kept in the thread's
// generator block and moves that probability toward the variant that
// found a solution.
#pragma once
#include <cstdint>

#include "mip/heur/heuristic_runner.h"
#include "mip/run/heur_stat_block.h"

// What a rounding round looks at: the columns (the MIP problem's), their
// LP values and working-LP bounds, the node's working bounds, the basis
// header of the working LP (its basic column per row, a negative entry a
// row's slack; null without a basis) and the integrality tolerance.
struct RoundingRoundInput {
  int32_t ncols;
  const char *types;       // 'B', 'I', 'C'; any other code counts as integer
  const double *x;
  const double *lb;        // working LP bounds
  const double *ub;
  const double *work_lb;   // node's working bounds
  const double *work_ub;
  const int32_t *head;     // nrows entries, or null
  int32_t nrows;
  double eps;
};

// A round's bound fixings (both bounds of col at value).
struct RoundingFix {
  int32_t col;
  double value;
};

// One round of variant 0, 1 or 2 into fixes (room for ncols entries):
// returns the roundings made (up plus down; variant 0's frozen integral
// values are listed but not counted), *count the fixes listed. Variant 1
// draws from gen in column (or basis row) order.
int32_t rounding_dive_round(int32_t variant, const RoundingRoundInput *in, HeurStatBlock *gen, RoundingFix *fixes,
                            int32_t *count);

// Variant 1's choice for one candidate of fractional part f: +1 up, -1
// down, 0 left alone; one or two draws from gen.
int32_t rounding_dive_random_choice(HeurStatBlock *gen, double f, char type);

// The dive as method id 7.
int heur_rounding_dive(const HeurContext *ctx, int32_t *found, double *objective);
