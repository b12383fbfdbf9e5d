// The direct search for symmetric patterns (see pattern_search.h).
#include "mip/symmetry/pattern_search.h"

#include <cmath>
#include <cstring>

#include "mip/symmetry/pattern_keys.h"
#include "mip/symmetry/symmetric_reductions.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "presolve/driver/presolve.h"
#include "runtime/errors.h"
#include "runtime/params.h"
#include "runtime/sort.h"

namespace {

constexpr double kTol = kSymmEntryTolerance;

int32_t internal_columns(const LpData *d) { return d->ncols_total > d->ncols ? d->ncols_total : d->ncols; }

// Without a type array the columns count as continuous, and record then drops whatever pattern is
// found.
char column_type(const LpData *d, int32_t j) { return d->ctype ? d->ctype[j] : 'C'; }

// -1, 0 or 1 for values a and b within the entry tolerance.
int value_order(double a, double b) {
  // Equality within a tolerance is not transitive: 0, 0.7 and 1.4 tolerances are equal to their
  // neighbours while the ends differ. Classes are therefore formed by comparing neighbours in a
  // sorted list.
  if (a - b > kTol) return 1;
  if (b - a > kTol) return -1;
  return 0;
}

// Entries of one column or row moving together in a sort.
struct EntryItems {
  // The three arrays describe one entry at each offset, so a swap has to move them together.
  int32_t *index;
  int32_t *key;
  double *value;
  bool after(int64_t i, int64_t j) const {
    if (key[i] != key[j]) return key[i] > key[j];
    return value_order(value[i], value[j]) > 0;
  }
  void swap(int64_t i, int64_t j) {
    std::swap(index[i], index[j]);
    std::swap(key[i], key[j]);
    std::swap(value[i], value[j]);
  }
};

// Signatures of columns (or rows): the sorted entries from starts[x].
struct Signatures {
  const int32_t *counts;
  const int64_t *starts;
  const int32_t *key;
  const double *value;
  TickCounter *ticks;
  int order(int32_t x, int32_t y) const {
    const int64_t cx = counts[x], cy = counts[y];
    // When the common length ties, the shorter list comes first: 2 entries go before 3 that begin
    // with the same two. Both lists must already be keyed and sorted, or the same entries in
    // another order would compare as different.
    const int c = symm_signature_compare(cx < cy ? cx : cy, key + starts[x], value + starts[x], key + starts[y],
                                         value + starts[y], ticks);
    if (c) return c;
    return cx < cy ? -1 : cx > cy ? 1 : 0;
  }
};

// A list sorted by an order of its items: order(a, b) > 0 when a belongs
// after b.
template <class Order>
struct ListItems {
  int32_t *list;
  Order order;
  bool after(int64_t i, int64_t j) const { return order(list[i], list[j]) > 0; }
  void swap(int64_t i, int64_t j) { std::swap(list[i], list[j]); }
};
template <class Order>
void sort_list(int64_t count, int32_t *list, Order order, TickCounter *ticks) {
  ListItems<Order> items{list, order};
  sort_run(count, items, 2, ticks);
}

// Initial order of the columns: type ascending, kept-entry count descending,
// lower then upper bound ascending (within 1e-13 equal).
int column_key_order(const LpData *d, const int32_t *count, int32_t a, int32_t b) {
  // Ordering by the fields that symm_column_key_differs tests brings equal columns together, as
  // number_classes needs. Type leads, and refine splits classes without reordering them, which
  // record relies on.
  const char ta = column_type(d, a), tb = column_type(d, b);
  if (ta != tb) return ta > tb ? 1 : -1;
  if (count[a] != count[b]) return count[a] < count[b] ? 1 : -1;
  const int lo = value_order(d->lb[a], d->lb[b]);
  return lo ? lo : value_order(d->ub[a], d->ub[b]);
}

// Initial order of the rows: sense ascending, kept-entry count ascending,
// right-hand side ascending (within 1e-13 equal).
int row_key_order(const LpData *d, const int32_t *count, int32_t a, int32_t b) {
  if (d->sense[a] != d->sense[b]) return d->sense[a] > d->sense[b] ? 1 : -1;
  if (count[a] != count[b]) return count[a] > count[b] ? 1 : -1;
  return value_order(d->rhs[a], d->rhs[b]);
}

// One refinement step over count items (columns with the row classes as
// entry keys, or rows with the column classes): every item's entries are
// keyed by the other side's classes and sorted, every class run of the list
// is sorted by signature and split where signatures differ. The classes are
// renumbered from 0 along the list; returns their number.
int32_t refine(int32_t count, int32_t *list, int32_t *cls, const int32_t *counts, const int64_t *starts,
               int32_t *entry_index, int32_t *entry_key, double *entry_value, const int32_t *other_class,
               TickCounter *ticks) {
  int64_t scanned = 0;
  // The entries are permuted in place, so a column's rows end up ordered by class and value
  // instead of by index.
  for (int32_t x = 0; x < count; ++x) {
    const int64_t s = starts[x], c = counts[x];
    for (int64_t k = s; k < s + c; ++k) entry_key[k] = other_class[entry_index[k]];
    symm_sort_entries(c, entry_index + s, entry_key + s, entry_value + s, ticks);
    scanned += c + 1;
  }
  tick_add(ticks, static_cast<uint64_t>(scanned));
  const Signatures sig{counts, starts, entry_key, entry_value, ticks};
  int32_t next = 0;
  for (int32_t a = 0; a < count;) {
    // Numbers are overwritten from the left while later runs still hold their old ones, so a run's
    // end is found before its items are renumbered. Old classes 0, 0, 0, 1 with a signature change
    // before the third item become 0, 0, 1, 2, and 3 is returned.
    const int32_t old = cls[list[a]];
    int32_t b = a + 1;
    while (b < count && cls[list[b]] == old) ++b;
    if (b - a > 1) symm_sort_by_signature(b - a, list + a, counts, starts, entry_key, entry_value, ticks);
    cls[list[a]] = next;
    for (int32_t q = a + 1; q < b; ++q) {
      if (sig.order(list[q - 1], list[q]) != 0) ++next;
      cls[list[q]] = next;
    }
    ++next;
    a = b;
  }
  tick_add(ticks, static_cast<uint64_t>(count) + 1);
  return next;
}

// The work arrays of the block search.
struct SearchWork {
  // Refined classes lie below n; BlockSearch writes 2 * n once the column is consumed.
  int32_t *col_class;    // n
  int32_t *row_class;    // r
  int32_t *col_list;     // n
  int32_t *row_list;     // r
  // 0 means not reached, b + 1 touched by block b alone, above n shared. Block numbers stay below
  // n, so the ranges do not overlap.
  int32_t *label;        // r
  int32_t *block_of;     // n
  // Used inside pivot_row, which leaves it zero again.
  int32_t *row_counter;  // r
  int32_t *touched;      // r
  int32_t *queue;        // r
  int32_t *block_cols;   // n: block b from b * capacity
  int32_t *block_fill;   // n
  int32_t *placed;       // n
  int32_t *pos_list;     // n
  // Reused by rows_correspond for a column's position within its block.
  int32_t *new_class;    // n, by column
  int32_t *row_tmp;      // r
  int32_t *pattern;      // n
};

// Tries to split columns into equal blocks, starting from one column class at a time: pivot_row
// picks a row that seeds the blocks, grow closes them over their private rows, order_positions
// aligns the columns, rows_correspond checks the rows and record stores the result. A placed
// column is consumed whether or not the attempt succeeds, while a shared row stays shared for
// later attempts. Matrix and work arrays are borrowed, and the matrix's entries are rekeyed and
// reordered on the way.
class BlockSearch {
 public:
  BlockSearch(const LpData *d, SymmFilteredMatrix *m, SearchWork *w, TickCounter *ticks)
      : d_(d), m_(m), w_(w), ticks_(ticks), n_(m->n), r_(m->r), used_(2 * m->n), next_shared_(m->n + 1) {}

