// Shared steps of the crossovers (see simplex/xover_local.h).
#include <algorithm>
#include <cmath>
#include <vector>

#include "factor/lu_factor.h"
#include "model/glue.h"
#include "model/problem.h"
#include "model/workvec_lp.h"
#include "runtime/channel.h"
#include "runtime/env.h"
#include "runtime/limits.h"
#include "runtime/params.h"
#include "simplex/basis/starting_basis.h"
#include "simplex/update/factor_view.h"
#include "simplex/common/column_space.h"
#include "simplex/xover_local.h"

// Sets up the working state that both crossovers share and supplies the steps their pushes are
// built from. The state takes its scratch arrays from one memory block, and the basis factor,
// solution record and simplex state stay with the problem. A basic solution needs a factor first
// and fills the basic costs, which the duals then read, and the two measures judge the values
// these steps leave behind. List sorting, the stop check and the push log work on the same state.
// Opening resets the whole structure, so anything set in it beforehand is lost.
int xover_run_open(XoverRun *x, Environment *env, Problem *lp, int *stopped, const double *lb, const double *ub,
                   const double *rhs) {
  *x = XoverRun{};
  x->env = env;
  x->lp = lp;
  x->ticks = lp_ticks(env);
  x->d = lp->data;
  x->s = lp->solution;
  x->st = lp->simplex;
  x->m = x->d->nrows;
  x->n = x->d->ncols_total;
  x->nu = x->d->ncols;
  x->N = x->d->ncols_slack;
  x->cols = std::max(lp_column_capacity(x->d), x->d->ref_cols) + 1;
  x->lb = lb;
  x->ub = ub;
  x->rhs = rhs;
  x->display = kParamSimdisplay.get(env);
  x->epopt = lp_opt_tol(env, lp);
  x->eprhs = kParamEprhs.get(env);
  x->repairs_at_start = x->st->sing_repairs;
  x->stopped = stopped;
  timer_clear(&x->watch);
  const uint64_t cols = uint64_t(x->cols), m = uint64_t(x->m) + 1, both = cols + m;
  // These sums must match the carving below: two column arrays, two row arrays and two candidate
  // arrays of doubles, then the same less the row arrays as integers. With cols 8 and 3 rows, m is
  // 4 and both is 12, giving 48 doubles and 40 integers. An array added below without being
  // counted here would run past the block.
  const uint64_t doubles = cols + m + m + cols + 2 * both, ints = cols + cols + 2 * both;
  auto *block = static_cast<unsigned char *>(mem_alloc(doubles * sizeof(double) + ints * sizeof(int32_t)));
  if (!block) return ZRVERR_NO_MEMORY;
  x->block = block;
  // The doubles come first so that they keep the alignment of the block; the integers need less
  // and can follow them.
  double *dp = reinterpret_cast<double *>(block);
  x->dj = dp, dp += cols;
  x->cb = dp, dp += m;
  x->rowv = dp, dp += m;
  x->work = dp, dp += cols;
  x->cand.ratio = dp, dp += both;
  x->cand.pivot = dp, dp += both;
  int32_t *ip = reinterpret_cast<int32_t *>(dp);
  x->guess = ip, ip += cols;
  x->pattern = ip, ip += cols;
  x->cand.index = ip, ip += both;
  x->cand.selected = ip;
  // Just these three arrays get starting values. cb, rowv, pattern and the candidate arrays hold
  // garbage until a step writes them.
  std::fill(x->dj, x->dj + cols, 0.0);
  std::fill(x->work, x->work + cols, 0.0);
  std::fill(x->guess, x->guess + cols, SPLX_AT_LOWER);
  return 0;
}

// The scratch arrays all point into this one block, so none of them may be used after the call.
void xover_run_close(XoverRun *x) { mem_free(&x->block); }

// ---------------------------------------------------------------------------
// Variables.

