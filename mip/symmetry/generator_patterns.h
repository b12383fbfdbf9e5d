// Symmetric patterns from the generators of a detected symmetry group: the
// involutions among the generators (products of disjoint transpositions),
// enlarged by products and conjugates, are chained through shared points
// into blocks of columns; chains whose neighbouring blocks agree on the
// column data become patterns, installed as the problem's SymmPatternSet.
#pragma once
#include <cstdint>

#include "mip/symmetry/automorphism_search.h"
#include "runtime/core.h"

struct Problem;

// Turns the search's generators (cycle lists over column vertices) into
// patterns and installs them (symm_pattern_set_build). lower and upper are
// the column bounds the corresponding columns must share; products is the
// setting that adds products and conjugates of pairs of involutions (0 or
// 1). The search's working arrays are used as scratch and left as found.
// 0, ZRVERR_NO_MEMORY, or the status of the build.
int symm_build_patterns(SymmetrySearch *s, Environment *env, Problem *lp, const double *lower, const double *upper,
                        int32_t products);