  // Runs one attempt per class along the column list; 0 or ZRVERR_NO_MEMORY.
  int run(SymmPatternNode ***tail) {
    for (int32_t j = 0; j < n_; ++j) w_->block_of[j] = -1;
    std::memset(w_->label, 0, sizeof(int32_t) * static_cast<size_t>(r_));
    std::memset(w_->row_counter, 0, sizeof(int32_t) * static_cast<size_t>(r_));
    std::memset(w_->block_fill, 0, sizeof(int32_t) * static_cast<size_t>(n_));
    int32_t v = 0;
    while (v < n_) {
      int32_t a = v;
      while (a < n_ && w_->col_class[w_->col_list[a]] == used_) ++a;
      if (a == n_) break;
      const int32_t c = w_->col_class[w_->col_list[a]];
      // Consumed columns inside the run neither end it nor count: classes 0, 0, used, 0, 1 give e
      // = a + 4 and s = 3. A single live member cannot seed two blocks, so such a class is passed
      // over.
      int32_t e = a, s = 0;
      for (; e < n_; ++e) {
        const int32_t cl = w_->col_class[w_->col_list[e]];
        if (cl == c)
          ++s;
        else if (cl != used_)
          break;
      }
      if (s >= 2) {
        const int st = attempt(a, e, c, tail);
        if (st) return st;
      }
      // Members that the attempt left unplaced do not seed another one, so there are no more
      // attempts than classes.
      v = e;
    }
    return 0;
  }

