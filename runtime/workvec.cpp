// Kernels of the dense and packed work vectors. A dense kernel walks all dim
// positions or only the pattern, whichever its own test finds cheaper.
#include "runtime/workvec.h"

#include <cmath>
#include <cstring>

namespace {

// b must not be negative. For 5 ints, 20 bytes give (20 + 15) / 16 * 16 = 32.
inline int64_t round16(int64_t b) { return (b + 15) / 16 * 16; }
// A null counter is allowed in every kernel here: the charge then goes to the default counter.
inline TickCounter *ticks(TickCounter *tc) { return tc ? tc : tick_default_counter(); }
inline void charge(TickCounter *tc, int64_t units) { tick_add(ticks(tc), static_cast<uint64_t>(units)); }

// The two density tests: count/2 >= dim/3 and count/2 > dim/3.
inline bool dense_ge(const DenseWorkVector *v) { return v->count < 0 || v->count / 2 >= v->dim / 3; }
// The two tests differ only where both quotients are equal: with dim 30 and count 20, 10 >= 10
// goes dense but 10 > 10 does not. A negative count must go dense in both, as there is no pattern
// to walk.
inline bool dense_gt(const DenseWorkVector *v) { return v->count < 0 || v->count / 2 > v->dim / 3; }

// Visits every position (dense) or the pattern; charges the matching amount.
template <class F> void each(const DenseWorkVector *v, bool dense, TickCounter *tc, int64_t per_dense,
                             int64_t per_sparse, F f) {
  // Both branches give the same result only while values outside the pattern are zero and no
  // position is listed twice. The dense branch visits the unlisted zeros as well, so f must be
  // harmless on them.
  if (dense) {
    for (int32_t i = 0; i < v->dim; ++i) f(i);
    charge(tc, per_dense * v->dim + 1);
  } else {
    for (int32_t k = 0; k < v->count; ++k) f(v->pattern[k]);
    charge(tc, per_sparse * v->count + 1);
  }
}

// An int array of n entries and, 16-byte aligned behind it, the doubles, in
// one block; both null without a block.
void split_block(void *block, int32_t n, int32_t **ints, double **values) {
  if (!block) {
    *ints = nullptr;
    *values = nullptr;
    return;
  }
  // For n = 5 the ints take 20 bytes and the doubles start at byte 32. The doubles are 16-byte
  // aligned only if the block itself is.
  auto *p = static_cast<unsigned char *>(block);
  *ints = reinterpret_cast<int32_t *>(p);
  *values = reinterpret_cast<double *>(p + round16(4 * int64_t{n}));
}

}  // namespace

// Must round the int part as split_block does, or the doubles would run past the block. For n = 5
// this is 32 + 48 = 80 bytes.
int64_t util_svec_buffer_size(int64_t n) { return round16(4 * n) + round16(8 * n); }
int64_t util_svec_buffer_size_b(int64_t n) { return util_svec_buffer_size(n); }

// The values are not cleared, so the pattern starts as unknown; util_svec_clear then zeroes the
// whole array and starts an empty pattern. Both pointers lie in one block, so util_svec_free,
// which frees them separately, is not for attached vectors.
void util_svec_attach(DenseWorkVector *v, void *block, int32_t n) {
  v->dim = n;
  v->count = -1;
  split_block(block, n, &v->pattern, &v->values);
}

// Starts as a valid zero vector: the values come zeroed, which matches the empty pattern. On
// failure the vector is left with dim 0.
int util_svec_alloc(DenseWorkVector *v, int32_t n) {
  v->dim = v->count = 0;
  v->pattern = nullptr;
  v->values = nullptr;
  if (n < 0) return ZRVERR_NO_MEMORY;
  // A request for 0 entries still allocates one, so that a null pointer below can only mean
  // failure.
  uint64_t m = n > 0 ? static_cast<uint64_t>(n) : 1;
  v->pattern = static_cast<int32_t *>(mem_alloc(m * sizeof(int32_t)));
  v->values = static_cast<double *>(mem_calloc(m, sizeof(double)));
  if (!v->pattern || !v->values) {
    mem_free(&v->pattern);
    mem_free(&v->values);
    return ZRVERR_NO_MEMORY;
  }
  v->dim = n;
  return 0;
}

