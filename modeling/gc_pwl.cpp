// Piecewise-linear functions: the record, adding and normalising the point
// list, evaluation, the check and the store's operations.
#include "modeling/gc_pwl.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "model/cache.h"
#include "model/edit.h"
#include "model/glue.h"
#include "presolve/propagation/propagation_engine.h"
#include "runtime/checks.h"
#include "runtime/params.h"

namespace {
// A point at or beyond this magnitude is the end of an unbounded ray, which is described by its
// finite neighbour and its slope.
constexpr double kInf = GC_INFINITY;
constexpr double kStepTol = 1e-10;  // x this close to a breakpoint stands on it

size_t align16(size_t b) { return (b + 15u) & ~size_t(15); }

// Appends (x, y, s) under the merge rules: a repeated point only updates
// the slope, a point on the line of the last two replaces the last, the
// middle of three points at one x is dropped (with a warning).
void add_point(Environment *env, PwlFunction *r, double x, double y, double s) {
  const int32_t m = r->point_count, last = m - 1;
  // The slope stored at a point belongs to the piece on its right, so a repeat changes what
  // follows the point and leaves the point where it is.
  if (m > 0 && x == r->xs[last] && y == r->ys[last]) {
    r->slopes[last] = s;
    return;
  }
  bool replace = false;
  // The m > 2 test keeps the first two points in place. With (0, 0), (1, 1), (2, 2), each of slope
  // 1, a new (3, 3) overwrites (2, 2), since the pieces on both sides of it have one slope.
  if (m > 2 && x > r->xs[last] && r->xs[last] > r->xs[last - 1] && r->slopes[last - 1] == r->slopes[last]) {
    replace = true;
  } else if (m >= 3 && x == r->xs[last] && x == r->xs[last - 1]) {
    msg_printf(mdl_warning(env), "Warning: ignoring isolated point in piecewise linear function\n");
    replace = true;
  }
  // At an infinite x the sign of the ray's slope decides the height: on the right the slope stored
  // with the previous point, on the left the new slope s. A flat ray keeps the y passed in and
  // leaves y_min and y_max alone.
  if (x >= kInf) {
    if (m > 0 && r->slopes[last] > 0.0) y = kInf, r->y_max = kInf;
    else if (m > 0 && r->slopes[last] < 0.0) y = -kInf, r->y_min = -kInf;
  } else if (x <= -kInf) {
    if (s > 0.0) y = -kInf, r->y_min = -kInf;
    else if (s < 0.0) y = kInf, r->y_max = kInf;
  } else {
    r->y_min = std::min(r->y_min, y);
    r->y_max = std::max(r->y_max, y);
  }
  const int32_t at = replace ? last : m;
  r->xs[at] = x;
  r->ys[at] = y;
  r->slopes[at] = s;
  // The step before a replaced point keeps its height right.
  if (replace && at > 0 && r->xs[at - 1] == x) r->slopes[at - 1] = y - r->ys[at - 1];
  // A replacement reuses the last slot, so both counts grow for a new point and stay equal.
  if (!replace) r->point_count = r->slope_count = m + 1;
}

// Builds the point list from n breakpoints X with values Y and, when given,
// the slopes S of the n + 1 pieces.
void normalize(Environment *env, PwlFunction *r, int32_t n, const double *X, const double *Y, const double *S,
               double pre, double post) {
  // The domain is the whole line unless pre is 1e20, which limits it to the span from the first to
  // the last breakpoint, clipped to +-1e20.
  double lo = -kInf, hi = kInf;
  if (pre == kInf) lo = std::max(X[0], -kInf), hi = std::min(X[n - 1], kInf);
  // The slope between breakpoints j and j + 1 (a jump's height at a step).
  auto between = [&](int32_t j) {
    // S[0] belongs to the ray left of X[0], S[j + 1] to the piece after X[j], and S[n] to the ray
    // on the right.
    if (S) return S[j + 1];
    return X[j + 1] == X[j] ? Y[j + 1] - Y[j] : (Y[j + 1] - Y[j]) / (X[j + 1] - X[j]);
  };
  auto right_of = [&](int32_t j) { return j < n - 1 ? between(j) : S ? S[n] : post; };
  auto line = [&](double x0, double y0, double s) {
    // The whole domain on the line through (x0, y0) with slope s.
    add_point(env, r, lo, lo <= -kInf ? y0 : y0 + (lo - x0) * s, s);
    add_point(env, r, hi, hi >= kInf ? y0 : y0 + (hi - x0) * s, s);
  };
  int32_t i = 0;
  while (i < n && X[i] < lo) ++i;
  // With every breakpoint left of the domain the right ray alone covers it; the next test is the
  // mirror case with the left ray.
  if (i == n) return line(X[n - 1], Y[n - 1], post);
  if (X[0] > hi) return line(X[0], Y[0], pre);
  while (i < n - 1 && X[i] == lo && X[i + 1] == lo) ++i;
  // The domain starts before the first kept breakpoint, so an end point is put at lo: on the left
  // ray when no breakpoint was skipped, otherwise on the piece that lo cuts.
  if (lo < X[i]) {
    if (i == 0 && lo <= -kInf) add_point(env, r, -kInf, pre > 0.0 ? -kInf : pre < 0.0 ? kInf : Y[0], pre);
    else if (i == 0) add_point(env, r, lo, Y[0] + (lo - X[0]) * pre, pre);
    else add_point(env, r, lo, Y[i - 1] + (lo - X[i - 1]) * between(i - 1), between(i - 1));
  }
  int32_t j = i;
  for (; j < n && X[j] <= hi; ++j) add_point(env, r, X[j], Y[j], right_of(j));
  // The last point added already stands at the right end, as in a domain limited to the
  // breakpoints, so no end point follows.
  if (hi <= X[j - 1]) return;
  // A breakpoint beyond hi remains, so the piece leading to it is cut at hi; otherwise the right
  // ray is carried to hi.
  if (j < n) {
    const double s = between(j - 1);
    add_point(env, r, hi, Y[j - 1] + (hi - X[j - 1]) * s, s);
  } else {
    add_point(env, r, hi, hi >= kInf ? Y[n - 1] : Y[n - 1] + (hi - X[n - 1]) * post, post);
  }
}

// Values at the breakpoints from the slopes and the anchor (a, b).
int slopes_to_values(int32_t n, const double *X, double *Y, const double *S, double a, double b) {
  // c is the first breakpoint right of a. The walks to both sides start at (a, b) and both use
  // S[c] for the piece that holds a. With X = {0, 2}, S = {1, 3, 5} and anchor (1, 10), c is 1:
  // the right walk gives Y[1] = 10 + 1 * 3 = 13, the left walk Y[0] = 10 - 1 * 3 = 7.
  int32_t c = 0;
  while (c < n && X[c] <= a) ++c;
  double px = a, py = b;
  for (int32_t i = c; i < n; ++i) {
    if (i == 0 || X[i] != X[i - 1]) {
      py += (X[i] - px) * S[i];
    } else {
      if (X[i] == a) return GC_PWL_ANCHOR_AT_JUMP;
      // Between two breakpoints at one x the entry of S is the height of the step, not a slope, so
      // it is added without a width.
      py += S[i];
    }
    Y[i] = py;
    px = X[i];
  }
  px = a, py = b;
  for (int32_t i = c - 1; i >= 0; --i) {
    if (i == n - 1 || X[i] != X[i + 1]) {
      py += (X[i] - px) * S[i + 1];
    } else {
      // An anchor on a step does not say which of the step's heights b is, so the values cannot be
      // determined.
      if (X[i] == a) return GC_PWL_ANCHOR_AT_JUMP;
      py -= S[i + 1];
    }
    Y[i] = py;
    px = X[i];
  }
  return 0;
}

// The chain points into the record itself, so each record needs its own: result first, then
// argument.
void pwl_link_lists(PwlFunction *r) {
  r->result.next = &r->argument;
  r->argument.next = nullptr;
  r->result.role = r->argument.role = 0;
}

int pwl_link(GcNode *node, void *data, TickCounter *, int32_t, GcColumnRefs *) {
  auto *r = static_cast<PwlFunction *>(data);
  pwl_link_lists(r);
  node->lists = &r->result;
  return 0;
}

// Unlike pwl_record_copy, which keeps the linearisation's results, this copy starts with no
// pieces, no mode and no auxiliary column, so it does not refer to columns made for the source
// record.
int pwl_copy(Environment *, const GcNode *, const void *data, void **out) {
  PwlFunction *r = nullptr;
  const int st = pwl_record_copy(static_cast<const PwlFunction *>(data), &r);
  if (r) r->piece_count = 0, r->mode = PWL_MODE_NONE, r->first_aux_column = -1;
  *out = r;
  return st;
}

// The one column of a list, or -1 when the list does not hold exactly one entry or the entry is
// negative; callers then leave the constraint out.
int32_t single(const GcIndexList *l) { return l->length == 1 && l->ind[0] >= 0 ? l->ind[0] : -1; }

// A constraint without both columns counts as satisfied, while an x outside a bounded domain
// violates it. On a step any y between the two heights passes: a step from 1 to 4 accepts y = 2.
int pwl_check(Environment *env, const void *data, const double *x) {
  const auto *r = static_cast<const PwlFunction *>(data);
  const int32_t y = single(&r->result), a = single(&r->argument);
  if (y < 0 || a < 0) return 1;
  const double eps = kParamEprhs.get(env);
  double lo = 0.0, hi = 0.0;
  if (!pwl_eval(r, x[a], eps, &lo, &hi)) return 0;
  return x[y] >= lo - eps && x[y] <= hi + eps ? 1 : 0;
}

// Bound propagation: the node is queued when the bounds of x or y change.
struct PwlPropNode {
  // Has to stay the first member: the operations receive a PropHandler pointer and cast it back to
  // the node.
  PropHandler head;
  // Borrowed from the constraint, so the record must outlive the propagator's use of the node.
  PwlFunction *record;
  // Entry 0 is for the argument x, entry 1 for the result y.
  PropGenEntry refs[2];
};

void prop_link(PropHandler *h, BoundPropagator *bp, TickCounter *) {
  auto *n = reinterpret_cast<PwlPropNode *>(h);
  for (PropGenEntry &r : n->refs) bndprop_link_entry(bp, static_cast<int32_t>(r.col), &r.link);
  h->linked = 1;
}

// Bounds relaxed outwards by a few units of the last place, so that a
// bound computed from the points never cuts off a point of f.
double relax_lower(double v) { return v - (std::fabs(v) + 1.0) * 4 * DBL_EPSILON; }
// The + 1 keeps a margin at v = 0, where a purely relative one would vanish; there the bound moves
// by about 8.9e-16.
double relax_upper(double v) { return v + (std::fabs(v) + 1.0) * 4 * DBL_EPSILON; }

// Where the piece between points a and a + 1 reaches the value t (the
// step's x at a step, the finite end on a flat ray).
double crossing(const PwlFunction *f, int32_t a, double t) {
  const double *X = f->xs, *Y = f->ys, *S = f->slopes;
  const int32_t b = a + 1;
  if (X[a] == X[b]) return X[a];
  // A ray is followed from its finite end by its slope, because the coordinates at infinity are
  // only markers. On the right ray of the absolute value, from (0, 0) with slope 1, t = 5 gives x
  // = 5.
  if (X[a] <= -kInf) return S[a] != 0.0 ? X[b] + (t - Y[b]) / S[a] : X[b];
  if (X[b] >= kInf) return S[a] != 0.0 ? X[a] + (t - Y[a]) / S[a] : X[a];
  return Y[a] == Y[b] ? X[a] : X[a] + (t - Y[a]) * (X[b] - X[a]) / (Y[b] - Y[a]);
}

// Works in both directions: the bounds of y first narrow x from the left and the right, then the
// narrowed x bounds y. For the absolute value and y <= 5, the outer points lie above 5 and the
// middle one at 0 does not, so x ends up in about [-5, 5], apart from the tolerances.
int prop_bounds(PropHandler *h, BoundPropagator *bp, int64_t, TickCounter *) {
  const auto *n = reinterpret_cast<PwlPropNode *>(h);
  const PwlFunction *f = n->record;
  const int32_t x = f->argument.ind[0], y = f->result.ind[0];
  const int32_t m = f->point_count;
  const double *X = f->xs, *Y = f->ys;
  if (m <= 0) return 0;
  // Infeasibility is passed on as crossed bounds of x, not as a status: with x in [2, 7], v is 2,
  // the lower bound is asked to become 3 and the upper 1. With no finite lower bound v is the
  // upper one, or 0 when that is infinite too.
  auto infeasible = [&]() {
    double v = bp->lower[x] > -kInf ? bp->lower[x] : bp->upper[x];
    if (v >= kInf) v = 0.0;
    bndprop_tighten_lower(bp, x, v + 1.0);
    bndprop_tighten_upper(bp, x, v - 1.0);
    return 0;
  };
  // A bounded domain bounds x.
  if (X[0] > -kInf && X[0] > bp->lower[x]) bndprop_tighten_lower(bp, x, X[0]);
  if (X[m - 1] < kInf && X[m - 1] < bp->upper[x]) bndprop_tighten_upper(bp, x, X[m - 1]);
  // The bounds of y widened by the tolerance: a bound that propagation
  // rounded onto a point's value keeps the point.
  const double tol = bp->feas_tol;
  const double ly = bp->lower[y] - tol, uy = bp->upper[y] + tol;
  if (m >= 2) {
    // x from the left: the first point at which f reaches the bound of y
    // that its first point misses; x lies beyond where that piece crosses it.
    const bool low = ly > Y[0], high = !low && uy < Y[0];
    if (low || high) {
      int32_t j = 1;
      while (j < m && (low ? Y[j] < ly : Y[j] > uy)) ++j;
      // Between its points f stays within their heights, so when all points miss the bound on the
      // same side, no x can meet it.
      if (j == m) return infeasible();
      const double lx = relax_lower(crossing(f, j - 1, low ? ly : uy));
      if (std::fabs(lx) < kInf && lx > bp->lower[x]) bndprop_tighten_lower(bp, x, lx);
    }
    // The same from the right.
    const bool low_r = ly > Y[m - 1], high_r = !low_r && uy < Y[m - 1];
    if (low_r || high_r) {
      int32_t j = m - 2;
      while (j >= 0 && (low_r ? Y[j] < ly : Y[j] > uy)) --j;
      if (j < 0) return infeasible();
      const double ux = relax_upper(crossing(f, j, low_r ? ly : uy));
      if (std::fabs(ux) < kInf && ux < bp->upper[x]) bndprop_tighten_upper(bp, x, ux);
    }
  }
  // y from x: f's range over [lx, ux].
  const double lx = bp->lower[x], ux = bp->upper[x];
  // Crossed bounds leave no interval to take a range over; y is left as it is.
  if (lx > ux) return 0;
  double lo = kInf, hi = -kInf, a = 0.0, b = 0.0;
  for (double v : {lx, ux}) {
    // An infinite bound of x takes the height of the outermost point, which is itself +-1e20 on a
    // sloped ray, so that side of y is then not tightened.
    if (std::fabs(v) >= kInf) {
      const double end = v < 0 ? Y[0] : Y[m - 1];
      lo = std::min(lo, end), hi = std::max(hi, end);
    } else if (pwl_eval(f, v, kStepTol, &a, &b)) {
      lo = std::min(lo, a), hi = std::max(hi, b);
    }
  }
  // The extremes of f lie at the interval's ends or at breakpoints inside it. For the absolute
  // value on [-3, 2] the ends give 3 and 2; the breakpoint at 0 brings the minimum down to 0, so y
  // is in [0, 3].
  for (int32_t j = 0; j < m; ++j)
    if (X[j] >= lx - kStepTol && X[j] <= ux + kStepTol) lo = std::min(lo, Y[j]), hi = std::max(hi, Y[j]);
  // If no value was found, lo is still 1e20 and hi -1e20, and neither test passes.
  if (lo > -kInf && lo < kInf && relax_lower(lo) > bp->lower[y]) bndprop_tighten_lower(bp, y, relax_lower(lo));
  if (hi < kInf && hi > -kInf && relax_upper(hi) < bp->upper[y]) bndprop_tighten_upper(bp, y, relax_upper(hi));
  return 0;
}

// The first pass is an ordinary propagation, so the constraint tightens bounds before any bound
// change queues it.
int prop_init(PropHandler *h, BoundPropagator *bp, TickCounter *ticks) { return prop_bounds(h, bp, 0, ticks); }

const PropHandlerOps kPwlPropOps = {prop_link, prop_init, nullptr, nullptr, prop_bounds};

// Only registers a propagation node; the problem and the record are not changed. The node's memory
// is taken from the propagator, and a constraint without both columns gets no node.
int pwl_presolve(Environment *, Problem *, BoundPropagator *bp, void *data) {
  auto *r = static_cast<PwlFunction *>(data);
  if (single(&r->result) < 0 || single(&r->argument) < 0) return 0;
  int st = 0;
  auto *n = static_cast<PwlPropNode *>(bndprop_alloc_block(bp, sizeof(PwlPropNode), &st));
  if (!n) return st ? st : ZRVERR_NO_MEMORY;
  n->head.ops = &kPwlPropOps;
  n->head.kind = GC_KIND_PWL;
  n->head.linked = 0;
  n->record = r;
  // Read before the append: the handler's position will be the current count, and both entries
  // must carry it.
  const int64_t index = bp->handler_count;
  bndprop_fill_entry(&n->refs[0], index, r->argument.ind[0]);
  bndprop_fill_entry(&n->refs[1], index, r->result.ind[0]);
  if ((st = bndprop_append_handler(bp, &n->head))) return st;
  prop_link(&n->head, bp, nullptr);
  return 0;
}

// Takes ownership of r. It is freed here when the store refuses it, so a caller must not touch the
// record after a failure.
int store_record(Environment *env, Problem *lp, PwlFunction *r, int32_t y, int32_t x, const char *name) {
  r->result.ind[0] = y;
  r->result.length = 1;
  r->argument.ind[0] = x;
  r->argument.length = 1;
  const int st = gc_add(env, lp, r, GC_KIND_PWL, name);
  if (st) {
    void *p = r;
    pwl_free(&p, lp_ticks(env));
  }
  return st;
}

int check_columns(Environment *env, Problem *lp, int32_t y, int32_t x) {
  const int32_t n = lp_num_cols(lp);
  int st = util_check_index_array(env, 'c', n, 1, &y);
  if (!st) st = util_check_index_array(env, 'c', n, 1, &x);
  return st;
}

bool has_nan(int32_t n, const double *v) {
  for (int32_t i = 0; i < n; ++i)
    if (std::isnan(v[i])) return true;
  return false;
}
}  // namespace