 private:
  const LpData *d_;
  SymmFilteredMatrix *m_;
  SearchWork *w_;
  TickCounter *ticks_;
  int32_t n_, r_, used_, next_shared_;
  int32_t blocks_ = 0, capacity_ = 0, queue_len_ = 0, placed_len_ = 0;

  bool shared(int32_t i) const { return w_->label[i] > n_; }
  // A row touched by a second block gets the next shared label and a row
  // class of its own, above every class the refinement gave.
  void make_shared(int32_t i) {
    w_->label[i] = next_shared_++;
    // Columns of two blocks then match here only through equal coefficients in this very row, not
    // in a similar one. Classes from refine lie below r and the first shared label n + 1 gives r +
    // 1, so they cannot clash.
    w_->row_class[i] = r_ + (w_->label[i] - n_);
  }
  // Labels the unshared rows of column x, now in block b.
  void label_rows(int32_t x, int32_t b) {
    const int64_t s = m_->col_start[x], e = s + m_->col_count[x];
    for (int64_t k = s; k < e; ++k) {
      const int32_t i = m_->col_row[k];
      if (shared(i)) continue;
      // A row is queued when a block first reaches it. The pivot row shows both branches: the
      // first block labels it 1 and queues it, the second makes it shared, and grow later skips
      // its queue entry.
      if (w_->label[i] == 0) {
        w_->label[i] = b + 1;
        w_->queue[queue_len_++] = i;
      } else if (w_->label[i] != b + 1) {
        make_shared(i);
      }
    }
    tick_add(ticks_, static_cast<uint64_t>(e - s) + 1);
  }
  void place(int32_t x, int32_t b) {
    w_->block_of[x] = b;
    // The block must still be below capacity_, or the column would land in the next block's range;
    // grow tests this before it places a column.
    w_->block_cols[static_cast<int64_t>(b) * capacity_ + w_->block_fill[b]++] = x;
    w_->placed[placed_len_++] = x;
    label_rows(x, b);
  }
  bool has_entry(int32_t x, int32_t row) const {
    // A linear scan is needed because refine has ordered the entries by row class.
    const int64_t s = m_->col_start[x], e = s + m_->col_count[x];
    for (int64_t k = s; k < e; ++k)
      if (m_->col_row[k] == row) return true;
    return false;
  }
  int32_t at(int32_t b, int32_t p) const { return w_->block_cols[static_cast<int64_t>(b) * capacity_ + p]; }

  // The unshared row in which most rarely (but at least twice) several
  // members of the class [a, e) meet, -1 when none; blocks_ gets its count.
  int32_t pivot_row(int32_t a, int32_t e, int32_t c) {
    int32_t touched = 0;
    for (int32_t q = a; q < e; ++q) {
      const int32_t x = w_->col_list[q];
      if (w_->col_class[x] != c) continue;
      const int64_t s = m_->col_start[x], end = s + m_->col_count[x];
      for (int64_t k = s; k < end; ++k) {
        const int32_t i = m_->col_row[k];
        if (shared(i)) continue;
        if (w_->row_counter[i]++ == 0) w_->touched[touched++] = i;
      }
      tick_add(ticks_, static_cast<uint64_t>(end - s) + 1);
    }
    int32_t pivot = -1, best = 0;
    for (int32_t t = 0; t < touched; ++t) {
      const int32_t i = w_->touched[t], cnt = w_->row_counter[i];
      // A row with one member cannot seed two blocks. If row 4 holds three members and row 7 holds
      // two, row 7 wins and two blocks are opened; a tie goes to the row touched first. Without a
      // candidate best stays 0.
      if (cnt >= 2 && (pivot < 0 || cnt < best)) pivot = i, best = cnt;
      w_->row_counter[i] = 0;
    }
    tick_add(ticks_, static_cast<uint64_t>(touched) + 1);
    blocks_ = best;
    return pivot;
  }