void util_svec_free(DenseWorkVector *v) {
  if (!v) return;
  mem_free(&v->pattern);
  mem_free(&v->values);
  v->dim = v->count = 0;
}

// Keeps the rule that unlisted values are zero. The sparse branch resets only listed positions, so
// a value stored without util_svec_push while the pattern is known would survive it.
void util_svec_clear(DenseWorkVector *v, TickCounter *tc) {
  if (v->count == 0) return;
  // With dim 30, 10 entries already take the full pass, charged 31; 9 entries take the pattern,
  // charged 19.
  if (v->count < 0 || v->count >= v->dim / 3) {
    for (int32_t i = 0; i < v->dim; ++i) v->values[i] = 0.0;
    charge(tc, int64_t{v->dim} + 1);
  } else {
    for (int32_t k = 0; k < v->count; ++k) v->values[v->pattern[k]] = 0.0;
    charge(tc, 2 * int64_t{v->count} + 1);
  }
  v->count = 0;
}

// With an unknown pattern only the value is stored. Otherwise i is appended without a search, so a
// position may be pushed only once between clears; a repeat would be counted twice by the sums and
// could fill the pattern beyond its dim entries.
void util_svec_push(DenseWorkVector *v, int32_t i, double x) {
  v->values[i] = x;
  if (v->count >= 0) v->pattern[v->count++] = i;
}

// Works from the values alone, so it also turns an unknown pattern into a known one. The positions
// come out ascending, and those whose value has become zero are dropped.
void util_svec_rebuild_pattern(DenseWorkVector *v, TickCounter *tc) {
  int32_t c = 0;
  for (int32_t i = 0; i < v->dim; ++i)
    if (v->values[i] != 0.0) v->pattern[c++] = i;  // NaN counts as nonzero
  v->count = c;
  charge(tc, int64_t{c} + v->dim + 1);
}

// Moves the positions with a nonzero flag to the front by swapping from both ends and returns how
// many there are. Flags 0,1,0,1 swap entries 0 and 3, then r stops at 2 and s at 1, giving 2. The
// order within each part is not kept. An unknown pattern counts as empty and gives 0.
int32_t util_svec_partition_pattern(DenseWorkVector *v, const int32_t *flags, TickCounter *tc) {
  int32_t n = v->count > 0 ? v->count : 0;
  int32_t *p = v->pattern;
  int32_t r = 0, s = n - 1;
  for (;;) {
    while (r < n && flags[p[r]] != 0) ++r;
    while (s >= 1 && flags[p[s]] == 0) --s;
    if (r >= s) break;
    int32_t t = p[r];
    p[r] = p[s];
    p[s] = t;
    ++r;
    --s;
  }
  charge(tc, 2 * (int64_t{n} + r - s) - 1);
  return r;
}

// The dense and pattern passes may add in a different order, so the last bits of the sum can
// depend on which one runs.
double util_svec_norm2_squared(const DenseWorkVector *v, TickCounter *tc) {
  double sum = 0.0;
  each(v, dense_ge(v), tc, 1, 2, [&](int32_t i) { sum += v->values[i] * v->values[i]; });
  return sum;
}

// A NaN never compares greater than best, so it is passed over; an empty vector gives 0.
double util_svec_max_abs(const DenseWorkVector *v, TickCounter *tc) {
  double best = 0.0;
  // This is where the two charges meet: with dim 30, 15 entries cost 2 * 15 + 1 = 31, the same as
  // the dense pass.
  bool dense = v->count < 0 || v->count > v->dim / 2;
  each(v, dense, tc, 1, 2, [&](int32_t i) {
    double a = std::fabs(v->values[i]);
    if (a > best) best = a;
  });
  return best;
}

