// Knapsack cover generators (see mip/cuts/gen_knapsack_cover.h).
//
// The base row is relaxed to a binary knapsack over the generator's bounds
// (code 1: the kernel's bounds, code 2: the node bounds), the chosen cover
// procedures separate it at x, and the inequality found is stated over the
// kernel's columns, cleaned and kept when violated by at least tol.
#include "mip/cuts/gen_knapsack_cover.h"

#include <algorithm>

#include "mip/cuts/cut_cleanup.h"
#include "mip/cuts/cut_generators.h"
#include "mip/cuts/cut_kernel.h"
#include "mip/cuts/cut_row.h"
#include "mip/cuts/knapsack_cover.h"
#include "mip/prop/binary_row_knapsacks.h"

namespace {

// Work slots of the knapsack family this generator uses.
constexpr int32_t kSlotItems = 1;       // int32 n + m: the knapsack's columns
constexpr int32_t kSlotComplement = 5;  // int32 n + m: its complement flags
constexpr int32_t kSlotResultCols = 6;  // int32 n + m: the result's columns
constexpr int32_t kSlotWeights = 28;    // double n + m: the knapsack's weights
constexpr int32_t kSlotZeroWork = 32;   // zeroed words n + m: the relaxation's work, left zero
constexpr int32_t kSlotResultCoefs = 35;  // double 2n: the result's coefficients

constexpr double kDefaultMargin = 0.1;
constexpr double kTightTolerance = 1e-9;

// What the generator takes from the kernel's settings.
struct CoverSettings {
  int32_t mode;    // which procedures run
  int32_t limit;   // item limit of the exact separation
  bool exact_ask;  // the item-limit parameter is negative
  double margin;
};

CoverSettings read_settings(Environment *env, CutKernelWork *kernel) {
  const CutKernelSettings *k = cut_kernel_settings(env, kernel);
  CoverSettings s{};
  s.mode = k->cover_mode;
  s.exact_ask = k->mark_size < 0;
  s.limit = std::max(-k->mark_size, 0);
  s.margin = kDefaultMargin;
  if (s.exact_ask && k->eprhs <= kTightTolerance && k->epint <= kTightTolerance) s.margin = std::max(k->eprhs, k->epint);
  return s;
}

enum class CoverBounds { Kernel, Node };

int generate(Environment *env, MipSolveRecord *record, CutKernelWork *kernel, CutRow *base, const double *x,
             const double *rc, double tol, CutRow *cut, double *efficacy, CoverBounds which) {
  if (efficacy) *efficacy = 0;
  if (!kernel) return ZRVERR_NULL_POINTER;
  TickCounter *ticks = env_counter(env);
  if (cut) cut_row_clear(cut, ticks);
  if (!base || !x || !cut || !kernel->col_type) return 0;
  const double *lb = which == CoverBounds::Node ? kernel->node_lb : kernel->lb;
  const double *ub = which == CoverBounds::Node ? kernel->node_ub : kernel->ub;
  if (!lb || !ub) return 0;
  const CoverSettings set = read_settings(env, kernel);
  if (int st = cut_kernel_reserve(kernel, 0, 0, CUT_FAMILY_KNAPSACK)) return st;

  int32_t row = -1;
  char side = 'N';
  cut_row_origin(base, &row, &side);
  if (row >= kernel->model_rows) row = -1;
  const KnapsackColumns cols{kernel->vub_link, kernel->col_type, lb, ub, kernel->ncols};
  const KnapsackRowSide side_row{cut_row_rhs(base), cut_row_nnz(base), cut_row_indices(base), cut_row_values(base),
                                 false, false};
  RowKnapsack knap{-1, cut_kernel_slot<int32_t>(kernel, kSlotItems), cut_kernel_slot<double>(kernel, kSlotWeights),
                   cut_kernel_slot<int32_t>(kernel, kSlotComplement), 0};
  double *work = cut_kernel_slot<double>(kernel, kSlotZeroWork);
  if (dom_row_knapsack_flagged(env, record, &cols, row, side == 'G' ? 'G' : 'L', &side_row, work, &knap) < 2)
    return 0;

  const KnapsackItems ks{knap.count, knap.items, knap.weights, knap.complemented, knap.capacity};
  KnapsackCut result{0, 0, cut_kernel_slot<int32_t>(kernel, kSlotResultCols),
                     cut_kernel_slot<double>(kernel, kSlotResultCoefs)};
  int st = 0;
  if (which == CoverBounds::Node) {
    st = knapsack_cover_separate(kernel, &ks, x, rc, &result, ticks);
  } else if (set.mode == 2 || set.mode == 4) {
    int32_t exact = 0;
    st = knapsack_cover_greedy(env, kernel, &ks, set.margin, x, rc, set.mode, set.limit, &result, &exact, ticks);
  } else if (set.mode == 3) {
    int32_t exact = 0;
    st = knapsack_cover_greedy(env, kernel, &ks, set.margin, x, rc, set.mode, set.limit, &result, &exact, ticks);
    if (!st && result.count == 0 && !exact) st = knapsack_cover_separate(kernel, &ks, x, rc, &result, ticks);
  } else {
    st = knapsack_cover_separate(kernel, &ks, x, rc, &result, ticks);
    if (!st && result.count == 0 && set.exact_ask) {
      int32_t exact = 0;
      st = knapsack_cover_greedy(env, kernel, &ks, set.margin, x, rc, set.mode, set.limit, &result, &exact, ticks);
    }
  }
  if (st || result.count <= 0) return st;

  for (int32_t k = 0; k < result.count; ++k) cut_row_add_coef(cut, result.column[k], ticks, result.coef[k]);
  cut_row_add_rhs(cut, result.rhs);
  double v = 0;
  // Local covers keep their small-range terms: the node bounds make them.
  if (cutgen_finish_cover(kernel, cut_row_tag(base), cut, x, tol, which == CoverBounds::Kernel, &v, ticks) &&
      efficacy)
    *efficacy = v;
  return 0;
}

}  // namespace

int knapsack_cover_generate(Environment *env, MipSolveRecord *record, CutKernelWork *kernel, CutRow *base,
                            const double *x, const double *rc, double tol, CutRow *cut, double *efficacy) {
  return generate(env, record, kernel, base, x, rc, tol, cut, efficacy, CoverBounds::Kernel);
}

int knapsack_local_cover_generate(Environment *env, MipSolveRecord *record, CutKernelWork *kernel, CutRow *base,
                                  const double *x, const double *rc, double tol, CutRow *cut, double *efficacy) {
  return generate(env, record, kernel, base, x, rc, tol, cut, efficacy, CoverBounds::Node);
}
