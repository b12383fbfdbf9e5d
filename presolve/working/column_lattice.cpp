// Column lattices: creation from column types, the merge rule of two
// progressions, normalisation of integer columns, the rounding of bounds
// onto a column's progression, the transfer between the presolve's columns
// and the presolved problem's, and the substitution of lattice variables
// into a row (and back) for cut derivation.
#include "presolve/working/column_lattice.h"

#include <cmath>
#include <cstring>

#include "model/glue.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "presolve/driver/presolve.h"

namespace {

// The tolerance is absolute, so it does not grow with v.
bool near_int(double v) { return std::fabs(v - std::floor(v + 0.5)) <= 1e-10; }

// b - floor(b / a) * a, and 0 when that is within 1e-10 of 0 or of a.
double fmod_tol(double b, double a) {
  // The floor makes the result nonnegative for negative b too: b = -1, a = 3 gives 2. Remainders
  // just below a fold to 0, so offsets that differ only by rounding compare equal.
  double r = b - std::floor(b / a) * a;
  if (std::fabs(r) <= 1e-10 || std::fabs(r - a) <= 1e-10) r = 0.0;
  return r;
}

// The least common multiple of two positive reals, found among the first
// multiples of s; 0 when none is within tolerance.
double real_lcm(double s, double a, double tol) {
  // Example: s = 4, a = 6 tries 4, 8 and 12 and returns 12, the first multiple whose quotient by a
  // is integral. The tolerance applies to that quotient, not to h.
  for (int k = 1; k <= 1000; ++k) {
    const double h = k * s;
    const double q = h / a;
    if (std::fabs(q - std::floor(q + 0.5)) <= tol) return h;
  }
  return 0.0;
}

}  // namespace

int prop_lattice_create(Environment *, int32_t n, const char *ctype, ColumnLattice **out) {
  if (n < 0) n = 0;
  auto *l = static_cast<ColumnLattice *>(mem_calloc(1, sizeof(ColumnLattice)));
  if (!l) return ZRVERR_NO_MEMORY;
  // Room for at least one pair is requested even for n = 0, so a null result means failure. The
  // zeroed memory already reads as (0, 0) for each column.
  l->pairs = static_cast<double *>(mem_calloc(static_cast<uint64_t>(n < 1 ? 1 : n) * 2, sizeof(double)));
  if (!l->pairs) {
    mem_free(&l);
    return ZRVERR_NO_MEMORY;
  }
  l->count = l->capacity = n;
  if (ctype)
    for (int32_t j = 0; j < n; ++j) prop_lattice_set_type(l, j, ctype[j]);
  *out = l;
  return 0;
}

int prop_lattice_copy(Environment *env, ColumnLattice **out, const ColumnLattice *src) {
  ColumnLattice *l = nullptr;
  // No types are passed because the pairs are overwritten by the copy below. The copy's capacity
  // is the source's count, not its capacity.
  const int st = prop_lattice_create(env, src->count, nullptr, &l);
  if (st) return st;
  if (src->count > 0) std::memcpy(l->pairs, src->pairs, sizeof(double) * 2 * static_cast<size_t>(src->count));
  *out = l;
  return 0;
}

void prop_lattice_free(ColumnLattice **lattice) {
  if (!lattice || !*lattice) return;
  mem_free(&(*lattice)->pairs);
  mem_free(lattice);
}

int prop_lattice_resize(ColumnLattice *l, int32_t n, TickCounter *ticks) {
  if (n > l->capacity) {
    // The result goes to a local first, so a failure leaves pairs, count and capacity as they
    // were.
    void *p = mem_realloc(l->pairs, sizeof(double) * 2 * static_cast<uint64_t>(n));
    if (!p) return ZRVERR_NO_MEMORY;
    l->pairs = static_cast<double *>(p);
    l->capacity = n;
  }
  // Clearing starts at the old count, not the old capacity: after a shrink, pairs behind count
  // still hold old values and must be reset when they come back into use. A smaller n only lowers
  // count.
  for (int32_t j = l->count; j < n; ++j) l->pairs[2 * j] = l->pairs[2 * j + 1] = 0.0;
  if (ticks && n > l->count) tick_add(ticks, static_cast<uint64_t>(n - l->count));
  l->count = n;
  return 0;
}

