// Complemented mixed-integer rounding generator.
//
// From one base row  sum a_j x_j <= beta  it derives at most one cut:
//   1. columns bounded through a binary (x_j <= u_j z, nearly tight at the
//      LP point) are replaced by w = u_j z - x_j >= 0, the binary taking
//      a_j u_j;
//   2. every column is measured from a bound (y = x - lb or y = ub - x), the
//      one nearer the LP point in the ratio r; continuous columns with a
//      positive coefficient are relaxed away, the others form the
//      continuous part;
//   3. a divisor delta is searched among the coefficient magnitudes of the
//      integer columns strictly inside their bounds (each also halved,
//      quartered and divided by eight), complementing one integer column
//      when beta / delta is too nearly integral, and scored by the violation
//      of the rounded row against its norm;
//   4. with the best delta, complementing further integer columns is tried
//      one at a time and kept when it raises the score;
//   5. the MIR function F(v) = floor(v) + max(0, frac(v) - f0) / (1 - f0)
//      gives the cut over the y, which is stated over the row's columns
//      again and finished as every row generator finishes its cuts.
//
// Bounds of magnitude 1e7 or more count as infinite here. All work arrays
// come from the kernel's family of mixed-integer generators, so a call
// allocates nothing once they exist.
#include <algorithm>
#include <cmath>

#include "mip/cuts/cut_generators.h"
#include "mip/cuts/cut_kernel.h"
#include "mip/cuts/cut_row.h"

