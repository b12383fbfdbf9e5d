// A more integral vertex of the optimal face of the root LP.
//
// The root LP optimum is seldom unique: among its optimal vertices some have
// far fewer fractional integer columns than the one the simplex method
// stopped at. When the root cut loop (mip/search/root/root_cut_loop.cpp) has
// stalled it calls lp_face_search, which works on a clone of the root LP:
//  - the clone is restricted to the optimal face (columns with a nonzero
//    reduced cost fixed at their bound, rows with a nonzero dual made
//    equalities) and loses its objective;
//  - small artificial objectives and fixings (with their clique
//    consequences) steer it towards vertices with fewer fractional columns,
//    re-solving after each step;
//  - the best basis found goes back to the root LP, which is re-solved from
//    it: the root keeps its optimal value and may become more integral.
// Every LP setting it changes lives in one run scope; the clone is freed on
// every path.
#pragma once
#include <cstdint>

struct CliqueTable;
struct Environment;
struct MipSolveRecord;
struct Problem;

// Searches the optimal face of root_lp (optimal, with a basic solution)
// for a vertex with fewer fractional columns and installs it. solve may be
// null (no cliques, no time measure). 0, the negated status of a failing
// call (already reported), or 1001. The root LP's basis and solution may
// change; its optimal value does not. Bad arguments answer 0 and touch
// nothing.
int lp_face_search(Environment *env, MipSolveRecord *solve, Problem *root_lp, const char *ctype);

// Column states of the search.
enum : int32_t { FACE_FIXED_LOWER = 0, FACE_FREE = 1, FACE_FIXED_UPPER = 2 };

// Bound changes the search collects before it applies them.
struct FaceChanges {
  int32_t *cols;
  char *senses;
  double *values;
  int32_t count;
  int32_t capacity;
};

// Fixes column j at its lower bound (wanted FACE_FIXED_LOWER) or upper bound
// (FACE_FIXED_UPPER) when it is free: appends the change and sets its state.
// For a binary column, the literal that became true forces every other
// literal of each clique holding it to false (those columns are fixed too,
// when free). Returns the number of columns fixed. cliques may be null; its
// column count must be the LP's.
int32_t face_fix_column(const CliqueTable *cliques, const double *lb, const double *ub, const char *ctype,
                        int32_t *state, FaceChanges *changes, int32_t j, int32_t wanted);

// A column the search counts as fractional: integral type, a range below
// 1.5 and a value more than tol inside its bounds.
inline bool face_is_fractional(char type, double lb, double ub, double x, double tol) {
  return type != 'C' && ub - lb < 1.5 && lb + tol < x && x < ub - tol;
}
