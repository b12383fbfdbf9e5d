// Gathering, normal form, classification and convexity of the quadratic
// items of a problem before presolve loads it.
#include "qp/qcp/qcp_set.h"

#include <cmath>
#include <cstring>

#include "model/problem.h"
#include "model/qpdata.h"
#include "presolve/driver/presolve.h"
#include "qp/qcp/qcfactor.h"
#include "qp/qcstore.h"
#include "runtime/env.h"
#include "runtime/errors.h"
#include "runtime/param_access.h"
#include "runtime/param_overlay.h"

namespace {

// The classification later compares right-hand sides and diagonal entries exactly, so rounding
// remains at or below this size are cleared before it runs.
constexpr double kZero = 1e-13;      // coefficients at or below are dropped
constexpr double kFixed = 1e-10;     // bounds closer than this fix a column
// Columns this close below zero still pass as nonnegative and may be the head of a cone.
constexpr double kNegLower = -1e-10; // a lower bound below allows negative values
constexpr double kPivotTol = 1e-10;

// Asking for at least one element makes a null result mean failure, even when there are no columns
// or items.
template <class T> T *alloc_n(int64_t n) {
  return static_cast<T *>(mem_alloc(static_cast<uint64_t>(n > 0 ? n : 1) * sizeof(T)));
}
template <class T> T *calloc_n(int64_t n) {
  return static_cast<T *>(mem_calloc(static_cast<uint64_t>(n > 0 ? n : 1), sizeof(T)));
}

// The two arrays are borrowed, so they must outlive the object. A column counts as fixed when its
// bounds lie less than 1e-10 apart, and the code then uses its lower bound as its value.
struct Bounds {
  const double *lb, *ub;
  double lo(int32_t j) const { return lb[j]; }
  double up(int32_t j) const { return ub[j]; }
  bool fixed(int32_t j) const { return ub[j] - lb[j] < kFixed; }
  bool at_zero(int32_t j) const { return std::fabs(lb[j]) < kFixed && std::fabs(ub[j]) < kFixed; }
};

// Each bound array falls back to the problem's own separately, so a caller may replace one and
// leave the other null.
Bounds bounds_of(const Problem *lp, const double *lb, const double *ub) {
  return Bounds{lb ? lb : lp->data->lb, ub ? ub : lp->data->ub};
}

// Once a fixed column has been folded into constants, the item no longer has the shape of the
// user's constraint, so dual computation is switched off here for the whole presolve. Without
// presolve data there is nothing to record.
void substituted(PresolveData *pd) {
  if (!pd) return;
  pd->qcp_duals = 0;
  pd->qcp_duals_off = 1;
}

int calc_duals(const PresolveData *pd) { return pd ? pd->qcp_duals : 0; }

// A new item with room for the given terms (counts set to 0 for filling).
QuadConstr *new_item(int32_t lin_room, int64_t quad_room) {
  // The zeroed block is sized by qc_init; the counts are then reset so that add_linear and
  // add_quad fill from the front. Neither of these checks the room, so the caller must ask for
  // enough at the start.
  auto *c = static_cast<QuadConstr *>(mem_calloc(1, sizeof(QuadConstr)));
  if (!c) return nullptr;
  if (qc_init(c, lin_room, quad_room)) {
    qc_free_one(&c, nullptr);
    return nullptr;
  }
  c->lin_count = 0;
  c->quad_count = 0;
  c->sense = 'L';
  return c;
}

// Adds a to the linear coefficient of column j (appended when absent; the
// normal form merges duplicates).
void add_linear(QuadConstr *c, int32_t j, double a) {
  c->lin_ind[c->lin_count] = j;
  c->lin_val[c->lin_count++] = a;
}

void add_quad(QuadConstr *c, int32_t r, int32_t q, double v) {
  c->quad_row[c->quad_count] = r;
  c->quad_col[c->quad_count] = q;
  c->quad_val[c->quad_count++] = v;
}

// Drops linear terms at or below the threshold (after merging).
void drop_small_linear(QuadConstr *c) {
  // Compacts in place: the write position never passes the read position, so no second buffer is
  // needed.
  int32_t w = 0;
  for (int32_t k = 0; k < c->lin_count; ++k)
    if (std::fabs(c->lin_val[k]) > kZero) {
      c->lin_ind[w] = c->lin_ind[k];
      c->lin_val[w++] = c->lin_val[k];
    }
  c->lin_count = w;
}

void drop_small_quad(QuadConstr *c) {
  int64_t w = 0;
  for (int64_t k = 0; k < c->quad_count; ++k)
    if (std::fabs(c->quad_val[k]) > kZero) {
      c->quad_row[w] = c->quad_row[k];
      c->quad_col[w] = c->quad_col[k];
      c->quad_val[w++] = c->quad_val[k];
    }
  c->quad_count = w;
}

// The normal form must come first, because merging can cancel terms: 2x and -2x become one zero
// term, which the filters then remove. Filtering before the merge would leave it in the item and
// distort its class.
int finish_item(QuadConstr *c, TickCounter *ticks) {
  if (int st = qc_normalize(c, ticks)) return st;
  drop_small_linear(c);
  drop_small_quad(c);
  return 0;
}

// One quadratic constraint in 'L' form.
int collect_constraint(const QuadConstr *src, const Bounds &b, int primal, PresolveData *pd, uint8_t *mark,
                       QuadConstr **out, TickCounter *ticks) {
  // A 'G' constraint is multiplied by -1, so x^2 >= 4 becomes -x^2 <= -4 and the later tests deal
  // with one direction only.
  const double f = src->sense == 'G' ? -1.0 : 1.0;
  // A quadratic term gives at most one linear term, when one of its two columns is fixed, so the
  // old linear count plus the quadratic count is enough linear room.
  QuadConstr *c = new_item(static_cast<int32_t>(src->lin_count + src->quad_count), src->quad_count);
  if (!c) return ZRVERR_NO_MEMORY;
  double rhs = f * src->rhs;
  // Fixed columns stay in the item when primal reductions are forbidden or when the dual setting
  // is 2; the dual setting is read per constraint.
  const bool keep_fixed = !primal || calc_duals(pd) == 2;
  bool subst = false;
  for (int32_t k = 0; k < src->lin_count; ++k) {
    const int32_t j = src->lin_ind[k];
    const double a = f * src->lin_val[k];
    if (!(std::fabs(a) > kZero)) continue;
    if (!keep_fixed && b.fixed(j)) {
      // The fixed part moves to the right: 2x + y^2 <= 10 with x fixed at 3 becomes y^2 <= 4.
      rhs -= a * b.lo(j);
      subst = true;
      continue;
    }
    add_linear(c, j, a);
  }
  const bool kept_linear = c->lin_count > 0;
  // A cone-shaped constraint keeps its shape: columns that share a term with
  // a column that is not fixed are not substituted.
  bool marking = false;
  // Marking is limited to constraints without a remaining linear part that have more than one
  // off-diagonal term or a negative diagonal. Substituting one factor of a product there would
  // create a linear term and lose the pure quadratic shape.
  if (!keep_fixed && !kept_linear) {
    int64_t off = 0, neg = 0;
    for (int64_t k = 0; k < src->quad_count; ++k) {
      if (src->quad_row[k] != src->quad_col[k]) ++off;
      else if (f * src->quad_val[k] < -kZero) ++neg;
    }
    if (off > 1 || neg > 0) {
      marking = true;
      for (int64_t k = 0; k < src->quad_count; ++k) {
        const int32_t r = src->quad_row[k], q = src->quad_col[k];
        // Each column of a term is marked when the other one can move. In a term x*y with x free
        // and y fixed, y gets the mark, and the term stays as it is in the next loop. A diagonal
        // term marks its own column if that column can move.
        if (b.up(q) - b.lo(q) > kZero) mark[r] = 1;
        if (b.up(r) - b.lo(r) > kZero) mark[q] = 1;
      }
    }
  }
  for (int64_t k = 0; k < src->quad_count; ++k) {
    const int32_t r = src->quad_row[k], q = src->quad_col[k];
    const double v = f * src->quad_val[k];
    if (!(std::fabs(v) > kZero)) continue;
    if (keep_fixed) {
      add_quad(c, r, q, v);
      continue;
    }
    // A factor fixed at zero removes the term even when its columns are marked, since no linear
    // term arises from it.
    if (b.at_zero(r) || b.at_zero(q)) {
      subst = true;
      continue;
    }
    // An unmarked fixed column is still substituted: in x^2 + y^2 - z^2 <= 0 with z fixed at 3, z
    // shares no term with a movable column, so the right side becomes 9 and the item is x^2 + y^2
    // <= 9.
    if (!marking || (!mark[r] && !mark[q])) {
      const bool fr = b.fixed(r), fq = b.fixed(q);
      if (fr && fq) {
        rhs -= v * b.lo(r) * b.lo(q);
        subst = true;
        continue;
      }
      if (fr || fq) {
        // With one factor fixed the product turns linear: 5xy with x fixed at 2 adds 10y.
        add_linear(c, fr ? q : r, v * b.lo(fr ? r : q));
        subst = true;
        continue;
      }
    }
    add_quad(c, r, q, v);
  }
  // The mark array is shared by all constraints and has to be zero again for the next one.
  // Clearing through the terms costs time by the size of the constraint, not by the number of
  // columns.
  if (marking)
    for (int64_t k = 0; k < src->quad_count; ++k) mark[src->quad_row[k]] = mark[src->quad_col[k]] = 0;
  // Rounding left by the substitutions must not survive as a tiny positive value: an item with a
  // negative diagonal is refused as soon as its right side is above zero, and a pure cone needs
  // exactly zero.
  if (std::fabs(rhs) < kZero) rhs = 0.0;
  c->rhs = rhs;
  if (subst) substituted(pd);
  *out = c;
  return finish_item(c, ticks);
}

// The quadratic objective as 0.5 F x'Qx (F = -1 when maximising) with fixed
// columns moved into the constant and the linear objective.
int collect_objective(const Problem *lp, const Bounds &b, int primal, QcPresolveSet *set, PresolveData *pd,
                      QuadConstr **out, TickCounter *ticks) {
  // The item is always in minimising form, while obj_constant and obj_adjust stay in the problem's
  // own sense. That is why the factor f enters the item's values but not the two adjustments.
  const LpData *d = lp->data;
  const QMatrix *q = lp->qp->qmat;
  const double f = d->objsense < 0 ? -1.0 : 1.0;
  const int32_t n = d->ncols;
  int64_t entries = 0;
  for (int32_t j = 0; j < n; ++j) entries += q->separable ? (q->diag[j] != 0.0 ? 1 : 0) : q->qcnt[j];
  QuadConstr *c = new_item(static_cast<int32_t>(entries < n ? entries : n), entries);
  if (!c) return ZRVERR_NO_MEMORY;
  *out = c;
  c->lin_count = 0;
  bool subst = false;
  // Takes one entry of Q. With Q entry 4 on the diagonal and its column fixed at 3, the constant
  // grows by 0.5 * 4 * 3 * 3 = 18, whether the problem minimises or maximises. With one of two
  // columns fixed, the other one's linear objective coefficient is adjusted instead.
  auto take = [&](int32_t r, int32_t col, double qv) {
    const double v = 0.5 * f * qv;
    if (!(std::fabs(v) > kZero)) return;
    if (primal) {
      const bool fr = b.fixed(r), fc = b.fixed(col);
      if (fr && fc) {
        set->obj_constant += 0.5 * qv * b.lo(r) * b.lo(col);
        subst = true;
        return;
      }
      if (fr || fc) {
        set->obj_adjust[fr ? col : r] += 0.5 * qv * b.lo(fr ? r : col);
        subst = true;
        return;
      }
    }
    add_quad(c, r, col, v);
  };
  // A separable objective is read from its diagonal array, any other one column by column from the
  // sparse matrix.
  for (int32_t j = 0; j < n; ++j) {
    if (q->separable) {
      if (q->diag[j] != 0.0) take(j, j, q->diag[j]);
      continue;
    }
    for (int64_t k = q->qbeg[j]; k < q->qbeg[j] + q->qcnt[j]; ++k) take(q->qind[k], j, q->qval[k]);
  }
  if (subst) substituted(pd);
  return finish_item(c, ticks);
}

void print_nonconvex(Environment *env, const Problem *lp, const QcPresolveSet *set, int32_t k) {
  if (!env || !env->chan_error) return;
  char who[300];
  if (k == set->objective_item) {
    std::snprintf(who, sizeof(who), "objective");
  } else {
    // The name is cut at 255 characters so that it fits the buffer together with its quotes.
    std::snprintf(who, sizeof(who), "'%.255s'", qc_get_name(env, lp, k));
  }
  msg_printf(env->chan_error, err_get_message(env, ZRVERR_NONCONVEX), who);
}

bool is_diagonal(const QuadConstr *c) {
  for (int64_t k = 0; k < c->quad_count; ++k)
    if (c->quad_row[k] != c->quad_col[k]) return false;
  return true;
}

// The buffers of one factor column (positions and values), freed on every
// way out.
struct FactorWalk {
  int32_t *rows = nullptr;
  double *vals = nullptr;
  ~FactorWalk() {
    mem_free(&rows);
    mem_free(&vals);
  }
};

}  // namespace

