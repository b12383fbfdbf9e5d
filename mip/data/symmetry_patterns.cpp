// The symmetric pattern set of a problem (see symmetry_patterns.h).
#include "mip/data/symmetry_patterns.h"

#include <cmath>
#include <cstring>

#include "mip/data/mip_data.h"
#include "model/problem.h"
#include "runtime/blockpool.h"
#include "runtime/errors.h"
#include "runtime/sort.h"

namespace {

// Stores symmetric column patterns and finds, for a given column, the columns it can be exchanged
// with at the given values. Candidates gathered in a linked list are checked, ordered and packed
// into one flat set, together with an index from each column to its places in the patterns. The
// queries start from that index, compare blocks position by position and append the partner
// columns whose blocks agree. Where patterns share columns, the walk goes on from the images
// already found, with one byte mark per column against double listing.
constexpr double kAgreeTolerance = 1e-10;
constexpr double kNoMinimum = 1e75;

// Asks for at least one element, so a null result means failure even for a count of 0.
template <class T> bool alloc_array(T **out, int64_t count) {
  *out = static_cast<T *>(mem_alloc(static_cast<uint64_t>(count > 0 ? count : 1) * sizeof(T)));
  return *out != nullptr;
}

// Sets the three sizes and allocates the arrays, whose contents the caller must fill. The struct
// is zeroed first: when one allocation fails, the pointers after it are still null as the partial
// set is freed, and null is returned.
SymmPatternSet *set_alloc(int32_t patterns, int64_t slots, int32_t columns) {
  auto *set = static_cast<SymmPatternSet *>(mem_calloc(1, sizeof(SymmPatternSet)));
  if (!set) return nullptr;
  set->slot_count = slots;
  set->column_count = columns;
  set->pattern_count = patterns;
  bool ok = alloc_array(&set->pattern_start, int64_t{patterns} + 1) && alloc_array(&set->block_count, patterns) &&
            alloc_array(&set->block_size, patterns) && alloc_array(&set->first_block, patterns) &&
            alloc_array(&set->slots, slots) && alloc_array(&set->occ_start, int64_t{columns} + 1) &&
            alloc_array(&set->occ_pattern, slots) && alloc_array(&set->occ_block, slots) &&
            alloc_array(&set->occ_position, slots);
  if (!ok) symm_pattern_set_free(&set);
  return set;
}

template <class T> void copy_array(T *to, const T *from, int64_t count) {
  if (count > 0) std::memcpy(to, from, static_cast<size_t>(count) * sizeof(T));
}

inline double value_of(const double *values, const double *scale, int32_t x) {
  return scale ? values[x] / scale[x] : values[x];
}

}  // namespace

void symm_pattern_set_free(SymmPatternSet **set) {
  if (!set || !*set) return;
  SymmPatternSet *s = *set;
  mem_free(&s->pattern_start);
  mem_free(&s->block_count);
  mem_free(&s->block_size);
  mem_free(&s->first_block);
  mem_free(&s->slots);
  mem_free(&s->occ_start);
  mem_free(&s->occ_pattern);
  mem_free(&s->occ_block);
  mem_free(&s->occ_position);
  mem_free(set);
}

