// Packing an open node's sub-problem into words and back.
#include "mip/search/nodes/node_packing.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "mip/data/bound_change_list.h"
#include "mip/data/column_classes.h"
#include "mip/lp/node_local_lists.h"
#include "mip/run/control_record.h"
#include "mip/data/mip_data.h"
#include "mip/run/working_lp_bounds.h"
#include "mip/incumbent/pricing_norm_snapshots.h"
#include "mip/data/column_class_fill.h"
#include "mip/search/nodes/cut_row_ids.h"
#include "mip/search/nodes/open_node.h"
#include "model/problem.h"

namespace {

// The 32-bit case is separate because shifting a 32-bit one by 32 places is undefined. For b = 2
// the mask is 3.
constexpr uint32_t field_mask(int b) { return b >= 32 ? ~0u : (1u << b) - 1u; }

// The code is an index into kLetters, so the two must stay in step: every letter other than 'L'
// and 'U' gets 2 and comes back as 'B'.
int letter_code(char c) { return c == 'L' ? 0 : c == 'U' ? 1 : 2; }
constexpr char kLetters[] = "LUB";

// Room for need entries without giving back capacity a list already has:
// the node lists only grow, so that a node costs no allocation once they
// are large enough.
int ensure_room(BoundChangeList *list, int64_t need) {
  // The count of a list is an int32_t, so a larger need is refused before the narrowing cast
  // below.
  if (need > INT32_MAX) return ZRVERR_MIP_NO_MEMORY;
  if (list->capacity >= need) return 0;
  return mipdata_bdlist_reserve(list, static_cast<int32_t>(need));
}

// Does no capacity check of its own. Callers reserve with ensure_room first, for the largest
// number of entries they may append.
void append_entry(BoundChangeList *list, int32_t j, char letter, double value) {
  const int32_t k = list->count++;
  list->indices[k] = j;
  list->types[k] = letter;
  list->values[k] = value;
}

// Makes the shared integer work array hold at least need entries. Growth asks for twice the need
// and does not carry the old contents over, so pointers into int_work taken before a growing call
// are dead after it. The new array is allocated before the old one is released, so a failure
// leaves the old one usable.
int ensure_int_work(ColumnClasses *c, int64_t need) {
  if (c->int_work && c->int_work_capacity >= need) return 0;
  const int64_t cap = 2 * need > 0 ? 2 * need : 1;
  if (cap > INT32_MAX) return ZRVERR_NO_MEMORY;
  auto *a = static_cast<int32_t *>(mem_alloc(static_cast<uint64_t>(cap) * sizeof(int32_t)));
  if (!a) return ZRVERR_NO_MEMORY;
  mem_free(&c->int_work);
  c->int_work = a;
  c->int_work_capacity = static_cast<int32_t>(cap);
  return 0;
}

// What packing knows of one column through the column classes.
struct ClassView {
  // Columns are ordered by class, and class_start gives the position where each class begins.
  // Class 1 holds the binary columns, classes 2 to last - 1 the bounded integer ones, and the last
  // class the general ones. The entry after the last class is the number of columns.
  const ColumnClasses *c;
  int32_t columns, K, last;
  explicit ClassView(const ColumnClasses *cc)
      : c(cc), columns(cc->class_start[cc->class_count]), K(cc->class_count), last(cc->class_count - 1) {}
  int32_t pos(int32_t j) const { return c->column_position[j]; }
  bool binary(int32_t j) const { return pos(j) >= c->class_start[1] && pos(j) < c->class_start[2]; }
  bool bounded(int32_t j) const { return colclass_is_bounded(c->class_start, K, pos(j)); }
  bool general(int32_t j) const { return pos(j) >= c->class_start[last]; }
  // Index into root_lower, root_range and the two offset arrays, which start at class 2. With
  // class_start[2] = 10, a column at position 13 has slot 3.
  int32_t slot(int32_t j) const { return pos(j) - c->class_start[2]; }  // bounded columns only
  int32_t root_lower(int32_t j) const { return c->root_lower[slot(j)]; }
  int32_t root_range(int32_t j) const { return c->root_range[slot(j)]; }
};

// Whether an entry goes into the words. Every other entry (continuous and
// other column types, letters other than 'L', 'U', 'B', columns outside the
// classes, and values that are not integers within the column's root range)
// stays in the extension exactly as it is: a child made infeasible on
// purpose by such a bound must come back infeasible.
bool packable(const ClassView &v, const char *ctype, int32_t j, char letter, double value) {
  // The range check on j comes first because ctype and column_position are indexed with it below.
  if (j < 0 || j >= v.columns || (letter != 'L' && letter != 'U' && letter != 'B')) return false;
  const char t = ctype ? ctype[j] : 'C';
  if (t != 'B' && t != 'I') return false;
  // A NaN also leaves here, since it compares unequal to itself. An infinite value passes this
  // line but fails each of the range tests that follow.
  if (value != std::trunc(value)) return false;
  if (v.binary(j)) return value == 0.0 || value == 1.0;
  if (v.bounded(j)) {
    // Keeps the offset from the root lower bound between 0 and the root range, which the narrow
    // fields rely on. With root lower bound 3 and range 4, the values 3 to 7 are packed and 8 goes
    // to the extension.
    const double lo = v.root_lower(j);
    return value >= lo && value <= lo + v.root_range(j);
  }
  // General columns are stored by value, so the value has to fit an int32_t.
  return v.general(j) && t == 'I' && std::fabs(value) <= INT32_MAX;
}

// Puts the packable entries first; returns their count.
int32_t partition_entries(BoundChangeList *l, const ClassView &v, const char *ctype) {
  // Two indices close in from both ends and swap misplaced pairs, so the caller's list is
  // reordered in place and entries may change their relative order. With P packable and N not, P N
  // P N becomes P P N N and 2 is returned.
  int32_t front = 0, rear = l->count - 1;
  auto keep = [&](int32_t k) { return packable(v, ctype, l->indices[k], l->types[k], l->values[k]); };
  for (;;) {
    while (front <= rear && keep(front)) ++front;
    while (rear > front && !keep(rear)) --rear;
    if (front >= rear) break;
    std::swap(l->indices[front], l->indices[rear]);
    std::swap(l->types[front], l->types[rear]);
    std::swap(l->values[front], l->values[rear]);
  }
  return front;
}

// Letters, columns and values are three sections, each rounded up to whole words on its own. This
// has to match what pack_change_list writes, because the node's words are allocated from it.
int64_t list_words(int64_t n, const ColumnClasses *c) {
  return node_packed_word_count(n, 2) + node_packed_word_count(n, c->col_index_bits) +
         node_packed_word_count(n, c->value_bits);
}

// A binary entry that fixes its column: ('L', 1), ('U', 0) or 'B'.
bool fixes_binary(char letter, double value) {
  // The other two packable binary entries, ('L', 0) and ('U', 1), leave the column free. The
  // bitmap can't express them, so they stay in the explicit list.
  return letter == 'B' || (letter == 'L' && value == 1.0) || (letter == 'U' && value == 0.0);
}

// The change-list sections for the n entries of l.
uint32_t *pack_change_list(uint32_t *w, const BoundChangeList *l, const ClassView &v, int32_t *work,
                           TickCounter *ticks) {
  const int32_t n = l->count;
  if (n == 0) return w;
  const ColumnClasses *c = v.c;
  // The work array serves twice, first for the letter codes and later for the values, so n entries
  // are enough. Unpacking needs three times that.
  for (int32_t k = 0; k < n; ++k) work[k] = letter_code(l->types[k]);
  w = node_pack_fields(n, work, nullptr, w, 2, ticks);
  w = node_pack_fields(n, l->indices, nullptr, w, c->col_index_bits, ticks);
  for (int32_t k = 0; k < n; ++k) {
    const int32_t j = l->indices[k];
    const auto value = static_cast<int32_t>(l->values[k]);
    // With fields narrower than 32 bits, a bounded column's value is stored relative to its root
    // lower bound: root lower bound 5 and value 8 give 3. unpack_change_list adds the 5 back under
    // the same condition.
    work[k] = c->value_bits < 32 && v.bounded(j) ? value - v.root_lower(j) : value;
  }
  return node_pack_fields(n, work, nullptr, w, c->value_bits, ticks);
}

// Reads the three sections in the order pack_change_list wrote them and appends the entries to
// target. The work array must hold 3 * n entries and target must have room for n more. Returns the
// position after the last section.
const uint32_t *unpack_change_list(const uint32_t *w, int32_t n, BoundChangeList *target, const ClassView &v,
                                   int32_t *work, TickCounter *ticks) {
  if (n == 0) return w;
  const ColumnClasses *c = v.c;
  int32_t *letters = work, *columns = work + n, *values = work + 2 * static_cast<int64_t>(n);
  w = node_unpack_fields(n, letters, nullptr, w, 2, ticks);
  w = node_unpack_fields(n, columns, nullptr, w, c->col_index_bits, ticks);
  w = node_unpack_fields(n, values, nullptr, w, c->value_bits, ticks);
  for (int32_t k = 0; k < n; ++k) {
    const int32_t j = columns[k];
    // Held in 64 bits so that adding the root lower bound can't overflow.
    int64_t value = values[k];
    if (c->value_bits < 32 && j < v.columns && v.bounded(j)) value += v.root_lower(j);
    // The mask keeps the index within the four characters of kLetters, its terminator included.
    append_entry(target, j, kLetters[letters[k] & 3], static_cast<double>(value));
  }
  return w;
}

// Makes *slot a copy of source. An absent or empty source frees the destination list instead of
// leaving an empty one, so entries of an earlier packing don't linger in the extension.
int copy_into(BoundChangeList **slot, const BoundChangeList *source, TickCounter *ticks) {
  if (!source || source->count == 0) {
    mipdata_bdlist_free(slot);
    return 0;
  }
  int st = 0;
  if (!*slot && !(*slot = mipdata_bdlist_create(&st))) return st ? st : ZRVERR_NO_MEMORY;
  return mipdata_bdlist_copy(*slot, source, ticks);
}

// The extension's list of entries kept out of the words: entries from
// first to the end of the current list.
int keep_unpacked(NodeExtension *e, const BoundChangeList *l, int32_t first) {
  // The entries from first on are the ones partition_entries moved behind the packable ones. When
  // there are none, a list left by an earlier packing is freed.
  const int32_t n = l ? l->count - first : 0;
  if (n <= 0) {
    mipdata_bdlist_free(&e->changes);
    return 0;
  }
  int st = 0;
  if (!e->changes && !(e->changes = mipdata_bdlist_create(&st))) return st ? st : ZRVERR_NO_MEMORY;
  e->changes->count = 0;
  if ((st = ensure_room(e->changes, n))) return ZRVERR_NO_MEMORY;
  for (int32_t k = first; k < l->count; ++k) append_entry(e->changes, l->indices[k], l->types[k], l->values[k]);
  return 0;
}

}  // namespace