// Also takes a partly built set: the arrays come from zeroed memory, and item_count limits the
// walk to slots that collection has reached.
void qcp_presolve_set_free(QcPresolveSet **pset) {
  if (!pset || !*pset) return;
  QcPresolveSet *s = *pset;
  if (s->items)
    for (int32_t k = 0; k < s->item_count; ++k) qc_free_one(&s->items[k], nullptr);
  mem_free(&s->items);
  mem_free(&s->obj_adjust);
  mem_free(&s->col_extra);
  mem_free(&s->item_counts);
  mem_free(&s->item_class);
  mem_free(pset);
}

// Builds the whole set or nothing: on failure everything gathered is freed and *out stays null; on
// success the caller owns the set. Null bound arrays mean the problem's own bounds.
int qcp_presolve_collect(Environment *env, Problem *lp, int has_objective, int32_t constraint_count,
                         int32_t col_count, QcPresolveSet **out, int primal, const double *lb, const double *ub,
                         PresolveData *pd) {
  *out = nullptr;
  TickCounter *ticks = env ? lp_ticks(env) : tick_default_counter();
  const QuadConstrData *qd = lp_qc_data(lp);
  if (constraint_count > 0 && (!qd || qd->count < constraint_count)) return ZRVERR_BAD_ARGUMENT;
  // Without a quadratic matrix the request for an objective item is dropped, so no slot is
  // reserved for it.
  has_objective = has_objective && lp->qp && lp->qp->qmat;
  auto *s = static_cast<QcPresolveSet *>(mem_calloc(1, sizeof(QcPresolveSet)));
  if (!s) return ZRVERR_NO_MEMORY;
  const int32_t items = constraint_count + (has_objective ? 1 : 0);
  s->col_count = col_count;
  s->constraint_count = constraint_count;
  s->objective_item = -1;
  s->obj_adjust = calloc_n<double>(col_count);
  s->col_extra = calloc_n<uint64_t>(col_count);
  s->item_counts = calloc_n<int64_t>(items);
  s->item_class = calloc_n<int32_t>(items);
  s->items = calloc_n<QuadConstr *>(items);
  uint8_t *mark = calloc_n<uint8_t>(col_count);
  int st = (!s->obj_adjust || !s->col_extra || !s->item_counts || !s->item_class || !s->items || !mark)
               ? ZRVERR_NO_MEMORY
               : 0;
  const Bounds b = bounds_of(lp, lb, ub);
  for (int32_t i = 0; i < constraint_count && !st; ++i) {
    // The count is raised before the item is built, so that an item that fails halfway is still
    // reached by the cleanup.
    s->item_count = i + 1;
    st = collect_constraint(qd->constraints[i], b, primal, pd, mark, &s->items[i], ticks);
  }
  if (!st && has_objective) {
    s->item_count = items;
    // The objective takes the last slot, after the constraints. Constraint items therefore keep
    // the indices of the problem's constraints, and the objective can later be removed by lowering
    // the count.
    st = collect_objective(lp, b, primal, s, pd, &s->items[items - 1], ticks);
    if (!st) {
      // If all its terms were negligible or substituted, no objective item remains; the effects
      // are already in obj_constant and obj_adjust.
      if (s->items[items - 1]->quad_count == 0) {
        qc_free_one(&s->items[items - 1], ticks);
        s->item_count = items - 1;
      } else {
        s->objective_item = items - 1;
      }
    }
  }
  mem_free(&mark);
  if (st) {
    qcp_presolve_set_free(&s);
    return st;
  }
  *out = s;
  return 0;
}

