// Dual push of the crossovers (see simplex/xover_local.h): each dual
// superbasic (a basis position whose variable keeps a reduced cost) has its
// reduced cost driven to zero along its row of the basis inverse (a push),
// or a nonbasic variable whose reduced cost reaches zero first enters the
// basis there (an exchange).
#include <algorithm>
#include <cmath>
#include <vector>

#include "factor/lu_factor.h"
#include "model/glue.h"
#include "model/workvec_lp.h"
#include "runtime/channel.h"
#include "runtime/env.h"
#include "simplex/update/factor_view.h"
#include "simplex/xover_local.h"

namespace {

// Row-wise copy of [A | slack columns] and the scratch of the walk.
struct DualScratch {
  std::vector<int64_t> row_beg;
  std::vector<int32_t> col;
  std::vector<double> val;
  std::vector<double> signed_d, kernel_row, rho_in;
  std::vector<int32_t> feasible, infeasible, rho_rows;
  std::vector<char> touched;
  std::vector<int32_t> pos_row, row_count, row_owner;
  std::vector<double> row_coef;
};

int build_scratch(XoverRun *x, DualScratch *w) {
  const LpData *d = x->d;
  try {
    w->row_beg.assign(size_t(x->m) + 1, 0);
    for (int32_t j = 0; j < x->n; ++j)
      for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) ++w->row_beg[size_t(d->matind[p]) + 1];
    for (int32_t j = x->n; j < x->N; ++j) ++w->row_beg[size_t(d->ineq_rows[j - x->n]) + 1];
    for (int32_t i = 0; i < x->m; ++i) w->row_beg[size_t(i) + 1] += w->row_beg[size_t(i)];
    w->col.resize(size_t(w->row_beg[size_t(x->m)]));
    w->val.resize(w->col.size());
    std::vector<int64_t> fill(w->row_beg.begin(), w->row_beg.end() - 1);
    for (int32_t j = 0; j < x->n; ++j)
      for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
        const int64_t at = fill[size_t(d->matind[p])]++;
        w->col[size_t(at)] = j;
        w->val[size_t(at)] = d->matval[p];
      }
    for (int32_t j = x->n; j < x->N; ++j) {
      const int64_t at = fill[size_t(d->ineq_rows[j - x->n])]++;
      w->col[size_t(at)] = j;
      w->val[size_t(at)] = d->ineq_coef[j - x->n];
    }
    const size_t cols = size_t(x->cols);
    w->signed_d.assign(cols, 0.0);
    w->kernel_row.assign(cols, 0.0);
    w->feasible.assign(cols, 0);
    w->infeasible.assign(cols, 0);
    w->touched.assign(cols, 0);
    w->rho_in.assign(size_t(x->m), 0.0);
    w->rho_rows.reserve(size_t(x->m));
    w->pos_row.assign(size_t(x->m), -1);
    w->row_count.assign(size_t(x->m), 0);
    w->row_owner.assign(size_t(x->m), -1);
    w->row_coef.assign(size_t(x->m), 0.0);
  } catch (...) {
    return ZRVERR_NO_MEMORY;
  }
  tick_add(x->ticks, 3 * uint64_t(w->col.size()) + uint64_t(x->m));
  xover_basis_singleton_rows(x->lp, w->pos_row.data(), w->row_coef.data(), w->row_count.data());
  for (int32_t k = 0; k < x->m; ++k)
    if (w->pos_row[size_t(k)] >= 0) w->row_owner[size_t(w->pos_row[size_t(k)])] = k;
  return 0;
}

