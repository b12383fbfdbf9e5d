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

// Involutions found so far, at most capacity of them (one per column). Each
// is a transposition list: pairs of columns with the smaller point first,
// the pair holding the involution's smallest point first; its length counts
// entries, two per transposition.
struct InvolutionList {
  int32_t capacity;
  int32_t count;
  int32_t **pairs;   // capacity lists; the list keeps the ones it appends
  int32_t *length;   // capacity lengths
};

// Normalises the transposition list pairs (length entries, at least one
// pair) as described above and appends it, unless it equals an involution
// listed at an index from compare_from on (compare_from >= count: no test)
// or the list is full. scratch: a permutation of the columns, the identity
// on entry and on return. Returns the new count.
int32_t symm_add_involution(InvolutionList *list, int32_t *pairs, int32_t length, int32_t compare_from,
                            int32_t *scratch, TickCounter *ticks);

// Turns the search's generators (cycle lists over column indices; those at
// level -1 are skipped) into patterns and installs them with
// symm_pattern_set_build, also when none is found (the problem is then left
// without a set). lower and upper are the column bounds corresponding
// columns must share; products (0 or 1) adds products and conjugates of
// pairs of involutions. The search is only read. 0, ZRVERR_NULL_POINTER for
// a missing argument, ZRVERR_NO_MEMORY (no set installed then), or the
// status of the build.
int symm_build_patterns(SymmetrySearch *s, Environment *env, Problem *lp, const double *lower, const double *upper,
                        int32_t products);