double xover_lower(const XoverRun *x, int32_t j) { return j < x->n ? x->lb[j] : 0.0; }
// A slack has no upper limit, while a variable from N on has both bounds 0 and so must stay at
// zero.
double xover_upper(const XoverRun *x, int32_t j) { return j < x->n ? x->ub[j] : j < x->N ? SPLX_INF : 0.0; }
// The cost carries the objective sense already; the measures multiply by objsense once more to
// report the objective in the user's sense.
double xover_cost(const XoverRun *x, int32_t j) { return j < x->n ? x->d->obj[j] * x->d->objsense : 0.0; }

// Tells whether the pushes must pass a variable by: everything from N on, and structural columns
// marked fixed. When the mark array is absent or too short for j, the column counts as not fixed.
bool xover_excluded(const XoverRun *x, int32_t j) {
  if (j >= x->N) return true;
  const int32_t *marks = x->st->col_ints;
  return j < x->n && marks && j < x->st->col_ints_len && marks[j] == SPLX_MARK_FIXED;
}

// Variables below nu have their value in the start's x; later ones read the activity entry of
// their row. An absent array reads as 0.
double xover_start_value(const XoverRun *x, int32_t j) {
  const StartRecord *start = x->lp->start;
  if (!start) return 0.0;
  if (j < x->nu) return start->x ? start->x[j] : 0.0;
  return start->rowact ? start->rowact[splx_column_row(x->d, j)] : 0.0;
}

double xover_nonbasic_value(const XoverRun *x, int32_t j) {
  switch (x->s->status_all[j]) {
    case SPLX_AT_LOWER: return xover_lower(x, j);
    case SPLX_AT_UPPER: return xover_upper(x, j);
    case SPLX_FREE_OR_SUPERBASIC: {
      const IndexedValueList *list = &x->s->superbasic_primal;
      // The value of a superbasic lives only in the list, so one whose status is set but which is
      // not listed counts as 0.
      const int32_t slot = splx_idxlist_find(list, j);
      return slot >= 0 ? list->value[slot] : 0.0;
    }
    default: return 0.0;
  }
}

int32_t xover_entry_count(const XoverRun *x, int32_t j) { return j < x->n ? x->d->matcnt[j] : 1; }

// ---------------------------------------------------------------------------
// Factor.

bool xover_factor_fresh(const XoverRun *x) {
  // Fresh means factored with no updates since; a factor that has taken even one update is rebuilt
  // by xover_factor.
  return x->lp->factor && lu_factor_is_factored(x->lp->factor) && lu_update_count(splx_factor_of(x->lp)) == 0;
}

int xover_factor(XoverRun *x, int refactor) {
  if (xover_factor_fresh(x)) return 0;
  SplxFactorView fv;
  int r = splx_factor_view(x->lp, &fv);
  if (r) return r;
  if (!fv.lu.factor) r = lu_alloc(&fv.lu);
  // The threshold goes in by pointer and is stored back afterwards, so a value changed during
  // factorization holds for the next one too.
  double mk = x->st->markowitz;
  if (r == 0) r = lu_factor_basis(&fv.lu, &mk, refactor ? 1 : 1, nullptr, x->st->sing_tol);
  // The view is stored back on failure as well, because the calls above worked on the view and the
  // problem must see its state.
  splx_factor_view_store(x->lp, &fv);
  x->st->markowitz = mk;
  return r;
}

int xover_factor_check(XoverRun *x, int32_t r, int32_t q, double alpha_rq, bool trial) {
  SplxFactorView view;
  int st = splx_factor_view(x->lp, &view);
  if (st) return st;
  int ust = 0;
  lu_update_factor(&view.lu, r, q, trial ? 1 : 0, &ust, std::fabs(alpha_rq));
  splx_factor_view_store(x->lp, &view);
  // Whatever nonzero status the update gives is turned into SPLX_REFUSED, so callers have one code
  // to test for a pivot that was not accepted.
  return ust ? SPLX_REFUSED : 0;
}