// y needs dim entries. x should be finite, since the dense pass also multiplies the zeros outside
// the pattern and infinity times zero is NaN.
void util_svec_axpy_into_dense(double *y, const DenseWorkVector *v, TickCounter *tc, double x) {
  each(v, dense_ge(v), tc, 2, 4, [&](int32_t i) { y[i] += v->values[i] * x; });
}

// Here the density test matches the charges: with dim 30 and 20 entries both passes cost 61.
void util_svec_add_into_dense(double *y, const DenseWorkVector *v, TickCounter *tc) {
  each(v, dense_gt(v), tc, 2, 3, [&](int32_t i) { y[i] += v->values[i]; });
}

void util_svec_add_abs_into(double *y, const DenseWorkVector *v, TickCounter *tc) {
  each(v, dense_gt(v), tc, 2, 3, [&](int32_t i) { y[i] += std::fabs(v->values[i]); });
}

double util_svec_dot_dense(const DenseWorkVector *v, const double *y, TickCounter *tc) {
  double sum = 0.0;
  each(v, dense_gt(v), tc, 2, 3, [&](int32_t i) { sum += v->values[i] * y[i]; });
  return sum;
}

// The pattern is left as it is, even when x is 0: listed positions may be nonzero but need not be.
void util_svec_scale(DenseWorkVector *v, TickCounter *tc, double x) {
  each(v, dense_gt(v), tc, 1, 2, [&](int32_t i) { v->values[i] *= x; });
}

void util_svec_copy_to_dense(double *y, const DenseWorkVector *v, TickCounter *tc) {
  if (dense_gt(v)) {
    for (int32_t i = 0; i < v->dim; ++i) y[i] = v->values[i];
    charge(tc, 2 * int64_t{v->dim} + 1);
    return;
  }
  // All of y is zeroed before the listed values go in, so that nothing old remains at unlisted
  // positions, as in the dense branch.
  for (int32_t i = 0; i < v->dim; ++i) y[i] = 0.0;
  for (int32_t k = 0; k < v->count; ++k) y[v->pattern[k]] = v->values[v->pattern[k]];
  charge(tc, 3 * int64_t{v->count} + v->dim + 2);
}

// ---------------------------------------------------------------------------
// Packed sparse vector

int64_t util_spvec_buffer_size(int64_t n) { return round16(4 * n) + 16 * n; }

// util_spvec_buffer_size reserves 16 bytes per value, so such a block can hold either value form.
// For n = 5 that is 32 + 80 = 112 bytes.
void util_spvec_attach(PackedSparseVector *s, void *block, int32_t n) {
  s->count = 0;
  split_block(block, n, &s->indices, &s->values);
}

void util_spvec_attach_b(PackedSparseVector *s, void *block, int32_t n) { util_spvec_attach(s, block, n); }

// Reserves 8 bytes per value, so the result cannot hold capacity entries in the extended-precision
// form. The arrays are not cleared; only the first count entries have meaning.
int util_spvec_alloc(PackedSparseVector *s, int32_t capacity) {
  s->count = 0;
  s->indices = nullptr;
  s->values = nullptr;
  if (capacity < 0) return ZRVERR_NO_MEMORY;
  uint64_t m = capacity > 0 ? static_cast<uint64_t>(capacity) : 1;
  s->values = static_cast<double *>(mem_alloc(m * 8));
  s->indices = static_cast<int32_t *>(mem_alloc(m * sizeof(int32_t)));
  if (!s->values || !s->indices) {
    mem_free(&s->values);
    mem_free(&s->indices);
    return ZRVERR_NO_MEMORY;
  }
  return 0;
}

void util_spvec_free(PackedSparseVector *s) {
  if (!s) return;
  mem_free(&s->values);
  mem_free(&s->indices);
  s->count = 0;
}

