// Strong Chvátal-Gomory generator. The base row sum a_j x_j <= beta is
// rewritten over non-negative variables: negative coefficients on columns
// with a variable upper bound go to the bound's binary, continuous columns
// are measured from the bound that makes their coefficient positive and are
// then relaxed away, integer columns are measured from a bound chosen by
// their LP value. The row divided by delta is rounded with the strong
// Chvátal-Gomory function, fractional parts above f0 kept in steps of 1/k;
// delta is searched among the coefficient magnitudes of the integer columns
// strictly inside their range, times 1, 2, 4 and 8.
#include <cmath>
#include <initializer_list>

#include "mip/cuts/cut_generators.h"
#include "mip/cuts/cut_kernel.h"
#include "mip/cuts/cut_row.h"
#include "mip/cuts/link_position_marks.h"
#include "mip/cuts/strong_cg_multipliers.h"
#include "runtime/sort.h"

namespace {

// Bound kinds of a working entry.
constexpr int32_t kFromLower = 1;   // x' = x - lb
constexpr int32_t kFromUpper = -1;  // x' = ub - x, coefficient negated
constexpr int32_t kReplaced = 2;    // x' = ub z - x >= 0 through the link binary z
constexpr double kInfinite = 1e7;   // bounds of this magnitude or more count as infinite

// The working row in the kernel's work arrays, one position per entry.
struct StrongCgRow {
  int32_t *column;     // slot 1
  int32_t *kind;       // slot 5
  int32_t *candidate;  // slot 6: entries strictly inside their range
  double *coef;        // slot 28
  double *value;       // owned slot 10, first half: LP value, then distance from the bound used
  double *magnitude;   // owned slot 10, second half: multiplier candidates
  int32_t count;
  int32_t candidates;
};

// Step 1: the base row with negative coefficients on columns with a
// variable upper bound x_j <= ub_j z moved to z; negligible entries leave.
void load_row(CutKernelWork *kernel, const CutRow *base, const double *x, StrongCgRow *w, TickCounter *ticks) {
  for (int32_t k = 0; k < base->nnz; ++k) {
    const int32_t j = base->index[k];
    w->column[k] = j;
    w->kind[k] = kFromLower;
    w->coef[k] = base->value[k];
    w->value[k] = x[j];
  }
  w->count = base->nnz;
  tick_add(ticks, static_cast<uint64_t>(base->nnz) + 1);
  int32_t *link = kernel->vub_link;
  if (link) {
    for (int32_t e = 0; e < w->count; ++e) link_mark_entry(link, w->column[e], e);
    const int32_t original = w->count;
    for (int32_t e = 0; e < original; ++e) {
      const int32_t j = w->column[e];
      const int32_t z = link[j];
      const double a = w->coef[e];
      if (z < 0 || !(a < 0) || kernel->col_type[j] == 'B') continue;
      if (!(kernel->lb[j] < 1e-10 && kernel->ub[j] < kInfinite)) continue;
      int32_t p = link_find_entry(link, w->column, w->count, z, ticks);
      if (p < 0) {
        p = w->count++;
        w->column[p] = z;
        w->kind[p] = kFromLower;
        w->coef[p] = 0;
        w->value[p] = x[z];
        link_mark_entry(link, z, p);
      }
      w->coef[p] += kernel->ub[j] * a;
      w->coef[e] = -a;
      w->kind[e] = kReplaced;
      w->value[e] = kernel->ub[j] * x[z] - x[j];
    }
    link_clear_marks(link, w->column, w->count, ticks);
    tick_add(ticks, static_cast<uint64_t>(original) + 1);
  }
  int32_t kept = 0;
  for (int32_t e = 0; e < w->count; ++e) {
    if (std::fabs(w->coef[e]) <= 1e-10) continue;
    w->column[kept] = w->column[e];
    w->kind[kept] = w->kind[e];
    w->coef[kept] = w->coef[e];
    w->value[kept] = w->value[e];
    ++kept;
  }
  tick_add(ticks, static_cast<uint64_t>(w->count) + 1);
  w->count = kept;
}

// Step 2: every entry but the replacements measured from a bound (the
// working value becomes the distance from it), beta following; then the
// candidate list. 0 when a column has no usable bound (no cut).
int choose_bounds(const CutKernelWork *kernel, StrongCgRow *w, double *beta, double ratio, TickCounter *ticks) {
  w->candidates = 0;
  tick_add(ticks, 2 * static_cast<uint64_t>(w->count) + 1);
  for (int32_t e = 0; e < w->count; ++e) {
    const int32_t j = w->column[e];
    const double lb = kernel->lb[j], ub = kernel->ub[j], a = w->coef[e];
    const bool integer = kernel->col_type[j] != 'C';
    if (w->kind[e] != kReplaced) {
      bool use_upper;
      if (!integer) {
        if ((a > 0 && lb <= -kInfinite) || (a < 0 && ub >= kInfinite)) return 0;
        use_upper = a < 0;
      } else if (lb > -kInfinite) {
        use_upper = ub < kInfinite && w->value[e] >= lb * (1 - ratio) + ub * ratio;
      } else {
        if (!(ub < kInfinite)) return 0;
        use_upper = true;
      }
      if (use_upper) {
        *beta -= a * ub;
        w->coef[e] = -a;
        w->kind[e] = kFromUpper;
        w->value[e] = ub - w->value[e];
      } else {
        *beta -= a * lb;
        w->value[e] -= lb;
      }
    }
    if (integer && w->value[e] > 1e-5 && w->value[e] < ub - lb - 1e-5) {
      w->magnitude[w->candidates] = std::fabs(w->coef[e]);
      w->candidate[w->candidates++] = e;
    }
  }
  return 1;
}

// The rounding of one delta: k0 = floor(beta / delta), f0 its fractional
// part and k the number of steps; 0 when f0 is not inside [phi, 1 - phi].
struct Rounding {
  double delta, k0, f0, k;
};

int make_rounding(Rounding *t, double beta, double delta, double phi) {
  t->delta = delta;
  t->k0 = std::floor(beta / delta);
  t->f0 = beta / delta - t->k0;
  if (!(t->f0 >= phi && 1 - t->f0 >= phi)) return 0;
  t->k = std::ceil(1 / t->f0 - 1e-6);
  return 1;
}

}  // namespace

