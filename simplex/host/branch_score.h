// The two small measures every branching rule ranks candidates by, shared by
// strong branching in the simplex and by the MIP's branching rules.
#pragma once
#include <algorithm>

// Product score of a candidate from the objective gains of its two children:
// (max(d, 0) + 1e-6) x (max(u, 0) + 1e-6). A child without gain still counts
// a little, so a candidate with one good side beats one with none.
inline double branch_score_product(double down_gain, double up_gain) {
  return (std::max(down_gain, 0.0) + 1e-6) * (std::max(up_gain, 0.0) + 1e-6);
}

// Near-tie threshold of a best score b: 0.9 b - 1.002001e-6. A runner-up at
// or above it counts as a tie with b; an estimate below it cannot win.
inline double branch_shrink_value(double best) { return 0.9 * best - 1.002001e-6; }