  // Grows the blocks from the row queue; false when the attempt fails.
  bool grow() {
    // place appends rows while this loop runs, so the walk ends once the blocks stop growing. A
    // row may have become shared since it was queued; it then links blocks and pulls in no
    // columns.
    for (int32_t h = 0; h < queue_len_; ++h) {
      const int32_t i = w_->queue[h];
      if (shared(i)) continue;
      const int32_t b = w_->label[i] - 1;
      for (int64_t k = m_->row_start[i]; k < m_->row_end[i]; ++k) {
        const int32_t x = m_->row_col[k];
        // A private row must lie wholly inside its block. A consumed column, a full block or a
        // column owned by another block breaks that and ends the attempt.
        if (w_->col_class[x] == used_) return false;
        if (w_->block_of[x] < 0) {
          if (w_->block_fill[b] >= capacity_) return false;
          place(x, b);
        } else if (w_->block_of[x] != b) {
          return false;
        }
      }
      tick_add(ticks_, static_cast<uint64_t>(m_->row_end[i] - m_->row_start[i]) + 1);
    }
    const int32_t size = w_->block_fill[0];
    for (int32_t b = 1; b < blocks_; ++b)
      if (w_->block_fill[b] != size) return false;
    return true;
  }

  // Orders every block by the refined classes of its columns under the
  // current row classes; false when the positions do not correspond.
  bool order_positions(int32_t size) {
    const int32_t total = blocks_ * size;
    int32_t *list = w_->pos_list;
    // Shared rows got new classes after the refinement, so the placed columns are keyed and sorted
    // again before their classes are split further.
    for (int32_t t = 0; t < total; ++t) list[t] = w_->placed[t];
    sort_perm_by_int_asc(total, w_->col_class, list, ticks_);
    int64_t scanned = 0;
    for (int32_t t = 0; t < total; ++t) {
      const int32_t x = list[t];
      const int64_t s = m_->col_start[x], c = m_->col_count[x];
      for (int64_t k = s; k < s + c; ++k) m_->col_key[k] = w_->row_class[m_->col_row[k]];
      symm_sort_entries(c, m_->col_row + s, m_->col_key + s, m_->col_value + s, ticks_);
      scanned += c + 1;
    }
    tick_add(ticks_, static_cast<uint64_t>(scanned));
    const Signatures sig{m_->col_count, m_->col_start, m_->col_key, m_->col_value, ticks_};
    int32_t next = 0;
    for (int32_t a = 0; a < total;) {
      const int32_t old = w_->col_class[list[a]];
      int32_t b = a + 1;
      while (b < total && w_->col_class[list[b]] == old) ++b;
      if (b - a > 1)
        symm_sort_by_signature(b - a, list + a, m_->col_count, m_->col_start, m_->col_key, m_->col_value, ticks_);
      w_->new_class[list[a]] = next;
      for (int32_t q = a + 1; q < b; ++q) {
        if (sig.order(list[q - 1], list[q]) != 0) ++next;
        w_->new_class[list[q]] = next;
      }
      ++next;
      a = b;
    }
    for (int32_t b = 0; b < blocks_; ++b) w_->block_fill[b] = 0;
    for (int32_t t = 0; t < total; ++t) {
      // Dealing the columns out in list order sorts every block by new class. Blocks {5, 8} and
      // {6, 9} with the list 5, 6, 8, 9 and new classes 0, 0, 1, 1 agree at both positions; with
      // 0, 0, 1, 2 they would fail at position 1.
      const int32_t x = list[t], b = w_->block_of[x];
      w_->block_cols[static_cast<int64_t>(b) * capacity_ + w_->block_fill[b]++] = x;
    }
    for (int32_t p = 0; p < size; ++p) {
      const int32_t cls = w_->new_class[at(0, p)];
      for (int32_t b = 1; b < blocks_; ++b)
        if (w_->new_class[at(b, p)] != cls) return false;
    }
    tick_add(ticks_, static_cast<uint64_t>(total) + 1);
    return true;
  }