// rho = row r of the basis inverse into x->rowv, its nonzero rows listed.
void row_of_inverse(XoverRun *x, DualScratch *w, int32_t r) {
  w->rho_rows.clear();
  const int32_t i = w->pos_row[size_t(r)];
  if (i >= 0 && std::fabs(w->row_coef[size_t(i)]) > 1e-13) {
    std::fill(x->rowv, x->rowv + x->m, 0.0);
    x->rowv[i] = 1.0 / w->row_coef[size_t(i)];
    w->rho_rows.push_back(i);
    tick_add(x->ticks, uint64_t(x->m));
    return;
  }
  std::fill(w->rho_in.begin(), w->rho_in.end(), 0.0);
  w->rho_in[size_t(r)] = 1.0;
  btran_dense(splx_factor_of(x->lp), x->rowv, w->rho_in.data(), x->ticks);
  for (int32_t k = 0; k < x->m; ++k)
    if (x->rowv[k] != 0.0) w->rho_rows.push_back(k);
  tick_add(x->ticks, 2 * uint64_t(x->m));
}

// alpha_j = rho . a_j over the nonbasic, movable variables into x->work
// (pattern in x->pattern); returns the pattern length.
int32_t pivot_row(XoverRun *x, DualScratch *w) {
  int32_t count = 0;
  uint64_t work = 0;
  for (int32_t i : w->rho_rows) {
    const double ri = x->rowv[i];
    for (int64_t p = w->row_beg[size_t(i)]; p < w->row_beg[size_t(i) + 1]; ++p) {
      const int32_t j = w->col[size_t(p)];
      if (x->s->status_all[j] == SPLX_BASIC || xover_excluded(x, j)) continue;
      if (!w->touched[size_t(j)]) {
        w->touched[size_t(j)] = 1;
        x->pattern[count++] = j;
        x->work[j] = 0.0;
      }
      x->work[j] += ri * w->val[size_t(p)];
    }
    work += uint64_t(w->row_beg[size_t(i) + 1] - w->row_beg[size_t(i)]);
  }
  for (int32_t k = 0; k < count; ++k) w->touched[size_t(x->pattern[k])] = 0;
  tick_add(x->ticks, work + uint64_t(count));
  return count;
}

struct Attempt {
  int status;  // 0, 9003 or an error
  bool exchange;
  double step;  // change of the basic variable's reduced cost
};