const GcHandlerTable kPwlHandlers = {
    .free = pwl_free,
    .link = pwl_link,
    .copy = pwl_copy,
    .linearize = pwl_linearize,
    .presolve = pwl_presolve,
    .check = pwl_check,
    .write_lp = nullptr,
};

// The record and its three arrays share one zeroed block, so one free releases them. Each part is
// rounded up to 16 bytes: for n = 3 an array takes 32 bytes instead of 24. n below 1 still gets
// one slot per array.
PwlFunction *pwl_record_new(int32_t n) {
  const size_t head = align16(sizeof(PwlFunction));
  const size_t arr = align16(static_cast<size_t>(n > 0 ? n : 1) * sizeof(double));
  auto *block = static_cast<char *>(mem_calloc(1, head + 3 * arr));
  if (!block) return nullptr;
  auto *r = reinterpret_cast<PwlFunction *>(block);
  r->xs = reinterpret_cast<double *>(block + head);
  r->ys = reinterpret_cast<double *>(block + head + arr);
  r->slopes = reinterpret_cast<double *>(block + head + 2 * arr);
  r->point_capacity = r->slope_capacity = n;
  // An empty range, upside down, so that the first finite point sets both limits in add_point.
  r->y_min = kInf;
  r->y_max = -kInf;
  r->first_aux_column = -1;
  if (gc_index_list_init(&r->result, 1) || gc_index_list_init(&r->argument, 1)) {
    void *p = r;
    pwl_free(&p, nullptr);
    return nullptr;
  }
  return r;
}

