// The GF(2) system of the zero-half separator (see zerohalf_system.h).
#include "mip/cuts/zerohalf_system.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "runtime/errors.h"
#include "runtime/heap.h"
#include "runtime/limits.h"
#include "runtime/ticks.h"

namespace {

// Weighs one remaining odd column against slack in the elimination order: 100 columns cost as much
// as 0.01 of slack, so length mostly decides between rows of nearly equal slack.
constexpr double kLengthWeight = 1e-4;
// Large enough to push the unit row of a free column to the end of the elimination order, along
// with every row that has received it.
constexpr double kFreeWeight = 1e20;
constexpr double kInfiniteBound = 1e20;

// A null environment means no termination checks, so callers can run the elimination and the
// search without one.
int poll(Environment *env) { return env ? limit_status_to_mip_nosol(limit_check_termination(env)) : 0; }

void lists_free(ZeroHalfLists *l) {
  mem_free(&l->entry);
  mem_free(&l->start);
  mem_free(&l->length);
  mem_free(&l->room);
  *l = ZeroHalfLists{};
}

// count lists with the given rooms laid out one after the other, empty.
bool lists_make(ZeroHalfLists *l, int32_t count, const int32_t *room) {
  *l = ZeroHalfLists{};
  l->count = count;
  // The list that lies at the end of the storage is the only one that can grow without moving;
  // zerohalf_grow_list keeps this index current.
  l->last = count > 0 ? count - 1 : -1;
  const uint64_t c = static_cast<uint64_t>(std::max(count, 1));
  l->start = static_cast<int64_t *>(mem_alloc(c * sizeof(int64_t)));
  l->length = static_cast<int32_t *>(mem_calloc(c, sizeof(int32_t)));
  l->room = static_cast<int32_t *>(mem_alloc(c * sizeof(int32_t)));
  // What was allocated stays in the record on failure; zerohalf_system_build then releases it
  // through zerohalf_system_free.
  if (!l->start || !l->length || !l->room) return false;
  int64_t at = 0;
  for (int32_t k = 0; k < count; ++k) {
    l->start[k] = at;
    l->room[k] = room[k];
    at += room[k];
  }
  l->used = at;
  // At least 1, because zerohalf_grow_list doubles the capacity until it suffices, and doubling 0
  // would never end.
  l->capacity = std::max<int64_t>(at, 1);
  l->entry = static_cast<int32_t *>(mem_alloc(static_cast<uint64_t>(l->capacity) * sizeof(int32_t)));
  return l->entry != nullptr;
}

// Appends value to list k. A full list asks for as many further places as it has entries, but at
// least 4: length 2 grows to room 6, length 10 to room 20. Growing can move both the list and the
// whole storage, so pointers into entry taken before the call must not be used after it.
int append(ZeroHalfLists *l, int32_t k, int32_t value) {
  if (l->length[k] == l->room[k])
    if (int st = zerohalf_grow_list(l, k, std::max(l->length[k], 4))) return st;
  l->entry[l->start[k] + l->length[k]++] = value;
  return 0;
}

// Removes one occurrence of value (the last entry takes its place).
void remove_value(ZeroHalfLists *l, int32_t k, int32_t value, TickCounter *ticks) {
  int32_t *e = l->entry + l->start[k];
  const int32_t n = l->length[k];
  for (int32_t p = 0; p < n; ++p) {
    if (e[p] != value) continue;
    e[p] = e[n - 1];
    l->length[k] = n - 1;
    tick_add(ticks, static_cast<uint64_t>(p) + 1);
    return;
  }
  tick_add(ticks, static_cast<uint64_t>(n) + 1);
}

// The elimination key of row r. It changes with both weight and length, so each row that receives
// a pivot row needs its key refreshed in the heap.
double key_of(const ZeroHalfSystem *s, int32_t r) {
  return s->weight[r] + kLengthWeight * static_cast<double>(s->row_columns.length[r]);
}

// Adds the pivot row p (pivot column c at its front) to row q over GF(2).
int add_pivot_row(ZeroHalfSystem *s, int32_t p, int32_t c, int32_t q, TickCounter *ticks) {
  // Example: with p = {c, 3, 5} and q = {c, 3, 7}, q becomes {7, 5}. Column 3 loses q from its
  // list and column 5 gains it, while c's list still names q. That leftover entry is the record
  // from which zerohalf_search later learns that q received p.
  ZeroHalfLists *R = &s->row_columns, *C = &s->column_rows;
  // Marks are compared with a fresh stamp on each call, which saves clearing the array every time.
  // It is cleared only when the stamp would overflow.
  if (s->stamp == INT32_MAX) {
    std::fill(s->mark, s->mark + s->columns, 0);
    s->stamp = 0;
  }
  const int32_t stamp = ++s->stamp;
  const int32_t plen = R->length[p];
  // Starts at 1 because the pivot column sits at the front and is handled on its own below. A mark
  // equal to the stamp means that the column is in p and has not yet been met in q.
  for (int32_t t = 1; t < plen; ++t) s->mark[R->entry[R->start[p] + t]] = stamp;
  // Keep the columns of q the pivot row lacks; the shared ones leave, the
  // pivot column without touching its (frozen) row list.
  int32_t kept = 0;
  const int32_t qlen = R->length[q];
  for (int32_t t = 0; t < qlen; ++t) {
    const int32_t j = R->entry[R->start[q] + t];
    if (j == c) continue;
    if (s->mark[j] == stamp) {
      // Clearing the mark keeps the second loop from appending a column that has just cancelled.
      s->mark[j] = 0;
      remove_value(C, j, q, ticks);
      continue;
    }
    R->entry[R->start[q] + kept++] = j;
  }
  R->length[q] = kept;
  for (int32_t t = 1; t < plen; ++t) {
    const int32_t j = R->entry[R->start[p] + t];  // re-read: appends may move the storage
    if (s->mark[j] != stamp) continue;
    s->mark[j] = 0;
    if (int st = append(R, q, j)) return st;
    if (int st = append(C, j, q)) return st;
  }
  tick_add(ticks, static_cast<uint64_t>(plen) + static_cast<uint64_t>(qlen) + 1);
  s->parity[q] ^= s->parity[p];
  // A negative weight counts as 0, so receiving a row never lowers the receiver's weight. Its key
  // can still fall when columns cancel.
  s->weight[q] += std::max(0.0, s->weight[p]);
  return 0;
}

}  // namespace