// Replaces the variable at a basis position in the factor, by an update or by factoring anew. The
// caller learns which through refactored: an update leaves a nonzero update count, a new factor
// leaves 0.
int xover_factor_exchange(XoverRun *x, int32_t r, int32_t q, int32_t v, double alpha_rq, bool *refactored) {
  SplxFactorView view;
  int st = splx_factor_view(x->lp, &view);
  if (st == 0) {
    st = lu_update_or_refactor(&view.lu, r, q, v, alpha_rq, static_cast<double>(x->st->nz_unfixed));
    splx_factor_view_store(x->lp, &view);
  }
  *refactored = x->lp->factor && lu_update_count(splx_factor_of(x->lp)) == 0;
  return st;
}

// The result lies in the simplex state's entering column, not in a copy, so the next call
// overwrites it.
DenseWorkVector *xover_transform_column(XoverRun *x, int32_t q) {
  DenseWorkVector *col = &x->st->entering_column;
  PackedSparseVector a;
  lp_get_col_with_slacks(x->lp, q, &a);
  ftran_spike(splx_factor_of(x->lp), col, &a, x->ticks);
  // A negative count means the list of nonzero positions is not valid, so it is rebuilt before
  // callers walk it.
  if (col->count < 0) util_svec_rebuild_pattern(col, x->ticks);
  return col;
}

// ---------------------------------------------------------------------------
// Basic solution and duals.

void xover_basic_rhs(XoverRun *x) {
  // Builds the right-hand side less the nonbasic columns at their values. With a right-hand side
  // of 10, a coefficient 2 at lower bound 3 and a coefficient 1 on a superbasic at 1.5, the row
  // becomes 10 - 6 - 1.5 = 2.5. The result stays in row_vals for the solve.
  double *w = x->st->row_vals;
  const LpData *d = x->d;
  for (int32_t i = 0; i < x->m; ++i) w[i] = x->rhs[i];
  uint64_t work = uint64_t(x->m) + uint64_t(x->n);
  for (int32_t j = 0; j < x->n; ++j) {
    const int32_t stat = x->s->status_all[j];
    // Superbasics are left out here because their values come from the list below; counting them
    // in both loops would subtract them twice. Slacks at a bound are 0, so the loop can end at n.
    if (stat != SPLX_AT_LOWER && stat != SPLX_AT_UPPER) continue;
    const double v = stat == SPLX_AT_LOWER ? x->lb[j] : x->ub[j];
    if (v == 0.0 || std::fabs(v) >= SPLX_INF) continue;
    for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) w[d->matind[p]] -= v * d->matval[p];
    work += 2 * uint64_t(d->matcnt[j]);
  }
  const IndexedValueList *sb = &x->s->superbasic_primal;
  for (int32_t e = 0; e < sb->count; ++e) {
    PackedSparseVector col;
    lp_get_col_with_slacks(x->lp, sb->index[e], &col);
    util_spvec_axpy_into_dense(w, &col, x->ticks, -sb->value[e]);
  }
  tick_add(x->ticks, work);
}

// Solves for the basic values from the current statuses and superbasic list. A repaired basis is
// still usable, so the work goes on and SPLX_REPAIRED is handed back; callers must not take it for
// a failure.
int xover_basic_solution(XoverRun *x, int refactor) {
  int r = xover_factor(x, refactor);
  if (r != 0 && r != SPLX_REPAIRED) return r;
  xover_basic_rhs(x);
  ftran_dense(splx_factor_of(x->lp), x->s->basic_x, x->st->row_vals, x->ticks);
  for (int32_t k = 0; k < x->m; ++k) {
    // Bounds and costs are kept by basis position, so they must be set again whenever the
    // variables in head may have changed. xover_duals relies on the costs stored here.
    xover_set_basic_phase1_bounds(x->lp, k, x->lb, x->ub);
    x->cb[k] = xover_cost(x, x->s->head[k]);
  }
  tick_add(x->ticks, 2 * uint64_t(x->m));
  return r;
}