// One attempt in a direction: 'I' raises the reduced cost of the basic
// variable at r, 'D' lowers it; the reduced cost of a nonbasic j moves by
// the same amount times alpha_j. With trial set, only the ratio test and
// the choice of the entering variable run, and nothing changes.
Attempt attempt(XoverRun *x, DualScratch *w, const XoverDualMode *mode, int32_t slot, int32_t count, char dir,
                bool trial = false) {
  SolutionRecord *s = x->s;
  IndexedValueList *list = &s->superbasic_dual;
  const int32_t r = list->index[slot];
  const double dsb = list->value[slot];
  const double tol = mode->harris > 0.0 ? mode->harris : x->epopt;
  // The kernel works with signed reduced costs (negated at the upper bound)
  // and lowers them by t x row for 'I'.
  double largest = 0.0;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t j = x->pattern[k];
    const int32_t stat = s->status_all[j];
    const double sgn = stat == SPLX_AT_UPPER ? -1.0 : 1.0;
    const double sd = sgn * x->dj[j];
    w->signed_d[size_t(j)] = sd;
    w->kernel_row[size_t(j)] = -sgn * x->work[j];
    largest = std::max(largest, std::fabs(x->work[j]));
    if (stat == SPLX_FREE_OR_SUPERBASIC) {
      const bool zero = std::fabs(x->dj[j]) <= tol;
      w->feasible[size_t(j)] = zero;
      w->infeasible[size_t(j)] = zero;
    } else {
      w->feasible[size_t(j)] = sd >= -tol;
      w->infeasible[size_t(j)] = sd < -tol;
    }
  }
  DenseWorkVector row{x->cols, count, x->pattern, w->kernel_row.data()};
  double bound = 0.0;
  const int32_t ncand = xover_ratio_pass1(&row, w->signed_d.data(), w->feasible.data(), w->infeasible.data(), dir,
                                          tol, &x->cand, &bound, x->ticks);
  const double delta_sign = dir == SPLX_DIR_INCREASE ? 1.0 : -1.0;
  const double reached = dsb + delta_sign * bound;
  const bool push = (dsb >= 0.0 && reached <= 0.0) || (dsb <= 0.0 && reached >= 0.0);
  double delta = 0.0;
  int32_t q = -1;
  if (push) {
    delta = -dsb;
  } else {
    if (ncand == 0) return {SPLX_REFUSED, false, 0.0};
    int32_t nselected = 0;
    double step = 0.0, pivot = 0.0;
    xover_dual_ratio_pass2(x->lp, ncand, &x->cand, bound, &nselected, &step, &pivot);
    q = x->st->entering_col;
    if (q < 0) return {SPLX_REFUSED, false, 0.0};
    const double p = std::fabs(x->work[q]);
    if (p < XOVER_PIVOT_MIN || (p < 0.1 && p < XOVER_PIVOT_MIN * largest)) return {SPLX_REFUSED, false, 0.0};
    delta = delta_sign * step;
  }
  if (trial) {
    x->st->entering_col = -1;
    return {0, q >= 0, delta};
  }
  const int32_t v = s->head[r];
  if (q >= 0) {
    // The column of q for the factor update and its stability test.
    const DenseWorkVector *aq = xover_transform_column(x, q);
    const double arq = aq->values[r];
    if (std::fabs(arq) < XOVER_PIVOT_MIN || xover_factor_check(x, r, q, arq)) return {SPLX_REFUSED, false, 0.0};
  }
  // Duals and reduced costs move along the row.
  for (int32_t k = 0; k < count; ++k) {
    const int32_t j = x->pattern[k];
    x->dj[j] += delta * x->work[j];
  }
  for (int32_t i : w->rho_rows) s->pi[i] -= delta * x->rowv[i];
  tick_add(x->ticks, uint64_t(count) + w->rho_rows.size());
  splx_idxlist_remove_at(list, slot);
  if (q < 0) {
    x->dj[v] = 0.0;
    return {0, false, delta};
  }
  // Exchange: v leaves with its new reduced cost, q enters at r.
  const double arq = x->st->entering_column.values[r];
  x->dj[v] = dsb + delta;
  x->dj[q] = 0.0;
  const double q_value = xover_nonbasic_value(x, q);
  if (s->status_all[q] == SPLX_FREE_OR_SUPERBASIC) splx_idxlist_remove(&s->superbasic_primal, q);
  int32_t to = SPLX_AT_LOWER;
  if (v < x->N) {
    to = x->guess[v];
    if (to == SPLX_FREE_OR_SUPERBASIC && splx_idxlist_set(&s->superbasic_primal, v, x->ticks, s->basic_x[r]) != 0) {
      const double l = xover_lower(x, v), u = xover_upper(x, v), val = s->basic_x[r];
      to = v >= x->n || u >= SPLX_INF || std::fabs(val - l) <= std::fabs(u - val) ? SPLX_AT_LOWER : SPLX_AT_UPPER;
    }
  }
  s->status_all[v] = to;
  s->status_all[q] = SPLX_BASIC;
  s->head[r] = q;
  s->basic_x[r] = q_value;
  x->cb[r] = xover_cost(x, q);
  xover_set_basic_phase1_bounds(x->lp, r, x->lb, x->ub);
  // The rows of q's column are no longer singleton rows of other positions.
  PackedSparseVector col;
  lp_get_col_with_slacks(x->lp, q, &col);
  for (int32_t k = 0; k < col.count; ++k) {
    const int32_t i = col.indices[k];
    ++w->row_count[size_t(i)];
    const int32_t owner = w->row_owner[size_t(i)];
    if (owner >= 0) w->pos_row[size_t(owner)] = -1, w->row_owner[size_t(i)] = -1;
  }
  if (w->pos_row[size_t(r)] >= 0) w->row_owner[size_t(w->pos_row[size_t(r)])] = -1, w->pos_row[size_t(r)] = -1;
  bool refactored = false;
  const int st = xover_factor_exchange(x, r, q, v, arq, &refactored);
  if (st != 0 && st != SPLX_REPAIRED) return {st, true, delta};
  if (refactored) xover_duals(x);
  return {0, true, delta};
}