// Makes room for growth entries beyond the current length of list k, not beyond its room. The last
// list is extended where it lies; another one is copied to the end of the used storage and becomes
// the last, and its old place is not reused. Lengths and entries are unchanged, also on failure.
int zerohalf_grow_list(ZeroHalfLists *l, int32_t k, int64_t growth) {
  if (!l || k < 0 || k >= l->count || growth < 0) return ZRVERR_NO_MEMORY;
  const int64_t want = static_cast<int64_t>(l->length[k]) + growth;
  if (want > INT32_MAX) return ZRVERR_NO_MEMORY;
  if (want <= l->room[k]) return 0;
  const bool in_place = k == l->last;
  const int64_t from = in_place ? l->start[k] : l->used;
  if (from > INT64_MAX - want) return ZRVERR_NO_MEMORY;
  const int64_t need = from + want;
  if (need > l->capacity) {
    int64_t cap = l->capacity;
    while (cap < need) {
      if (cap > INT64_MAX / 2) return ZRVERR_NO_MEMORY;
      cap *= 2;
    }
    if (static_cast<uint64_t>(cap) > UINT64_MAX / sizeof(int32_t) ||
        static_cast<uint64_t>(cap) * sizeof(int32_t) > static_cast<uint64_t>(INT64_MAX))
      return ZRVERR_NO_MEMORY;
    auto *e = static_cast<int32_t *>(mem_realloc(l->entry, static_cast<uint64_t>(cap) * sizeof(int32_t)));
    if (!e) return ZRVERR_NO_MEMORY;
    l->entry = e;
    l->capacity = cap;
  }
  if (!in_place) {
    // The target starts at the old end of the used storage, behind every list's room, so source
    // and target cannot overlap.
    std::copy(l->entry + l->start[k], l->entry + l->start[k] + l->length[k], l->entry + from);
    l->start[k] = from;
    l->last = k;
  }
  l->room[k] = static_cast<int32_t>(want);
  l->used = need;
  return 0;
}