double *prop_lattice_pairs(ColumnLattice *l) { return l ? l->pairs : nullptr; }

void prop_lattice_set_type(ColumnLattice *l, int32_t j, char ctype) {
  if (!l || j < 0 || j >= l->count) return;
  // This overwrites the pair, so whatever earlier merges had learned about the column is lost.
  l->pairs[2 * j] = prop_lattice_type_has_step(ctype) ? 1.0 : 0.0;
  l->pairs[2 * j + 1] = 0.0;
}

void prop_lattice_reset_types(Environment *, PresolveData *pd) {
  ColumnLattice *l = pd->col_lattice;
  if (!l) return;
  // When growing fails, the function returns without a status and all pairs stay as they were.
  if (l->count < pd->col_count && prop_lattice_resize(l, pd->col_count, nullptr) != 0) return;
  for (int32_t j = 0; j < l->count; ++j) prop_lattice_set_type(l, j, pd->col_type && j < pd->col_count ? pd->col_type[j] : 'C');
}

// Both progressions are taken to hold for the column, so keeping either one alone is valid. The
// merge combines them when the offsets agree and otherwise keeps the larger step. Bad indices and
// rejected pairs leave both flags at 0.
void prop_lattice_merge(Environment *env, ColumnLattice *l, int32_t j, int *changed, int *conflict, double a,
                        double b) {
  if (changed) *changed = 0;
  if (conflict) *conflict = 0;
  if (!l || j < 0 || j >= l->count) return;
  double &s = l->pairs[2 * j];
  double &o = l->pairs[2 * j + 1];
  // Taken before a and b are rounded below, so only an exact (1, 0) counts as the integer pair.
  const bool unit = a == 1.0 && b == 0.0;
  // Only a pair identical to the one held is skipped: the same step with
  // another offset must reach the disjointness test below.
  const bool identical = a == s && b == o;
  // Tiny steps and offsets of about 100000 steps or more are ignored. The offset is then reduced
  // into [0, a) so that it can be compared with the one held.
  if (a > 1e-5 && !identical && std::fabs(b / a) <= 99999.99999999999) {
    if (near_int(a)) a = std::floor(a + 0.5);
    if (near_int(b)) b = std::floor(b + 0.5);
    b = fmod_tol(b, a);
    if (std::fabs(o - b) <= 1e-10 && s != 0.0) {
      // When s is a multiple of a, the held progression already lies inside the new one and stays.
      if (!near_int(s / a)) {
        // With equal offsets the intersection has the least common multiple as its step: (4, 1)
        // and (6, 1) give (12, 1). If a is a multiple of s, a itself is that step and no search is
        // needed.
        const double h = near_int(a / s) ? a : real_lcm(s, a, 1e-10);
        if (h != 0.0 && h > s + 1e-10) {
          s = h;
          if (changed) *changed = 1;
        } else if (h == 0.0 && a > s) {
          // No common multiple was found, so the coarser of the two progressions is kept alone.
          s = a;
          o = b;
          if (changed) *changed = 1;
        }
      }
    } else if (a > s + 1e-10) {
      // Reached when no step is held or the offsets differ. The pairs are not intersected here:
      // (2, 1) merged with (3, 0) becomes (3, 0).
      s = a;
      o = b;
      if (changed) *changed = 1;
    } else if (std::fabs(s - a) <= 1e-10 && std::fabs(o - b) > kParamEprhs.get(env)) {
      // Equal steps with different offsets, such as (2, 0) and (2, 1), share no point. The pair
      // held is left unchanged.
      if (conflict) *conflict = 1;
    }
  }
  // Merging (1, 0) must leave an integral step. For example (1.5, 0.5) passes the cases above
  // unchanged and is replaced by (1, 0) here, while (2, 1) stays because it is already stricter.
  if (unit && !near_int(s)) {
    s = 1.0;
    o = 0.0;
    if (changed) *changed = 1;
  }
}