// Factors the item and reads the answer from the pivots. The return value reports failures of the
// computation only; a nonconvex item gives 0 with *convex 0. allow_negative admits one negative
// direction, as a cone needs for its head, but the sign of the head column is not tested here.
int qc_convexity_test(Environment *env, QuadConstr *item, int32_t *column_map, int64_t *count_work,
                      int allow_negative, int *convex) {
  *convex = 0;
  int st = qc_factor_prepare(env, item, column_map, count_work);
  // The preparation can already recognise a nonconvex item; for this test that is an answer, not
  // an error.
  if (st == ZRVERR_NONCONVEX) return 0;
  if (st) return st;
  FactorWalk w;
  w.rows = alloc_n<int32_t>(item->q_dim);
  w.vals = alloc_n<double>(item->q_dim);
  if (!w.rows || !w.vals) return ZRVERR_NO_MEMORY;
  TickCounter *ticks = env ? lp_ticks(env) : tick_default_counter();
  int pairs = 0;
  for (int32_t k = 0; k < item->q_dim; ++k) {
    int32_t cnt = 0;
    const int32_t partner = qc_factor_column(item, k, &cnt, w.rows, w.vals, ticks);
    // A partner equal to q_dim marks an ordinary column, whose pivot is the first value and must
    // not be below -1e-10. Any other partner marks a negative direction.
    if (partner == item->q_dim) {
      if (cnt > 0 && w.vals[0] < -kPivotTol) return 0;
      continue;
    }
    // Two columns that name each other as partners form one direction, so it is counted at the
    // lower of the two; a column that is its own partner counts once as well.
    if (partner >= k) ++pairs;
  }
  if (pairs > (allow_negative ? 1 : 0)) return 0;
  *convex = 1;
  return 0;
}

