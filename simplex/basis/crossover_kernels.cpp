// Crossover support kernels (see simplex/basis/crossover_kernels.h).
#include "simplex/basis/crossover_kernels.h"

#include <cmath>

#include "simplex/basis/starting_basis.h"
#include "simplex/dual/dual_work.h"
#include "simplex/savestart.h"
#include "simplex/simplex_state.h"

namespace {

constexpr double kZero = 1e-13;  // tableau entries at most this count as zero

// Coefficient of internal column j (a range column's entry, a slack's or
// unit column's coefficient) in its row.
double internal_coef(const LpData *d, int32_t j) {
  // A column below ncols_total is read through its first matrix entry alone, so it must be one
  // that holds a single entry, as the callers ensure by coming here only for columns past the user
  // columns or past ncols_total.
  return j < d->ncols_total ? d->matval[d->matbeg[j]] : d->ineq_coef[j - d->ncols_total];
}

// Makes room for a pair of start arrays (column capacity, row capacity) of
// the problem's start record, creating the record when it has none.
int start_pair(Problem *lp, double *StartRecord::*cols, double *StartRecord::*rows) {
  if (!lp->start)
    if (int r = lp_start_new(lp)) return r;
  const LpData *d = lp->data;
  StartRecord *s = lp->start;
  // An array that already exists is kept with its contents; a new one starts at zero and is sized
  // by capacity, not by the current column count.
  if (!(s->*cols)) s->*cols = static_cast<double *>(mem_calloc(uint64_t(d->colcap) + 1, sizeof(double)));
  if (!(s->*rows)) s->*rows = static_cast<double *>(mem_calloc(uint64_t(d->rowcap) + 1, sizeof(double)));
  if (s->*cols && s->*rows) return 0;
  // On failure both arrays are given up, even one that held values before the call, so the pair is
  // never left half present.
  mem_free(&(s->*cols));
  mem_free(&(s->*rows));
  return ZRVERR_NO_MEMORY;
}

}  // namespace

XoverCandidates xover_state_candidates(SimplexState *st) {
  // The result is only a view of the state's arrays. Both ratio tests write through it, so a
  // second pass has to run before another first pass fills the same slots.
  return XoverCandidates{st->key_ints1, st->key_vals1, st->key_vals2, st->key_ints2};
}

void xover_reduced_costs_from_start(Problem *lp, double *d) {
  const LpData *ld = lp->data;
  const StartRecord *start = lp->start;
  const int32_t nu = ld->ncols, N = ld->ncols_slack;
  for (int32_t j = 0; j < nu; ++j) d[j] = start->dj[j];
  // Such a column has no cost of its own, so its reduced cost is just minus coefficient times
  // dual: coefficient -1 and dual 3 give 3.
  for (int32_t j = nu; j < N; ++j) d[j] = -internal_coef(ld, j) * start->pi[splx_column_row(ld, j)];
  const int32_t *head = lp->solution ? lp->solution->head : nullptr;
  // Columns from N on get a value only while they are basic; their other entries in d keep
  // whatever they held before.
  for (int32_t k = 0; head && k < ld->nrows; ++k) {
    const int32_t j = head[k];
    if (j >= N) d[j] = -internal_coef(ld, j) * start->pi[splx_column_row(ld, j)];
  }
  tick_add(splx_problem_ticks(lp), uint64_t(N) + uint64_t(ld->nrows) + 1);
}