  // The rows touched by one block only, refined by (position, value): every
  // block must hold as many rows of each resulting class.
  bool rows_correspond(int32_t size) {
    // The classes are no longer needed, so the array is reused. After grow a private row has its
    // columns in one block, so its entries all find a position. Shared rows may reach unplaced
    // columns and are left out; the column signatures already cover them.
    int32_t *position = w_->new_class;
    for (int32_t b = 0; b < blocks_; ++b)
      for (int32_t p = 0; p < size; ++p) position[at(b, p)] = p;
    int32_t count = 0;
    for (int32_t h = 0; h < queue_len_; ++h)
      if (!shared(w_->queue[h])) w_->row_tmp[count++] = w_->queue[h];
    int32_t *list = w_->row_tmp;
    sort_perm_by_int_asc(count, w_->row_class, list, ticks_);
    int64_t scanned = 0;
    for (int32_t t = 0; t < count; ++t) {
      const int32_t i = list[t];
      const int64_t s = m_->row_start[i], c = m_->row_count[i];
      for (int64_t k = s; k < s + c; ++k) m_->row_key[k] = position[m_->row_col[k]];
      symm_sort_entries(c, m_->row_col + s, m_->row_key + s, m_->row_value + s, ticks_);
      scanned += c + 1;
    }
    tick_add(ticks_, static_cast<uint64_t>(scanned));
    const Signatures sig{m_->row_count, m_->row_start, m_->row_key, m_->row_value, ticks_};
    int32_t *per_block = w_->block_fill;  // counts per block, zero between groups
    for (int32_t b = 0; b < blocks_; ++b) per_block[b] = 0;
    bool ok = true;
    for (int32_t a = 0; a < count && ok;) {
      const int32_t old = w_->row_class[list[a]];
      int32_t b = a + 1;
      while (b < count && w_->row_class[list[b]] == old) ++b;
      if (b - a > 1)
        symm_sort_by_signature(b - a, list + a, m_->row_count, m_->row_start, m_->row_key, m_->row_value, ticks_);
      // Rows of one class are cut into groups that have the same coefficients at the same
      // positions; such rows can stand for one another across blocks.
      for (int32_t g = a; g < b && ok;) {
        int32_t h = g + 1;
        while (h < b && sig.order(list[h - 1], list[h]) == 0) ++h;
        ok = group_balanced(list + g, h - g, per_block);
        g = h;
      }
      a = b;
    }
    // Blocks keep their columns in block_cols; their fill is the size again.
    for (int32_t b = 0; b < blocks_; ++b) per_block[b] = size;
    return ok;
  }

  // Whether every block holds the same number of the group's rows.
  bool group_balanced(const int32_t *rows, int32_t g, int32_t *per_block) {
    // With 3 blocks and 6 rows, each block must own 2. Divisibility alone would accept counts of 4
    // and 0 for 2 blocks, so the number of distinct blocks is tested too.
    bool ok = g % blocks_ == 0;
    int32_t distinct = 0;
    for (int32_t t = 0; t < g; ++t)
      if (per_block[w_->label[rows[t]] - 1]++ == 0) ++distinct;
    if (distinct != blocks_) ok = false;
    for (int32_t t = 0; t < g; ++t) {
      int32_t &c = per_block[w_->label[rows[t]] - 1];
      // The counter is cleared at the block's first row, so a zero met later means that the block
      // was already checked. After the loop the counters are zero for the next group.
      if (c != 0 && c != g / blocks_) ok = false;
      c = 0;
    }
    return ok;
  }

  // Appends the pattern, flagged 1 when its blocks differ in the objective;
  // patterns whose first and last positions are continuous (continuous
  // columns only) are dropped.
  int record(int32_t size, SymmPatternNode ***tail) {
    // Positions follow the class order, which begins with the type, so 'C' at both ends means 'C'
    // in between as well.
    if (column_type(d_, at(0, 0)) == 'C' && column_type(d_, at(0, size - 1)) == 'C') return 0;
    int32_t flag = 0;
    for (int32_t b = 0; b < blocks_; ++b)
      for (int32_t p = 0; p < size; ++p) {
        const int32_t x = at(b, p);
        // The pattern is packed with size as its stride, while block_cols uses capacity_: with
        // size 3, position 2 of block 1 goes to slot 5.
        w_->pattern[static_cast<int64_t>(b) * size + p] = x;
        if (b > 0 && std::fabs(d_->obj[at(0, p)] - d_->obj[x]) > kTol) flag = 1;
      }
    tick_add(ticks_, static_cast<uint64_t>(blocks_) * static_cast<uint64_t>(size) + 1);
    return symm_pattern_list_append(tail, flag, blocks_, size, w_->pattern);
  }

