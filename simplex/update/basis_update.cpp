// Basis and solution update (see simplex/update/basis_update.h).
#include "simplex/update/basis_update.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "model/workvec_lp.h"
#include "runtime/sort.h"
#include "simplex/pricing/pricing_dispatch.h"
#include "simplex/dual/dual_work.h"
#include "simplex/update/factor_view.h"
#include "simplex/common/kernel_pending.h"
#include "simplex/primal/primal_work.h"
#include "simplex/safeguards/perturbation.h"
#include "simplex/pricing/row_copy.h"
#include "simplex/ratio/ratio_tests.h"

namespace {

struct Pivot {
  Environment *env;
  Problem *lp;
  SolutionRecord *sol;
  SimplexState *st;
  PrimalSimplexWork *pw;
  DualSimplexWork *dw;
  const LpData *d;
  TickCounter *ticks;
  bool primal, dual, primal_p1, dual_p1;
  int32_t n, N;

  bool structural(int32_t j) const { return j >= 0 && j < n; }
  bool slack(int32_t j) const { return j >= n && j < N; }
  bool fixed(int32_t j) const { return j >= 0 && j < N && st && st->col_ints && st->col_ints[j] == SPLX_MARK_FIXED; }
  // Bounds of a variable: the primal work's working bounds under the primal
  // method, else the model's; slacks 0 and 1e20, unit columns 0 and 0.
  double lower(int32_t j) const {
    if (!structural(j)) return 0.0;
    return primal && pw && pw->work_lower ? pw->work_lower[j] : d->lb[j];
  }
  double upper(int32_t j) const {
    if (!structural(j)) return slack(j) ? SPLX_INF : 0.0;
    return primal && pw && pw->work_upper ? pw->work_upper[j] : d->ub[j];
  }
  // Cost of a variable in the basic-cost array (times the objective sense).
  double basic_cost(int32_t j) const {
    if (dual && dw && dw->work_costs) return d->objsense * dw->work_costs[j];
    return structural(j) ? d->objsense * d->obj[j] : 0.0;
  }
};

// Clears a dense work vector through its pattern.
void clear(DenseWorkVector *v, TickCounter *ticks) {
  if (v->count < 0) v->count = v->dim;  // unknown pattern: clear all
  util_svec_clear(v, ticks);
}

// Re-marks column j and pushes the change of its box value when it changed.
void remark_column(PackedSparseVector *list, Problem *lp, int32_t j, double tol) {
  const double *value = lp->dual_work->phase1_values;
  const double before = value[j];
  dual_mark_column_infeasibility(lp, j, tol);
  if (value[j] != before) util_spvec_push(list, j, value[j] - before);
}

// The three cases of the box changes over a given pivot row (may be null).
void box_changes(PackedSparseVector *list, Problem *lp, int32_t r, int32_t q, const DenseWorkVector *row,
                 TickCounter *ticks, double step, double tol) {
  DualSimplexWork *dw = lp->dual_work;
  if (r < 0) {
    if (q >= 0) remark_column(list, lp, q, tol);
    tick_add(ticks, 1);
  } else if (step < -10 * tol) {
    const int32_t count = row ? row->count : 0;
    for (int32_t k = 0; k < count; ++k) remark_column(list, lp, row->pattern[k], tol);
    tick_add(ticks, 2 * static_cast<uint64_t>(count) + 1);
  } else if (dw->ratio) {
    std::vector<int32_t> cols(static_cast<size_t>(dw->ratio->passed_end) + 1);
    const int32_t count = ratio_record_passed_columns(dw->ratio, cols.data(), ticks);
    sort_int_asc(count, cols.data(), ticks);
    for (int32_t k = 0; k < count; ++k) remark_column(list, lp, cols[k], tol);
    tick_add(ticks, 2 * static_cast<uint64_t>(count) + 1);
  }
}

}  // namespace

void dual_phase1_box_changes(PackedSparseVector *list, Problem *lp, int32_t r, int32_t q, TickCounter *ticks,
                             double step, double tol) {
  if (!lp->dual_work) return;
  box_changes(list, lp, r, q, &lp->dual_work->pivot_row, ticks, step, tol);
}

