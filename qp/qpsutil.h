// Kernels of the quadratic simplex on its KKT problem (qp/qpkkt.h): the
// candidates of the ratio test and the choice among them.
//
// alpha is the transformed entering column, packed by basis position; x the
// basic values and lower/upper the bounds every basis position must respect
// in the current kind of iteration (infinite: -1e20, 1e20). A basic value
// changes by -alpha_p t when the entering column moves by t in direction +1.
#pragma once
#include <cstdint>

#include "runtime/core.h"
#include "runtime/workvec.h"

struct Problem;

// The ratio-test record: the candidates of the last test and its outcome.
struct RatioWork {
  const int32_t *col_nnz;  // non-zero count of each KKT column
  double pivot_tol;        // smallest acceptable pivot magnitude (1e-8 at allocation)
  double harris_tol;       // Harris tolerance of the next selection
  int32_t len;             // number of candidates
  int32_t *cand_pos;       // basis position of each candidate
  double *cand_step;       // step at which each candidate reaches its bound
  double *cand_alpha;      // |alpha| of each candidate
  int32_t leaving_pos;     // chosen leaving position, -1 when the entering column only moves to a bound
  double step;             // the step chosen
  double harris_bound;     // the Harris bound of the last selection
  double obj_change;       // objective change of the step
  double max_alpha;        // largest |alpha| seen
  int32_t leaving_status;  // new status of the leaving column
};

// The basis a ratio test works against.
struct QpBasisView {
  const double *x;      // basic value at each position
  const double *lower;  // lower bound of each position
  const double *upper;  // upper bound of each position
  const int32_t *head;  // KKT column at each position
};

constexpr double kQpPivotTol = 1e-8;
constexpr double kQpAlphaZero = 1e-13;  // an alpha of this magnitude or less gives no candidate

// A record for `rows` KKT rows, its arrays in the same allocation, pivot_tol
// 1e-8, the other fields 0; null with *status 1001 without memory.
RatioWork *qp_ratio_work_alloc(int32_t rows, int *status);
void qp_ratio_work_free(RatioWork **rw);

// The basis of a KKT problem's solution record (all null without one).
QpBasisView qp_basis_view(const Problem *kkt);

// Fills the candidates of the entering column moving in direction +1 or -1
// (no candidates for another direction); *max_alpha receives the largest
// candidate |alpha|. Answers the number of candidates.
int32_t qp_ratio_candidates(int direction, const PackedSparseVector *alpha, const QpBasisView *b, RatioWork *rw,
                            double *max_alpha, TickCounter *ticks);

// Chooses among the candidates with the Harris tolerance rw->harris_tol and
// the step limit: the candidate at key_pos when its pivot is large enough
// beside the largest, else the eligible one with the largest |alpha| times
// the non-zero count of its column (the first on ties). *harris_bound
// receives the Harris bound. The index of the chosen candidate, -1 when none
// is eligible.
int32_t qp_ratio_select(const RatioWork *rw, const QpBasisView *b, double *harris_bound, int32_t key_pos,
                        TickCounter *ticks, double step_limit);
