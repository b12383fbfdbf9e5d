// Equality-row sparsification: adds multiples of an equality row (the pivot)
// to other rows (the targets) when that cancels more target coefficients
// than it creates, so the working matrix gets sparser while the feasible set
// stays the same. The LP driver calls it when bit 2 of parameter 1071 is set;
// the MIP presolve when bit 1 is.
//
// The row operations change the rows' duals: with target T replaced by
// T + m*P, a dual solution pi' of the reduced rows is one of the original rows
// with pi_P = pi'_P + m*pi'_T (pi_T = pi'_T). Each pivot therefore leaves a
// record of kind PSR_ROW_COMBINATION that the record walk, crush_pi and
// uncrush_pi apply (presolve_row_combination_apply below); primal values and
// reduced costs do not change.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "presolve/driver/presolve.h"
#include "presolve/postsolve/postsolve_records.h"
#include "presolve/reductions/multi_line_reductions.h"
#include "presolve/reductions/equality_sparsification.h"
#include "presolve/postsolve/unpresolve.h"
#include "presolve/working/working_problem_utilities.h"

namespace {

constexpr int32_t UNSET = INT32_MIN;
constexpr double NONE = 1e75;

struct SubScratch {
  int32_t *gain1 = nullptr, *gain2 = nullptr, *clique = nullptr, *targets = nullptr;
  double *mult1 = nullptr, *mult2 = nullptr, *tmult = nullptr, *dense = nullptr;
  ~SubScratch() {
    mem_free(&gain1);
    mem_free(&gain2);
    mem_free(&clique);
    mem_free(&targets);
    mem_free(&mult1);
    mem_free(&mult2);
    mem_free(&tmult);
    mem_free(&dense);
  }
};

// A row admitting at most one variable away from its extreme value: every
// column integer, every active coefficient of one magnitude K, and the
// right-hand side leaves room for a single K.
int clique_row(const PresolveData *pd, int32_t r) {
  if (!pd->row_int_count || pd->row_int_count[r] != pd->row_active[r]) return 0;
  double K = -1;
  int32_t P = 0, N = 0;
  for (int64_t p = pd->row_beg[r]; p < pd->row_end[r]; p++) {
    if (pd->col_active[pd->row_ind[p]] <= 0) continue;
    const double v = pd->row_val[p];
    if (K < 0) K = std::fabs(v);
    if (std::fabs(std::fabs(v) - K) > 1e-10) return 0;
    if (v > 0) {
      P++;
    } else {
      N++;
    }
  }
  if (K < 0) return 0;
  const double b = pd->row_rhs[r];
  const bool l = N * K + b < pd->feas_tol + K, g = P * K - b < pd->feas_tol + K;
  switch (pd->row_sense[r]) {
    case 'L': return l;
    case 'G': return g;
    case 'E': return l || g;
    default: return 1;
  }
}

int64_t used_end(const PresolveData *pd) {
  int64_t e = 0;
  for (int32_t j = 0; j < pd->col_count; j++) e = std::max(e, pd->col_end[j]);
  return e;
}

// Inserts entry (row t, value v) into column c: the column moves to the used
// end of the column area, kept in row order.
int insert_fill(Environment *env, PresolveData *pd, int32_t c, int32_t t, double v, int64_t *end) {
  int64_t len = pd->col_end[c] - pd->col_beg[c];
  if (*end + len + 1 > pd->nnz_capacity) {
    int st = presolve_compact_columns(env, pd, 1);
    if (st) return st;
    *end = used_end(pd);
    len = pd->col_end[c] - pd->col_beg[c];
    if (*end + len + 1 > pd->nnz_capacity) return ZRVERR_NO_MEMORY;
  }
  const int64_t b = pd->col_beg[c], at = *end;
  int64_t q = at;
  bool placed = false;
  for (int64_t p = b; p < b + len; p++) {
    if (!placed && pd->col_ind[p] >= t) {
      pd->col_ind[q] = t;
      pd->col_val[q++] = v;
      placed = true;
    }
    pd->col_ind[q] = pd->col_ind[p];
    pd->col_val[q++] = pd->col_val[p];
  }
  if (!placed) {
    pd->col_ind[q] = t;
    pd->col_val[q++] = v;
  }
  pd->col_beg[c] = at;
  pd->col_end[c] = q;
  pd->col_active[c] = (int32_t)(len + 1);
  *end = q;
  return 0;
}

// Sorts a row's entries by column index (insertion sort: one or a few
// appended entries after a sorted part).
void sort_row(PresolveData *pd, int32_t r) {
  for (int64_t p = pd->row_beg[r] + 1; p < pd->row_end[r]; p++) {
    const int32_t k = pd->row_ind[p];
    const double v = pd->row_val[p];
    int64_t q = p;
    while (q > pd->row_beg[r] && pd->row_ind[q - 1] > k) {
      pd->row_ind[q] = pd->row_ind[q - 1];
      pd->row_val[q] = pd->row_val[q - 1];
      q--;
    }
    pd->row_ind[q] = k;
    pd->row_val[q] = v;
  }
}

// Replaces target t by t + m * pivot p in both copies.
int apply_target(Environment *env, PresolveData *pd, SubScratch *s, int32_t P, int32_t t, double m, int64_t *end,
                 double *work, TickCounter *ticks) {
  double *d = s->dense;
  presolve_mark_changed(pd, t, 0, 0, ticks);
  for (int64_t p = pd->row_beg[P]; p < pd->row_end[P]; p++) d[pd->row_ind[p]] = 0;
  for (int64_t p = pd->row_beg[t]; p < pd->row_end[t]; p++)
    if (pd->col_active[pd->row_ind[p]] > 0) d[pd->row_ind[p]] = pd->row_val[p];
  for (int64_t p = pd->row_beg[P]; p < pd->row_end[P]; p++) {
    const int32_t c = pd->row_ind[p];
    if (pd->col_active[c] <= 0) continue;
    d[c] += m * pd->row_val[p];
    if (std::fabs(d[c]) < 1e-10) d[c] = 0;
  }
  pd->row_rhs[t] += m * pd->row_rhs[P];
  *work += pd->row_active[P] + pd->row_active[t];
  // Columns of the pivot: the target's entry takes its new value or goes.
  for (int64_t p = pd->row_beg[P]; p < pd->row_end[P]; p++) {
    const int32_t c = pd->row_ind[p];
    if (pd->col_active[c] <= 0) continue;
    int64_t q = pd->col_beg[c];
    for (int64_t e = pd->col_beg[c]; e < pd->col_end[c]; e++) {
      const int32_t r = pd->col_ind[e];
      if (r < 0 || pd->row_active[r] <= 0) continue;
      double v = pd->col_val[e];
      if (r == t) {
        v = d[c];
        if (v == 0) continue;
      }
      pd->col_ind[q] = r;
      pd->col_val[q++] = v;
    }
    pd->col_end[c] = q;
    pd->col_active[c] = (int32_t)(q - pd->col_beg[c]);
    *work += pd->col_active[c];
  }
  // The target's row: kept entries, then the fill-in of the pivot's columns.
  const int64_t tb = pd->row_beg[t];
  int64_t q = tb;
  for (int64_t p = tb; p < pd->row_end[t]; p++) {
    const int32_t c = pd->row_ind[p];
    if (pd->col_active[c] <= 0 && d[c] == 0) continue;
    if (d[c] == 0) continue;
    pd->row_ind[q] = c;
    pd->row_val[q++] = d[c];
    d[c] = 0;
  }
  const int64_t kept_end = q;
  for (int64_t p = pd->row_beg[P]; p < pd->row_end[P]; p++) {
    const int32_t c = pd->row_ind[p];
    if (pd->col_active[c] <= 0 || d[c] == 0) continue;
    pd->row_ind[q] = c;
    pd->row_val[q++] = d[c];
  }
  pd->row_end[t] = q;
  pd->row_active[t] = (int32_t)(q - tb);
  tick_add(ticks, 4ull * (uint64_t)(pd->row_active[P] + pd->row_active[t]) + 4);
  for (int64_t p = kept_end; p < q; p++) {
    const int32_t c = pd->row_ind[p];
    d[c] = 0;
    int st = insert_fill(env, pd, c, t, pd->row_val[p], end);
    if (st) return st;
    tick_add(ticks, (uint64_t)pd->col_active[c] + 2);
  }
  if (q > kept_end) sort_row(pd, t);
  pd->coefs_changed += pd->row_end[P] - pd->row_beg[P];
  presolve_refresh_row(pd, t, ticks);
  return 0;
}

int push_combination(PresolveData *pd, int32_t P, const SubScratch *s, int32_t n) {
  PostsolveRecord *rec = nullptr;
  int st = presolve_push_record(pd, n, &rec, PSR_ROW_COMBINATION, P, n, 0.0, 0.0, 0.0);
  if (st) return st;
  for (int32_t k = 0; k < n; k++) {
    rec->ind[k] = s->targets[k];
    rec->val[k] = s->tmult[k];
  }
  return 0;
}

}  // namespace

