// The basis the ranging operations of solution/sens.h work on: the checks
// they share, the limits of every basic variable and the step interval along
// a solved direction. Used only by solution/sens*.cpp.
#pragma once
#include <cstdint>

#include "factor/lu_factor.h"
#include "model/problem.h"
#include "runtime/workvec.h"

constexpr double SENS_INF = 1e20;
constexpr double SENS_HUGE = 1e19;  // beyond this a result is reported as +-1e20
constexpr double SENS_ZERO = 1e-10;

// Which ranging asks (the order of the checks and the accepted statuses
// differ).
enum SensKind { SENS_RHS, SENS_BOUNDS, SENS_RANGES, SENS_OBJ };

// The final basis of the last run in stored units, with the limits of each
// basis position and a work vector for the solves.
struct SensBasis {
  Problem *lp = nullptr;
  const LpData *d = nullptr;
  int32_t m = 0;
  int32_t n = 0;       // structural columns
  int32_t ntot = 0;    // structural and range columns
  int32_t nslack = 0;  // end of the slacks of the 'L' and 'G' rows
  const int32_t *head = nullptr;    // basic variable per position
  const double *xb = nullptr;       // basic value per position
  const int32_t *status = nullptr;  // per internal variable
  const double *rowscale = nullptr; // null when not scaled
  const double *colscale = nullptr;
  double eprhs = 1e-6;
  TickCounter *ticks = nullptr;
  LuFactorBase *factor = nullptr;
  // Limits of each basis position and whether each is finite.
  double *lo = nullptr;
  double *up = nullptr;
  uint8_t *lo_finite = nullptr;
  uint8_t *up_finite = nullptr;
  DenseWorkVector w{};  // result of the last solve, by basis position
  PackedSparseVector unit{};
  int32_t unit_index = 0;
  double unit_value = 1.0;
};

// The preconditions of a ranging in its order: 1009, pending changes, 1217,
// 1258, 1260, the range (1200 without a message; begin > end is an error).
int sens_check(Environment *env, Problem *lp, int32_t begin, int32_t end, SensKind kind);
// Fills the record of a checked problem and computes the basic limits; with
// limits false only the solve work is set up. 0 or 1001.
int sens_basis_open(Environment *env, Problem *lp, SensBasis *b, bool limits);
void sens_basis_close(SensBasis *b);

// Prints a failure on the error channel and returns it negated (already
// reported); a negative status is passed on as it is.
int sens_printed(Environment *env, int status);

// Row and column factors (1 when the problem is not scaled).
inline double sens_row_factor(const SensBasis *b, int32_t i) { return b->rowscale ? b->rowscale[i] : 1.0; }
inline double sens_col_factor(const SensBasis *b, int32_t j) { return b->colscale ? b->colscale[j] : 1.0; }

// w = B^-1 e_row, and w = B^-1 times internal column j of [A | slacks].
void sens_solve_unit(SensBasis *b, int32_t row);
void sens_solve_column(SensBasis *b, int32_t j);
// Calls f(p, w_p) for every basis position p where the last solve's result
// may be nonzero.
template <class F> void sens_each(const SensBasis *b, F f) {
  const DenseWorkVector &w = b->w;
  if (w.count < 0) {
    for (int32_t p = 0; p < w.dim; p++)
      if (w.values[p] != 0.0) f(p, w.values[p]);
  } else {
    for (int32_t k = 0; k < w.count; k++)
      if (w.values[w.pattern[k]] != 0.0) f(w.pattern[k], w.values[w.pattern[k]]);
  }
}
// The step interval [N, M] along d = sign * w: every t in it keeps
// lo <= x_B + t d <= up. Unrestricted ends stay -1e20 and 1e20.
void sens_step(const SensBasis *b, double sign, double *N, double *M);
