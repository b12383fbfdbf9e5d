// Bound propagation of separable quadratic constraints
//   sum q_j x_j^2 + sum (p_k y_k^2 + c_k y_k) + sum d_l z_l <= rhs
// by minimum activity: the minimum of every term over the box is summed,
// the slack rhs - minimum bounds each term, and each term's bound becomes
// bounds of its column by solving the one-variable quadratic (or linear)
// inequality. Concave terms (negative square coefficient) need finite
// bounds to have a minimum; without one the constraint derives nothing.
// Tightenings smaller than 1% of a column's range are not made, so that
// continuous columns do not creep.
#pragma once
#include <cstdint>

struct MipConeData;

// The constraints, by 64-bit starts per constraint (count + 1 entries).
// The mixed and linear arrays may be absent (null begin) together with
// rhs; the right-hand side is read only when the record has linear arrays
// and the constraint has a mixed or linear term, and is 0 otherwise.
struct QuadPropRecord {
  int32_t count = 0;
  const int64_t *square_begin = nullptr;
  const int32_t *square_cols = nullptr;
  const double *square_coef = nullptr;
  const int64_t *mixed_begin = nullptr;
  const int32_t *mixed_cols = nullptr;
  const double *mixed_sq_coef = nullptr;
  const double *mixed_lin_coef = nullptr;
  const int64_t *lin_begin = nullptr;
  const int32_t *lin_cols = nullptr;
  const double *lin_coef = nullptr;
  const double *rhs = nullptr;
};

// The record of the cone data's pure form: sum coef x^2 <= 0 per cone, the
// head's coefficient negative. Valid while data lives.
QuadPropRecord quad_prop_record_of_cones(const MipConeData *data);

// The box the propagation tightens. step/offset: a column with step > 0
// takes the values offset + k * step (integers: step 1, offset 0); null
// for none. changed, when set, hears every bound change (upper 0 or 1).
struct QuadPropBox {
  double *lb = nullptr, *ub = nullptr;
  const double *step = nullptr, *offset = nullptr;
  double tol = 1e-6;  // feasibility tolerance
  int64_t tightenings = 0;
  void *context = nullptr;
  void (*changed)(void *context, int32_t col, int upper) = nullptr;
};

// The minimum of 1/2 q x^2 + c x over column col's range (on its lattice
// at an interior vertex); false when there is none (q < 0, a bound
// infinite).
bool prop_quad_term_min(const QuadPropBox *box, int32_t col, double q, double c, double *min);

// Tightens col from the term 1/2 q x^2 + c x, slack being the right-hand
// side minus the constraint's minimum activity (this term's minimum
// included). 1 when the box becomes infeasible.
int prop_quad_term(QuadPropBox *box, int32_t col, double q, double c, double slack);

// Tightens one bound of col from the term a x; slack as above, with this
// term's contribution included when the bound in the minimising direction
// is finite and left out when it is infinite.
void prop_linear_term(QuadPropBox *box, int32_t col, double a, double slack);

// Propagates constraint r of rec over box; 1 when the box is infeasible.
// work, when given, grows by the terms read.
int prop_quad_constraint(const QuadPropRecord *rec, int32_t r, QuadPropBox *box, int64_t *work);

// The objective for the cutoff, in minimisation form: sense * (c'x + 1/2
// sum q_j x_j^2) over the columns of the box. The quadratic part is
// diagonal (diag, one value per column, null when there is none) or not
// (separable false: only the linear part is propagated, valid because a
// convex quadratic part is never negative).
struct QuadPropObjective {
  double sense = 1.0;
  const double *dense = nullptr;  // c, per column (the problem's own sense)
  int32_t entries = 0;            // the sparse objective, minimisation form
  const int32_t *cols = nullptr;
  const double *coef = nullptr;   // sense * c_j
  int32_t quad_count = 0;         // the columns with a quadratic term
  const int32_t *quad_cols = nullptr;
  const double *diag = nullptr;   // q_j per column
  bool separable = true;
};

// Propagates the cutoff sense * (c'x + 1/2 sum q_j x_j^2) <= rhs (rhs the
// cutoff less the objective's offset) over box; 1 when no point of the box
// reaches below the cutoff. work, when given, grows by the terms read.
int prop_objective_cutoff(const QuadPropObjective *obj, QuadPropBox *box, double rhs, int64_t *work);
