// Superbasic clean-up (see simplex/basis/superbasic_cleanup.h).
#include "simplex/basis/superbasic_cleanup.h"

#include <cmath>

#include "runtime/limits.h"
#include "runtime/params.h"
#include "runtime/ticks.h"
#include "simplex/pricing/pricing_dispatch.h"
#include "simplex/dual/dual_work.h"
#include "simplex/update/factor_view.h"
#include "simplex/primal/primal_control.h"
#include "simplex/primal/primal_work.h"
#include "simplex/ratio/ratio_tests.h"
#include "simplex/savestart.h"
#include "simplex/update/basis_update.h"

namespace {

// Stands in solution->method while a Frame is alive. The code of the interrupted method is kept in
// Frame::method, so what depends on the calling method, such as the choice of log line, must read
// f.method.
constexpr int32_t kCleanupMethod = 10;

// The frame both clean-ups share: method code 10 and cleared flags for the
// duration, a ratio record that shifts nothing and skips the sign test.
struct Frame {
  Environment *env;
  Problem *lp;
  TickCounter *ticks;
  int32_t method;
  RatioTestRecord *rec = nullptr;
  bool own_rec = false;
  PerturbationRecord *perturb = nullptr;
  int64_t shift_limit = 0;
  int64_t sorted_limit = 0;

  // The log of the steps.
  Stopwatch *sw;
  int32_t display;
  int64_t logged_elapsed = -1;  // iteration count of the last elapsed-time line
  int64_t logged_refactor = 0;  // factorization count at the last iteration line
  bool logged = false;          // an iteration line was printed

