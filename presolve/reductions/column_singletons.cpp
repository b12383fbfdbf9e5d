// Column reductions of the presolve rounds: implied-free column singletons
// substituted out through their row, slack column singletons of equality
// rows, and dual arguments on single columns (dominated columns: fixing,
// rows made equalities, free columns removed with their rows).
#include <cmath>
#include <cstring>

#include "presolve/reductions/reduction_helpers.h"
#include "presolve/reductions/multi_line_reductions.h"
#include "presolve/postsolve/postsolve_records.h"

using namespace prered;

namespace {

constexpr int32_t kUpLock = 0x12492, kDownLock = 0x24924;

bool int_like(const PresolveData *d, int32_t j) {
  return d->is_mip && d->col_type && d->col_type[j] != 'C' && d->col_type[j] != 'c';
}

// The first entry of column j in a kept row: its row and coefficient, or -1.
int32_t singleton_row(const PresolveData *d, int32_t j, double *a) {
  for (int64_t k = d->col_beg[j]; k < d->col_end[j]; k++)
    if (d->row_active[d->col_ind[k]] > 0) {
      *a = d->col_val[k];
      return d->col_ind[k];
    }
  return -1;
}

// The columns of row r with more than one kept entry go on the round's
// column list (the reduction changed their cost or their row).
void list_row_columns(PresolveData *d, int32_t r, TickCounter *ticks) {
  if (d->wl_mode == 0 || !d->wl_a_col_mark || !d->wl_a_cols) return;
  for (int64_t k = d->row_beg[r]; k < d->row_end[r]; k++) {
    int32_t j = d->row_ind[k];
    if (d->col_active[j] <= 1) continue;
    if (d->wl_a_col_mark[j] == 0) d->wl_a_cols[d->wl_a_col_count++] = j;
    d->wl_a_col_mark[j] = 2;
  }
  tick_add(ticks, 2 * static_cast<uint64_t>(d->row_end[r] - d->row_beg[r]) + 1);
}

// Moves cost x per unit of row r onto the row's kept columns (the column
// being substituted included) and rhs * x into the objective constant.
void transfer_cost(PresolveData *d, int32_t r, double x, TickCounter *ticks) {
  for (int64_t k = d->row_beg[r]; k < d->row_end[r]; k++) {
    int32_t j = d->row_ind[k];
    if (d->col_active[j] > 0) d->col_obj[j] -= d->row_val[k] * x;
  }
  d->obj_offset += d->row_rhs[r] * x;
  tick_add(ticks, 3 * static_cast<uint64_t>(d->row_end[r] - d->row_beg[r]) + 1);
}

bool row_integral(const PresolveData *d, int32_t r, double a, TickCounter *ticks) {
  return presolve_row_integral_after_division(d->row_end[r] - d->row_beg[r], d->row_ind + d->row_beg[r],
                                              d->row_val + d->row_beg[r], d->col_active, d->col_type, ticks, a,
                                              d->row_rhs[r]) != 0;
}

// Walks the singleton candidates of the round: the collected list when it is
// valid, else every column below the quadratic tail.
template <class F>
int for_singleton_candidates(Environment *env, PresolveData *d, F &&body) {
  int valid = 0;
  int32_t count = 0;
  presolve_singleton_candidates(d, &valid, &count, ticks_of(env));
  int32_t n = valid ? count : d->col_count - d->qp_tail_count;
  for (int32_t t = 0; t < n; t++) {
    int32_t j = valid ? d->wl_extra[t] : t;
    int st = body(j);
    if (st) return st;
  }
  tick_add(ticks_of(env), 2 * static_cast<uint64_t>(n) + 1);
  return 0;
}

// Whether the bounds of singleton column k (bounds l, u) are implied by row
// r, with coefficient a, under the row's activity bounds.
bool bounds_implied(const PresolveData *d, int32_t r, double a, double l, double u) {
  if (inf_lo(l) && inf_up(u)) return true;
  if (d->row_active[r] <= 1) return false;
  double rhs = d->row_rhs[r];
  double Mx = d->row_max_act[r], Mn = d->row_min_act[r];
  int Ix = d->row_max_inf[r], In = d->row_min_inf[r];
  char s = d->row_sense[r];
  bool u_inf = inf_up(u), l_inf = inf_lo(l);
  // With a > 0 the least activity bounds x from above and the greatest from
  // below; with a <= 0 the roles of the two activities exchange.
  bool pos = a > 0.0;
  char upper_blocked = pos ? 'G' : 'L', lower_blocked = pos ? 'L' : 'G';
  double M_up = pos ? Mn : Mx, M_lo = pos ? Mx : Mn;
  int I_up = pos ? In : Ix, I_lo = pos ? Ix : In;
  bool test_lower;
  if (u_inf) {
    test_lower = !(l_inf || s == lower_blocked);
  } else {
    if (s != upper_blocked && (I_up == 0 || (I_up == 1 && l_inf))) {
      double t = rhs - M_up + (I_up == 0 ? a * l : 0.0);
      if (u + 1e-8 < t / a) return false;
      u_inf = true;
    }
    test_lower = !l_inf;
  }
  if (test_lower) {
    if (I_lo == 0 || (I_lo == 1 && inf_up(u))) {
      double t = rhs - M_lo + (I_lo == 0 ? u * a : 0.0);
      if (t / a < l - 1e-8) return false;
      l_inf = true;
    }
  }
  return l_inf && u_inf;
}

}  // namespace