// ctype must cover all count columns of the lattice. Integral steps above 1 survive the merge.
void prop_lattice_normalize(Environment *env, ColumnLattice *l, const char *ctype) {
  if (!l || !ctype) return;
  for (int32_t j = 0; j < l->count; ++j)
    if (prop_lattice_type_has_step(ctype[j])) prop_lattice_merge(env, l, j, nullptr, nullptr, 1.0, 0.0);
}

double prop_lattice_step(const ColumnLattice *l, int32_t j) { return l && j >= 0 && j < l->count ? l->pairs[2 * j] : 0.0; }
double prop_lattice_offset(const ColumnLattice *l, int32_t j) {
  return l && j >= 0 && j < l->count ? l->pairs[2 * j + 1] : 0.0;
}
int prop_lattice_is_plain(const ColumnLattice *l, int32_t j) {
  const double s = prop_lattice_step(l, j), o = prop_lattice_offset(l, j);
  return s == 0.0 || (s == 1.0 && o == 0.0) ? 1 : 0;
}

// tol is measured in steps, not in units of v. With (3, 1), v = 9 gives floor(8 / 3) = 2 and so 7;
// a v just below a lattice point is taken up to it. Values of magnitude 1e20 or more count as
// infinite and pass through.
double prop_lattice_round_down(const ColumnLattice *l, int32_t j, double v, double tol) {
  const double s = prop_lattice_step(l, j), o = prop_lattice_offset(l, j);
  if (s > 0 && std::fabs(v) < 1e20) return std::floor((v - o) / s + tol) * s + o;
  return v;
}

// With (3, 1) the bounds [2, 9] become [4, 7]. When no lattice point lies between them the results
// cross: [2, 3] becomes 4 and 1. Nothing is reported, so the caller has to compare the bounds
// afterwards.
void prop_lattice_round_bounds(const ColumnLattice *l, int32_t j, double *lb, double *ub, double tol) {
  if (!l) return;
  const double s = prop_lattice_step(l, j), o = prop_lattice_offset(l, j);
  if (s <= 0) return;
  if (std::fabs(*lb) < 1e20) *lb = std::ceil((*lb - o) / s - tol) * s + o;
  if (std::fabs(*ub) < 1e20) *ub = std::floor((*ub - o) / s + tol) * s + o;
}

namespace {

// Merges every pair of from with a step into to at map[j] (entries below 0
// are columns without image). Conflicts are not reported: both progressions
// are known to hold, the merge keeps what it can.
void merge_mapped(Environment *env, const ColumnLattice *from, const int32_t *map, int32_t map_count,
                  ColumnLattice *to) {
  const int32_t n = from->count < map_count ? from->count : map_count;
  for (int32_t j = 0; j < n; ++j) {
    const double s = from->pairs[2 * j];
    if (!(s > 0) || map[j] < 0) continue;
    prop_lattice_merge(env, to, map[j], nullptr, nullptr, s, from->pairs[2 * j + 1]);
  }
  tick_add(lp_ticks(env), static_cast<uint64_t>(n) + 1);
}

// Column count of the presolved problem the reverse map covers.
int32_t presolved_cols(const PresolveData *pd) {
  const int32_t cap = pd->col_capacity > pd->col_count ? pd->col_capacity : pd->col_count;
  return cap + 1;
}

}  // namespace

