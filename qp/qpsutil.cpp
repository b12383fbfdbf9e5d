// The ratio test's candidates and selection of the quadratic simplex
// (qp/qpsutil.h).
#include "qp/qpsutil.h"

#include <cmath>
#include <cstring>

#include "model/problem.h"
#include "runtime/errors.h"

namespace {

constexpr uint64_t kAlign = 16;
uint64_t rounded(uint64_t bytes) { return (bytes + kAlign - 1) / kAlign * kAlign; }

bool finite_lower(double v) { return v > -LP_INFBOUND; }
bool finite_upper(double v) { return v < LP_INFBOUND; }

}  // namespace

RatioWork *qp_ratio_work_alloc(int32_t rows, int *status) {
  const uint64_t n = static_cast<uint64_t>(rows > 0 ? rows : 1);
  uint64_t bytes = 0;
  if (!mem_sizeof_arrays(&bytes, 4, sizeof(RatioWork), uint64_t{1}, sizeof(int32_t), n, sizeof(double), n,
                         sizeof(double), n)) {
    if (status) *status = ZRVERR_NO_MEMORY;
    return nullptr;
  }
  auto *block = static_cast<unsigned char *>(mem_calloc(1, bytes));
  if (!block) {
    if (status) *status = ZRVERR_NO_MEMORY;
    return nullptr;
  }
  auto *rw = reinterpret_cast<RatioWork *>(block);
  uint64_t at = rounded(sizeof(RatioWork));
  rw->cand_pos = reinterpret_cast<int32_t *>(block + at);
  at += rounded(sizeof(int32_t) * n);
  rw->cand_step = reinterpret_cast<double *>(block + at);
  at += rounded(sizeof(double) * n);
  rw->cand_alpha = reinterpret_cast<double *>(block + at);
  rw->pivot_tol = kQpPivotTol;
  if (status) *status = 0;
  return rw;
}

void qp_ratio_work_free(RatioWork **rw) {
  if (rw) mem_free(rw);
}

QpBasisView qp_basis_view(const Problem *kkt) {
  const SolutionRecord *s = kkt ? kkt->solution : nullptr;
  if (!s) return QpBasisView{.x = nullptr, .lower = nullptr, .upper = nullptr, .head = nullptr};
  return QpBasisView{.x = s->basic_x, .lower = s->basic_lower, .upper = s->basic_upper, .head = s->head};
}

int32_t qp_ratio_candidates(int direction, const PackedSparseVector *alpha, const QpBasisView *b, RatioWork *rw,
                            double *max_alpha, TickCounter *ticks) {
  int32_t len = 0;
  double largest = 0.0;
  if (direction == 1 || direction == -1) {
    for (int32_t k = 0; k < alpha->count; ++k) {
      const int32_t p = alpha->indices[k];
      const double a = alpha->values[k];
      const double lo = b->lower[p], up = b->upper[p], x = b->x[p];
      double step;
      if (a > kQpAlphaZero) {
        // Direction +1 takes x_p down toward its lower bound, -1 up toward its upper one.
        if (direction > 0 ? !finite_lower(lo) : !finite_upper(up)) continue;
        step = direction > 0 ? (x - lo) / a : (up - x) / a;
      } else if (a < -kQpAlphaZero) {
        if (direction > 0 ? !finite_upper(up) : !finite_lower(lo)) continue;
        step = direction > 0 ? (x - up) / a : (lo - x) / a;
      } else {
        continue;
      }
      rw->cand_pos[len] = p;
      rw->cand_step[len] = step;
      rw->cand_alpha[len] = std::fabs(a);
      if (rw->cand_alpha[len] > largest) largest = rw->cand_alpha[len];
      ++len;
    }
    tick_add(ticks, static_cast<uint64_t>(alpha->count));
  }
  rw->len = len;
  if (max_alpha) *max_alpha = largest;
  return len;
}

int32_t qp_ratio_select(const RatioWork *rw, const QpBasisView *b, double *harris_bound, int32_t key_pos,
                        TickCounter *ticks, double step_limit) {
  const double d = rw->harris_tol;
  double bound = HUGE_VAL, largest = 0.0;
  for (int32_t k = 0; k < rw->len; ++k) {
    const double h = rw->cand_step[k] + d / rw->cand_alpha[k];
    if (h < bound) bound = h;
    if (rw->cand_alpha[k] > largest) largest = rw->cand_alpha[k];
  }
  const double harris = bound > 0.0 ? bound : 0.0;
  if (harris_bound) *harris_bound = harris;
  const double cap = d + step_limit < harris ? d + step_limit : harris;
  tick_add(ticks, 2 * static_cast<uint64_t>(rw->len));
  int32_t best = -1;
  double best_weight = -1.0;
  for (int32_t k = 0; k < rw->len; ++k) {
    if (rw->cand_step[k] > cap) continue;
    const double a = rw->cand_alpha[k];
    // The complement leaves at once when its pivot is acceptable beside the largest.
    if (rw->cand_pos[k] == key_pos && a >= rw->pivot_tol && a >= rw->pivot_tol * largest) return k;
    const int32_t col = b->head ? b->head[rw->cand_pos[k]] : -1;
    const double count = col >= 0 && rw->col_nnz ? static_cast<double>(rw->col_nnz[col]) : 1.0;
    const double w = a * count;
    if (w > best_weight) best = k, best_weight = w;
  }
  return best;
}
