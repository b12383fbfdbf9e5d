// Separator "MIR and flow covers" (see sep_mir_flow.h).
//
// Conventions of the cut kernel: column n + r is the slack of kernel row r,
// every stored row is an equation (an 'L' or 'G' row carries its slack as
// its last entry), so any multiple of a row may be added to a cut row.
//
// One call:
//  - distances: how far each column's LP value lies inside its (clipped)
//    bounds; a continuous column strictly inside is a candidate for
//    elimination along a path; a discrete one is marked -2;
//  - row marks: rows usable for paths (0, later the count of successful
//    aggregations that used them), too long (-1), not usable (-2), used for
//    substitution (-3), -(k + 1) while in the current aggregation;
//  - bound substitution: integer variable-bound rows (a continuous column
//    bounded by a general integer, chosen by dual value), variable-bound
//    rows, and defining rows that take a continuous column out of the base
//    row; columns so substituted need no path;
//  - the kernel's private row copy is reordered so that every row's entries
//    of non-zero distance lie at its end (pass 2 of the path search sums over
//    them only);
//  - every start row and sign: aggregate A (start row plus path rows), base
//    row W (A after substitution, tightened, bounds propagated into the
//    record), kernel call; without an efficacious cut a path row is added
//    that cancels an interior continuous column of A at the least cost in
//    the distances of the columns it brings in.
#include "mip/cuts/sep_mir_flow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "mip/cuts/cut_cleanup.h"
#include "mip/cuts/cut_kernel.h"
#include "mip/cuts/cut_row.h"
#include "mip/data/mip_data.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/lp/separation_round.h"
#include "mip/prop/row_classes.h"
#include "mip/run/shared_slots.h"
#include "mip/run/solve_record.h"
#include "mip/run/work_progress.h"
#include "model/problem.h"
#include "runtime/channel.h"
#include "runtime/errors.h"
#include "runtime/limits.h"
#include "runtime/mt/locks.h"
#include "runtime/param_access.h"
#include "runtime/ticks.h"

namespace {

constexpr double kClip = 1e7;
constexpr double kInfinite = 1e20;
constexpr double kAtBound = 1e-5;
constexpr double kIntegerDistanceFactor = 0.001;
constexpr double kZeroLower = 1e-10;
constexpr double kTinyCoef = 1e-10;
constexpr double kTinyPivot = 1e-13;
constexpr double kNone = 1e75;
constexpr double kMinScore = 1e-6;
constexpr double kVubViolation = 1e-5;
constexpr double kMemoMatch = 1e-10;
constexpr double kMarkWeight = 1e-6;
constexpr double kEfficacyPerNonzero = 0.1;
constexpr double kRatioLow = 1e-7, kRatioHigh = 1e7;
constexpr double kVbMultiplierLow = 1e-6, kVbMultiplierHigh = 1e6;
constexpr double kDisplayTicks = 10000.0;
constexpr double kKernelParam = 0.5;
constexpr int32_t kUnusableTag = 2100000000;
constexpr int32_t kStartClasses[] = {11, 12, 15};
constexpr int32_t kLastRawClass = 12;

// Distance codes below zero.
constexpr double kSubstitute = -1.0;
constexpr double kDiscrete = -2.0;

// Row marks below zero.
constexpr int32_t kMarkTooLong = -1;
constexpr int32_t kMarkUnusable = -2;
constexpr int32_t kMarkSubstitution = -3;

// Generator bits: bit k = kernel generator code k.
constexpr uint32_t kGenGub = 1u << 0, kGenKnapsack = 1u << 1, kGenCmir = 1u << 3, kGenStrongCg = 1u << 5,
                   kGenFlow = 1u << 6;

// Bump allocator over one block: every array of a call in one allocation.
struct Layout {
  uint64_t bytes = 0;
  template <class T>
  uint64_t take(int64_t count) {
    const uint64_t at = bytes;
    bytes += (sizeof(T) * static_cast<uint64_t>(std::max<int64_t>(count, 1)) + 7) & ~uint64_t{7};
    return at;
  }
};

struct Work {
  Environment *env;
  MipSolveRecord *rec;
  CutKernelWork *k;
  CutPool *pool;
  TickCounter *ticks;
  const MirFlowSettings *set;
  int32_t n, m, total, R;
  int32_t q;
  int32_t mode;
  const int32_t *classes;
  bool general;     // general integers take part in paths and variable-bound rows
  double limit;     // multiplier limit L
  // The single block.
  double *lo, *up, *dist, *def_pivot, *vb_pivot, *ivb_pivot, *scratch_val, *col_val;
  int32_t *mark, *interior, *discrete, *def_row, *vb_row, *ivb_row, *agg_list, *touched, *scratch_idx, *col_row;
  int64_t *first_interior, *col_begin;
  double *memo;  // separate, zeroed
  bool have_vb = false, have_ivb = false;
  MirFlowStats stats;
  int32_t *cuts;
  int64_t *nonzeros;
  int32_t cut_budget;
  int64_t nonzero_budget;