  int attempt(int32_t a, int32_t e, int32_t c, SymmPatternNode ***tail) {
    const int32_t pivot = pivot_row(a, e, c);
    if (pivot < 0) return 0;
    // Equal blocks cannot be larger than this share of the columns, and the block table stays
    // within its n slots: 20 columns in 3 blocks give 6, so 18 slots are used at most.
    capacity_ = n_ / blocks_;
    queue_len_ = placed_len_ = 0;
    int32_t opened = 0;
    for (int32_t q = a; q < e; ++q) {
      const int32_t x = w_->col_list[q];
      // Reopens the members that pivot_row counted for this row, one block each, in list order.
      if (w_->col_class[x] != c || !has_entry(x, pivot)) continue;
      w_->block_fill[opened] = 0;
      place(x, opened++);
    }
    int st = 0;
    if (grow()) {
      const int32_t size = w_->block_fill[0];
      // The order is fixed: rows_correspond keys rows by the positions that order_positions has
      // settled, and record reads the aligned blocks.
      if (order_positions(size) && rows_correspond(size)) st = record(size, tail);
    }
    // Single-block rows are free again; the placed columns are consumed.
    for (int32_t h = 0; h < queue_len_; ++h)
      if (!shared(w_->queue[h])) w_->label[w_->queue[h]] = 0;
    // block_of is not reset for these columns. The used mark keeps later attempts from relying on
    // it, since grow tests the mark first.
    for (int32_t t = 0; t < placed_len_; ++t) w_->col_class[w_->placed[t]] = used_;
    for (int32_t b = 0; b < blocks_; ++b) w_->block_fill[b] = 0;
    tick_add(ticks_, static_cast<uint64_t>(queue_len_ + placed_len_) + 1);
    return st;
  }
};

// Numbers the classes of an ordered list: a new class wherever differs(prev,
// cur). Returns the number of classes.
template <class Differs>
int32_t number_classes(int32_t count, const int32_t *list, int32_t *cls, Differs differs) {
  int32_t next = 0;
  // Only neighbours are compared, so equal items must already be adjacent. Four items whose third
  // differs from the second get 0, 0, 1, 1 and the result is 2.
  for (int32_t t = 0; t < count; ++t) {
    if (t > 0 && differs(list[t - 1], list[t])) ++next;
    cls[list[t]] = next;
  }
  return count > 0 ? next + 1 : 0;
}

}  // namespace

void symm_filtered_matrix_plan(const Problem *lp, SymmFilteredMatrix *m, MemSlab *slab, TickCounter *ticks) {
  const LpData *d = lp->data;
  *m = SymmFilteredMatrix{};
  m->n = internal_columns(d);
  m->r = d->nrows;
  // Has to apply the same test as symm_filtered_matrix_fill, because this count sizes the arrays
  // written there. The caller allocates the slab between the two calls and must not change the
  // problem meanwhile.
  int64_t nnz = 0, scanned = 0;
  for (int32_t j = 0; j < m->n; ++j) {
    const int64_t s = d->matbeg[j], e = s + d->matcnt[j];
    for (int64_t k = s; k < e; ++k)
      if (std::fabs(d->matval[k]) > kTol) ++nnz;
    scanned += e - s + 1;
  }
  tick_add(ticks, static_cast<uint64_t>(scanned));
  m->nnz = nnz;
  const uint64_t n = static_cast<uint64_t>(m->n), r = static_cast<uint64_t>(m->r), z = static_cast<uint64_t>(nnz);
  slab->add(&m->col_start, n + 1);
  slab->add(&m->col_count, n);
  slab->add(&m->col_row, z);
  slab->add(&m->col_value, z);
  slab->add(&m->col_key, z);
  slab->add(&m->row_count, r);
  slab->add(&m->row_start, r + 1);
  slab->add(&m->row_end, r);
  slab->add(&m->row_col, z);
  slab->add(&m->row_value, z);
  slab->add(&m->row_key, z);
}