// Packs n fields of b bits, 32 / b to a word, and returns the position after the last word
// written. A field never straddles two words: with b = 5 a word holds six fields and its top two
// bits stay zero. When perm is given, field f comes from src[perm[f]]. The width b must lie
// between 1 and 32.
uint32_t *node_pack_fields(int64_t n, const int32_t *src, const int32_t *perm, uint32_t *dest, int b,
                           TickCounter *ticks) {
  if (n <= 0) return dest;
  const int m = 32 / b;
  const uint32_t mask = field_mask(b);
  // Fields shift in from the right, so the first lands highest; a last
  // partial word is shifted up as if its missing fields were zero.
  for (int64_t i = 0; i < n; i += m) {
    const int present = static_cast<int>(std::min<int64_t>(m, n - i));
    // The word is built in 64 bits because with b = 32 the shift below is by a full 32 places,
    // undefined on a 32-bit type. For b = 2 and the fields 1, 2, 3 it grows to 27, and the final
    // shift by 26 gives 0x6C000000.
    uint64_t word = 0;
    for (int s = 0; s < present; ++s) {
      const int64_t f = perm ? perm[i + s] : i + s;
      // The mask cuts a value to its low b bits without any sign of it, so callers must pass
      // values that fit.
      word = (word << b) | (static_cast<uint32_t>(src[f]) & mask);
    }
    *dest++ = static_cast<uint32_t>(word << (b * (m - present)));
  }
  if (ticks) tick_add(ticks, static_cast<uint64_t>(n / 8 + 1));
  return dest;
}

