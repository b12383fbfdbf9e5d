// Minimum-activity propagation of separable quadratic constraints.
#include "mip/prop/propquad.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "mip/ext/cone_data.h"

namespace {

// Tightens column bounds from a sum of quadratic and linear terms that may not exceed a right-hand
// side, for constraints and for the objective cutoff. Both entry points first sum the terms'
// minima over the box; what the right-hand side leaves above that sum is the slack. A second pass
// lets one term at a time rise by the whole slack and turns this into bounds on its column,
// written straight into the box. The slack is not recomputed meanwhile: tightening can only raise
// the other minima, so the old value remains a valid, looser limit.
constexpr double kInfBound = 1e20;
constexpr double kHuge = std::numeric_limits<double>::infinity();

// Because of the factor 0.5, a caller holding s x^2 passes q = 2 s: 3 x^2 at x = 2 is q = 6 and
// gives 12.
double term_value(double q, double c, double x) { return 0.5 * q * x * x + c * x; }

// With a positive step the column takes the values offset + step * k for integer k.
bool lattice(const QuadPropBox *box, int32_t col, double *step, double *offset) {
  if (!box->step || !(box->step[col] > 0)) return false;
  *step = box->step[col];
  *offset = box->offset ? box->offset[col] : 0.0;
  return true;
}

// The bound is stored before the callback runs; the callback's last argument is 0 for a lower
// bound and 1 for an upper one.
void set_lower(QuadPropBox *box, int32_t col, double v) {
  box->lb[col] = v;
  ++box->tightenings;
  if (box->changed) box->changed(box->context, col, 0);
}

void set_upper(QuadPropBox *box, int32_t col, double v) {
  box->ub[col] = v;
  ++box->tightenings;
  if (box->changed) box->changed(box->context, col, 1);
}

// The minimum of the linear terms k in [b, e) that take part (use(k)); an
// infinite one is counted instead of added, counting stopping at two.
struct LinearMin {
  double sum = 0.0;
  int32_t infinite = 0;
  int64_t open = -1;  // the infinite term when there is one
};

// 2x - 3y with x in [1, 4] and y in [0, 5] gives 2 - 15 = -13. After the early stop the sum is
// partial and must not be used.
template <class Use>
LinearMin linear_min(const QuadPropBox *box, const int32_t *cols, const double *coef, int64_t b, int64_t e,
                     Use use) {
  LinearMin r;
  for (int64_t k = b; k < e; ++k) {
    if (!use(k)) continue;
    const int32_t j = cols[k];
    const double a = coef[k];
    const double bound = a >= 0 ? box->lb[j] : box->ub[j];
    if (a != 0.0 && (bound <= -kInfBound || bound >= kInfBound)) {
      r.open = k;
      if (++r.infinite >= 2) break;
      continue;
    }
    r.sum += a * bound;
  }
  return r;
}

// The end common to a constraint and the cutoff once the quadratic terms'
// minima are summed: one infinite linear term takes its bound from the
// slack; none and a negative slack beyond the tolerance is infeasible
// (1); otherwise 0, the quadratic and linear terms left to the caller
// (*go true).
int linear_end(QuadPropBox *box, const int32_t *cols, const double *coef, const LinearMin &lin, double slack,
               bool *go) {
  *go = false;
  // With two infinite terms, each term still has an unbounded one beside it, so no column can be
  // limited.
  if (lin.infinite >= 2) return 0;
  if (lin.infinite == 1) {
    if (std::fabs(coef[lin.open]) > box->tol) prop_linear_term(box, cols[lin.open], coef[lin.open], slack);
    return 0;
  }
  // A slack between -1000 tol and 0 goes on to the tightening, so the term functions must cope
  // with slightly negative values.
  if (slack < -1000 * box->tol) return 1;
  *go = true;
  return 0;
}

}  // namespace

