// The quadratic-constraint handler of the bound propagation engine: for each
// variable of a constraint sum a_j x_j + sum q_t x_i x_j <= B whose quadratic
// coefficients are all nonnegative, the terms in that variable are isolated,
// the rest of the constraint is bounded from below over the current bounds,
// and the one-variable quadratic (or linear) inequality left is solved.
#include <cmath>

#include "model/qcdata.h"
#include "presolve/propagation/propagation_engine.h"
#include "runtime/errors.h"

namespace {

constexpr double kInf = BNDPROP_INF;
constexpr double kUp = BNDPROP_UP;
constexpr double kDown = BNDPROP_DOWN;
// Stored in k_inf when a quadratic term is unbounded below. It is far from the values 0 and 1 that
// permit a derivation, so no member gets a bound.
constexpr int32_t kUnbounded = 2100000000;

// One handler per quadratic constraint: its members are its distinct
// columns, those of the linear part first.
struct PropQuad {
  // Must stay the first member, since the handler functions cast a PropHandler pointer to
  // PropQuad.
  PropHandler head;
  int32_t member_count;
  int32_t index;  // the constraint in the problem's quadratic-constraint data
  PropGenEntry *entries;
};

// The six per-column arrays of the workspace.
struct QuadWork {
  // All six are indexed by column, not by member. lin and diag hold the coefficients of x and x*x,
  // lin_min and quad_min the least values of the terms containing the column. cross_min and
  // cross_max bound the sum of q times the other variable over its cross terms.
  double *lin, *diag, *lin_min, *quad_min, *cross_min, *cross_max;
  QuadWork(double *w, int32_t n)
      : lin(w), diag(w + n), lin_min(w + 2 * static_cast<int64_t>(n)), quad_min(w + 3 * static_cast<int64_t>(n)),
        cross_min(w + 4 * static_cast<int64_t>(n)), cross_max(w + 5 * static_cast<int64_t>(n)) {}
  // The workspace is shared between calls and is expected to be zero on entry. Each call therefore
  // resets exactly the columns it used, which costs far less than wiping six full arrays.
  void clear(int64_t j) { lin[j] = diag[j] = lin_min[j] = quad_min[j] = cross_min[j] = cross_max[j] = 0.0; }
};

bool lo_inf(double l) { return bndprop_lower_infinite(l); }
bool up_inf(double u) { return bndprop_upper_infinite(u); }

// A bound moved outwards by the rounding factor.
double out_upper(double u) { return u * (u > 0 ? kUp : kDown); }
double out_lower(double l) { return l * (l > 0 ? kDown : kUp); }

// Adds q times a bound to an infinite-aware sum.
void add_sum(double *sum, double term, bool infinite, double sign_if_infinite) {
  // Once infinite, a sum stays infinite, so a later finite term cannot disturb it. cross_max
  // receives only +infinity and cross_min only -infinity, so opposite infinities never meet in one
  // sum.
  if (std::fabs(*sum) >= kInf) return;
  *sum = infinite ? sign_if_infinite * kInf : *sum + term;
}

// Smallest value of x*y over [xl, xu] x [yl, yu] (outward-rounded bounds),
// -1e20 when it is unbounded below; 0 * infinity counts as 0.
double product_min(double xl, double xu, double yl, double yu) {
  auto prod = [](double a, double b) -> double {
    if (a == 0.0 || b == 0.0) return 0.0;
    const bool inf = std::fabs(a) >= kInf || std::fabs(b) >= kInf;
    if (inf) return (a > 0) == (b > 0) ? kInf : -kInf;
    return a * b;
  };
  // A product of two variables takes its minimum over a box at a corner, so four products are
  // enough. For [-2, 3] x [1, 4] they are -2, -8, 3 and 12, and the result is -8.
  double m = prod(xl, yl);
  m = std::fmin(m, prod(xl, yu));
  m = std::fmin(m, prod(xu, yl));
  m = std::fmin(m, prod(xu, yu));
  return m;
}

double bound_value(double v, bool infinite, double sign) { return infinite ? sign * kInf : v; }

void offer_upper(BoundPropagator *bp, int32_t j, double v, const double *upper) {
  if (v < upper[j]) bndprop_tighten_upper(bp, j, v);
}
void offer_lower(BoundPropagator *bp, int32_t j, double v, const double *lower) {
  if (v > lower[j]) bndprop_tighten_lower(bp, j, v);
}

void quad_link(PropHandler *h, BoundPropagator *bp, TickCounter *ticks) {
  PropQuad *q = reinterpret_cast<PropQuad *>(h);
  for (int32_t k = 0; k < q->member_count; ++k)
    bndprop_link_entry(bp, static_cast<int32_t>(q->entries[k].col), &q->entries[k].link);
  tick_add(ticks, static_cast<uint64_t>(q->member_count) + 1);
}

// This handler keeps no activity between calls. Everything is rebuilt from the current bounds in
// each propagation, so there is nothing to initialise and no bound callback to register.
int quad_nop(PropHandler *, BoundPropagator *, TickCounter *) { return 0; }

int quad_propagate(PropHandler *h, BoundPropagator *bp, int64_t, TickCounter *ticks) {
  PropQuad *q = reinterpret_cast<PropQuad *>(h);
  const QuadConstrData *d = lp_qc_data(bp->problem);
  // The constraint is looked up again by index on each call, and an index beyond the present data
  // is skipped.
  if (!d || q->index >= d->count) return 0;
  const QuadConstr *c = d->constraints[q->index];
  bndprop_quad_propagate_data(bp, q->member_count, q->entries, c->sense, c->lin_count, c->lin_ind, c->rhs,
                              c->lin_val, c->quad_count, c->quad_row, c->quad_col, c->quad_val, bp->lower, bp->upper,
                              ticks);
  return 0;
}

const PropHandlerOps kQuadOps = {quad_link, quad_nop, nullptr, nullptr, quad_propagate};

}  // namespace