// The inverse of node_pack_fields, to be called with the same n, b and perm. Fields narrower than
// 32 bits come back non-negative; only 32-bit fields keep a sign. It can't tell where the words
// end, so mip_unpack_node checks the word count beforehand.
const uint32_t *node_unpack_fields(int64_t n, int32_t *dest, const int32_t *perm, const uint32_t *src, int b,
                                   TickCounter *ticks) {
  if (n <= 0) return src;
  const int m = 32 / b;
  const uint32_t mask = field_mask(b);
  for (int64_t i = 0; i < n; i += m) {
    const uint32_t word = *src++;
    for (int s = 0; s < m && i + s < n; ++s) {
      const uint32_t value = b >= 32 ? word : (word >> (b * (m - 1 - s))) & mask;
      const int64_t f = i + s;
      dest[perm ? perm[f] : f] = static_cast<int32_t>(value);
    }
  }
  if (ticks) tick_add(ticks, static_cast<uint64_t>(n / 8 + 1));
  return src;
}

// Merges the node's own branching into the list. A node without a direction 'D' or 'U', in either
// case, or without a column changes nothing. The bound is merged into the first entry with the
// same column and letter, or appended when there is none.
int node_apply_branching(BoundChangeList *list, const BbNode *node, const char *ctype, TickCounter *ticks) {
  const char dir = static_cast<char>(std::toupper(static_cast<unsigned char>(node->branch_dir)));
  const int32_t j = node->branch_col;
  if ((dir != 'D' && dir != 'U') || j < 0) return 0;
  const char t = ctype ? ctype[j] : 'C';
  char letter = 'L';
  const double bound = branch_child_bound(dir, t, &letter, node->branch_value);
  for (int32_t k = 0; k < list->count; ++k) {
    if (list->indices[k] != j || list->types[k] != letter) continue;
    double &old = list->values[k];
    // On a binary column the branching bound replaces the old one. Elsewhere the tighter one wins:
    // an existing ('L', 3) with a branching bound of 5 becomes ('L', 5), while ('L', 7) stays.
    if (t == 'B') old = bound;
    else old = letter == 'L' ? std::max(old, bound) : std::min(old, bound);
    if (ticks) tick_add(ticks, static_cast<uint64_t>(k + 1));
    return 0;
  }
  if (ticks) tick_add(ticks, static_cast<uint64_t>(list->count + 1));
  // Grows only when the list is full, and then by 20 entries beyond its count, so repeated calls
  // rarely allocate.
  if (list->count >= list->capacity && ensure_room(list, int64_t{list->count} + 20)) return ZRVERR_MIP_NO_MEMORY;
  append_entry(list, j, letter, bound);
  return 0;
}

