// Minimum selector in three forms (plain, ratio, filtered) sharing the
// switching rule and the heap upkeep.
#include "runtime/minselect.h"

namespace {

// Rounds up to a multiple of 16: 0 stays 0, 20 gives 32.
inline int64_t round16(int64_t b) { return (b + 15) / 16 * 16; }

inline TickCounter *ticks(TickCounter *tc) { return tc ? tc : tick_default_counter(); }

// Only the size is cleared; positions keeps stale entries. That holds because updates return early
// on a dropped heap and rebuild rewrites every position before it is read again.
inline void empty_heap(MinSelector *sel) { sel->heap.size = 0; }

// Both pointer levels are read at each call, so the owner may replace its weight array without
// telling the selector.
inline double weight(const MinSelector *sel, int32_t i) {
  return sel->weights && *sel->weights ? (*sel->weights)[i] : 1.0;
}

// The scan in select_min tests the sign of the score while the heap tests the sign of the value,
// so the two modes agree only while the weights are positive. The ratio form needs positive
// denominators as well.
struct PlainForm {
  const double *values;
  static constexpr bool kDet = false;
  bool candidate(const MinSelector *, int32_t i) const { return values[i] < 0; }
  double score(const MinSelector *sel, int32_t i) const { return values[i] * weight(sel, i); }
};

struct RatioForm {
  const double *values;
  const double *den;
  static constexpr bool kDet = false;
  bool candidate(const MinSelector *, int32_t i) const { return values[i] < 0; }
  double score(const MinSelector *sel, int32_t i) const { return values[i] / den[i] * weight(sel, i); }
};

struct FilteredForm {
  const double *values;
  const int32_t *flags;
  const double *lower;
  const double *upper;
  double tol;
  // Picks the heap_det_ calls in update, and makes pass_flag rather than an empty heap the sign
  // that a rebuild is due.
  static constexpr bool kDet = true;
  bool candidate(const MinSelector *, int32_t i) const {
    return values[i] < -tol && flags[i] != 0 && lower[i] > -1e20 && upper[i] < 1e20;
  }
  double score(const MinSelector *, int32_t i) const { return values[i]; }
};

// Steps shared by every form: the restart request and the switching rule.
// Returns false when the update is finished.
bool update_statistics(MinSelector *sel, int32_t count) {
  if (sel->mode == MINSEL_RESTART) {
    sel->update_total += count;
    sel->pass_flag = 1;
    empty_heap(sel);
    sel->mode = MINSEL_SCAN;
    return false;
  }
  // With fewer than ten selections the average means little, so the mode is left as it is. This
  // also keeps the division below away from zero.
  if (sel->selections < 10) {
    sel->update_total += count;
    return true;
  }
  // Halving both sums lets old history fade without moving the average: 100 selections with total
  // 4000 and count 20 become 50 and 2010, still 40.2 updates per selection.
  if (sel->selections >= 100) {
    sel->selections /= 2;
    sel->update_total = (sel->update_total + count) * 0.5;
  } else {
    sel->update_total += count;
  }
  // An empty heap would have to be rebuilt over all n items, so that cost is counted as n further
  // updates.
  double total = sel->heap.size == 0 ? sel->update_total + sel->n : sel->update_total;
  double avg = total / static_cast<double>(sel->selections);
  // The two factors keep the mode from flapping. With n = 1000, a scan gives way to the heap below
  // an average of 100 updates, but a heap is kept until the average reaches 200.
  bool heap = sel->n > 10.0 * avg || (sel->mode == MINSEL_HEAP && sel->n > 5.0 * avg);
  sel->mode = heap ? MINSEL_HEAP : MINSEL_SCAN;
  return true;
}

template <class Form>
void update(MinSelector *sel, const Form &f, int32_t count, const int32_t *changed, TickCounter *tc) {
  if (count < 0) count = 0;
  if (!update_statistics(sel, count)) return;
  // Changes are not tracked while scanning, so a heap kept from before would go stale; it is
  // dropped, and the filtered form is told to rebuild.
  if (sel->mode == MINSEL_SCAN) {
    empty_heap(sel);
    if (Form::kDet) sel->pass_flag = 1;
    return;
  }
  // No heap stands, so there is nothing to maintain and no ticks are charged. The filtered form
  // can't test the size: its selection rebuilds on pass_flag alone, so a heap emptied by removals
  // must still accept insertions here.
  if (Form::kDet ? sel->pass_flag != 0 : sel->heap.size == 0) return;
  IndexedHeap *h = &sel->heap;
  for (int32_t k = 0; k < count && changed; ++k) {
    int32_t i = changed[k];
    if (i < 0 || i >= sel->n) continue;
    // A position of -1 means absent. An index listed twice is harmless to this logic, since the
    // second visit sees the state left by the first.
    bool present = h->positions[i] >= 0;
    if (!f.candidate(sel, i)) {
      if (present) Form::kDet ? (void)heap_det_remove(h, i, 0.0) : (void)heap_remove(h, i, 0.0);
    } else if (!present) {
      Form::kDet ? (void)heap_det_insert(h, i, f.score(sel, i)) : (void)heap_insert(h, i, f.score(sel, i));
    } else {
      Form::kDet ? heap_det_change_key(h, i, f.score(sel, i)) : heap_change_key(h, i, f.score(sel, i));
    }
  }
  // Charged by the length given, skipped indices included: five changes cost 16 ticks, or 11 in
  // the filtered form.
  tick_add(ticks(tc), (Form::kDet ? 2u : 3u) * static_cast<uint64_t>(count) + 1);
}

// Scan: the most negative score, the smallest index among equal scores.
template <class Form> int32_t scan(const MinSelector *sel, const Form &f, bool by_score) {
  int32_t best = -1;
  double best_score = 0.0;
  for (int32_t i = 0; i < sel->n; ++i) {
    double s;
    if (by_score) {
      s = f.score(sel, i);
      // Written as a negation so that a NaN score is skipped too.
      if (!(s < 0)) continue;
    } else {
      if (!f.candidate(sel, i)) continue;
      s = f.score(sel, i);
    }
    if (best < 0 || s < best_score) {
      best = i;
      best_score = s;
    }
  }
  return best;
}

// Computes every key, lists the candidates and builds the heap over them.
template <class Form> int64_t rebuild(MinSelector *sel, const Form &f, bool key_all) {
  int32_t m = 0;
  for (int32_t i = 0; i < sel->n; ++i) {
    bool cand = f.candidate(sel, i);
    // Without key_all the score of a non-candidate is not computed, so the ratio form does no
    // division for it here.
    sel->keys[i] = (cand || key_all) ? f.score(sel, i) : 0.0;
    if (cand) {
      // ids and positions are filled as inverses of each other, ids[positions[i]] == i for each
      // candidate, before heap_build orders them.
      sel->ids[m] = i;
      sel->positions[i] = m++;
    } else {
      sel->positions[i] = -1;
    }
  }
  heap_build(&sel->heap, m, sel->ids, sel->keys, sel->positions);
  return m;
}

// With selections back at 0, the switching rule stays idle until ten more selections have been
// made, so the selector scans until then.
void reset_statistics(MinSelector *sel) {
  sel->update_total = 0;
  sel->selections = 0;
  sel->pass_flag = 1;
  sel->mode = MINSEL_SCAN;
}

}  // namespace