void util_set_int_zero_b(int32_t *p) { *p = 0; }
void util_set_int_zero_c(int32_t *p) { *p = 0; }

// The capacity is not stored in the vector, so the caller must make sure there is room for one
// more entry.
void util_spvec_push(PackedSparseVector *s, int32_t index, double x) {
  s->indices[s->count] = index;
  s->values[s->count] = x;
  ++s->count;
}

void util_spvec_set_unit(PackedSparseVector *s, int32_t index) {
  s->count = 1;
  s->indices[0] = index;
  s->values[0] = 1.0;
}

// dst must have room for src->count entries and must not share arrays with src. Values are copied
// as 8-byte doubles, so this does not suit the extended-precision form.
void util_spvec_copy(PackedSparseVector *dst, const PackedSparseVector *src, TickCounter *tc) {
  int32_t n = src->count;
  if (n > 0) {
    memcpy(dst->indices, src->indices, static_cast<size_t>(n) * sizeof(int32_t));
    memcpy(dst->values, src->values, static_cast<size_t>(n) * 8);
  }
  dst->count = n;
  charge(tc, 4 * int64_t{n} + 1);
}

// Fills the gap with the last entry, so the order changes: deleting entry 0 of 4,7,9 leaves 9,7. A
// loop that deletes must look at position k again.
void util_spvec_delete_at(PackedSparseVector *s, int32_t k) {
  if (k < 0 || k >= s->count) return;
  --s->count;
  s->indices[k] = s->indices[s->count];
  s->values[k] = s->values[s->count];
}

// Both ends are included. With a = 3 and b = 5 the shift is 3, so indices 2,4,8 become 2,5.
// Compacting in place works because kept never passes k.
void util_spvec_delete_index_range(PackedSparseVector *s, int32_t a, int32_t b, TickCounter *tc) {
  int32_t n = s->count, kept = 0;
  int32_t shift = b - a + 1;
  for (int32_t k = 0; k < n; ++k) {
    int32_t i = s->indices[k];
    if (i >= a && i <= b) continue;
    s->indices[kept] = i > b ? i - shift : i;
    s->values[kept] = s->values[k];
    ++kept;
  }
  s->count = kept;
  charge(tc, int64_t{n} + 1 + 4 * int64_t{kept});
}

void util_spvec_renumber(PackedSparseVector *s, const int32_t *marks, const int32_t *new_numbers, TickCounter *tc) {
  int32_t n = s->count, kept = 0;
  for (int32_t k = 0; k < n; ++k) {
    int32_t i = s->indices[k];
    // An entry is dropped if its mark or its new number is -1; new_numbers is not read for a mark
    // of -1.
    int32_t to = marks[i] == -1 ? -1 : new_numbers[i];
    if (to == -1) continue;
    s->indices[kept] = to;
    s->values[kept] = s->values[k];
    ++kept;
  }
  s->count = kept;
  charge(tc, 4 * int64_t{n} + 4 * int64_t{kept} + 2);
}

// Returns the largest magnitude kept, or 0 when nothing is left.
double util_spvec_drop_small(PackedSparseVector *s, TickCounter *tc, double tolerance) {
  int32_t n = s->count, kept = 0;
  double best = 0.0;
  for (int32_t k = 0; k < n; ++k) {
    double a = std::fabs(s->values[k]);
    // The negated test also drops NaN, along with values equal to the tolerance.
    if (!(a > tolerance)) continue;
    if (kept != k) {
      s->indices[kept] = s->indices[k];
      s->values[kept] = s->values[k];
    }
    if (a > best) best = a;
    ++kept;
  }
  s->count = kept;
  charge(tc, int64_t{n} + 1 + 4 * int64_t{kept});
  return best;
}

