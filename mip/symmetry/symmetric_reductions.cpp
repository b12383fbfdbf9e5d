// Bound chains and ordering rows on symmetric patterns (see
// symmetric_reductions.h).
#include "mip/symmetry/symmetric_reductions.h"

#include <cmath>
#include <cstring>

#include "mip/symmetry/symmetric_activity.h"
#include "model/attached.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "runtime/errors.h"

namespace {

// Coefficients of the pivot row on the blocks of a segment count as equal
// within this.
constexpr double kCoefTolerance = 1e-10;

enum : int32_t { kKindUpper = 1, kKindLower = 2 };

struct ReductionWork {
  int32_t *link;         // r: -1, a block number, or n once two blocks touched the row
  int32_t *kind;         // r
  double *min_act;       // r
  double *max_act;       // r
  uint8_t *done;         // n: per block of the current pattern
  int32_t *pair_first;   // n
  int32_t *pair_second;  // n
};

class Reductions {
 public:
  Reductions(Environment *env, Problem *lp, const SymmFilteredMatrix *m, ReductionWork *w, int32_t *out_flag)
      : env_(env), lp_(lp), d_(lp->data), m_(m), w_(w), out_(out_flag), ticks_(lp_ticks(env)) {}

  void prepare(const SymmPatternNode *head) {
    const int32_t n = m_->n, r = m_->r;
    for (int32_t i = 0; i < r; ++i) w_->link[i] = -1;
    int32_t number = 0;
    for (const SymmPatternNode *node = head; node; node = node->next) {
      const SymmetricPattern &p = node->pattern;
      if (!usable(p)) continue;
      for (int32_t b = 0; b < 2; ++b, ++number)
        for (int32_t q = 0; q < p.size; ++q) {
          const int32_t x = p.columns[static_cast<int64_t>(b) * p.size + q];
          if (type(x) == 'C') continue;
          for (int64_t k = m_->col_start[x]; k < m_->col_start[x + 1]; ++k) {
            int32_t &mark = w_->link[m_->col_row[k]];
            if (mark == -1)
              mark = number;
            else if (mark != number && mark < n)
              mark = n;
          }
          tick_add(ticks_, static_cast<uint64_t>(m_->col_count[x]) + 1);
        }
    }
    for (int32_t i = 0; i < r; ++i) {
      w_->kind[i] = 0;
      w_->min_act[i] = w_->max_act[i] = 0;
      if (w_->link[i] == n) classify(i);
    }
  }

  // The chains and ordering pairs of one pattern.
  void reduce(const SymmetricPattern &p) {
    if (!usable(p)) return;
    const int32_t k = p.blocks, size = p.size;
    std::memset(w_->done, 0, static_cast<size_t>(k));
    // Every round cuts a block off or fixes a position of the segment;
    // the guard only protects against data that would do neither.
    const int64_t rounds = 2 * static_cast<int64_t>(k) * (size + 1) + 4;
    for (int64_t round = 0; round < rounds; ++round) {
      int32_t e = -1, f = 0;
      for (int32_t b = 0; b < k && e < 0;) {
        const int32_t s = b++;
        while (b < k && !w_->done[b]) ++b;
        if (b - s >= 2) e = s, f = b - s;
      }
      if (e < 0) return;
      int32_t pos = -1, row = -1;
      double coef = 0;
      choose_pivot(p, e, f, &pos, &row, &coef);
      if (row < 0) {
        pos = -1;
        for (int32_t q = 0; q < size && pos < 0; ++q) {
          const int32_t x = at(p, e, q);
          if (type(x) != 'C' && d_->lb[x] != d_->ub[x]) pos = q;
        }
        if (pos < 0) return;
        for (int32_t b = e; b < e + f; ++b) w_->done[b] = 1;
      } else if (chains(p, e, f, pos, row, coef)) {
        for (int32_t q = e + 1; q < e + f; ++q) {
          const int32_t y0 = at(p, q - 1, pos), y1 = at(p, q, pos);
          if (d_->lb[y0] == d_->lb[y1] && d_->ub[y0] == d_->ub[y1]) continue;
          w_->done[q] = 1;
          if (d_->lb[y0] != d_->ub[y0] && d_->lb[y1] != d_->ub[y1] && size > 1) add_pair(y0, y1);
        }
        continue;
      } else {
        for (int32_t b = e; b < e + f; ++b) w_->done[b] = 1;
      }
      if (size < 2) return;
      for (int32_t q = e; q + 1 < e + f; ++q) add_pair(at(p, q, pos), at(p, q + 1, pos));
    }
  }