void zerohalf_system_free(ZeroHalfSystem *s) {
  if (!s) return;
  lists_free(&s->row_columns);
  lists_free(&s->column_rows);
  mem_free(&s->parity);
  mem_free(&s->weight);
  mem_free(&s->pivot);
  mem_free(&s->order);
  mem_free(&s->position);
  mem_free(&s->mark);
  *s = ZeroHalfSystem{};
}

// Builds the matrix of odd coefficients twice, by row and by column, and both copies must stay in
// step. Rows 0..P-1 are the prepared rows; row P + c is a unit row holding only column c. Adding
// that unit row to another cancels an odd entry in c at the price of the column's shifted value,
// which stands for its distance from the bound.
int zerohalf_system_build(ZeroHalfSystem *s, const ZeroHalfRowsView *rows, int32_t columns, const double *shifted,
                          const uint8_t *free_column, TickCounter *ticks) {
  if (!s || !rows || columns < 0 || rows->count < 0) return ZRVERR_NO_MEMORY;
  *s = ZeroHalfSystem{};
  if (!ticks) ticks = tick_default_counter();
  const int32_t P = rows->count;
  // Row numbers run over prepared and unit rows together and are stored as int32_t, so their sum
  // has to fit.
  if (static_cast<int64_t>(P) + columns > INT32_MAX) return ZRVERR_NO_MEMORY;
  const int32_t M = P + columns;
  s->prepared = P;
  s->columns = columns;
  s->rows = M;
  const uint64_t m1 = static_cast<uint64_t>(std::max(M, 1)), c1 = static_cast<uint64_t>(std::max(columns, 1));
  // Zeroed, and set below for prepared rows only: a unit row has an even right-hand side.
  s->parity = static_cast<uint8_t *>(mem_calloc(m1, 1));
  s->weight = static_cast<double *>(mem_alloc(m1 * sizeof(double)));
  s->pivot = static_cast<int32_t *>(mem_alloc(m1 * sizeof(int32_t)));
  s->order = static_cast<int32_t *>(mem_alloc(m1 * sizeof(int32_t)));
  s->position = static_cast<int32_t *>(mem_alloc(m1 * sizeof(int32_t)));
  s->mark = static_cast<int32_t *>(mem_calloc(c1, sizeof(int32_t)));
  // Rooms: twice the odd entries of each row and column.
  int32_t *room_r = static_cast<int32_t *>(mem_calloc(m1, sizeof(int32_t)));
  int32_t *room_c = static_cast<int32_t *>(mem_calloc(c1, sizeof(int32_t)));
  // Rounds first, so tiny errors in integer coefficients do not matter, and drops the sign: -3 is
  // odd, 2.0000001 is even.
  auto odd = [](double a) { return std::fmod(std::fabs(std::round(a)), 2.0) == 1.0; };
  bool ok = s->parity && s->weight && s->pivot && s->order && s->position && s->mark && room_r && room_c;
  if (ok) {
    for (int32_t k = 0; k < P; ++k)
      for (int64_t e = rows->begin[k]; e < rows->begin[k + 1]; ++e)
        if (odd(rows->coef[e])) {
          room_r[k] += 2;
          room_c[rows->column[e]] += 2;
        }
    for (int32_t c = 0; c < columns; ++c) {
      room_r[P + c] = 2;
      room_c[c] += 2;
    }
    tick_add(ticks, static_cast<uint64_t>(rows->begin[P]) + static_cast<uint64_t>(M) + 1);
    ok = lists_make(&s->row_columns, M, room_r) && lists_make(&s->column_rows, columns, room_c);
  }
  mem_free(&room_r);
  mem_free(&room_c);
  if (!ok) {
    zerohalf_system_free(s);
    return ZRVERR_NO_MEMORY;
  }
  // Filling stays within the rooms just made.
  for (int32_t k = 0; k < P; ++k) {
    for (int64_t e = rows->begin[k]; e < rows->begin[k + 1]; ++e) {
      if (!odd(rows->coef[e])) continue;
      // The status can be ignored: append fails only when it has to grow a list, and the rooms
      // hold twice what is filled in here.
      append(&s->row_columns, k, rows->column[e]);
      append(&s->column_rows, rows->column[e], k);
    }
    s->parity[k] = odd(rows->rhs[k]) ? 1 : 0;
    s->weight[k] = rows->slack[k];
  }
  for (int32_t c = 0; c < columns; ++c) {
    append(&s->row_columns, P + c, c);
    append(&s->column_rows, c, P + c);
    s->weight[P + c] = free_column && free_column[c] ? kFreeWeight : shifted[c];
  }
  // -1 marks a row without a pivot column and, in position, a row not yet taken. zerohalf_search
  // relies on both.
  std::fill(s->pivot, s->pivot + M, -1);
  std::fill(s->position, s->position + M, -1);
  tick_add(ticks, static_cast<uint64_t>(rows->begin[P]) + 2 * static_cast<uint64_t>(M) + 1);
  return 0;
}