  int32_t cls(int32_t r) const { return classes && r < R ? classes[r] : -1; }
  const int32_t *idx() const { return k->private_index; }
  const double *val() const { return k->private_value; }
  int64_t len(int32_t r) const { return k->row_end[r] - k->row_begin[r]; }
  bool budget_left() const { return *cuts < cut_budget && *nonzeros < nonzero_budget; }
  void charge(uint64_t u) { tick_add(ticks, u); }
};

bool any_start_class(const int32_t *histogram) {
  if (!histogram) return false;
  for (int32_t c : kStartClasses)
    if (histogram[c] > 0) return true;
  return false;
}

// Steps on columns: clipped bounds and distances.
void column_distances(Work &W) {
  const CutKernelWork *k = W.k;
  for (int32_t j = 0; j < W.total; ++j) {
    W.lo[j] = k->lb[j] <= -kClip ? -kInfinite : k->lb[j];
    W.up[j] = k->ub[j] >= kClip ? kInfinite : k->ub[j];
    const double x = k->x[j], l = W.lo[j], u = W.up[j];
    const char t = k->col_type[j];
    if (x - l <= kAtBound || u - x <= kAtBound) W.dist[j] = 0.0;
    else if (t == 'B' || (t == 'I' && !W.general)) W.dist[j] = kDiscrete;
    else W.dist[j] = (2 * x <= l + u ? x - l : u - x) * (t == 'I' ? kIntegerDistanceFactor : 1.0);
    W.def_row[j] = -1;
    W.def_pivot[j] = 0.0;
  }
  W.charge(4 * static_cast<uint64_t>(W.total));
}

void row_marks(Work &W) {
  const CutKernelWork *k = W.k;
  const int64_t too_long = 10 * int64_t{W.q};
  for (int32_t r = 0; r < W.m; ++r) {
    const int32_t c = W.cls(r);
    if ((c >= 0 && c <= kLastRawClass) || k->row_tag[r] >= kUnusableTag) W.mark[r] = kMarkUnusable;
    else if (W.len(r) > too_long) W.mark[r] = kMarkTooLong;
    else if (W.lo[W.n + r] <= kZeroLower) W.mark[r] = 0;
    else W.mark[r] = kMarkUnusable;
  }
  W.charge(static_cast<uint64_t>(W.m));
}

void row_counts(Work &W) {
  const CutKernelWork *k = W.k;
  for (int32_t r = 0; r < W.m; ++r) {
    int32_t in = 0, disc = 0;
    for (int64_t p = k->row_begin[r]; p < k->row_end[r]; ++p) {
      const double d = W.dist[W.idx()[p]];
      in += d > 0;
      disc += d == kDiscrete;
    }
    W.interior[r] = in;
    W.discrete[r] = disc;
  }
  W.charge(static_cast<uint64_t>(k->row_end[W.m > 0 ? W.m - 1 : 0]) + static_cast<uint64_t>(W.m));
}

// The column-wise index of the kernel rows' structural entries (row order
// within a column), so that a column's rows and its coefficients in them are
// those of the rows the kernel adds.
void column_index(Work &W) {
  const CutKernelWork *k = W.k;
  std::fill(W.col_begin, W.col_begin + W.n + 1, 0);
  for (int32_t r = 0; r < W.m; ++r)
    for (int64_t p = k->row_begin[r]; p < k->row_end[r]; ++p) {
      const int32_t j = W.idx()[p];
      if (j < W.n) ++W.col_begin[j + 1];
    }
  for (int32_t j = 0; j < W.n; ++j) W.col_begin[j + 1] += W.col_begin[j];
  // Fill with a moving cursor per column: scratch_idx holds the cursors'
  // offsets from the column start.
  std::fill(W.scratch_idx, W.scratch_idx + W.n, 0);
  for (int32_t r = 0; r < W.m; ++r)
    for (int64_t p = k->row_begin[r]; p < k->row_end[r]; ++p) {
      const int32_t j = W.idx()[p];
      if (j >= W.n) continue;
      const int64_t at = W.col_begin[j] + W.scratch_idx[j]++;
      W.col_row[at] = r;
      W.col_val[at] = W.val()[p];
    }
  W.charge(2 * static_cast<uint64_t>(W.col_begin[W.n]) + static_cast<uint64_t>(W.n + W.m));
}

// Integer variable-bound pre-pass: a continuous column x bounded through a
// two-entry row by a general integer y is substituted by the best such row
// by |dual| - |reduced cost of x|.
int integer_vb_prepass(Work &W) {
  const CutKernelWork *k = W.k;
  const double *rc = k->reduced_cost;
  if (W.R <= 0) return 0;
  auto *score = static_cast<double *>(mem_alloc(sizeof(double) * static_cast<uint64_t>(W.R)));
  auto *icol = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * static_cast<uint64_t>(W.R)));
  if (!score || !icol) {
    mem_free(&score);
    mem_free(&icol);
    return ZRVERR_NO_MEMORY;
  }
  bool any = false;
  for (int32_t r = 0; r < W.R; ++r) {
    score[r] = -kNone;
    icol[r] = -1;
    const int64_t b = k->row_begin[r];
    const int64_t want = k->sense[r] == 'E' ? 2 : 3;
    if (W.lo[W.n + r] > kZeroLower || W.len(r) != want) continue;
    const int32_t y = W.idx()[b], x = W.idx()[b + 1];
    if (y >= W.n || x >= W.n || k->col_type[y] != 'I' || k->col_type[x] != 'C') continue;
    if (!(W.up[x] - W.lo[x] > kZeroLower)) continue;
    const double ay = std::fabs(W.val()[b]), ax = std::fabs(W.val()[b + 1]);
    if (ay <= kTinyCoef || ax <= kTinyCoef) continue;
    const double ratio = ay / ax;
    if (!(ratio > kRatioLow && ratio < kRatioHigh)) continue;
    score[r] = std::fabs(rc[W.n + r]) - std::fabs(rc[x]);
    icol[r] = y;
    any = true;
  }
  W.charge(3 * static_cast<uint64_t>(W.R));
  if (any) {
    for (int32_t j = 0; j < W.n; ++j) {
      if (k->col_type[j] != 'C') continue;
      const int32_t z = k->vub_link[j];
      if (z >= 0) {
        const double u = k->ub[j];
        double violation = k->x[j] - u * k->x[z];
        if (std::fabs(u) > 1) violation /= std::fabs(u);
        if (violation > kVubViolation) continue;
      }
      int32_t best = -1;
      double best_score = kMinScore, pivot = 0;
      for (int64_t e = W.col_begin[j]; e < W.col_begin[j + 1]; ++e) {
        const int32_t r = W.col_row[e];
        if (r >= W.R) continue;
        if (score[r] > best_score) {
          best_score = score[r];
          best = r;
          pivot = W.col_val[e];
        }
      }
      W.charge(static_cast<uint64_t>(W.col_begin[j + 1] - W.col_begin[j]) + 1);
      if (best < 0) continue;
      W.ivb_row[j] = best;
      W.ivb_pivot[j] = pivot;
      if (W.dist[j] > 0) W.dist[j] = kSubstitute;
      const int32_t y = icol[best];
      if (W.dist[y] > 0) W.dist[y] = kSubstitute;
      W.mark[best] = kMarkSubstitution;
      W.have_ivb = true;
    }
  }
  mem_free(&score);
  mem_free(&icol);
  return 0;
}

