// Sorting the columns of a reference problem into classes by domain size.
#include "mip/data/column_class_fill.h"

#include <algorithm>
#include <bit>
#include <initializer_list>

#include "mip/data/column_classes.h"
#include "model/problem.h"

namespace {

// Places the columns with a counting sort: one pass counts each class, running sums turn the
// counts into class starts, and a second pass hands out positions, recorded both as column by
// position and as position by column. The class sizes then give the word counts, field widths and
// root bounds. Both passes take class and bounds through the same unscaling helpers, so they agree
// on where a column belongs. The record's class arrays must already be allocated; the column, root
// and work arrays are reallocated here.
constexpr double kMaxRootLower = 2.1e9;

// Class of column j with type t and unscaled bounds [lo, up] among K classes.
int32_t column_class(char t, double lo, double up, int32_t K) {
  if (t == 'C') return 0;
  if (t == 'B') return 1;
  const int32_t last = K - 1;
  if (t != 'I' || lo <= -LP_INFBOUND || up >= LP_INFBOUND || lo >= kMaxRootLower) return last;
  if (up - lo >= static_cast<double>(int64_t{1} << (K - 1))) return last;
  const int64_t r = static_cast<int64_t>(static_cast<int32_t>(up)) - static_cast<int32_t>(lo);
  if (r < 0) return last;
  // The class is the bit count of the range: r = 5 needs 3 bits, so class 3 takes 4 to 7, while 0
  // to 3 all go to class 2.
  const int32_t k = std::max<int32_t>(2, static_cast<int32_t>(std::bit_width(static_cast<uint64_t>(r))));
  return k <= K - 2 ? k : last;
}

bool realloc_ints(int32_t **a, int64_t n) {
  mem_free(a);
  if (n <= 0) return true;
  *a = static_cast<int32_t *>(mem_alloc(static_cast<uint64_t>(n) * sizeof(int32_t)));
  return *a != nullptr;
}

}  // namespace

int mip_colclass_fill(Environment *env, Problem *ref, ColumnClasses *c) {
  // With fewer than four classes no bounded integer class would lie between the binaries and the
  // last class.
  if (!lp_is_valid(ref) || !c || c->class_count < 4) return ZRVERR_NULL_POINTER;
  const LpData *d = ref->data;
  const int32_t n = d->ncols, K = c->class_count, last = K - 1;
  TickCounter *ticks = lp_ticks(env);
  const double *scale = lp_is_scaled(ref) ? d->colscale : nullptr;
  auto bound = [&](const double *b, int32_t j) {
    const double v = b[j];
    // Infinite bounds stay undivided, since a scale above 1 would make them look finite.
    return scale && v > -LP_INFBOUND && v < LP_INFBOUND ? v / scale[j] : v;
  };
  auto class_of = [&](int32_t j) {
    return column_class(d->ctype ? d->ctype[j] : 'C', bound(d->lb, j), bound(d->ub, j), K);
  };
  // The position arrays follow the reference problem's column count.
  if (!realloc_ints(&c->column_order, n > 0 ? n : 1) || !realloc_ints(&c->column_position, n > 0 ? n : 1))
    return ZRVERR_NO_MEMORY;
  for (int32_t k = 0; k < K; ++k) c->class_size[k] = 0;
  for (int32_t j = 0; j < n; ++j) c->class_size[class_of(j)] += 1;
  c->class_start[0] = 0;
  for (int32_t k = 0; k < K; ++k) c->class_start[k + 1] = c->class_start[k] + c->class_size[k];
  // Second pass: each column to the next free position of its class.
  for (int32_t k = 0; k < K; ++k) c->class_words[k] = c->class_start[k];
  for (int32_t j = 0; j < n; ++j) {
    const int32_t p = c->class_words[class_of(j)]++;
    c->column_order[p] = j;
    c->column_position[j] = p;
  }
  int64_t compact = 0;
  for (int32_t k = 0; k < K; ++k) {
    // Twenty columns of class 5 fit six to a word and take 4 words.
    c->class_words[k] = k >= 2 && k < last ? static_cast<int32_t>(node_packed_word_count(c->class_size[k], k)) : 0;
    compact += c->class_words[k];
  }
  c->compact_words = static_cast<int32_t>(2 * compact);
  int32_t ranged = 0;
  for (int32_t i = 0; i < d->nrows; ++i) ranged += d->sense[i] == 'R';
  c->row_status_bits = ranged ? 2 : 1;
  c->col_status_words = static_cast<int32_t>(node_packed_word_count(n, 2));
  c->bitmap_words = (c->class_size[1] + 31) / 32;

  const int32_t bounded = c->class_start[last] - c->class_start[2];
  for (int32_t **a : {&c->root_lower, &c->root_range, &c->lower_offsets, &c->upper_offsets})
    if (!realloc_ints(a, bounded)) return ZRVERR_NO_MEMORY;
  for (int32_t p = c->class_start[2]; p < c->class_start[last]; ++p) {
    const int32_t j = c->column_order[p], q = p - c->class_start[2];
    const int32_t lo = static_cast<int32_t>(bound(d->lb, j)), up = static_cast<int32_t>(bound(d->ub, j));
    c->root_lower[q] = lo;
    c->root_range[q] = up - lo;
  }
  if (!realloc_ints(&c->list_positions, 2 * int64_t{c->class_size[last]} + 3 * int64_t{c->class_size[1]}))
    return ZRVERR_NO_MEMORY;

  // 1000 columns give 10 bits (2^10 = 1024); zero or one column still gives 1.
  int32_t q = 1;
  while (q < 31 && (int64_t{1} << q) < n) ++q;
  int32_t v = 1;
  if (c->class_size[last] > 0) v = 32;
  else
    for (int32_t k = 2; k < last; ++k)
      if (c->class_size[k] > 0) v = k;
  c->col_index_bits = q;
  c->index_range = static_cast<int32_t>(std::min<int64_t>(int64_t{1} << q, INT32_MAX));
  c->value_bits = v;
  // A shift by 32 is not defined for a 32-bit integer, so plain values get a fixed range.
  c->value_range = v == 32 ? 2100000000 : 1 << v;
  tick_add(ticks, 3 * static_cast<uint64_t>(n) + static_cast<uint64_t>(d->nrows) + 1);
  return 0;
}
