// Crushing primal vectors and row duals into the reduced problem, and
// uncrushing row duals and primal vectors back to the original problem.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "model/edit.h"
#include "model/glue.h"
#include "presolve/crush/copy_columns.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "presolve/postsolve/postsolve_records.h"
#include "presolve/driver/presolve.h"
#include "presolve/driver/presolve_modules.h"
#include "presolve/reductions/equality_sparsification.h"
#include "presolve/working/derived_vectors.h"
#include "presolve/postsolve/unpresolve.h"

namespace {


// Scratch arrays freed on every path.
struct Scratch {
  // Holds one array, and get() overwrites the pointer without freeing the old one, so call it at
  // most once per object.
  double *v = nullptr;
  ~Scratch() { mem_free(&v); }
  double *get(int64_t n) {
    // The array is zero-filled, and a length of 0 or less still allocates one element, so a null
    // result means out of memory and not an empty request.
    v = static_cast<double *>(mem_calloc(static_cast<uint64_t>(n > 0 ? n : 1), sizeof(double)));
    return v;
  }
};

// The row holding range column j (its single entry), or -1.
int32_t range_row(const LpData *d, int32_t j) { return d->matcnt[j] > 0 ? d->matind[d->matbeg[j]] : -1; }


// Records of a stack oldest first (the stack links newest first).
template <class R, class F> int for_each_oldest_first(const R *head, F f, TickCounter *ticks) {
  int64_t n = 0;
  for (const R *r = head; r; r = r->next) ++n;
  if (n == 0) return 0;
  auto **a = static_cast<const R **>(mem_alloc(sizeof(R *) * static_cast<uint64_t>(n)));
  if (!a) return ZRVERR_NO_MEMORY;
  // Filling from the back turns the links around: of three records the newest lands in a[2] and
  // the oldest in a[0]. Only pointers are copied, so the stack is unchanged.
  int64_t k = n;
  for (const R *r = head; r; r = r->next) a[--k] = r;
  for (k = 0; k < n; ++k) f(a[k]);
  tick_add(ticks, static_cast<uint64_t>(n));
  mem_free(&a);
  return 0;
}

// Duals of rows that presolve combined (an equality row P added m times to a
// row T): presolve/reductions/equality_sparsification.h carries them in both directions.
void row_combination_crush(const PostsolveRecord *r, double *w) { presolve_row_combination_apply(r, w, nullptr, -1); }
// The same routine as in crushing, called with the opposite sign so that it takes the combination
// back out.
void row_combination_uncrush(const PostsolveRecord *r, double *pi) {
  presolve_row_combination_apply(r, pi, nullptr, +1);
}

// Reduced costs of the reduced problem for its structural and range columns.
int reduced_costs(Environment *env, Problem *red, const double *pi, const double *x, double *dj, TickCounter *ticks) {
  int st = x ? presolve_qpdjfrompi(env, red, pi, x, dj, ticks) : presolve_dj_from_pi(env, red, pi, dj, ticks);
  if (st) return st;
  const LpData *d = red->data;
  // Range columns get no objective part, just minus the column times the duals: a coefficient -1
  // in a row with dual 2 gives a reduced cost of 2.
  for (int32_t j = d->ncols; j < d->ncols_total; ++j) {
    double s = 0;
    for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) s -= d->matval[p] * pi[d->matind[p]];
    dj[j] = s;
  }
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// crush_x

int crush_x(Environment *env, Problem *lp, const double *x, double *reduced_x) {
  if (int st = crush_guard(lp, CRUSH_NEED_REDUCED | CRUSH_GUARD_QP | CRUSH_GUARD_QCP)) return st;
  PresolveData *pd = lp->presolve;
  if ((lp_is_qp(pd->reduced) && lp_is_mip(lp) && kParamOptimalitytarget.get(env) == 3) ||
      pd->col_count > pd->orig_col_count + pd->cols_added)
    return CRUSH_REFUSED;
  TickCounter *ticks = env_counter(env);
  const LpData *d = lp->data;
  // Range columns of rows a private copy added have no value in the
  // problem's columns.
  if (pd->copy_loaded && pd->orig_col_count - pd->orig_struct_cols > pd->user_range_cols) return CRUSH_REFUSED;
  Scratch ws, ss;
  // Covers the working columns, which can outnumber the problem's, and starts at zero; the records
  // below then compute values for columns presolve introduced.
  double *w = ws.get(pd->col_count);
  if (!w) return ZRVERR_NO_MEMORY;
  // The problem's columns, extended to the columns of a private copy.
  if (int st = presolve_point_from_user(env, pd, x, w)) return st;
  if (d->ncols_total > d->ncols) {
    // A range column takes its row's value of activity minus right-hand side.
    double *slack = ss.get(d->nrows);
    if (!slack) return ZRVERR_NO_MEMORY;
    if (int st = presolve_slack_from_x(env, lp, x, slack, 0, ticks)) return st;
    for (int32_t j = d->ncols; j < d->ncols_total; ++j) {
      const int32_t i = range_row(d, j), k = presolve_work_col_of_user(pd, j);
      // A range column without an entry belongs to no row and is left as it was.
      if (i >= 0 && k < pd->col_count) w[k] = slack[i];
    }
  }
  int st = 0;
  if (lp_is_mip(lp)) {
    // Oldest first, because a record may read a column whose value an earlier record has just
    // formed.
    st = for_each_oldest_first(
        pd->light_stack,
        [w](const LightPostsolveRecord *r) {
          if (r->count <= 0) return;
          int32_t k = r->col, m = r->ind[0];
          const double *v = r->val;
          const int32_t *ind = r->ind;
          if (m == -7) {
            // Index -1 stands for the constant 1, so the same formula covers a plain square (t *
            // t) and a reciprocal (1 / o). A divisor within 1e-10 of zero is replaced by 1 to keep
            // the result finite.
            double t = ind[1] == -1 ? 1.0 : w[ind[1]];
            double o = ind[2] == -1 ? 1.0 : w[ind[2]];
            if (std::fabs(o) <= 1e-10) o = 1.0;
            w[k] = t * t / o;
          } else if (m == -6) {
            w[k] = w[ind[1]] * w[ind[2]];
          } else if (m == -5) {
            double s = r->value;
            for (int32_t i = 1; i < r->count; ++i) s += v[i] * w[ind[i]];
            w[k] = s;
          } else if (m == -4) {
            // Folds two columns, each measured from its own shift, into one. With v = (1, 2, 3), x
            // = 4 and y = 8 the result is (8 - 2) / 3 + 4 - 1 = 5; uncrush_light_stack splits it
            // again.
            w[k] = (w[ind[2]] - v[1]) / v[2] + w[k] - v[0];
          } else if (m == -3) {
            w[k] = w[ind[2]] / v[2] + w[k];
          } else if (m == k && v[0] != 0.0) {
            // x = value + v0 x' + sum v_i x_i over the column's own new
            // variable x' (a two-valued column over its binary): solved for x'.
            double s = w[k] - r->value;
            for (int32_t i = 1; i < r->count; ++i) s -= v[i] * w[ind[i]];
            w[k] = s / v[0];
          }
        },
        ticks);
  } else {
    if (presolve_is_dualized(lp)) return ZRVERR_DUAL_FORMED;
    st = for_each_oldest_first(
        pd->postsolve_stack,
        [w](const PostsolveRecord *r) {
          // Three kinds define a column that has to be computed from others. Records of any other
          // kind leave the vector as it is.
          const double *v = r->val;
          if (r->kind == PSR_DUPLICATE_SHIFTED)
            w[r->index] = (w[r->ind[2]] - v[1]) / v[2] + w[r->index] - v[0];
          else if (r->kind == PSR_DUPLICATE_MERGED)
            w[r->index] = w[r->ind[2]] / v[2] + w[r->index];
          else if (r->kind == PSR_SLACK_COLUMN_LINK) {
            double s = r->value1;
            for (int32_t i = 1; i < r->count; ++i) s += v[i] * w[r->ind[i]];
            w[r->index] = s;
          }
        },
        ticks);
  }
  if (st) return st;
  // A non-negative status is the column's index in the reduced problem. Removed columns have none
  // and are dropped.
  for (int32_t j = 0; j < pd->col_count; ++j)
    if (pd->col_status[j] >= 0) reduced_x[pd->col_status[j]] = w[j];
  tick_add(ticks, static_cast<uint64_t>(pd->col_count));
  return 0;
}

// ---------------------------------------------------------------------------
// crush_pi

int crush_pi(Environment *env, Problem *lp, const double *pi, double *reduced_pi) {
  if (int st = crush_guard(lp, CRUSH_NEED_REDUCED | CRUSH_GUARD_MIP | CRUSH_GUARD_QP | CRUSH_GUARD_QCP |
                                   CRUSH_GUARD_DUAL))
    return st;
  PresolveData *pd = lp->presolve;
  TickCounter *ticks = env_counter(env);
  // The problem and the presolve record may differ in row count, so only the rows both have are
  // read and written. Working rows beyond them start with dual 0.
  int32_t m = lp->data->nrows < pd->row_count ? lp->data->nrows : pd->row_count;
  Scratch ws;
  double *w = ws.get(pd->row_count > m ? pd->row_count : m);
  if (!w) return ZRVERR_NO_MEMORY;
  std::memcpy(w, pi, sizeof(double) * static_cast<size_t>(m));
  int st = for_each_oldest_first(
      pd->postsolve_stack,
      [w](const PostsolveRecord *r) {
        // The dropped parallel row's dual moves onto the kept one, scaled by their ratio: a kept
        // dual 1, a dropped dual 4 and ratio 2 give 1 + 4 / 2 = 3.
        if (r->kind == PSR_PARALLEL_ROW) w[r->index] += w[r->ind[2]] / r->val[2];
        if (r->kind == PSR_ROW_COMBINATION) row_combination_crush(r, w);
      },
      ticks);
  if (st) return st;
  for (int32_t i = 0; i < m; ++i)
    if (pd->row_status[i] >= 0) reduced_pi[pd->row_status[i]] = w[i];
  tick_add(ticks, static_cast<uint64_t>(m));
  return 0;
}

// ---------------------------------------------------------------------------
// uncrush_pi

namespace {

// State shared by the records of one dual walk. pi and dj are updated in place and are in the
// sense given by f, while col_map is non-negative for columns still in the reduced problem. The
// bound tests apply only when restricted is set.
struct DualWalk {
  double *pi;
  double *dj;
  const double *x;
  const int32_t *col_map;
  const double *lb;  // current bounds of the problem, caller's units
  const double *ub;
  double f;
  bool restricted;
  double epopt;
};

// Asks whether the bound implied by a removed row is still at least as tight as the column's
// current one. With an implied lower bound of 2, a current bound of 0 passes; a current bound of 3
// fails, because then the row is not what holds the column.
bool lower_ok(const DualWalk &w, int32_t c, double bound) { return w.lb[c] <= bound + 1e-10; }
bool upper_ok(const DualWalk &w, int32_t c, double bound) { return w.ub[c] >= bound - 1e-10; }

// Records must arrive newest first, so that each sees the duals and reduced costs as they stood
// just after its own reduction. Most cases move a reduced cost between a column and the row that
// was removed.
void undo_dual(const PostsolveRecord *r, DualWalk &w) {
  double *pi = w.pi, *dj = w.dj;
  const int32_t *ind = r->ind;
  const double *val = r->val;
  int32_t Z = r->index, n = r->count;
  auto row_sum = [&]() {
    double s = 0;
    for (int32_t i = 0; i < n; ++i) s += pi[ind[i]] * val[i];
    return s;
  };
  switch (r->kind) {
    case PSR_COL_FIXED:
    case PSR_COL_AT_LOWER:
    // Cost minus the column's product with the row duals. With f = 1, cost 5 and an entry 2 on a
    // dual of 1.5, the change is 5 - 3 = 2. A free column is assigned the same quantity instead of
    // accumulating it.
    case PSR_COL_AT_UPPER: dj[Z] += w.f * r->value1 - row_sum(); break;
    case PSR_FREE_COLUMN: dj[Z] = w.f * r->value1 - row_sum(); break;
    case PSR_SINGLETON_ROW_LOWER:
    case PSR_SINGLETON_ROW_UPPER: {
      int32_t c = ind[0];
      double a = val[0], d = dj[c];
      bool lower = r->kind == PSR_SINGLETON_ROW_LOWER;
      // The bound is examined only in restricted mode and for a column that is still in the
      // reduced problem; otherwise the sign of the reduced cost decides alone.
      bool bound_ok = !w.restricted || w.col_map[c] < 0 ||
                      (lower ? lower_ok(w, c, r->value2) : upper_ok(w, c, r->value3));
      if (!bound_ok || (lower ? d < 0 : d > 0)) break;
      if (d != 0 && a != 0) {
        // The row takes over the column's whole reduced cost: d = 6 with coefficient 2 gives the
        // row dual 3 and leaves the column 0. If the sign or the bound does not fit, the row's
        // dual and the reduced cost both stay.
        pi[Z] = d / a;
        dj[c] = 0;
      } else {
        pi[Z] = 0;
      }
      break;
    }
    case PSR_SINGLETON_ROW_FIXED:
      // An equality can carry a dual of either sign, so there is no sign or bound test here.
      pi[Z] = dj[ind[0]] / val[0];
      dj[ind[0]] = 0;
      break;
    case PSR_FORCING_ROW_MIN:
    case PSR_FORCING_ROW_MAX: {
      bool min = r->kind == PSR_FORCING_ROW_MIN;
      int32_t best = -1;
      double q_best = 0;
      // Picks the most extreme ratio, so that one row dual corrects every entry. For the min kind
      // with reduced costs -4 and 3 on coefficients 2 and 1, the ratios are -2 and 3; a dual of -2
      // turns the reduced costs into 0 and 5. If no ratio has the wanted sign, nothing changes.
      for (int32_t i = 0; i < n; ++i) {
        double q = dj[ind[i]] / val[i];
        if (min ? (q < 0 && (best < 0 || q < q_best)) : (q > 0 && (best < 0 || q > q_best))) best = i, q_best = q;
      }
      if (best >= 0) {
        pi[Z] = q_best;
        for (int32_t i = 0; i < n; ++i) dj[ind[i]] -= q_best * val[i];
      }
      break;
    }
    case PSR_FREE_SINGLETON:
      // This dual makes val[1] - pi * val[0] zero, which is why the column's reduced cost can be
      // set to 0 directly.
      pi[Z] = val[1] / val[0];
      dj[ind[0]] = 0;
      break;
    case PSR_SLACK_SINGLETON:
    case PSR_SLACK_SINGLETON_REV:
      // The dual is raised from its present value, and the next line needs the raised one. With
      // val = (2, 6) and a dual of 1, the dual becomes 4 and the reduced cost 6 - 4 * 2 = -2.
      pi[Z] = val[1] / val[0] + pi[Z];
      dj[ind[0]] = val[1] - pi[Z] * val[0];
      break;
    case PSR_AGG_EQUALITY:
    case PSR_AGG_INEQUALITY: {
      // Chooses the dual of row ind[1] so that the substituted column prices out at 0. n counts
      // the other rows, stored from entry 2 on: with f = 1, val = (10, 2, 3) and the other dual 2,
      // s is 10 - 6 = 4 and the dual 4 / 2 = 2.
      double s = w.f * val[0];
      for (int32_t i = 2; i <= n + 1; ++i) s -= val[i] * pi[ind[i]];
      pi[ind[1]] = s / val[1];
      dj[Z] = 0;
      break;
    }
    case PSR_DOUBLETON_LOWER:
    case PSR_DOUBLETON_UPPER:
    case PSR_DOUBLETON_BOTH: {
      int32_t c = ind[0], c2 = ind[1];
      double a = val[0], b = val[1], d = dj[c];
      // A column no longer in the reduced problem skips the bound test, and so does a column in an
      // unrestricted walk.
      bool kept = w.restricted && w.col_map[c] >= 0;
      bool acts;
      if (r->kind == PSR_DOUBLETON_LOWER)
        acts = d >= 0 && (!kept || lower_ok(w, c, r->value2));
      else if (r->kind == PSR_DOUBLETON_UPPER)
        acts = d <= 0 && (!kept || upper_ok(w, c, r->value3));
      else
        acts = d != 0 && (!kept || (d > 0 ? lower_ok(w, c, r->value2) : upper_ok(w, c, r->value3)));
      if (!acts) break;
      // The old dual is saved because the second column's reduced cost depends on the change. With
      // a = 2, b = 3, d = 4 and p = 1, the dual becomes 3 and dj[c2] becomes 3 * (1 - 3) = -6.
      double p = pi[Z];
      pi[Z] = d / a + p;
      dj[c2] = b * (p - pi[Z]);
      dj[c] = 0;
      break;
    }
    case PSR_DUPLICATE_SHIFTED:
    // The merged column keeps its reduced cost. The absorbed one gets it divided by the ratio,
    // matching the y / v2 with which it entered the merge.
    case PSR_DUPLICATE_MERGED: dj[ind[2]] = dj[Z] / val[2]; break;
    case PSR_PARALLEL_ROW: {
      // The row sense is stored as a character code in the index array. A dual whose sign does not
      // suit the kept row's sense belongs to the dropped row, so it moves there times the ratio,
      // the reverse of the division in crush_pi. Within epopt of zero it stays put.
      char sense = static_cast<char>(ind[0]);
      if ((sense == 'L' && pi[Z] > w.epopt) || (sense == 'G' && pi[Z] < -w.epopt)) {
        pi[ind[2]] = pi[Z] * val[2];
        pi[Z] = 0;
      }
      break;
    }
    case PSR_FIXED_Q_COLUMN: dj[Z] = w.f * r->value1; break;
    case PSR_Q_COMPANION: {
      double s = 0;
      // Without a primal point the product is taken as 0. uncrush_pi insists on x for a quadratic
      // problem.
      if (w.x)
        for (int32_t i = 0; i < n; ++i) s += val[i] * w.x[ind[i]];
      dj[Z] = w.f * s;
      break;
    }
    case PSR_ROW_COMBINATION: row_combination_uncrush(r, pi); break;
    default: break;
  }
}

}  // namespace

int uncrush_pi(Environment *env, Problem *lp, double *pi, const double *reduced_pi, const double *x) {
  PresolveData *pd = lp->presolve;
  if (!pd) return ZRVERR_NO_REDUCED_PROBLEM;
  // reduced_pi may be null only when there is no reduced problem; the duals then come from the
  // records alone.
  if (!pi || (pd->reduced && !reduced_pi)) return ZRVERR_NULL_POINTER;
  if (lp_is_mip(lp)) return ZRVERR_NOT_FOR_MIP;
  bool qp = lp_is_qp(lp);
  if (qp && pd->method != 1 && pd->method != 2) return ZRVERR_NOT_FOR_QP;
  if (qp && !x) return ZRVERR_NULL_POINTER;
  if (int st = crush_guard(lp, CRUSH_GUARD_QCP | CRUSH_GUARD_DUAL)) return st;
  TickCounter *ticks = env_counter(env);
  Problem *red = pd->reduced;
  int32_t rn = red ? red->data->ncols_total : 0;
  Scratch xs, ds, js;
  double *dred = ds.get(rn), *dj = js.get(pd->col_count);
  // The primal point is crushed only if the reduced problem is itself quadratic, because only then
  // do its reduced costs depend on x.
  double *xr = qp && red && lp_is_qp(red) ? xs.get(rn) : nullptr;
  if (!dred || !dj || (qp && red && lp_is_qp(red) && !xr)) return ZRVERR_NO_MEMORY;
  if (red) {
    if (xr) {
      int st = crush_x(env, lp, x, xr);
      if (st) return st == CRUSH_REFUSED ? -st : st;
    }
    if (int st = reduced_costs(env, red, reduced_pi, xr, dred, ticks)) return st;
  }
  // The walk runs on duals multiplied by the objective sense, and the sign is turned back at the
  // end. With f = -1 a reduced dual of 3 is walked as -3 and, if no record changes it, returned as
  // 3.
  double f = pd->obj_sense;
  int32_t m = lp->data->nrows < pd->row_count ? lp->data->nrows : pd->row_count;
  for (int32_t i = 0; i < m; ++i) {
    int32_t r = pd->row_status[i];
    // A removed row starts at 0, and several record kinds rely on that: they leave the dual alone
    // when the row turns out not to bind.
    pi[i] = r >= 0 ? f * reduced_pi[r] : 0.0;
  }
  for (int32_t j = 0; j < pd->col_count; ++j) {
    int32_t c = pd->col_status[j];
    dj[j] = c >= 0 && c < rn ? f * dred[c] : 0.0;
  }
  DualWalk w{pi, dj, x, pd->col_status, lp->data->lb, lp->data->ub, f, pd->sync_state != 0,
             kParamEpopt.get(env)};
  int64_t work = 0;
  // The stack links lead from newest to oldest, the opposite of the order crush_pi replays.
  for (const PostsolveRecord *r = pd->postsolve_stack; r; r = r->next, ++work) undo_dual(r, w);
  if (f != 1)
    for (int32_t i = 0; i < m; ++i) pi[i] = -pi[i];
  tick_add(ticks, static_cast<uint64_t>(work + m + pd->col_count));
  return 0;
}

// ---------------------------------------------------------------------------
// uncrush_x

void uncrush_light_stack(const LightPostsolveRecord *head, double *x, TickCounter *ticks) {
  uint64_t work = 0;
  for (const LightPostsolveRecord *r = head; r; r = r->next) {
    ++work;
    int32_t j = r->col;
    if (r->count < 1) {
      // A record without terms fixes the column at a constant.
      x[j] = r->value;
      continue;
    }
    const int32_t *ind = r->ind;
    const double *val = r->val;
    int32_t form = ind[0];
    work += static_cast<uint64_t>(r->count);
    if (form == PSL_CEIL_MAX || form == PSL_FLOOR_MIN) {
      // Groups are read from the last entry back: a marker adds its constant
      // and closes the group, whose total competes with the best so far.
      bool upper = form == PSL_FLOOR_MIN;
      // With one group made of a constant 0.5 and a term 2 at x = 1.2, the total is 2.9. In the
      // max form a starting value of 1 gives best 2.9, rounded up to 3; in the min form a starting
      // value of 10 gives 2.9, rounded down to 2.
      double best = r->value, sum = 0;
      for (int32_t i = r->count - 1; i >= 1; --i) {
        if (ind[i] >= 0) {
          sum += val[i] * x[ind[i]];
        } else {
          sum += val[i];
          best = upper ? std::fmin(best, sum) : std::fmax(best, sum);
          sum = 0;
        }
      }
      x[j] = upper ? std::floor(best) : std::ceil(best);
    } else if (form == PSL_SPLIT_MERGED) {
      // Splits w so that x + y / k = w holds in both branches. With val = (3, 4, 2) the switch is
      // at 3 + 4 / 2 = 5: w = 4 gives y = 4 and x = 2, while w = 7 gives x = 3 and y = 8. For
      // negative k, sigma turns the comparison round.
      double k = val[2], sigma = k > 0 ? 1.0 : -1.0, w = x[j];
      if ((val[1] / k + val[0]) * sigma >= w * sigma) {
        x[ind[2]] = val[1];
        x[j] = w - val[1] / k;
      } else {
        x[ind[2]] = k * (w - val[0]);
        x[j] = val[0];
      }
    } else if (form == PSL_SPLIT_SHIFTED) {
      double w = x[j];
      // One column takes all of w and the other rests at its shift; ind[1] and the sign of w
      // decide which. With val = (1, 2, 3) and w = 5 the pair (x, y) is either (6, 2) or (1, 17).
      if ((w >= 0 && ind[1] == 0) || (w < 0 && ind[1] == 2)) {
        x[ind[2]] = val[1];
        x[j] = val[0] + w;
      } else {
        x[ind[2]] = w * val[2] + val[1];
        x[j] = val[0];
      }
    } else if (form >= 0) {
      // Summed aside because the terms may include column j itself, whose entry still holds the
      // new variable x'. With value 1, own coefficient 4 and x' = 2 the column becomes 9, the
      // reverse of the step in crush_x.
      double s = r->value;
      for (int32_t i = 0; i < r->count; ++i) s += val[i] * x[ind[i]];
      x[j] = s;
    }
  }
  tick_add(ticks, work);
}

namespace {

// Columns from the reduced values; removed columns at their bound, others 0.
void fill_from_map(const Problem *lp, const PresolveData *pd, int32_t n, const double *rx, double *x) {
  // With a private copy the problem's bounds are those of the record, over
  // the copy's columns.
  const double *lb = pd->copy_loaded ? pd->copy_orig_bounds : nullptr;
  // One array holds both sets of bounds: the lower ones first, the upper ones starting at
  // col_capacity.
  const double *ub = lb ? lb + pd->col_capacity : nullptr;
  for (int32_t j = 0; j < n; ++j) {
    int32_t c = pd->col_status[j];
    if (c >= 0)
      x[j] = rx ? rx[c] : 0.0;
    else if (c == -1)
      x[j] = lb ? lb[j] : crush_user_bound(lp, j, true);
    else if (c == -2)
      x[j] = ub ? ub[j] : crush_user_bound(lp, j, false);
    else
      x[j] = 0.0;
  }
}

// The older mapping: only the primal rules of the kinds it knew, on columns
// set from the map with removed columns at their bounds.
int uncrush_x_oldstyle(Environment *env, Problem *lp, PresolveData *pd, double *x) {
  int64_t n = 0;
  for (const PostsolveRecord *r = pd->postsolve_stack; r; r = r->next) ++n;
  // With no records the values set from the map already stand as the answer.
  if (n == 0) return 0;
  auto *copy = static_cast<PostsolveRecord *>(mem_alloc(sizeof(PostsolveRecord) * static_cast<uint64_t>(n)));
  if (!copy) return ZRVERR_NO_MEMORY;
  int64_t k = 0;
  PostsolveRecord *prev = nullptr;
  for (const PostsolveRecord *r = pd->postsolve_stack; r; r = r->next) {
    switch (r->kind) {
      case 1: case 2: case 3: case 4: case 5: case 8: case 11: case 12: case 13: case 14: case 15:
      case 19: case 21: case 23: case 26: case 27:
        // Copied so that the links can skip the other kinds without altering the real stack. The
        // copies are shallow: their index and value arrays still belong to the original records.
        copy[k] = *r;
        copy[k].next = nullptr;
        if (prev) prev->next = &copy[k];
        prev = &copy[k++];
        break;
      default: break;
    }
  }
  // Value-initialised, so the members not set below stay zero or null during the walk.
  PostsolveWalk w{};
  w.x = x;
  w.solution_mode = 1;
  w.dual_feasible = 1;
  w.sense = pd->obj_sense;
  w.epopt = kParamEpopt.get(env);
  w.restricted = pd->sync_state != 0;
  w.col_map = pd->col_status;
  w.orig_lb = lp->data->lb;
  w.orig_ub = lp->data->ub;
  // If no record was kept, the first element was never written and must not be walked.
  if (k) postsolve_walk(copy, &w);
  tick_add(env_counter(env), w.work);
  mem_free(&copy);
  return 0;
}

}  // namespace

bool oldstyle_uncrush() {
  // Read on each call, and only the exact text yes selects the older mapping.
  const char *v = std::getenv("ZARNO_OLDSTYLE_UNCRUSH");
  return v && std::strcmp(v, "yes") == 0;
}

int uncrush_x(Environment *env, Problem *lp, double *x, const double *reduced_x, int32_t length) {
  PresolveData *pd = lp->presolve;
  if (!pd) return ZRVERR_NO_REDUCED_PROBLEM;
  if (!x || (pd->reduced && !reduced_x)) return ZRVERR_NULL_POINTER;
  if (int st = crush_guard(lp, CRUSH_GUARD_QP)) return st;
  TickCounter *ticks = env_counter(env);
  int32_t n = pd->orig_col_count;
  Scratch tmp;
  double *target = x;
  // A private copy's point is wider than the problem's: it is formed aside.
  if (length < n || pd->copy_loaded) {
    // The records need a slot for every original column, so a caller asking for fewer gets a
    // full-width point formed here and cut down at the end.
    target = tmp.get(n > pd->col_count ? n : pd->col_count);
    if (!target) return ZRVERR_NO_MEMORY;
  }
  int st = 0;
  if (lp_is_mip(lp)) {
    // Columns presolve appended (the integer column of a group of parallel
    // columns) take part in the records: they get room behind the given
    // ones, their reduced values, or their working bound when fixed (once
    // the working bounds are gone, a fixing record gives the value).
    const int32_t all = pd->col_count > n ? pd->col_count : n;
    // Testing target == x keeps tmp from being allocated twice. Had the first allocation been
    // made, it would already be at least col_count long.
    if (all > n && length < all && target == x) {
      target = tmp.get(all);
      if (!target) return ZRVERR_NO_MEMORY;
    }
    fill_from_map(lp, pd, n, reduced_x, target);
    for (int32_t j = n; j < all; ++j) {
      const int32_t c = pd->col_status[j];
      target[j] = c >= 0 ? (reduced_x ? reduced_x[c] : 0.0)
                         : c == -1 && pd->col_lb ? pd->col_lb[j]
                         : c == -2 && pd->col_ub ? pd->col_ub[j]
                                                 : 0.0;
    }
    uncrush_light_stack(pd->light_stack, target, ticks);
  } else if (presolve_is_dualized(lp)) {
    return ZRVERR_DUAL_FORMED;
  } else if (pd->copy_loaded) {
    // Only a MIP is presolved on a private copy.
    return ZRVERR_UNSUPPORTED;
  } else if (oldstyle_uncrush()) {
    // Columns are filled first, because the old rules compute removed columns from values already
    // in the vector.
    fill_from_map(lp, pd, n, reduced_x, target);
    st = uncrush_x_oldstyle(env, lp, pd, target);
  } else {
    int32_t m = lp->data->nrows < pd->row_count ? lp->data->nrows : pd->row_count;
    // The scatter puts the reduced values in their original places, and the records then work on
    // that vector in place. Swapping the two would make the records read unset values.
    unpresolve_scatter_solution(pd->col_status, pd->row_status, n, m, target, nullptr, pd->obj_sense, nullptr,
                                nullptr, reduced_x, nullptr, nullptr, nullptr, ticks);
    st = postsolve_undo_records(env, lp, nullptr, nullptr, target, nullptr, nullptr, nullptr, 1, 1, 1);
  }
  // Runs on the full-width point, before it is cut to the caller's length. After an error the side
  // vector is not copied out, but a vector worked on in place may already have changed.
  if (!st) st = aux_rules_uncrush_x(env, lp, target);
  if (!st && target != x && length > 0) std::memcpy(x, target, sizeof(double) * static_cast<size_t>(length));
  tick_add(ticks, static_cast<uint64_t>(n));
  return st;
}

int aux_rules_uncrush_x(Environment *env, Problem *lp, double *x) {
  return presolve_point_to_user(env, lp->presolve, x);
}

int32_t aux_rules_crush_sparse(Environment *env, Problem *lp, int32_t count, const int32_t *ind_in,
                               const double *val_in, int32_t *ind_out, double *val_out, int32_t *marks) {
  auto unchanged = [&]() {
    // The output may be the input array or overlap it, hence memmove, and no move when they are
    // the same. A negative count copies nothing and is returned as given.
    if (count > 0 && ind_out != ind_in) std::memmove(ind_out, ind_in, sizeof(int32_t) * static_cast<size_t>(count));
    if (count > 0 && val_out != val_in) std::memmove(val_out, val_in, sizeof(double) * static_cast<size_t>(count));
    return count;
  };
  if (!ind_out || !val_out) return count;
  const PresolveData *pd = lp_is_valid(lp) ? lp->presolve : nullptr;
  const PresolveCopyOps *ops = presolve_modules_linearized_copy();
  if (!pd || !pd->reduced || !pd->copy_loaded || !pd->copy_rules || !ops || count < 0 || !ind_in || !val_in)
    return unchanged();
  // Only the problem's own structural columns can be given.
  const int32_t n = pd->orig_struct_cols, given = pd->user_struct_cols;
  // Checked for all entries before any work, so one index out of range returns the whole form
  // unchanged.
  for (int32_t k = 0; k < count; ++k)
    if (ind_in[k] < 0 || ind_in[k] >= given) return unchanged();
  Scratch xs;
  double *x = xs.get(n > 0 ? n : 1);
  std::vector<int32_t> own;
  // A caller's marks array must hold at least n entries. Otherwise a local one is used, and
  // failing to allocate it returns the form unchanged.
  if (!marks) {
    try {
      own.assign(static_cast<size_t>(n > 0 ? n : 1), 0);
    } catch (...) {
      return unchanged();
    }
    marks = own.data();
  }
  if (!x) return unchanged();
  for (int32_t j = 0; j < n; ++j) x[j] = 0.0, marks[j] = 0;
  // A column given twice keeps its last value and appears once in the result.
  for (int32_t k = 0; k < count; ++k) x[ind_in[k]] = val_in[k], marks[ind_in[k]] = 1;
  // A non-zero result means the fill failed. It may have altered the marks by then, so they are
  // set back to flag just the given columns.
  if (ops->fill(env, pd->copy_rules, x, marks)) {
    for (int32_t j = 0; j < n; ++j) marks[j] = 0;
    for (int32_t k = 0; k < count; ++k) marks[ind_in[k]] = 1;
    return unchanged();
  }
  int32_t out = 0;
  // Collected in ascending column order whatever the input order, and filled columns add entries:
  // both output arrays need room for up to n, not just count.
  for (int32_t j = 0; j < n; ++j) {
    if (marks[j] != 1 && marks[j] != PRESOLVE_COPY_MARK_FILLED) continue;
    ind_out[out] = j;
    val_out[out++] = x[j];
  }
  tick_add(env_counter(env), static_cast<uint64_t>(n) + static_cast<uint64_t>(count));
  return out;
}