// Decides each item's class and at the same time counts the columns, rows and entries its cone
// form will need, because the working problem is sized from these totals. The taken array runs
// through all items, so the counts depend on the item order.
int qcp_presolve_classify(Environment *env, Problem *lp, const double *lb, const double *ub, int binary_repair,
                          QcPresolveSet *set, PresolveData *pd, int *has_objective) {
  TickCounter *ticks = env ? lp_ticks(env) : tick_default_counter();
  // The factorizations print nothing.
  ParamRunScope run(env);
  if (env && kParamBardisplay.get(env) != 0) run.set(kParamBardisplay, 0);
  const Bounds b = bounds_of(lp, lb, ub);
  const int32_t ncols = set->col_count;
  int32_t *column_map = alloc_n<int32_t>(ncols);
  int64_t *count_work = calloc_n<int64_t>(ncols);
  uint8_t *taken = calloc_n<uint8_t>(ncols);
  FactorWalk w;
  int32_t dim_room = 0;
  int st = (!column_map || !count_work || !taken) ? ZRVERR_NO_MEMORY : 0;
  // With bit 0 of p1100 set, the linear part appears in both rows of the rotated form, so its
  // columns get two entries instead of one.
  const int extra_per_linear = pd && (pd->p1100 & 1) ? 2 : 1;
  const double eprhs = env ? kParamEprhs.get(env) : 1e-6;
  int64_t new_cols = 0, linear_items = 0, items_with_linear = 0;
  auto fail_nonconvex = [&](int32_t k) {
    print_nonconvex(env, lp, set, k);
    if (pd) pd->qcp_duals_off = 1;
    // The code is returned negated; being nonzero, it ends the item loop like any other failure.
    return -ZRVERR_NONCONVEX;
  };
  for (int32_t k = 0; k < set->item_count && !st; ++k) {
    if (binary_repair) {
      int changed = 0;
      // The repair may replace or delete the item, so the pointer to it is fetched only
      // afterwards.
      st = qcp_presolve_binary_psd(env, lp, lb, ub, set, k, column_map, count_work, &changed);
      if (st) break;
      if (changed && pd) pd->qcp_duals_off = 1;
      if (k >= set->item_count) break;  // the objective item went away
    }
    QuadConstr *c = set->items[k];
    const bool objective = k == set->objective_item;
    int64_t count = 0;
    int32_t cls;
    if (c->quad_count == 0) {
      if (c->lin_count > 0) {
        cls = QCP_CLASS_LINEAR;
        ++linear_items;
        // Its row holds an entry in each of its columns.
        for (int32_t t = 0; t < c->lin_count; ++t) set->col_extra[c->lin_ind[t]]++;
      } else {
        cls = QCP_CLASS_EMPTY;
        // The item reads 0 <= rhs, so a right side below the feasibility tolerance proves that no
        // point exists: -1 fails, -1e-9 passes with a tolerance of 1e-6.
        if (c->rhs < -eprhs) {
          if (pd) pd->qcp_duals_off = 1;
          st = ZRVERR_PRESOLVE_INFEASIBLE;
          break;
        }
      }
      set->linear_or_empty++;
      set->item_class[k] = cls;
      set->item_counts[k] = 0;
      continue;
    }
    if (is_diagonal(c)) {
      int neg = 0;
      int64_t off_one = 0;
      for (int64_t t = 0; t < c->quad_count && neg <= 1; ++t) {
        const double v = c->quad_val[t];
        // A negative term whose column may go below zero counts double, which refuses the item at
        // once: x^2 - z^2 <= 0 describes a convex cone only when z stays on one side of zero.
        if (v < 0) neg += b.lo(c->quad_col[t]) < kNegLower ? 2 : 1;
        if (std::fabs(std::fabs(v) - 1.0) > kZero) ++off_one;
      }
      // A single negative term is accepted only in a constraint with no linear part and a right
      // side of at most zero. x^2 - z^2 <= -4 with z >= 0 is convex, since it says x^2 + 2^2 <=
      // z^2; with +4 on the right it is not.
      if (neg > 1 || (neg == 1 && (c->lin_count > 0 || c->rhs > 0 || objective))) {
        st = fail_nonconvex(k);
        break;
      }
      count = c->quad_count;
      cls = (off_one == 0 && neg == 1 && c->lin_count == 0 && c->rhs == 0) ? QCP_CLASS_PURE_CONE
                                                                            : QCP_CLASS_DIAGONAL;
      if (cls == QCP_CLASS_DIAGONAL) {
        // A column serves as itself in one cone only; other terms get a
        // scaled or copied column with its defining row.
        for (int64_t t = 0; t < c->quad_count; ++t) {
          const int32_t j = c->quad_col[t];
          const double v = c->quad_val[t];
          // For 4x^2 + y^2 <= 9, y can stand in the cone itself if no earlier item took it, while
          // x needs a new column for 2x. That makes one new column and one more entry on x.
          if ((v == 1.0 || v == -1.0) && !taken[j]) {
            taken[j] = 1;
          } else {
            ++new_cols;
            set->col_extra[j]++;
          }
        }
      } else {
        // All coefficients are 1 or -1 here, so a copy is needed only for a column that an earlier
        // cone already uses.
        for (int64_t t = 0; t < c->quad_count; ++t) {
          const int32_t j = c->quad_col[t];
          if (taken[j]) {
            ++new_cols;
            set->col_extra[j]++;
          }
          taken[j] = 1;
        }
      }
    } else {
      st = qc_factor_prepare(env, c, column_map, count_work);
      if (st) break;
      // The buffers only grow, and are reused by later items of the same or smaller dimension.
      if (c->q_dim > dim_room) {
        mem_free(&w.rows);
        mem_free(&w.vals);
        w.rows = alloc_n<int32_t>(c->q_dim);
        w.vals = alloc_n<double>(c->q_dim);
        dim_room = c->q_dim;
        if (!w.rows || !w.vals) {
          st = ZRVERR_NO_MEMORY;
          break;
        }
      }
      int W = 0;
      bool convex = true;
      for (int32_t f = 0; f < c->q_dim && convex; ++f) {
        int32_t cnt = 0;
        const int32_t partner = qc_factor_column(c, f, &cnt, w.rows, w.vals, ticks);
        if (partner == c->q_dim) {
          if (cnt == 0) continue;
          if (w.vals[0] < -kPivotTol) {
            convex = false;
            break;
          }
          // A zero pivot adds no square to the sum, so it needs no column.
          if (w.vals[0] == 0.0) continue;
          ++count;
          ++new_cols;
          for (int32_t e = 0; e < cnt; ++e)
            if (e == 0 || w.vals[e] != 0.0) set->col_extra[c->factor_col[w.rows[e]]]++;
          continue;
        }
        // W collects reasons to refuse: one for the negative direction itself, counted once per
        // pair, and one for a partner column that can go below zero. A single direction with a
        // nonnegative column gives 1 and passes; anything more fails.
        if (partner >= f) ++W;
        if (b.lo(c->factor_col[partner]) < kNegLower) ++W;
        if (objective || c->rhs > 0 || c->lin_count > 0 || W > 1) {
          convex = false;
          break;
        }
        if (cnt == 0) continue;
        ++count;
        ++new_cols;
        // A pair has entries in exactly its two columns, so they are counted directly instead of
        // through the factor values.
        if (partner != f) {
          set->col_extra[c->factor_col[f]]++;
          set->col_extra[c->factor_col[partner]]++;
        } else {
          for (int32_t e = 0; e < cnt; ++e)
            if (e == 0 || w.vals[e] != 0.0) set->col_extra[c->factor_col[w.rows[e]]]++;
        }
      }
      if (!convex) {
        st = fail_nonconvex(k);
        break;
      }
      cls = QCP_CLASS_FACTORED;
    }
    if (c->lin_count > 0) {
      // The rotated form: two more columns (t, z) and their rows.
      count += 2;
      new_cols += 2;
      ++items_with_linear;
      for (int32_t t = 0; t < c->lin_count; ++t) set->col_extra[c->lin_ind[t]] += extra_per_linear;
    }
    set->item_class[k] = cls;
    set->item_counts[k] = count;
  }
  if (!st && set->objective_item >= 0) {
    // The objective's cone gets two further members with their rows, and one more column without a
    // row is added to the totals below.
    set->item_counts[set->objective_item] += 2;
    new_cols += 2;
  }
  if (!st) {
    const bool obj = set->objective_item >= 0;
    int64_t extra = 0;
    // The sums are made in 64 bits and checked against the 32-bit limit together with the existing
    // rows and columns, before anything is narrowed.
    for (int32_t j = 0; j < ncols; ++j) extra += static_cast<int64_t>(set->col_extra[j]);
    int64_t total = 0;
    for (int32_t k = 0; k < set->item_count; ++k) total += set->item_counts[k];
    set->cone_entries = total;
    const int64_t cols = new_cols + (obj ? 1 : 0), rows = new_cols + linear_items;
    // The working problem holds the problem's rows and columns and these.
    if (cols + ncols > INT32_MAX || rows + lp->data->nrows > INT32_MAX) {
      st = ZRVERR_SIZE_LIMITS;
    } else {
      set->added_cols = static_cast<int32_t>(cols);
      set->added_rows = static_cast<int32_t>(rows);
      // Each new column has one entry in its defining row, and extra holds the entries on existing
      // columns. For 4x^2 + y^2 <= 9 alone, with y not yet taken, this gives one column, one row
      // and 1 + 1 = 2 entries.
      set->added_nnz = new_cols + extra + items_with_linear + (obj ? 2 : 0);
    }
  }
  if (has_objective) *has_objective = set->objective_item >= 0 ? 1 : 0;
  mem_free(&column_map);
  mem_free(&count_work);
  mem_free(&taken);
  return st;
}