// Simple variable upper bounds x_j <= u_j x_k shorten a column's distance to
// the bound the binary sets.
void variable_upper_bounds(Work &W) {
  const CutKernelWork *k = W.k;
  for (int32_t j = 0; j < W.n; ++j) {
    const int32_t z = k->vub_link[j];
    if (!(W.dist[j] > 0) || z < 0) continue;
    const double s = k->ub[j] * k->x[z] - k->x[j];
    if (s < k->x[j] && s < W.dist[j]) W.dist[j] = s >= kAtBound ? s : kSubstitute;
  }
  W.charge(static_cast<uint64_t>(W.n));
}

// Variable-bound rows: a short row in which the column is the only interior
// entry and at most one other entry is discrete.
void variable_bound_rows(Work &W) {
  const int64_t longest = W.q;
  for (int32_t j = 0; j < W.n; ++j) {
    if (!(W.dist[j] > 0)) continue;
    int32_t best = -1;
    int64_t best_len = 0;
    double pivot = 0;
    for (int64_t e = W.col_begin[j]; e < W.col_begin[j + 1]; ++e) {
      const int32_t r = W.col_row[e];
      const int64_t l = W.len(r);
      // Rows valid in a subtree only (unusable tag) never substitute: the
      // base row's bounds go into the global bounds.
      if (W.interior[r] != 1 || W.discrete[r] > 1 || l > longest || std::fabs(W.col_val[e]) <= kTinyCoef ||
          W.k->row_tag[r] >= kUnusableTag)
        continue;
      if (best < 0 || l < best_len) {
        best = r;
        best_len = l;
        pivot = W.col_val[e];
      }
    }
    W.charge(static_cast<uint64_t>(W.col_begin[j + 1] - W.col_begin[j]) + 1);
    if (best < 0) continue;
    W.vb_row[j] = best;
    W.vb_pivot[j] = pivot;
    W.mark[best] = kMarkSubstitution;
    W.have_vb = true;
  }
  if (!W.have_vb) return;
  for (int32_t j = 0; j < W.n; ++j) {
    if (W.vb_row[j] < 0) continue;
    W.dist[j] = 0.0;
    for (int64_t e = W.col_begin[j]; e < W.col_begin[j + 1]; ++e) {
      --W.interior[W.col_row[e]];
      ++W.discrete[W.col_row[e]];
    }
  }
}

