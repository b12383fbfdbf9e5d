// The linearisation of y = f(x) and its auxiliary-column rule. The
// function is first shrunk to the points the bounds of x reach; then one
// row (one piece left), two bound rows (x fixed), tangent rows (f convex or
// concave where y may move freely one way), a two-ray model (one
// breakpoint), or an ordered-set or piece-selection model. A bounded domain
// is stated as rows on x wherever the formulation does not confine x.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "mip/ext/indicators.h"
#include "model/cache.h"
#include "model/edit.h"
#include "model/glue.h"
#include "model/mipparts.h"
#include "modeling/gc_aux_rules.h"
#include "modeling/gc_linearize.h"
#include "modeling/gc_minmax.h"
#include "modeling/gc_pwl.h"
#include "runtime/params.h"

namespace {
constexpr double kInf = GC_INFINITY;
constexpr double kFixedGap = 1e-10;        // x fixed when its bounds lie this close
constexpr double kModerate = 1e8;          // an end cut at a bound up to this magnitude
constexpr double kRayWeight = 1e17;        // ordered-set weight of a ray end
constexpr double kWeightStep = 1e-6;       // ordered-set weights made strictly increasing
constexpr double kWeightMargin = 2e-10;
constexpr int32_t kIndicatorForward = 1;   // "->"

int32_t single(const GcIndexList *l) { return l->length == 1 && l->ind[0] >= 0 ? l->ind[0] : -1; }

// One row; the entries of a brace list lie contiguous, so no copy is made.
int add_row(Environment *env, Problem *lp, std::initializer_list<int32_t> ind, std::initializer_list<double> val,
            char sense, double rhs) {
  const int64_t beg = 0;
  return gc_add_rows(env, lp, 1, static_cast<int64_t>(ind.size()), &rhs, &sense, &beg, ind.begin(), val.begin(),
                     nullptr);
}

int add_row(Environment *env, Problem *lp, const std::vector<int32_t> &ind, const std::vector<double> &val, char sense,
            double rhs) {
  const int64_t beg = 0;
  return gc_add_rows(env, lp, 1, static_cast<int64_t>(ind.size()), &rhs, &sense, &beg, ind.data(), val.data(),
                     nullptr);
}

// The finite ends of a bounded domain as rows on x.
int add_domain_rows(Environment *env, Problem *lp, int32_t x, const PwlFunction *f) {
  const int32_t m = f->point_count;
  int st = 0;
  if (f->xs[0] > -kInf) st = add_row(env, lp, {x}, {1.0}, 'G', f->xs[0]);
  if (!st && f->xs[m - 1] < kInf) st = add_row(env, lp, {x}, {1.0}, 'L', f->xs[m - 1]);
  return st;
}

bool has_step(const PwlFunction *f) {
  for (int32_t j = 1; j < f->point_count; ++j)
    if (f->xs[j] == f->xs[j - 1]) return true;
  return false;
}

// The constant of the line of piece i (its left point, or its right point
// when the left one is the infinite end).
double piece_constant(const PwlFunction *f, int32_t i) {
  const double s = f->slopes[i];
  return f->xs[i] <= -kInf ? f->ys[i + 1] - f->xs[i + 1] * s : f->ys[i] - f->xs[i] * s;
}

// Point j may go from the list whose previous kept point is p: no point
// between p and j lies more than tol / 2 off the chord from p to j + 1.
int point_needed(const PwlFunction *f, int32_t j, int32_t p, double tol) {
  const double *X = f->xs, *Y = f->ys;
  const int32_t m = f->point_count;
  if (j == 0 || j == m - 1) return 1;
  if (X[j - 1] <= -kInf || X[j + 1] >= kInf || X[j] == X[j - 1] || X[j] == X[j + 1]) return 1;
  if (p < 0) return 1;
  for (int32_t i = p + 1; i <= j; ++i) {
    const double chord = (X[i] - X[j + 1]) / (X[p] - X[j + 1]) * (Y[p] - Y[j + 1]) + Y[j + 1];
    if (std::fabs(chord - Y[i]) > tol / 2) return 1;
  }
  return 0;
}

void simplify(PwlFunction *f, double tol) {
  const int32_t m = f->point_count;
  if (m < 4) return;
  int32_t kept = 2, prev = 1;
  for (int32_t j = 2; j < m; ++j) {
    if (!point_needed(f, j, prev, tol)) continue;
    f->xs[kept] = f->xs[j];
    f->ys[kept] = f->ys[j];
    f->slopes[kept] = f->slopes[j];
    const int32_t pk = kept - 1;
    if (f->xs[pk] != f->xs[kept] && f->xs[pk] > -kInf && f->xs[kept] < kInf)
      f->slopes[pk] = (f->ys[kept] - f->ys[pk]) / (f->xs[kept] - f->xs[pk]);
    prev = j;
    ++kept;
  }
  f->point_count = f->slope_count = kept;
}

// Shrinks f to the points x can reach in [lx, ux]; a step at a bound stays.
void shrink(PwlFunction *f, double lx, double ux) {
  int32_t first = 0, last = f->point_count - 1;
  const double *X = f->xs;
  while (last - first + 1 > 2 && (X[last - 1] > ux || (X[last - 1] == ux && X[last - 1] != X[last]))) --last;
  while (last - first + 1 > 2 && (lx > X[first + 1] || (lx == X[first + 1] && X[first + 1] != X[first + 2])))
    ++first;
  if (first > 0) {
    const auto n = static_cast<size_t>(last - first + 1);
    std::copy(f->xs + first, f->xs + first + n, f->xs);
    std::copy(f->ys + first, f->ys + first + n, f->ys);
    std::copy(f->slopes + first, f->slopes + first + n, f->slopes);
  }
  f->point_count = f->slope_count = last - first + 1;
}

// Envelope: tangent rows y (sense) s_i x + c_i for every piece reaching
// above lx. 0 when the shape or y's freedom does not allow it (nothing added).
int try_envelope(Environment *env, Problem *lp, PwlFunction *f, int32_t y, int32_t x, double lx, int *done) {
  *done = 0;
  if (kParamIndicatorLevel.get(env) == 0 || has_step(f)) return 0;
  const int s = gc_column_monotonicity(env, lp, y);
  if (s == 0) return 0;
  const int32_t m = f->point_count;
  for (int32_t i = 1; i + 1 < m; ++i) {
    const double a = f->slopes[i - 1], b = f->slopes[i];
    if (s == 1 ? b > a : b < a) return 0;
  }
  const char sense = s == 1 ? 'L' : 'G';
  int st = 0;
  for (int32_t i = 0; i + 1 < m && !st; ++i) {
    if (!(f->xs[i + 1] > lx)) continue;
    st = add_row(env, lp, {y, x}, {1.0, -f->slopes[i]}, sense, piece_constant(f, i));
  }
  if (!st) st = add_domain_rows(env, lp, x, f);
  if (!st) f->mode = sense, *done = 1;
  return st;
}

int add_two_rays(Environment *env, Problem *lp, PwlFunction *f, int32_t y, int32_t x, double lx, double ux,
                 bool bounded) {
  const int32_t q = f->first_aux_column, u = q, w = q + 1, z = q + 2;
  const double X1 = f->xs[1];
  const double ub[3] = {bounded ? std::max(ux - X1, 0.0) : kInf, bounded ? std::max(X1 - lx, 0.0) : kInf, 1.0};
  int st = gc_add_columns(env, lp, 3, nullptr, nullptr, ub, "CCB", nullptr);
  const double one = 1.0;
  if (!st) st = gc_add_indicator_internal(env, lp, z, 0, 1, 0.0, 'L', &u, &one, kIndicatorForward, nullptr);
  if (!st) st = gc_add_indicator_internal(env, lp, z, 1, 1, 0.0, 'L', &w, &one, kIndicatorForward, nullptr);
  if (!st) st = add_row(env, lp, {u, w, x}, {-1.0, 1.0, 1.0}, 'E', X1);
  if (!st) st = add_row(env, lp, {u, w, y}, {-f->slopes[1], f->slopes[0], 1.0}, 'E', f->ys[1]);
  if (!st) st = add_domain_rows(env, lp, x, f);
  if (!st) f->mode = PWL_MODE_TWO_RAYS;
  return st;
}

int add_ordered_sets(Environment *env, Problem *lp, PwlFunction *f, int32_t y, int32_t x, double lo, double hi) {
  const int32_t m = f->point_count, q = f->first_aux_column;
  const double *X = f->xs, *Y = f->ys, *S = f->slopes;
  int32_t R = 0, L = 0;
  if (hi < kModerate || X[m - 1] < kInf)
    R = X[m - 1] <= hi ? 1 : std::fabs((hi - X[m - 2]) * S[m - 2] + Y[m - 2]) <= kModerate ? 2 : 0;
  if (lo > -kModerate || X[0] > -kInf) L = lo <= X[0] ? 1 : std::fabs((lo - X[1]) * S[0] + Y[1]) <= kModerate ? 2 : 0;
  f->end_left = L, f->end_right = R, f->cut_left = lo, f->cut_right = hi;
  int st = gc_add_columns(env, lp, m, nullptr, nullptr, nullptr, nullptr, nullptr);
  // The ordered sets name the new columns: they must be in the model.
  if (!st) st = lp_flush_pending(env, lp);
  for (int32_t j = 1; j < m && !st; ++j) {
    if (X[j] != X[j - 1]) continue;
    const int64_t beg = 0;
    const int32_t members[2] = {q + j - 1, q + j};
    const double weights[2] = {1.0, 2.0};
    st = mipdata_add_sos(env, lp, 1, 2, "1", &beg, members, weights, nullptr);
  }
  std::vector<double> xc(X, X + m), yc(Y, Y + m);
  xc[0] = L == 2 ? lo : L == 1 ? X[0] : -1.0;
  xc[m - 1] = R == 2 ? hi : R == 1 ? X[m - 1] : 1.0;
  yc[0] = L == 2 ? (lo - X[1]) * S[0] + Y[1] : L == 1 ? Y[0] : -S[0];
  yc[m - 1] = R == 2 ? (hi - X[m - 2]) * S[m - 2] + Y[m - 2] : R == 1 ? Y[m - 1] : S[m - 1];
  std::vector<int32_t> lam(static_cast<size_t>(m));
  for (int32_t j = 0; j < m; ++j) lam[static_cast<size_t>(j)] = q + j;
  if (!st) {
    std::vector<int32_t> ind(lam);
    std::vector<double> val(xc);
    ind.push_back(x), val.push_back(-1.0);
    st = add_row(env, lp, ind, val, 'E', 0.0);
  }
  if (!st) {
    std::vector<double> wt(xc);
    for (int32_t j = 1; j < m; ++j)
      if (!(wt[j] > wt[j - 1])) wt[j] = wt[j - 1] + kWeightStep;
    wt[0] = L == 0 ? (xc[1] - kRayWeight) * 0.5 : std::min(xc[0], xc[1] - (std::fabs(xc[1]) + 1) * kWeightMargin);
    wt[m - 1] = R == 0 ? (wt[m - 2] + kRayWeight) * 0.5
                       : std::max(wt[m - 1], wt[m - 2] + (std::fabs(wt[m - 2]) + 1) * kWeightMargin);
    const int64_t beg = 0;
    st = mipdata_add_sos_internal(env, lp, 1, m, "2", &beg, lam.data(), wt.data(), nullptr);
  }
  if (!st) {
    std::vector<int32_t> ind;
    for (int32_t j = L == 0 ? 1 : 0; j < (R == 0 ? m - 1 : m); ++j) ind.push_back(q + j);
    st = add_row(env, lp, ind, std::vector<double>(ind.size(), 1.0), 'E', 1.0);
  }
  if (!st) {
    std::vector<int32_t> ind(lam);
    std::vector<double> val(yc);
    ind.push_back(y), val.push_back(-1.0);
    st = add_row(env, lp, ind, val, 'E', 0.0);
  }
  if (!st) f->mode = PWL_MODE_SOS;
  return st;
}

// The pieces of the selection model: [lo, hi] ranges with their line.
struct Piece {
  double lo, hi, c, s;
  int kind;  // 0 interval, 1 left ray, 2 right ray, 3 single point
};

// Calls fn on every piece in order.
template <class F> void for_each_piece(const PwlFunction *f, F fn) {
  const int32_t m = f->point_count;
  const double *X = f->xs, *Y = f->ys, *S = f->slopes;
  if (X[0] <= -kInf) fn(Piece{-kInf, X[1], Y[1] - X[1] * S[0], S[0], 1});
  for (int32_t j = X[0] <= -kInf ? 1 : 0; j + 1 < m; ++j) {
    if (X[j + 1] >= kInf || !(X[j] < X[j + 1])) continue;
    fn(Piece{X[j], X[j + 1], Y[j] - X[j] * S[j], S[j], 0});
  }
  if (X[m - 1] >= kInf) fn(Piece{X[m - 2], kInf, Y[m - 2] - X[m - 2] * S[m - 1], S[m - 1], 2});
  else if (m >= 2 && X[m - 1] == X[m - 2]) fn(Piece{X[m - 1], X[m - 1], Y[m - 1], 0.0, 3});
}

std::vector<Piece> pieces_of(const PwlFunction *f) {
  std::vector<Piece> p;
  for_each_piece(f, [&](const Piece &c) { p.push_back(c); });
  return p;
}

int add_pieces(Environment *env, Problem *lp, PwlFunction *f, int32_t y, int32_t x, double lx, double ux) {
  const std::vector<Piece> p = pieces_of(f);
  const auto K = static_cast<int32_t>(p.size());
  const int32_t q = f->first_aux_column;
  f->piece_count = K;
  std::vector<double> lb(2 * static_cast<size_t>(K), 0.0), ub(2 * static_cast<size_t>(K), 1.0);
  std::string types(static_cast<size_t>(K), 'B');
  types.append(static_cast<size_t>(K), 'C');
  for (int32_t k = 0; k < K; ++k) lb[K + k] = std::min(lx, 0.0), ub[K + k] = std::max(ux, 0.0);
  int st = gc_add_columns(env, lp, 2 * K, nullptr, lb.data(), ub.data(), types.data(), nullptr);
  const double one = 1.0;
  for (int32_t k = 0; k < K && !st; ++k) {
    const int32_t b = q + k, w = q + K + k;
    const Piece &c = p[static_cast<size_t>(k)];
    if (c.kind == 1 || c.kind == 2) {
      st = gc_add_indicator_internal(env, lp, b, 0, 1, c.kind == 1 ? c.hi : c.lo, c.kind == 1 ? 'L' : 'G', &w, &one,
                                     kIndicatorForward, nullptr);
      if (!st) st = gc_add_indicator_internal(env, lp, b, 1, 1, 0.0, 'E', &w, &one, kIndicatorForward, nullptr);
    } else if (c.kind == 3) {
      st = add_row(env, lp, {b, w}, {c.lo, -1.0}, 'E', 0.0);
    } else {
      st = add_row(env, lp, {b, w}, {c.lo, -1.0}, 'L', 0.0);
      if (!st) st = add_row(env, lp, {w, b}, {1.0, -c.hi}, 'L', 0.0);
    }
  }
  std::vector<int32_t> ind;
  std::vector<double> val;
  if (!st) {
    for (int32_t k = 0; k < K; ++k) ind.push_back(q + K + k), val.push_back(1.0);
    ind.push_back(x), val.push_back(-1.0);
    st = add_row(env, lp, ind, val, 'E', 0.0);
  }
  if (!st) {
    ind.clear(), val.clear();
    for (int32_t k = 0; k < K; ++k) ind.push_back(q + k), val.push_back(1.0);
    st = add_row(env, lp, ind, val, 'E', 1.0);
  }
  if (!st) {
    ind.clear(), val.clear();
    for (int32_t k = 0; k < K; ++k) {
      ind.push_back(q + k), val.push_back(p[static_cast<size_t>(k)].c);
      ind.push_back(q + K + k), val.push_back(p[static_cast<size_t>(k)].s);
    }
    ind.push_back(y), val.push_back(-1.0);
    st = add_row(env, lp, ind, val, 'E', 0.0);
  }
  if (!st) f->mode = PWL_MODE_PIECES;
  return st;
}

// ---------------------------------------------------------------------------
// The auxiliary-column rule.

bool known(const int32_t *marks, int32_t j) { return marks[j] == 1 || marks[j] == GC_AUX_FILLED; }

// At a step both values are f's: the one nearer to the current y.
double nearer(double a, double b, double y) { return std::fabs(a - y) <= std::fabs(b - y) ? a : b; }

void fill_ordered_sets(const PwlFunction *f, double v, double yv, double *x) {
  const int32_t m = f->point_count, q = f->first_aux_column;
  const double *X = f->xs, *Y = f->ys;
  for (int32_t j = 0; j < m; ++j) x[q + j] = 0.0;
  if (f->end_left == 0 && v < X[1]) {
    x[q + 1] = 1.0, x[q] = X[1] - v;
    return;
  }
  if (f->end_right == 0 && v > X[m - 2]) {
    x[q + m - 2] = 1.0, x[q + m - 1] = v - X[m - 2];
    return;
  }
  // The x of each weight, the ends cut at the bounds where the model cut them.
  auto xc = [&](int32_t j) {
    if (j == 0 && f->end_left == 2) return f->cut_left;
    if (j == m - 1 && f->end_right == 2) return f->cut_right;
    return X[j];
  };
  if (v <= xc(0)) {
    x[q] = 1.0;
    return;
  }
  int32_t j = 1;
  while (j < m - 1 && xc(j) < v) ++j;
  if (v >= xc(j) && j + 1 < m && xc(j + 1) == xc(j)) {
    x[q + (nearer(Y[j], Y[j + 1], yv) == Y[j] ? j : j + 1)] = 1.0;
    return;
  }
  if (v >= xc(j)) {
    x[q + j] = 1.0;
    return;
  }
  const double t = (xc(j) - v) / (xc(j) - xc(j - 1));
  x[q + j - 1] = t, x[q + j] = 1.0 - t;
}

void fill_pieces(const PwlFunction *f, double v, double yv, double *x) {
  const int32_t K = f->piece_count, q = f->first_aux_column;
  for (int32_t k = 0; k < 2 * K; ++k) x[q + k] = 0.0;
  if (K == 0) return;
  // The first piece reaching beyond v (the last one at most); at the end of
  // one piece and the start of the next (a step between them, or a point
  // piece), the value nearer to y decides.
  int32_t k = 0, sel = -1;
  Piece prev{};
  for_each_piece(f, [&](const Piece &c) {
    if (sel < 0 && (c.hi > v || k == K - 1)) {
      sel = k;
      if (k > 0 && prev.hi == v && nearer(prev.c + prev.s * v, c.c + c.s * v, yv) == prev.c + prev.s * v) --sel;
    }
    prev = c;
    ++k;
  });
  if (sel < 0) sel = K - 1;
  x[q + sel] = 1.0;
  x[q + K + sel] = v;
}

int pwl_aux_values(Environment *env, void *data, double *x, int32_t *marks) {
  if (!x) return 0;
  auto *f = static_cast<PwlFunction *>(data);
  const int32_t y = single(&f->result), a = single(&f->argument);
  if (y < 0 || a < 0) return 0;
  const double v = x[a];
  if (marks && !known(marks, y) && marks[y] != -1 && known(marks, a)) {
    double lo = 0.0, hi = 0.0;
    if (pwl_eval(f, v, kParamEprhs.get(env), &lo, &hi)) {
      x[y] = lo;
      gc_aux_mark_filled(marks, y);
    }
  }
  const int32_t q = f->first_aux_column;
  switch (f->mode) {
    case PWL_MODE_SOS:
      fill_ordered_sets(f, v, x[y], x);
      for (int32_t j = 0; j < f->point_count; ++j) gc_aux_mark_filled(marks, q + j);
      break;
    case PWL_MODE_TWO_RAYS:
      x[q] = std::max(v - f->xs[1], 0.0);
      x[q + 1] = std::max(f->xs[1] - v, 0.0);
      x[q + 2] = v < f->xs[1] ? 1.0 : 0.0;
      for (int32_t j = 0; j < 3; ++j) gc_aux_mark_filled(marks, q + j);
      break;
    case PWL_MODE_PIECES:
      fill_pieces(f, v, x[y], x);
      for (int32_t j = 0; j < 2 * f->piece_count; ++j) gc_aux_mark_filled(marks, q + j);
      break;
    default:
      break;
  }
  return 0;
}

int pwl_aux_adjust(Environment *env, void *data, double *x) {
  if (!x) return 0;
  auto *f = static_cast<PwlFunction *>(data);
  const int32_t y = single(&f->result), a = single(&f->argument);
  if (y < 0 || a < 0) return 0;
  if (f->mode != PWL_MODE_UPPER_ENVELOPE && f->mode != PWL_MODE_LOWER_ENVELOPE) return 0;
  double lo = 0.0, hi = 0.0;
  if (!pwl_eval(f, x[a], kParamEprhs.get(env), &lo, &hi)) return 0;
  if (f->mode == PWL_MODE_UPPER_ENVELOPE && x[y] < lo) x[y] = lo;
  if (f->mode == PWL_MODE_LOWER_ENVELOPE && x[y] > hi) x[y] = hi;
  return 0;
}

const GcAuxRuleOps kPwlRuleOps = {.fill = pwl_aux_values, .adjust = pwl_aux_adjust, .free = pwl_free};
}  // namespace

