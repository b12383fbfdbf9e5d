// Choosing which freshly found cuts become rows.
//
// A cut is scored by its violation at the LP point per unit of the norm of
// the coefficients whose columns can still move against it; a cut the second
// point (the incumbent) satisfies by more than 1e-6 scores a tenth, and with
// reduced costs a violation that moves of zero reduced cost cannot remove
// earns a bonus.
#pragma once
#include <cstdint>

#include "runtime/core.h"

// The measures of one cut beside its score.
struct CutMeasures {
  double violation;         // at x: activity - rhs ('L'), rhs - activity ('G'), |activity - rhs| ('E')
  double second_violation;  // the same at y (0 without y)
  double largest;           // largest coefficient magnitude
  double norm;              // max(0.1, Euclidean norm of all coefficients)
  int32_t counted;          // coefficients whose column can move against the cut
};

// Score of a cut of sense 'L', 'G' or 'E' (any other counts as 'E'). y and r
// may be null; measures may be null.
double cut_score(int32_t nnz, char sense, const int32_t *indices, const double *values, const double *x,
                 const double *y, double rhs, double min_score, const double *l, const double *u, const double *r,
                 CutMeasures *measures, TickCounter *ticks);