// Computes duals that give each listed basic variable its wanted reduced cost instead of 0. With
// cost 5 and a listed value of 2, the solve uses 3, and the reduced cost becomes 5 - 3 = 2. The
// list is indexed by basis position, not by variable.
void xover_duals(XoverRun *x) {
  const LpData *d = x->d;
  SolutionRecord *s = x->s;
  double *w = x->rowv;
  for (int32_t k = 0; k < x->m; ++k) w[k] = x->cb[k];
  const IndexedValueList *dl = &s->superbasic_dual;
  for (int32_t e = 0; e < dl->count; ++e) w[dl->index[e]] -= dl->value[e];
  btran_dense(splx_factor_of(x->lp), s->pi, w, x->ticks);
  const int32_t end = d->ref_cols;
  for (int32_t j = 0; j < end; ++j) {
    if (s->status_all[j] == SPLX_BASIC) {
      x->dj[j] = 0.0;
      continue;
    }
    PackedSparseVector col;
    lp_get_col_with_slacks(x->lp, j, &col);
    x->dj[j] = xover_cost(x, j) - util_spvec_dot_dense(&col, s->pi, x->ticks);
  }
  // This must follow the loop above, which sets the reduced cost of every basic variable it meets
  // to 0.
  for (int32_t e = 0; e < dl->count; ++e) x->dj[s->head[dl->index[e]]] = dl->value[e];
}

// Mode 1 gives the sum of primal infeasibilities, other modes the objective. Mode 1 is not
// read-only: a structural value outside its bounds is also cut to the clip range in basic_x.
double xover_primal_measure(XoverRun *x, int mode) {
  SolutionRecord *s = x->s;
  if (mode == 1) {
    double sum = 0.0;
    for (int32_t k = 0; k < x->m; ++k) {
      const int32_t j = s->head[k];
      double &v = s->basic_x[k];
      if (j >= x->N) {
        // These variables are fixed at 0, so a deviation in either direction counts.
        sum += std::fabs(v);
      } else if (j >= x->n) {
        if (v < 0.0) sum -= v;
      } else {
        const double l = x->lb[j], u = x->ub[j];
        if (l > -SPLX_INF && v < l) v = std::max(v, -XOVER_VALUE_CLIP), sum += l - v;
        else if (u < SPLX_INF && v > u) v = std::min(v, XOVER_VALUE_CLIP), sum += v - u;
      }
    }
    tick_add(x->ticks, uint64_t(x->m));
    return sum;
  }
  double obj = 0.0;
  for (int32_t k = 0; k < x->m; ++k) obj += x->cb[k] * s->basic_x[k];
  for (int32_t j = 0; j < x->n; ++j) {
    const int32_t stat = s->status_all[j];
    if (stat != SPLX_AT_LOWER && stat != SPLX_AT_UPPER) continue;
    const double v = stat == SPLX_AT_LOWER ? x->lb[j] : x->ub[j];
    if (v != 0.0 && std::fabs(v) < SPLX_INF) obj += v * xover_cost(x, j);
  }
  const IndexedValueList *sb = &s->superbasic_primal;
  for (int32_t e = 0; e < sb->count; ++e) obj += sb->value[e] * xover_cost(x, sb->index[e]);
  tick_add(x->ticks, uint64_t(x->m) + uint64_t(x->n));
  // The offset is added before the sign is applied, so it must be held in the same sense as the
  // costs.
  return (obj + x->st->objective_offset) * x->d->objsense;
}

namespace {

// Dual infeasibility of a reduced cost r for a variable of status stat.
double dual_violation(int32_t stat, double r, bool is_slack) {
  // At a lower bound a negative reduced cost is a violation, at an upper bound a positive one, and
  // a free or superbasic variable must have 0. So -0.5 counts 0.5 at lower, 0 at upper and 0.5
  // when superbasic.
  switch (stat) {
    case SPLX_AT_LOWER: return r < 0.0 ? -r : 0.0;
    case SPLX_AT_UPPER: return is_slack ? 0.0 : (r > 0.0 ? r : 0.0);
    case SPLX_FREE_OR_SUPERBASIC: return std::fabs(r);
    default: return 0.0;
  }
}

}  // namespace