// The record borrows the cone data's arrays and must not outlive them.
QuadPropRecord quad_prop_record_of_cones(const MipConeData *data) {
  QuadPropRecord r;
  if (!data || data->cone_count == 0) return r;
  r.count = data->cone_count;
  r.square_begin = data->quad_begin.data();
  r.square_cols = data->member.data();
  r.square_coef = data->coef.data();
  return r;
}

bool prop_quad_term_min(const QuadPropBox *box, int32_t col, double q, double c, double *min) {
  const double l = box->lb[col], u = box->ub[col];
  const bool lfin = l > -kInfBound, ufin = u < kInfBound;
  // A concave term falls without limit towards an infinite bound.
  if (q < 0 && (!lfin || !ufin)) return false;
  // A convex term is +inf at an infinite bound; a linear one runs to -inf
  // in the direction its coefficient falls.
  auto at = [&](double x, bool finite, int side) {
    if (finite) return term_value(q, c, x);
    if (q > 0) return kHuge;
    return c * side > 0 ? kHuge : (c == 0 ? 0.0 : -kHuge);
  };
  const double fl = at(l, lfin, -1), fu = at(u, ufin, 1);
  double best = fu < fl ? fu : fl;
  if (q > 0) {
    // The vertex matters only strictly inside the box; otherwise an end is the minimum. For q = 2,
    // c = -6 on [0, 10] it is x = 3 with value -9; on a lattice of step 2 the neighbours 2 and 4
    // both give -8.
    const double v = -c / q;
    if (v > l && v < u) {
      double lo = v, hi = v, step = 0, offset = 0;
      if (lattice(box, col, &step, &offset) && std::fabs(v) < kInfBound) {
        lo = offset + step * std::floor((v - offset) / step);
        hi = offset + step * std::ceil((v - offset) / step);
      }
      // Rounding can leave the box: on [2.5, 10] with step 1, v = 2.7 rounds down to 2.
      lo = std::max(lo, l);
      hi = std::min(hi, u);
      const double flo = term_value(q, c, lo), fhi = term_value(q, c, hi);
      best = fhi < flo ? fhi : flo;
    }
  }
  if (best == -kHuge) return false;
  *min = best;
  return true;
}

// Completing the square in 0.5 q x^2 + c x <= m + slack gives (x - centre)^2 <= D for q > 0 and >=
// D for q < 0. For x^2 + y^2 <= 25 with x in [-10, 10] and y in [3, 10], the slack is 16, so x
// gets D = 16 and the range [-4, 4].
int prop_quad_term(QuadPropBox *box, int32_t col, double q, double c, double slack) {
  // Flat terms still count in the minima; they are only not tightened, since the formulas divide
  // by q.
  if (std::fabs(q) < 1e-6) return 0;
  double m = 0.0;
  if (!prop_quad_term_min(box, col, q, c, &m)) return 0;
  const double l = box->lb[col], u = box->ub[col];
  const double centre = -c / q;
  const double D = c * c / (q * q) + 2 * (m + slack) / q;
  // A square cannot lie below a negative D, which is infeasible, but it exceeds one everywhere, so
  // a concave term then says nothing.
  if (D < -box->tol) return q > 0 ? 1 : 0;
  const double w = D <= 1e-10 ? 0.0 : std::sqrt(D);
  double lo = centre - w, hi = centre + w;
  // Gains of up to 1% of the box width are ignored, which keeps repeated propagation from
  // creeping.
  const double E = 0.01 * (u - l);
  double step = 0, offset = 0;
  const bool grid = lattice(box, col, &step, &offset);
  if (q > 0) {
    // The column stays within [lo, hi].
    lo -= 1e-6;
    hi += 1e-6;
    if (grid) {
      // Rounds inward to the lattice, with 1e-5 of a step forgiven: at step 1, hi = 3.999995
      // becomes 4, not 3.
      if (std::fabs(lo) < kInfBound) lo = offset + step * std::ceil((lo - offset) / step - 1e-5);
      if (std::fabs(hi) < kInfBound) hi = offset + step * std::floor((hi - offset) / step + 1e-5);
    }
    if (lo - l > E) {
      const double v = std::min(u, lo);
      if (v > l + 1e-10) set_lower(box, col, v);
    }
    if (u - hi > E) {
      // Reads the box again because the lower bound may just have been raised.
      const double v = std::max(box->lb[col], hi);
      if (v < u - 1e-10) set_upper(box, col, v);
    }
    return box->lb[col] > box->ub[col] + box->tol ? 1 : 0;
  }
  // A concave term: the column stays outside (lo, hi).
  double a = lo + 1e-6, b = hi - 1e-6;
  if (grid) {
    if (std::fabs(a) < kInfBound) a = offset + step * std::floor((a - offset) / step + 1e-5);
    if (std::fabs(b) < kInfBound) b = offset + step * std::ceil((b - offset) / step - 1e-5);
  }
  // The lower bound may move to b only when the left branch x <= a misses the box. For -x^2 <= -9
  // on [-2, 10], a is about -3 and b about 3, so the lower bound rises to about 3.
  if (a < l - 1e-10 && b - l > E) {
    const double v = std::min(u, b);
    if (v > l + 1e-10) set_lower(box, col, v);
  }
  // The right branch is still reachable, so the upper bound must stay.
  if (b <= u + 1e-10) return 0;
  if (u - a > E) {
    const double v = std::max(box->lb[col], a);
    if (v < u - 1e-10) set_upper(box, col, v);
  }
  return 0;
}