// Every column of the linear and quadratic parts must appear among the members, because only
// member columns are cleared afterwards. A column left out would carry its values into the next
// constraint. Improvements are judged against the lower and upper passed in, but are applied to
// bp.
void bndprop_quad_propagate_data(BoundPropagator *bp, int32_t member_count, const PropGenEntry *members, char sense,
                                 int32_t lin_count, const int32_t *lin_ind, double rhs, const double *lin_val,
                                 int64_t quad_count, const int32_t *quad_row, const int32_t *quad_col,
                                 const double *quad_val, const double *lower, const double *upper,
                                 TickCounter *ticks) {
  if (member_count <= 0) return;
  int st = 0;
  double *ws = bndprop_quad_workspace(bp, &st);
  if (!ws) return;
  // The distance between the six arrays inside the workspace block.
  const int32_t n = bp->problem && bp->problem->data ? bp->problem->data->ncols : bp->column_count;
  QuadWork w(ws, n);
  auto clear_all = [&] {
    for (int32_t k = 0; k < member_count; ++k) w.clear(members[k].col);
  };
  // Any sense but 'L' is negated into <= form. -x*x >= -4 becomes x*x <= 4 and can be used, while
  // x*x >= 4 becomes -x*x <= -4 and is dropped by the sign test below.
  const double s = sense == 'L' ? 1.0 : -1.0;
  const double B = s * rhs;
  // S collects the least values of the finite terms, rounded downwards. k_inf counts the linear
  // terms whose least value is infinite.
  double S = 0.0;
  int32_t k_inf = 0;
  // 1. Linear terms.
  for (int32_t t = 0; t < lin_count; ++t) {
    const int32_t j = lin_ind[t];
    const double a = s * lin_val[t];
    w.lin[j] = a;
    if (a > 0) {
      const double l = lower[j];
      if (lo_inf(l)) {
        // Here kInf is a mark, not a value. It tells step 3 that this column owns an infinite term
        // and that nothing was added to S for it.
        w.lin_min[j] = kInf;
        ++k_inf;
      } else {
        w.lin_min[j] = a * l;
        S += a * l * (l >= 0 ? kDown : kUp);
      }
    } else if (a < 0) {
      const double u = upper[j];
      if (up_inf(u)) {
        w.lin_min[j] = kInf;
        ++k_inf;
      } else {
        w.lin_min[j] = a * u;
        S += a * u * (u > 0 ? kUp : kDown);
      }
    }
  }
  // 2. Quadratic terms; a negative coefficient leaves the constraint alone.
  for (int64_t t = 0; t < quad_count; ++t) {
    const double qv = s * quad_val[t];
    if (qv < 0) {
      // The linear pass has already written to the workspace, so it must be cleared before leaving
      // early.
      clear_all();
      tick_add(ticks, static_cast<uint64_t>(lin_count + t + member_count));
      return;
    }
  }
  for (int64_t t = 0; t < quad_count && k_inf < kUnbounded; ++t) {
    const int32_t i = quad_row[t], j = quad_col[t];
    const double qv = s * quad_val[t];
    const double li = lower[i], ui = upper[i], lj = lower[j], uj = upper[j];
    if (i == j) {
      w.diag[j] = qv;
      // The least value of a square is at the bound nearest to zero, or is 0 when the interval
      // contains zero. With q = 3, [2, 5] gives 12 and [-1, 4] gives 0.
      const double m = lj > 0 ? qv * lj * lj : uj < 0 ? qv * uj * uj : 0.0;
      w.quad_min[j] += m;
      S += m * kDown;
      continue;
    }
    // The sums of the cross coefficients that multiply each variable.
    const bool ui_inf = up_inf(ui), uj_inf = up_inf(uj), li_inf = lo_inf(li), lj_inf = lo_inf(lj);
    if (qv > 0) {
      // Seen from x_j, the term adds q * x_i to its coefficient, so the bounds of x_i feed the
      // sums of j and the other way round.
      add_sum(&w.cross_max[j], qv * out_upper(ui), ui_inf, 1.0);
      add_sum(&w.cross_max[i], qv * out_upper(uj), uj_inf, 1.0);
      add_sum(&w.cross_min[j], qv * out_lower(li), li_inf, -1.0);
      add_sum(&w.cross_min[i], qv * out_lower(lj), lj_inf, -1.0);
    }
    // The term's own minimum over the box of its two variables; the minima
    // of earlier terms of the same variables are not part of it.
    const double m =
        qv * product_min(bound_value(out_lower(li), li_inf, -1.0), bound_value(out_upper(ui), ui_inf, 1.0),
                         bound_value(out_lower(lj), lj_inf, -1.0), bound_value(out_upper(uj), uj_inf, 1.0));
    if (m <= -kInf) {
      w.quad_min[i] = w.quad_min[j] = -kInf;
      // Switches off every derivation, but step 3 still runs, because it also clears the
      // workspace.
      k_inf = kUnbounded;
      break;
    }
    // The term contains both variables, so its minimum is noted for each, letting step 3 take it
    // out for either one. S receives it only once.
    w.quad_min[i] += m;
    w.quad_min[j] += m;
    S += m * (m >= 0 ? kDown : kUp);
  }
  // 3. Bounds, member by member.
  bool infeasible = false;
  for (int32_t k = 0; k < member_count; ++k) {
    const int32_t p = static_cast<int32_t>(members[k].col);
    // A bound needs a finite rest. That holds if no term is infinite, or if the single infinite
    // term is the linear term of p itself.
    const bool derive = !infeasible && (k_inf == 0 || (k_inf == 1 && w.lin_min[p] == kInf));
    if (derive) {
      // R is what the rest of the constraint leaves for the terms in p, whose own minima are put
      // back. For x*x + y <= 10 with y in [1, 5] and x in [-9, 9], S is 1. R is then 9 for x,
      // giving |x| <= 3, and 10 for y.
      const double R = B - S + w.quad_min[p] + (w.lin_min[p] < kInf ? w.lin_min[p] : 0.0);
      const double dd = w.diag[p], a = w.lin[p], cmin = w.cross_min[p], cmax = w.cross_max[p];
      const double l = lower[p], u = upper[p];
      bool have_up = false, have_lo = false;
      double up = 0, lo = 0;
      if (dd == 0) {
        // Without a square the inequality is c * x <= R, with c anywhere in [a + cmin, a + cmax].
        // A bound exists only if c keeps one sign, and the weakest case over c is taken. For c in
        // [2, 3], R = 6 gives x <= 3 (c = 2) and R = -6 gives x <= -2 (c = 3).
        if (a + cmin > 1e-10) {
          up = R > 0 ? R / (a + cmin) : R / (a + cmax);
          have_up = true;
        } else if (a + cmax < -1e-10) {
          // With c negative the division turns the inequality round, giving a lower bound. The
          // weakest one comes from the c nearest zero if R > 0, otherwise from the c farthest from
          // zero.
          lo = R > 0 ? R / (a + cmax) : R / (a + cmin);
          have_lo = true;
        }
      } else if (cmin == 0 && cmax == 0) {
        if (a == 0) {
          if (R >= 0) {
            up = std::sqrt(R / dd);
            lo = -up;
            have_up = have_lo = true;
          } else {
            infeasible = true;
          }
        } else {
          // The feasible x lie between the two roots of dd*x*x + a*x = R. For x*x + 2x <= 8, D is
          // 36 and the roots are -4 and 2. A negative D means that even the lowest point of the
          // parabola lies above R.
          const double D = a * a + 4 * dd * R;
          if (D < 0) {
            infeasible = true;
          } else {
            up = (std::sqrt(D) - a) / (2 * dd);
            lo = -(a + std::sqrt(D)) / (2 * dd);
            have_up = have_lo = true;
          }
        }
      } else {
        const bool cmin_fin = std::fabs(cmin) < kInf, cmax_fin = std::fabs(cmax) < kInf;
        double bm = 0, bp_ = 0, D = 0;
        bool use = false;
        // The linear coefficient now varies in [a + cmin, a + cmax]. For x >= 0 the smallest
        // coefficient gives the weakest inequality, and for x <= 0 the largest does, so each
        // branch needs only its own end to be finite.
        if (l >= 0 && cmin_fin) {
          bm = bp_ = a + cmin;
          D = 4 * dd * R + bm * bm;
          use = true;
        } else if (u > 0) {
          if (cmin_fin && cmax_fin) {
            bm = a + cmin;
            bp_ = a + cmax;
            // If x can take both signs, the upper root uses the smallest coefficient and the lower
            // root the largest. Both share the larger discriminant, which can only widen the
            // interval. With dd = 1, R = 8 and coefficients in [-1, 2], D is 36 and x lies in [-4,
            // 3.5].
            const double big = std::fmax(std::fabs(bm), std::fabs(bp_));
            D = 4 * dd * R + big * big;
            use = true;
          }
        } else if (cmax_fin) {
          bm = bp_ = a + cmax;
          D = 4 * dd * R + bm * bm;
          use = true;
        }
        if (use) {
          if (D < 0) {
            infeasible = true;
          } else {
            up = (std::sqrt(D) - bm) / (2 * dd);
            lo = -(bp_ + std::sqrt(D)) / (2 * dd);
            have_up = have_lo = true;
          }
        }
      }
      // S and the cross sums date from before the first offer and are not updated in this loop.
      // Bounds derived from them remain valid for later members, only possibly weaker.
      if (have_up) offer_upper(bp, p, up, upper);
      if (have_lo) offer_lower(bp, p, lo, lower);
    }
    w.clear(p);
  }
  // 4. A proved infeasibility: the last member's bounds are made to cross.
  if (infeasible) {
    // The function returns nothing, so infeasibility is passed on through the bounds. A lower
    // bound of 2 gets an upper bound of 1, and a free column gets the pair 1 and -1.
    const int32_t p = static_cast<int32_t>(members[member_count - 1].col);
    if (!lo_inf(lower[p])) {
      bndprop_tighten_upper(bp, p, lower[p] - 1.0);
    } else if (up_inf(upper[p])) {
      bndprop_tighten_upper(bp, p, -1.0);
      bndprop_tighten_lower(bp, p, 1.0);
    } else {
      bndprop_tighten_lower(bp, p, upper[p] + 1.0);
    }
  }
  tick_add(ticks, static_cast<uint64_t>(lin_count + 2 * quad_count + member_count) + 1);
}