// Mode 1 gives the sum of dual infeasibilities, other modes the dual objective. It reads dj as it
// stands, so xover_duals must have run since the last change to the basis or the dual list.
double xover_dual_measure(XoverRun *x, int mode) {
  const SolutionRecord *s = x->s;
  if (mode == 1) {
    double sum = 0.0;
    for (int32_t j = 0; j < x->N; ++j) {
      if (s->status_all[j] == SPLX_BASIC || xover_excluded(x, j)) continue;
      sum += dual_violation(s->status_all[j], x->dj[j], j >= x->n);
    }
    // A dual superbasic counts by the status its variable would take.
    const IndexedValueList *dl = &s->superbasic_dual;
    for (int32_t e = 0; e < dl->count; ++e) {
      const int32_t j = s->head[dl->index[e]];
      // The guesses must be filled before this is called, since they decide which sign of the
      // listed value is wrong.
      if (j < x->N) sum += dual_violation(x->guess[j], dl->value[e], j >= x->n);
    }
    tick_add(x->ticks, uint64_t(x->N) + uint64_t(dl->count));
    return sum;
  }
  // y'b plus the reduced costs at the bounds their variables rest on.
  double obj = 0.0;
  for (int32_t i = 0; i < x->m; ++i) obj += s->pi[i] * x->rhs[i];
  for (int32_t j = 0; j < x->n; ++j) {
    if (xover_excluded(x, j)) continue;
    const int32_t stat = s->status_all[j];
    // A variable resting on an infinite bound adds nothing, as the product would swamp the sum.
    if (stat == SPLX_AT_LOWER && x->lb[j] > -SPLX_INF) obj += x->dj[j] * x->lb[j];
    else if (stat == SPLX_AT_UPPER && x->ub[j] < SPLX_INF) obj += x->dj[j] * x->ub[j];
  }
  tick_add(x->ticks, uint64_t(x->m) + uint64_t(x->n));
  return (obj + x->st->objective_offset) * x->d->objsense;
}

// ---------------------------------------------------------------------------
// Ordering of the lists.

int xover_sort_superbasics(XoverRun *x, int kind) {
  const int32_t m = x->m;
  // With few rows the order is left as it is.
  if (m < 100) return 0;
  IndexedValueList *list = kind == 1 ? &x->s->superbasic_primal : &x->s->superbasic_dual;
  const int32_t count = list->count;
  if (count < 2) return 0;
  // Key: the column length of a primal superbasic; for a dual superbasic the
  // column length of its basic variable (the dual pricing weights are not
  // kept while the crossover runs). Buckets min(m - 1, m - key): the walk
  // from the end meets the small keys first.
  std::vector<int32_t> bucket_count;
  std::vector<int32_t> idx, order;
  std::vector<double> val;
  // The entries are copied before the list is cleared, so running out of memory here leaves the
  // list intact.
  try {
    bucket_count.assign(size_t(m) + 1, 0);
    idx.assign(list->index, list->index + count);
    val.assign(list->value, list->value + count);
    order.resize(size_t(count));
  } catch (...) {
    return ZRVERR_NO_MEMORY;
  }
  auto bucket = [&](int32_t e) {
    const int32_t j = kind == 1 ? idx[e] : x->s->head[idx[e]];
    const int32_t key = std::max<int32_t>(1, xover_entry_count(x, j));
    // With m = 200 a column of length 1 goes to bucket 199 and one of length 5 to 195, while a
    // length of 250 is held at bucket 0.
    return std::max<int32_t>(0, std::min(m - 1, m - key));
  };
  // Counts are stored one place up, so that the running sum turns each into the first slot of its
  // bucket. Entries in buckets 199, 195, 199 get the order 1, 0, 2; equal keys keep their earlier
  // order.
  for (int32_t e = 0; e < count; ++e) ++bucket_count[size_t(bucket(e)) + 1];
  for (int32_t b = 0; b < m; ++b) bucket_count[size_t(b) + 1] += bucket_count[size_t(b)];
  for (int32_t e = 0; e < count; ++e) order[size_t(bucket_count[size_t(bucket(e))]++)] = e;
  splx_idxlist_clear(list, x->ticks);
  for (int32_t e = 0; e < count; ++e) {
    const int32_t k = order[size_t(e)];
    if (int r = splx_idxlist_set(list, idx[size_t(k)], x->ticks, val[size_t(k)])) return r;
  }
  tick_add(x->ticks, 4 * uint64_t(count) + uint64_t(m));
  return 0;
}

