// The working row the Gomory and strong Chvátal-Gomory generators derive a
// cut in: one position per entry in the kernel's work arrays, holding the
// column, its bound kind, its working coefficient and two doubles of the
// generator's own (bounds, values), plus an optional column type.
//
// Variable-upper-bound substitution needs to know whether the binary of a
// link is already in the row, and where. The kernel's link array serves as
// that map while it runs: every working column whose link is -1 (the
// binaries among them) carries -2 - entry; a column with a link of its own
// cannot be marked and is looked up by a scan. The marks are back at -1
// before the substitution returns.
#pragma once
#include <cmath>
#include <cstdint>

#include "mip/cuts/cut_kernel.h"
#include "mip/cuts/cut_row.h"
#include "runtime/core.h"

// Bound kinds shared by the generators.
constexpr int32_t kGeneratorFromLower = 1;   // x' = x - lb
constexpr int32_t kGeneratorFromUpper = -1;  // x' = ub - x, coefficient negated
constexpr int32_t kGeneratorReplaced = 2;    // x' = u z - x >= 0 through the link binary z

struct GeneratorRow {
  int32_t *column;
  int32_t *kind;
  double *coef;
  double *first;   // the generator's own per-entry values, or null
  double *second;
  char *type;      // or null
  int32_t count;
};

// The generators' entry: the output row cleared and *violation 0, then the
// work arrays of family 8 and the owned slot 10 (2 (n + m) doubles) made;
// w spans slots 1 (columns), 5 (kinds), 28 (coefficients), the two halves
// of slot 10 (first, second) and, with_type, slot 23 (types). 0, or 1001
// when the kernel cannot provide them.
inline int generator_row_open(CutKernelWork *kernel, CutRow *cut, double *violation, TickCounter *ticks,
                              GeneratorRow *w, bool with_type) {
  cut_row_clear(cut, ticks);
  if (violation) *violation = 0;
  const int st = cut_kernel_reserve(kernel, 0, 0, CUT_FAMILY_MIR);
  if (st != 0) return st;
  const int64_t total = kernel->ncols_total;
  auto *values = static_cast<double *>(cut_kernel_owned_slot(kernel, 10, 2 * total * int64_t{sizeof(double)}));
  if (!values) return ZRVERR_NO_MEMORY;
  *w = GeneratorRow{cut_kernel_slot<int32_t>(kernel, 1), cut_kernel_slot<int32_t>(kernel, 5),
                    cut_kernel_slot<double>(kernel, 28), values, values + total,
                    with_type ? cut_kernel_slot<char>(kernel, 23) : nullptr, 0};
  return 0;
}

// The working entry holding `column`, or -1.
inline int32_t generator_row_find(const GeneratorRow *w, const int32_t *link, int32_t column, TickCounter *ticks) {
  const int32_t mark = link[column];
  if (mark <= -2) return -2 - mark;
  if (mark == -1) return -1;
  int32_t e = 0;
  while (e < w->count && w->column[e] != column) ++e;
  tick_add(ticks, static_cast<uint64_t>(e) + 1);
  return e < w->count ? e : -1;
}

// Removes the entries whose coefficient has magnitude at most 1e-10.
inline void generator_row_drop_zeros(GeneratorRow *w, TickCounter *ticks) {
  int32_t kept = 0;
  for (int32_t e = 0; e < w->count; ++e) {
    if (std::fabs(w->coef[e]) <= 1e-10) continue;
    w->column[kept] = w->column[e];
    w->kind[kept] = w->kind[e];
    w->coef[kept] = w->coef[e];
    if (w->first) w->first[kept] = w->first[e];
    if (w->second) w->second[kept] = w->second[e];
    if (w->type) w->type[kept] = w->type[e];
    ++kept;
  }
  tick_add(ticks, static_cast<uint64_t>(w->count) + 1);
  w->count = kept;
}

// Replaces every entry e of the row as it stands whose link z >= 0 passes
// replace(e, z, &u) (which may also update the entry's own values): x_e =
// u z - x'_e, so z's coefficient grows by coef_e u and the entry takes
// -coef_e and kind kGeneratorReplaced. A binary not yet in the row is
// appended with kind kGeneratorFromLower and coefficient 0, its own values
// set by add(p, z). Entries whose coefficient ends at magnitude 1e-10 or
// less are then removed. A null link array changes nothing.
template <class Replace, class Add>
void generator_row_substitute_links(GeneratorRow *w, int32_t *link, TickCounter *ticks, Replace replace, Add add) {
  if (!link) return;
  for (int32_t e = 0; e < w->count; ++e)
    if (link[w->column[e]] == -1) link[w->column[e]] = -2 - e;
  const int32_t original = w->count;
  for (int32_t e = 0; e < original; ++e) {
    const int32_t z = link[w->column[e]];
    double u = 0;
    if (z < 0 || !replace(e, z, &u)) continue;
    int32_t p = generator_row_find(w, link, z, ticks);
    if (p < 0) {
      p = w->count++;
      w->column[p] = z;
      w->kind[p] = kGeneratorFromLower;
      w->coef[p] = 0;
      add(p, z);
      if (link[z] == -1) link[z] = -2 - p;
    }
    w->coef[p] += w->coef[e] * u;
    w->coef[e] = -w->coef[e];
    w->kind[e] = kGeneratorReplaced;
  }
  for (int32_t e = 0; e < w->count; ++e)
    if (link[w->column[e]] <= -2) link[w->column[e]] = -1;
  tick_add(ticks, 2 * static_cast<uint64_t>(w->count) + static_cast<uint64_t>(original) + 1);
  generator_row_drop_zeros(w, ticks);
}

// Puts the term c x' of working entry e back on the columns it stands for:
// kind from lower: c on the column, rhs += c lower; from upper: -c, rhs -=
// c upper; replaced: c upper on the link binary and -c on the column.
inline void generator_row_put_back(CutRow *cut, const GeneratorRow *w, const int32_t *link, int32_t e, double c,
                                   double lower, double upper, double *rhs, TickCounter *ticks) {
  const int32_t j = w->column[e];
  if (w->kind[e] == kGeneratorFromLower) {
    cut_row_add_coef(cut, j, ticks, c);
    *rhs += c * lower;
  } else if (w->kind[e] == kGeneratorFromUpper) {
    cut_row_add_coef(cut, j, ticks, -c);
    *rhs -= c * upper;
  } else {
    cut_row_add_coef(cut, link[j], ticks, c * upper);
    cut_row_add_coef(cut, j, ticks, -c);
  }
}