// Must match the layout in heap_minsel_init. For n = 5 it is 32 + 32 + 48 = 112 bytes, with ids at
// offset 32 and keys at 64.
int64_t heap_minsel_bytes(int64_t n) {
  if (n < 0) n = 0;
  return 2 * round16(4 * n) + round16(8 * n);
}

void heap_minsel_init(MinSelector *sel, void *workspace, int32_t n, double *const *weights) {
  if (n < 0) n = 0;
  // Without a workspace the three array pointers are kept, so they must already be set for n
  // items. The contents of a new workspace need no clearing.
  if (workspace) {
    auto *p = static_cast<unsigned char *>(workspace);
    int64_t a = round16(4 * int64_t{n});
    sel->positions = reinterpret_cast<int32_t *>(p);
    sel->ids = reinterpret_cast<int32_t *>(p + a);
    sel->keys = reinterpret_cast<double *>(p + 2 * a);
  }
  sel->n = n;
  sel->weights = weights;
  sel->heap.ids = sel->ids;
  sel->heap.keys = sel->keys;
  sel->heap.positions = sel->positions;
  sel->heap.capacity = -1;
  sel->heap.size = 0;
  reset_statistics(sel);
}

void heap_minsel_reset(MinSelector *sel) {
  reset_statistics(sel);
  empty_heap(sel);
}

