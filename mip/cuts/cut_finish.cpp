// The finishing sequence every row generator ends its derivation with; the
// generators differ only in how they treat a wide coefficient range and
// whether they scale the cut, which their rules state as data.
#include <cmath>

#include "mip/cuts/cut_cleanup.h"
#include "mip/cuts/cut_generators.h"
#include "mip/cuts/cut_kernel.h"
#include "mip/cuts/cut_row.h"

const CutFinishRule kFinishCmir = {CutDynamism::DropSmall, 1e6, 1e6, 0};
const CutFinishRule kFinishGomory = {CutDynamism::Reject, 1e8, 1e4, 1};
const CutFinishRule kFinishStrongCg = {CutDynamism::DropSmall, 1e8, 1e4, 0};
const CutFinishRule kFinishFlowCover = {CutDynamism::None, 0.0, 0.0, 0};

namespace {

constexpr double kInfeasibleRhs = -1e-6;  // an empty cut below this proves the node infeasible
constexpr double kNarrow = 1e-6;          // contributions below this leave the cut
constexpr double kFamilyInfinity = 1e7;   // bounds this large never stand in for a dropped term

// True when some entry the test picks would leave the cut at a bound this
// family treats as infinite (the lower bound for a > 0, the upper for a < 0).
template <class Picks>
bool needs_infinite_bound(const CutKernelWork *k, const CutRow *cut, Picks picks) {
  for (int32_t p = 0; p < cut->nnz; ++p) {
    const int32_t j = cut->index[p];
    const double a = cut->value[p];
    if (!picks(j, a)) continue;
    const double bound = a > 0 ? k->lb[j] : k->ub[j];
    if (!(std::fabs(bound) < kFamilyInfinity)) return true;
  }
  return false;
}

int reject(CutRow *cut, double *violation, TickCounter *ticks) {
  cut_row_clear(cut, ticks);
  if (violation) *violation = 0.0;
  return 0;
}

// An empty cut: the contradiction row when its right-hand side proves the
// node infeasible (kept with its violation at x), else no cut.
int finish_empty(CutKernelWork *kernel, CutRow *cut, const double *x, double *violation, TickCounter *ticks) {
  if (!(cut->rhs < kInfeasibleRhs) || kernel->ncols <= 0) return reject(cut, violation, ticks);
  const int32_t tag = cut->tag;
  cut_row_make_contradiction(cut, kernel, ticks);
  if (cut->nnz == 0) return reject(cut, violation, ticks);
  cut->tag = tag;
  const double v = cut_row_violation(cut, x, ticks);
  if (!(v > 0)) return reject(cut, violation, ticks);
  if (violation) *violation = v;
  return 1;
}

}  // namespace

int cutgen_finish(CutKernelWork *kernel, int32_t base_tag, CutRow *cut, const double *x, double nu,
                  const CutFinishRule *rule, double *violation, TickCounter *ticks) {
  if (violation) *violation = 0.0;
  cut_row_raise_tag(cut, base_tag + 1);
  cut_row_substitute_slacks(cut, kernel, ticks);
  if (cut->nnz == 0) return finish_empty(kernel, cut, x, violation, ticks);
  for (int32_t p = 0; p < cut->nnz; ++p)
    if (!std::isfinite(cut->value[p])) return reject(cut, violation, ticks);
  if (!std::isfinite(cut->rhs)) return reject(cut, violation, ticks);

  double amin = 0.0, amax = 0.0;
  cut_row_abs_range(cut, &amin, &amax, ticks);
  if (rule->dynamism != CutDynamism::None) {
    const double limit = base_tag != 0 ? rule->limit_tagged : rule->limit_untagged;
    if (amax > limit * amin) {
      if (rule->dynamism == CutDynamism::Reject) return reject(cut, violation, ticks);
      const double small = amax / limit;
      if (needs_infinite_bound(kernel, cut, [&](int32_t, double a) { return std::fabs(a) < small; }))
        return reject(cut, violation, ticks);
      int32_t all_removed = 1;
      cut_row_drop_small(cut, kernel, &all_removed, ticks, small);
      if (!all_removed) return reject(cut, violation, ticks);
    }
  }
  if (needs_infinite_bound(kernel, cut, [&](int32_t j, double a) {
        return std::fabs(a) * (kernel->ub[j] - kernel->lb[j]) < kNarrow;
      }))
    return reject(cut, violation, ticks);
  int32_t changed = 0;
  cut_row_drop_narrow(cut, kernel, &changed, ticks, kNarrow);
  if (cut->nnz == 0) return finish_empty(kernel, cut, x, violation, ticks);
  // The scale of the test: the largest coefficient the cut keeps.
  amax = cut_row_max_abs(cut, ticks);
  if (!(amax > 0) || !std::isfinite(cut->rhs)) return reject(cut, violation, ticks);
  const double u = cut_row_violation(cut, x, ticks) / amax;
  if (!(u >= nu) || !(u >= -nu * cut->nnz)) return reject(cut, violation, ticks);
  if (rule->scale_to_one) {
    cut_row_scale(cut, ticks, 1.0 / amax);
    if (violation) *violation = u;
  } else if (violation) {
    *violation = amax * u;
  }
  return 1;
}

int cutgen_finish_cover(CutKernelWork *kernel, int32_t base_tag, CutRow *cut, const double *x, double tol,
                        bool drop_narrow, double *violation, TickCounter *ticks) {
  if (violation) *violation = 0.0;
  cut_row_raise_tag(cut, base_tag + 1);
  cut_row_substitute_slacks(cut, kernel, ticks);
  if (cut->nnz == 0) return finish_empty(kernel, cut, x, violation, ticks);
  if (drop_narrow) {
    int32_t changed = 0;
    cut_row_drop_narrow(cut, kernel, &changed, ticks, kNarrow);
    if (cut->nnz == 0) return finish_empty(kernel, cut, x, violation, ticks);
  }
  // Cover cuts are tested on their violation as it stands (coefficients are
  // integers), within the rounding of the activity.
  const double v = cut_row_violation(cut, x, ticks);
  if (!(v >= std::fabs(tol) - 1e-10)) return reject(cut, violation, ticks);
  if (violation) *violation = v;
  return 1;
}
