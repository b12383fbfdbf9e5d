// The root's symmetry steps: the symmetric patterns of the working problem
// (from the detected symmetry group, or from the direct pattern search at
// symmetry setting 2), the fixing of interchangeable blocks at setting 4, the
// block fixing mode of the tree at setting 5, and probing on the orbits of
// symmetric columns. They run when pruning with the incumbent is on, all
// reductions are allowed and the MIP has no lazy constraints.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Problem;
struct MipSolveRecord;
struct MipControl;

// The symmetry settings of one root, read once.
struct RootSymmetrySettings {
  int32_t level;      // the symmetry setting: 0 off, -1 automatic, 1 to 5
  int32_t allowed;    // pruning with the incumbent, full reductions, no lazy constraints
  int32_t probing;    // symmetric probing: -1 never, 0 one round, 1 up to 20 rounds, 2 one round
  int32_t products;   // products and conjugates of involutions for the patterns
};
// The settings that ask for the symmetry group: automatic and 3 to 5.
bool root_symmetry_group_level(int32_t level);
void root_symmetry_settings(Environment *env, Problem *lp, const MipControl *control, RootSymmetrySettings *out);

// Finds the patterns when the problem has none yet: the symmetry group at
// settings -1 and 3 to 5, the direct search at 2, nothing otherwise.
int mip_root_find_symmetry(Environment *env, Problem *lp, MipSolveRecord *solve, const RootSymmetrySettings *s);

// Root processing after the root's cuts: patterns, the fixing at setting 4
// (with the node LP's optimal solution), the tree's block fixing mode at 5,
// and symmetric probing. *changed: bounds moved in the node LP, which the
// caller solves again.
int mip_root_symmetry(Environment *env, Problem *lp, Problem *node_lp, MipSolveRecord *solve, MipControl *control,
                      int32_t *changed);

// The fixing at setting 4 with the node LP's solution, when the problem has
// patterns. *changed as above.
int mip_root_symmetry_fixing(Environment *env, Problem *lp, Problem *node_lp, MipSolveRecord *solve,
                             const RootSymmetrySettings *s, int32_t *changed);