// Rate at which the dual infeasibility of the nonbasic variables changes
// when the basic variable's reduced cost is raised ('I'): along the pivot
// row, each dual-infeasible variable (and every free one) contributes its
// alpha with the sign of the side its reduced cost violates.
double nonbasic_slope(const XoverRun *x, int32_t count) {
  double m = 0.0;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t j = x->pattern[k];
    const int32_t stat = x->s->status_all[j];
    const double d = x->dj[j], a = x->work[j];
    if (stat == SPLX_FREE_OR_SUPERBASIC) m += d < 0.0 ? -a : a;
    else if (stat == SPLX_AT_UPPER) m += d > 0.0 ? a : 0.0;
    else m -= d < 0.0 ? a : 0.0;
  }
  tick_add(x->ticks, uint64_t(count));
  return m;
}

// Distance of the basic variable at r to its nearer bound (a slack: its
// value; 1e75 when free).
double distance_to_bound(const XoverRun *x, int32_t r) {
  const int32_t v = x->s->head[r];
  const double val = x->s->basic_x[r];
  if (v >= x->n) return val;
  const double l = x->lb[v], u = x->ub[v];
  if (l <= -SPLX_INF && u >= SPLX_INF) return SPLX_UNBOUNDED;
  return std::min(l > -SPLX_INF ? std::fabs(val - l) : SPLX_UNBOUNDED, u < SPLX_INF ? std::fabs(u - val) : SPLX_UNBOUNDED);
}

// The direction of the first attempt and whether the other may follow.
// Second phase of the primal crossover: the side that lowers the dual
// infeasibility, the basic variable's own share counted by the side its
// status guess names. First phase of the dual crossover: the same slope
// weighed against how far the basic value lies beyond the bound that its
// reduced cost points at; undecided cases try both directions.
char choose_direction(XoverRun *x, DualScratch *w, const XoverDualMode *mode, int32_t slot, int32_t count,
                      bool *retry) {
  const IndexedValueList *list = &x->s->superbasic_dual;
  const int32_t r = list->index[slot];
  const double d = list->value[slot];
  const int32_t v = x->s->head[r];
  const char toward_zero = d > 0.0 ? SPLX_DIR_DECREASE : SPLX_DIR_INCREASE;
  double a = nonbasic_slope(x, count);
  *retry = false;
  if (!mode->weigh_values) {
    if (v < x->N) {
      const int32_t g = x->guess[v];
      if ((g == SPLX_AT_LOWER && d < 0.0) || (g == SPLX_FREE_OR_SUPERBASIC && d < 0.0)) a -= 1.0;
      else if ((g == SPLX_AT_UPPER && d > 0.0) || (g == SPLX_FREE_OR_SUPERBASIC && d > 0.0)) a += 1.0;
    }
    if (std::fabs(a) <= x->eprhs) {
      *retry = true;
      return toward_zero;
    }
    return a > 0.0 ? SPLX_DIR_DECREASE : SPLX_DIR_INCREASE;
  }
  const double limit = d < 0.0 ? xover_upper(x, v) : xover_lower(x, v);
  const double b = x->s->basic_x[r] - limit;
  if (std::fabs(a) <= x->eprhs && std::fabs(b) <= x->eprhs) {
    *retry = true;
    return toward_zero;
  }
  if (std::fabs(a) < x->eprhs) a = 0.0;
  const char coarse = b / 10000.0 + a > 0.0 ? SPLX_DIR_DECREASE : SPLX_DIR_INCREASE;
  const char fine = b / 1e10 + a > 0.0 ? SPLX_DIR_DECREASE : SPLX_DIR_INCREASE;
  if (coarse == fine) return coarse;
  if (distance_to_bound(x, r) > 1e-5) {
    if (d > 0.0 && d < 1e-4) return SPLX_DIR_DECREASE;
    if (d < 0.0 && d > -1e-4) return SPLX_DIR_INCREASE;
  }
  const Attempt up = attempt(x, w, mode, slot, count, SPLX_DIR_INCREASE, true);
  const Attempt down = attempt(x, w, mode, slot, count, SPLX_DIR_DECREASE, true);
  if (up.status != 0 && down.status == 0) return SPLX_DIR_DECREASE;
  if (down.status != 0 && up.status == 0) return SPLX_DIR_INCREASE;
  if (up.status != 0) return SPLX_DIR_DECREASE;
  return std::fabs(up.step) < std::fabs(down.step) ? SPLX_DIR_INCREASE : SPLX_DIR_DECREASE;
}

}  // namespace