// For a > 0 the column may rise slack / a above its lower bound; for a < 0 it may fall that far
// below its upper one. For -2x <= -6 on [0, 10] the slack is 14 and the new lower bound 10 - 7 =
// 3.
void prop_linear_term(QuadPropBox *box, int32_t col, double a, double slack) {
  if (a == 0.0) return;
  const double l = box->lb[col], u = box->ub[col];
  const double d = slack / a, E = 0.01 * (u - l);
  double step = 0, offset = 0;
  const bool grid = lattice(box, col, &step, &offset);
  if (a > 0) {
    const bool lfin = l > -kInfBound;
    // An infinite lower bound was left out of the sum, so the slack then limits a x itself.
    double v = lfin ? l + d : d;
    if (grid && std::fabs(v) < kInfBound) v = offset + step * std::floor((v - offset) / step + 1e-5);
    const bool enough = lfin ? u - v > E : (u - v > (std::fabs(v) + 1) * 1e-10 && v <= 1e10);
    if (!enough) return;
    // A slightly negative slack would otherwise put the upper bound below the lower one.
    v = std::max(l, v);
    if (v < u - 1e-10) set_upper(box, col, v);
    return;
  }
  const bool ufin = u < kInfBound;
  double v = ufin ? u + d : d;
  if (grid && std::fabs(v) < kInfBound) v = offset + step * std::ceil((v - offset) / step - 1e-5);
  const bool enough = ufin ? v - l > E : (v - l > (std::fabs(v) + 1) * 1e-10 && v >= -1e10);
  if (!enough) return;
  v = std::min(u, v);
  if (v > l + 1e-10) set_lower(box, col, v);
}