// Defining rows of the continuous interior columns, then the columns too
// dense to be eliminated along paths.
void defining_rows(Work &W) {
  const CutKernelWork *k = W.k;
  const int64_t longest = 100 * int64_t{W.q};
  const int64_t dense = 10 * static_cast<int64_t>(std::floor(std::sqrt(static_cast<double>(W.R) + 100)));
  for (int32_t j = 0; j < W.n; ++j) {
    if (!(W.dist[j] > 0)) continue;
    if (k->col_type[j] == 'C') {
      int32_t best = -1;
      double pivot = 0;
      for (int64_t e = W.col_begin[j]; e < W.col_begin[j + 1]; ++e) {
        const int32_t r = W.col_row[e];
        const double a = W.col_val[e];
        if (W.len(r) > longest || k->row_tag[r] >= kUnusableTag || std::fabs(a) <= kTinyPivot) continue;
        if (best >= 0) {
          const int32_t bi = W.interior[best], ri = W.interior[r];
          if (ri > bi) continue;
          if (ri == bi) {
            if (W.discrete[r] > W.discrete[best]) continue;
            if (W.discrete[r] == W.discrete[best] && !(std::fabs(a) > std::fabs(pivot))) continue;
          }
        }
        best = r;
        pivot = a;
      }
      W.charge(static_cast<uint64_t>(W.col_begin[j + 1] - W.col_begin[j]) + 1);
      if (best >= 0 && W.interior[best] < 3) {
        const int32_t r = best;
        if (W.interior[r] == 1) {
          W.dist[j] = kSubstitute;
          W.def_row[j] = r;
          W.def_pivot[j] = pivot;
          W.mark[r] = kMarkSubstitution;
        } else if (W.interior[r] == 2 && W.discrete[r] <= 1 && k->sense[r] != 'E' && W.len(r) <= 3 &&
                   W.idx()[k->row_end[r] - 1] == W.n + r) {
          const double ds = W.dist[W.n + r];
          if (ds > 0 && W.dist[j] * std::fabs(pivot) > ds) {
            W.dist[j] = ds / std::fabs(pivot);
            W.def_row[j] = r;
            W.def_pivot[j] = pivot;
            W.mark[r] = kMarkSubstitution;
          }
        }
      }
    }
    if (W.dist[j] > 0 && W.col_begin[j + 1] - W.col_begin[j] > dense) W.dist[j] = 0.0;
  }
  // Substituted columns leave the interior counts; every code below zero
  // becomes 0 for the structural columns (slacks keep theirs).
  for (int32_t j = 0; j < W.n; ++j) {
    if (W.dist[j] == kSubstitute)
      for (int64_t e = W.col_begin[j]; e < W.col_begin[j + 1]; ++e) --W.interior[W.col_row[e]];
    if (W.dist[j] < 0) W.dist[j] = 0.0;
  }
  W.charge(static_cast<uint64_t>(W.n));
}

// Reorders every row of the private copy: entries of distance 0 first, the
// others after them, each group in its old order; the slack of an 'L' or
// 'G' row stays last.
void reorder_rows(Work &W) {
  CutKernelWork *k = W.k;
  int32_t *ix = k->private_index;
  double *vx = k->private_value;
  for (int32_t r = 0; r < W.m; ++r) {
    const int64_t b = k->row_begin[r];
    const int64_t se = k->row_end[r] - (k->sense[r] != 'E' ? 1 : 0);
    int64_t zeros = 0, others = 0;
    const int64_t count = se - b;
    for (int64_t p = b; p < se; ++p)
      if (W.dist[ix[p]] == 0.0) ++zeros;
    for (int64_t p = b, z = 0; p < se; ++p) {
      const bool zero = W.dist[ix[p]] == 0.0;
      const int64_t at = zero ? z++ : zeros + others++;
      W.scratch_idx[at] = ix[p];
      W.scratch_val[at] = vx[p];
    }
    std::memcpy(ix + b, W.scratch_idx, sizeof(int32_t) * static_cast<size_t>(count));
    std::memcpy(vx + b, W.scratch_val, sizeof(double) * static_cast<size_t>(count));
    W.first_interior[r] = b + zeros;
    W.charge(3 * static_cast<uint64_t>(count) + 1);
  }
}

// Pass 2's cost of adding t times row p to A: the distance-weighted growth
// of the magnitudes of the interior entries, plus a small charge for rows
// used before. Only the entries from the first interior one on can weigh.
double path_cost(Work &W, CutRow *A, const int32_t *pos, int32_t p, double t) {
  const CutKernelWork *k = W.k;
  double cost = 0;
  for (int64_t e = W.first_interior[p]; e < k->row_end[p]; ++e) {
    const int32_t i = W.idx()[e];
    // Discrete slacks (code -2) neither cost nor gain: only interior
    // columns count.
    const double d = std::max(W.dist[i], 0.0);
    if (d == 0.0) continue;
    const double w = pos[i] >= 0 ? A->value[pos[i]] : 0.0;
    cost += d * (std::fabs(W.val()[e] * t + w) - std::fabs(w));
  }
  W.charge(static_cast<uint64_t>(k->row_end[p] - W.first_interior[p]) + 1);
  return cost + kMarkWeight * W.mark[p];
}