namespace {

constexpr double kInfiniteBound = 1e7;
constexpr double kZeroCoef = 1e-13;
constexpr double kInsideMargin = 1e-5;
constexpr double kSmallestDivisor = 1e-6;
constexpr double kDistinctDivisor = 1e-4;
constexpr int32_t kMaxDivisors = 100;
constexpr double kNoBoundKey = 3e20;

// How a working entry relates to its column.
enum : signed char {
  kFromLower = 1,      // y = x - lb
  kFromUpper = -1,     // y = ub - x
  kVubFromLower = 2,   // w = u z - x, y = w - lb
  kVubFromUpper = -2,  // w = u z - x, y = ub - w
};

// The working row and the lists over it, all in kernel work slots.
struct CmirWork {
  int32_t *column;     // column of each entry
  signed char *kind;   // bound kind of each entry
  double *coef;        // working coefficient (of y once bounds are substituted)
  double *value;       // working value: the LP value of x, or of w
  double *lower;       // bounds of the working variable (x, or w)
  double *upper;
  double *distance;    // LP distance of y from its bound
  int32_t *list_slot;  // position of each entry in the candidate list, or -1
  int32_t *list;       // candidate list: entries
  int32_t *order;      // sorting scratch
  int32_t *divisor;    // entries whose |coef| are the divisor candidates
  int32_t *rep;        // complementation representatives: entries
  int32_t count;
  int32_t list_count;
  int32_t divisor_count;
  int32_t rep_count;
};

inline bool bound_infinite(double lb, double ub) { return lb <= -kInfiniteBound || ub >= kInfiniteBound; }

inline double fraction(double v) { return v - std::floor(v); }

inline bool usefully_fractional(double f, double phi) { return f > phi && f < 1 - phi; }

// The MIR rounding function for right-hand-side fraction f0.
inline double mir_round(double v, double f0) {
  double k = std::floor(v);
  return k + std::max(0.0, v - k - f0) / (1 - f0);
}

inline double middle_distance(const CmirWork &w, int32_t e) {
  return std::fabs(w.lower[e] + w.upper[e] - 2 * w.value[e]);
}

// Violation of the rounded row over the candidate list at divisor delta and
// its squared norm.
void trial_score(const CmirWork &w, double beta, double delta, double continuous_part, double *violation,
                 double *norm, TickCounter *ticks) {
  double k0 = std::floor(beta / delta);
  double f0 = beta / delta - k0;
  double m = -k0 - continuous_part / (delta * (1 - f0));
  double sq = 0;
  for (int32_t p = 0; p < w.list_count; p++) {
    int32_t e = w.list[p];
    double f = mir_round(w.coef[e] / delta, f0);
    m += f * w.distance[e];
    sq += f * f;
  }
  // A division and a rounding per entry.
  tick_add(ticks, 4 * static_cast<uint64_t>(w.list_count) + 1);
  *violation = m;
  *norm = sq;
}

// The score M^2 / norm of a trial, and best * norm as the comparisons read
// it: a trial whose rounded list has no coefficient left (norm 0) is
// compared by M^2 alone and, when kept, beats every later trial but another
// of norm 0.
inline double score_of(double m, double norm) { return norm > 0 ? m * m / norm : HUGE_VAL; }
inline double scaled_best(double best, double norm) { return norm > 0 ? best * norm : 0; }

// The base row copied into the working row, columns with a
// nearly tight variable upper bound replaced through their binary. The
// link array serves as the position map of binaries in the working row
// (marks -2 - entry on columns whose link is -1), cleared before return.
void load_working_row(CmirWork *w, const CutKernelWork *kernel, const CutRow *base, const double *x, double r,
                      TickCounter *ticks) {
  const int32_t *index = cut_row_indices(base);
  const double *val = cut_row_values(base);
  int32_t nnz = cut_row_nnz(base);
  for (int32_t k = 0; k < nnz; k++) {
    int32_t j = index[k];
    w->column[k] = j;
    w->kind[k] = kFromLower;
    w->coef[k] = val[k];
    w->value[k] = x[j];
    w->lower[k] = kernel->lb[j];
    w->upper[k] = kernel->ub[j];
  }
  w->count = nnz;
  tick_add(ticks, static_cast<uint64_t>(nnz) + 1);
  int32_t *link = kernel->vub_link;
  if (!link) return;
  int32_t total = kernel->ncols_total;
  for (int32_t e = 0; e < nnz; e++)
    if (link[w->column[e]] == -1) link[w->column[e]] = -2 - e;
  for (int32_t e = 0; e < nnz; e++) {
    int32_t j = w->column[e];
    int32_t z = link[j];
    if (z < 0 || z >= total || z == j) continue;
    double lb = kernel->lb[j], ub = kernel->ub[j];
    if (kernel->col_type[j] == 'B' || !(lb < 1e-10) || !(ub < kInfiniteBound)) continue;
    if (!(r * ub * x[z] - x[j] < 1e-6)) continue;
    int32_t at = -1;
    if (link[z] < -1) {
      at = -2 - link[z];
    } else if (link[z] >= 0) {  // a binary with a link of its own: no mark, look it up
      for (int32_t q = 0; q < w->count; q++)
        if (w->column[q] == z) at = q;
      tick_add(ticks, static_cast<uint64_t>(w->count));
    }
    if (at < 0) {
      at = w->count++;
      w->column[at] = z;
      w->kind[at] = kFromLower;
      w->coef[at] = 0;
      w->value[at] = x[z];
      w->lower[at] = kernel->lb[z];
      w->upper[at] = kernel->ub[z];
      if (link[z] == -1) link[z] = -2 - at;
    }
    double a = w->coef[e];
    w->coef[at] += a * ub;
    // x = u z - w: with lb <= 0, w lies in [0, u - lb] (z = 1: x in
    // [lb, u]; z = 0: x in [lb, 0]). Its bounds are [min(lb, 0), u -
    // min(lb, 0)], the column's own [0, u] in the usual case lb = 0; the
    // column's [lb, u] would cut off w above u when lb < 0.
    double base_lb = std::min(lb, 0.0);
    w->coef[e] = -a;
    w->kind[e] = kVubFromLower;
    w->value[e] = ub * x[z] - x[j];
    w->lower[e] = base_lb;
    w->upper[e] = ub - base_lb;
  }
  for (int32_t e = 0; e < w->count; e++)
    if (link[w->column[e]] < -1) link[w->column[e]] = -1;
  int32_t kept = 0;
  for (int32_t e = 0; e < w->count; e++) {
    if (w->coef[e] == 0) continue;
    w->column[kept] = w->column[e];
    w->kind[kept] = w->kind[e];
    w->coef[kept] = w->coef[e];
    w->value[kept] = w->value[e];
    w->lower[kept] = w->lower[e];
    w->upper[kept] = w->upper[e];
    kept++;
  }
  tick_add(ticks, 3 * static_cast<uint64_t>(w->count) + 1);
  w->count = kept;
}

// Every entry measured from a bound; continuous entries with a
// positive resulting coefficient relaxed away. Returns 0 when an entry has
// no finite bound (no cut), else 1 with beta and the continuous part set.
int substitute_bounds(CmirWork *w, const CutKernelWork *kernel, double r, double *beta, double *continuous_part,
                      TickCounter *ticks) {
  double b = *beta;
  double s = 0;
  int32_t kept = 0;
  for (int32_t e = 0; e < w->count; e++) {
    double a = w->coef[e];
    if (std::fabs(a) <= kZeroCoef) continue;
    double lb = w->lower[e], ub = w->upper[e];
    bool lb_finite = lb > -kInfiniteBound, ub_finite = ub < kInfiniteBound;
    if (!lb_finite && !ub_finite) {
      tick_add(ticks, static_cast<uint64_t>(e) + 1);
      return 0;
    }
    signed char kind = w->kind[e];
    double dist;
    bool from_upper = lb_finite && ub_finite ? w->value[e] >= lb * (1 - r) + ub * r : !lb_finite;
    if (from_upper) {
      b -= a * ub;
      a = -a;
      kind = static_cast<signed char>(-kind);
      dist = ub - w->value[e];
    } else {
      b -= a * lb;
      dist = w->value[e] - lb;
    }
    bool continuous = kernel->col_type[w->column[e]] == 'C';
    if (continuous && a > 0) continue;
    if (continuous) s += -a * dist;
    w->column[kept] = w->column[e];
    w->kind[kept] = kind;
    w->coef[kept] = a;
    w->value[kept] = w->value[e];
    w->lower[kept] = lb;
    w->upper[kept] = ub;
    w->distance[kept] = dist;
    kept++;
  }
  tick_add(ticks, 2 * static_cast<uint64_t>(w->count) + 1);
  w->count = kept;
  *beta = b;
  *continuous_part = s;
  return 1;
}

// The candidate list, the complementation representatives and
// the divisor candidates.
void build_lists(CmirWork *w, const CutKernelWork *kernel, double phi, TickCounter *ticks) {
  const char *type = kernel->col_type;
  w->list_count = 0;
  w->rep_count = 0;
  for (int32_t e = 0; e < w->count; e++) {
    w->list_slot[e] = -1;
    if (type[w->column[e]] == 'C') continue;
    double lb = w->lower[e], ub = w->upper[e], v = w->value[e];
    if (v > lb + kInsideMargin && v < ub - kInsideMargin) w->list[w->list_count++] = e;
    if (!bound_infinite(lb, ub)) w->rep[w->rep_count++] = e;
  }
  tick_add(ticks, static_cast<uint64_t>(w->count) + 1);
  if (w->list_count == 0) return;

  const CmirWork &cw = *w;
  auto list_key = [&cw](int32_t e) {
    return bound_infinite(cw.lower[e], cw.upper[e]) ? kNoBoundKey : middle_distance(cw, e);
  };
  std::sort(w->list, w->list + w->list_count, [&](int32_t p, int32_t q) {
    double kp = list_key(p), kq = list_key(q);
    return kp < kq || (kp == kq && p < q);
  });
  for (int32_t p = 0; p < w->list_count; p++) w->list_slot[w->list[p]] = p;
  tick_add(ticks, 4 * static_cast<uint64_t>(w->list_count) + 1);

  // Representatives: groups of nearly equal complementation steps, each
  // represented by its member nearest the middle of its range.
  if (w->rep_count > 0) {
    auto step_key = [&cw](int32_t e) { return (cw.upper[e] - cw.lower[e]) * cw.coef[e]; };
    std::sort(w->rep, w->rep + w->rep_count, [&](int32_t p, int32_t q) {
      double kp = step_key(p), kq = step_key(q);
      return kp < kq || (kp == kq && p < q);
    });
    int32_t groups = 0;
    int32_t p = 0;
    while (p < w->rep_count) {
      double first = step_key(w->rep[p]);
      int32_t chosen = w->rep[p];
      double chosen_distance = middle_distance(cw, chosen);
      int32_t q = p + 1;
      while (q < w->rep_count && step_key(w->rep[q]) - first <= 0.1 * phi) {
        double d = middle_distance(cw, w->rep[q]);
        if (d < chosen_distance) {
          chosen = w->rep[q];
          chosen_distance = d;
        }
        q++;
      }
      w->rep[groups++] = chosen;
      p = q;
    }
    w->rep_count = groups;
    std::sort(w->rep, w->rep + w->rep_count, [&](int32_t p1, int32_t q1) {
      double kp = middle_distance(cw, p1), kq = middle_distance(cw, q1);
      return kp < kq || (kp == kq && p1 < q1);
    });
    tick_add(ticks, 6 * static_cast<uint64_t>(w->count) + 1);
  }

  // Divisor candidates: distinct coefficient magnitudes, largest first.
  std::copy(w->list, w->list + w->list_count, w->order);
  std::sort(w->order, w->order + w->list_count, [&](int32_t p1, int32_t q1) {
    double kp = std::fabs(cw.coef[p1]), kq = std::fabs(cw.coef[q1]);
    return kp > kq || (kp == kq && p1 < q1);
  });
  w->divisor_count = 0;
  for (int32_t p1 = 0; p1 < w->list_count && w->divisor_count < kMaxDivisors; p1++) {
    double c = std::fabs(w->coef[w->order[p1]]);
    if (c < kSmallestDivisor) break;
    if (p1 > 0 && !(c < std::fabs(w->coef[w->order[p1 - 1]]) - kDistinctDivisor)) continue;
    w->divisor[w->divisor_count++] = w->order[p1];
  }
  tick_add(ticks, 4 * static_cast<uint64_t>(w->list_count) + 1);
}

// Complements entry e in the list view (coefficient and distance), adding
// it to the list when it is not there; returns the new right-hand side.
// undo_complement puts it back.
struct Complement {
  int32_t entry;
  double coef;
  double distance;
  int32_t appended;
};

double complement_entry(CmirWork *w, int32_t e, double beta, Complement *saved) {
  double width = w->upper[e] - w->lower[e];
  saved->entry = e;
  saved->coef = w->coef[e];
  saved->distance = w->distance[e];
  saved->appended = w->list_slot[e] < 0;
  double b = beta - width * w->coef[e];
  w->coef[e] = -w->coef[e];
  if (saved->appended) {
    w->distance[e] = width;
    w->list[w->list_count++] = e;
  } else {
    w->distance[e] = width - w->distance[e];
  }
  return b;
}

void undo_complement(CmirWork *w, const Complement &saved) {
  w->coef[saved.entry] = saved.coef;
  w->distance[saved.entry] = saved.distance;
  if (saved.appended) w->list_count--;
}

}  // namespace