int presolve_free_column_singletons(Environment *env, PresolveData *d, double *lb, double *ub) {
  TickCounter *ticks = ticks_of(env);
  int32_t rlim = d->row_count - d->qp_tail_count;
  return for_singleton_candidates(env, d, [&](int32_t k) -> int {
    if (k < 0 || k >= d->col_count || d->col_active[k] != 1) return 0;
    if (d->col_keep && (d->col_keep[k] & 0x3ffff)) return 0;
    double a = 0.0;
    int32_t L = singleton_row(d, k, &a);
    if (L < 0 || L >= rlim || a == 0.0) return 0;
    char sense = d->row_sense[L];
    double rhs = d->row_rhs[L];
    if (sense != 'E') {
      if (!(d->reduce & 2)) return 0;
      double s = sense == 'L' ? a : -a, c = d->col_obj[k] * d->obj_sense;
      if (!((s <= 0.0 || c < d->feas_tol) && (s >= 0.0 || c > -d->feas_tol) && std::fabs(rhs) < 1e10)) return 0;
    }
    if (!bounds_implied(d, L, a, lb[k], ub[k])) return 0;
    if (int_like(d, k) && (d->singleton_mode == 0 || !row_integral(d, L, a, ticks))) return 0;
    double ck = d->col_obj[k], X = ck / a;
    if (std::fabs(X) > 1e10) return 0;
    if (std::fabs(X) >= 1e-13) transfer_cost(d, L, X, ticks);
    list_row_columns(d, L, ticks);
    int st = presolve_record_substitution(d, k, 11, L, d->row_active[L], d->col_active, a, rhs, ck * d->obj_sense,
                                          d->col_lb[k], d->col_ub[k], d->row_beg, d->row_end, d->row_ind, d->row_val,
                                          ticks);
    if (st) return st;
    d->col_active[k] = -1;
    d->cols_removed++;
    d->col_obj[k] = 0.0;
    if (--d->row_active[L] == 0) {
      d->row_active[L] = -1;
      d->rows_removed++;
      return 0;
    }
    return presolve_remove_row(env, d, d->row_beg, d->row_end, d->row_ind, d->row_active, d->col_active, L, 1, 1);
  });
}

int presolve_free_column_singletons_pd(Environment *env, PresolveData *d) {
  return presolve_free_column_singletons(env, d, d->col_lb, d->col_ub);
}