int pwl_record_copy(const PwlFunction *src, PwlFunction **out) {
  *out = nullptr;
  // Sized by the points in use, not by the source's capacity, so the copy has no room for further
  // points.
  PwlFunction *r = pwl_record_new(src->point_count);
  if (!r) return ZRVERR_NO_MEMORY;
  if (gc_index_list_set(&r->result, src->result.length, src->result.ind) ||
      gc_index_list_set(&r->argument, src->argument.length, src->argument.ind)) {
    void *p = r;
    pwl_free(&p, nullptr);
    return ZRVERR_NO_MEMORY;
  }
  const auto m = static_cast<size_t>(src->point_count);
  std::copy(src->xs, src->xs + m, r->xs);
  std::copy(src->ys, src->ys + m, r->ys);
  std::copy(src->slopes, src->slopes + m, r->slopes);
  // The linearisation's results are carried over together with the points; pwl_copy resets the
  // pieces, mode and auxiliary column afterwards.
  r->slopes_form = src->slopes_form;
  r->point_count = r->slope_count = src->point_count;
  r->piece_count = src->piece_count;
  r->y_min = src->y_min;
  r->y_max = src->y_max;
  r->mode = src->mode;
  r->first_aux_column = src->first_aux_column;
  r->end_left = src->end_left;
  r->end_right = src->end_right;
  r->cut_left = src->cut_left;
  r->cut_right = src->cut_right;
  *out = r;
  return 0;
}