// ---------------------------------------------------------------------------
// The binary repair.

namespace {

// The repair relies on x^2 = x, which holds only for the values 0 and 1. An integer column
// therefore needs bounds of exactly 0 and 1, and columns beyond the original ones never qualify.
bool is_binary(const Problem *lp, const Bounds &b, int32_t j) {
  const char *t = lp->data->ctype;
  if (!t || j >= lp->data->ncols) return false;
  return t[j] == 'B' || (t[j] == 'I' && b.lo(j) == 0.0 && b.up(j) == 1.0);
}

// A copy of c with every diagonal term of a shifted column replaced by
// delta[j] and the difference moved into the linear part (x^2 = x on
// binaries); into_linear: the linear part of the copy takes it (else the
// caller moves it into the objective). Terms of other columns stay.
QuadConstr *shifted_copy(const QuadConstr *c, const uint8_t *shift, const double *delta, const int32_t *cols,
                         int32_t ncols_listed, bool into_linear, TickCounter *ticks) {
  // Linear room: the old diagonal and the new one of every shifted column.
  QuadConstr *n = new_item(c->lin_count + 2 * ncols_listed, c->quad_count + ncols_listed);
  if (!n) return nullptr;
  n->rhs = c->rhs;
  for (int32_t k = 0; k < c->lin_count; ++k) add_linear(n, c->lin_ind[k], c->lin_val[k]);
  for (int64_t k = 0; k < c->quad_count; ++k) {
    const int32_t r = c->quad_row[k], q = c->quad_col[k];
    if (r == q && shift[q]) {
      if (into_linear) add_linear(n, q, c->quad_val[k]);  // the old diagonal, as x
      continue;
    }
    add_quad(n, r, q, c->quad_val[k]);
  }
  for (int32_t t = 0; t < ncols_listed; ++t) {
    const int32_t j = cols[t];
    // The new square and the -delta[j] linear term cancel at 0 and 1, so the item keeps its value
    // at binary points and changes only between them.
    add_quad(n, j, j, delta[j]);
    if (into_linear) add_linear(n, j, -delta[j]);
  }
  if (finish_item(n, ticks)) qc_free_one(&n, ticks);
  return n;
}

}  // namespace