int bndprop_add_quad_constraints(BoundPropagator *bp, Problem *lp, TickCounter *ticks) {
  const QuadConstrData *d = lp_qc_data(lp);
  if (!d || d->count <= 0) return 0;
  if (bp->handler_count + d->count > bp->handler_capacity) return ZRVERR_NO_MEMORY;
  int st = 0;
  // The workspace is obtained here so that a lack of memory is returned as a status. The
  // propagation itself can only return silently without it.
  if (!bndprop_quad_workspace(bp, &st)) return st;
  const int32_t n = lp->data->ncols;
  // Members: the linear columns as they are, then each quadratic column not
  // yet a member.
  uint8_t *mark = static_cast<uint8_t *>(mem_calloc(static_cast<uint64_t>(n > 0 ? n : 1), 1));
  if (!mark) return ZRVERR_NO_MEMORY;
  int64_t total = 0;
  // This pass only counts, and it must follow the same rule as the filling pass below, or the
  // entries would outgrow their block. Linear columns x, y with quadratic terms x*x and x*z make
  // three members: x, y, z.
  for (int32_t i = 0; i < d->count; ++i) {
    const QuadConstr *c = d->constraints[i];
    total += c->lin_count;
    for (int32_t t = 0; t < c->lin_count; ++t) mark[c->lin_ind[t]] = 1;
    for (int64_t t = 0; t < c->quad_count; ++t)
      for (int32_t v : {c->quad_row[t], c->quad_col[t]})
        if (!mark[v]) {
          mark[v] = 1;
          ++total;
        }
    // Marks are undone through the constraint's own terms, so the next constraint starts from
    // zeros without a pass over all n columns.
    for (int32_t t = 0; t < c->lin_count; ++t) mark[c->lin_ind[t]] = 0;
    for (int64_t t = 0; t < c->quad_count; ++t) mark[c->quad_row[t]] = mark[c->quad_col[t]] = 0;
  }
  const uint64_t head_bytes = (sizeof(PropQuad) * static_cast<uint64_t>(d->count) + 15) & ~uint64_t(15);
  auto *block = static_cast<unsigned char *>(
      bndprop_alloc_block(bp, head_bytes + sizeof(PropGenEntry) * static_cast<uint64_t>(total), &st));
  if (!block) {
    mem_free(&mark);
    return st;
  }
  auto *heads = reinterpret_cast<PropQuad *>(block);
  auto *entries = reinterpret_cast<PropGenEntry *>(block + head_bytes);
  int64_t at = 0;
  for (int32_t i = 0; i < d->count; ++i) {
    const QuadConstr *c = d->constraints[i];
    PropQuad *h = &heads[i];
    h->head.ops = &kQuadOps;
    h->head.kind = BNDPROP_KIND_QUAD;
    h->head.linked = 0;
    h->index = i;
    h->entries = entries + at;
    h->member_count = 0;
    // Taken before the append below, so that the entries carry the index of this very handler.
    const int64_t index = bp->handler_count;
    auto add = [&](int32_t col) {
      bndprop_fill_entry(&h->entries[h->member_count++], index, col);
      mark[col] = 1;
    };
    for (int32_t t = 0; t < c->lin_count; ++t) add(c->lin_ind[t]);
    for (int64_t t = 0; t < c->quad_count; ++t)
      for (int32_t v : {c->quad_row[t], c->quad_col[t]})
        if (!mark[v]) add(v);
    // The members are exactly the marked columns, so clearing them restores the array for the next
    // constraint.
    for (int32_t k = 0; k < h->member_count; ++k) mark[h->entries[k].col] = 0;
    at += h->member_count;
    bndprop_append_handler(bp, &h->head);
    quad_link(&h->head, bp, ticks);
  }
  mem_free(&mark);
  return 0;
}
