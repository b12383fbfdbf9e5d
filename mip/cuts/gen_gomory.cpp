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
#include "mip/cuts/link_position_marks.h"
#include "presolve/working/column_lattice.h"

namespace {

// Bound kinds of a working entry.
constexpr int32_t kFromLower = 1;     // x' = y - lb'
constexpr int32_t kFromUpper = -1;    // x' = ub' - y, coefficient negated
constexpr int32_t kReplaced = 2;      // x' = ub'_h z - y_h >= 0 through the link binary z
constexpr double kInfinite = 1e7;     // bounds of this magnitude or more count as infinite
constexpr double kLatticeInfinite = 1e20;

// The working row in the kernel's work arrays, one position per entry.
struct GomoryRow {
  int32_t *column;  // slot 1
  int32_t *kind;    // slot 5
  char *type;       // slot 23: lattice column type
  double *coef;     // slot 28: lattice coefficient a'
  double *lower;    // owned slot 10, first half: lattice lower bound lb'
  double *upper;    // owned slot 10, second half: lattice upper bound ub'
  int32_t count;
};

// Step 1: the base row in lattice variables; returns beta in them.
double map_to_lattice(const CutKernelWork *kernel, const CutRow *base, GomoryRow *w, TickCounter *ticks) {
  const ColumnLattice *lattice = kernel->lattice;
  double beta = base->rhs;
  for (int32_t k = 0; k < base->nnz; ++k) {
    const int32_t j = base->index[k];
    const double a = base->value[k];
    w->column[k] = j;
    w->kind[k] = kFromLower;
    if (prop_lattice_is_plain(lattice, j)) {
      w->type[k] = kernel->col_type[j];
      w->coef[k] = a;
      w->lower[k] = kernel->lb[j];
      w->upper[k] = kernel->ub[j];
      continue;
    }
    const double g = prop_lattice_step(lattice, j), f = prop_lattice_offset(lattice, j);
    const double lb = kernel->lb[j], ub = kernel->ub[j];
    w->lower[k] = lb <= -kLatticeInfinite ? -kLatticeInfinite : std::ceil(lb / g - 1e-6 - f / g);
    w->upper[k] = ub >= kLatticeInfinite ? kLatticeInfinite : std::floor(ub / g + 1e-6 - f / g);
    w->type[k] = kernel->col_type[j] == 'B' ? 'B' : 'I';
    w->coef[k] = g * a;
    beta -= a * f;
  }
  w->count = base->nnz;
  tick_add(ticks, 2 * static_cast<uint64_t>(base->nnz) + 1);
  return beta;
}

// Step 2: tight variable upper bounds x_h <= ub_h z whose binary z is not
// basic become x'_h = ub'_h z - y_h, then negligible entries leave.
void substitute_upper_links(CutKernelWork *kernel, const double *x, const int32_t *r, const int32_t *s,
                            GomoryRow *w, TickCounter *ticks) {
  int32_t *link = kernel->vub_link;
  if (link) {
    for (int32_t e = 0; e < w->count; ++e) link_mark_entry(link, w->column[e], e);
    const int32_t original = w->count;
    for (int32_t e = 0; e < original; ++e) {
      const int32_t h = w->column[e];
      const int32_t z = link[h];
      if (z < 0 || kernel->col_type[h] == 'B') continue;
      if (!(kernel->lb[h] < 1e-10 && kernel->ub[h] < kInfinite)) continue;
      if (!(w->lower[e] < 1e-10 && w->upper[e] < kInfinite)) continue;
      if (s && s[h] == 0) continue;
      if (prop_lattice_offset(kernel->lattice, h) != 0.0) continue;
      if (r && r[z] == 1) continue;
      if (!(kernel->ub[h] * x[z] - x[h] < 1e-6)) continue;
      int32_t p = link_find_entry(link, w->column, w->count, z, ticks);
      if (p < 0) {
        p = w->count++;
        w->column[p] = z;
        w->kind[p] = kFromLower;
        w->type[p] = kernel->col_type[z];
        w->coef[p] = 0;
        w->lower[p] = kernel->lb[z];
        w->upper[p] = kernel->ub[z];
        link_mark_entry(link, z, p);
      }
      w->coef[p] += w->coef[e] * w->upper[e];
      w->coef[e] = -w->coef[e];
      w->kind[e] = kReplaced;
    }
    link_clear_marks(link, w->column, w->count, ticks);
    tick_add(ticks, static_cast<uint64_t>(original) + 1);
  }
  int32_t kept = 0;
  for (int32_t e = 0; e < w->count; ++e) {
    if (std::fabs(w->coef[e]) <= 1e-10) continue;
    w->column[kept] = w->column[e];
    w->kind[kept] = w->kind[e];
    w->type[kept] = w->type[e];
    w->coef[kept] = w->coef[e];
    w->lower[kept] = w->lower[e];
    w->upper[kept] = w->upper[e];
    ++kept;
  }
  tick_add(ticks, static_cast<uint64_t>(w->count) + 1);
  w->count = kept;
}

// Step 3: every entry but the replacements is measured from a bound; beta
// follows. 0 when a column has no usable bound (no cut).
int choose_bounds(const CutKernelWork *kernel, const double *x, const int32_t *s, GomoryRow *w, double *beta,
                  TickCounter *ticks) {
  tick_add(ticks, static_cast<uint64_t>(w->count) + 1);
  for (int32_t e = 0; e < w->count; ++e) {
    if (w->kind[e] == kReplaced) continue;
    const int32_t j = w->column[e];
    const double lb = kernel->lb[j], ub = kernel->ub[j];
    const bool lower_finite = lb > -kInfinite && w->lower[e] > -kInfinite;
    const bool upper_finite = ub < kInfinite && w->upper[e] < kInfinite;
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
      *beta -= w->coef[e] * w->upper[e];
      w->coef[e] = -w->coef[e];
      w->kind[e] = kFromUpper;
    } else {
      *beta -= w->coef[e] * w->lower[e];
    }
  }
  return 1;
}

}  // namespace