// Accepts a null record, and clears the caller's pointer. The point arrays go with the block,
// while the two index lists are released separately first.
void pwl_free(void **data, TickCounter *) {
  auto *r = static_cast<PwlFunction *>(*data);
  if (!r) return;
  gc_index_list_free(&r->result);
  gc_index_list_free(&r->argument);
  mem_free(&r);
  *data = nullptr;
}

// Returns 1 with the range of f at v in lo and hi, equal except on a step, or 0 when f has no
// value there; lo and hi are then not written.
int pwl_eval(const PwlFunction *f, double v, double tol, double *lo, double *hi) {
  const int32_t m = f->point_count;
  const double *X = f->xs, *Y = f->ys, *S = f->slopes;
  if (m <= 0) return 0;
  // Outside a bounded domain f has no value.
  if ((X[0] > -kInf && v < X[0] - tol) || (X[m - 1] < kInf && v > X[m - 1] + tol)) return 0;
  if (m == 1) {
    *lo = *hi = Y[0];
    return 1;
  }
  // A v outside the domain by no more than tol is moved onto its end, so the search below finds a
  // piece that contains it.
  v = std::min(std::max(v, X[0]), X[m - 1]);
  int32_t a = 1;
  while (a < m - 1 && X[a] < v) ++a;
  auto range = [&](int32_t p, int32_t q) {
    *lo = std::min(Y[p], Y[q]);
    *hi = std::max(Y[p], Y[q]);
    return 1;
  };
  // a is the first point at or right of v, or the last one. If a step begins there and v is less
  // than tol before it, the answer is the whole step.
  if (a < m - 1 && X[a] == X[a + 1] && v > X[a] - tol) return range(a, a + 1);
  // Can hold only for a = 1, when the domain itself begins with a step: for a larger a the search
  // has shown X[a - 1] < v.
  if (X[a - 1] >= X[a]) return range(a - 1, a);
  double value;
  // On a ray the slope is applied from the finite end, as the height at infinity is no usable
  // number. For the absolute value at v = -3: (-3 - 0) * -1 + 0 = 3.
  if (X[a - 1] <= -kInf) value = (v - X[a]) * S[a - 1] + Y[a];
  else if (X[a] >= kInf) value = (v - X[a - 1]) * S[a - 1] + Y[a - 1];
  else value = Y[a - 1] + (v - X[a - 1]) * (Y[a] - Y[a - 1]) / (X[a] - X[a - 1]);
  *lo = *hi = value;
  return 1;
}