// The path row that cancels an interior continuous column of A: *row -1
// when none qualifies.
void extend_path(Work &W, CutRow *A, int32_t *row, double *multiplier) {
  *row = -1;
  *multiplier = 0;
  const int32_t *pos = cut_row_position_map(A, W.ticks);
  const int32_t nnz = cut_row_nnz(A);
  double threshold = kNone;
  // Pass 1: rows whose only interior entry is the column.
  double best = kNone;
  for (int32_t e = 0; e < nnz; ++e) {
    const int32_t j = A->index[e];
    if (j >= W.n || !(W.dist[j] > 0)) continue;
    const double v = A->value[e];
    for (int64_t c = W.col_begin[j]; c < W.col_begin[j + 1]; ++c) {
      const int32_t p = W.col_row[c];
      const double a = W.col_val[c];
      if (W.mark[p] < 0 || std::fabs(a) <= kTinyPivot || W.interior[p] != 1) continue;
      const double t = -v / a;
      if (std::fabs(t) > W.limit) continue;
      const double s = W.discrete[p] + 10.0 * W.mark[p];
      if (s < best) {
        best = s;
        *row = p;
        *multiplier = t;
        threshold = -W.dist[j] * std::fabs(v);
      }
    }
    W.charge(static_cast<uint64_t>(W.col_begin[j + 1] - W.col_begin[j]) + 1);
  }
  // Pass 2: the other rows, priced once per multiplier.
  int32_t touched = 0;
  for (int32_t e = 0; e < nnz; ++e) {
    const int32_t j = A->index[e];
    if (j >= W.n || !(W.dist[j] > 0)) continue;
    const double v = A->value[e];
    for (int64_t c = W.col_begin[j]; c < W.col_begin[j + 1]; ++c) {
      const int32_t p = W.col_row[c];
      const double a = W.col_val[c];
      if (W.mark[p] < 0 || std::fabs(a) <= kTinyPivot || W.interior[p] == 1) continue;
      const double t = -v / a;
      if (std::fabs(t) > W.limit) continue;
      if (W.memo[p] != 0.0 && std::fabs(W.memo[p] - t) <= kMemoMatch) continue;
      if (W.memo[p] == 0.0) W.touched[touched++] = p;
      W.memo[p] = t;
      const double cost = path_cost(W, A, pos, p, t);
      if (cost < threshold) {
        threshold = cost;
        *row = p;
        *multiplier = t;
      }
    }
  }
  for (int32_t i = 0; i < touched; ++i) W.memo[W.touched[i]] = 0.0;
  W.charge(static_cast<uint64_t>(touched) + 1);
}

// Bound substitution of A into W: defining rows, variable-bound rows and
// integer variable-bound rows. Returns whether anything changed.
bool substitute(Work &W, CutRow *A, CutRow *B) {
  cut_row_copy(B, A, W.ticks);
  bool changed = false;
  for (int32_t e = 0; e < cut_row_nnz(A); ++e) {
    const int32_t j = A->index[e];
    if (j >= W.total || W.def_row[j] < 0) continue;
    const double t = -A->value[e] / W.def_pivot[j];
    if (std::fabs(t) > W.limit) continue;
    cut_row_add_kernel_row(B, W.k, W.def_row[j], W.ticks, t);
    changed = true;
  }
  const int32_t all = W.total;
  if (W.have_vb) {
    int32_t done = 0;
    cut_row_eliminate_by_rows(B, W.k, all, W.vb_row, W.vb_pivot, &done, kVbMultiplierLow, kVbMultiplierHigh,
                              W.ticks);
    changed |= done != 0;
  }
  if (W.have_ivb) {
    int32_t done = 0;
    cut_row_eliminate_by_rows(B, W.k, all, W.ivb_row, W.ivb_pivot, &done, 0.0, kVbMultiplierHigh, W.ticks);
    changed |= done != 0;
  }
  return changed;
}

// The base row's bounds go into the record's global bounds under its write
// lock (a busy lock is waited for and the wait counted by the lock).
int propagate_bounds(Work &W, CutRow *B) {
  MipSolveRecord *rec = W.rec;
  // Without global bounds of the kernel's columns only the kernel's own
  // bounds change, and the record needs no lock.
  if (!(rec->glob_lb && rec->glob_ub && rec->ncols == W.n))
    return cut_row_propagate_bounds(W.env, B, W.k, nullptr, nullptr, nullptr, nullptr);
  if (int st = lock_rw_write(W.env, &rec->lock)) return st;
  const int st = cut_row_propagate_bounds(W.env, B, W.k, rec->glob_lb, rec->glob_ub, nullptr, nullptr);
  lock_rw_unlock(&rec->lock);
  return st;
}