int cutgen_gomory(CutKernelWork *kernel, const CutRow *base, const double *x, const int32_t *r, const int32_t *s,
                  CutRow *cut, double phi, double nu, double *violation, TickCounter *ticks) {
  if (!ticks) ticks = tick_default_counter();
  cut_row_clear(cut, ticks);
  if (violation) *violation = 0;
  const int st = cut_kernel_reserve(kernel, 0, 0, CUT_FAMILY_MIR);
  if (st != 0) return st;
  const int64_t total = kernel->ncols_total;
  auto *bounds =
      static_cast<double *>(cut_kernel_owned_slot(kernel, 10, 2 * total * static_cast<int64_t>(sizeof(double))));
  if (!bounds) return ZRVERR_NO_MEMORY;
  if (base->nnz > total) return 0;
  GomoryRow w{cut_kernel_slot<int32_t>(kernel, 1), cut_kernel_slot<int32_t>(kernel, 5),
              cut_kernel_slot<char>(kernel, 23),   cut_kernel_slot<double>(kernel, 28),
              bounds,                              bounds + total,
              0};

  double beta = map_to_lattice(kernel, base, &w, ticks);
  substitute_upper_links(kernel, x, r, s, &w, ticks);
  if (!choose_bounds(kernel, x, s, &w, &beta, ticks)) return 0;

  const double f0 = beta - std::floor(beta);
  if (!(f0 >= phi && 1 - f0 >= phi)) return 0;

  // Steps 5 and 6: the rounded coefficient of each measured variable, put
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
    const int32_t j = w.column[e];
    if (w.kind[e] == kFromLower) {
      cut_row_add_coef(cut, j, ticks, gamma);
      rhs += gamma * w.lower[e];
    } else if (w.kind[e] == kFromUpper) {
      cut_row_add_coef(cut, j, ticks, -gamma);
      rhs -= gamma * w.upper[e];
    } else {
      cut_row_add_coef(cut, kernel->vub_link[j], ticks, gamma * w.upper[e]);
      cut_row_add_coef(cut, j, ticks, -gamma);
    }
  }
  tick_add(ticks, static_cast<uint64_t>(w.count) + 1);
  cut_row_set_rhs(cut, rhs);

  cut_row_unmap_lattice(cut, kernel->lattice, ticks);
  cutgen_finish(kernel, base->tag, cut, x, nu, &kFinishGomory, violation, ticks);
  return 0;
}