void symm_filtered_matrix_fill(const Problem *lp, SymmFilteredMatrix *m, TickCounter *ticks) {
  const LpData *d = lp->data;
  for (int32_t i = 0; i < m->r; ++i) m->row_count[i] = 0;
  int64_t p = 0;
  for (int32_t j = 0; j < m->n; ++j) {
    m->col_start[j] = p;
    const int64_t s = d->matbeg[j], e = s + d->matcnt[j];
    for (int64_t k = s; k < e; ++k) {
      const double a = d->matval[k];
      if (!(std::fabs(a) > kTol)) continue;
      m->col_row[p] = d->matind[k];
      m->col_value[p] = a;
      m->col_key[p] = 0;
      ++m->row_count[d->matind[k]];
      ++p;
    }
    m->col_count[j] = static_cast<int32_t>(p - m->col_start[j]);
  }
  // Must be set before the row copy is built: the columns are packed without gaps, so col_start +
  // 1 can be passed as the array of column ends.
  m->col_start[m->n] = p;
  tick_add(ticks, static_cast<uint64_t>(p + m->n + m->r));
  presolve_build_row_copy(m->r, m->n, m->row_count, m->col_start, m->col_start + 1, m->col_row, -1.0, m->col_value,
                          m->row_start, m->row_end, m->row_col, m->row_value, ticks);
  for (int64_t k = 0; k < p; ++k) m->row_key[k] = 0;
}

void symm_sort_entries(int64_t count, int32_t *index, int32_t *key, double *value, TickCounter *ticks) {
  EntryItems items{index, key, value};
  sort_run(count, items, 2, ticks);
}

void symm_sort_by_signature(int64_t count, int32_t *list, const int32_t *counts, const int64_t *starts,
                            const int32_t *key, const double *value, TickCounter *ticks) {
  const Signatures sig{counts, starts, key, value, ticks};
  sort_list(
      count, list, [&sig](int32_t a, int32_t b) { return sig.order(a, b); }, ticks);
}

int symm_signature_compare(int64_t length, const int32_t *key_a, const double *value_a, const int32_t *key_b,
                           const double *value_b, TickCounter *ticks) {
  // Looks at the given length alone, so 0 can still leave lists of different lengths;
  // Signatures::order settles that. Keys (1, 4) and (1, 6) give -1 after two pairs, and the ticks
  // charged are the pairs examined plus one.
  int result = 0;
  int64_t q = 0;
  for (; q < length && !result; ++q) {
    if (key_a[q] != key_b[q])
      result = key_a[q] < key_b[q] ? -1 : 1;
    else
      result = value_order(value_a[q], value_b[q]);
  }
  if (ticks) tick_add(ticks, static_cast<uint64_t>(q) + 1);
  return result;
}