int report(Environment *env, Problem *mip_problem, MipSolveRecord *rec, Problem *lp, int32_t worker, double value,
           uint64_t *last, bool force) {
  MipWorkProgress p{mip_problem, rec, lp, worker, value, MIP_PROGRESS_MIR_FLOW, 0, last, force};
  return mip_report_work_progress(env, &p);
}

// One start row with one sign: the aggregation grows from it until the
// kernel finds an efficacious cut, the path limit is reached or no path row
// qualifies.
int start_row(Work &W, CutRow *A, CutRow *B, int32_t r, double sign, int32_t path_limit) {
  CutKernelWork *k = W.k;
  cut_row_clear(A, W.ticks);
  cut_row_add_kernel_row(A, k, r, W.ticks, sign);
  if (cut_row_nnz(A) < 2) return 0;
  ++W.stats.starts;
  if (path_limit == 0) ++W.stats.raw_starts;
  int32_t listed = 0;
  if (W.mark[r] >= 0) {
    W.mark[r] = -(W.mark[r] + 1);
    W.agg_list[listed++] = r;
  }
  bool modified = false, success = false;
  int st = 0;
  for (int32_t steps = 0;;) {
    CutRow *base = A;
    if (path_limit > 0) {
      modified |= substitute(W, A, B);
      if ((st = cut_row_tighten(W.env, B, k, 3))) break;
      if ((st = propagate_bounds(W, B))) break;
      base = B;
    }
    double tol = kCutTolTight;
    const uint32_t mask = mir_flow_generator_mask(W.mode, W.set->general_level, modified, cut_row_tag(base), &tol);
    const int64_t before = *W.nonzeros;
    int32_t code = -1;
    ++W.stats.kernel_calls;
    double divisor = 0, violation = 0, efficacy = 0;
    if ((st = cut_kernel_separate_row(W.env, W.rec, k, W.pool, base, 0, kKernelParam, tol, k->x, k->incumbent, k->lb,
                                      k->ub, k->reduced_cost, k->basis, nullptr, mask, kCutTypeClassify, &code,
                                      &divisor, &violation, W.cuts, W.nonzeros, &efficacy)))
      break;
    const double added = static_cast<double>(*W.nonzeros - before);
    if (efficacy > 0 && efficacy >= kEfficacyPerNonzero * added) {
      success = true;
      break;
    }
    if (++steps >= path_limit) break;
    int32_t p = -1;
    double t = 0;
    extend_path(W, A, &p, &t);
    if (p < 0) break;
    W.mark[p] = -(W.mark[p] + 1);
    W.agg_list[listed++] = p;
    ++W.stats.path_rows;
    cut_row_add_kernel_row(A, k, p, W.ticks, t);
    modified = true;
  }
  // Success counts one more use of every row of the aggregation; failure
  // gives them their marks back.
  for (int32_t i = 0; i < listed; ++i) {
    const int32_t p = W.agg_list[i];
    W.mark[p] = success ? -W.mark[p] : -W.mark[p] - 1;
  }
  return st;
}

}  // namespace

int mir_flow_settings_read(Environment *env, MirFlowSettings *out) {
  if (!out) return ZRVERR_NULL_POINTER;
  out->integer_vb = kParamCloneSeedMode.get(env);
  out->general_level = kParamLandpAuto.get(env);
  out->multiplier_limit = kParamNumericalemphasis.get(env) ? 100.0 : 10000.0;
  out->display = kParamMipdisplay.get(env);
  return 0;
}

uint32_t mir_flow_generator_mask(int32_t mode, int32_t general_level, bool modified, int32_t base_tag,
                                 double *tolerance) {
  uint32_t mask = 0;
  double tol = kCutTolTight;
  const bool strong_cg = general_level == 2;
  if (mode == 0) {
    mask = kGenFlow | kGenCmir | (strong_cg ? kGenStrongCg : 0);
    tol = base_tag != 0 ? kCutTolDefault : kCutTolTight;
  } else {
    if (mode & 1) mask |= kGenFlow;
    if (mode & 2) mask |= kGenCmir | (strong_cg ? kGenStrongCg : 0);
  }
  if (strong_cg && modified) mask |= kGenGub | kGenKnapsack;
  if (tolerance) *tolerance = tol;
  return mask;
}

