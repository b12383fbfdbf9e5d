// The bound changes common to every literal of a disjunction: when at least
// one of the literals holds in every solution, whatever each of them implies
// (the literal itself, the other side of each clique holding it, the
// implications whose premise it is, and for a bound on a general column the
// binaries whose implications contradict it) holds too. The root bounds are
// changed in place.
//
// Literal kinds: '1' (column at 1), '0' (column at 0), 'G' (column >=
// value), 'L' (column <= value). The conflict analysis of infeasible node
// LPs calls it with the literals of a learned conflict.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct CoverProbeTables;
struct MipSolveRecord;
struct Problem;

// Per column of the problem (ncols entries each): the candidate lists of
// the first literal, how many literals so far imply a raised lower / lowered
// upper bound (zero on entry, left zero), and the weakest bounds implied so
// far. The caller may keep them between calls; a null array is allocated for
// the call.
struct DisjunctionWork {
  int32_t *lower_list;
  int32_t *upper_list;
  int32_t *lower_count;
  int32_t *upper_count;
  double *lower_value;
  double *upper_value;
};

// Applies the common changes of count literals (columns cols, values,
// kinds). check: nothing is done when some literal already holds. work may
// be null. fixed and tightened (may be null) receive the counts. Without
// apply the bounds stay as they are and the counts tell what the changes
// would be (a caller that shares the bounds walks under a read lock and
// takes the write lock only when there is something to change). 0,
// ZRVERR_NO_MEMORY (nothing changed) or ZRVERR_NULL_POINTER.
int cprobe_common_implications(Environment *env, const CoverProbeTables *t, int32_t count, const int32_t *cols,
                               const double *values, const char *kinds, int check, DisjunctionWork *work,
                               int64_t *fixed, int64_t *tightened, bool apply = true);

// The same on the root bounds and tables of a solve record.
int cprobe_common_implications(Environment *env, const Problem *lp, MipSolveRecord *rec, int32_t count,
                               const int32_t *cols, const double *values, const char *kinds, int check,
                               DisjunctionWork *work, int64_t *fixed, int64_t *tightened);