int presolve_slack_singletons(Environment *env, PresolveData *d) {
  TickCounter *ticks = ticks_of(env);
  double cost_limit = d->singleton_mode > 1 ? 1e20 : 1e-10;
  int32_t rlim = d->row_count - d->qp_tail_count;
  return for_singleton_candidates(env, d, [&](int32_t v) -> int {
    if (v < 0 || v >= d->col_count || d->col_active[v] != 1) return 0;
    if (std::fabs(d->col_obj[v]) >= cost_limit) return 0;
    if (d->col_keep && (d->col_keep[v] & 0x3ffff)) return 0;
    double a = 0.0;
    int32_t R = singleton_row(d, v, &a);
    if (R < 0 || R >= rlim || d->row_sense[R] != 'E' || a == 0.0) return 0;
    double lb = d->col_lb[v], ub = d->col_ub[v];
    if (inf_lo(lb) && inf_up(ub)) return 0;
    if (int_like(d, v) && (d->singleton_mode == 0 || !row_integral(d, R, a, ticks))) return 0;
    int kind, pos;
    if (inf_up(ub)) {
      kind = 13, pos = 0;
    } else if (inf_lo(lb)) {
      kind = 14, pos = 1;
    } else {
      double lo, hi;
      presolve_column_implied_bounds(d, v, d->col_type ? d->col_type[v] : 'C', 0, d->col_lb, d->col_ub, &lo, &hi, 0,
                                     ticks);
      if (ub > hi - 1e-8) kind = 13, pos = 0;
      else if (lb < lo + 1e-8) kind = 14, pos = 1;
      else return 0;
    }
    double objval = 0.0, q = d->col_obj[v];
    if (std::fabs(q) >= 1e-10) {
      transfer_cost(d, R, q / a, ticks);
      objval = q * d->obj_sense;
    }
    list_row_columns(d, R, ticks);
    int st = presolve_record_substitution(d, v, kind, R, d->row_active[R], d->col_active, a, d->row_rhs[R], objval,
                                          lb, ub, d->row_beg, d->row_end, d->row_ind, d->row_val, ticks);
    if (st) return st;
    st = presolve_fix_column_at_bound(env, d, v, pos);
    if (st) return st;
    d->row_sense[R] = ((kind == 13 && a > 0.0) || (kind == 14 && a < 0.0)) ? 'L' : 'G';
    return 0;
  });
}

// ---------------------------------------------------------------------------
// Dominated columns.

