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
#include "mip/cuts/generator_working_row.h"
#include "mip/cuts/strong_cg_multipliers.h"
#include "runtime/sort.h"

namespace {

constexpr double kInfinite = 1e7;  // bounds of this magnitude or more count as infinite

// The working row: first holds the LP value, then the distance from the
// bound used.
double &value(GeneratorRow *w, int32_t e) { return w->first[e]; }

// The base row with negative coefficients on columns with a
// variable upper bound x_j <= ub_j z moved to z; negligible entries leave.
void load_row(CutKernelWork *kernel, const CutRow *base, const double *x, GeneratorRow *w, TickCounter *ticks) {
  for (int32_t k = 0; k < base->nnz; ++k) {
    const int32_t j = base->index[k];
    w->column[k] = j;
    w->kind[k] = kGeneratorFromLower;
    w->coef[k] = base->value[k];
    w->first[k] = x[j];
  }
  w->count = base->nnz;
  tick_add(ticks, static_cast<uint64_t>(base->nnz) + 1);
  auto replace = [&](int32_t e, int32_t z, double *u) {
    const int32_t j = w->column[e];
    if (!(w->coef[e] < 0) || kernel->col_type[j] == 'B') return false;
    if (!(kernel->lb[j] < 1e-10 && kernel->ub[j] < kInfinite)) return false;
    *u = kernel->ub[j];
    w->first[e] = kernel->ub[j] * x[z] - x[j];
    return true;
  };
  auto add = [&](int32_t p, int32_t z) { w->first[p] = x[z]; };
  generator_row_substitute_links(w, kernel->vub_link, ticks, replace, add);
}

// Every entry but the replacements measured from a bound (the
// working value becomes the distance from it), beta following; then the
// candidates, the integer entries strictly inside their range, into
// candidate with their coefficient magnitudes. The candidate count, or -1
// when a column has no usable bound (no cut).
int32_t choose_bounds(const CutKernelWork *kernel, GeneratorRow *w, int32_t *candidate, double *magnitude,
                      double *beta, double ratio, TickCounter *ticks) {
  int32_t candidates = 0;
  tick_add(ticks, 2 * static_cast<uint64_t>(w->count) + 1);
  for (int32_t e = 0; e < w->count; ++e) {
    const int32_t j = w->column[e];
    const double lb = kernel->lb[j], ub = kernel->ub[j], a = w->coef[e];
    const bool integer = kernel->col_type[j] != 'C';
    if (w->kind[e] != kGeneratorReplaced) {
      bool use_upper;
      if (!integer) {
        if ((a > 0 && lb <= -kInfinite) || (a < 0 && ub >= kInfinite)) return -1;
        use_upper = a < 0;
      } else if (lb > -kInfinite) {
        use_upper = ub < kInfinite && value(w, e) >= lb * (1 - ratio) + ub * ratio;
      } else {
        if (!(ub < kInfinite)) return -1;
        use_upper = true;
      }
      if (use_upper) {
        *beta -= a * ub;
        w->coef[e] = -a;
        w->kind[e] = kGeneratorFromUpper;
        value(w, e) = ub - value(w, e);
      } else {
        *beta -= a * lb;
        value(w, e) -= lb;
      }
    }
    if (integer && value(w, e) > 1e-5 && value(w, e) < ub - lb - 1e-5) {
      magnitude[candidates] = std::fabs(w->coef[e]);
      candidate[candidates++] = e;
    }
  }
  return candidates;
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
  GeneratorRow w;
  const int st = generator_row_open(kernel, cut, violation, ticks, &w, false);
  if (st != 0) return st;
  if (base->nnz > kernel->ncols_total) return 0;
  int32_t *candidate = cut_kernel_slot<int32_t>(kernel, 6);
  // The second half of slot 10 holds the candidates' magnitudes, written
  // only once the row is final.
  double *magnitude = w.second;
  w.second = nullptr;

  load_row(kernel, base, x, &w, ticks);
  double beta = base->rhs;
  const int32_t candidates = choose_bounds(kernel, &w, candidate, magnitude, &beta, r, ticks);
  if (candidates <= 0) return 0;
  const int32_t multipliers = strong_cg_multipliers(magnitude, candidates, ticks);

  // The delta whose rounded row, restricted to the candidates, is
  // violated most per unit of its largest coefficient.
  double best = std::fmax(1e-10, std::fabs(nu) - 1e-10);
  Rounding chosen{0, 0, 0, 0};
  for (const double factor : {1.0, 2.0, 4.0, 8.0}) {
    for (int32_t i = 0; i < multipliers; ++i) {
      Rounding t;
      if (!make_rounding(&t, beta, factor * magnitude[i], phi)) continue;
      double sum = 0, largest = 1e-10;
      for (int32_t q = 0; q < candidates; ++q) {
        const int32_t e = candidate[q];
        const double c = strong_cg_coefficient(w.coef[e] / t.delta, t.f0, t.k);
        if (std::fabs(c) <= 1e-10) continue;
        sum += c * value(&w, e);
        largest = std::fmax(largest, std::fabs(c));
      }
      tick_add(ticks, static_cast<uint64_t>(candidates) + 1);
      const double score = (sum - t.k0) / largest;
      if (score > best) {
        best = score;
        chosen = t;
      }
    }
  }
  if (chosen.delta == 0) return 0;

  // The rounded row over every integer entry, put back on the
  // columns; continuous entries are relaxed away.
  double rhs = chosen.k0;
  for (int32_t e = 0; e < w.count; ++e) {
    const int32_t j = w.column[e];
    if (kernel->col_type[j] == 'C') continue;
    const double c = strong_cg_coefficient(w.coef[e] / chosen.delta, chosen.f0, chosen.k);
    if (std::fabs(c) <= 1e-10) continue;
    generator_row_put_back(cut, &w, kernel->vub_link, e, c, kernel->lb[j], kernel->ub[j], &rhs, ticks);
  }
  tick_add(ticks, static_cast<uint64_t>(w.count) + 1);
  cut_row_set_rhs(cut, rhs);

  cutgen_finish(kernel, base->tag, cut, x, nu, &kFinishStrongCg, violation, ticks);
  return 0;
}