// Packs the basis of node_lp and the bound changes in lists into node->words, and puts the rest
// into the node's extension. It works in place on its inputs: the change list is reordered, and
// the LP's column statuses of binaries carried by the bitmap are overwritten. The work arrays
// belong to the column classes, so two packings can't share one MipData at the same time.
int mip_pack_node(Environment *env, Problem *node_lp, MipData *mip, const char *ctype, BbNode *node,
                  const SubproblemLists *lists, int save_norms) {
  if (!node || !lp_is_valid(node_lp) || !mip || !mip->col_classes || !lists) return ZRVERR_NULL_POINTER;
  ColumnClasses *c = mip->col_classes;
  if (!c->class_start || !c->column_position) return ZRVERR_NULL_POINTER;
  const ClassView v(c);
  if (v.columns != node_lp->data->ncols) return ZRVERR_INTERNAL_SIZE_DIFFERS;
  TickCounter *ticks = lp_ticks(env);
  // What an earlier packing left is dropped first and the mark stays 'F' until the very end, so a
  // node whose packing failed halfway is never decoded.
  mem_free(&node->words);
  node->word_count = 0;
  node->entry_count = 0;
  node->binary_form = node->integer_form = 0;
  node->packed = 'F';
  // Unpacking needs the row count of this moment to size the row statuses, as the LP may have
  // gained rows by then.
  node->packed_rows = node_lp->data->nrows;

  BoundChangeList *cur = lists->changes;
  const int32_t n = cur ? cur->count : 0;
  const int32_t n_packed = n > 0 ? partition_entries(cur, v, ctype) : 0;
  const bool basis = lp_has_basis(node_lp) != 0;
  BoundChangeList *explicit_list = c->changes;
  explicit_list->count = 0;
  // Each packable entry is appended to the explicit list at most once, so this room covers every
  // append_entry below.
  if (ensure_room(explicit_list, int64_t{n_packed} + 20)) return ZRVERR_NO_MEMORY;
  // One block holds two arrays: first the bit positions, at most one per entry, then the bitmap
  // words that mark columns already seen.
  if (ensure_int_work(c, std::max<int64_t>(n, 1) + c->bitmap_words)) return ZRVERR_NO_MEMORY;
  int32_t *bitmap_cols = c->int_work;                      // binary columns carried by the bitmap
  auto *seen = reinterpret_cast<uint32_t *>(c->int_work + std::max(n, 1));  // their bits, for repeats
  int32_t bitmap_count = 0;
  int binary_form = 0, integer_form = 0;
  const int32_t bounded_count = c->class_start[v.last] - c->class_start[2];

  // Without a basis there are no statuses to carry fixed values. Both forms stay 0, which is how
  // mip_unpack_node recognises a node without a basis, and every packable entry is listed.
  if (!basis) {
    for (int32_t k = 0; k < n_packed; ++k) append_entry(explicit_list, cur->indices[k], cur->types[k], cur->values[k]);
  } else {
    int64_t nbin = 0, nbounded = 0;
    for (int32_t k = 0; k < n_packed; ++k) {
      const int32_t j = cur->indices[k];
      nbin += v.binary(j);
      nbounded += v.bounded(j);
    }
    // Form 1 is the fixed-size bitmap or offset arrays, form 2 the explicit list, whichever takes
    // fewer words; a tie goes to form 1. If the bitmap takes 4 words, entries needing 3 are listed
    // and entries needing 4 use the bitmap.
    binary_form = list_words(nbin, c) < c->bitmap_words ? 2 : 1;
    integer_form = list_words(nbounded, c) < c->compact_words ? 2 : 1;
    int32_t *cstat = node_lp->start->cstat;
    if (binary_form == 1) {
      std::memset(seen, 0, sizeof(uint32_t) * static_cast<size_t>(c->bitmap_words));
      for (int32_t k = 0; k < n_packed; ++k) {
        const int32_t j = cur->indices[k];
        if (!v.binary(j)) continue;
        const int32_t b = v.pos(j) - c->class_start[1];
        const bool repeat = (seen[b / 32] >> (b % 32)) & 1u;
        // Status 1 must reach the unpacked basis unchanged, so it can't carry a value. A repeated
        // column is listed too: for ('L', 1) followed by ('U', 0) the second entry would overwrite
        // the status of the first, and the conflict between them would be lost.
        if (cstat[j] == 1 || repeat || !fixes_binary(cur->types[k], cur->values[k])) {
          append_entry(explicit_list, j, cur->types[k], cur->values[k]);
          continue;
        }
        // The column's status carries the fixed value.
        seen[b / 32] |= 1u << (b % 32);
        // Status 2 stands for fixed at 1 and status 0 for fixed at 0. This must happen before the
        // statuses are packed below.
        cstat[j] = cur->values[k] == 1.0 ? 2 : 0;
        bitmap_cols[bitmap_count++] = b;
      }
    } else {
      for (int32_t k = 0; k < n_packed; ++k)
        if (v.binary(cur->indices[k])) append_entry(explicit_list, cur->indices[k], cur->types[k], cur->values[k]);
    }
    // Every bounded column starts at its full root range, so columns without an entry produce no
    // bound change when unpacked.
    if (integer_form == 1 && bounded_count > 0) {
      for (int32_t q = 0; q < bounded_count; ++q) {
        c->lower_offsets[q] = 0;
        c->upper_offsets[q] = c->root_range[q];
      }
    }
    for (int32_t k = 0; k < n_packed; ++k) {
      const int32_t j = cur->indices[k];
      if (v.binary(j)) continue;
      if (integer_form == 2 || !v.bounded(j)) {
        append_entry(explicit_list, j, cur->types[k], cur->values[k]);
        continue;
      }
      // Offsets fold the entries as applying them to the root bounds would.
      const int32_t q = v.slot(j), off = static_cast<int32_t>(cur->values[k]) - c->root_lower[q];
      const char t = cur->types[k];
      if (t == 'L') c->lower_offsets[q] = std::max(c->lower_offsets[q], off);
      else if (t == 'U') c->upper_offsets[q] = std::min(c->upper_offsets[q], off);
      else c->lower_offsets[q] = c->upper_offsets[q] = off;
    }
  }

  const int rbits = c->row_status_bits;
  const int64_t status_words = basis ? c->col_status_words + node_packed_word_count(node->packed_rows, rbits) : 0;
  // mip_unpack_node computes the same sum and rejects a node whose word count differs, so a change
  // to the sections must be made in both places.
  const int64_t fixed = status_words + (binary_form == 1 ? c->bitmap_words : 0) +
                        (integer_form == 1 && bounded_count > 0 ? c->compact_words : 0);
  const int64_t total = fixed + list_words(explicit_list->count, c);
  if (total > INT32_MAX) return ZRVERR_MIP_NO_MEMORY;
  // A node with neither basis nor entries gets no words at all and is still a validly packed node.
  if (total > 0) {
    node->words = static_cast<uint32_t *>(mem_alloc(static_cast<uint64_t>(total) * sizeof(uint32_t)));
    if (!node->words) return ZRVERR_MIP_NO_MEMORY;
  }
  uint32_t *w = node->words;
  if (basis) {
    // The sections follow in a fixed order: column statuses in class order, binary bitmap, row
    // statuses, offsets by class, explicit entries. Unpacking reads them in this order.
    w = node_pack_fields(v.columns, node_lp->start->cstat, c->column_order, w, 2, ticks);
    if (binary_form == 1) {
      // Only the set bits are written, so the words are cleared first. Bits count from the low end
      // here, unlike the fields of node_pack_fields.
      std::memset(w, 0, sizeof(uint32_t) * static_cast<size_t>(c->bitmap_words));
      for (int32_t i = 0; i < bitmap_count; ++i) w[bitmap_cols[i] / 32] |= 1u << (bitmap_cols[i] % 32);
      w += c->bitmap_words;
    }
    w = node_pack_fields(node->packed_rows, node_lp->start->rstat, nullptr, w, rbits, ticks);
    if (integer_form == 1) {
      // Columns of class k take k bits per offset, lower offsets first, then upper ones. Ten
      // columns of class 3 fit one word for each of the two.
      for (int32_t k = 2; k < v.last; ++k) {
        const int32_t size = c->class_size[k], first = c->class_start[k] - c->class_start[2];
        if (size == 0) continue;
        w = node_pack_fields(size, c->lower_offsets + first, nullptr, w, k, ticks);
        w = node_pack_fields(size, c->upper_offsets + first, nullptr, w, k, ticks);
      }
    }
  }
  if (ensure_int_work(c, std::max<int64_t>(explicit_list->count, 1))) return ZRVERR_NO_MEMORY;
  w = pack_change_list(w, explicit_list, v, c->int_work, ticks);
  node->word_count = static_cast<int32_t>(total);
  node->entry_count = explicit_list->count;
  node->binary_form = static_cast<uint8_t>(binary_form);
  node->integer_form = static_cast<uint8_t>(integer_form);

  // The parts that are not packed go to the extension, made only when the
  // node has such parts. The pricing norms are kept when asked or when the
  // pricing settings use them (they need the environment's settings); a
  // failure to take them only leaves the node without them.
  NormSnapshot *norms = node->ext ? node->ext->norms : nullptr;
  // The norms are detached from the extension while they are renewed, so that exactly one owner
  // holds them. They are attached again below, or freed if no extension can be made.
  if (node->ext) node->ext->norms = nullptr;
  if (env) norms_snapshot_capture(env, node_lp, save_norms, &norms);
  else norms_snapshot_free(&norms);
  const bool unpacked = cur && cur->count > n_packed;
  const bool second = lists->changes2 && lists->changes2->count > 0;
  const bool impls = mipdata_local_impl_count(lists->impls) > 0;
  const bool cuts = mipdata_local_cut_count(lists->cuts) > 0;
  if (!node->ext && (unpacked || second || impls || cuts || norms) && node_ext_create(&node->ext)) {
    norms_snapshot_free(&norms);
    return ZRVERR_NO_MEMORY;
  }
  // Row identities of an earlier packing name rows of that time.
  if (node->ext) cut_row_ids_release(&node->ext->row_ids);
  if (NodeExtension *e = node->ext) {
    e->norms = norms;
    int st = copy_into(&e->changes2, lists->changes2, ticks);
    if (!st) st = keep_unpacked(e, cur, n_packed);
    if (!st && impls && !e->impls) st = mipdata_local_impl_create(&e->impls);
    // Decided by the list the extension has, not by the new one having entries: an extension kept
    // from an earlier packing may still hold old ones. The cuts below are handled alike.
    if (!st && e->impls) st = mipdata_local_impl_copy(e->impls, lists->impls, ticks);
    if (!st && cuts && !e->cuts) st = mipdata_local_cut_list_create(mipdata_local_cut_count(lists->cuts), nullptr, &e->cuts);
    if (!st && e->cuts) st = mipdata_local_cut_list_copy(e->cuts, lists->cuts, ticks);
    if (st) return ZRVERR_NO_MEMORY;
    // An extension reused from an earlier packing may have nothing left to hold.
    if (node_ext_is_empty(e)) node_ext_free(&node->ext);
  }
  tick_add(ticks, static_cast<uint64_t>(n) + 1);
  node->packed = 'T';
  return 0;
}