// Unlike a reset, this keeps the mode and statistics: in heap mode the next selection rebuilds at
// once.
void heap_minsel_invalidate(MinSelector *sel) {
  sel->pass_flag = 1;
  empty_heap(sel);
}

void heap_minsel_update(MinSelector *sel, const double *values, int32_t count, const int32_t *changed,
                        TickCounter *tc) {
  update(sel, PlainForm{values}, count, changed, tc);
}

void heap_minsel_update_ratio(MinSelector *sel, const double *values, const double *denominators, int32_t count,
                              const int32_t *changed, TickCounter *tc) {
  update(sel, RatioForm{values, denominators}, count, changed, tc);
}

// The filter arrays and tolerance must be those given to the matching selection, or the heap would
// hold items chosen by another test.
void heap_minsel_update_filtered(MinSelector *sel, const double *values, int32_t count, const int32_t *changed,
                                 const int32_t *flags, const double *lower, const double *upper, TickCounter *tc,
                                 double tolerance) {
  update(sel, FilteredForm{values, flags, lower, upper, tolerance}, count, changed, tc);
}

namespace {

// The minimum by score: a scan outside heap mode (scan_units per candidate),
// else the heap's root, the heap rebuilt first when it is empty (3 units per
// candidate, and with key_all one more per heap entry). A selection that
// finds nothing resets the selector.
template <class Form>
int32_t select_min(MinSelector *sel, const Form &f, TickCounter *tc, uint64_t scan_units, bool key_all) {
  // After a reset or invalidation every value counts as changed, once, which pushes the average
  // towards scanning.
  if (sel->pass_flag) {
    sel->pass_flag = 0;
    sel->update_total += sel->n;
  }
  sel->selections += 1;
  uint64_t n = static_cast<uint64_t>(sel->n);
  int32_t r;
  if (sel->mode != MINSEL_HEAP) {
    r = scan(sel, f, true);
    tick_add(ticks(tc), scan_units * n + 1);
  } else if (sel->heap.size == 0) {
    int64_t m = rebuild(sel, f, key_all);
    tick_add(ticks(tc), 3 * n + 1 + (key_all ? static_cast<uint64_t>(m) : 0));
    r = heap_root(&sel->heap);
  } else {
    r = heap_root(&sel->heap);
  }
  if (r < 0) heap_minsel_reset(sel);
  return r;
}

}  // namespace

int32_t heap_minsel_select(MinSelector *sel, const double *values, TickCounter *tc) {
  return select_min(sel, PlainForm{values}, tc, 1, true);
}

int32_t heap_minsel_select_ratio(MinSelector *sel, const double *values, const double *denominators,
                                 TickCounter *tc) {
  return select_min(sel, RatioForm{values, denominators}, tc, 2, false);
}

int32_t heap_minsel_select_filtered(MinSelector *sel, const double *values, const int32_t *flags,
                                    const double *lower, const double *upper, TickCounter *tc, double tolerance) {
  FilteredForm f{values, flags, lower, upper, tolerance};
  sel->selections += 1;
  uint64_t n = static_cast<uint64_t>(sel->n);
  if (sel->mode != MINSEL_HEAP) {
    tick_add(ticks(tc), 2 * n + 1);
    // pass_flag stays set through scans, so the first selection in heap mode finds it and
    // rebuilds. Unlike select_min, finding nothing does not reset the selector.
    return scan(sel, f, false);
  }
  if (sel->pass_flag) {
    sel->pass_flag = 0;
    int64_t m = rebuild(sel, f, true);
    tick_add(ticks(tc), 2 * (n + static_cast<uint64_t>(m)) + 1);
  }
  return heap_root(&sel->heap);
}