int32_t strong_cg_multipliers(double *magnitude, int32_t count, TickCounter *ticks) {
  if (count <= 0) return 0;
  sort_dbl_asc(count, magnitude, ticks);
  // Positions before i only are written, so magnitude[i] is still the
  // sorted value when it is read.
  int32_t kept = 1;
  double previous = magnitude[0];
  for (int32_t i = 1; i < count; ++i) {
    const double v = magnitude[i];
    if (v > previous + 0.01) magnitude[kept++] = v;
    previous = v;
  }
  tick_add(ticks, static_cast<uint64_t>(count) + 1);
  if (kept <= kStrongCgMultiplierLimit) return kept;
  // Position floor(i t / 25 + 0.5) is at least i and grows with i.
  const double t = kept;
  for (int32_t i = 0; i < kStrongCgMultiplierLimit; ++i)
    magnitude[i] = magnitude[static_cast<int32_t>(std::floor(i * t / kStrongCgMultiplierLimit + 0.5))];
  tick_add(ticks, kStrongCgMultiplierLimit);
  return kStrongCgMultiplierLimit;
}

double strong_cg_coefficient(double v, double f0, double k) {
  double c = std::floor(v + 1e-10);
  if (v - c > f0 + 1e-10) c += std::ceil((v - c - f0) / (1 - f0) * (k - 1) - 1e-6) / k;
  return c;
}

int cutgen_strong_cg(CutKernelWork *kernel, const CutRow *base, const double *x, CutRow *cut, double *violation,
                     TickCounter *ticks, double r, double phi, double nu) {
  if (!ticks) ticks = tick_default_counter();
  cut_row_clear(cut, ticks);
  if (violation) *violation = 0;
  const int st = cut_kernel_reserve(kernel, 0, 0, CUT_FAMILY_MIR);
  if (st != 0) return st;
  const int64_t total = kernel->ncols_total;
  auto *values =
      static_cast<double *>(cut_kernel_owned_slot(kernel, 10, 2 * total * static_cast<int64_t>(sizeof(double))));
  if (!values) return ZRVERR_NO_MEMORY;
  if (base->nnz > total) return 0;
  StrongCgRow w{cut_kernel_slot<int32_t>(kernel, 1), cut_kernel_slot<int32_t>(kernel, 5),
                cut_kernel_slot<int32_t>(kernel, 6), cut_kernel_slot<double>(kernel, 28),
                values,                              values + total,
                0,                                   0};

  load_row(kernel, base, x, &w, ticks);
  double beta = base->rhs;
  if (!choose_bounds(kernel, &w, &beta, r, ticks) || w.candidates == 0) return 0;
  const int32_t multipliers = strong_cg_multipliers(w.magnitude, w.candidates, ticks);

  // Step 5: the delta whose rounded row, restricted to the candidates, is
  // violated most per unit of its largest coefficient.
  double best = std::fmax(1e-10, std::fabs(nu) - 1e-10);
  Rounding chosen{0, 0, 0, 0};
  for (const double factor : {1.0, 2.0, 4.0, 8.0}) {
    for (int32_t i = 0; i < multipliers; ++i) {
      Rounding t;
      if (!make_rounding(&t, beta, factor * w.magnitude[i], phi)) continue;
      double sum = 0, largest = 1e-10;
      for (int32_t q = 0; q < w.candidates; ++q) {
        const int32_t e = w.candidate[q];
        const double c = strong_cg_coefficient(w.coef[e] / t.delta, t.f0, t.k);
        if (std::fabs(c) <= 1e-10) continue;
        sum += c * w.value[e];
        largest = std::fmax(largest, std::fabs(c));
      }
      tick_add(ticks, static_cast<uint64_t>(w.candidates) + 1);
      const double score = (sum - t.k0) / largest;
      if (score > best) {
        best = score;
        chosen = t;
      }
    }
  }
  if (chosen.delta == 0) return 0;

  // Step 6: the rounded row over every integer entry, put back on the
  // columns; continuous entries are relaxed away.
  double rhs = chosen.k0;
  for (int32_t e = 0; e < w.count; ++e) {
    const int32_t j = w.column[e];
    if (kernel->col_type[j] == 'C') continue;
    const double c = strong_cg_coefficient(w.coef[e] / chosen.delta, chosen.f0, chosen.k);
    if (std::fabs(c) <= 1e-10) continue;
    if (w.kind[e] == kFromLower) {
      cut_row_add_coef(cut, j, ticks, c);
      rhs += c * kernel->lb[j];
    } else if (w.kind[e] == kFromUpper) {
      cut_row_add_coef(cut, j, ticks, -c);
      rhs -= c * kernel->ub[j];
    } else {
      cut_row_add_coef(cut, kernel->vub_link[j], ticks, c * kernel->ub[j]);
      cut_row_add_coef(cut, j, ticks, -c);
    }
  }
  tick_add(ticks, static_cast<uint64_t>(w.count) + 1);
  cut_row_set_rhs(cut, rhs);

  cutgen_finish(kernel, base->tag, cut, x, nu, &kFinishStrongCg, violation, ticks);
  return 0;
}
