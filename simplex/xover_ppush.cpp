// Primal push of the crossovers (see simplex/xover_local.h): each primal
// superbasic moves to a bound (a push) or into the basis in exchange for a
// basic variable that reaches a limit first (an exchange).
#include <algorithm>
#include <cmath>
#include <vector>

#include "factor/lu_factor.h"
#include "model/glue.h"
#include "model/workvec_lp.h"
#include "runtime/channel.h"
#include "runtime/env.h"
#include "simplex/update/factor_view.h"
#include "simplex/savestart.h"
#include "simplex/xover_local.h"

namespace {

constexpr int32_t kBatchMinimum = 4000;  // superbasics above which the batch pass runs
constexpr int32_t kBatchGain = 2000;     // exchanges a batch pass must add to be repeated

// A repaired singular basis counts as success here, since the values returned already belong to
// the repaired basis. The walk in xover_primal_push notices the repair through the sing_repairs
// counter instead.
int recompute_basic_solution(XoverRun *x) {
  const int r = xover_basic_solution(x, 1);
  return r == SPLX_REPAIRED ? 0 : r;
}

int reselect_after_repair(XoverRun *x) { return recompute_basic_solution(x); }

bool is_increase(char dir) { return dir == SPLX_DIR_INCREASE; }
char other(char dir) { return is_increase(dir) ? SPLX_DIR_DECREASE : SPLX_DIR_INCREASE; }

// Room of q at value v in a direction; 1e75 when unlimited.
double room_of(const XoverRun *x, int32_t q, double v, char dir) {
  if (is_increase(dir)) {
    const double u = xover_upper(x, q);
    return u >= SPLX_INF ? SPLX_UNBOUNDED : u - v;
  }
  const double l = xover_lower(x, q);
  return l <= -SPLX_INF ? SPLX_UNBOUNDED : v - l;
}

// Status of a variable leaving the basis with value v: the nearer finite
// bound (slacks at 0).
int32_t leaving_status(const XoverRun *x, int32_t j, double v) {
  if (j >= x->n) return SPLX_AT_LOWER;
  const double l = x->lb[j], u = x->ub[j];
  // The upper bound is tested first, so a variable with no finite bound at all ends at lower. With
  // both finite a tie goes to lower: bounds 0 and 10 with v = 5 give 5 <= 5.
  if (u >= SPLX_INF) return SPLX_AT_LOWER;
  if (l <= -SPLX_INF) return SPLX_AT_UPPER;
  return std::fabs(v - l) <= std::fabs(u - v) ? SPLX_AT_LOWER : SPLX_AT_UPPER;
}

// Only the positions in the pattern of alpha had their values changed by a move, so only these
// need their limits and infeasibility sign set again.
void classify_pattern(XoverRun *x, const DenseWorkVector *alpha) {
  for (int32_t k = 0; k < alpha->count; ++k) xover_set_basic_phase1_bounds(x->lp, alpha->pattern[k], x->lb, x->ub);
  tick_add(x->ticks, uint64_t(alpha->count));
}

// A refused move leaves basic values, statuses, header and superbasic list as they were, which
// lets the caller try the other direction with the same alpha.
struct Trial {
  int status;       // 0, 9003 or an error
  double step;      // step of the move
  bool exchange;    // a basic variable leaves
};

// One move of q (value v) in a direction; with trial set, only decides
// whether it would pass.
Trial move(XoverRun *x, int32_t q, double v, char dir, DenseWorkVector *alpha, bool trial) {
  SolutionRecord *s = x->s;
  double bound = 0.0;
  // First pass of the ratio test: it collects the blocking candidates and the step length the
  // relaxed limits of the basic variables allow. The second pass below picks the leaving position
  // among these candidates.
  const int32_t count = lp_primal_ratio_candidates(alpha, s->basic_x, s->basic_lower, s->basic_upper, dir,
                                                   XOVER_RATIO_TOL, &x->cand, &bound, x->ticks);
  const double room = room_of(x, q, v, dir);
  const double sign = is_increase(dir) ? 1.0 : -1.0;
  // The variable's own bound comes first, so the basis and its factor stay as they are. Example:
  // increasing from v = 2 with upper bound 5 gives room 3; with bound 4 this is a push, and a
  // basic value with alpha 0.5 falls by 1.5. At equality the exchange is tried.
  if (bound > room) {
    if (trial) return {0, room, false};
    // Push q to its bound.
    for (int32_t k = 0; k < alpha->count; ++k) {
      const int32_t i = alpha->pattern[k];
      s->basic_x[i] -= sign * room * alpha->values[i];
    }
    s->status_all[q] = is_increase(dir) ? SPLX_AT_UPPER : SPLX_AT_LOWER;
    splx_idxlist_remove(&s->superbasic_primal, q);
    classify_pattern(x, alpha);
    return {0, room, false};
  }
  if (count == 0) return {SPLX_REFUSED, 0.0, false};
  int32_t nselected = 0;
  double step = 0.0;
  xover_primal_ratio_pass2(x->lp, count, &x->cand, bound, &nselected, &step);
  const int32_t r = x->st->leaving_pos;
  if (r < 0) return {SPLX_REFUSED, 0.0, false};
  const double p = std::fabs(alpha->values[r]);
  // A pivot of 0.1 or more skips the scan for the largest candidate. A smaller one must pass both
  // the absolute and the relative test: with a largest pivot of 1e3, p = 5e-6 passes 1e-8 but
  // fails 1e-5 and is refused.
  if (p < 0.1) {
    double largest = 0.0;
    for (int32_t k = 0; k < count; ++k) largest = std::max(largest, x->cand.pivot[k]);
    if (p < XOVER_PIVOT_MIN || p < XOVER_PIVOT_MIN * largest) return {SPLX_REFUSED, step, true};
  }
  // Last point at which the move can be refused; everything after the trial return changes the
  // basis. Any nonzero result becomes a refusal and does not end the walk.
  if (xover_factor_check(x, r, q, alpha->values[r], trial)) return {SPLX_REFUSED, step, true};
  if (trial) return {0, step, true};
  // Exchange: the basic values move by the step, q takes position r.
  const int32_t leaving = s->head[r];
  const double mult = -sign * step;
  // The leaving variable's final value decides which bound it takes, so it is computed before q's
  // value overwrites position r. Example: increasing q from 4 by step 2 with pivot 1.5 takes a
  // basic value of 3 to 0, and position r then holds 6.
  const double left_value = s->basic_x[r] + mult * alpha->values[r];
  const double alpha_r = alpha->values[r];
  for (int32_t k = 0; k < alpha->count; ++k) {
    const int32_t i = alpha->pattern[k];
    s->basic_x[i] += mult * alpha->values[i];
  }
  s->basic_x[r] = step == 0.0 ? v : v + sign * step;
  s->status_all[leaving] = leaving_status(x, leaving, left_value);
  s->status_all[q] = SPLX_BASIC;
  // The header must name q before xover_factor_exchange is called. The cost per position follows
  // the header, so it changes with it.
  s->head[r] = q;
  x->cb[r] = xover_cost(x, q);
  splx_idxlist_remove(&s->superbasic_primal, q);
  bool refactored = false;
  const int st = xover_factor_exchange(x, r, q, leaving, alpha_r, &refactored);
  if (st != 0 && st != SPLX_REPAIRED) return {st, step, true};
  // After a refactorization all basic values are computed afresh, which removes the error gathered
  // by the steps. Otherwise it is enough to classify the touched positions and position r, which
  // now has q's bounds.
  if (refactored) {
    const int rs = recompute_basic_solution(x);
    if (rs) return {rs, step, true};
  } else {
    classify_pattern(x, alpha);
    xover_set_basic_phase1_bounds(x->lp, r, x->lb, x->ub);
  }
  return {0, step, true};
}

// The direction of the first try and whether the other may follow.
char choose_direction(XoverRun *x, int32_t q, double v, double dq, double g, DenseWorkVector *alpha, bool *retry) {
  // dq is the change of the objective and g the change of the infeasibility per unit increase of
  // q, so a negative slope favours an increase.
  const double l = xover_lower(x, q), u = xover_upper(x, q);
  const bool structural = q < x->n;
  *retry = std::fabs(g) < x->epopt && std::fabs(dq) < x->epopt;
  // Neither slope matters, so either direction will do: a free variable heads for zero, a bounded
  // one for its nearer bound (v = 3 in 0 to 10 decreases), and the caller may try the opposite way
  // after a refusal.
  if (*retry) {
    if (!structural) return SPLX_DIR_DECREASE;
    if (l <= -SPLX_INF && u >= SPLX_INF) return v < 0.0 ? SPLX_DIR_INCREASE : SPLX_DIR_DECREASE;
    return v - l < u - v ? SPLX_DIR_DECREASE : SPLX_DIR_INCREASE;
  }
  // The start's reduced cost of q and the distance to the bound it points
  // at, when that bound is also the nearer one.
  const double r = x->dj[q];
  double h = SPLX_UNBOUNDED;
  if (r < -1e-5) {
    if (structural && u - v < v - l) h = u - v;
  } else if (r > 1e-5) {
    if (!structural) h = v;
    else if (v - l < u - v) h = v - l;
  }
  // With g set to zero both weightings below have the sign of dq and agree at once, so noise in g
  // cannot decide the direction.
  if (std::fabs(g) < x->epopt) g = 0.0;
  // The infeasibility slope dominates, and the objective is added at two very different weights.
  // If both give the same sign the choice is clear. Example: g = -1e-4 and dq = 1 give 9e-4
  // (decrease) at the first weight but about -1e-4 (increase) at the second, so the tests below
  // must settle it.
  const char first = dq / 1000.0 + g < 0.0 ? SPLX_DIR_INCREASE : SPLX_DIR_DECREASE;
  const char fine = dq / 1e10 + g < 0.0 ? SPLX_DIR_INCREASE : SPLX_DIR_DECREASE;
  if (first == fine) return first;
  // If the start's reduced cost points at a bound that q has nearly reached, finishing that short
  // move is preferred to the costlier trials.
  if (r < -1e-5 && h < 1e-4) return SPLX_DIR_INCREASE;
  if (r > 1e-5 && h < 1e-4) return SPLX_DIR_DECREASE;
  const Trial up = move(x, q, v, SPLX_DIR_INCREASE, alpha, true);
  const Trial down = move(x, q, v, SPLX_DIR_DECREASE, alpha, true);
  // When both directions would pass, the shorter step wins because it disturbs the basic values
  // least; a tie decreases.
  if (up.status == 0 && down.status == 0)
    return std::fabs(up.step) < std::fabs(down.step) ? SPLX_DIR_INCREASE : SPLX_DIR_DECREASE;
  if (up.status == 0) return SPLX_DIR_INCREASE;
  if (down.status == 0) return SPLX_DIR_DECREASE;
  return first;
}

// Batch pass: moves whose columns do not touch a row reached by an earlier
// exchange of the pass are independent, so they are made without factor
// updates and one refactorization ends the pass. *exchanges counts the
// exchanges made. 0 or an error.
int batch_pass(XoverRun *x, int64_t *exchanges) {
  SolutionRecord *s = x->s;
  IndexedValueList *list = &s->superbasic_primal;
  *exchanges = 0;
  if (int r = xover_sort_superbasics(x, 1)) return r;
  std::vector<int32_t> order, status_copy, head_copy, row_mark;
  std::vector<double> values, rho_in, rho;
  try {
    // The walk uses copies of the list because each accepted move removes its entry from the
    // original.
    order.assign(list->index, list->index + list->count);
    values.assign(list->value, list->value + list->count);
    status_copy.assign(s->status_all, s->status_all + x->d->ref_cols);
    // Header and statuses are changed in copies only, so s->head keeps matching the factor that
    // xover_transform_column solves with until the pass ends. Basic values, limits and costs per
    // position are updated in place.
    head_copy.assign(s->head, s->head + x->m);
    row_mark.assign(size_t(x->m), 0);
    rho_in.assign(size_t(x->m), 0.0);
    rho.assign(size_t(x->m), 0.0);
  } catch (...) {
    return ZRVERR_NO_MEMORY;
  }
  // Appended unit columns count as basic here so that the stale test accepts positions that hold
  // them. The copy back stops at N, so this marking never reaches the record.
  for (int32_t j = x->N; j < x->d->ref_cols; ++j) status_copy[size_t(j)] = SPLX_BASIC;
  // The tolerances grow with the size of the measures: with epopt 1e-6 and an objective of 1e6,
  // tol_obj is 1e-4.
  const double tol_inf = std::max(x->epopt, 1e-10 * xover_primal_measure(x, 1));
  const double tol_obj = std::max(x->epopt, 1e-10 * std::fabs(xover_primal_measure(x, 2)));
  XoverLog{x, "Primal", "PMoves", xover_primal_measure}.line(list->count - 1);
  const LpData *d = x->d;
  for (size_t e = order.size(); e-- > 0;) {
    const int32_t q = order[e];
    const double v = values[e];
    PackedSparseVector col;
    lp_get_col_with_slacks(x->lp, q, &col);
    bool touched = false;
    // A column with no entry in a marked row has a zero in every exchanged position of alpha, so
    // its alpha from the old factor is also right for the changed basis. Example: if row r of the
    // inverse is nonzero in rows 2 and 7, a column with entries in rows 1 and 7 is passed over and
    // stays in the list.
    for (int32_t k = 0; k < col.count && !touched; ++k) touched = row_mark[size_t(col.indices[k])] != 0;
    if (touched) continue;
    DenseWorkVector *alpha = xover_transform_column(x, q);
    bool stale = false;
    double dq = xover_cost(x, q), g = 0.0;
    for (int32_t k = 0; k < alpha->count; ++k) {
      const int32_t i = alpha->pattern[k];
      if (status_copy[size_t(head_copy[size_t(i)])] != SPLX_BASIC) stale = true;
      dq -= x->cb[i] * alpha->values[i];
      g -= s->basic_cost[i] * alpha->values[i];
    }
    if (stale) continue;
    const bool slack = q >= x->n;
    const double l = slack ? 0.0 : d->lb[q], u = slack ? SPLX_INF : d->ub[q];
    // The own room is shortened by 1e-10, so q's bound wins against a basic limit at the same
    // distance and an exchange is saved. The basic values are recomputed from the statuses at the
    // end of the pass.
    double up = (u >= SPLX_INF ? SPLX_UNBOUNDED : u - 1e-10 - v), down = (l <= -SPLX_INF ? SPLX_UNBOUNDED : v - 1e-10 - l);
    int32_t block_up = -1, block_down = -1;
    for (int32_t k = 0; k < alpha->count; ++k) {
      const int32_t i = alpha->pattern[k];
      const double a = alpha->values[i];
      if (std::fabs(a) < 1e-8) continue;
      const double xi = s->basic_x[i], lo = s->basic_lower[i], hi = s->basic_upper[i];
      // Increasing q moves x_i by -a per unit, decreasing by +a.
      const double to_low = lo > -SPLX_INF ? (xi - lo) / std::fabs(a) : SPLX_UNBOUNDED;
      const double to_high = hi < SPLX_INF ? (hi - xi) / std::fabs(a) : SPLX_UNBOUNDED;
      // This is a plain ratio test without relaxation. Example: a = 2, xi = 6 and limits 0 and 10
      // allow an increase of 3 and a decrease of 2.
      const double r_up = a > 0 ? to_low : to_high, r_down = a > 0 ? to_high : to_low;
      if (r_up < up) up = r_up, block_up = i;
      if (r_down < down) down = r_down, block_down = i;
    }
    // A direction is accepted only if the whole step worsens neither infeasibility nor objective
    // by its tolerance or more, and the step is finite. If neither direction qualifies, q stays in
    // the list for a later pass or the walk.
    const bool inc_ok = tol_inf > up * g && tol_obj > up * dq && std::fabs(up) < 1e19;
    const bool dec_ok = tol_inf > -down * g && tol_obj > -down * dq && std::fabs(down) < 1e19;
    char dir;
    if (dec_ok && (!inc_ok || down < up)) dir = SPLX_DIR_DECREASE;
    else if (inc_ok) dir = SPLX_DIR_INCREASE;
    else continue;
    const double step = is_increase(dir) ? up : -down;
    const int32_t r = is_increase(dir) ? block_up : block_down;
    for (int32_t k = 0; k < alpha->count; ++k) {
      const int32_t i = alpha->pattern[k];
      s->basic_x[i] -= step * alpha->values[i];
    }
    const double newv = v + step;
    auto bound_status = [&](int32_t j, double val) {
      if (j >= x->n) return SPLX_AT_LOWER;
      const double lj = d->lb[j], uj = d->ub[j];
      const double dl = lj > -SPLX_INF ? std::fabs(val - lj) : SPLX_UNBOUNDED;
      const double du = uj < SPLX_INF ? std::fabs(uj - val) : SPLX_UNBOUNDED;
      return du > dl ? SPLX_AT_LOWER : SPLX_AT_UPPER;
    };
    splx_idxlist_remove(list, q);
    if (r < 0) {
      status_copy[size_t(q)] = bound_status(q, newv);
      s->cross_ppush += 1;
      continue;
    }
    const int32_t leaving = head_copy[size_t(r)];
    status_copy[size_t(leaving)] = bound_status(leaving, s->basic_x[r]);
    status_copy[size_t(q)] = SPLX_BASIC;
    head_copy[size_t(r)] = q;
    s->basic_x[r] = newv;
    // Position r now describes q, taken as feasible, so later columns of the pass are tested
    // against q's limits.
    s->basic_cost[r] = 0.0;
    s->basic_lower[r] = l;
    s->basic_upper[r] = u;
    x->cb[r] = xover_cost(x, q);
    s->cross_pexch += 1;
    ++*exchanges;
    // The rows reached by row r of the basis inverse.
    std::fill(rho_in.begin(), rho_in.end(), 0.0);
    rho_in[size_t(r)] = 1.0;
    btran_dense(splx_factor_of(x->lp), rho.data(), rho_in.data(), x->ticks);
    for (int32_t i = 0; i < x->m; ++i)
      if (rho[size_t(i)] != 0.0) row_mark[size_t(i)] = 1;
  }
  std::copy(head_copy.begin(), head_copy.end(), s->head);
  std::copy(status_copy.begin(), status_copy.begin() + x->N, s->status_all);
  // The new basis is factored from scratch.
  SplxFactorView fv;
  // The factor still belongs to the header from before the pass and holds none of its exchanges,
  // so it must not be used again.
  if (splx_factor_view(x->lp, &fv) == 0) {
    lu_invalidate(&fv.lu);
    splx_factor_view_store(x->lp, &fv);
  }
  return recompute_basic_solution(x);
}

}  // namespace