// Appends the node's bound changes to the control record's node_changes, without clearing that
// list, and puts its basis into node_lp. With basis_only just the basis is restored and the node
// stays packed, so it can be unpacked again; a full unpack consumes the words.
int mip_unpack_node(Environment *env, Problem *node_lp, MipData *mip, const char *ctype, BbNode *node,
                    int basis_only) {
  if (!node) return ZRVERR_NULL_POINTER;
  auto clear = [&] {
    node->packed = 'F';
    mem_free(&node->words);
    node->word_count = node->entry_count = 0;
    node->binary_form = node->integer_form = 0;
  };
  // A node not marked 'T' has nothing to decode, but a full unpack still drops words that a failed
  // packing may have left.
  if (node->packed != 'T') {
    if (!basis_only) clear();
    return 0;
  }
  if (basis_only && !node->words) return 0;
  if (!lp_is_valid(node_lp) || !mip || !mip->col_classes || !mip->control || !mip->control->node_changes)
    return ZRVERR_NULL_POINTER;
  ColumnClasses *c = mip->col_classes;
  const ClassView v(c);
  if (v.columns != node_lp->data->ncols) return ZRVERR_INTERNAL_SIZE_DIFFERS;
  TickCounter *ticks = lp_ticks(env);
  BoundChangeList *target = mip->control->node_changes;
  const BoundChangeList *kept = node->ext ? node->ext->changes : nullptr;
  const int32_t nkept = kept ? kept->count : 0;
  const int32_t n = node->entry_count;
  if (ensure_int_work(c, 3 * int64_t{std::max(n, 1)})) return ZRVERR_NO_MEMORY;
  const bool basis = node->binary_form || node->integer_form;
  // The words must be what the column classes make of the node's counts:
  // words read with other classes than they were written with would be
  // misread, or read past their end.
  const int32_t bounded_cols = c->class_start[v.last] - c->class_start[2];
  const int64_t expected =
      (basis ? c->col_status_words + node_packed_word_count(node->packed_rows, c->row_status_bits) : 0) +
      (node->binary_form == 1 ? c->bitmap_words : 0) +
      (node->integer_form == 1 && bounded_cols > 0 ? c->compact_words : 0) + list_words(n, c);
  if (expected != node->word_count || (expected > 0 && !node->words)) return ZRVERR_INTERNAL_SIZE_DIFFERS;
  // Room for every entry to come first, so that a failure changes nothing.
  const int64_t incoming = int64_t{n} + nkept + c->class_size[1] + 2 * int64_t{bounded_cols} + 1;
  if (!basis_only && ensure_room(target, target->count + incoming + 20)) return ZRVERR_NO_MEMORY;

  const uint32_t *w = node->words;
  const uint32_t *bitmap = nullptr;
  LpData *d = node_lp->data;
  if (basis) {
    // The row status array must cover the LP's row capacity as well as the rows the node was
    // packed with, whichever is larger.
    const int32_t rows = std::max(d->rowcap, node->packed_rows);
    if (!lp_has_basis(node_lp)) {
      StartRecord *keep = node_lp->start;
      if (!keep && lp_start_new(node_lp)) return ZRVERR_NO_MEMORY;
      StartRecord *s = node_lp->start;
      mem_free(&s->cstat);
      mem_free(&s->rstat);
      s->cstat = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * (static_cast<uint64_t>(d->colcap) + 1)));
      s->rstat = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * (static_cast<uint64_t>(rows) + 1)));
      if (!s->cstat || !s->rstat) {
        // The whole start record goes, so that the LP is not left with only one of the two status
        // arrays.
        lp_free_start(node_lp);
        return ZRVERR_NO_MEMORY;
      }
    } else if (node->packed_rows > d->rowcap) {
      void *grown = mem_realloc(node_lp->start->rstat, sizeof(int32_t) * (static_cast<uint64_t>(rows) + 1));
      if (!grown) return ZRVERR_NO_MEMORY;
      node_lp->start->rstat = static_cast<int32_t *>(grown);
    }
    StartRecord *s = node_lp->start;
    w = node_unpack_fields(v.columns, s->cstat, c->column_order, w, 2, ticks);
    if (node->binary_form == 1) {
      // The bitmap is only remembered here. Its entries are made further down, once the column
      // statuses are decoded and a basis_only call has returned.
      bitmap = w;
      w += c->bitmap_words;
    }
    w = node_unpack_fields(node->packed_rows, s->rstat, nullptr, w, c->row_status_bits, ticks);
    for (int32_t i = node->packed_rows; i < d->nrows; ++i) s->rstat[i] = 1;  // rows added since packing
    // Solution values and norms still in the start record belong to the basis that was there
    // before, so they are dropped with it.
    mem_free(&s->x);
    mem_free(&s->rowact);
    mem_free(&s->dj);
    mem_free(&s->pi);
    mem_free(&s->pnorm_col);
    mem_free(&s->pnorm_row);
    mem_free(&s->dnorm);
    mem_free(&s->dnorm_head);
    s->pnorm_count = s->dnorm_count = 0;
    lp_invalidate_for_change(env, node_lp, 42);
    // The saved norms are only a warm start: a node whose norms cannot be
    // put back is still installed.
    if (env && node->ext && node->ext->norms) norms_snapshot_restore(env, node_lp, &node->ext->norms);
  }
  if (basis_only) return 0;
  // A node packed without a basis must not start from the one another node left in the LP, so the
  // start record is removed.
  if (!basis) {
    lp_invalidate_for_change(env, node_lp, 42);
    lp_free_start(node_lp);
  }
  if (bitmap) {
    const int32_t first = c->class_start[1];
    for (int32_t b = 0; b < c->class_size[1]; ++b) {
      if (!((bitmap[b / 32] >> (b % 32)) & 1u)) continue;
      const int32_t j = c->column_order[first + b];
      // The bitmap holds only columns whose status packing set to 2 or 0, so a status other than 2
      // means fixed at 0. An entry packed as 'B' comes back as the single 'L' or 'U' that fixes
      // the column.
      if (node_lp->start->cstat[j] == 2) append_entry(target, j, 'L', 1.0);
      else append_entry(target, j, 'U', 0.0);
    }
  }
  if (node->integer_form == 1) {
    const int32_t base = c->class_start[2];
    for (int32_t k = 2; k < v.last; ++k) {
      const int32_t size = c->class_size[k], first = c->class_start[k] - base;
      if (size == 0) continue;
      w = node_unpack_fields(size, c->lower_offsets + first, nullptr, w, k, ticks);
      w = node_unpack_fields(size, c->upper_offsets + first, nullptr, w, k, ticks);
    }
    for (int32_t q = 0; q < c->class_start[v.last] - base; ++q) {
      const int32_t j = c->column_order[base + q];
      const double root = c->root_lower[q];
      // Only offsets that differ from the root bounds become entries, so several packed changes of
      // one column return as at most one 'L' and one 'U'.
      if (c->lower_offsets[q] > 0) append_entry(target, j, 'L', root + c->lower_offsets[q]);
      if (c->upper_offsets[q] < c->root_range[q]) append_entry(target, j, 'U', root + c->upper_offsets[q]);
    }
  }
  // The explicit entries are the last section, so the returned position isn't needed.
  unpack_change_list(w, n, target, v, c->int_work, ticks);
  for (int32_t k = 0; k < nkept; ++k) append_entry(target, kept->indices[k], kept->types[k], kept->values[k]);
  // The kept entries now stand in the working list. Their own list may be freed only after the
  // loop above, which reads from it.
  if (node->ext) mipdata_bdlist_free(&node->ext->changes);
  // Comes last so that the branching bound is merged with the entries restored above and not added
  // beside them.
  int st = node_apply_branching(target, node, ctype, ticks);
  tick_add(ticks, static_cast<uint64_t>(n + nkept) + 1);
  if (st) return st;
  clear();
  return 0;
}