int cutgen_cmir(CutKernelWork *kernel, const CutRow *base, const double *x, CutRow *cut, double *delta,
                double *violation, TickCounter *ticks, double r, double phi, double nu) {
  if (!ticks) ticks = tick_default_counter();
  cut_row_clear(cut, ticks);
  if (delta) *delta = 0;
  if (violation) *violation = 0;
  if (cut_kernel_reserve(kernel, 0, 0, CUT_FAMILY_MIR) != 0) return ZRVERR_NO_MEMORY;
  if (cut_row_nnz(base) > kernel->ncols_total) return 0;

  CmirWork w{};
  w.column = cut_kernel_slot<int32_t>(kernel, 1);
  w.list_slot = cut_kernel_slot<int32_t>(kernel, 5);
  w.list = cut_kernel_slot<int32_t>(kernel, 6);
  w.order = cut_kernel_slot<int32_t>(kernel, 7);
  w.divisor = cut_kernel_slot<int32_t>(kernel, 8);
  w.rep = cut_kernel_slot<int32_t>(kernel, 9);
  w.kind = cut_kernel_slot<signed char>(kernel, 23);
  w.coef = cut_kernel_slot<double>(kernel, 28);
  w.value = cut_kernel_slot<double>(kernel, 24);
  w.lower = cut_kernel_slot<double>(kernel, 25);
  w.upper = cut_kernel_slot<double>(kernel, 26);
  w.distance = cut_kernel_slot<double>(kernel, 27);

  load_working_row(&w, kernel, base, x, r, ticks);
  double beta = cut_row_rhs(base);
  double continuous_part = 0;
  if (!substitute_bounds(&w, kernel, r, &beta, &continuous_part, ticks)) return 0;
  build_lists(&w, kernel, phi, ticks);
  if (w.list_count == 0 || w.divisor_count == 0) return 0;

  // Divisor search: each candidate divided by 1, 2, 4 and 8.
  const double need = std::fabs(nu);
  double best = 0, best_delta = 0;
  int32_t best_rep = -1;
  bool found = false;
  for (int32_t c = 0; c < w.divisor_count; c++) {
    double magnitude = std::fabs(w.coef[w.divisor[c]]);
    for (int32_t d = 1; d <= 8; d *= 2) {
      double dl = magnitude / d;
      if (dl < kSmallestDivisor) break;
      double b = beta;
      int32_t rep = -1;
      Complement saved{};
      if (!usefully_fractional(fraction(beta / dl), phi)) {
        for (int32_t p = 0; p < w.rep_count && rep < 0; p++) {
          int32_t e = w.rep[p];
          if (usefully_fractional(fraction((beta - (w.upper[e] - w.lower[e]) * w.coef[e]) / dl), phi)) rep = e;
        }
        tick_add(ticks, static_cast<uint64_t>(w.rep_count) + 1);
        if (rep < 0) continue;
        b = complement_entry(&w, rep, beta, &saved);
      }
      double m, norm;
      trial_score(w, b, dl, continuous_part, &m, &norm, ticks);
      if (m >= need && m * m + 1e-10 * dl > scaled_best(best, norm) + 1e-10 * best_delta) {
        best = score_of(m, norm);
        best_delta = dl;
        best_rep = rep;
        found = true;
      }
      if (rep >= 0) undo_complement(&w, saved);
    }
  }
  if (!found) return 0;
  const double dl = best_delta;
  if (delta) *delta = dl;

  // The chosen complement for good (a representative that was not in the
  // candidate list joins it, as in its trial, so that the improvement pass
  // scores what the search scored), then the improvement pass.
  if (best_rep >= 0) {
    Complement saved{};
    beta = complement_entry(&w, best_rep, beta, &saved);
    if (saved.appended) w.list_slot[best_rep] = w.list_count - 1;
    w.kind[best_rep] = static_cast<signed char>(-w.kind[best_rep]);
  }
  for (int32_t p = 0; p < w.list_count; p++) {
    int32_t e = w.list[p];
    if (bound_infinite(w.lower[e], w.upper[e])) break;
    Complement saved{};
    double b = complement_entry(&w, e, beta, &saved);
    bool keep = false;
    if (usefully_fractional(fraction(b / dl), phi)) {
      double m, norm;
      trial_score(w, b, dl, continuous_part, &m, &norm, ticks);
      if (m > 0 && m * m > scaled_best(best, norm) + 1e-10) {
        keep = true;
        best = score_of(m, norm);
      }
    }
    if (keep) {
      beta = b;
      w.kind[e] = static_cast<signed char>(-w.kind[e]);
    } else {
      undo_complement(&w, saved);
    }
  }

  // The rounded row, stated over the row's columns again.
  double k0 = std::floor(beta / dl);
  double f0 = beta / dl - k0;
  double rhs = k0;
  const int32_t *link = kernel->vub_link;
  for (int32_t e = 0; e < w.count; e++) {
    int32_t j = w.column[e];
    double q = kernel->col_type[j] == 'C' ? w.coef[e] / (dl * (1 - f0)) : mir_round(w.coef[e] / dl, f0);
    if (std::fabs(q) <= 1e-10) continue;
    switch (w.kind[e]) {
      case kFromLower:
        cut_row_add_coef(cut, j, ticks, q);
        rhs += q * w.lower[e];
        break;
      case kFromUpper:
        cut_row_add_coef(cut, j, ticks, -q);
        rhs -= q * w.upper[e];
        break;
      case kVubFromLower:
        cut_row_add_coef(cut, j, ticks, -q);
        cut_row_add_coef(cut, link[j], ticks, q * kernel->ub[j]);
        rhs += q * w.lower[e];
        break;
      default:  // kVubFromUpper
        cut_row_add_coef(cut, j, ticks, q);
        cut_row_add_coef(cut, link[j], ticks, -q * kernel->ub[j]);
        rhs -= q * w.upper[e];
        break;
    }
  }
  tick_add(ticks, 2 * static_cast<uint64_t>(w.count) + 1);
  cut_row_set_rhs(cut, rhs);

  double kept_violation = 0;
  if (cutgen_finish(kernel, cut_row_tag(base), cut, x, nu, &kFinishCmir, &kept_violation, ticks) && violation)
    *violation = kept_violation;
  return 0;
}
