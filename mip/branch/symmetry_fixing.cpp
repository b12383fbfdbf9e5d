// Fixing inside symmetric patterns (see symmetry_fixing.h).
//
// Why a fixing keeps an optimum: inside a range every block has the same
// bounds on every element, so any permutation of the range's blocks maps
// the current feasible set onto itself. A row that holds element e of every
// block with coefficient a > 0 and bounds the row from above has at most
// k = floor((rhs - minimum activity) / a) blocks with that element above its
// lower bound (an integral column moves by at least 1). Permuting the blocks
// of any solution moves those blocks to the front, so the last R - k blocks
// may be fixed at the lower bound; the other cases are mirror images. After
// a fixing the blocks that now differ are split into ranges of their own, and
// the same argument applies again to the smaller problem.
#include "mip/branch/symmetry_fixing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/branch/pseudo_costs.h"
#include "mip/data/symmetry_patterns.h"
#include "mip/run/row_copy.h"
#include "mip/run/solve_record.h"
#include "mip/run/working_lp_bounds.h"
#include "mip/symmetry/symmetric_activity.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "runtime/mt/locks.h"
#include "runtime/sort.h"

namespace {

constexpr double kInfinite = 1e20;
constexpr double kNoCost = 1e75;
constexpr double kSameValue = 1e-10;  // bounds and coefficients that agree
constexpr double kAtBound = 1e-6;     // LP values counted as at a bound
constexpr double kFloorSlack = 1e-6;  // added before rounding a block count down

constexpr int32_t kUntouched = -1;
constexpr int32_t kCandidate = -2;

void charge(TickCounter *ticks, int64_t units) {
  if (ticks && units > 0) tick_add(ticks, static_cast<uint64_t>(units));
}

bool finite_bound(double v) { return v > -kInfinite && v < kInfinite; }
bool integral(double v) { return std::fabs(v - std::round(v)) <= 1e-9; }

struct Work {
  Environment *env = nullptr;
  const LpData *d = nullptr;
  MipSolveRecord *rec = nullptr;
  const SymmPatternSet *set = nullptr;
  const double *x = nullptr;
  TickCounter *ticks = nullptr;
  double *lb = nullptr;
  double *ub = nullptr;
  int32_t n = 0;
  int32_t m = 0;
  // Per row.
  int32_t *mark = nullptr;
  double *min_act = nullptr;
  double *max_act = nullptr;
  int32_t *min_inf = nullptr;
  int32_t *max_inf = nullptr;
  int32_t *kind = nullptr;  // bit 0: minimum finite, bounded above; bit 1: maximum finite, bounded below
  double *ref = nullptr;
  int32_t *count = nullptr;
  // Per matrix entry: the row meets the element of this entry's first-block
  // column in every block with the same coefficient.
  uint8_t *eligible = nullptr;
  // Per block of the current pattern.
  int32_t *order = nullptr;
  uint8_t *split = nullptr;  // split[p]: a range ends between positions p - 1 and p
  double *key = nullptr;
  int64_t fixed = 0;

  int32_t column(int64_t start, int32_t size, int32_t block, int32_t e) const {
    return set->slots[start + static_cast<int64_t>(block) * size + e];
  }

  // Adds a * v to the row's minimum or maximum, rounded outward.
  void add_term(int32_t r, double a, double lo, double up) {
    symm_activity_add_term(a, lo, up, &min_act[r], &min_inf[r], &max_act[r], &max_inf[r]);
  }