  // The ordering rows, then the problem brought up to date.
  int finish() {
    for (int32_t t = 0; t < pairs_; ++t) {
      *out_ = 2;
      const double rhs = 0;
      const char sense = 'L';
      const int64_t beg = 0;
      const int32_t ind[2] = {w_->pair_first[t], w_->pair_second[t]};
      const double val[2] = {1.0, -1.0};
      const int st = chg_add_rows(env_, lp_, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr);
      if (st) return st;
    }
    return lp_flush_pending(env_, lp_);
  }

 private:
  Environment *env_;
  Problem *lp_;
  LpData *d_;
  const SymmFilteredMatrix *m_;
  ReductionWork *w_;
  int32_t *out_;
  TickCounter *ticks_;
  int32_t pairs_ = 0;
  bool bounds_touched_ = false;

  char type(int32_t x) const { return d_->ctype ? d_->ctype[x] : 'C'; }
  static bool finite(double v) { return v > -LP_INFBOUND && v < LP_INFBOUND; }
  static int32_t at(const SymmetricPattern &p, int32_t b, int32_t q) {
    return p.columns[static_cast<int64_t>(b) * p.size + q];
  }
  // Objective-symmetric, well formed, columns inside the problem.
  bool usable(const SymmetricPattern &p) const {
    if (p.objective_flag != 0 || p.blocks < 2 || p.size < 1 || !p.columns) return false;
    if (static_cast<int64_t>(p.blocks) * p.size > m_->n) return false;
    const int64_t total = static_cast<int64_t>(p.blocks) * p.size;
    for (int64_t t = 0; t < total; ++t)
      if (p.columns[t] < 0 || p.columns[t] >= m_->n) return false;
    return true;
  }

  // Activities of a linking row, rounded outward, and its kind.
  void classify(int32_t i) {
    double lo = 0, hi = 0;
    int32_t lo_inf = 0, hi_inf = 0;
    for (int64_t k = m_->row_start[i]; k < m_->row_end[i]; ++k) {
      const int32_t x = m_->row_col[k];
      const double a = m_->row_value[k];
      symm_activity_add_term(a, d_->lb[x], d_->ub[x], &lo, &lo_inf, &hi, &hi_inf);
    }
    tick_add(ticks_, 2 * static_cast<uint64_t>(m_->row_end[i] - m_->row_start[i]) + 1);
    w_->min_act[i] = lo;
    w_->max_act[i] = hi;
    const bool has_min = lo_inf == 0, has_max = hi_inf == 0;
    switch (d_->sense[i]) {
      case 'L':
        w_->kind[i] = has_min ? kKindUpper : 0;
        break;
      case 'G':
        w_->kind[i] = has_max ? kKindLower : 0;
        break;
      case 'E':
      case 'R':
        w_->kind[i] = (has_min ? kKindUpper : 0) | (has_max ? kKindLower : 0);
        break;
      default:
        w_->kind[i] = 0;
        break;
    }
  }

  // Coefficient of column x in row i, or 0 when x has no entry there.
  double entry(int32_t x, int32_t i) const {
    for (int64_t k = m_->col_start[x]; k < m_->col_start[x + 1]; ++k)
      if (m_->col_row[k] == i) return m_->col_value[k];
    return 0;
  }

  // Whether row i holds position q of every block of the segment with the
  // coefficient a, and those columns share the type class and the bounds of
  // the first: the rank bounds share the row's slack among exactly these
  // columns.
  bool spans(const SymmetricPattern &p, int32_t e, int32_t f, int32_t q, int32_t i, double a) {
    const int32_t x = at(p, e, q);
    for (int32_t b = e + 1; b < e + f; ++b) {
      const int32_t y = at(p, b, q);
      tick_add(ticks_, static_cast<uint64_t>(m_->col_count[y]) + 1);
      if (type(y) == 'C' || d_->lb[y] != d_->lb[x] || d_->ub[y] != d_->ub[x]) return false;
      if (!(std::fabs(entry(y, i) - a) <= kCoefTolerance)) return false;
    }
    return true;
  }

  // The (position, row) of block e with the smallest tightness; ties go to
  // the larger range, then to the first found.
  void choose_pivot(const SymmetricPattern &p, int32_t e, int32_t f, int32_t *pos, int32_t *row, double *coef) {
    double best = 1e20, best_range = 0;
    for (int32_t q = 0; q < p.size; ++q) {
      const int32_t x = at(p, e, q);
      const double lx = d_->lb[x], ux = d_->ub[x];
      if (type(x) == 'C' || !finite(lx) || !finite(ux) || ux - lx == 0) continue;
      const double range = ux - lx;
      for (int64_t k = m_->col_start[x]; k < m_->col_start[x + 1]; ++k) {
        const int32_t i = m_->col_row[k];
        const double a = m_->col_value[k];
        const int32_t kd = w_->kind[i];
        if (kd <= 0 || std::fabs(a) < kSymmEntryTolerance) continue;
        double t = 0;
        if (kd == kKindUpper)
          t = (d_->rhs[i] - w_->min_act[i]) / (range * std::fabs(a));
        else if (kd == kKindLower)
          t = (w_->max_act[i] - d_->rhs[i]) / (range * std::fabs(a));
        const bool better = t < best || (*row >= 0 && t == best && range > best_range);
        if (!better || !spans(p, e, f, q, i, a)) continue;
        best = t;
        best_range = range;
        *pos = q;
        *row = i;
        *coef = a;
      }
      tick_add(ticks_, static_cast<uint64_t>(m_->col_count[x]) + 1);
    }
  }