const XoverPrimalMode xover_pmode_primal = {"PMoves", true, true, false, recompute_basic_solution};
const XoverPrimalMode xover_pmode_dual = {"PMoves", false, false, true, reselect_after_repair};

int xover_primal_push(XoverRun *x, const XoverPrimalMode *mode) {
  SolutionRecord *s = x->s;
  SimplexState *st = x->st;
  IndexedValueList *list = &s->superbasic_primal;
  XoverLog log{x, "Primal", mode->label, xover_primal_measure};
  log.open(list->count);
  int result = 0;
  if (mode->ordering) {
    const int32_t order = kParamPivotStrategy.get(x->env);
    if (order == 3) {
      // Starting at the minimum gain admits the first pass; each further one needs at least 2000
      // exchanges from the pass before and still more than 4000 superbasics.
      int64_t gained = kBatchGain;
      while (result == 0 && gained >= kBatchGain && list->count > kBatchMinimum) result = batch_pass(x, &gained);
    }
    if (result == 0 && order >= 2) result = xover_sort_superbasics(x, 1);
    if (result) return result;
  }
  // Taken after the batch passes, so the summary counts only the moves of the walk.
  const int64_t ppush0 = s->cross_ppush, pexch0 = s->cross_pexch;
  int32_t skipped = 0;
  int64_t entry = 0;
  int32_t repairs = st->sing_repairs;
  bool stop = false;
  // The walk takes the last entry. A successful move removes it, while a refused one is swapped
  // into the front block of skipped entries and not tried again. With 5 entries and the last
  // refused, slots 4 and 0 change places and the old first entry is next.
  while (list->count > skipped) {
    const int32_t slot = list->count - 1;
    const int32_t q = list->index[slot];
    const double v = list->value[slot];
    const int64_t left = list->count - 1 - skipped;
    int r = SPLX_REFUSED;
    bool exchange = false;
    // A model column marked as singular is not tried; r keeps its initial refusal, so the column
    // is set aside like any refused one.
    const bool dropped = q < x->nu && st->col_ints && q < st->col_ints_len && st->col_ints[q] == SPLX_MARK_SINGULAR;
    if (!dropped) {
      DenseWorkVector *alpha = xover_transform_column(x, q);
      double dq = mode->costs_from_basis ? xover_cost(x, q) : x->dj[q], g = 0.0;
      for (int32_t p = 0; p < alpha->count; ++p) {
        const int32_t i = alpha->pattern[p];
        if (mode->costs_from_basis) dq -= x->cb[i] * alpha->values[i];
        g -= s->basic_cost[i] * alpha->values[i];
      }
      st->entering_col = q;
      st->leaving_pos = -1;
      bool retry = false;
      const char dir = choose_direction(x, q, v, dq, g, alpha, &retry);
      Trial t = move(x, q, v, dir, alpha, false);
      if (t.status == SPLX_REFUSED && retry) t = move(x, q, v, other(dir), alpha, false);
      r = t.status;
      exchange = t.exchange;
    }
    if (r == 0) {
      if (exchange) s->cross_pexch += 1;
      else s->cross_ppush += 1;
    } else if (r == SPLX_REFUSED) {
      splx_idxlist_swap(list, slot, skipped);
      ++skipped;
    } else {
      result = r;
      break;
    }
    if (st->sing_repairs != repairs) {
      // The counter is saved before the recomputation, so a further repair during that call is
      // noticed at the next entry.
      repairs = st->sing_repairs;
      if ((result = mode->after_repair(x)) != 0) break;
    }
    if ((result = xover_poll(x, entry, 4, &stop)) != 0 || stop) break;
    log.entry(entry, left);
    ++entry;
  }
  log.close(s->cross_ppush - ppush0, s->cross_pexch - pexch0);
  // The start is stored while the list still holds the entries not yet moved; the reset below
  // would lose them.
  if (*x->stopped && result == 0) result = xover_store_primal_start(x->lp);
  if (mode->reset_left_to_guess) {
    for (int32_t e = 0; e < list->count; ++e) s->status_all[list->index[e]] = x->guess[list->index[e]];
    splx_idxlist_clear(list, x->ticks);
  }
  return result;
}
