// Independent components of a MIP (see independent_components.h).
#include "mip/presolve/independent_components.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "mip/incumbent/incumbent.h"
#include "mip/run/control_record.h"
#include "mip/run/row_copy.h"
#include "mip/run/scratch_pool.h"
#include "mip/run/solve_record.h"
#include "mip/run/submip_params.h"
#include "mip/run/working_lp_bounds.h"
#include "model/extrarows.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "model/qpdata.h"
#include "runtime/channel.h"
#include "runtime/childenv.h"
#include "runtime/errors.h"
#include "runtime/limits.h"
#include "runtime/param_access.h"
#include "runtime/param_overlay.h"
#include "runtime/sort.h"
#include "runtime/ticks.h"
#include "presolve/working/derived_vectors.h"
#include "solution/soln.h"

namespace {

// Width is compared with this value when components are formed and again before a column is fixed,
// so a column counted as fixed by one step is not treated as free by another.
constexpr double kFixedWidth = 1e-10;   // u - l at or below: the column is fixed
constexpr double kZero = 1e-13;         // objective coefficients and redundancy slack
// A bound of this size or more counts as infinite when the extreme activity of a row is summed.
constexpr double kInfBound = 1e20;
// Stands in for the activity of a row that needs an infinite bound, with the sign that makes the
// redundancy test fail for any ordinary right-hand side.
constexpr double kInfActivity = 1e75;
// A column is fixed only at a value below this in magnitude, which also keeps it from being fixed
// at an infinite bound.
constexpr double kMaxFixValue = 2.1e9;

uint64_t counter_now(Environment *env) { return __atomic_load_n(&lp_ticks(env)->count, __ATOMIC_RELAXED); }

// Admissible fixing values of one column, narrowed rule by rule.
struct FixRange {
  // Both ends only move inward, so the order of the rules does not matter: two rules that ask for
  // opposite bounds leave hi below lo, and the column stays free.
  double lo, hi;
  bool forbidden = false;
  bool empty() const { return forbidden || hi < lo - kFixedWidth; }
  void upto(double v) { hi = std::min(hi, v); }
  void from(double v) { lo = std::max(lo, v); }
};

// The sign rule of one row entry: fixing the column at the bound that
// leaves the row the most room keeps every completion of the others.
void row_rule(FixRange *r, char sense, double a, double l, double u) {
  // Any sense other than 'L' or 'G' applies both sides, which ask for l and for u at once. The
  // range becomes empty, so a column in an equality row that still counts is never fixed.
  const bool le = sense == 'L', ge = sense == 'G';
  if (!ge) {  // 'L' side
    // Example: in 2x + y <= 8 the column x uses the least room at l, so values above l are ruled
    // out. With -2x it would be u.
    if (a > 0) r->upto(l);
    else r->from(u);
  }
  if (!le) {  // 'G' side
    if (a < 0) r->upto(l);
    else r->from(u);
  }
}

// One entry q of the column's quadratic objective (times the sense), with
// column k's bounds; diagonal when k is the column itself.
void quad_rule(FixRange *r, bool diagonal, double q, double l, double u, double lk, double uk) {
  // A convex square is least at the point of [l, u] nearest zero: [2, 5] gives 2, [-5, -2] gives
  // -2 and [-1, 4] gives 0. A concave one has no single preferred point that the sign rules could
  // use, so the column is left free.
  if (diagonal) {
    if (q < 0) {
      r->forbidden = true;
    } else if (l >= 0) {
      r->upto(l);
    } else if (u <= 0) {
      r->from(u);
    } else {
      r->from(0.0);
      r->upto(0.0);
    }
    return;
  }
  // The product q * x_j * x_k has a known best end for x_j only while x_k keeps one sign. With q =
  // 3 and x_k in [0, 4], a smaller x_j never costs more, so l is asked for. An x_k held at zero
  // sets no rule, and one that can take both signs forbids the fixing.
  if (lk >= 0 && uk > kFixedWidth) {
    if (q < 0) r->from(u);
    else r->upto(l);
  } else if (uk <= 0 && lk < -kFixedWidth) {
    if (q < 0) r->upto(l);
    else r->from(u);
  } else if (lk < -kFixedWidth && uk > kFixedWidth) {
    r->forbidden = true;
  }
}

// Compressed lists from (key, value) pairs: begin has nkeys + 1 entries.
struct KeyLists {
  // The items of key i are item[begin[i]] up to, but not including, item[begin[i + 1]].
  std::vector<int64_t> begin;
  std::vector<int32_t> item;
};

// The sets each column is a member of.
void sets_by_column(const SosStore *sos, int32_t n, KeyLists *out) {
  // Zeros are written even when there are no sets, so callers can walk the empty range of each
  // column without a special case.
  out->begin.assign(static_cast<size_t>(n) + 1, 0);
  if (!sos || sos->count <= 0) return;
  // Counts go one place to the right, so the running sum turns them into start positions. With
  // three columns and sets {0, 2} and {2}, begin goes from 0, 1, 0, 2 to 0, 1, 1, 3, and item
  // becomes 0, 0, 1.
  for (int64_t p = sos->begins[0]; p < sos->begins[sos->count]; ++p) ++out->begin[sos->members[p] + 1];
  for (int32_t j = 0; j < n; ++j) out->begin[j + 1] += out->begin[j];
  out->item.resize(static_cast<size_t>(out->begin[n]));
  std::vector<int64_t> fill(out->begin.begin(), out->begin.end() - 1);
  for (int32_t s = 0; s < sos->count; ++s)
    for (int64_t p = sos->begins[s]; p < sos->begins[s + 1]; ++p) out->item[fill[sos->members[p]]++] = s;
}

// The indicators each column takes part in (as binary or in the linear part).
void indicators_by_column(const MipCompIndicators &ind, int32_t n, KeyLists *out) {
  out->begin.assign(static_cast<size_t>(n) + 1, 0);
  for (int32_t t = 0; t < ind.count; ++t) {
    // Counting and filling must visit the same entries, or the fill would run into the next
    // column's range. A column that is both the binary and a linear entry of one indicator is
    // listed twice.
    ++out->begin[ind.binary[t] + 1];
    for (int64_t p = ind.begin[t]; p < ind.begin[t + 1]; ++p) ++out->begin[ind.cols[p] + 1];
  }
  for (int32_t j = 0; j < n; ++j) out->begin[j + 1] += out->begin[j];
  out->item.resize(static_cast<size_t>(out->begin[n]));
  std::vector<int64_t> fill(out->begin.begin(), out->begin.end() - 1);
  for (int32_t t = 0; t < ind.count; ++t) {
    out->item[fill[ind.binary[t]]++] = t;
    for (int64_t p = ind.begin[t]; p < ind.begin[t + 1]; ++p) out->item[fill[ind.cols[p]]++] = t;
  }
}

// Has to pass before the lists are built, because they use these column numbers as array positions
// without another check. It covers sets and indicators only; matrix, row-wise and quadratic
// indices are taken as given.
bool model_in_range(const MipCompModel *m) {
  const int32_t n = m->ncols;
  auto col_ok = [n](int32_t j) { return j >= 0 && j < n; };
  if (m->sos && m->sos->count > 0) {
    for (int32_t s = 0; s < m->sos->count; ++s)
      if (m->sos->begins[s + 1] < m->sos->begins[s]) return false;
    for (int64_t p = m->sos->begins[0]; p < m->sos->begins[m->sos->count]; ++p)
      if (!col_ok(m->sos->members[p])) return false;
  }
  for (int32_t t = 0; t < m->ind.count; ++t) {
    if (!col_ok(m->ind.binary[t]) || m->ind.begin[t + 1] < m->ind.begin[t]) return false;
    for (int64_t p = m->ind.begin[t]; p < m->ind.begin[t + 1]; ++p)
      if (!col_ok(m->ind.cols[p])) return false;
  }
  return true;
}

}  // namespace