namespace {

struct DomCol {
  int32_t U = -1, D = -1;  // the single up-/down-locking row, -1 none, -2 several
  int32_t l = 0;           // locking rows made equalities earlier in this call
  bool singleton_row = false;
  bool skip = false;
};

DomCol scan_locks(const PresolveData *d, int32_t j, const char *snap) {
  DomCol s;
  for (int64_t k = d->col_beg[j]; k < d->col_end[j]; k++) {
    int32_t r = d->col_ind[k];
    if (d->row_active[r] <= 0) continue;
    if (snap[r] == 'E') {
      s.skip = true;
      return s;
    }
    double a = d->col_val[k];
    bool up = (snap[r] == 'L' ? a : -a) > 0.0;
    int32_t &slot = up ? s.U : s.D;
    slot = slot == -1 ? r : -2;
    if (d->row_sense[r] == 'E') s.l++;
    if (d->row_active[r] == 1) s.singleton_row = true;
  }
  return s;
}

// Objective direction of a column whose only marks are those of the
// quadratic objective: the sign of its gradient over the column box, 0 when
// the gradient can take both signs.
double quadratic_direction(const PresolveData *d, int32_t j) {
  double glo = d->col_obj[j], ghi = d->col_obj[j];
  bool binary = d->col_type && d->col_type[j] == 'B';
  if (d->q_beg && d->q_len && d->q_ind && d->q_val) {
    for (int64_t p = d->q_beg[j]; p < d->q_beg[j] + d->q_len[j]; p++) {
      int32_t k = d->q_ind[p];
      double q = d->q_val[p];
      if (k == j && binary) {
        glo += q / 2, ghi += q / 2;
        continue;
      }
      double lk = d->col_lb[k], uk = d->col_ub[k];
      double a = q > 0.0 ? lk : uk, b = q > 0.0 ? uk : lk;
      glo = (inf_lo(a) || inf_up(a)) ? -1e75 : glo + q * a;
      ghi = (inf_lo(b) || inf_up(b)) ? 1e75 : ghi + q * b;
    }
  } else if (d->q_diag) {
    double q = d->q_diag[j];
    if (binary) {
      glo += q / 2, ghi += q / 2;
    } else if (q != 0.0) {
      double x1 = d->col_lb[j], x2 = d->col_ub[j];
      double g1 = inf_lo(x1) ? (q > 0 ? -1e75 : 1e75) : d->col_obj[j] + q * x1;
      double g2 = inf_up(x2) ? (q > 0 ? 1e75 : -1e75) : d->col_obj[j] + q * x2;
      glo = std::fmin(g1, g2), ghi = std::fmax(g1, g2);
    }
  }
  if (glo >= 0.0) return d->obj_sense;
  if (ghi <= 0.0) return -d->obj_sense;
  return 0.0;
}

struct DomRun {
  Environment *env;
  PresolveData *d;
  TickCounter *ticks;
};

int32_t coef_in_row(const PresolveData *d, int32_t j, int32_t r, double *a) {
  for (int64_t k = d->col_beg[j]; k < d->col_end[j]; k++)
    if (d->col_ind[k] == r) {
      *a = d->col_val[k];
      return 1;
    }
  return 0;
}

// Makes row R an equality for column j (R locks j upward when upper).
// Returns 1 when the row was changed.
int make_equality(DomRun &run, int32_t j, int32_t R, bool upper) {
  PresolveData *d = run.d;
  if (std::fabs(d->row_rhs[R]) >= 1e10) return 0;
  if (int_like(d, j)) {
    double a = 0.0;
    if (!coef_in_row(d, j, R, &a) || !row_integral(d, R, a, run.ticks)) return 0;
  }
  d->row_sense[R] = 'E';
  d->bound_changes++;
  if (!d->is_mip) presolve_relax_column_bound(d, j, upper ? 1 : 0, run.ticks);
  presolve_mark_changed(d, R, 0, 0, run.ticks);
  return 1;
}

// Free-column removal (kind 1: free downward, kind 2: free upward): the
// column and all its rows leave; postsolve takes the least (kind 2) or
// greatest (kind 1) value its rows allow within its kept bound.
int remove_free_column(DomRun &run, int32_t j, int kind, int32_t h) {
  PresolveData *d = run.d;
  if ((h & 0xe00) || !d->linear || d->reduce != 3) return 0;
  if ((kind == 2 && (h & kUpLock)) || (kind == 1 && (h & kDownLock))) return 0;
  int64_t pairs = 1;
  for (int64_t k = d->col_beg[j]; k < d->col_end[j]; k++) {
    int32_t r = d->col_ind[k];
    if (d->row_active[r] <= 0) continue;
    if (d->row_active[r] == 1) return 0;
    pairs += 2 + d->row_active[r] - 1;
  }
  double lb = d->col_lb[j], ub = d->col_ub[j];
  // Per row r with the column's coefficient a: (-1, a) in the full record
  // only, (-r-1, rhs/a), then (k, -a_k/a) for the row's other kept columns.
  auto write_groups = [&](int32_t *ind, double *val, bool with_coef) {
    int32_t n = 0;
    ind[n] = kind == 1 ? -2 : -1, val[n++] = 0.0;
    for (int64_t k = d->col_beg[j]; k < d->col_end[j]; k++) {
      int32_t r = d->col_ind[k];
      if (d->row_active[r] <= 0) continue;
      double a = d->col_val[k];
      if (with_coef) ind[n] = -1, val[n++] = a;
      ind[n] = -r - 1, val[n++] = d->row_rhs[r] / a;
      for (int64_t q = d->row_beg[r]; q < d->row_end[r]; q++) {
        int32_t c = d->row_ind[q];
        if (c == j || d->col_active[c] <= 0) continue;
        ind[n] = c, val[n++] = -d->row_val[q] / a;
      }
    }
    return n;
  };
  if (!d->is_mip) {
    PostsolveRecord *rec = nullptr;
    if (presolve_push_record(d, pairs, &rec, kind, j, 0, 0.0, psr_bound(lb), psr_bound(ub)))
      return ZRVERR_NO_MEMORY;
    rec->count = write_groups(rec->ind, rec->val, true);
  } else {
    LightPostsolveRecord *lr = nullptr;
    if (presolve_push_light_record(d, pairs, &lr)) return ZRVERR_NO_MEMORY;
    lr->col = j;
    lr->value = kind == 1 ? psr_bound(ub) : psr_bound(lb);
    lr->count = write_groups(lr->ind, lr->val, false);
  }
  for (int64_t k = d->col_beg[j]; k < d->col_end[j]; k++)
    if (d->row_active[d->col_ind[k]] > 0) d->row_status[d->col_ind[k]] = -3;
  d->col_status[j] = -5;
  int st = presolve_fix_column_at_bound(run.env, d, j, 2);
  if (st) return st;
  for (int64_t k = d->col_beg[j]; k < d->col_end[j]; k++) {
    int32_t r = d->col_ind[k];
    if (d->row_active[r] <= 0) continue;
    st = presolve_remove_row(run.env, d, d->row_beg, d->row_end, d->row_ind, d->row_active, d->col_active, r, 1, 1);
    if (st) return st;
  }
  return 0;
}

// The up case (raising the column improves or costs nothing, and the single
// up-locking row U stops it) or its mirror, the down case with the single
// down-locking row D: the row becomes an equality unless the bound in that
// direction binds first.
int lock_case(DomRun &run, int32_t j, const DomCol &s, int32_t h, bool up) {
  PresolveData *d = run.d;
  int32_t row = up ? s.U : s.D;
  if (row < 0 || s.l != 0 || d->reduce != 3 || (h & (up ? kUpLock : kDownLock))) return 0;
  double bound = up ? d->col_ub[j] : d->col_lb[j];
  if (!inf_up(bound) && !inf_lo(bound)) {
    double lo, hi;
    presolve_column_implied_bounds(d, j, 'C', 0, d->col_lb, d->col_ub, &lo, &hi, 0, run.ticks);
    if (up ? bound < hi - 1e-10 : bound > lo + 1e-10) return 0;
  }
  make_equality(run, j, row, up);
  return 0;
}
int up_case(DomRun &run, int32_t j, const DomCol &s, int32_t h) { return lock_case(run, j, s, h, true); }
int down_case(DomRun &run, int32_t j, const DomCol &s, int32_t h) { return lock_case(run, j, s, h, false); }

int32_t kept_entries(const PresolveData *d, int32_t r) { return d->row_active[r]; }

int dominated_column(DomRun &run, int32_t j, const char *snap) {
  PresolveData *d = run.d;
  if (d->col_active[j] < 0 || d->col_ub[j] - d->col_lb[j] < 1e-10) return 0;
  int32_t word = d->col_keep ? d->col_keep[j] : 0;
  int32_t h = word & 0x3ffff;
  bool quad_only = (h & 0x38) && !(h & ~0x38);
  if (quad_only) h = 0;
  else if ((h & kUpLock) && (h & kDownLock)) return 0;
  if (d->col_active[j] <= 0 && !quad_only) return 0;
  DomCol s = scan_locks(d, j, snap);
  tick_add(run.ticks, 3 * static_cast<uint64_t>(d->col_end[j] - d->col_beg[j]) + 1);
  if (s.skip) return 0;
  double c = quad_only ? quadratic_direction(d, j) : d->col_obj[j] * d->obj_sense;
  if (quad_only && c == 0.0) return 0;
  bool ub_fin = !inf_up(d->col_ub[j]), lb_fin = !inf_lo(d->col_lb[j]);
  if (c < -1e-10) {
    if (s.U == -1 && ub_fin) return (h & kUpLock) ? 0 : presolve_fix_column_recorded(run.env, d, j, 5, 1);
    return up_case(run, j, s, h);
  }
  if (c > 1e-10) {
    if (s.D == -1 && lb_fin) return (h & kDownLock) ? 0 : presolve_fix_column_recorded(run.env, d, j, 4, 0);
    return down_case(run, j, s, h);
  }
  if (s.U == -1 && ub_fin && s.D == -1 && !lb_fin) return s.singleton_row ? 0 : remove_free_column(run, j, 1, h);
  if (s.U == -1 && ub_fin) return (h & kUpLock) ? 0 : presolve_fix_column_recorded(run.env, d, j, 5, 1);
  if (s.U == -1 && !ub_fin) return s.singleton_row ? 0 : remove_free_column(run, j, 2, h);
  if (s.D == -1 && !lb_fin) return s.singleton_row ? 0 : remove_free_column(run, j, 1, h);
  if (s.D == -1 && lb_fin) return (h & kDownLock) ? 0 : presolve_fix_column_recorded(run.env, d, j, 4, 0);
  if (s.l != 0 || d->reduce != 3) return 0;
  if (s.U == -2 && s.D >= 0) return down_case(run, j, s, h);
  if (s.U >= 0 && s.D == -2) return up_case(run, j, s, h);
  if (s.U < 0 || s.D < 0) return 0;
  // Both single rows.
  bool down_locked = h & kDownLock, up_locked = h & kUpLock;
  if (down_locked && !up_locked) return up_case(run, j, s, h);
  if (up_locked && !down_locked) return down_case(run, j, s, h);
  bool upper_binds = false, lower_binds = false;
  if (ub_fin || lb_fin) {
    double lo, hi;
    presolve_column_implied_bounds(d, j, 'C', 0, d->col_lb, d->col_ub, &lo, &hi, 0, run.ticks);
    upper_binds = d->col_ub[j] < hi - 1e-10;
    lower_binds = d->col_lb[j] > lo + 1e-10;
  }
  if (upper_binds && lower_binds) return 0;
  if (upper_binds) return make_equality(run, j, s.D, false), 0;
  if (lower_binds) return make_equality(run, j, s.U, true), 0;
  bool d_first = kept_entries(d, s.D) < kept_entries(d, s.U);
  int32_t first = d_first ? s.D : s.U, second = d_first ? s.U : s.D;
  if (!make_equality(run, j, first, !d_first)) make_equality(run, j, second, d_first);
  return 0;
}

}  // namespace

int presolve_dominated_columns(Environment *env, PresolveData *d) {
  DomRun run{env, d, ticks_of(env)};
  int32_t C = d->col_count - d->qp_tail_count;
  if (C <= 0) return 0;
  int list_mode = d->wl_mode != 0;
  int32_t count = 0;
  presolve_implied_bound_candidates(d, 1, &list_mode, &count, run.ticks);
  if (list_mode && count >= C / 3) list_mode = 0;
  char *snap = static_cast<char *>(mem_alloc(static_cast<uint64_t>(d->row_count) + 1));
  if (!snap) return ZRVERR_NO_MEMORY;
  std::memcpy(snap, d->row_sense, static_cast<size_t>(d->row_count));
  tick_add(run.ticks, static_cast<uint64_t>(d->row_count) / 8 + 1);
  int st = 0;
  int32_t n = list_mode ? count : C;
  // The candidate list lives in the shared scratch list, which the fixings
  // below do not touch.
  for (int32_t t = 0; t < n && !st; t++) {
    int32_t j = list_mode ? d->wl_extra[t] : t;
    if (j < 0 || j >= C) continue;
    st = dominated_column(run, j, snap);
  }
  mem_free(&snap);
  return st;
}