int32_t xover_ratio_pass1(DenseWorkVector *row, const double *d, const int32_t *feasible, const int32_t *infeasible,
                          char direction, double tol, XoverCandidates *c, double *bound, TickCounter *ticks) {
  *bound = SPLX_UNBOUNDED;
  if (direction != SPLX_DIR_INCREASE && direction != SPLX_DIR_DECREASE) return 0;
  const bool increase = direction == SPLX_DIR_INCREASE;
  int32_t count = 0;
  const int32_t len = row->count < 0 ? 0 : row->count;
  for (int32_t k = 0; k < len; ++k) {
    const int32_t j = row->pattern[k];
    const double v = row->values[j];
    if (std::fabs(v) <= kZero) {
      // The pattern still lists this column, so later loops over the row meet an exact zero here.
      row->values[j] = 0.0;
      continue;
    }
    // A positive entry needs the mark of the side the move goes to.
    const bool positive = v > 0.0;
    // For an increase, positive entries need the feasible mark and negative ones the infeasible
    // mark; for a decrease the two swap.
    const int32_t *needed = positive == increase ? feasible : infeasible;
    if (!needed[j]) continue;
    c->index[count] = j;
    c->ratio[count] = increase ? d[j] / v : -d[j] / v;
    c->pivot[count] = std::fabs(v);
    ++count;
  }
  // The slack tol / pivot grows as the pivot shrinks: with tol 1e-6, a ratio of 2 relaxes to
  // 2.000002 at pivot 0.5 but to 2.001 at pivot 0.001. With tol not negative the bound is never
  // below the smallest ratio, so the second pass finds at least one candidate.
  for (int32_t k = 0; k < count; ++k) *bound = std::fmin(*bound, c->ratio[k] + tol / c->pivot[k]);
  tick_add(ticks, 2 * uint64_t(len) + uint64_t(count) + 1);
  return count;
}

int32_t lp_primal_ratio_candidates(const DenseWorkVector *alpha, const double *x, const double *lower,
                                   const double *upper, char direction, double tol, XoverCandidates *c, double *bound,
                                   TickCounter *ticks) {
  *bound = SPLX_UNBOUNDED;
  if (direction != SPLX_DIR_INCREASE && direction != SPLX_DIR_DECREASE) return 0;
  const double sign = direction == SPLX_DIR_INCREASE ? 1.0 : -1.0;
  int32_t count = 0;
  const int32_t len = alpha->count < 0 ? 0 : alpha->count;
  for (int32_t k = 0; k < len; ++k) {
    const int32_t i = alpha->pattern[k];
    // Folding the direction into the sign lets one formula serve both moves. With x = 5, alpha =
    // 1.5 and limits 2 and 8, 'I' gives (5 - 2) / 1.5 = 2 and 'D' gives (5 - 8) / -1.5 = 2. A
    // value already past its limit gives a negative ratio.
    const double a = sign * alpha->values[i];
    if (std::fabs(a) <= kZero) continue;
    // A positive a lowers the value toward its lower limit, a negative one
    // raises it toward its upper limit.
    const double limit = a > 0.0 ? lower[i] : upper[i];
    if (std::fabs(limit) >= SPLX_INF) continue;
    c->index[count] = i;
    c->ratio[count] = (x[i] - limit) / a;
    c->pivot[count] = std::fabs(a);
    ++count;
  }
  for (int32_t k = 0; k < count; ++k) *bound = std::fmin(*bound, c->ratio[k] + tol / c->pivot[k]);
  tick_add(ticks, 2 * uint64_t(len) + uint64_t(count) + 1);
  return count;
}

namespace {

// Candidates with ratio at most bound, in order, into the selection list;
// the slot of the largest pivot magnitude (strictly greater replaces).
int32_t select_largest(int32_t count, XoverCandidates *c, double bound, int32_t *nselected, double *largest) {
  // Slot 0 is also returned when nothing was selected, so callers must test count or the largest
  // magnitude before using it.
  int32_t chosen = 0;
  *largest = 0.0;
  *nselected = 0;
  for (int32_t k = 0; k < count; ++k) {
    if (c->ratio[k] > bound) continue;
    // The list holds candidate numbers, not columns or positions; readers go through index to
    // reach those.
    c->selected[(*nselected)++] = k;
    if (c->pivot[k] > *largest) *largest = c->pivot[k], chosen = k;
  }
  return chosen;
}

}  // namespace