// Takes the rows by ascending key and uses each one that still has odd columns to clear its pivot
// column from the rows left in the heap. Rows taken with no columns keep pivot -1 and are the
// candidates of zerohalf_search. If the run stops early, the rows not taken keep position -1.
int zerohalf_eliminate(Environment *env, ZeroHalfSystem *s, TickCounter *ticks) {
  if (!s) return ZRVERR_NO_MEMORY;
  if (!ticks) ticks = tick_default_counter();
  int st = 0;
  IndexedHeap *heap = heap_create(std::max(s->rows, 1), &st);
  if (!heap) return ZRVERR_NO_MEMORY;
  for (int32_t r = 0; r < s->rows && !st; ++r) st = heap_det_insert(heap, r, key_of(s, r));
  ZeroHalfLists *R = &s->row_columns, *C = &s->column_rows;
  while (!st && heap_size(heap) > 0) {
    if ((st = poll(env))) break;
    const int32_t p = heap_root(heap);
    heap_det_remove(heap, p, 0.0);
    s->position[p] = s->taken;
    s->order[s->taken++] = p;
    const int32_t plen = R->length[p];
    if (plen == 0) continue;
    // The pivot: the column with the fewest rows, the first on ties.
    int32_t *pe = R->entry + R->start[p];
    int32_t best = 0;
    for (int32_t t = 1; t < plen; ++t)
      if (C->length[pe[t]] < C->length[pe[best]]) best = t;
    // add_pivot_row expects the pivot column at the front of the row.
    std::swap(pe[0], pe[best]);
    const int32_t c = pe[0];
    s->pivot[p] = c;
    // Once p has left all its column lists, these name only rows still in the heap, so a taken row
    // is never changed again. What remains in c's list are exactly the receivers of p.
    for (int32_t t = 0; t < plen; ++t) remove_value(C, R->entry[R->start[p] + t], p, ticks);
    // Every other row of the pivot column receives the pivot row; the
    // column's list keeps them.
    const int32_t receivers = C->length[c];
    for (int32_t t = 0; t < receivers && !st; ++t) {
      // Read through the list record each time, since add_pivot_row may append to other columns
      // and move the storage. The list of c itself does not change during the loop.
      const int32_t q = C->entry[C->start[c] + t];
      if ((st = add_pivot_row(s, p, c, q, ticks))) break;
      heap_det_change_key(heap, q, key_of(s, q));
    }
    tick_add(ticks, static_cast<uint64_t>(plen) + static_cast<uint64_t>(receivers) + 1);
  }
  heap_free(&heap);
  return st;
}