int mir_flow_separate(Environment *env, Problem *node_lp, Problem *mip_problem, MipData *mip, MipSolveRecord *rec,
                      CutKernelWork *kernel, const MirFlowSettings *settings, int32_t cut_budget,
                      int64_t nonzero_budget, int32_t mode, int32_t aggr_limit, CutPoolSet *set, int32_t thread,
                      int32_t worker, int32_t *cuts, int64_t *nonzeros, MirFlowStats *stats) {
  if (stats) *stats = MirFlowStats{};
  if (!cuts || !nonzeros) return ZRVERR_NULL_POINTER;
  *cuts = 0;
  *nonzeros = 0;
  if (cut_budget < 1 || nonzero_budget < 1) return 0;
  if (!env || !node_lp || !node_lp->data || !rec || !kernel || !settings || !set || mode < 0 || mode > 3) return 0;
  const int32_t *histogram = mipdata_slot_view<const int32_t>(rec, MIP_SLOT_ROWCLASS_B);
  if (!any_start_class(histogram)) return 0;
  CutPool *pool = cutpool_set_get_pool(set, thread);
  if (!pool) return 0;
  TickCounter *ticks = env_counter(env);
  if (int st = cut_kernel_load(env, kernel, mip_problem, node_lp, rec, mip ? mip->control : nullptr)) return st;
  if (int st = cut_kernel_private_rows(kernel, ticks)) return st;
  if (!kernel->x || !kernel->lb || !kernel->ub || !kernel->col_type || kernel->nrows < 1) return 0;

  Work W{};
  W.env = env;
  W.rec = rec;
  W.k = kernel;
  W.pool = pool;
  W.ticks = ticks;
  W.set = settings;
  W.n = kernel->ncols;
  W.m = kernel->nrows;
  W.total = W.n + W.m;
  W.q = static_cast<int32_t>(std::floor(std::sqrt(static_cast<double>(W.n) + 100)));
  W.mode = mode;
  W.classes = mipdata_slot_view<const int32_t>(rec, MIP_SLOT_ROWCLASS_A);
  const int64_t classified =
      W.classes ? rec->slots->slot[MIP_SLOT_ROWCLASS_A].bytes / static_cast<int64_t>(sizeof(int32_t)) : 0;
  W.R = static_cast<int32_t>(std::min<int64_t>(classified, W.m));
  W.general = rec->cut.mir > 0 || rec->cut.flow_covers > 0 || settings->general_level == 2;
  W.limit = settings->multiplier_limit;
  W.cuts = cuts;
  W.nonzeros = nonzeros;
  W.cut_budget = cut_budget;
  W.nonzero_budget = nonzero_budget;

  int64_t structural = 0;
  for (int32_t r = 0; r < W.m; ++r) structural += kernel->row_end[r] - kernel->row_begin[r];
  const int64_t T = W.total, M = W.m, N = W.n;
  Layout L;
  const uint64_t o_lo = L.take<double>(T), o_up = L.take<double>(T), o_dist = L.take<double>(T),
                 o_def_pivot = L.take<double>(T), o_vb_pivot = L.take<double>(N), o_ivb_pivot = L.take<double>(N),
                 o_scratch_val = L.take<double>(T), o_col_val = L.take<double>(structural),
                 o_first = L.take<int64_t>(M), o_col_begin = L.take<int64_t>(N + 1), o_mark = L.take<int32_t>(M),
                 o_interior = L.take<int32_t>(M), o_discrete = L.take<int32_t>(M), o_def_row = L.take<int32_t>(T),
                 o_vb_row = L.take<int32_t>(N), o_ivb_row = L.take<int32_t>(N), o_list = L.take<int32_t>(M),
                 o_touched = L.take<int32_t>(M), o_scratch_idx = L.take<int32_t>(T),
                 o_col_row = L.take<int32_t>(structural);
  char *block = static_cast<char *>(mem_alloc(L.bytes));
  double *memo = static_cast<double *>(mem_calloc(static_cast<uint64_t>(std::max<int64_t>(M, 1)), sizeof(double)));
  CutRow *A = nullptr, *B = nullptr;
  auto release = [&] {
    cut_row_free(&A);
    cut_row_free(&B);
    mem_free(&memo);
    mem_free(&block);
  };
  if (!block || !memo) {
    release();
    return ZRVERR_NO_MEMORY;
  }
  W.lo = reinterpret_cast<double *>(block + o_lo);
  W.up = reinterpret_cast<double *>(block + o_up);
  W.dist = reinterpret_cast<double *>(block + o_dist);
  W.def_pivot = reinterpret_cast<double *>(block + o_def_pivot);
  W.vb_pivot = reinterpret_cast<double *>(block + o_vb_pivot);
  W.ivb_pivot = reinterpret_cast<double *>(block + o_ivb_pivot);
  W.scratch_val = reinterpret_cast<double *>(block + o_scratch_val);
  W.col_val = reinterpret_cast<double *>(block + o_col_val);
  W.first_interior = reinterpret_cast<int64_t *>(block + o_first);
  W.col_begin = reinterpret_cast<int64_t *>(block + o_col_begin);
  W.mark = reinterpret_cast<int32_t *>(block + o_mark);
  W.interior = reinterpret_cast<int32_t *>(block + o_interior);
  W.discrete = reinterpret_cast<int32_t *>(block + o_discrete);
  W.def_row = reinterpret_cast<int32_t *>(block + o_def_row);
  W.vb_row = reinterpret_cast<int32_t *>(block + o_vb_row);
  W.ivb_row = reinterpret_cast<int32_t *>(block + o_ivb_row);
  W.agg_list = reinterpret_cast<int32_t *>(block + o_list);
  W.touched = reinterpret_cast<int32_t *>(block + o_touched);
  W.scratch_idx = reinterpret_cast<int32_t *>(block + o_scratch_idx);
  W.col_row = reinterpret_cast<int32_t *>(block + o_col_row);
  W.memo = memo;
  std::fill(W.vb_row, W.vb_row + N, -1);
  std::fill(W.ivb_row, W.ivb_row + N, -1);
  std::fill(W.vb_pivot, W.vb_pivot + N, 0.0);
  std::fill(W.ivb_pivot, W.ivb_pivot + N, 0.0);

  column_distances(W);
  row_marks(W);
  row_counts(W);
  column_index(W);

  // The integer variable-bound pre-pass needs general integers in the MIP,
  // a continuous column in the node LP and the LP's duals.
  int32_t mip_integers = rec->nint;
  if (mip_integers < 0) {
    mip_integers = 0;
    const LpData *md = mip_problem && mip_problem->data ? mip_problem->data : node_lp->data;
    if (md->ctype)
      for (int32_t j = 0; j < md->ncols; ++j) mip_integers += md->ctype[j] == 'I';
  }
  int32_t node_integers = 0;
  for (int32_t j = 0; j < W.n; ++j) node_integers += kernel->col_type[j] != 'C';
  int st = 0;
  if (settings->integer_vb != 0 && mip_integers > 0 && node_integers < W.n && kernel->reduced_cost &&
      lp_has_dual_values(node_lp))
    st = integer_vb_prepass(W);
  if (!st) {
    variable_upper_bounds(W);
    if (W.general) variable_bound_rows(W);
    defining_rows(W);
    reorder_rows(W);
    if (!(st = cut_row_create(&A, kernel, ticks))) st = cut_row_create(&B, kernel, ticks);
  }
  if (st) {
    release();
    return st;
  }

  Stopwatch clock{};
  timer_start(env, &clock);
  uint64_t last_report = 0;
  st = report(env, mip_problem, rec, node_lp, worker, 0.0, &last_report, true);
  const bool display = settings->display > 0 && rec->summary.restart_count == 0;
  const char *what = mode == 2 ? "MIR cuts" : "flow covers";
  for (int32_t r = 0; r < W.m && !st && W.budget_left(); ++r) {
    const int32_t c = W.cls(r);
    if ((c >= 0 && c != 11 && c != 12 && c != 15) || kernel->row_tag[r] > kUnusableTag - 1) continue;
    if (int stop = limit_check_termination(env)) {
      st = limit_status_to_mip_nosol(stop);
      break;
    }
    if ((st = report(env, mip_problem, rec, node_lp, worker, static_cast<double>(r) / W.m, &last_report, false)))
      break;
    if (display && timer_ticks_since_mark(env, &clock, kDisplayTicks)) {
      char line[200];
      std::snprintf(line, sizeof line, "Elapsed time = %.2f sec. (%.2f ticks) for %lld of %lld candidates for %s\n",
                    timer_elapsed_seconds(env, &clock), timer_elapsed_ticks(env, &clock),
                    static_cast<long long>(r), static_cast<long long>(W.m), what);
      msg_puts(env, env->chan_results, line);
    }
    const int32_t path_limit = W.mark[r] == kMarkUnusable || W.mark[r] == kMarkSubstitution ? 0 : aggr_limit;
    const char sense = kernel->sense[r];
    if (sense != 'G' && (st = start_row(W, A, B, r, 1.0, path_limit))) break;
    if (!W.budget_left()) break;
    if (sense != 'L' && (st = start_row(W, A, B, r, -1.0, path_limit))) break;
  }
  if (!st) st = report(env, mip_problem, rec, node_lp, worker, 1.0, &last_report, true);
  if (stats) *stats = W.stats;
  release();
  return st;
}

namespace {

using State = SeparatorSettingsState<MirFlowSettings, mir_flow_settings_read>;

int separate(MipSepRound *round, const void *state, int32_t *cuts, int64_t *nonzeros) {
  MirFlowSettings own{};
  const MirFlowSettings *settings = State::of(round->env, state, &own);
  CutPoolSet *set = round->solve ? round->solve->cut_pools : nullptr;
  return mir_flow_separate(round->env, round->lp, round->mip_problem, round->mip, round->solve, round->kernel, settings,
                           round->cut_limit, round->nonzero_limit, round->mir_mode, round->aggr_limit, set,
                           round->thread, round->worker, cuts, nonzeros, nullptr);
}

constexpr SeparatorEntry kMirFlow = {"MIR and flow covers", CutType::Mir, kSeparatorPriorityMirFlow, 1, State::init,
                                     separate,              nullptr,      State::exit};

struct Register {
  Register() { mip_separator_register(&kMirFlow); }
} register_entry;

}  // namespace

const SeparatorEntry *mir_flow_separator_entry(void) { return &kMirFlow; }
