// Operations on a dense front of the indefinite solver shared by the
// supernode factorization (front_pivoting.cpp) and the blocked factorization
// of the root front (root_front.cpp): the front's indexing, the exchange of
// two pivot positions, the sign sums of the diagonals, the 2x2 elimination,
// the extraction of D and the pivot search of a root front whose remaining
// diagonals are all tiny.
#pragma once
#include <cstdint>

#include "barrier/indefinite/indefinite_solver.h"

// Multiplier of the cancellation and zero-column tests.
constexpr double kIndefCancel = 1e-14;
// Smallest ratio of a pivot chosen in the fully summed block to the largest
// entry of its whole column: multipliers stay below 1e12, far above what the
// threshold search allows, so the small diagonals of barrier systems pass
// while a diagonal at the rounding level of its column does not.
constexpr double kIndefGrowthGuard = 1e-12;

// A front: column-major, leading dimension ld, lower triangle used.
struct IndefFront {
  double *v;
  int64_t ld;
  double &at(int32_t i, int32_t j) const { return v[i + j * ld]; }
};

// What a pivot search chose.
enum IndefChoice { INDEF_CHOICE_NONE, INDEF_CHOICE_1X1, INDEF_CHOICE_2X2, INDEF_CHOICE_ZERO };

// The larger of the negative and the positive terms that made the diagonal
// of solver column col.
double front_sign_scale(const IndefSolver *s, int32_t col);
// Records a change of the diagonal of solver column col in its sign sums.
void front_add_sign_sum(IndefSolver *s, int32_t col, double change);
// Exchanges pivot positions a and b of the front and of the supernode's cols.
void front_swap_cols(IndefSupernode *sn, const IndefFront &f, int32_t a, int32_t b, TickCounter *tc);
// Brings columns q1 and q2 to pos and pos+1 and eliminates them as a 2x2
// pivot over the candidate rows up to e and the rows of the front up to h.
void front_take_2x2(IndefSolver *s, IndefSupernode *sn, const IndefFront &f, int32_t pos, int32_t q1, int32_t q2,
                    int32_t e, int32_t h, TickCounter *tc);
// D and D^-1 from the pivots left in the front; clears the pivot entries.
void front_extract_d(IndefSupernode *sn, const IndefFront &f, TickCounter *tc);
// Largest magnitude of the whole column r of the remaining block: row r from
// column lo to r-1, the diagonal, and column r below it down to row h-1.
double front_column_max(const IndefFront &f, int32_t lo, int32_t r, int32_t h);
// Pivot search of a root front at pos once every remaining diagonal is tiny:
// the threshold tests column by column, the best ratio seen as the fallback.
// g holds c doubles of work space. INDEF_CHOICE_NONE means that no column
// offers a pivot: all remaining columns are zero pivots.
IndefChoice front_root_search(IndefSolver *s, const IndefSupernode *sn, const IndefFront &f, int32_t pos, double u,
                              double *g, int32_t *q1, int32_t *q2, TickCounter *tc);