int zerohalf_search(Environment *env, const ZeroHalfSystem *s, const ZeroHalfSearch *search, TickCounter *ticks) {
  if (!s || !search || !search->attempt) return ZRVERR_NO_MEMORY;
  if (!ticks) ticks = tick_default_counter();
  const int32_t M = s->rows, P = s->prepared;
  const ZeroHalfLists *C = &s->column_rows;
  // The pivot rows each row received, read from the frozen pivot columns.
  int64_t total = 0;
  int32_t pivots = 0;
  for (int32_t k = 0; k < s->taken; ++k) {
    const int32_t p = s->order[k];
    if (s->pivot[p] < 0) continue;
    total += C->length[s->pivot[p]];
    ++pivots;
  }
  // The sets of the pivot rows as bit rows when they fit in the allowance;
  // otherwise each set is rebuilt through a heap.
  const int64_t words = (static_cast<int64_t>(M) + 63) / 64;
  // Example: 130 rows need 3 words per set, so 40 pivot rows take 120 words, which must not exceed
  // the allowance.
  const bool as_bits = static_cast<int64_t>(pivots) * words <= search->set_bits_allowance;
  MemSlab slab;
  int64_t *begin = nullptr;
  int32_t *received = nullptr, *count = nullptr, *touched = nullptr, *set = nullptr, *slot = nullptr;
  uint64_t *bits = nullptr, *acc = nullptr;
  slab.add(&begin, static_cast<uint64_t>(M) + 1);
  slab.add(&received, static_cast<uint64_t>(total));
  slab.add(&count, static_cast<uint64_t>(M));
  slab.add(&touched, static_cast<uint64_t>(M));
  slab.add(&set, static_cast<uint64_t>(M));
  slab.add(&slot, static_cast<uint64_t>(M));
  slab.add(&bits, as_bits ? static_cast<uint64_t>(pivots) * static_cast<uint64_t>(words) : 0);
  slab.add(&acc, static_cast<uint64_t>(words));
  if (!slab.allocate()) return ZRVERR_NO_MEMORY;
  std::fill(begin, begin + M + 1, 0);
  std::fill(count, count + M, 0);
  for (int32_t k = 0; k < s->taken; ++k) {
    const int32_t p = s->order[k], c = s->pivot[p];
    if (c < 0) continue;
    const int32_t *list = zerohalf_list(C, c);
    // Counts one place further on, so that the running sum below turns the counts into start
    // positions.
    for (int32_t t = 0; t < C->length[c]; ++t) ++begin[list[t] + 1];
  }
  for (int32_t r = 0; r < M; ++r) begin[r + 1] += begin[r];
  for (int32_t k = 0; k < s->taken; ++k) {
    const int32_t p = s->order[k], c = s->pivot[p];
    if (c < 0) continue;
    const int32_t *list = zerohalf_list(C, c);
    // Here count is the fill position within each row's section; it is zeroed afterwards because
    // the heap variant uses it to count arrivals.
    for (int32_t t = 0; t < C->length[c]; ++t) received[begin[list[t]] + count[list[t]]++] = p;
  }
  std::fill(count, count + M, 0);
  tick_add(ticks, 2 * static_cast<uint64_t>(total) + static_cast<uint64_t>(M) + 1);
  // A row's set: itself and the sets of the pivot rows it received, over
  // GF(2). Pivot rows received only earlier pivot rows, so one pass in the
  // elimination order makes them all.
  auto gather_bits = [&](int32_t q, uint64_t *out) {
    std::fill(out, out + words, 0);
    out[q >> 6] |= uint64_t{1} << (q & 63);
    for (int64_t e = begin[q]; e < begin[q + 1]; ++e) {
      const uint64_t *b = bits + static_cast<int64_t>(slot[received[e]]) * words;
      for (int64_t w = 0; w < words; ++w) out[w] ^= b[w];
    }
    tick_add(ticks, static_cast<uint64_t>(words) * static_cast<uint64_t>(begin[q + 1] - begin[q] + 1));
  };
  if (as_bits) {
    int32_t next = 0;
    for (int32_t k = 0; k < s->taken; ++k) {
      const int32_t p = s->order[k];
      if (s->pivot[p] < 0) continue;
      slot[p] = next;
      gather_bits(p, bits + static_cast<int64_t>(next++) * words);
    }
  }

  int st = 0;
  IndexedHeap *heap = as_bits ? nullptr : heap_create(std::max(M, 1), &st);
  if (!as_bits && !heap) return ZRVERR_NO_MEMORY;
  int32_t stop = 0;
  for (int32_t r = 0; r < M && !st && !stop; ++r) {
    // Only a row whose odd columns have all cancelled gives a sum with even coefficients. Rows the
    // elimination never took are left out, as they may not be fully reduced.
    if (s->row_columns.length[r] != 0 || s->position[r] < 0) continue;
    if ((st = poll(env))) break;
    int32_t members = 0;
    if (as_bits) {
      gather_bits(r, acc);
      for (int64_t w = 0; w < words; ++w)
        for (uint64_t b = acc[w]; b; b &= b - 1) set[members++] = static_cast<int32_t>(w * 64 + __builtin_ctzll(b));
    } else {
      // Rows reached an odd number of times, latest pivot first.
      int32_t reached = 0;
      count[r] = 1;
      touched[reached++] = r;
      // A pivot row is taken before its receivers. Going by descending position therefore handles
      // all receivers of a row before the row itself, and its count is final when it reaches the
      // root.
      st = heap_det_insert(heap, r, -static_cast<double>(s->position[r]));
      while (!st && heap_size(heap) > 0) {
        const int32_t q = heap_root(heap);
        heap_det_remove(heap, q, 0.0);
        // An even count cancels over GF(2). The rows it received cancel with it, so they are not
        // followed from here.
        if (!(count[q] & 1)) continue;
        set[members++] = q;
        for (int64_t e = begin[q]; e < begin[q + 1] && !st; ++e) {
          const int32_t p = received[e];
          if (count[p]++ == 0) {
            touched[reached++] = p;
            st = heap_det_insert(heap, p, -static_cast<double>(s->position[p]));
          }
        }
      }
      for (int32_t t = 0; t < reached; ++t) count[touched[t]] = 0;
      tick_add(ticks, 4 * static_cast<uint64_t>(reached) + 1);
      if (st) break;
    }
    // Its slack, length and parity.
    double slack = 0, switch_gap = 1e75, switch_x = 0, switch_ub = 0;
    int64_t length = 0;
    int32_t prepared = 0;
    bool usable = true;
    for (int32_t t = 0; t < members && usable; ++t) {
      const int32_t q = set[t];
      if (q < P) {
        slack += search->prepared_slack[q];
        length += search->kernel_length[q];
        // prepared never exceeds t, so this overwrites no member still to be read.
        set[prepared++] = q;  // the prepared rows gather at the front
        continue;
      }
      const int32_t c = q - P;
      const double xs = search->shifted[c], us = search->shifted_upper[c];
      if (us >= kInfiniteBound) usable = false;
      slack += std::max(0.0, xs);
      // Remembers the column nearest its upper bound, the candidate for being measured from that
      // bound instead.
      if (us - xs < switch_gap) switch_gap = us - xs, switch_x = xs, switch_ub = us;
    }
    tick_add(ticks, static_cast<uint64_t>(members) + 1);
    // Written as a negated comparison so that a NaN slack is rejected too.
    if (!usable || prepared == 0 || !(slack <= kZeroHalfMaxSlack)) continue;
    // With an even right-hand side the set is still tried if switching that one column to its
    // upper bound keeps the slack within the limit. Its share x is replaced by ub - x: slack 0.8
    // with x = 0.7 and ub = 1 becomes 0.8 + 1 - 1.4 = 0.4.
    if (!s->parity[r] && !(switch_gap < 1e75 && slack + switch_ub - 2 * switch_x <= kZeroHalfMaxSlack)) continue;
    // The limit is read through the pointer for each set, so a change made during an attempt
    // applies to the next one.
    if (!(static_cast<double>(*search->nzmax) > kZeroHalfLengthShare * static_cast<double>(length))) continue;
    // Only the prepared rows at the front of set are passed on; unit rows just affected the slack
    // and the tests above. The callback ends the search by setting stop or returning a nonzero
    // status.
    st = search->attempt(search->context, prepared, set, &stop);
  }
  heap_free(&heap);
  return st;
}