// Works in two passes: the first validates and keys the candidates, the second packs them in key
// order while counting column occurrences. The set is installed as the last step, so a half-filled
// one is not visible through the MIP data.
int symm_pattern_set_build(Environment *env, Problem *lp, const SymmPatternNode *head, int32_t count,
                           int64_t slot_total) {
  if (!lp_is_valid(lp)) return ZRVERR_NULL_POINTER;
  if (count < 0 || slot_total < 0) return ZRVERR_BAD_ARGUMENT;
  if (!lp->mip)
    if (int st = mipdata_create(env, lp)) return st;
  MipData *mip = lp->mip;
  TickCounter *ticks = lp_ticks(env);
  // The previous set goes first: a failure below leaves the problem without one.
  mipdata_replace_symmetry(mip, nullptr);
  if (count == 0) return 0;
  const int32_t n = lp->data ? lp->data->ncols : 0;

  // The candidates with objective flag 0, in list order, and their keys.
  MemArray<const SymmetricPattern *> taken(count);
  MemArray<double> key(count);
  MemArray<int32_t> order(count);
  if (!taken.data || !key.data || !order.data) return ZRVERR_NO_MEMORY;
  int32_t p = 0;
  int64_t slots = 0;
  for (const SymmPatternNode *node = head; node && p < count; node = node->next) {
    const SymmetricPattern *c = &node->pattern;
    if (c->objective_flag != 0) continue;
    if (c->blocks < 2 || c->size < 1 || !c->columns) return ZRVERR_BAD_ARGUMENT;
    // Widened before multiplying, since blocks times size can exceed 32 bits.
    const int64_t cells = int64_t{c->blocks} * c->size;
    for (int64_t k = 0; k < cells; ++k)
      if (c->columns[k] < 0 || c->columns[k] >= n) return ZRVERR_INDEX_RANGE;
    taken.data[p] = c;
    // Smaller blocks come first and, among equal sizes, the pattern with more blocks. With n =
    // 100, size 2 with 5 blocks gives 295, size 2 with 3 blocks 297, size 3 with 2 blocks 398. As
    // long as blocks is at most n, the second term stays below n and cannot outweigh a step in
    // size.
    key.data[p] = static_cast<double>(c->size) * n + (n - c->blocks);
    order.data[p] = p;
    slots += cells;
    ++p;
  }
  // Both totals must match what the caller counted, because the arrays below are sized from them.
  if (p != count || slots != slot_total) return ZRVERR_BAD_ARGUMENT;
  sort_dbl_int_asc(count, key.data, order.data, ticks);

  SymmPatternSet *set = set_alloc(count, slots, n);
  if (!set) return ZRVERR_NO_MEMORY;
  set->max_blocks = 1;
  std::memset(set->occ_start, 0, (static_cast<size_t>(n) + 1) * sizeof(int64_t));
  int64_t at = 0;
  int64_t blocks = 0;
  for (int32_t j = 0; j < count; ++j) {
    const SymmetricPattern *c = taken.data[order.data[j]];
    const int64_t cells = int64_t{c->blocks} * c->size;
    set->pattern_start[j] = at;
    set->block_count[j] = c->blocks;
    set->block_size[j] = c->size;
    set->first_block[j] = blocks;
    copy_array(set->slots + at, c->columns, cells);
    // Counts column c one entry late, at c + 1, so that the running sum below turns counts into
    // start offsets in place. If column 0 occurs twice and column 1 once, 0, 2, 1 becomes 0, 2, 3,
    // and column 1 owns index 2.
    for (int64_t k = 0; k < cells; ++k) ++set->occ_start[c->columns[k] + 1];
    if (c->blocks > set->max_blocks) set->max_blocks = c->blocks;
    blocks += c->blocks;
    at += cells;
  }
  set->pattern_start[count] = at;
  set->block_total = blocks;
  set->overlap = 0;
  for (int32_t c = 0; c < n; ++c) {
    // Must be tested before the addition: here the entry is still the column's own count,
    // afterwards it is a running total.
    if (set->occ_start[c + 1] > 1) set->overlap = 1;
    set->occ_start[c + 1] += set->occ_start[c];
  }
  // The occurrences of every column, in pattern order, then block order.
  MemArray<int64_t> fill(int64_t{n});
  if (!fill.data) {
    symm_pattern_set_free(&set);
    return ZRVERR_NO_MEMORY;
  }
  // A separate write cursor per column, so that occ_start keeps the offsets while the cursors
  // advance.
  copy_array(fill.data, set->occ_start, n);
  for (int32_t j = 0; j < count; ++j) {
    const int32_t k = set->block_count[j];
    const int32_t m = set->block_size[j];
    const int32_t *cols = set->slots + set->pattern_start[j];
    for (int32_t b = 0; b < k; ++b)
      for (int32_t q = 0; q < m; ++q) {
        const int64_t o = fill.data[cols[int64_t{b} * m + q]]++;
        set->occ_pattern[o] = j;
        set->occ_block[o] = b;
        set->occ_position[o] = q;
      }
  }
  tick_add(ticks, 3 * static_cast<uint64_t>(slots) + static_cast<uint64_t>(n) + static_cast<uint64_t>(count));
  mipdata_replace_symmetry(mip, set);
  return 0;
}