int pwl_linearize(Environment *env, Problem *lp, void *data) {
  const auto *r = static_cast<const PwlFunction *>(data);
  const int32_t y = single(&r->result), x = single(&r->argument);
  if (y < 0 || x < 0 || r->point_count <= 0) return 0;
  const LpData *d = lp->data;
  const bool bounded = kParamPreind.get(env) != 0;
  const double lx = bounded ? d->lb[x] : -kInf, ux = bounded ? d->ub[x] : kInf;
  if (bounded && ux - lx <= kFixedGap) {
    double lo = 0.0, hi = 0.0;
    // Outside the domain: the domain rows contradict the fixed x.
    if (!pwl_eval(r, lx, kFixedGap, &lo, &hi)) return add_domain_rows(env, lp, x, r);
    int st = add_row(env, lp, {y}, {1.0}, 'G', lo);
    return st ? st : add_row(env, lp, {y}, {1.0}, 'L', hi);
  }
  PwlFunction *f = nullptr;
  int st = pwl_record_copy(r, &f);
  if (st) return st;
  auto give_up = [&](int status) {
    void *p = f;
    pwl_free(&p, lp_ticks(env));
    return status;
  };
  if (f->point_count == 1) {
    st = add_row(env, lp, {x}, {1.0}, 'E', f->xs[0]);
    return give_up(st ? st : add_row(env, lp, {y}, {1.0}, 'E', f->ys[0]));
  }
  if (bounded) shrink(f, lx, ux);
  if (f->point_count == 2) {
    if (f->xs[0] == f->xs[1]) {
      st = add_row(env, lp, {x}, {1.0}, 'E', f->xs[0]);
      if (!st) st = add_row(env, lp, {y}, {1.0}, 'G', std::min(f->ys[0], f->ys[1]));
      return give_up(st ? st : add_row(env, lp, {y}, {1.0}, 'L', std::max(f->ys[0], f->ys[1])));
    }
    st = add_row(env, lp, {y, x}, {1.0, -f->slopes[0]}, 'E', piece_constant(f, 0));
    return give_up(st ? st : add_domain_rows(env, lp, x, f));
  }
  if (kParamPreind.get(env) > 0) simplify(f, kParamEprhs.get(env));
  f->mode = PWL_MODE_NONE;
  f->first_aux_column = lp_num_cols(lp);
  int done = 0;
  if ((st = try_envelope(env, lp, f, y, x, d->lb[x], &done))) return give_up(st);
  if (!done) {
    if (f->point_count == 3 && !has_step(f)) st = add_two_rays(env, lp, f, y, x, lx, ux, bounded);
    else if (kParamPwlOrderedSets.get(env) == 0) st = add_pieces(env, lp, f, y, x, lx, ux);
    else st = add_ordered_sets(env, lp, f, y, x, lx, ux);
  }
  if (st) return give_up(st);
  return gc_aux_rule_append(lp, &kPwlRuleOps, f);
}