void presolve_row_combination_apply(const PostsolveRecord *rec, double *pi, double *slack, int direction) {
  if (!rec || rec->kind != PSR_ROW_COMBINATION) return;
  const int32_t P = rec->index;
  for (int32_t k = 0; k < rec->count; k++) {
    const int32_t t = rec->ind[k];
    const double m = rec->val[k];
    if (direction > 0) {
      if (pi) pi[P] += m * pi[t];
      if (slack) slack[t] -= m * slack[P];
    } else {
      if (pi) pi[P] -= m * pi[t];
      if (slack) slack[t] += m * slack[P];
    }
  }
}

void postsolve_undo_row_combination(const PostsolveRecord *rec, PostsolveWalk *w) {
  presolve_row_combination_apply(rec, w->pi, w->slack, +1);
  w->work += 2 * static_cast<uint64_t>(rec->count);
}

int presolve_sparsify_equalities(Environment *env, PresolveData *pd) {
  if (!pd || pd->row_count <= 0 || pd->col_count <= 0) return 0;
  TickCounter *ticks = lp_ticks(env);
  const int32_t R = pd->row_count, C = pd->col_count;
  SubScratch s;
  if (!pre_take(&s.gain1, R) || !pre_take(&s.gain2, R) || !pre_take(&s.clique, R) || !pre_take(&s.targets, R) ||
      !pre_take(&s.mult1, R) || !pre_take(&s.mult2, R) || !pre_take(&s.tmult, R) || !pre_take(&s.dense, C))
    return ZRVERR_NO_MEMORY;
  int st = presolve_compact_columns(env, pd, 0);
  if (st) return st;
  int64_t end = used_end(pd);
  for (int32_t i = 0; i < R; i++) {
    s.gain1[i] = s.gain2[i] = UNSET;
    s.clique[i] = -1;
  }
  int64_t live = 0;
  for (int32_t j = 0; j < C; j++) live += pd->col_active[j] > 0 ? pd->col_active[j] : 0;
  const double budget = 100.0 * C + 100000.0 + 10.0 * (double)live;
  double work = 0;
  // Near the changes of the pass when the lists are short, else every row.
  int valid = 0;
  int32_t listed = R;
  if (pd->wl_mode != 0 && pd->wl_extra && pd->wl_b_rows) {
    st = presolve_neighbour_list(&valid, &listed, pd->wl_extra, R, C, pd->wl_b_row_pos, pd->wl_b_rows, pd->row_beg,
                                 pd->row_end, pd->row_ind, pd->col_beg, pd->col_end, pd->col_ind, pd->row_active,
                                 pd->col_active, 0, ticks);
    if (st) return st;
  }
  if (!valid) listed = R;
  for (int32_t t = 0; t < listed && work < budget; t++) {
    const int32_t P = valid ? pd->wl_extra[t] : t;
    if (pd->row_active[P] < 2 || pd->row_sense[P] != 'E') continue;
    const int64_t pb = pd->row_beg[P], pe = pd->row_end[P];
    // Gains of every row sharing a column with the pivot.
    for (int64_t p = pb; p < pe; p++) {
      const int32_t c = pd->row_ind[p];
      if (pd->col_active[c] <= 0) continue;
      const double pv = pd->row_val[p];
      for (int64_t e = pd->col_beg[c]; e < pd->col_end[c]; e++) {
        const int32_t r = pd->col_ind[e];
        if (r < 0 || pd->row_active[r] <= 0) continue;
        const double u = pd->col_val[e];
        if (s.gain1[r] == UNSET) {
          s.gain1[r] = s.gain2[r] = -pd->row_active[P];
          s.mult1[r] = s.mult2[r] = NONE;
        }
        s.gain1[r]++;
        s.gain2[r]++;
        const double m = -u / pv;
        if (s.mult1[r] == NONE) {
          if (std::fabs(m) > 20) continue;
          s.mult1[r] = m;
          s.gain1[r]++;
        } else if (std::fabs(s.mult1[r] * pv + u) < 1e-10) {
          s.gain1[r]++;
        } else if (s.mult2[r] == NONE) {
          if (std::fabs(m) > 20) continue;
          s.mult2[r] = m;
          s.gain2[r]++;
        } else if (std::fabs(s.mult2[r] * pv + u) < 1e-10) {
          s.gain2[r]++;
        }
      }
      tick_add(ticks, 3ull * (uint64_t)(pd->col_end[c] - pd->col_beg[c]) + 1);
    }
    // Targets.
    int32_t nt = 0;
    for (int64_t p = pb; p < pe; p++) {
      const int32_t c = pd->row_ind[p];
      if (pd->col_active[c] <= 0) continue;
      for (int64_t e = pd->col_beg[c]; e < pd->col_end[c]; e++) {
        const int32_t r = pd->col_ind[e];
        if (r < 0 || r == P || pd->row_active[r] <= 0) continue;
        if (!(s.gain1[r] > 1 || s.gain2[r] > 1)) continue;
        const bool first = s.gain1[r] >= s.gain2[r];
        const int32_t g = first ? s.gain1[r] : s.gain2[r];
        const double m = first ? s.mult1[r] : s.mult2[r];
        if (m == NONE) continue;
        if (s.clique[r] < 0) s.clique[r] = clique_row(pd, r);
        if (pd->row_active[r] - g < 3 || !s.clique[r]) {
          s.targets[nt] = r;
          s.tmult[nt++] = m;
          s.gain1[r] = s.gain2[r] = UNSET;
        }
      }
    }
    for (int64_t p = pb; p < pe; p++) {
      const int32_t c = pd->row_ind[p];
      if (pd->col_active[c] <= 0) continue;
      for (int64_t e = pd->col_beg[c]; e < pd->col_end[c]; e++)
        if (pd->col_ind[e] >= 0) s.gain1[pd->col_ind[e]] = UNSET;
    }
    if (nt == 0) continue;
    if (!pd->is_mip) {
      st = push_combination(pd, P, &s, nt);
      if (st) return st;
    }
    for (int32_t k = 0; k < nt; k++) {
      st = apply_target(env, pd, &s, P, s.targets[k], s.tmult[k], &end, &work, ticks);
      if (st) return st;
    }
  }
  return presolve_compact_columns(env, pd, 0);
}