// Makes an item over binary columns convex without changing its value at 0/1 points. Diagonal
// items become linear, convex ones stay untouched, and others get a larger diagonal paid for by
// linear terms. *changed tells the caller that the item no longer matches the user's, so duals are
// dropped.
int qcp_presolve_binary_psd(Environment *env, Problem *lp, const double *lb, const double *ub, QcPresolveSet *set,
                            int32_t k, int32_t *column_map, int64_t *count_work, int *changed) {
  *changed = 0;
  TickCounter *ticks = env ? lp_ticks(env) : tick_default_counter();
  const Bounds b = bounds_of(lp, lb, ub);
  QuadConstr *c = set->items[k];
  const bool objective = k == set->objective_item;
  const double sense = lp->data->objsense < 0 ? -1.0 : 1.0;
  if (c->quad_count == 0) return 0;
  for (int64_t t = 0; t < c->quad_count; ++t)
    if (!is_binary(lp, b, c->quad_row[t]) || !is_binary(lp, b, c->quad_col[t])) return 0;
  if (is_diagonal(c)) {
    if (objective) {
      // The item is in minimising form, so multiplying by the sense brings the coefficient back to
      // the problem's own objective.
      for (int64_t t = 0; t < c->quad_count; ++t) set->obj_adjust[c->quad_col[t]] += c->quad_val[t] * sense;
      qc_free_one(&set->items[k], ticks);
      // Lowering the count removes the item because the objective sits in the last slot; the
      // caller has to recheck its index afterwards.
      set->item_count--;
      set->objective_item = -1;
      *changed = 1;
      return 0;
    }
    QuadConstr *n = new_item(static_cast<int32_t>(c->lin_count + c->quad_count), 0);
    if (!n) return ZRVERR_NO_MEMORY;
    n->rhs = c->rhs;
    for (int32_t t = 0; t < c->lin_count; ++t) add_linear(n, c->lin_ind[t], c->lin_val[t]);
    for (int64_t t = 0; t < c->quad_count; ++t) add_linear(n, c->quad_col[t], c->quad_val[t]);
    if (int st = finish_item(n, ticks)) {
      qc_free_one(&n, ticks);
      return st;
    }
    qc_free_one(&set->items[k], ticks);
    set->items[k] = n;
    *changed = 1;
    return 0;
  }
  // One negative direction is tolerable only where the item can be a cone: a constraint with no
  // linear part and a right side of zero.
  const bool allow = !objective && c->lin_count == 0 && c->rhs == 0.0;
  int convex = 0;
  if (int st = qc_convexity_test(env, c, column_map, count_work, allow, &convex)) return st;
  if (convex) return 0;
  if (!qc_factor_ready(c)) return 0;
  // The column left out of the shift: the first one carrying a negative
  // direction, when one is allowed.
  const int32_t dim = c->q_dim;
  int32_t left_out = -1;
  if (allow && c->cone_role) {
    int32_t *rows = alloc_n<int32_t>(dim);
    double *vals = alloc_n<double>(dim);
    if (!rows || !vals) {
      mem_free(&rows);
      mem_free(&vals);
      return ZRVERR_NO_MEMORY;
    }
    for (int32_t f = 0; f < dim && left_out < 0; ++f) {
      int32_t cnt = 0;
      if (qc_factor_column(c, f, &cnt, rows, vals, ticks) != dim) left_out = c->factor_col[f];
    }
    mem_free(&rows);
    mem_free(&vals);
  }
  const int32_t ncols = set->col_count;
  uint8_t *shift = calloc_n<uint8_t>(ncols);
  double *sum_abs = calloc_n<double>(ncols), *sum_sq = calloc_n<double>(ncols), *jmax = calloc_n<double>(ncols);
  double *delta = calloc_n<double>(ncols), *sdom = calloc_n<double>(ncols), *snorm = calloc_n<double>(ncols);
  int32_t *cols = alloc_n<int32_t>(dim);
  int st = (!shift || !sum_abs || !sum_sq || !jmax || !delta || !sdom || !snorm || !cols) ? ZRVERR_NO_MEMORY : 0;
  int32_t nshift = 0;
  QuadConstr *best = nullptr;
  if (!st) {
    for (int32_t f = 0; f < dim; ++f) {
      const int32_t j = c->factor_col[f];
      if (j == left_out) continue;
      shift[j] = 1;
      cols[nshift++] = j;
    }
    for (int64_t t = 0; t < c->quad_count; ++t) {
      const int32_t r = c->quad_row[t], q = c->quad_col[t];
      if (r == q || !shift[r] || !shift[q]) continue;
      const double v = c->quad_val[t];
      sum_abs[r] += std::fabs(v);
      sum_abs[q] += std::fabs(v);
      sum_sq[r] += v * v;
      sum_sq[q] += v * v;
    }
    // Needs a pass of its own, because the ratios use the complete sums of squares of both
    // columns.
    for (int64_t t = 0; t < c->quad_count; ++t) {
      const int32_t r = c->quad_row[t], q = c->quad_col[t];
      if (r == q || !shift[r] || !shift[q]) continue;
      const double v = c->quad_val[t];
      const double den = std::sqrt(sum_sq[r]) * std::sqrt(sum_sq[q]);
      const double ratio = den > 0 ? v * v / den : 0.0;
      if (ratio > jmax[r]) jmax[r] = ratio;
      if (ratio > jmax[q]) jmax[q] = ratio;
    }
    for (int32_t t = 0; t < nshift; ++t) {
      const int32_t j = cols[t];
      // A diagonal at least as large as the sum of the absolute off-diagonal values makes the
      // shifted block diagonally dominant and so positive semidefinite; the tiny factor gives a
      // margin for rounding.
      sdom[j] = (1.0 + 1e-10) * sum_abs[j];
      // The smaller candidate. For xy + xz, x has absolute sum 2 and square sum 2, and the largest
      // ratio is 1/sqrt(2), so its value is about 1.19 against 2 for the dominant one.
      snorm[j] = std::sqrt(jmax[j]) * std::sqrt(sum_sq[j]);
    }
    // Bisection on the weight of the dominant diagonal.
    double lo = 0.0, hi = 1.0;
    // A larger weight gives a larger diagonal, so convexity, once reached, is kept and halving
    // works; ten steps narrow the weight to about 0.001. A small shift is wanted because delta *
    // (x^2 - x) is negative between 0 and 1 and loosens the continuous relaxation.
    for (int step = 0; step < 10 && !st; ++step) {
      const double mid = 0.5 * (lo + hi);
      for (int32_t t = 0; t < nshift; ++t) delta[cols[t]] = mid * sdom[cols[t]] + (1.0 - mid) * snorm[cols[t]];
      QuadConstr *trial = shifted_copy(c, shift, delta, cols, nshift, true, ticks);
      if (!trial) {
        st = ZRVERR_NO_MEMORY;
        break;
      }
      int ok = 0;
      st = qc_convexity_test(env, trial, column_map, count_work, allow, &ok);
      qc_free_one(&trial, ticks);
      if (ok) hi = mid;
      else lo = mid;
    }
    if (!st) {
      // Uses hi, not the last trial: hi is either a weight that passed the test or the starting
      // weight 1 of the dominant diagonal.
      for (int32_t t = 0; t < nshift; ++t) delta[cols[t]] = hi * sdom[cols[t]] + (1.0 - hi) * snorm[cols[t]];
      best = shifted_copy(c, shift, delta, cols, nshift, !objective, ticks);
      if (!best) st = ZRVERR_NO_MEMORY;
    }
    if (!st && objective) {
      // old diagonal - delta per shifted column, as a linear objective term
      // in the problem's own sense.
      for (int32_t t = 0; t < nshift; ++t) set->obj_adjust[cols[t]] -= delta[cols[t]] * sense;
      for (int64_t t = 0; t < c->quad_count; ++t)
        if (c->quad_row[t] == c->quad_col[t] && shift[c->quad_col[t]])
          set->obj_adjust[c->quad_col[t]] += c->quad_val[t] * sense;
    }
  }
  mem_free(&shift);
  mem_free(&sum_abs);
  mem_free(&sum_sq);
  mem_free(&jmax);
  mem_free(&delta);
  mem_free(&sdom);
  mem_free(&snorm);
  mem_free(&cols);
  if (st) {
    qc_free_one(&best, ticks);
    return st;
  }
  // The old item is released only after the replacement is complete, so a failure above leaves the
  // set as it was.
  qc_free_one(&set->items[k], ticks);
  set->items[k] = best;
  *changed = 1;
  return 0;
}