int prop_lattice_push_presolved(Environment *env, Problem *problem, ColumnLattice *target) {
  if (!problem || !target) return 0;
  PresolveData *pd = problem->presolve;
  if (!pd || !pd->col_lattice) return 0;
  int32_t *map = nullptr;
  if (int st = crush_get_maps(problem, &map, nullptr, lp_ticks(env))) return st;
  if (!map) return 0;
  // The map is indexed by presolve column, so lattice pairs beyond col_count must not be looked up
  // in it.
  const int32_t n = pd->col_lattice->count < pd->col_count ? pd->col_lattice->count : pd->col_count;
  merge_mapped(env, pd->col_lattice, map, n, target);
  return 0;
}

int prop_lattice_pull_presolved(Environment *env, Problem *problem, const ColumnLattice *source) {
  if (!problem || !source) return 0;
  PresolveData *pd = problem->presolve;
  if (!pd || !pd->col_lattice) return 0;
  int32_t *reverse = nullptr;
  if (int st = crush_get_maps(problem, nullptr, &reverse, lp_ticks(env))) return st;
  if (!reverse) return 0;
  // The reverse map leads from presolved columns to presolve columns. The length passed is only an
  // upper limit, as merge_mapped also stops at the source's count.
  merge_mapped(env, source, reverse, presolved_cols(pd), pd->col_lattice);
  return 0;
}

// Each term c * x becomes c * o + (c * s) * z. The constant part moves to the right-hand side,
// which is a by-value copy written out at the end.
void prop_lattice_substitute_row(const ColumnLattice *l, const double *lb, const double *ub, const char *ctype,
                                 const double *x, int32_t n, double rhs, const int32_t *idx, const double *coef,
                                 double *out_lb, double *out_ub, char *out_types, double *out_x, double *out_rhs,
                                 double *out_coef, TickCounter *ticks) {
  for (int32_t i = 0; i < n; ++i) {
    const int32_t j = idx[i];
    const double c = coef[i];
    const double s = prop_lattice_step(l, j), o = prop_lattice_offset(l, j);
    if (prop_lattice_is_plain(l, j)) {
      out_lb[i] = lb[j];
      out_ub[i] = ub[j];
      out_types[i] = ctype ? ctype[j] : 'C';
      if (x && out_x) out_x[i] = x[j];
      out_coef[i] = c;
      continue;
    }
    // x = o + s z: z's bounds are the lattice points inside [lb, ub].
    out_lb[i] = lb[j] <= -1e20 ? -1e20 : std::ceil(lb[j] / s - 1e-6 - o / s);
    // With (3, 1) and x in [2, 9], z runs from 1 to 2, that is x = 4 or 7. The 1e-6 slack keeps a
    // bound that misses a lattice point by rounding from losing that point.
    out_ub[i] = ub[j] >= 1e20 ? 1e20 : std::floor(ub[j] / s + 1e-6 - o / s);
    out_types[i] = ctype && ctype[j] == 'B' ? 'B' : 'I';
    if (x && out_x) out_x[i] = x[j] / s - o / s;
    // Example: 2x <= 10 with x = 1 + 3z becomes 6z <= 8.
    out_coef[i] = s * c;
    rhs -= c * o;
  }
  *out_rhs = rhs;
  if (ticks) tick_add(ticks, static_cast<uint64_t>(n) + 1);
}

void prop_lattice_unsubstitute_row(const ColumnLattice *l, int32_t n, double *rhs, const int32_t *idx, double *coef,
                                   TickCounter *ticks) {
  for (int32_t i = 0; i < n; ++i) {
    const int32_t j = idx[i];
    if (prop_lattice_is_plain(l, j)) continue;
    // The division must come first, since the right-hand side is corrected with the coefficient in
    // terms of x: 6z <= 8 with (3, 1) gives the coefficient 2 and then 8 + 1 * 2 = 10.
    coef[i] /= prop_lattice_step(l, j);
    *rhs += prop_lattice_offset(l, j) * coef[i];
  }
  if (ticks) tick_add(ticks, static_cast<uint64_t>(n) + 1);
}
