// Gomory mixed-integer generator. The base row is read as an equation
// sum a_j x_j = beta. Columns known to move in steps (x = step y + offset in
// the run's column lattice) are rewritten in their lattice variable y, tight
// variable upper bounds on non-basic binaries are substituted, every column
// is measured from the bound its status (or its LP value) names, and the
// mixed-integer rounding of the resulting row gives sum gamma_j x'_j <= -1.
// The cut is substituted back, mapped out of the lattice and finished; the
// returned cut has largest coefficient magnitude 1 and reports the scaled
// violation.
#include <cmath>

#include "mip/cuts/cut_generators.h"
#include "mip/cuts/cut_kernel.h"
#include "mip/cuts/cut_row.h"
#include "mip/cuts/generator_working_row.h"
#include "presolve/working/column_lattice.h"

namespace {

constexpr double kInfinite = 1e7;  // bounds of this magnitude or more count as infinite

// The working row: first and second hold the lattice bounds lb' and ub',
// type the lattice column type, coef the lattice coefficient a'.
double &lower(GeneratorRow *w, int32_t e) { return w->first[e]; }
double &upper(GeneratorRow *w, int32_t e) { return w->second[e]; }

// The base row in lattice variables; returns beta in them.
double map_to_lattice(const CutKernelWork *kernel, const CutRow *base, GeneratorRow *w, TickCounter *ticks) {
  double beta = base->rhs;
  prop_lattice_substitute_row(kernel->lattice, kernel->lb, kernel->ub, kernel->col_type, nullptr, base->nnz,
                              base->rhs, base->index, base->value, w->first, w->second, w->type, nullptr, &beta,
                              w->coef, ticks);
  for (int32_t k = 0; k < base->nnz; ++k) {
    w->column[k] = base->index[k];
    w->kind[k] = kGeneratorFromLower;
  }
  w->count = base->nnz;
  tick_add(ticks, static_cast<uint64_t>(base->nnz));
  return beta;
}

// Tight variable upper bounds x_h <= ub_h z whose binary z is not
// basic become x'_h = ub'_h z - y_h, then negligible entries leave.
void substitute_upper_links(CutKernelWork *kernel, const double *x, const int32_t *r, const int32_t *s,
                            GeneratorRow *w, TickCounter *ticks) {
  auto replace = [&](int32_t e, int32_t z, double *u) {
    const int32_t h = w->column[e];
    if (kernel->col_type[h] == 'B') return false;
    if (!(kernel->lb[h] < 1e-10 && kernel->ub[h] < kInfinite)) return false;
    if (!(lower(w, e) < 1e-10 && upper(w, e) < kInfinite)) return false;
    if (s && s[h] == 0) return false;
    if (prop_lattice_offset(kernel->lattice, h) != 0.0) return false;
    if (r && r[z] == 1) return false;
    if (!(kernel->ub[h] * x[z] - x[h] < 1e-6)) return false;
    *u = upper(w, e);
    return true;
  };
  auto add = [&](int32_t p, int32_t z) {
    w->type[p] = kernel->col_type[z];
    lower(w, p) = kernel->lb[z];
    upper(w, p) = kernel->ub[z];
  };
  generator_row_substitute_links(w, kernel->vub_link, ticks, replace, add);
}

// Every entry but the replacements is measured from a bound; beta
// follows. 0 when a column has no usable bound (no cut).
int choose_bounds(const CutKernelWork *kernel, const double *x, const int32_t *s, GeneratorRow *w, double *beta,
                  TickCounter *ticks) {
  tick_add(ticks, static_cast<uint64_t>(w->count) + 1);
  for (int32_t e = 0; e < w->count; ++e) {
    if (w->kind[e] == kGeneratorReplaced) continue;
    const int32_t j = w->column[e];
    const double lb = kernel->lb[j], ub = kernel->ub[j];
    const bool lower_finite = lb > -kInfinite && lower(w, e) > -kInfinite;
    const bool upper_finite = ub < kInfinite && upper(w, e) < kInfinite;
    bool use_upper;
    if (s && s[j] != 1) {
      use_upper = s[j] != 0;
      // A status naming an infinite bound cannot be measured from.
      if (use_upper ? !upper_finite : !lower_finite) return 0;
    } else if (lower_finite) {
      use_upper = upper_finite && x[j] >= ub - 1e-10;
    } else {
      if (!upper_finite) return 0;
      use_upper = true;
    }
    if (use_upper) {
      *beta -= w->coef[e] * upper(w, e);
      w->coef[e] = -w->coef[e];
      w->kind[e] = kGeneratorFromUpper;
    } else {
      *beta -= w->coef[e] * lower(w, e);
    }
  }
  return 1;
}

}  // namespace

int cutgen_gomory(CutKernelWork *kernel, const CutRow *base, const double *x, const int32_t *r, const int32_t *s,
                  CutRow *cut, double phi, double nu, double *violation, TickCounter *ticks) {
  if (!ticks) ticks = tick_default_counter();
  GeneratorRow w;
  const int st = generator_row_open(kernel, cut, violation, ticks, &w, true);
  if (st != 0) return st;
  if (base->nnz > kernel->ncols_total) return 0;

  double beta = map_to_lattice(kernel, base, &w, ticks);
  substitute_upper_links(kernel, x, r, s, &w, ticks);
  if (!choose_bounds(kernel, x, s, &w, &beta, ticks)) return 0;

  const double f0 = beta - std::floor(beta);
  if (!(f0 >= phi && 1 - f0 >= phi)) return 0;

  // The rounded coefficient of each measured variable, put
  // back on the columns (lattice variables) it stands for.
  double rhs = -1;
  for (int32_t e = 0; e < w.count; ++e) {
    const double a = w.coef[e];
    double gamma;
    if (w.type[e] != 'C') {
      const double fj = a - std::floor(a);
      gamma = fj < f0 ? -fj / f0 : -(1 - fj) / (1 - f0);
    } else {
      gamma = a > 0 ? -a / f0 : a / (1 - f0);
    }
    if (gamma >= -1e-10) continue;
    generator_row_put_back(cut, &w, kernel->vub_link, e, gamma, lower(&w, e), upper(&w, e), &rhs, ticks);
  }
  tick_add(ticks, static_cast<uint64_t>(w.count) + 1);
  cut_row_set_rhs(cut, rhs);

  cut_row_unmap_lattice(cut, kernel->lattice, ticks);
  cutgen_finish(kernel, base->tag, cut, x, nu, &kFinishGomory, violation, ticks);
  return 0;
}