int symm_pattern_set_copy(const SymmPatternSet *set, SymmPatternSet **out, TickCounter *ticks) {
  if (!out) return ZRVERR_NULL_POINTER;
  *out = nullptr;
  if (!set) return 0;
  SymmPatternSet *c = set_alloc(set->pattern_count, set->slot_count, set->column_count);
  if (!c) return ZRVERR_NO_MEMORY;
  const int32_t P = set->pattern_count;
  const int64_t S = set->slot_count;
  // The sizes were already set by set_alloc; these three scalars are what remains outside the
  // arrays.
  c->overlap = set->overlap;
  c->max_blocks = set->max_blocks;
  c->block_total = set->block_total;
  copy_array(c->pattern_start, set->pattern_start, int64_t{P} + 1);
  copy_array(c->block_count, set->block_count, P);
  copy_array(c->block_size, set->block_size, P);
  copy_array(c->first_block, set->first_block, P);
  copy_array(c->slots, set->slots, S);
  copy_array(c->occ_start, set->occ_start, int64_t{set->column_count} + 1);
  copy_array(c->occ_pattern, set->occ_pattern, S);
  copy_array(c->occ_block, set->occ_block, S);
  copy_array(c->occ_position, set->occ_position, S);
  if (ticks) tick_add(ticks, 5 * static_cast<uint64_t>(S) + 4 * static_cast<uint64_t>(P) + 1);
  *out = c;
  return 0;
}

int symm_has_symmetry(const SymmPatternSet *set) { return set && set->pattern_count > 0 ? 1 : 0; }

int symm_mipdata_has_patterns(const MipData *mip) { return mip ? symm_has_symmetry(mip->symmetry_view) : 0; }

void symm_pattern_list_free(SymmPatternNode **head) {
  if (!head) return;
  SymmPatternNode *node = *head;
  while (node) {
    // Read before the node is freed, as it is gone afterwards.
    SymmPatternNode *next = node->next;
    mem_free(&node->pattern.columns);
    mem_free(&node);
    node = next;
  }
  *head = nullptr;
}

int symm_pattern_list_append(SymmPatternNode ***tail, int32_t objective_flag, int32_t blocks, int32_t size,
                             const int32_t *columns) {
  if (!tail || !*tail || !columns) return ZRVERR_NULL_POINTER;
  if (blocks < 2 || size < 1) return ZRVERR_BAD_ARGUMENT;
  // Zeroed, so the new node's next pointer is null and the list stays terminated. The node is
  // linked after its columns are copied; a failure before that leaves list and tail as they were.
  auto *node = static_cast<SymmPatternNode *>(mem_calloc(1, sizeof(SymmPatternNode)));
  if (!node) return ZRVERR_NO_MEMORY;
  const int64_t cells = int64_t{blocks} * size;
  if (!alloc_array(&node->pattern.columns, cells)) {
    mem_free(&node);
    return ZRVERR_NO_MEMORY;
  }
  copy_array(node->pattern.columns, columns, cells);
  node->pattern.objective_flag = objective_flag;
  node->pattern.blocks = blocks;
  node->pattern.size = size;
  **tail = node;
  *tail = &node->next;
  return 0;
}