// ---------------------------------------------------------------------------
// Stops.

int xover_poll(XoverRun *x, int64_t entry, int wherefrom, bool *stop) {
  *stop = false;
  // The callback is asked at entry 0 and every hundredth entry after it, while the limits below
  // are checked on each call.
  if (entry % 100 == 0 && splx_call_lp_callback(x->env, x->lp, wherefrom) != 0) {
    x->lp->solstat = ZRV_STAT_ABORTED;
    *x->stopped = 1;
    *stop = true;
    // A stop by callback returns 0, so the caller has to test stop as well as the return code.
    return 0;
  }
  const int t = limit_check_termination(x->env);
  if (t == 0) return 0;
  *x->stopped = 1;
  *stop = true;
  // Codes of magnitude 1000 and above are errors and go back to the caller; smaller ones become
  // the solution status. A t of 11 would end in solstat with 0 returned, while 1001 would be
  // returned.
  if (std::abs(t) >= 1000) return t;
  x->lp->solstat = t;
  return 0;
}

// ---------------------------------------------------------------------------
// Log of the pushes.

void XoverLog::open(int64_t k) {
  if (x->display) timer_start(x->env, &x->watch);
  else timer_clear(&x->watch);
  tick_mark = timer_elapsed_ticks(x->env, &x->watch);
  // The refactor count is noted even when nothing is printed, as entry compares against it.
  refactors = x->st->refactor_count;
  if (k < 1 || !x->display) return;
  Channel *out = x->env->chan_results;
  if (k == 1) msg_printf(out, "  %s:  Fixing 1 variable.\n", side);
  else msg_printf(out, "  %s:  Fixing %lld variables.\n", side, static_cast<long long>(k));
  msg_flush_channel(out);
}

void XoverLog::line(int64_t left) {
  if (!x->display) return;
  msg_printf(x->env->chan_results, "   %6lld %s:  Infeasibility %15.8e  Objective %15.8e\n",
             static_cast<long long>(left), label, measure(x, 1), measure(x, 2));
}

void XoverLog::entry(int64_t entry, int64_t left) {
  const int64_t now = x->st->refactor_count;
  // Each line runs the measure twice over the whole problem, so it is printed just at the first
  // and last entry and after a refactorization.
  if (x->display && (entry == 0 || left == 0 || now != refactors)) line(left);
  refactors = now;
  if (x->display && timer_elapsed_ticks(x->env, &x->watch) - tick_mark >= 10000.0) {
    timer_log_elapsed(x->env, x->env->chan_results, "   Elapsed crossover time = ", &x->watch,
                      static_cast<long long>(left), label);
    // Moving the mark forward spaces the time messages at least 10000 ticks apart.
    tick_mark = timer_elapsed_ticks(x->env, &x->watch);
  }
}

void XoverLog::close(long long pushed, long long exchanged) {
  if (!x->display) return;
  Channel *out = x->env->chan_results;
  if (pushed == 0 && exchanged == 0) msg_printf(out, "  %s:  Fixed no variables.\n", side);
  else msg_printf(out, "  %s:  Pushed %lld, exchanged %lld.\n", side, pushed, exchanged);
  msg_flush_channel(out);
}