// The count of vals selects the form. With nvals = n they are heights, and first and second are
// the slopes left and right of the breakpoints; with nvals = n + 1 they are slopes, and (first,
// second) is a point of the function.
int gc_add_pwl(Environment *env, Problem *lp, int y, int n, const double *xbreak, int nvals, double first,
               double second, const double *vals, int x, const char *name) {
  if (!env_is_valid(env)) return ZRVERR_NO_ENVIRONMENT;
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  // Comes before the argument checks, so a call refused by them has announced the change too.
  lp_invalidate_for_change(env, lp, 11);
  if (n < 0 || nvals < 0 || (nvals != n && nvals != n + 1) || (n == 0 && nvals == 0)) return ZRVERR_BAD_ARGUMENT;
  if ((n > 0 && !xbreak) || (nvals > 0 && !vals)) return ZRVERR_NULL_POINTER;
  int st = check_columns(env, lp, y, x);
  if (st) return st;
  // Equal neighbours are allowed, as they form a step. The negated comparison also refuses a NaN
  // among two or more breakpoints, whether or not the data check is on.
  for (int32_t i = 1; i < n; ++i)
    if (!(xbreak[i] >= xbreak[i - 1])) return ZRVERR_NOT_ASCENDING;
  if (mdl_datacheck(env) && (has_nan(n, xbreak) || has_nan(nvals, vals) || std::isnan(first) || std::isnan(second)))
    return ZRVERR_NAN_ENTRY;
  // No breakpoint: the line through (first, second) with slope vals[0].
  double line_x = first, line_s[2];
  // Here nvals is 1. The line becomes one breakpoint at first with the same slope on both sides,
  // which takes the slopes form below; the anchor stands on the breakpoint, so its height is
  // second.
  if (n == 0) {
    line_s[0] = line_s[1] = vals[0];
    n = 1, nvals = 2, xbreak = &line_x, vals = line_s;
  }
  // Two more than the breakpoints, for the end points normalize may add on the left and right.
  PwlFunction *r = pwl_record_new(n + 2);
  if (!r) return ZRVERR_NO_MEMORY;
  if (nvals == n) {
    normalize(env, r, n, xbreak, vals, nullptr, first, second);
  } else {
    r->slopes_form = 1;
    std::vector<double> values;
    // A failed allocation is turned into a status, so that the record is freed below and no
    // exception leaves the call.
    try {
      values.resize(static_cast<size_t>(n));
    } catch (...) {
      st = ZRVERR_NO_MEMORY;
    }
    if (!st) st = slopes_to_values(n, xbreak, values.data(), vals, first, second);
    // The record has not been handed to store_record yet, so it is released here.
    if (st) {
      void *p = r;
      pwl_free(&p, lp_ticks(env));
      return st;
    }
    normalize(env, r, n, xbreak, values.data(), vals, vals[0], vals[nvals - 1]);
  }
  return store_record(env, lp, r, y, x, name);
}

int gc_add_abs(Environment *env, Problem *lp, int y, int x, const char *name) {
  if (!env_is_valid(env)) return ZRVERR_NO_ENVIRONMENT;
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  lp_invalidate_for_change(env, lp, 11);
  int st = check_columns(env, lp, y, x);
  if (st) return st;
  // One breakpoint and two ray ends: normalize gives (-1e20, 1e20), (0, 0) and (1e20, 1e20) with
  // slopes -1, 1 and 1.
  PwlFunction *r = pwl_record_new(3);
  if (!r) return ZRVERR_NO_MEMORY;
  r->slopes_form = 1;
  const double at = 0.0, slopes[2] = {-1.0, 1.0};
  double value = 0.0;
  // The status can be ignored: a single breakpoint has no step for the anchor to stand on.
  slopes_to_values(1, &at, &value, slopes, 0.0, 0.0);
  normalize(env, r, 1, &at, &value, slopes, slopes[0], slopes[1]);
  return store_record(env, lp, r, y, x, name);
}