void xover_dual_ratio_pass2(Problem *lp, int32_t count, XoverCandidates *c, double bound, int32_t *nselected,
                            double *step, double *largest) {
  const int32_t k = select_largest(count, c, bound, nselected, largest);
  *step = count > 0 ? c->ratio[k] : 0.0;
  lp->simplex->entering_col = count > 0 ? c->index[k] : -1;
  tick_add(splx_problem_ticks(lp), uint64_t(count) + 1);
}

void xover_primal_ratio_pass2(Problem *lp, int32_t count, XoverCandidates *c, double bound, int32_t *nselected,
                              double *step) {
  double largest = 0.0;
  const int32_t k = select_largest(count, c, bound, nselected, &largest);
  SimplexState *st = lp->simplex;
  *step = largest > 0.0 ? c->ratio[k] : 0.0;
  st->leaving_pos = largest > 0.0 ? c->index[k] : -1;
  // The position has to be set first, since the column is looked up in the header through it.
  st->leaving_col = st->leaving_pos >= 0 ? lp->solution->head[st->leaving_pos] : -1;
  tick_add(splx_problem_ticks(lp), uint64_t(count) + 1);
}

void xover_update_dual_marks(Problem *lp, const XoverCandidates *c, int32_t nselected, int32_t count, double s,
                             double t) {
  DualSimplexWork *w = lp->dual_work;
  const SimplexState *st = lp->simplex;
  if (!w) return;
  TickCounter *ticks = splx_problem_ticks(lp);
  const int32_t N = lp->data->ncols_slack;
  // Re-marks one column and passes on only the change of its phase-1 value, so 0 becoming 1 sends
  // a delta of 1 and an unchanged value sends nothing. The old value must be read before the
  // marking overwrites it. Index -1 and unit columns from N on are skipped.
  auto refresh = [&](int32_t j) {
    if (j < 0 || j >= N) return;
    const double before = w->phase1_values[j];
    dual_mark_column_infeasibility(lp, j, t);
    const double delta = w->phase1_values[j] - before;
    if (delta != 0.0) splx_subtract_column_multiple(lp, j, ticks, delta);
  };
  refresh(st->leaving_col);
  if (st->leaving_pos < 0) return;
  // Without an entering column there is no chosen slot to rely on, so the candidates whose ratio
  // the step has reached are refreshed instead.
  if (st->entering_col < 0) {
    for (int32_t k = 0; k < count; ++k)
      if (c->ratio[k] <= s) refresh(c->index[k]);
    return;
  }
  refresh(st->entering_col);
  // A negative step moves the reduced costs the opposite way, which can affect entries the first
  // pass did not take as candidates, hence the whole row. A single selected candidate needs no
  // loop, being the entering column refreshed above.
  if (s < 0.0) {
    const DenseWorkVector &row = w->pivot_row;
    for (int32_t k = 0; k < row.count; ++k) refresh(row.pattern[k]);
  } else if (nselected >= 2) {
    for (int32_t k = 0; k < nselected; ++k) refresh(c->index[c->selected[k]]);
  }
}

void xover_set_basic_phase1_bounds(Problem *lp, int32_t k, const double *l, const double *u) {
  const LpData *d = lp->data;
  SolutionRecord *sol = lp->solution;
  const int32_t j = sol->head[k];
  const double x = sol->basic_x[k];
  double cost = 0.0, lo = -SPLX_INF, up = SPLX_INF;
  if (j < d->ncols_total) {
    // A violated bound becomes the far end of the working range, so the value can travel back to
    // it and stop there. With l = 0 and x = -2 the cost is -1 and the range runs from minus
    // infinity to 0. The comparisons are strict and use no tolerance.
    if (l[j] > -SPLX_INF && l[j] > x) cost = -1.0, up = l[j];
    else if (u[j] < SPLX_INF && x > u[j]) cost = 1.0, lo = u[j];
    else lo = l[j], up = u[j];
  } else if (x < 0.0) {
    // Slacks and unit columns share this case, as neither may be negative. They differ above zero:
    // a slack is free to grow, while a unit column is held at zero and a positive value counts as
    // a violation.
    cost = -1.0, up = 0.0;
  } else if (j < d->ncols_slack) {
    lo = 0.0;
  } else if (x > 0.0) {
    cost = 1.0, lo = 0.0;
  } else {
    lo = up = 0.0;
  }
  sol->basic_cost[k] = cost;
  sol->basic_lower[k] = lo;
  sol->basic_upper[k] = up;
}