// An index listed twice is added twice, whereas util_spvec_scatter keeps the last value.
void util_spvec_add_into_dense(double *y, const PackedSparseVector *s, TickCounter *tc) {
  for (int32_t k = 0; k < s->count; ++k) y[s->indices[k]] += s->values[k];
  charge(tc, 3 * int64_t{s->count} + 1);
}

void util_spvec_axpy_into_dense(double *y, const PackedSparseVector *s, TickCounter *tc, double x) {
  for (int32_t k = 0; k < s->count; ++k) y[s->indices[k]] += s->values[k] * x;
  charge(tc, 3 * int64_t{s->count} + 1);
}

// Both factors are widened first, so the product is not rounded to double before it is added.
void util_spvec_axpy_into_ldouble(long double *y, const PackedSparseVector *s, TickCounter *tc, double x) {
  for (int32_t k = 0; k < s->count; ++k)
    y[s->indices[k]] += static_cast<long double>(x) * static_cast<long double>(s->values[k]);
  charge(tc, 3 * int64_t{s->count} + 1);
}

// Writes only the listed positions; the rest of y keeps its contents.
void util_spvec_scatter(double *y, const PackedSparseVector *s, TickCounter *tc) {
  for (int32_t k = 0; k < s->count; ++k) y[s->indices[k]] = s->values[k];
  charge(tc, 3 * int64_t{s->count} + 1);
}

// s needs room for every nonzero among the m values. The indices come out ascending.
void util_spvec_gather_dense(PackedSparseVector *s, const double *y, int32_t m, TickCounter *tc) {
  int32_t c = 0;
  for (int32_t i = 0; i < m; ++i) {
    if (y[i] != 0.0) {  // NaN counts as nonzero
      s->indices[c] = i;
      s->values[c] = y[i];
      ++c;
    }
  }
  s->count = c;
  charge(tc, int64_t{m} + 1 + 2 * int64_t{c});
}

double util_spvec_dot_dense(const PackedSparseVector *s, const double *y, TickCounter *tc) {
  double sum = 0.0;
  for (int32_t k = 0; k < s->count; ++k) sum += s->values[k] * y[s->indices[k]];
  charge(tc, 3 * int64_t{s->count} + 1);
  return sum;
}

double util_spvec_norm2_squared(const PackedSparseVector *s, TickCounter *tc) {
  double sum = 0.0;
  for (int32_t k = 0; k < s->count; ++k) sum += s->values[k] * s->values[k];
  charge(tc, int64_t{s->count} + 1);
  return sum;
}

double util_spvec_max_abs(const PackedSparseVector *s, TickCounter *tc) {
  double best = 0.0;
  for (int32_t k = 0; k < s->count; ++k) {
    double a = std::fabs(s->values[k]);
    if (a > best) best = a;
  }
  charge(tc, int64_t{s->count} + 1);
  return best;
}

double util_lvec_max(const PackedSparseVector *s, TickCounter *tc) {
  // The values array is stepped through as long double; the plain kernels would read the wrong
  // bytes from it.
  auto *lv = reinterpret_cast<const long double *>(s->values);
  long double best = 0.0L;
  for (int32_t k = 0; k < s->count; ++k) {
    long double a = std::fabs(lv[k]);
    if (a > best) best = a;
  }
  charge(tc, int64_t{s->count} + 1);
  return static_cast<double>(best);
}

// Gives -1 for an empty vector, so the result plus one is the smallest length that covers all
// indices.
int32_t util_spvec_max_index(const PackedSparseVector *s, TickCounter *tc) {
  int32_t best = -1;
  for (int32_t k = 0; k < s->count; ++k)
    if (s->indices[k] > best) best = s->indices[k];
  charge(tc, int64_t{s->count} + 1);
  return best;
}

// Entries that become zero stay in the list; util_spvec_drop_small removes them.
void util_spvec_scale(PackedSparseVector *s, TickCounter *tc, double x) {
  for (int32_t k = 0; k < s->count; ++k) s->values[k] *= x;
  charge(tc, int64_t{s->count} + 1);
}