void dual_flip_deltas(PackedSparseVector *flips, const Problem *lp, TickCounter *ticks) {
  const LpData *d = lp->data;
  const int32_t *status = lp->solution->status_all;
  std::sort(flips->indices, flips->indices + flips->count);
  for (int32_t k = 0; k < flips->count; ++k) {
    const int32_t j = flips->indices[k];
    const double gap = d->ub[j] - d->lb[j];
    flips->values[k] = status[j] != SPLX_AT_LOWER ? gap : -gap;
  }
  tick_add(ticks, 5 * static_cast<uint64_t>(flips->count) + 1);
}

void splx_update_basic_values(Problem *lp, const DenseWorkVector *alpha_q, int32_t r, const PackedSparseVector *flips,
                              TickCounter *ticks, double theta_p, double new_value) {
  SolutionRecord *sol = lp->solution;
  double *x = sol->basic_x;
  const int32_t m = lp->data->nrows;
  int32_t changed = 0;
  if (theta_p != 0 && alpha_q) {
    for (int32_t k = 0; k < alpha_q->count; ++k) x[alpha_q->pattern[k]] += theta_p * alpha_q->values[alpha_q->pattern[k]];
    changed += alpha_q->count;
    tick_add(ticks, 2 * static_cast<uint64_t>(alpha_q->count) + 1);
  }
  if (r >= 0) x[r] = new_value;
  const bool has_flips = flips && flips->count > 0;
  std::vector<int32_t> pattern;
  int32_t flipped_rows = 0;
  if (has_flips && lp->factor) {
    // delta b = -A delta x over the flipped columns, solved forward.
    std::vector<int32_t> map(m, 0), rows(m);
    std::vector<double> vals(m), dense(m, 0.0);
    pattern.resize(m);
    PackedSparseVector rhs{0, rows.data(), vals.data()};
    lp_cols_times_spvec_neg(lp, &rhs, flips, map.data(), ticks);
    DenseWorkVector result{m, 0, pattern.data(), dense.data()};
    ftran_sparse(reinterpret_cast<LuFactorBase *>(lp->factor), &result, &rhs, ticks);
    if (result.count < 0) util_svec_rebuild_pattern(&result, ticks);
    for (int32_t k = 0; k < result.count; ++k) x[result.pattern[k]] += result.values[result.pattern[k]];
    changed += result.count;
    flipped_rows = result.count;
  }
  // The dual pricing learns the changed rows while they are few: those of
  // the entering column and those the flips moved.
  if (sol->method == SPLX_METHOD_DUAL && lp->dual_work) {
    if (!has_flips || m > 3 * changed) {
      if (alpha_q) dual_pricing_update_rows(lp->dual_work, lp, alpha_q->count, alpha_q->pattern, ticks);
      if (flipped_rows > 0) dual_pricing_update_rows(lp->dual_work, lp, flipped_rows, pattern.data(), ticks);
    } else {
      dual_pricing_invalidate(lp->dual_work);
    }
  }
}