int symm_search_candidates(Environment *env, const Problem *lp, SymmFilteredMatrix *m, SymmPatternNode **head,
                           int *searched) {
  if (searched) *searched = 0;
  const LpData *d = lp->data;
  const int32_t n = m->n, r = m->r;
  if (n <= 0 || r <= 0) return 0;
  TickCounter *ticks = lp_ticks(env);
  SearchWork w{};
  MemSlab slab;
  const uint64_t un = static_cast<uint64_t>(n), ur = static_cast<uint64_t>(r);
  slab.add(&w.col_class, un);
  slab.add(&w.row_class, ur);
  slab.add(&w.col_list, un);
  slab.add(&w.row_list, ur);
  slab.add(&w.label, ur);
  slab.add(&w.block_of, un);
  slab.add(&w.row_counter, ur);
  slab.add(&w.touched, ur);
  slab.add(&w.queue, ur);
  slab.add(&w.block_cols, un);
  slab.add(&w.block_fill, un);
  slab.add(&w.placed, un);
  slab.add(&w.pos_list, un);
  slab.add(&w.new_class, un);
  slab.add(&w.row_tmp, ur);
  slab.add(&w.pattern, un);
  if (!slab.allocate()) return ZRVERR_NO_MEMORY;

  // Initial classes from the column and row keys.
  for (int32_t j = 0; j < n; ++j) w.col_list[j] = j;
  sort_list(
      n, w.col_list, [&](int32_t a, int32_t b) { return column_key_order(d, m->col_count, a, b); }, ticks);
  int32_t col_classes = number_classes(n, w.col_list, w.col_class, [&](int32_t a, int32_t b) {
    return symm_column_key_differs(column_type(d, a), m->col_count[a], column_type(d, b), m->col_count[b], d->lb[a],
                                   d->ub[a], d->lb[b], d->ub[b]) != 0;
  });
  for (int32_t i = 0; i < r; ++i) w.row_list[i] = i;
  sort_list(
      r, w.row_list, [&](int32_t a, int32_t b) { return row_key_order(d, m->row_count, a, b); }, ticks);
  int32_t row_classes = number_classes(r, w.row_list, w.row_class, [&](int32_t a, int32_t b) {
    return symm_row_key_differs(d->sense[a], m->row_count[a], d->sense[b], m->row_count[b], d->rhs[a], d->rhs[b]) != 0;
  });
  // The search needs a repeated class on both sides; when the columns or the rows are pairwise
  // different it ends here with searched still 0.
  if (col_classes == n || row_classes == r) return 0;

  // Refinement until the classes are stable.
  for (;;) {
    const int32_t cc = refine(n, w.col_list, w.col_class, m->col_count, m->col_start, m->col_row, m->col_key,
                              m->col_value, w.row_class, ticks);
    if (cc == n) return 0;
    // refine splits classes without merging any, so an equal count means that the partition did
    // not change. Otherwise the count has risen, and since it is bounded by n or r the loop ends.
    if (cc == col_classes) break;
    col_classes = cc;
    const int32_t rc = refine(r, w.row_list, w.row_class, m->row_count, m->row_start, m->row_col, m->row_key,
                              m->row_value, w.col_class, ticks);
    if (rc == r) return 0;
    if (rc == row_classes) break;
    row_classes = rc;
  }

  if (searched) *searched = 1;
  // New patterns go behind those already in the list. After an error the ones appended so far
  // remain there for the caller to free.
  SymmPatternNode **tail = head;
  while (*tail) tail = &(*tail)->next;
  BlockSearch search(d, m, &w, ticks);
  return search.run(&tail);
}

int symm_find_patterns(Environment *env, Problem *lp, int32_t *out_flag) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  const LpData *d = lp->data;
  if (lp_has_qobj(lp) || lp_has_qconstrs(lp) || lp_has_indicators(lp) || (d->sos && d->sos->count > 0)) return 0;
  if (out_flag) *out_flag = 0;
  if (internal_columns(d) < 12 || d->nrows < 6) return 0;
  // Done before the matrix is built, because scale factors could make equal columns or rows look
  // different and would shift which entries pass the tolerance.
  lp_unscale(env, lp);
  TickCounter *ticks = lp_ticks(env);

  SymmFilteredMatrix m;
  MemSlab slab;
  symm_filtered_matrix_plan(lp, &m, &slab, ticks);
  if (!slab.allocate()) return ZRVERR_NO_MEMORY;
  symm_filtered_matrix_fill(lp, &m, ticks);

  SymmPatternNode *head = nullptr;
  int searched = 0;
  int st = symm_search_candidates(env, lp, &m, &head, &searched);
  if (st || !searched) {
    symm_pattern_list_free(&head);
    return st;
  }
  int32_t count = 0;
  int64_t slots = 0;
  for (const SymmPatternNode *p = head; p; p = p->next)
    if (p->pattern.objective_flag == 0) {
      // Patterns whose blocks differ in the objective stay in the list but are left out of both
      // totals. A pattern of 3 blocks with 4 columns adds 12 slots.
      ++count;
      slots += static_cast<int64_t>(p->pattern.blocks) * p->pattern.size;
    }
  // The pointer selects the mode: without out_flag a pattern set is built, with the totals of the
  // unflagged patterns; with it the whole list goes to the reductions, along with the matrix whose
  // entries the search has reordered.
  if (!out_flag) {
    st = symm_pattern_set_build(env, lp, head, count, slots);
  } else if (head) {
    if (kParamPresolveDisplay.get(env) == 1) {
      if (count > 1)
        msg_printf(env->chan_results, "%lld symmetric patterns found.\n", static_cast<long long>(count));
      else if (count == 1)
        msg_printf(env->chan_results, "One symmetric pattern found.\n");
    }
    st = symm_presolve_reductions(env, lp, &m, head, out_flag);
  }
  symm_pattern_list_free(&head);
  return st;
}