// Takes each occurrence of c and compares its block with the others of that pattern. With m = 2
// and slots 4 7 1 5 9 2, column 5 is at position 1 of block 1, so its possible images are 7 and 2:
// 7 needs 4 to agree with 1 and 7 with 5. Both outputs are overwritten, not accumulated.
void symm_collect_from_column(const SymmPatternSet *set, const double *values, const double *also,
                              const double *min_source,
                              const double *scale, uint8_t *marks, int32_t c, int32_t *images, int32_t *length,
                              double *minimum, TickCounter *ticks) {
  double least = kNoMinimum;
  int32_t added = 0;
  uint64_t units = 1;
  for (int64_t o = set->occ_start[c]; o < set->occ_start[c + 1]; ++o) {
    const int32_t pat = set->occ_pattern[o];
    const int32_t b = set->occ_block[o];
    const int32_t p = set->occ_position[o];
    const int32_t k = set->block_count[pat];
    const int32_t m = set->block_size[pat];
    const int32_t *cols = set->slots + set->pattern_start[pat];
    const int32_t *mine = cols + int64_t{b} * m;
    units += static_cast<uint64_t>(k) + 7;
    for (int32_t other = 0; other < k; ++other) {
      if (other == b) continue;
      const int32_t *theirs = cols + int64_t{other} * m;
      const int32_t d = theirs[p];
      ++units;
      // Skips a listed column before the costlier block comparison. A column whose block disagrees
      // stays unmarked, so another pattern may still supply it.
      if (marks && marks[d]) continue;
      bool agree = true;
      for (int32_t q = 0; q < m; ++q) {
        units += 4;
        if (std::fabs(value_of(values, scale, mine[q]) - value_of(values, scale, theirs[q])) > kAgreeTolerance ||
            (also && std::fabs(value_of(also, scale, mine[q]) - value_of(also, scale, theirs[q])) > kAgreeTolerance)) {
          agree = false;
          break;
        }
      }
      if (!agree) continue;
      images[added++] = d;
      if (marks) marks[d] = 1;
      if (min_source) {
        const double v = value_of(min_source, scale, d);
        if (v < least) least = v;
      }
    }
  }
  if (ticks) tick_add(ticks, units);
  *length = added;
  *minimum = least;
}

namespace {

// The closure over the images of one column: a step for it, then a step for
// every listed image that occurs in two or more patterns. Appends at
// images + *used; lowers *minimum.
void collect_closure(const SymmPatternSet *set, const double *values, const double *also, const double *min_source,
                     const double *scale,
                     uint8_t *marks, int32_t c, int32_t *images, int64_t *used, double *minimum, TickCounter *ticks) {
  // The image list doubles as the work queue: walk starts at the first image this call adds, and
  // the loop bound grows as steps append. With patterns 0|1 and 1|2 and agreeing values, column 0
  // lists 1, and the step from 1 then lists 2, while 0 is held back by its mark.
  int64_t walk = *used;
  int32_t len = 0;
  double least = kNoMinimum;
  symm_collect_from_column(set, values, also, min_source, scale, marks, c, images + *used, &len, &least, ticks);
  *used += len;
  if (least < *minimum) *minimum = least;
  for (; walk < *used; ++walk) {
    const int32_t d = images[walk];
    // An image that occurs in one pattern has no second pattern to lead further.
    if (set->occ_start[d + 1] - set->occ_start[d] < 2) continue;
    symm_collect_from_column(set, values, also, min_source, scale, marks, d, images + *used, &len, &least, ticks);
    *used += len;
    if (least < *minimum) *minimum = least;
  }
}

// A zeroed mark per column from the environment's block cache, given back
// cleared.
struct ColumnMarks {
  BlockCache *cache = nullptr;
  void *block = nullptr;
  int status = 0;
  ColumnMarks(Environment *env, int32_t n) {
    // Without an environment or a cache the failure is reported as lack of memory, and callers
    // must test status before using marks.
    cache = env ? env->block_cache : nullptr;
    if (!cache) {
      status = ZRVERR_NO_MEMORY;
      return;
    }
    status = mem_cache_get(cache, &block, static_cast<uint64_t>(n > 0 ? n : 1), 0);
    if (status == 0) std::memset(block, 0, static_cast<size_t>(n > 0 ? n : 1));
  }
  ~ColumnMarks() {
    if (block) mem_cache_put(cache, &block);
  }
  uint8_t *marks() const { return static_cast<uint8_t *>(block); }
};

}  // namespace