int prop_quad_constraint(const QuadPropRecord *rec, int32_t r, QuadPropBox *box, int64_t *work) {
  if (!rec || r < 0 || r >= rec->count) return 0;
  const int64_t sb = rec->square_begin[r], se = rec->square_begin[r + 1];
  const bool has_mixed = rec->mixed_begin != nullptr;
  const bool has_lin = rec->lin_begin != nullptr;
  const int64_t mb = has_mixed ? rec->mixed_begin[r] : 0, me = has_mixed ? rec->mixed_begin[r + 1] : 0;
  const int64_t lb = has_lin ? rec->lin_begin[r] : 0, le = has_lin ? rec->lin_begin[r + 1] : 0;
  if (work) *work += (se - sb) + (me - mb) + (le - lb);
  double sum = 0.0, m = 0.0;
  for (int64_t k = sb; k < se; ++k) {
    if (!prop_quad_term_min(box, rec->square_cols[k], 2 * rec->square_coef[k], 0.0, &m)) return 0;
    sum += m;
  }
  for (int64_t k = mb; k < me; ++k) {
    if (!prop_quad_term_min(box, rec->mixed_cols[k], 2 * rec->mixed_sq_coef[k], rec->mixed_lin_coef[k], &m)) return 0;
    sum += m;
  }
  const LinearMin lin = linear_min(box, rec->lin_cols, rec->lin_coef, lb, le, [](int64_t) { return true; });
  // Without linear arrays the right-hand side is taken as 0.
  const bool reads_rhs = has_lin && rec->rhs && (me > mb || le > lb);
  const double slack = (reads_rhs ? rec->rhs[r] : 0.0) - sum - lin.sum;
  bool go = false;
  if (linear_end(box, rec->lin_cols, rec->lin_coef, lin, slack, &go)) return 1;
  if (!go) return 0;
  for (int64_t k = sb; k < se; ++k)
    if (prop_quad_term(box, rec->square_cols[k], 2 * rec->square_coef[k], 0.0, slack)) return 1;
  for (int64_t k = mb; k < me; ++k)
    if (prop_quad_term(box, rec->mixed_cols[k], 2 * rec->mixed_sq_coef[k], rec->mixed_lin_coef[k], slack)) return 1;
  for (int64_t k = lb; k < le; ++k) prop_linear_term(box, rec->lin_cols[k], rec->lin_coef[k], slack);
  return 0;
}

int prop_objective_cutoff(const QuadPropObjective *obj, QuadPropBox *box, double rhs, int64_t *work) {
  if (!obj) return 0;
  const double sense = obj->sense < 0 ? -1.0 : 1.0;
  const bool quad = obj->separable && obj->diag && obj->quad_count > 0;
  // A column's term is quadratic when its coefficient is negative or at
  // least 1e-6; a tinier convex one is dropped, which only relaxes the
  // cutoff, and the column counts as linear.
  auto q_of = [&](int32_t j) { return quad ? obj->diag[j] * sense : 0.0; };
  // Tiny concave terms must stay in, since dropping one would overstate the minimum.
  auto is_quad = [](double q) { return q < 0 || q >= 1e-6; };
  if (work) *work += (quad ? obj->quad_count : 0) + obj->entries;
  double sum = 0.0, m = 0.0;
  for (int32_t k = 0; quad && k < obj->quad_count; ++k) {
    const int32_t j = obj->quad_cols[k];
    const double q = q_of(j);
    if (!is_quad(q)) continue;
    if (!prop_quad_term_min(box, j, q, obj->dense[j] * sense, &m)) return 0;
    sum += m;
  }
  // A quadratic column's linear part is already in its quadratic term, so it is skipped here to
  // avoid counting it twice.
  auto linear = [&](int64_t k) { return !is_quad(q_of(obj->cols[k])); };
  const LinearMin lin = linear_min(box, obj->cols, obj->coef, 0, obj->entries, linear);
  const double slack = rhs - sum - lin.sum;
  bool go = false;
  if (linear_end(box, obj->cols, obj->coef, lin, slack, &go)) return 1;
  if (!go) return 0;
  for (int32_t k = 0; quad && k < obj->quad_count; ++k) {
    const int32_t j = obj->quad_cols[k];
    const double q = q_of(j);
    if (is_quad(q) && prop_quad_term(box, j, q, obj->dense[j] * sense, slack)) return 1;
  }
  for (int32_t k = 0; k < obj->entries; ++k)
    if (linear(k)) prop_linear_term(box, obj->cols[k], obj->coef[k], slack);
  return 0;
}