  void set_bound(int32_t y, bool upper, double v) {
    if (!bounds_touched_) {
      lp_solutions_stale(env_, lp_, 1);
      lp_invalidate_for_change(env_, lp_, 4);
      bounds_touched_ = true;
    }
    RecordEdit e{.kind = REC_EDIT_COL_BOUNDS_BEFORE, .col = y};
    lp_records_edit(env_, lp_, &e);
    (upper ? d_->ub : d_->lb)[y] = v;
    e.kind = REC_EDIT_COL_BOUNDS_AFTER;
    lp_records_edit(env_, lp_, &e);
    if (*out_ < 1) *out_ = 1;
  }

  // The upper and lower chains over the segment on the pivot; true when a
  // bound moved.
  bool chains(const SymmetricPattern &p, int32_t e, int32_t f, int32_t q, int32_t i, double a) {
    const int32_t x = at(p, e, q);
    const double lx = d_->lb[x], ux = d_->ub[x];
    const double lo = w_->min_act[i], hi = w_->max_act[i], rhs = d_->rhs[i];
    const int32_t kd = w_->kind[i];
    bool moved = false;
    if ((a > 0 && (kd & kKindUpper)) || (a < 0 && (kd & kKindLower))) {
      const double slack = (rhs - (a > 0 ? lo : hi)) / a;
      for (int32_t t = f, b = e; t >= 1; --t, ++b) {
        const int32_t y = at(p, b, q);
        const double u = std::floor(slack / t + 1e-6) + lx;
        if (d_->ub[y] <= u) break;
        symm_activity_add_ub_change(y, m_->col_start, m_->col_count, m_->col_row, m_->col_value, w_->kind,
                                    u - d_->ub[y], w_->min_act, w_->max_act, ticks_);
        set_bound(y, true, u);
        moved = true;
      }
    }
    if ((a > 0 && (kd & kKindLower)) || (a < 0 && (kd & kKindUpper))) {
      const double slack = ((a > 0 ? hi : lo) - rhs) / a;
      for (int32_t t = f, b = e + f - 1; t >= 1; --t, --b) {
        const int32_t y = at(p, b, q);
        const double l = ux - std::floor(slack / t + 1e-6);
        if (d_->lb[y] >= l) break;
        symm_activity_add_lb_change(y, m_->col_start, m_->col_count, m_->col_row, m_->col_value, w_->kind,
                                    l - d_->lb[y], w_->min_act, w_->max_act, ticks_);
        set_bound(y, false, l);
        moved = true;
      }
    }
    return moved;
  }

  // Room for n pairs; patterns of the search are disjoint and give at most
  // k - 1 each, so the room never runs out on them.
  void add_pair(int32_t a, int32_t b) {
    if (pairs_ >= m_->n) return;
    w_->pair_first[pairs_] = a;
    w_->pair_second[pairs_] = b;
    ++pairs_;
  }
};

}  // namespace

int symm_presolve_reductions(Environment *env, Problem *lp, SymmFilteredMatrix *m, const SymmPatternNode *head,
                             int32_t *out_flag) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  int32_t ignored = 0;
  if (!out_flag) out_flag = &ignored;
  *out_flag = 0;
  TickCounter *ticks = lp_ticks(env);
  MemSlab slab;
  SymmFilteredMatrix own;
  if (!m) {
    lp_unscale(env, lp);
    symm_filtered_matrix_plan(lp, &own, &slab, ticks);
  }
  const SymmFilteredMatrix &mat = m ? *m : own;
  const uint64_t n = static_cast<uint64_t>(mat.n), r = static_cast<uint64_t>(mat.r);
  ReductionWork w{};
  slab.add(&w.link, r);
  slab.add(&w.kind, r);
  slab.add(&w.min_act, r);
  slab.add(&w.max_act, r);
  slab.add(&w.done, n);
  slab.add(&w.pair_first, n);
  slab.add(&w.pair_second, n);
  if (!slab.allocate()) return ZRVERR_NO_MEMORY;
  if (!m) symm_filtered_matrix_fill(lp, &own, ticks);

  Reductions red(env, lp, &mat, &w, out_flag);
  red.prepare(head);
  for (const SymmPatternNode *node = head; node; node = node->next) red.reduce(node->pattern);
  return red.finish();
}