int xover_store_dual_start(Problem *lp) {
  if (int r = start_pair(lp, &StartRecord::dj, &StartRecord::pi)) return r;
  const LpData *d = lp->data;
  const SolutionRecord *sol = lp->solution;
  StartRecord *start = lp->start;
  const int32_t nu = d->ncols, m = d->nrows;
  for (int32_t j = 0; j < nu; ++j) {
    const int32_t st = sol->status_all[j];
    // The start record holds the reduced cost of a column at its upper bound with the opposite
    // sign: 4 in the solution is stored as -4.
    start->dj[j] = st == SPLX_BASIC ? 0.0 : st == SPLX_AT_UPPER ? -sol->dj[j] : sol->dj[j];
  }
  for (int32_t i = 0; i < m; ++i) start->pi[i] = sol->pi[i];
  const IndexedValueList &list = sol->superbasic_dual;
  // This must follow both copies above, because it replaces the zero stored for a basic column or
  // the dual copied for a row. The list is indexed by basis position.
  for (int32_t e = 0; e < list.count; ++e) {
    const int32_t j = sol->head[list.index[e]];
    // For a coefficient of 1 or -1 the row's dual below reverses the formula that reads reduced
    // costs from the start: coefficient -1 and v = 3 store 3, which reads back as 3.
    const double v = list.value[e];
    if (j < nu) start->dj[j] = v;
    else start->pi[splx_column_row(d, j)] = -internal_coef(d, j) * v;
  }
  tick_add(splx_problem_ticks(lp), uint64_t(nu) + uint64_t(m) + uint64_t(list.count) + 1);
  return 0;
}

int xover_store_primal_start(Problem *lp) {
  if (int r = start_pair(lp, &StartRecord::x, &StartRecord::rowact)) return r;
  splx_store_start_values(lp, splx_problem_ticks(lp));
  return 0;
}
// Works in two sweeps over the header, since a row is known to be a singleton only once every
// basic column has been counted. The header must hold m valid columns.
void xover_basis_singleton_rows(Problem *lp, int32_t *position_row, double *row_coef, int32_t *row_count) {
  const LpData *d = lp->data;
  const int32_t *head = lp->solution->head;
  const int32_t m = d->nrows, s = d->ncols_total;
  for (int32_t i = 0; i < m; ++i) position_row[i] = -1, row_coef[i] = 0.0, row_count[i] = 0;
  uint64_t work = 3 * uint64_t(m);
  for (int32_t k = 0; k < m; ++k) {
    const int32_t j = head[k];
    if (j >= s) {
      ++row_count[splx_column_row(d, j)];
      continue;
    }
    for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) ++row_count[d->matind[q]];
    work += uint64_t(d->matcnt[j]);
  }
  for (int32_t k = 0; k < m; ++k) {
    const int32_t j = head[k];
    if (j >= s) {
      const int32_t i = splx_column_row(d, j);
      if (row_count[i] == 1) position_row[k] = i, row_coef[i] = internal_coef(d, j);
      continue;
    }
    for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) {
      // The first singleton row in the column's entry order wins. If a column is alone in rows 2
      // and 5 and meets 2 first, row 5 keeps count 1 but its coefficient stays 0, so a count of 1
      // alone does not mean that a coefficient was recorded.
      if (row_count[d->matind[q]] != 1) continue;
      position_row[k] = d->matind[q];
      row_coef[d->matind[q]] = d->matval[q];
      break;
    }
    work += uint64_t(d->matcnt[j]);
  }
  tick_add(splx_problem_ticks(lp), work + 1);
}