  void mark_candidate_rows();
  void compute_activities();
  bool bounds_agree(int64_t start, int32_t blocks, int32_t size) const;
  void mark_eligible(int64_t start, int32_t blocks, int32_t size, bool set_flags);
  // Returns false when a row proves the range infeasible.
  bool fix_pattern(int64_t start, int32_t blocks, int32_t size);
};

void Work::mark_candidate_rows() {
  const char *types = d->ctype;
  for (int32_t p = 0; p < set->pattern_count; ++p) {
    const int64_t start = set->pattern_start[p];
    const int32_t size = set->block_size[p];
    for (int32_t b = 0; b < 2 && b < set->block_count[p]; ++b) {
      const int32_t id = 2 * p + b;
      for (int32_t e = 0; e < size; ++e) {
        const int32_t c = column(start, size, b, e);
        if (types[c] == 'C') continue;
        const int64_t k0 = d->matbeg[c], k1 = k0 + d->matcnt[c];
        for (int64_t k = k0; k < k1; ++k) {
          int32_t &mk = mark[d->matind[k]];
          if (mk == kUntouched) mk = id;
          else if (mk != id) mk = kCandidate;
        }
        charge(ticks, k1 - k0);
      }
    }
  }
}

void Work::compute_activities() {
  MipRowCopy rc;
  mip_rowcopy_view(rec, &rc);
  const bool have_copy = rc.row_begin && rc.row_end && rc.row_cols && rc.row_values && rc.nrows == m && rc.ncols == n;
  if (have_copy) {
    for (int32_t r = 0; r < m; ++r) {
      if (mark[r] != kCandidate) continue;
      for (int64_t k = rc.row_begin[r]; k < rc.row_end[r]; ++k) {
        const int32_t j = rc.row_cols[k];
        if (j >= 0 && j < n) add_term(r, rc.row_values[k], lb[j], ub[j]);
      }
      charge(ticks, 2 * (rc.row_end[r] - rc.row_begin[r]));
    }
  } else {
    for (int32_t j = 0; j < n; ++j) {
      const int64_t k0 = d->matbeg[j], k1 = k0 + d->matcnt[j];
      for (int64_t k = k0; k < k1; ++k)
        if (mark[d->matind[k]] == kCandidate) add_term(d->matind[k], d->matval[k], lb[j], ub[j]);
      charge(ticks, 2 * (k1 - k0));
    }
  }
  for (int32_t r = 0; r < m; ++r) {
    if (mark[r] != kCandidate) continue;
    const char s = d->sense[r];
    const int32_t lo_ok = min_inf[r] == 0, hi_ok = max_inf[r] == 0;
    if (s == 'E') kind[r] = lo_ok | (hi_ok << 1);
    else if (s == 'L') kind[r] = lo_ok;
    else if (s == 'G') kind[r] = hi_ok << 1;
  }
  charge(ticks, m);
}

bool Work::bounds_agree(int64_t start, int32_t blocks, int32_t size) const {
  for (int32_t e = 0; e < size; ++e) {
    const int32_t c0 = column(start, size, 0, e);
    for (int32_t b = 1; b < blocks; ++b) {
      const int32_t c = column(start, size, b, e);
      if (!(std::fabs(lb[c] - lb[c0]) <= kSameValue) || !(std::fabs(ub[c] - ub[c0]) <= kSameValue)) return false;
    }
  }
  return true;
}

// For every element: the rows of its first-block column that every block's
// column of that element meets with the same coefficient (set_flags), or
// the flags cleared again.
void Work::mark_eligible(int64_t start, int32_t blocks, int32_t size, bool set_flags) {
  for (int32_t e = 0; e < size; ++e) {
    const int32_t c0 = column(start, size, 0, e);
    const int64_t k0 = d->matbeg[c0], k1 = k0 + d->matcnt[c0];
    if (!set_flags) {
      for (int64_t k = k0; k < k1; ++k) eligible[k] = 0;
      continue;
    }
    for (int64_t k = k0; k < k1; ++k) {
      const int32_t r = d->matind[k];
      if (kind[r] == 0) continue;
      ref[r] = d->matval[k];
      count[r] = 1;
    }
    for (int32_t b = 1; b < blocks; ++b) {
      const int32_t c = column(start, size, b, e);
      const int64_t q0 = d->matbeg[c], q1 = q0 + d->matcnt[c];
      for (int64_t q = q0; q < q1; ++q) {
        const int32_t r = d->matind[q];
        if (count[r] == b && std::fabs(d->matval[q] - ref[r]) <= kSameValue) count[r] = b + 1;
      }
      charge(ticks, q1 - q0);
    }
    for (int64_t k = k0; k < k1; ++k) {
      const int32_t r = d->matind[k];
      eligible[k] = count[r] == blocks;
      count[r] = 0;
    }
    charge(ticks, 2 * (k1 - k0));
  }
}

struct RowChoice {
  bool found = false;
  int32_t element = -1;
  int32_t lower = 0;  // L: blocks to fix at the lower bound
  int32_t upper = 0;  // U: blocks to fix at the upper bound
  double score = 0;
  int32_t changes = 0;
};

bool Work::fix_pattern(int64_t start, int32_t blocks, int32_t size) {
  const char *types = d->ctype;
  for (int32_t b = 0; b < blocks; ++b) order[b] = b, split[b] = 0;
  split[blocks] = 1;
  int32_t first = 0;
  while (first < blocks) {
    int32_t end = first + 1;
    while (end < blocks && !split[end]) ++end;
    const int32_t R = end - first;
    if (R < 2) {
      first = end;
      continue;
    }
    RowChoice best;
    for (int32_t e = 0; e < size; ++e) {
      const int32_t c = column(start, size, order[first], e);
      const double l = lb[c], u = ub[c];
      if ((types[c] != 'B' && types[c] != 'I') || !finite_bound(l) || !finite_bound(u) || !(u > l) ||
          !integral(l) || !integral(u))
        continue;
      int32_t at_lower = 0, at_upper = 0;
      double down = 1, up = 1;
      if (x) {
        down = up = kNoCost;
        for (int32_t p = first; p < end; ++p) {
          const int32_t j = column(start, size, order[p], e);
          const double v = x[j];
          if (std::fabs(v - l) <= kAtBound) ++at_lower;
          else if (std::fabs(v - u) <= kAtBound) ++at_upper;
          else if (rec->pseudocosts) {
            down = std::min(down, branch_pseudocost_estimate(env, rec->pseudocosts, j, l - v));
            up = std::min(up, branch_pseudocost_estimate(env, rec->pseudocosts, j, u - v));
          } else {
            down = up = 1;
          }
        }
      }
      const int32_t c0 = column(start, size, 0, e);
      const int64_t k0 = d->matbeg[c0], k1 = k0 + d->matcnt[c0];
      charge(ticks, R + (k1 - k0));
      for (int64_t k = k0; k < k1; ++k) {
        if (!eligible[k]) continue;
        const int32_t r = d->matind[k];
        const double a = d->matval[k];
        if (a == 0) continue;
        // Blocks that may leave the bound, rounded down with a little room.
        double keep_lower = R, keep_upper = R;
        if (kind[r] & 1) {
          const double slack = d->rhs[r] - min_act[r];
          if (a > 0) keep_lower = std::floor(slack / a + kFloorSlack);
          else keep_upper = std::floor(-slack / a + kFloorSlack);
        }
        if (kind[r] & 2) {
          const double slack = d->rhs[r] - max_act[r];
          if (a < 0) keep_lower = std::floor(slack / a + kFloorSlack);
          else keep_upper = std::floor(-slack / a + kFloorSlack);
        }
        const int32_t L = keep_lower < R ? static_cast<int32_t>(R - std::max(keep_lower, -1.0)) : 0;
        const int32_t U = keep_upper < R ? static_cast<int32_t>(R - std::max(keep_upper, -1.0)) : 0;
        if (R - U < L) return false;
        if (L == 0 && U == 0) continue;
        double score = 0;
        if (L > at_lower && down < kNoCost) score += (L - at_lower) * down;
        if (U > at_upper && up < kNoCost) score += (U - at_upper) * up;
        if (best.found && !(score > best.score) && !(score == best.score && L + U > best.lower + best.upper))
          continue;
        best.found = true;
        best.element = e;
        best.lower = L;
        best.upper = U;
        best.score = score;
        best.changes = std::max(0, L - at_lower) + std::max(0, U - at_upper);
      }
    }
    if (!best.found || best.changes < 1) {
      first = end;
      continue;
    }
    const int32_t e = best.element;
    if (x) {
      for (int32_t p = first; p < end; ++p) key[p] = x[column(start, size, order[p], e)];
      sort_dbl_int_desc(R, key + first, order + first, ticks);
    }
    const int64_t *cb = d->matbeg;
    for (int32_t p = first; p < first + best.upper; ++p) {
      const int32_t j = column(start, size, order[p], e);
      const double delta = ub[j] - lb[j];
      lb[j] = ub[j];
      symm_activity_add_lb_change(j, cb, d->matcnt, d->matind, d->matval, kind, delta, min_act, max_act, ticks);
    }
    for (int32_t p = end - best.lower; p < end; ++p) {
      const int32_t j = column(start, size, order[p], e);
      const double delta = lb[j] - ub[j];
      ub[j] = lb[j];
      symm_activity_add_ub_change(j, cb, d->matcnt, d->matind, d->matval, kind, delta, min_act, max_act, ticks);
    }
    fixed += best.lower + best.upper;
    for (int32_t p = first + 1; p < end; ++p) {
      const int32_t i = column(start, size, order[p - 1], e), j = column(start, size, order[p], e);
      if (!(std::fabs(lb[i] - lb[j]) <= kSameValue) || !(std::fabs(ub[i] - ub[j]) <= kSameValue)) split[p] = 1;
    }
    // The same range again, from its first block.
  }
  return true;
}

// A pattern whose columns all lie in [0, n) and whose shape fits its slots.
bool pattern_usable(const SymmPatternSet *set, int32_t p, int32_t n) {
  const int64_t start = set->pattern_start[p];
  const int64_t slots = static_cast<int64_t>(set->block_count[p]) * set->block_size[p];
  if (set->block_count[p] < 2 || set->block_size[p] < 1 || start < 0 || start + slots > set->slot_count) return false;
  for (int64_t k = start; k < start + slots; ++k)
    if (set->slots[k] < 0 || set->slots[k] >= n) return false;
  return true;
}

}  // namespace