const XoverDualMode xover_dmode_primal = {XOVER_RATIO_TOL, true, true, false};
const XoverDualMode xover_dmode_dual = {0.0, false, false, true};

int xover_dual_push(XoverRun *x, const XoverDualMode *mode) {
  SolutionRecord *s = x->s;
  SimplexState *st = x->st;
  IndexedValueList *list = &s->superbasic_dual;
  Channel *out = x->env ? x->env->chan_results : nullptr;
  XoverLog log{x, "Dual", "DMoves", xover_dual_measure};
  log.open(list->count);
  DualScratch w;
  int result = build_scratch(x, &w);
  if (result) return result;
  if (mode->sort && kParamPivotStrategy.get(x->env) >= 2 &&
      (result = xover_sort_superbasics(x, 0)) != 0)
    return result;
  const int64_t dpush0 = s->cross_dpush, dexch0 = s->cross_dexch;
  int32_t skipped = 0;
  int64_t entry = 0;
  const int32_t repairs = st->sing_repairs;
  bool stop = false;
  while (list->count > skipped) {
    const int32_t slot = list->count - 1;
    const int64_t left = list->count - 1 - skipped;
    const double dsb = list->value[slot];
    st->leaving_pos = list->index[slot];
    st->leaving_col = s->head[list->index[slot]];
    st->entering_col = -1;
    row_of_inverse(x, &w, list->index[slot]);
    const int32_t count = pivot_row(x, &w);
    bool retry = false;
    const char dir = choose_direction(x, &w, mode, slot, count, &retry);
    Attempt a = attempt(x, &w, mode, slot, count, dir);
    if (a.status == SPLX_REFUSED && retry)
      a = attempt(x, &w, mode, slot, count, dir == SPLX_DIR_INCREASE ? SPLX_DIR_DECREASE : SPLX_DIR_INCREASE);
    if (a.status == 0) {
      if (a.exchange) s->cross_dexch += 1;
      else s->cross_dpush += 1;
    } else if (a.status == SPLX_REFUSED) {
      splx_idxlist_swap(list, slot, skipped);
      ++skipped;
    } else {
      result = a.status;
      break;
    }
    if ((result = xover_poll(x, entry, 5, &stop)) != 0 || stop) break;
    log.entry(entry, left);
    if (x->display && entry % 1000 == 999) msg_flush_channel(out);
    if (st->sing_repairs != repairs) {
      if (x->display) msg_printf(out, "Dual singularity.\n");
      break;
    }
    ++entry;
  }
  log.close(s->cross_dpush - dpush0, s->cross_dexch - dexch0);
  if (*x->stopped && result == 0 && mode->store_duals_on_stop) {
    // The start takes the current duals; reduced costs signed as stored.
    for (int32_t j = 0; j < x->N; ++j)
      s->dj[j] = s->status_all[j] == SPLX_AT_UPPER ? -x->dj[j] : x->dj[j];
    result = xover_store_dual_start(x->lp);
  }
  return result;
}