int symm_collect_orbits(Environment *env, const SymmPatternSet *set, const double *values, const double *also,
                        const double *min_source, const double *scale, int32_t count, const int32_t *columns,
                        int32_t *images, int64_t *ends, double *minima, TickCounter *ticks) {
  if (!set || !values || !images || !ends || (count > 0 && !columns)) return ZRVERR_NULL_POINTER;
  if (count <= 0) return 0;
  for (int32_t i = 0; i < count; ++i)
    if (columns[i] < 0 || columns[i] >= set->column_count) return ZRVERR_INDEX_RANGE;
  // Without overlap a column lies in at most one pattern, so a single step finds its images, each
  // once, and no marks are needed. Several inputs still need them, because one input may be an
  // image of another.
  if (set->overlap == 0 && count == 1) {
    int32_t len = 0;
    double least = kNoMinimum;
    symm_collect_from_column(set, values, also, min_source, scale, nullptr, columns[0], images, &len, &least, ticks);
    ends[0] = len;
    if (minima && least < minima[0]) minima[0] = least;
    return 0;
  }
  ColumnMarks held(env, set->column_count);
  if (held.status) return held.status;
  uint8_t *marks = held.marks();
  int64_t used = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t c = columns[i];
    // An input that is already marked was listed for an earlier input or is a repeat. It adds
    // nothing and its minima entry is left alone: for inputs 3 and 8 that are images of each
    // other, images holds 8 and ends is 1, 1.
    if (!marks[c]) {
      // Marked before the walk, so the column cannot come back as an image of itself.
      marks[c] = 1;
      double least = kNoMinimum;
      collect_closure(set, values, also, min_source, scale, marks, c, images, &used, &least, ticks);
      if (minima && least < minima[i]) minima[i] = least;
    }
    ends[i] = used;
  }
  // Marks were set on inputs and listed images alone, so these two loops clear them all at a cost
  // that follows the list, not the column count.
  for (int32_t i = 0; i < count; ++i) marks[columns[i]] = 0;
  for (int64_t k = 0; k < used; ++k) marks[images[k]] = 0;
  return 0;
}

// Images are written from list + 1 on, behind the column itself, so list needs room for one entry
// more than the images found.
int symm_column_orbit(Environment *env, const SymmPatternSet *set, const double *values, const double *also,
                      int32_t column,
                      int32_t *count, int32_t *list, TickCounter *ticks) {
  if (!set || !values || !count || !list) return ZRVERR_NULL_POINTER;
  if (column < 0 || column >= set->column_count) return ZRVERR_INDEX_RANGE;
  list[0] = column;
  if (set->overlap == 0) {
    int32_t len = 0;
    double least = kNoMinimum;
    symm_collect_from_column(set, values, also, nullptr, nullptr, nullptr, column, list + 1, &len, &least, ticks);
    *count = 1 + len;
    return 0;
  }
  ColumnMarks held(env, set->column_count);
  if (held.status) return held.status;
  uint8_t *marks = held.marks();
  marks[column] = 1;
  int64_t used = 0;
  double least = kNoMinimum;
  collect_closure(set, values, also, nullptr, nullptr, marks, column, list + 1, &used, &least, ticks);
  *count = 1 + static_cast<int32_t>(used);
  // Runs through k = used because the list holds used + 1 entries, the column's own mark included.
  for (int64_t k = 0; k <= used; ++k) marks[list[k]] = 0;
  return 0;
}