int symm_pattern_fixing(Environment *env, Problem *lp, MipSolveRecord *rec, const SymmPatternSet *set,
                        const double *x, int64_t *fixed) {
  if (fixed) *fixed = 0;
  if (!set || set->pattern_count <= 0) return 0;
  if (!lp_is_valid(lp) || !lp->data || !rec || !rec->glob_lb || !rec->glob_ub || !set->pattern_start ||
      !set->block_count || !set->block_size || !set->slots)
    return ZRVERR_NULL_POINTER;
  const LpData *d = lp->data;
  if (!d->ctype) return 0;
  const int32_t n = d->ncols, m = d->nrows;
  int32_t max_blocks = 1;
  for (int32_t p = 0; p < set->pattern_count; ++p) {
    if (!pattern_usable(set, p, n)) return 0;
    max_blocks = std::max(max_blocks, set->block_count[p]);
  }
  int64_t nnz = 0;
  for (int32_t j = 0; j < n; ++j) nnz = std::max(nnz, d->matbeg[j] + d->matcnt[j]);

  Work w{env, d, rec, set, x, env_counter(env), rec->glob_lb, rec->glob_ub, n, m};
  MemSlab slab;
  const uint64_t rows = static_cast<uint64_t>(m), blocks = static_cast<uint64_t>(max_blocks);
  slab.add(&w.mark, rows);
  slab.add(&w.min_act, rows);
  slab.add(&w.max_act, rows);
  slab.add(&w.min_inf, rows);
  slab.add(&w.max_inf, rows);
  slab.add(&w.kind, rows);
  slab.add(&w.ref, rows);
  slab.add(&w.count, rows);
  slab.add(&w.eligible, static_cast<uint64_t>(nnz));
  slab.add(&w.order, blocks);
  slab.add(&w.split, blocks + 1);
  slab.add(&w.key, blocks);
  if (!slab.allocate()) return ZRVERR_NO_MEMORY;
  for (int32_t r = 0; r < m; ++r) {
    w.mark[r] = kUntouched;
    w.min_act[r] = w.max_act[r] = 0;
    w.min_inf[r] = w.max_inf[r] = w.kind[r] = w.count[r] = 0;
  }
  std::memset(w.eligible, 0, static_cast<size_t>(nnz > 0 ? nnz : 1));

  if (int st = lock_rw_write(env, &rec->lock)) return st;
  w.mark_candidate_rows();
  w.compute_activities();
  for (int32_t p = 0; p < set->pattern_count; ++p) {
    const int64_t start = set->pattern_start[p];
    const int32_t nb = set->block_count[p], size = set->block_size[p];
    if (!w.bounds_agree(start, nb, size)) continue;
    w.mark_eligible(start, nb, size, true);
    const bool feasible = w.fix_pattern(start, nb, size);
    w.mark_eligible(start, nb, size, false);
    if (!feasible) break;
  }
  lock_rw_unlock(&rec->lock);
  if (fixed) *fixed = w.fixed;
  if (w.fixed == 0 || !x) return 0;
  Problem *node_lp = lp->node ? lp->node : lp;
  if (!node_lp->data) return 0;
  return mipdata_set_lp_bounds(env, node_lp, std::min(node_lp->data->nrows, m), rec->glob_lb, rec->glob_ub, nullptr);
}