  // The initializer list reads solution->method before the body overwrites it with the clean-up
  // code; moving that read into the body after the assignment would lose the value the destructor
  // puts back.
  Frame(Environment *e, Problem *p, void *stopwatch)
      : env(e), lp(p), ticks(lp_ticks(e)), method(p->solution->method), sw(static_cast<Stopwatch *>(stopwatch)),
        display(e ? kParamSimdisplay.get(e) : 0) {
    p->solstat = 0;
    p->solution->primal_feasible = p->solution->dual_feasible = 0;
    p->solution->method = kCleanupMethod;
  }
  // Takes the ratio record in *slot, or creates one there with the given capacity, and resets it
  // for the primal or dual test. rec and perturb are set only on success, so after a failed
  // creation the destructor leaves both alone.
  int take_record(RatioTestRecord **slot, int32_t capacity, PerturbationRecord *pr, bool dual) {
    if (!*slot) {
      int st = 0;
      *slot = ratio_record_create(env, capacity, &st);
      if (!*slot) return st;
    }
    rec = *slot;
    if (dual) ratio_record_reset_dual(env, rec, lp);
    else ratio_record_reset_primal(env, rec, lp);
    rec->sanity_check_off = 1;
    rec->pivot_tol = SPLX_PIVOT_TOL;
    // Read after the reset, so the value put back later is the one the reset left. Only the dual
    // clean-up sets the limit to zero; for the primal one the restore changes nothing.
    sorted_limit = rec->sorted_limit;
    if (dual) rec->sorted_limit = 0;
    perturb = pr;
    shift_limit = pr->shift_limit;
    pr->shift_limit = 0;
    return 0;
  }
  // rec and perturb are still null when the setup failed before a record was taken; then only the
  // method code is restored.
  ~Frame() {
    if (rec) {
      rec->sanity_check_off = 0;
      rec->sorted_limit = sorted_limit;
    }
    if (perturb) perturb->shift_limit = shift_limit;
    lp->solution->method = method;
  }
};

// After every successful step (the update has counted the iteration): the
// basis save file at the interval of hidden parameter 1004, and with the
// display on the elapsed-time line (at most every 1000 iterations, on a
// multiple of 1000, once the report interval has passed) and the iteration
// line of the method that ran before the clean-up: every step at display 2,
// at display 1 on the first step and after a refactorization.
void after_step(Frame &f) {
  if (!f.env) return;
  Problem *lp = f.lp;
  const int64_t it = lp->solution->itcnt;
  // The test for a positive interval comes first: zero switches the save file off and must not
  // reach the modulus.
  const int64_t every = kParamSaveInterval.get(f.env);
  if (every > 0 && it % every == 0) splx_write_basis_save_file(f.env, lp, 'x');
  if (f.display == 0) return;
  // With the last line at iteration 2000, iteration 2500 fails both count tests and 3000 passes
  // them. The timer is asked last, so it is consulted only at iterations that could print.
  if ((f.logged_elapsed < 0 || it - f.logged_elapsed >= 1000) && it % 1000 == 0 && f.sw &&
      timer_ticks_since_mark(f.env, f.sw, -1.0)) {
    timer_log_elapsed(f.env, f.env->chan_results, "Elapsed time = ", f.sw, static_cast<long long>(it), "iterations");
    f.logged_elapsed = it;
  }
  const int64_t refactors = lp->simplex->refactor_count;
  const bool due = f.display >= 2 || !f.logged || refactors != f.logged_refactor;
  if (!due) return;
  const bool dual = f.method == SPLX_METHOD_DUAL;
  // The iteration line needs the work record of the interrupted method. Without it nothing is
  // printed and logged stays as it was, so the first line is still due at a later step.
  if (dual ? !lp->dual_work : !lp->primal_work) return;
  if (f.display >= 2) (dual ? dual_log_iteration_detail : primal_log_iteration_detail)(f.env, lp);
  else (dual ? dual_log_iteration : primal_log_iteration)(f.env, lp);
  f.logged = true;
  f.logged_refactor = refactors;
}

// Statuses a clean-up passes on at once.
inline bool fatal(int st) { return st != 0 && st != SPLX_REFUSED && st != 2; }

// ---------------------------------------------------------------------------
// Primal.

struct Direction {
  char dir;
  double max_step;
  int32_t target;  // status at the bound reached
};

// First direction of a superbasic variable j at value v: towards the nearer
// bound (a tie goes up); a free variable towards zero; a slack down.
Direction first_direction(const Problem *lp, int32_t j, double v) {
  const LpData *d = lp->data;
  // Slack and unit columns lie beyond the structural bounds arrays, so this test must precede the
  // reads of lb and ub. Their lower bound is zero, which makes the value itself the distance.
  if (j >= d->ncols_total) return {SPLX_DIR_DECREASE, v, SPLX_AT_LOWER};
  const double lb = d->lb[j], ub = d->ub[j];
  const bool has_lb = lb > -SPLX_INF, has_ub = ub < SPLX_INF;
  if (!has_lb && !has_ub) return {v > 0 ? SPLX_DIR_DECREASE : SPLX_DIR_INCREASE, std::fabs(v), SPLX_FREE_OR_SUPERBASIC};
  if (!has_lb) return {SPLX_DIR_INCREASE, ub - v, SPLX_AT_UPPER};
  if (!has_ub) return {SPLX_DIR_DECREASE, v - lb, SPLX_AT_LOWER};
  // With bounds 0 and 10, a value of 3 gives a decrease of at most 3 to the lower bound; a value
  // of 5 fails the strict comparison and increases by at most 5 to the upper bound.
  if (v - lb < ub - v) return {SPLX_DIR_DECREASE, v - lb, SPLX_AT_LOWER};
  return {SPLX_DIR_INCREASE, ub - v, SPLX_AT_UPPER};
}

struct Attempt {
  int status;   // 0 success, 9003 failed, 2 unbounded, else fatal
  double step;  // the ratio test's step
};

// The column of j into the simplex state's entering vector, and its reduced cost.
DenseWorkVector *prepare_column(Problem *lp, int32_t j, TickCounter *ticks) {
  // Refreshes dj[j] from the current duals before the column is formed. try_primal reads dj[j]
  // right after this call, so it must not take the reduced cost earlier.
  price_recompute_reduced_cost(lp, j, &lp->solution->dj[j], lp->solution->pi, ticks);
  DenseWorkVector *col = &lp->simplex->entering_column;
  dual_entering_column(nullptr, col, lp, j, nullptr, nullptr, ticks);
  // A negative count means that the list of nonzero positions is not usable, so it is rebuilt from
  // the values before the ratio test walks the column.
  if (col->count < 0) util_svec_rebuild_pattern(col, ticks);
  return col;
}

// Pivots a ratio test's result: the factor's stability test for a named
// leaving position, then the basis update.
int apply_primal(Frame &f, int32_t j, DenseWorkVector *col, double pivot_tol) {
  Problem *lp = f.lp;
  RatioTestRecord *rec = f.rec;
  // In a primal test the record's entering field holds the basis position that leaves. A negative
  // value means no basic variable blocks: the factor is left alone and j just changes its status
  // in the basis update.
  const int32_t r = rec->entering;
  if (r >= 0) {
    const double a = std::fabs(col->values[r]);
    // Refused before any state is written, so the caller can go on to another direction or column.
    // A pivot of 1e-5 is refused in the first pass (1e-3) and accepted in the second (1e-8).
    if (a < pivot_tol) return SPLX_REFUSED;
    lp->simplex->leaving_pos = r;
    lp->simplex->entering_col = j;
    SplxFactorView view;
    int st = splx_factor_view(lp, &view);
    if (st) return st;
    int ust = 0;
    lu_update_factor(&view.lu, r, j, 0, &ust, a);
    // The view is stored back before ust is examined, so the problem receives the view's state
    // after a refused update as well. The basis itself changes only in splx_basis_update below.
    splx_factor_view_store(lp, &view);
    if (ust) return SPLX_REFUSED;
  }
  const double change = rec->objective_change;
  return splx_basis_update(f.env, lp, r, rec->leaving_status, j, nullptr, &change, col, nullptr, nullptr);
}

Attempt try_primal(Frame &f, int32_t j, const Direction &dn, double pivot_tol, double least) {
  Problem *lp = f.lp;
  DenseWorkVector *col = prepare_column(lp, j, f.ticks);
  const double d = lp->solution->dj[j];
  // Rate of the objective along the chosen direction: a reduced cost of 2 gives slope 2 when j
  // increases and -2 when it decreases.
  const double slope = dn.dir == SPLX_DIR_INCREASE ? d : -d;
  PrimalSimplexWork *pw = lp->primal_work;
  int st = pw->phase == 1 ? ratio_primal_phase1(f.env, f.rec, lp, dn.dir, col, f.ticks, slope, dn.max_step)
                          : ratio_primal_phase2(f.env, f.rec, lp, dn.dir, col, j, slope, dn.max_step, f.ticks);
  // The step is returned with a refusal too, because the caller ranks the refused columns by it
  // when nothing can be moved.
  const double step = f.rec->step;
  if (st == 2 || fatal(st)) return {st, step};
  if (st == SPLX_REFUSED || step < least) return {SPLX_REFUSED, step};
  st = apply_primal(f, j, col, pivot_tol);
  return {st, step};
}

// Moves j to the bound of a direction without a basis change.
int move_to_bound(Frame &f, int32_t j, int32_t target) {
  // Position -1 names no leaving variable, so only the status of j changes and no pivot is made.
  return splx_basis_update(f.env, f.lp, -1, target, j, nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

// Tries to pivot each primal superbasic into the basis or move it to a bound, in two passes with a
// falling pivot tolerance. A least of -SPLX_UNBOUNDED accepts steps of any length and lets the
// second pass move stubborn columns to a bound outright; with a larger least they stay in the
// list. Returns 0 also when an unbounded direction was found, which is reported through solstat.
int sbclean_primal(Environment *env, Problem *lp, void *stopwatch, double least) {
  if (!lp || !lp->solution || !lp->simplex || !lp->factor) return ZRVERR_NO_PROBLEM;
  IndexedValueList *list = &lp->solution->superbasic_primal;
  if (list->count == 0) return 0;  // nothing to clean; the frame stays untouched
  Frame f(env, lp, stopwatch);
  // Taken before the work is made, since lp->primal_work no longer tells afterwards whether this
  // call created it.
  const bool created = !lp->primal_work;
  int st = 0;
  if (created) {
    st = primal_init_work(env, lp);
    if (!st) {
      primal_set_limits(env, lp, kParamPpriind.get(env));
      st = splx_refresh_basic_values(lp, f.ticks);
    }
  }
  PrimalSimplexWork *pw = lp->primal_work;
  if (!st) st = f.take_record(&pw->ratio, lp->data->nrows, &pw->perturb, false);
  if (!st) {
    primal_set_phase(lp, 1, f.ticks, pw->feas_tol_in_force);
    f.rec->harris_tol = pw->feas_tol_in_force > 0 ? pw->feas_tol_in_force : f.rec->harris_tol;
    const int32_t count0 = list->count;
    int32_t best = -1;
    double best_step = 0;
    bool unbounded = false;
    for (int pass = 0; pass < 2 && !st && !unbounded; ++pass) {
      const double ptol = pass == 0 ? 1e-3 : 1e-8;
      // The list is walked from its end because a removal puts the last entry into the freed slot.
      // That entry was already tried, so stepping down leads to an untried one.
      int32_t s = list->count - 1;
      while (s >= 0 && list->count > 0 && !st) {
        // A step may have shortened the list below s, so the index is brought back to the last
        // entry before it is used.
        if (s >= list->count) s = list->count - 1;
        // Column and value are copied because a successful step changes the list, after which slot
        // s may hold another column.
        const int32_t j = list->index[s];
        const double v = list->value[s];
        const Direction first = first_direction(lp, j, v);
        if ((st = limit_check_termination(env)) != 0) break;
        Attempt a = try_primal(f, j, first, ptol, least);
        // This start value makes the second direction lose the comparison of steps when it is not
        // tried.
        Attempt b{SPLX_REFUSED, -SPLX_UNBOUNDED};
        const bool boxed = j < lp->data->ncols_total && lp->data->lb[j] > -SPLX_INF && lp->data->ub[j] < SPLX_INF;
        if (a.status == SPLX_REFUSED && boxed) {
          const double lb = lp->data->lb[j], ub = lp->data->ub[j];
          // The opposite of first_direction, using the same comparison so that the two never
          // coincide: with bounds 0 and 10 and value 3, the first attempt goes down by 3 and this
          // one up by 7.
          const Direction other = v - lb < ub - v ? Direction{SPLX_DIR_INCREASE, ub - v, SPLX_AT_UPPER}
                                                  : Direction{SPLX_DIR_DECREASE, v - lb, SPLX_AT_LOWER};
          b = try_primal(f, j, other, ptol, least);
        }
        const int outcome = a.status == SPLX_REFUSED ? b.status : a.status;
        if (outcome == 2) {
          unbounded = true;
          break;
        }
        if (fatal(outcome)) {
          st = outcome;
          break;
        }
        if (outcome == 0) {
          after_step(f);
          // After a success at slot 0 the walk starts again from the end, as the changed basis may
          // now admit columns refused before. A refusal at slot 0 ends the pass, so a new round
          // always follows a move. An emptied list gives -1 and ends the loop.
          s = s == 0 ? list->count - 1 : s - 1;
          continue;
        }
        if (pass == 1 && least <= -SPLX_UNBOUNDED) {
          if ((st = move_to_bound(f, j, first.target)) == 0) after_step(f);
          s = s == 0 ? list->count - 1 : s - 1;
          continue;
        }
        const double cand = b.step > a.step ? b.step : a.step;
        // Remembers the column, not its slot, since slots shift when entries are removed. The test
        // for best < 0 lets the first candidate in even with a negative step.
        if (best < 0 || cand > best_step) best = j, best_step = cand;
        --s;
      }
    }
    tick_add(f.ticks, 7 * static_cast<uint64_t>(lp->solution->itcnt) + 1);
    if (!st && !unbounded && list->count == count0 && best >= 0 && splx_idxlist_find(list, best) >= 0) {
      // Nothing moved: force the best candidate once.
      const Direction dn = first_direction(lp, best, list->value[splx_idxlist_find(list, best)]);
      // The least step is switched off and the loose pivot tolerance used; if even this pivot
      // fails without a fatal status, the column is moved to its bound, so that the clean-up makes
      // some progress.
      Attempt a = try_primal(f, best, dn, 1e-8, -SPLX_UNBOUNDED);
      if (fatal(a.status)) st = a.status;
      else if (a.status != 0) {
        const bool free = dn.target == SPLX_FREE_OR_SUPERBASIC;
        st = move_to_bound(f, best, free ? SPLX_FREE_OR_SUPERBASIC
                                         : dn.dir == SPLX_DIR_DECREASE ? SPLX_AT_LOWER : SPLX_AT_UPPER);
      }
      if (!st) after_step(f);
    }
    if (unbounded) lp->solstat = pw->phase == 1 ? ZRV_STAT_INFEASIBLE : ZRV_STAT_UNBOUNDED;
    // A dual run goes on after the primal clean-up: its objective limit, the
    // primal work in phase 2, and signed costs to be recomputed.
    if (lp->dual_work && env) {
      // The limit is held in minimization form: a maximization with a lower objective limit of 100
      // gets -100 here.
      lp->simplex->objective_limit = lp->data->objsense < 0 ? -kParamObjllim.get(env)
                                                            : kParamObjulim.get(env);
      if (pw->phase != 2) {
        primal_set_phase2_costs(lp, f.ticks);
        pw->phase = 2;
      }
      lp->dual_work->costs_valid = 0;
    }
  }
  if (created) primal_free_work(lp);
  return st;
}

// ---------------------------------------------------------------------------
// Dual.

int sbclean_dual_step(Environment *env, Problem *lp, int32_t p, char direction, PackedSparseVector *unit_row,
                      double limit, double distance, double pivot_tol, double least, DenseWorkVector *row,
                      double *step) {
  // One step for basis position p: the row of the basis inverse, the ratio test over the nonbasic
  // columns, then the pivot. Returns 0, SPLX_REFUSED, 2 for unbounded or an error. step is written
  // before the status is checked, so it is available after a refusal. The dual work and its ratio
  // record must exist.
  TickCounter *ticks = lp_ticks(env);
  DualSimplexWork *dw = lp->dual_work;
  RatioTestRecord *rec = dw->ratio;
  btran_unit_cached(splx_factor_of(lp), unit_row, p, ticks);
  util_svec_clear(row, ticks);
  int st = dw->phase == 1 ? ratio_dual_phase1(env, rec, lp, direction, unit_row, row, limit, distance, nullptr, ticks)
                          : ratio_dual_phase2(env, rec, lp, direction, unit_row, row, limit, distance, nullptr, ticks);
  *step = rec->step;
  if (st) return st;
  if (rec->step < least) return SPLX_REFUSED;
  SolutionRecord *sol = lp->solution;
  const int32_t slot = splx_idxlist_find(&sol->superbasic_dual, p);
  // A position outside the superbasic list counts as value zero and therefore leaves at its lower
  // bound.
  const double v = slot >= 0 ? sol->superbasic_dual.value[slot] : 0.0;
  const bool equality_unit = sol->head[p] >= lp->data->ncols_slack;  // fixed at zero
  // Agrees with the direction chosen in sbclean_dual: a negative value moves the basic variable
  // up, so it leaves at its upper bound. A unit column is fixed at zero and takes the lower status
  // whatever the sign.
  const int32_t sigma = v < 0 && !equality_unit ? SPLX_AT_UPPER : SPLX_AT_LOWER;
  const int32_t q = rec->entering;
  DenseWorkVector *col = nullptr;
  if (q >= 0) {
    col = &lp->simplex->entering_column;
    dual_entering_column(dw, col, lp, q, unit_row, row, ticks);
    if (col->count < 0) util_svec_rebuild_pattern(col, ticks);
    // The pivot is read from the freshly computed entering column at position p, and tested before
    // the leaving and entering fields or the factor are touched.
    const double a = std::fabs(col->values[p]);
    if (a < pivot_tol) return SPLX_REFUSED;
    lp->simplex->leaving_pos = p;
    lp->simplex->entering_col = q;
    SplxFactorView view;
    if ((st = splx_factor_view(lp, &view)) != 0) return st;
    int ust = 0;
    lu_update_factor(&view.lu, p, q, 0, &ust, a);
    splx_factor_view_store(lp, &view);
    if (ust) return SPLX_REFUSED;
  }
  // The bound flips are collected only here, past the last refusal, so they are passed on only
  // with a step that goes to the basis update.
  const int32_t nf = ratio_record_flipped_columns(rec, dw->flips.indices, ticks);
  dw->flips.count = nf;
  const double change = rec->objective_change;
  return splx_basis_update(env, lp, p, sigma, q, nf ? &dw->flips : nullptr, &change, col, unit_row, row);
}

// Dual counterpart of sbclean_primal: the list holds basis positions instead of columns, and the
// sign of an entry's value fixes the one direction tried. The passes, the meaning of least and the
// final forced attempt are the same, but a refused entry is finally dropped from the list while
// its variable stays basic.
int sbclean_dual(Environment *env, Problem *lp, void *stopwatch, double least) {
  if (!lp || !lp->solution || !lp->simplex || !lp->factor) return ZRVERR_NO_PROBLEM;
  IndexedValueList *list = &lp->solution->superbasic_dual;
  if (list->count == 0) return 0;
  Frame f(env, lp, stopwatch);
  const bool created = !lp->dual_work;
  int st = created ? dual_init_work(env, lp) : 0;
  // The dual ratio test prices rows, which needs the row-wise copy of the matrix; an existing copy
  // is reused.
  if (!st && !lp->row_copy) st = price_build_row_copy(lp, f.ticks);
  DualSimplexWork *dw = lp->dual_work;
  // The capacity counts columns, since the dual test selects among nonbasic columns where the
  // primal one selects among the rows.
  if (!st) st = f.take_record(&dw->ratio, lp->data->ncols_slack, &dw->perturb, true);
  if (!st) {
    f.rec->harris_tol = dw->opt_tol > 0 ? dw->opt_tol : f.rec->harris_tol;
    SolutionRecord *sol = lp->solution;
    const int32_t count0 = list->count;
    int32_t best = -1;
    double best_step = 0;
    bool unbounded = false;
    // Keeps position p basic and names no entering column. The main loop relies on this removing
    // the entry, because it continues with the same slot.
    auto drop = [&](int32_t p) {
      return splx_basis_update(env, lp, p, SPLX_BASIC, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    };
    auto attempt = [&](int32_t s, double ptol, double lst, double *step) {
      const int32_t p = list->index[s];
      const double v = list->value[s], x = sol->basic_x[p];
      const char dir = v >= 0 ? SPLX_DIR_DECREASE : SPLX_DIR_INCREASE;
      // With x = 4, bounds 1 and 9 and value -0.5, the variable increases, the dual step is
      // limited to 0.5 and the distance is 5.
      const double dist = v >= 0 ? x - sol->basic_lower[p] : sol->basic_upper[p] - x;
      return sbclean_dual_step(env, lp, p, dir, &dw->rho, std::fabs(v), dist, ptol, lst, &dw->pivot_row, step);
    };
    for (int pass = 0; pass < 2 && !st && !unbounded; ++pass) {
      const double ptol = pass == 0 ? 1e-3 : 1e-8;
      int32_t s = 0;
      while (s < list->count && !st) {
        if ((st = limit_check_termination(env)) != 0) break;
        double step = 0;
        // Copied before the attempt, as a successful step changes the list; drop and the ranking
        // need the position, not the slot.
        const int32_t p = list->index[s];
        const int r = attempt(s, ptol, least, &step);
        if (r == 2) {
          unbounded = true;
          break;
        }
        if (fatal(r)) {
          st = r;
          break;
        }
        if (r == 0) {
          after_step(f);
          continue;  // the slot now holds the former last entry
        }
        if (pass == 1 && least <= -SPLX_UNBOUNDED) {
          if ((st = drop(p)) == 0) after_step(f);
          continue;
        }
        if (best < 0 || step > best_step) best = p, best_step = step;
        // Only a refusal moves on. After a success or a drop the same slot is tried again, so the
        // entry moved into it is not skipped.
        ++s;
      }
    }
    tick_add(f.ticks, 5 * static_cast<uint64_t>(sol->itcnt) + 1);
    if (!st && !unbounded && list->count == count0 && best >= 0) {
      // The slot is looked up again because best names a basis position.
      const int32_t s = splx_idxlist_find(list, best);
      if (s >= 0) {
        double step = 0;
        const int r = attempt(s, 1e-8, -SPLX_UNBOUNDED, &step);
        if (r == SPLX_REFUSED) st = drop(best);
        else if (fatal(r)) st = r;
        if (r == 2) unbounded = true;
        else if (!st) after_step(f);
      }
    }
    // In phase 2 an unbounded dual direction proves that the primal problem has no feasible point.
    if (unbounded) lp->solstat = dw->phase == 1 ? ZRV_STAT_UNBOUNDED : ZRV_STAT_INFEASIBLE;
  }
  if (created) dual_free_work(lp);
  return st;
}