// The caller adds a tenth of the work done so far: mode 2 after 3e9 units gives 3e8 + 1e9 = 1.3e9.
uint64_t mipcomp_base_allowance(int32_t mode) {
  switch (mode) {
    case 0:
    case 1: return 100000000ull;
    case 2: return 1000000000ull;
    case 3: return 5000000000ull;
    default: return 0;
  }
}

// Finds the components by breadth-first search over the free columns, which are linked by rows,
// products in the objective, sets and indicators. Components get ids from 1 in the order of their
// lowest column, fixed columns get 0, and a row with no free column keeps -1.
int mipcomp_search(const MipCompModel *m, const double *lb, const double *ub, MipCompPartition *out,
                   TickCounter *ticks) {
  if (!m || !lb || !ub || !out) return ZRVERR_NULL_POINTER;
  if (m->ncols < 0 || m->nrows < 0 || (m->ind.count > 0 && (!m->ind.binary || !m->ind.begin))) return ZRVERR_BAD_ARGUMENT;
  if (!model_in_range(m)) return ZRVERR_BAD_ARGUMENT;
  const int32_t n = m->ncols;
  try {
    out->k = 0;
    out->largest = 0;
    out->col_id.assign(static_cast<size_t>(n), -1);
    out->row_id.assign(static_cast<size_t>(m->nrows), -1);
    out->col_count.assign(1, 0);
    out->row_count.assign(1, 0);
    // Fixed columns are marked before the search, so they never link two components: in x + y <= 3
    // and y + z <= 3 with y fixed, x and z end up apart.
    for (int32_t j = 0; j < n; ++j)
      if (ub[j] - lb[j] <= kFixedWidth) out->col_id[j] = 0, ++out->col_count[0];

    KeyLists sets, inds;
    sets_by_column(m->sos, n, &sets);
    indicators_by_column(m->ind, n, &inds);
    // A separable objective has no products between columns and so adds no links.
    const QMatrix *q = m->q && !m->q->separable && m->q->qbeg ? m->q : nullptr;

    std::vector<int32_t> queue;
    queue.reserve(static_cast<size_t>(n));
    uint64_t work = static_cast<uint64_t>(n) + static_cast<uint64_t>(m->nrows);
    for (int32_t j0 = 0; j0 < n; ++j0) {
      if (out->col_id[j0] != -1) continue;
      const int32_t k = ++out->k;
      out->col_count.push_back(0);
      out->row_count.push_back(0);
      auto visit = [&](int32_t c) {
        // The id is set when the column is queued, not when it is expanded. Each column therefore
        // enters the queue once, and the reserved n entries are enough.
        if (out->col_id[c] != -1) return;
        out->col_id[c] = k;
        ++out->col_count[k];
        queue.push_back(c);
      };
      queue.clear();
      visit(j0);
      for (size_t head = 0; head < queue.size(); ++head) {
        const int32_t c = queue[head];
        for (int64_t p = m->matbeg[c]; p < m->matbeg[c] + m->matcnt[c]; ++p) {
          const int32_t r = m->matind[p];
          // A row is expanded only by the first of its columns to be reached. This keeps the
          // search over rows linear in the number of matrix entries.
          if (out->row_id[r] != -1) continue;
          out->row_id[r] = k;
          ++out->row_count[k];
          for (int64_t e = m->row_begin[r]; e < m->row_end[r]; ++e) visit(m->row_cols[e]);
          work += static_cast<uint64_t>(m->row_end[r] - m->row_begin[r]);
        }
        work += static_cast<uint64_t>(m->matcnt[c]);
        if (q)
          for (int64_t p = q->qbeg[c]; p < q->qbeg[c] + q->qcnt[c]; ++p) visit(q->qind[p]);
        for (int64_t p = sets.begin[c]; p < sets.begin[c + 1]; ++p) {
          const int32_t s = sets.item[p];
          for (int64_t e = m->sos->begins[s]; e < m->sos->begins[s + 1]; ++e) visit(m->sos->members[e]);
        }
        for (int64_t p = inds.begin[c]; p < inds.begin[c + 1]; ++p) {
          const int32_t t = inds.item[p];
          visit(m->ind.binary[t]);
          for (int64_t e = m->ind.begin[t]; e < m->ind.begin[t + 1]; ++e) visit(m->ind.cols[e]);
        }
      }
    }
    // Ties go to the lowest id. The test for 0 comes first because col_count[0] counts fixed
    // columns and must not compete; largest stays 0 when no column is free.
    for (int32_t b = 1; b <= out->k; ++b)
      if (out->largest == 0 || out->col_count[b] > out->col_count[out->largest]) out->largest = b;
    if (ticks) tick_add(ticks, work);
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
  return 0;
}

// A stable counting sort: indices stay ascending inside each component. begins needs k + 2
// entries, since ids run from 0 to k and the last entry is the end. Ids 1, 0, 1 with counts 1, 2
// give begins 0, 1, 3 and list 1, 0, 2.
int mipcomp_bucket_by_component(int32_t n, int32_t k, const int32_t *ids, const int32_t *counts, int32_t *begins,
                                int32_t *list, TickCounter *ticks) {
  if (n < 0 || k < 0 || (n > 0 && (!ids || !list)) || !counts || !begins) return ZRVERR_NULL_POINTER;
  begins[0] = 0;
  for (int32_t i = 0; i <= k; ++i) begins[i + 1] = begins[i] + counts[i];
  try {
    std::vector<int32_t> next(begins, begins + k + 1);
    for (int32_t j = 0; j < n; ++j) {
      const int32_t c = ids[j];
      // Negative ids belong to no component and are left out; the counts must not include them.
      if (c < 0) continue;
      // Catches an id beyond k and a component with more members than its count, before anything
      // is written outside its range.
      if (c > k || next[c] >= begins[c + 1]) return ZRVERR_BAD_ARGUMENT;
      list[next[c]++] = j;
    }
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
  if (ticks) tick_add(ticks, static_cast<uint64_t>(n) + static_cast<uint64_t>(k) + 2);
  return 0;
}

// Turns the ids of the search into lists of columns and rows for each component. It must run
// before any row is marked redundant, because the row counts are taken as the search left them.
int mipcomp_make_lists(const MipCompModel *m, const MipCompPartition *p, MipCompLists *out, TickCounter *ticks) {
  if (!m || !p || !out) return ZRVERR_NULL_POINTER;
  try {
    const int32_t k = p->k;
    out->col_begin.assign(static_cast<size_t>(k) + 2, 0);
    out->col_list.assign(static_cast<size_t>(m->ncols), 0);
    if (int st = mipcomp_bucket_by_component(m->ncols, k, p->col_id.data(), p->col_count.data(),
                                             out->col_begin.data(), out->col_list.data(), ticks))
      return st;
    // Rows of id 0 do not exist yet; rows reached by no component keep -1.
    std::vector<int32_t> row_counts(p->row_count);
    row_counts[0] = 0;
    out->row_begin.assign(static_cast<size_t>(k) + 2, 0);
    out->row_list.assign(static_cast<size_t>(std::max(m->nrows, 1)), 0);
    std::vector<int32_t> ids(p->row_id);
    for (int32_t &v : ids)
      if (v == 0) v = -1;
    if (int st = mipcomp_bucket_by_component(m->nrows, k, ids.data(), row_counts.data(), out->row_begin.data(),
                                             out->row_list.data(), ticks))
      return st;
    // Stays empty without indicators; otherwise it has ncols + 1 entries, which the fixing step
    // checks before using it.
    out->ind_begin.clear(), out->ind_list.clear();
    if (m->ind.count > 0) {
      KeyLists inds;
      indicators_by_column(m->ind, m->ncols, &inds);
      out->ind_begin = std::move(inds.begin), out->ind_list = std::move(inds.item);
    }
    out->sos_mark.clear();
    if (m->sos && m->sos->count > 0) {
      out->sos_mark.assign(static_cast<size_t>(m->ncols), 0);
      for (int32_t s = 0; s < m->sos->count; ++s) {
        // Only members of type 1 and type 2 sets are marked. Sets of other types still link their
        // columns in the search but do not restrict the fixing value.
        if (m->sos->types[s] != '1' && m->sos->types[s] != '2') continue;
        for (int64_t e = m->sos->begins[s]; e < m->sos->begins[s + 1]; ++e) out->sos_mark[m->sos->members[e]] = 1;
      }
    }
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
  return 0;
}

// Works in two passes over component b: rows that cannot be violated are marked 0, then each
// column is fixed where objective, remaining rows, sets and indicators agree on a value. The order
// matters, since a marked row no longer holds its columns back. Fixing only narrows bounds, so a
// marked row stays redundant.
int mipcomp_fix_trivial(const MipCompModel *m, MipCompPartition *p, const MipCompLists *lists, int32_t b,
                        double *lb, double *ub, double *x, int32_t *fixed, int32_t *all_fixed, TickCounter *ticks) {
  if (all_fixed) *all_fixed = 0;
  if (!m || !p || !lists || !lb || !ub || !fixed) return ZRVERR_NULL_POINTER;
  if (b < 1 || b > p->k) return ZRVERR_BAD_ARGUMENT;
  uint64_t work = 0;

  // Rows that hold whatever values the columns take inside their bounds.
  for (int32_t q = lists->row_begin[b]; q < lists->row_begin[b + 1]; ++q) {
    const int32_t r = lists->row_list[q];
    const char s = m->sense[r];
    if (s != 'L' && s != 'G') continue;
    double act = 0.0;
    bool infinite = false;
    for (int64_t e = m->row_begin[r]; e < m->row_end[r] && !infinite; ++e) {
      const int32_t j = m->row_cols[e];
      const double a = m->row_values[e];
      // Picks the bound that brings the row closest to violation: the largest activity for 'L',
      // the smallest for 'G'. For 2x - y <= 10 with x in [0, 3] and y in [1, 5] this is 6 - 1 = 5,
      // so the row always holds.
      const double bound = (a > 0) == (s == 'L') ? ub[j] : lb[j];
      if (std::fabs(bound) >= kInfBound) infinite = true;
      else act += a * bound;
    }
    work += static_cast<uint64_t>(m->row_end[r] - m->row_begin[r]);
    if (infinite) act = s == 'L' ? kInfActivity : -kInfActivity;
    // The id is changed in the partition itself, so the mark outlives this call; the row lists and
    // row counts are not updated.
    if ((s == 'L' && act <= m->rhs[r] + kZero) || (s == 'G' && act >= m->rhs[r] - kZero)) p->row_id[r] = 0;
  }

  if (m->ind.count > 0 && lists->ind_begin.size() != static_cast<size_t>(m->ncols) + 1) return ZRVERR_BAD_ARGUMENT;
  const QMatrix *q = m->q;
  int32_t count = 0;
  for (int32_t qp = lists->col_begin[b]; qp < lists->col_begin[b + 1]; ++qp) {
    const int32_t j = lists->col_list[qp];
    const double l = lb[j], u = ub[j];
    if (u - l <= kFixedWidth) continue;
    const char type = m->ctype ? m->ctype[j] : 'C';
    // A semi-continuous column keeps its choice of 0 or [l, u]: left alone.
    if (type == 'S' || type == 'N') continue;
    FixRange r{l, u};
    // With the sense multiplied in, a positive cost always means that smaller values are better,
    // for minimization and maximization alike.
    const double c = (m->obj ? m->obj[j] : 0.0) * m->objsense;
    // Starts the range at the bound the objective wants. With cost 3 and a row x + y >= 2, the row
    // asks for u while the cost asks for l, so the range is empty and x stays free; with x + y <=
    // 2 both ask for l.
    if (c > kZero) r.hi = l;
    else if (c < -kZero) r.lo = u;

    if (q && q->separable && q->diag) {
      const double d = q->diag[j] * m->objsense;
      if (d < 0) r.forbidden = true;
      else if (d > 0) quad_rule(&r, true, d, l, u, l, u);
    } else if (q && q->qbeg) {
      for (int64_t e = q->qbeg[j]; e < q->qbeg[j] + q->qcnt[j] && !r.empty(); ++e) {
        const int32_t k = q->qind[e];
        // Uses the current bounds of column k, so a column fixed earlier in this loop already
        // counts with its fixed value.
        quad_rule(&r, k == j, q->qval[e] * m->objsense, l, u, lb[k], ub[k]);
      }
    }
    for (int64_t e = m->matbeg[j]; e < m->matbeg[j] + m->matcnt[j] && !r.empty(); ++e) {
      const int32_t row = m->matind[e];
      if (p->row_id[row] == 0) continue;
      row_rule(&r, m->sense[row], m->matval[e], l, u);
    }
    work += static_cast<uint64_t>(m->matcnt[j]);
    if (!lists->sos_mark.empty() && lists->sos_mark[j] && !r.empty()) {
      // Zero is the one value that leaves the other members of a set their full choice. If the
      // range no longer contains zero, the column is not fixed.
      if (r.lo <= kFixedWidth && r.hi >= -kFixedWidth) r.lo = r.hi = 0.0;
      else r.forbidden = true;
    }
    if (m->ind.count > 0) {
      for (int64_t e = lists->ind_begin[j]; e < lists->ind_begin[j + 1] && !r.empty(); ++e) {
        const int32_t t = lists->ind_list[e];
        if (m->ind.binary[t] == j) {
          // The binary goes to the value that switches the constraint off.
          if (m->ind.active[t] >= 1) r.upto(0.0);
          else r.from(1.0);
          // Opposite demands on the binary, such as a cost that asks for 1 and an indicator that
          // asks for 0, leave it free.
          if (r.hi < r.lo - 0.5) r.forbidden = true;
        }
        const int64_t b0 = m->ind.begin[t], b1 = m->ind.begin[t + 1];
        for (int64_t f = b0; f < b1; ++f) {
          if (m->ind.cols[f] != j) continue;
          const double a = m->ind.vals[f];
          // Example: -2x <= 6 is divided by -2, which turns the sense round and gives x >= -3.
          // With more than one entry the limit depends on the other columns, so the sign rule is
          // used instead.
          if (b1 - b0 == 1 && a != 0.0) {
            // A bound on the column alone: fixed where it holds anyway.
            const double v = m->ind.rhs[t] / a;
            char s = m->ind.sense[t];
            if (a < 0 && s != 'E') s = s == 'L' ? 'G' : 'L';
            if (s == 'G' || s == 'E') r.from(v);
            if (s == 'E' || s == 'L') r.upto(v);
          } else {
            row_rule(&r, m->ind.sense[t], a, l, u);
          }
        }
      }
    }
    if (r.empty()) continue;
    double lo = r.lo, hi = r.hi;
    // Integer types round inward: [0.2, 2.7] becomes [1, 2]. The tolerance keeps an end such as
    // 2.00000000005 at 2 instead of moving it to 3.
    if (type != 'C') lo = std::ceil(lo - kFixedWidth), hi = std::floor(hi + kFixedWidth);
    if (lo > hi + kFixedWidth) continue;
    double v;
    // Any value left in the range is admissible, and the one nearest zero is taken: [-7, -3] gives
    // -3 and [2, 9] gives 2.
    if (lo - kFixedWidth <= 0 && 0 <= hi + kFixedWidth) v = 0.0;
    else if (std::fabs(hi) + kFixedWidth < std::fabs(lo)) v = hi;
    else v = lo;
    // The tolerances above can place v slightly outside the bounds; this brings it back.
    v = std::min(std::max(v, l), u);
    // Written as a negated comparison so that a NaN is refused too. A column whose cost pushes it
    // towards a bound of -1e20 also stops here and stays free.
    if (!(std::fabs(v) < kMaxFixValue)) continue;
    // The caller's bounds change at once, and the start vector follows so that it stays inside
    // them.
    lb[j] = ub[j] = v;
    if (x) x[j] = v;
    ++count;
  }
  if (ticks) tick_add(ticks, work + static_cast<uint64_t>(lists->col_begin[b + 1] - lists->col_begin[b]));
  *fixed += count;
  // Only columns fixed by this call are counted, so a column that was already fixed on entry makes
  // the result 0.
  if (all_fixed) *all_fixed = count == lists->col_begin[b + 1] - lists->col_begin[b] ? 1 : 0;
  return 0;
}

int mipcomp_solve_component(Environment *env, Environment *child, Problem *lp, MipSolveRecord *solve,
                            MipControl *control, const HeuristicCall *heur, NodeLogHandle *progress, double *x,
                            const MipCompModel *m, const MipCompPartition *p, const MipCompLists *lists,
                            int32_t b, MipCompSubmip *sub, int32_t *fixed, int32_t *infeasible,
                            int32_t *incomplete) {
  (void)child, (void)lp, (void)control, (void)heur, (void)progress, (void)x, (void)m, (void)fixed;
  if (!env || !solve || !solve->glob_lb || !solve->glob_ub || !p || !lists || !sub || !sub->sub_lb ||
      !sub->sub_ub || !sub->kept || !infeasible || !incomplete)
    return ZRVERR_NULL_POINTER;
  if (b < 1 || b > p->k) return ZRVERR_BAD_ARGUMENT;
  // The columns of the sub-MIP: the fixed ones, then b's with their
  // current bounds.
  const int32_t first = lists->col_begin[b], last = lists->col_begin[b + 1];
  // The component's columns go behind the shared fixed ones. kept_fixed itself does not move, so
  // the next component overwrites these places.
  int32_t kept = sub->kept_fixed;
  for (int32_t q = first; q < last; ++q) {
    const int32_t j = lists->col_list[q];
    sub->kept[kept++] = j;
    sub->sub_lb[j] = solve->glob_lb[j];
    sub->sub_ub[j] = solve->glob_ub[j];
  }
  // No builder of sub-MIPs exists yet: the component stays with the main
  // search, which settles it with the rest.
  *incomplete = 1;
  // Back to zero, so the next component again finds nonzero bounds only on the fixed columns and
  // its own.
  for (int32_t q = first; q < last; ++q) {
    const int32_t j = lists->col_list[q];
    sub->sub_lb[j] = sub->sub_ub[j] = 0.0;
  }
  return 0;
}

// Carries a finished sub-MIP back to the main problem. Only an optimal solution fixes columns, and
// it is rounded and checked against all rows before the first bound is written. A solution that
// fails a check returns 0 with bounds and x unchanged.
int mipcomp_take_submip_result(Environment *env, Problem *sub, const int32_t *sub_to_col, double *lb, double *ub,
                               double *x, int32_t *fixed, int32_t *infeasible, int32_t *incomplete) {
  if (!env || !lp_is_valid(sub) || !sub->data || !sub_to_col || !lb || !ub || !fixed || !infeasible || !incomplete)
    return ZRVERR_NULL_POINTER;
  // Each sub-MIP that ran costs its set-up and clean-up beyond its own work.
  tick_add(lp_ticks(env), MIPCOMP_SUBMIP_CHARGE);
  const int status = sub->solstat;
  if (status == ZRV_MIP_INFEASIBLE) {
    *infeasible = 1;
    return 0;
  }
  if (status != ZRV_MIP_OPTIMAL) {
    *incomplete = 1;
    return 0;
  }
  const LpData *sd = sub->data;
  const int32_t sn = sd->ncols, sm = sd->nrows;
  try {
    std::vector<double> v(static_cast<size_t>(std::max(sn, 1))), slack(static_cast<size_t>(std::max(sm, 1)));
    if (sn > 0)
      if (int st = soln_get_x(env, sub, v.data(), 0, sn - 1)) return st;
    const double tol = std::max(kParamEprhs.get(env), kParamEpint.get(env));
    const double eps = kParamEprhs.get(env);
    for (int32_t k = 0; k < sn; ++k) {
      const int32_t j = sub_to_col[k];
      // Columns already fixed in the main problem keep the sub-MIP's value for the row check and
      // are not written back.
      if (ub[j] - lb[j] <= kFixedWidth) continue;
      const char type = sd->ctype ? sd->ctype[k] : 'C';
      // Integer columns go to the nearest integer, so 2.9999999 becomes 3; continuous ones are
      // only pulled inside their bounds. A shift larger than the tolerance rejects the whole
      // solution.
      const double w = type == 'C' ? std::min(std::max(v[k], lb[j]), ub[j]) : std::floor(v[k] + 0.5);
      if (std::fabs(w - v[k]) > tol) return 0;
      v[k] = w;
    }
    if (sm > 0) {
      // Rounding can move a row's activity, so the slacks are computed again from the rounded
      // values. They must be at least zero for 'L', at most zero for 'G' and both for 'E', within
      // eps.
      if (int st = presolve_slack_from_x(env, sub, v.data(), slack.data(), 0, lp_ticks(env))) return st;
      for (int32_t i = 0; i < sm; ++i) {
        const char s = sd->sense[i];
        if ((s == 'L' || s == 'E') && slack[i] < -eps) return 0;
        if ((s == 'G' || s == 'E') && slack[i] > eps) return 0;
        if (s == 'R') {
          // Activity minus right-hand side, inside the range (0 .. r).
          if (!sd->rngval || lp_is_scaled(sub)) return 0;
          const double r = sd->rngval[i];
          // The min and max accept a range of either sign: r = -4 allows slacks from -4 to 0.
          if (slack[i] < std::min(0.0, r) - eps || slack[i] > std::max(0.0, r) + eps) return 0;
        }
      }
    }
    int32_t count = 0;
    for (int32_t k = 0; k < sn; ++k) {
      const int32_t j = sub_to_col[k];
      if (ub[j] - lb[j] <= kFixedWidth) continue;
      lb[j] = ub[j] = v[k];
      if (x) x[j] = v[k];
      ++count;
    }
    *fixed += count;
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
  return 0;
}

namespace {

bool problem_has_incumbent(const Problem *lp) {
  const MipSolveRecord *s = lp && lp->mip ? lp->mip->solve : nullptr;
  return s && s->incumbent && incumbent_exists(s->incumbent);
}

// The problem the working problem was made from, up the chain of copies.
const Problem *top_original(const Problem *lp) {
  const Problem *p = lp;
  // Ends at a problem that is its own origin, and after 64 steps at the latest, so a loop in the
  // chain cannot hang the search.
  for (int depth = 0; p && p->origin && p->origin != p && depth < 64; ++depth) p = p->origin;
  return p;
}

}  // namespace

// An infeasible component means the remaining search space holds no solution. If an incumbent is
// already held, here or by the original problem, nothing better is left and the result is optimal.
int mipcomp_infeasible_status(const MipSolveRecord *solve, const Problem *lp) {
  const bool held = (solve && solve->incumbent && incumbent_exists(solve->incumbent)) ||
                    problem_has_incumbent(top_original(lp));
  return held ? ZRV_MIP_OPTIMAL : ZRV_MIP_INFEASIBLE;
}

namespace {

// The child environment of a call with its run scope; the scope ends before
// the child is freed, on every path.
struct ChildRun {
  Environment *parent = nullptr;
  Environment *child = nullptr;
  std::unique_ptr<ParamRunScope> scope;
  ChildRun() = default;
  // A copy would free the same child environment twice.
  ChildRun(const ChildRun &) = delete;
  ChildRun &operator=(const ChildRun &) = delete;
  ~ChildRun() {
    scope.reset();
    if (child) env_free_child(parent, &child);
  }
};

// Sub-MIPs run quietly, without presolve, cuts or a gap, with the caller's
// feasibility and integrality tolerances and the common sub-MIP settings.
int child_setup(Environment *env, ChildRun *run) {
  int st = 0;
  run->parent = env;
  run->child = env_clone(env, &st);
  // The clone can fail without giving a status; that counts as lack of memory. On later failures
  // the child stays in run, whose destructor frees it.
  if (!run->child) return st ? st : ZRVERR_NO_MEMORY;
  Environment *c = run->child;
  try {
    run->scope = std::make_unique<ParamRunScope>(c);
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
  ParamRunScope &s = *run->scope;
  if ((st = s.set(kParamScrind, 0))) return st;
  if ((st = msg_set_log_file(c, nullptr))) return st;
  if ((st = s.set(kParamPreind, 0))) return st;
  if ((st = s.set(kParamCutpass, int64_t{-1}))) return st;
  if ((st = s.set(kParamEpgap, 0.0))) return st;
  if ((st = s.set(kParamEprhs, kParamEprhs.get(env)))) return st;
  if ((st = s.set(kParamEpint, kParamEpint.get(env)))) return st;
  heur_submip_base_params(c, &s);
  if ((st = s.set(kParamSubmipMode, 1))) return st;
  submip_no_solution_pool(c);
  return 0;
}

// The row-wise structural entries: the record's row copy when it matches
// the problem, else a transposition of the column-wise matrix into own.
struct RowWise {
  std::vector<int64_t> begin, end;
  std::vector<int32_t> cols;
  std::vector<double> vals;
};
// The model receives plain pointers, either into the record or into own, so own must live as long
// as the model is used.
void row_wise(const LpData *d, const MipSolveRecord *solve, MipCompModel *m, RowWise *own) {
  MipRowCopy view;
  mip_rowcopy_view(solve, &view);
  if (view.row_begin && view.row_end && view.row_cols && view.nrows == d->nrows && view.ncols == d->ncols) {
    m->row_begin = view.row_begin, m->row_end = view.row_end;
    m->row_cols = view.row_cols, m->row_values = view.row_values;
    return;
  }
  const int32_t n = d->ncols, rows = d->nrows;
  own->begin.assign(static_cast<size_t>(rows) + 1, 0);
  for (int32_t j = 0; j < n; ++j)
    for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) ++own->begin[d->matind[p] + 1];
  for (int32_t i = 0; i < rows; ++i) own->begin[i + 1] += own->begin[i];
  // end starts as a copy of begin and serves as the write position of each row; after the fill it
  // marks the true row ends. Columns are visited in order, so each row's entries ascend by column.
  own->end.assign(own->begin.begin(), own->begin.end() - 1);
  own->cols.resize(static_cast<size_t>(own->begin[rows]));
  own->vals.resize(own->cols.size());
  for (int32_t j = 0; j < n; ++j)
    for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
      const int32_t i = d->matind[p];
      own->cols[own->end[i]] = j, own->vals[own->end[i]] = d->matval[p], ++own->end[i];
    }
  m->row_begin = own->begin.data(), m->row_end = own->end.data();
  m->row_cols = own->cols.data(), m->row_values = own->vals.data();
}

// The incumbent vector of the search when it exists, is current and lies
// inside the bounds (within eps); empty otherwise.
int incumbent_start(Environment *env, MipSolveRecord *solve, int32_t n, std::vector<double> *x) {
  x->clear();
  IncumbentState *inc = solve->incumbent;
  if (!inc || !incumbent_exists(inc) || !incumbent_has_x(inc) || incumbent_x_is_stale(inc)) return 0;
  // A vector of another length belongs to another problem.
  if (incumbent_get_column_count(inc) != n) return 0;
  x->resize(static_cast<size_t>(n));
  // A failed copy is no error for the caller, which just goes on without a start vector.
  if (incumbent_copy_out(env, inc, nullptr, x->data(), nullptr, nullptr, nullptr, nullptr) != 0) {
    x->clear();
    return 0;
  }
  const double eps = kParamEprhs.get(env);
  for (int32_t j = 0; j < n; ++j)
    if ((*x)[j] < solve->glob_lb[j] - eps || (*x)[j] > solve->glob_ub[j] + eps) {
      x->clear();
      break;
    }
  return 0;
}

}  // namespace

// Splits the problem and tries to settle each component but the largest, which is left to the main
// search. Fixings go straight into the record's global bounds and reach the node LP at the end.
// Stopping early is harmless to the result, because an untouched component simply stays in the
// search.
int mip_components(Environment *env, Problem *lp, MipSolveRecord *solve, MipControl *control,
                   const HeuristicCall *heur, NodeLogHandle *progress, int32_t mode, uint64_t work_done,
                   int32_t *incomplete, int32_t *found) {
  if (incomplete) *incomplete = 0;
  if (found) *found = 0;
  if (!env || !lp_is_valid(lp) || !lp->data || !solve) return ZRVERR_NULL_POINTER;
  if (mode < 0) return 0;
  // MipCompModel has no place for quadratic constraints, so columns linked only through them would
  // look independent.
  if (lp_is_qcp(lp) || lp_has_node_qcp(lp)) return 0;
  if (lazy_count(lp) > 0) return 0;
  // A user callback that steers or judges the search (branching, nodes,
  // cuts, incumbents, solves) may ask for points a fixing by dominance
  // removed: such a run keeps every column free.
  if (mip_control_has_judging_callbacks(control)) return 0;
  // Fixings cannot yet be carried through indicator constraints into the
  // bounds: such a problem stays whole.
  if (lp_has_indicators(lp)) return 0;
  const LpData *d = lp->data;
  const int32_t n = d->ncols;
  if (n <= 0 || d->nrows <= 0 || !solve->glob_lb || !solve->glob_ub) return 0;
  TickCounter *ticks = lp_ticks(env);
  double *lb = solve->glob_lb, *ub = solve->glob_ub;

  int st = 0;
  int32_t fixed_total = 0, infeasible = 0, left = 0;
  bool fixed_any = false;
  try {
    MipCompModel m{};
    m.ncols = n, m.nrows = d->nrows;
    m.matbeg = d->matbeg, m.matcnt = d->matcnt, m.matind = d->matind, m.matval = d->matval;
    m.sense = d->sense, m.rhs = d->rhs, m.obj = d->obj, m.objsense = d->objsense, m.ctype = d->ctype;
    m.q = lp->qp ? lp->qp->qmat : nullptr;
    m.sos = d->sos;
    RowWise own;
    row_wise(d, solve, &m, &own);

    MipCompPartition part;
    if ((st = mipcomp_search(&m, lb, ub, &part, ticks))) return st;
    if (found) *found = part.k;
    if (part.k < 2) return 0;
    MipCompLists lists;
    if ((st = mipcomp_make_lists(&m, &part, &lists, ticks))) return st;

    // The sub-MIPs' bounds (0 outside their columns) and columns: the fixed
    // columns first.
    std::vector<double> sub_lb(static_cast<size_t>(n), 0.0), sub_ub(static_cast<size_t>(n), 0.0);
    std::vector<int32_t> kept(static_cast<size_t>(n), 0);
    MipCompSubmip sub{sub_lb.data(), sub_ub.data(), kept.data(), 0};
    for (int32_t q = lists.col_begin[0]; q < lists.col_begin[1]; ++q) {
      const int32_t j = lists.col_list[q];
      sub_lb[j] = lb[j], sub_ub[j] = ub[j];
      kept[sub.kept_fixed++] = j;
    }
    // Components by ascending row count.
    std::vector<int32_t> order(static_cast<size_t>(part.k));
    for (int32_t b = 1; b <= part.k; ++b) order[b - 1] = b;
    // order holds ids from 1 to k, which index row_count directly; entry 0 of row_count is no
    // component.
    sort_perm_by_int_asc(part.k, part.row_count.data(), order.data(), ticks);

    std::vector<double> start;
    if ((st = incumbent_start(env, solve, n, &start))) return st;
    double *x = start.empty() ? nullptr : start.data();

    // The child environment of the sub-MIPs, made when the first one is
    // needed.
    ChildRun child;

    // The allowance and the work, both in counter units.
    const uint64_t limit = work_done / 10 + mipcomp_base_allowance(mode);
    // Taken after the search and the lists, so their work does not count against the allowance.
    const uint64_t u0 = counter_now(env);
    for (int32_t b : order) {
      if (b == part.largest) continue;
      const uint64_t used = counter_now(env) - u0;
      if (used > limit) break;
      if (int t = limit_check_termination(env)) {
        // Leaves the loop instead of returning, so that fixings already made still reach the node
        // LP below.
        st = limit_status_to_mip_nosol(t);
        break;
      }
      int32_t all_fixed = 0, before = fixed_total;
      if ((st = mipcomp_fix_trivial(&m, &part, &lists, b, lb, ub, x, &fixed_total, &all_fixed, ticks))) break;
      if (fixed_total > before) fixed_any = true;
      if (all_fixed) continue;
      const int32_t c = part.col_count[b];
      // Mode 3 takes every size. Mode 2 takes components up to the larger limit when there is a
      // start vector and a node LP; otherwise the smaller limit decides.
      const bool solve_it = mode == 3 || (mode == 2 && x && lp->node && c <= MIPCOMP_MAX_SUBMIP_COLS_WITH_START) ||
                            c <= MIPCOMP_MAX_SUBMIP_COLS;
      if (!solve_it) continue;
      // One child serves all components; only its work limit is set anew for each.
      if (!child.child && (st = child_setup(env, &child))) break;
      // used was tested against limit above, so this unsigned difference cannot wrap.
      if ((st = child.scope->set(kParamDettilim, tick_to_dettime(limit - used)))) break;
      if ((st = mipcomp_solve_component(env, child.child, lp, solve, control, heur, progress, x, &m, &part, &lists,
                                        b, &sub, &fixed_total, &infeasible, &left)))
        break;
      // One infeasible component makes the whole problem infeasible, so the others need no look.
      if (infeasible) break;
    }
  } catch (const std::bad_alloc &) {
    if (!st) st = ZRVERR_NO_MEMORY;
  }
  // Infeasibility replaces any other status, and the bounds are then not passed on.
  if (infeasible) {
    st = mipcomp_infeasible_status(solve, lp);
  } else if (fixed_any && lp->node && lp->node->data) {
    // The node LP takes the fixings; a pending status wins. (Without a node
    // LP the search reads the record's bounds; the problem's own stay.)
    Problem *node_lp = lp->node;
    const int bst = mipdata_set_lp_bounds(env, node_lp, std::min(node_lp->data->nrows, d->nrows), lb, ub, nullptr);
    if (!st) st = bst;
  }
  if (incomplete) *incomplete = left;
  return st;
}