int splx_basis_update(Environment *env, Problem *lp, int32_t r, int32_t sigma, int32_t q, PackedSparseVector *flips,
                      const double *change, DenseWorkVector *alpha_q, PackedSparseVector *rho,
                      DenseWorkVector *alpha_r) {
  Pivot P{};
  P.env = env;
  P.lp = lp;
  P.sol = lp->solution;
  P.st = lp->simplex;
  P.pw = lp->primal_work;
  P.dw = lp->dual_work;
  P.d = lp->data;
  P.ticks = lp_ticks(env);
  P.primal = P.sol->method == SPLX_METHOD_PRIMAL;
  P.dual = P.sol->method == SPLX_METHOD_DUAL;
  P.primal_p1 = P.primal && P.pw && P.pw->phase == 1;
  P.dual_p1 = P.dual && P.dw && P.dw->phase == 1;
  P.n = P.d->ncols_total;
  P.N = P.d->ncols_slack;
  // Whatever way the update ends, the factor holds no spike or leaving row
  // of this pivot afterwards (a bound flip computes the spike and makes no
  // update that would consume it).
  struct ClearHeld {
    Problem *lp;
    ~ClearHeld() { lu_clear_held_vectors(splx_factor_of(lp)); }
  } clear_held{lp};
  SolutionRecord *sol = P.sol;
  SimplexState *st = P.st;
  TickCounter *ticks = P.ticks;
  int32_t *status = sol->status_all;
  double *dj = sol->dj;

  // 1. The exchange.
  const int32_t l = r >= 0 ? sol->head[r] : -1;
  st->entering_col = q;
  st->leaving_col = l;
  st->leaving_pos = r;
  const int32_t old_q = q >= 0 ? status[q] : -1;

  // 2. Current value of the entering variable.
  double xq = 0;
  if (q >= 0) {
    const int32_t slot = splx_idxlist_find(&sol->superbasic_primal, q);
    if (P.dual_p1 && P.dw->phase1_values) xq = P.dw->phase1_values[q];
    else if (slot >= 0) xq = sol->superbasic_primal.value[slot];
    else if (P.structural(q) && old_q == SPLX_AT_UPPER) xq = P.upper(q);
    else if (P.structural(q) && old_q == SPLX_AT_LOWER) xq = P.lower(q);
  }

  // 3. Vectors.
  if (q >= 0 && (!alpha_q || alpha_q->count == 0)) {
    DenseWorkVector *v = &st->entering_column;
    clear(v, ticks);
    const int s = P.dual ? dual_entering_column(P.dw, v, lp, q, rho, alpha_r, ticks)
                         : dual_entering_column(nullptr, v, lp, q, nullptr, nullptr, ticks);
    if (s) return s;
    if (v->count < 0) util_svec_rebuild_pattern(v, ticks);
    alpha_q = v;
  }
  if (r >= 0 && P.dw && lp->factor) {
    if (!rho || rho->count == 0) {
      btran_unit(splx_factor_of(lp), &P.dw->rho, r, ticks);
      rho = &P.dw->rho;
    }
    if ((!alpha_r || alpha_r->count == 0) && rho->count > 0 && lp->row_copy) {
      clear(&P.dw->pivot_row, ticks);
      price_row_times_matrix(&P.dw->pivot_row, rho, lp->row_copy, status, nullptr, ticks);
      alpha_r = &P.dw->pivot_row;
    }
  }
  bool have_row = alpha_r && alpha_r->count > 0;

  // 4. Steps.
  double theta_d = 0, theta_p = 0, dq = 0, dl = 0, D = 0, new_xq = xq, alpha_rq = 0;
  double cq = 0, lq = 0, uq = 0;
  if (r >= 0 && q >= 0) {
    alpha_rq = alpha_q->values[r];
    if (alpha_rq == 0) {
      util_svec_push(alpha_q, r, 1e-13);
      alpha_rq = 1e-13;
    }
    dq = old_q == SPLX_AT_UPPER ? -dj[q] : dj[q];
    if (have_row && q < P.N && std::fabs(alpha_r->values[q]) > 1e-10) theta_d = -dj[q] / alpha_r->values[q];
    else theta_d = dq / alpha_rq;
    double s = 0;
    if (!P.primal_p1) {
      const int32_t slot = splx_idxlist_find(&sol->superbasic_dual, r);
      if (slot >= 0) s = sol->superbasic_dual.value[slot];
    }
    dl = sigma == SPLX_AT_UPPER ? theta_d - s : s - theta_d;
    if (P.structural(l) && (sigma == SPLX_AT_LOWER || sigma == SPLX_AT_UPPER) && !P.dual_p1) {
      const double target = P.primal ? (sigma == SPLX_AT_UPPER ? P.upper(l) : P.lower(l))
                                     : (sigma == SPLX_AT_UPPER ? sol->basic_upper[r] : sol->basic_lower[r]);
      D = target - sol->basic_x[r];
    } else {
      D = -sol->basic_x[r];
    }
    theta_p = D / alpha_rq;
    new_xq = xq - theta_p;
    if (P.primal && P.pw && (P.pw->perturb.active || P.pw->perturb.shifts > 0)) {
      // The entering variable is perturbed lazily while a perturbation is
      // active, and loses its bound shift while only shifts exist. Either
      // may move the basic value at r; the entering's new value takes that
      // move along.
      const double before = sol->basic_x[r];
      if (P.pw->perturb.active) perturb_bounds_on_enter(P.pw, env, lp, q);
      else primal_remove_entering_shift(P.pw, env, lp, q);
      new_xq += sol->basic_x[r] - before;
    }
    cq = P.basic_cost(q);
    if (P.primal && P.pw && P.structural(q)) {
      lq = P.pw->work_lower[q];
      uq = P.pw->work_upper[q];
    } else if (P.dual && !P.dual_p1 && P.d->lb2 && q < P.d->ncols) {
      lq = P.d->lb2[q];
      uq = P.d->ub2[q];
    } else {
      lq = P.lower(q);
      uq = P.upper(q);
    }
  } else if (r < 0 && q >= 0 && (P.structural(q) || P.slack(q)) && !P.dual_p1) {
    // A bound flip; a superbasic slack moves to its bound 0 the same way,
    // and the basic values follow it.
    theta_p = xq - (sigma != 0 ? P.upper(q) : P.lower(q));
    new_xq = xq - theta_p;
  }

  // 5. Drift measures of the update.
  if (r >= 0) {
    st->opt_accum += std::fabs(1e-13 * theta_d * alpha_rq);
    st->feas_accum += std::fabs(1e-13 * theta_p * alpha_rq);
  }

  // 6. Superbasic lists.
  if (q >= 0) splx_idxlist_remove(&sol->superbasic_primal, q);
  if (r >= 0) splx_idxlist_remove(&sol->superbasic_dual, r);

  // 7. Weights and rejection marks.
  if (r >= 0 && q >= 0) {
    if (P.pw) {
      if (st->col_ints && q < P.N && st->col_ints[q] == SPLX_MARK_REJECTED) {
        st->col_ints[q] = SPLX_MARK_ELIGIBLE;
        P.pw->rejected_count -= 1;
      }
      primal_pricing_update_weights(P.pw, lp, r, l, q, alpha_q, &rho, &alpha_r, ticks);
      // The pricing may have computed rho and the pivot row for its
      // weights: the reduced costs below follow them.
      have_row = alpha_r && alpha_r->count > 0;
    }
    if (P.dw) {
      if (P.dw->row_marks && P.dw->row_marks[r] == SPLX_ROW_REJECTED) P.dw->rejected_count -= 1;
      if (P.dw->row_marks) P.dw->row_marks[r] = 0;
      dual_pricing_update_weights(P.dw, q, alpha_q, r, rho, alpha_r, lp, ticks);
    }
  }

  // 8. Flips.
  const bool has_flips = flips && flips->count > 0;
  if (has_flips) {
    for (int32_t k = 0; k < flips->count; ++k) {
      const int32_t j = flips->indices[k];
      status[j] = status[j] == SPLX_AT_LOWER ? SPLX_AT_UPPER : SPLX_AT_LOWER;
      price_set_primal_cost(lp, j);
    }
    std::vector<int32_t> marks(P.N, 0);
    price_flip_columns(lp, flips->count, flips->indices, marks.data(), ticks);
  }

  // 9. Basis change.
  bool recomputed = false;
  if (r < 0 && q >= 0) {
    const bool free_stays = old_q == SPLX_FREE_OR_SUPERBASIC && sigma != SPLX_AT_UPPER;
    if (!free_stays) price_row_copy_flip_column(lp, q, ticks);
    status[q] = sigma;
    price_set_primal_cost(lp, q);
  } else if (r >= 0 && q < 0) {
    // The position keeps its variable and loses its kept reduced cost: the
    // duals follow the refreshed basic cost.
    sol->basic_cost[r] = P.basic_cost(l);
    if (lp->factor) splx_recompute_duals(lp, dj, sol->pi, ticks);
    recomputed = true;
  } else if (r >= 0) {
    status[l] = sigma;
    status[q] = SPLX_BASIC;
    sol->head[r] = q;
    sol->basic_cost[r] = cq;
    sol->basic_lower[r] = lq;
    sol->basic_upper[r] = uq;
    if (P.primal_p1) {
      sol->basic_x[r] = new_xq;
      primal_set_phase1_row(lp, r);
    }
    if (P.dual && P.dw && P.dw->perturb.active) {
      dj[l] = dl;
      perturb_cost_on_leave(P.dw, env, lp, l);
      dl = dj[l];
    }
    price_row_copy_remove_column(lp, q, ticks);
    price_row_copy_add_column(lp, l, ticks);
    price_set_primal_cost(lp, q);
    price_set_primal_cost(lp, l);
    SplxFactorView view;
    int s = splx_factor_view(lp, &view);
    if (s == 0) {
      s = lu_update_or_refactor(&view.lu, r, q, l, alpha_rq, static_cast<double>(st->nz_unfixed));
      splx_factor_view_store(lp, &view);
    }
    if (s) return s;
    if (lp->factor && lu_update_count(splx_factor_of(lp)) == 0) {
      // Refactorized: values and duals are computed afresh.
      if (P.dual_p1) {
        splx_compute_row_activity(lp, st->row_vals, ticks);
        splx_recompute_basic_values(lp, st->row_vals, ticks);
      } else {
        splx_refresh_basic_values(lp, ticks);
      }
      splx_recompute_duals(lp, dj, sol->pi, ticks);
      recomputed = true;
    }
  }

  // 10. Counters.
  sol->itcnt += 1;
  if ((P.primal && P.pw && P.pw->phase == 1) || (P.dual && P.dw && P.dw->phase == 1)) sol->phase1_cnt += 1;
  if (P.primal && P.pw && q >= 0 && r >= 0 && (P.structural(l) || P.slack(l)) && !P.fixed(l)) {
    const double tol = P.pw->perturb.shifts > 0 ? P.pw->feas_tol_in_force : P.pw->feas_tol;
    if (std::fabs(D) < tol) sol->extra_count += 1;
  } else if (P.dual && P.dw && sigma != SPLX_FREE_OR_SUPERBASIC && q >= 0 && q < P.N) {
    const double tol = P.dw->perturb.active ? P.dw->perturb.magnitude : P.dw->opt_tol;
    if (std::fabs(dq) < tol) sol->extra_count += 1;
  }

  // 11-12. Basic values (primal phase 1 refreshes the phase-1 costs of the
  // positions the ratio test passed).
  if (!recomputed) {
    if (has_flips) dual_flip_deltas(flips, lp, ticks);
    splx_update_basic_values(lp, r >= 0 ? alpha_q : (q >= 0 ? alpha_q : nullptr), r, has_flips ? flips : nullptr,
                             ticks, theta_p, new_xq);
  }
  if (P.primal_p1 && r >= 0 && q >= 0) {
    RatioTestRecord *rec = P.pw->ratio;
    const int32_t m = P.d->nrows;
    std::vector<double> before(sol->basic_cost, sol->basic_cost + m);
    if (rec && rec->step < -10 * rec->harris_tol) {
      for (int32_t k = 0; k < alpha_q->count; ++k) {
        const int32_t p = alpha_q->pattern[k];
        if (p != r || old_q != SPLX_BASIC) primal_set_phase1_row(lp, p);
      }
    } else if (rec) {
      std::vector<int32_t> kept(rec->kept_count + 1);
      const int32_t nk = ratio_record_passed_positions(rec, kept.data(), ticks);
      for (int32_t k = 0; k < nk; ++k) primal_set_phase1_row(lp, kept[k]);
    }
    theta_d = (dq + sol->basic_cost[r]) / alpha_rq;
    for (int32_t p = 0; p < m; ++p) {
      const double delta = sol->basic_cost[p] - before[p];
      if (std::fabs(delta) > 1e-10 && P.pw->row_vec.indices) util_spvec_push(&P.pw->row_vec, p, delta);
    }
  }

  // 14. Reduced costs.
  if (!recomputed) {
    if (P.primal) {
      if (P.pw && P.pw->partial && (P.pw->pricing_kind == -1 || P.pw->pricing_kind == 0)) {
        // The partial pricing adds its step times row r of the new basis
        // inverse, which is row r of the old one over alpha_rq.
        price_partial_after_pivot(P.pw->partial, lp, r, l, q, theta_d * alpha_rq, ticks);
      } else if (r < 0 && q >= 0) {
        if (!(old_q == SPLX_FREE_OR_SUPERBASIC && sigma != SPLX_AT_UPPER)) dj[q] = -dj[q];
        if (P.pw) primal_pricing_mark_columns(P.pw, lp, 1, &q, ticks);
      } else if (r >= 0 && rho && rho->count > 0 && have_row) {
        for (int32_t k = 0; k < rho->count; ++k) sol->pi[rho->indices[k]] += theta_d * rho->values[k];
        for (int32_t k = 0; k < alpha_r->count; ++k) {
          const int32_t j = alpha_r->pattern[k];
          dj[j] += theta_d * alpha_r->values[j];
        }
        if (P.pw) primal_pricing_mark_columns(P.pw, lp, alpha_r->count, alpha_r->pattern, ticks);
      } else if (r >= 0) {
        // Without rho or the pivot row the duals are computed afresh.
        splx_recompute_duals(lp, dj, sol->pi, ticks);
      }
      if (r >= 0 && q >= 0) {
        if (P.fixed(l)) {
          dj[l] = SPLX_NOT_PRICED;
        } else if (P.pw && P.pw->phase == 1) {
          price_recompute_reduced_cost(lp, l, &dj[l], sol->pi, ticks);
        } else {
          const int32_t slot = splx_idxlist_find(&sol->superbasic_dual, r);
          dj[l] = dl + (slot >= 0 ? sol->superbasic_dual.value[slot] : 0.0);
        }
        dj[q] = SPLX_NOT_PRICED;
        if (P.pw) primal_pricing_mark_columns(P.pw, lp, 1, &l, ticks);
      }
    } else {
      if (r < 0 && q >= 0) {
        if (!(old_q == SPLX_FREE_OR_SUPERBASIC && sigma != SPLX_AT_UPPER)) dj[q] = -dj[q];
      } else if (r >= 0 && q >= 0) {
        if (theta_d != 0 && have_row) {
          for (int32_t k = 0; k < alpha_r->count; ++k) {
            const int32_t j = alpha_r->pattern[k];
            dj[j] += theta_d * alpha_r->values[j];
          }
          if (rho) {
            for (int32_t k = 0; k < rho->count; ++k) sol->pi[rho->indices[k]] += theta_d * rho->values[k];
          }
        } else if (theta_d != 0) {
          splx_recompute_duals(lp, dj, sol->pi, ticks);
        }
        dj[q] = SPLX_NOT_PRICED;
        dj[l] = P.fixed(l) ? SPLX_NOT_PRICED : dl;
        if (P.dual_p1 && have_row) dual_phase1_selector_update(P.dw, lp, alpha_r->count, alpha_r->pattern, ticks);
      }
      if (has_flips)
        for (int32_t k = 0; k < flips->count; ++k) dj[flips->indices[k]] = -dj[flips->indices[k]];
    }
    tick_add(ticks, 3);
  }

  // Basic-cost changes of primal phase 1 that no dual update took (another
  // pricing object, or a refactorization): the duals follow them now.
  if (P.primal && P.pw && P.pw->row_vec.count > 0) {
    if (P.pw->partial && (P.pw->pricing_kind == -1 || P.pw->pricing_kind == 0)) {
      price_partial_after_pivot(P.pw->partial, lp, -1, -1, -1, 0.0, ticks);
    } else {
      P.pw->row_vec.count = 0;
      if (lp->factor) splx_recompute_duals(lp, dj, sol->pi, ticks);
    }
  }

  // 13. Dual phase 1: the box values of the entering and leaving columns
  // and of the columns the pivot changed are re-marked; the changes go into
  // the flip list (the dual work's when none was given) for the caller's
  // right-hand side, and the phase-1 selector learns every re-marked column.
  if (P.dual_p1) {
    const double tol = P.dw->opt_tol_capped[1];
    PackedSparseVector *changes = flips ? flips : &P.dw->flips;
    changes->count = 0;
    int32_t ends[2], ne = 0;
    if (q >= 0) ends[ne++] = q;
    if (l >= 0) ends[ne++] = l;
    for (int32_t k = 0; k < ne; ++k) remark_column(changes, lp, ends[k], tol);
    dual_phase1_selector_update(P.dw, lp, ne, ends, ticks);
    const double step = P.dw->ratio ? P.dw->ratio->step : 0.0;
    box_changes(changes, lp, r, q, have_row ? alpha_r : nullptr, ticks, step, tol);
    if (changes->count > 0) dual_phase1_selector_update(P.dw, lp, changes->count, changes->indices, ticks);
  }

  // 15. Running objective.
  const double W = change ? *change : 0.0;
  const bool max = P.d->objsense < 0;
  if (P.primal) {
    const bool p1 = P.pw && P.pw->phase == 1;
    if (!change || W > 1e-6) sol->objective = splx_objective_or_infeasibility(lp, 1, p1 ? 1 : 0, ticks);
    else sol->objective += (!max || p1) ? W : -W;
    if (p1 && sol->objective < 0) sol->objective = splx_objective_or_infeasibility(lp, 1, 1, ticks);
  } else if (P.dual) {
    const bool p1 = P.dw && P.dw->phase == 1;
    if (!change || W < -1e-6) sol->objective = dual_objective_or_infeasibility(lp, 1, p1 ? 1 : 0, ticks);
    else sol->objective += (max || p1) ? -W : W;
    if (p1 && sol->objective < 0) sol->objective = dual_objective_or_infeasibility(lp, 1, 1, ticks);
  } else if (!change || W < -1e-6) {
    sol->objective = splx_objective_or_infeasibility(lp, 1, 0, ticks);
  } else {
    sol->objective += max ? -W : W;
  }
  return 0;
}
