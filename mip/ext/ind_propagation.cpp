// The indicator table acting through bounds: propagation of fixed
// binaries, implied bound changes, and the preparation for a search.
#include "mip/ext/ind_propagation.h"

#include "mip/data/bound_change_list.h"
#include "mip/ext/indicator_table.h"
#include "model/problem.h"
#include "modeling/gc_owner.h"
#include "runtime/param_access.h"
#include "runtime/params.h"

namespace {
// Turns indicator entries whose binary column is fixed into bounds on their target columns, in two
// ways. Propagation rewrites the caller's bound arrays directly and passes each moved target
// through a ring queue to the entries that use it as their binary. The implied-change functions
// leave bounds alone and collect (column, letter, value) records in a BoundChangeList, which
// doubles as the worklist when chains are followed. Both read the table's states and its retired
// array, so preparation has to come first when the incidence lists and retirements are wanted.
constexpr double kGap = 1e-10;
constexpr int32_t kMarkLower = 1;
constexpr int32_t kMarkUpper = 2;

bool skipped(const IndicatorData *t, int32_t k) {
  return (t->retired && t->retired[k]) || t->state[k] == IND_STATE_DROPPED;
}

// Whether entry k is on for its binary at value v.
bool on_at(const IndicatorData *t, int32_t k, int32_t v) {
  const int32_t s = t->state[k];
  return s == IND_STATE_ALWAYS_ACTIVE || (s == IND_STATE_ACTIVE_ON_ONE && v == 1) ||
         (s == IND_STATE_ACTIVE_ON_ZERO && v == 0);
}

bool valid_sense(char c) { return c == 'L' || c == 'G' || c == 'E'; }

TickCounter *counter(Environment *env, TickCounter *given) {
  if (given) return given;
  return env ? env_counter(env) : tick_default_counter();
}

// Entry k's condition on its target's bounds; true when a bound moved.
bool apply_condition(const IndicatorData *t, int32_t k, double *lo, double *up) {
  const int32_t s = t->target_col[k];
  const double rhs = t->rhs[k];
  const char sense = t->sense[k];
  bool changed = false;
  if ((sense == 'L' || sense == 'E') && rhs < up[s] - kGap) {
    // A right-hand side that undercuts the lower bound by less than kGap is taken as equal to it,
    // so rounding noise does not cross the bounds: lo 3 and rhs 3 - 1e-11 give up = 3. A larger
    // undercut is stored as it is, and the caller sees the crossing.
    up[s] = rhs < lo[s] && lo[s] - rhs < kGap ? lo[s] : rhs;
    changed = true;
  }
  // For 'E' this runs after the upper bound has moved and compares with the new one: rhs 4 in [0,
  // 10] first sets up = 4, then lo = 4. With rhs 12 only lo moves, leaving the crossed pair [12,
  // 10].
  if ((sense == 'G' || sense == 'E') && rhs > lo[s] + kGap) {
    lo[s] = rhs > up[s] && rhs - up[s] < kGap ? up[s] : rhs;
    changed = true;
  }
  return changed;
}

// The position of the (column, letter) change in out, -1 when absent.
int32_t find_change(const BoundChangeList *out, int32_t c, char letter) {
  for (int32_t i = 0; i < out->count; ++i)
    if (out->indices[i] == c && out->types[i] == letter) return i;
  return -1;
}

// Adds or tightens the change (c, letter, value); raise: 'L' (keeps the
// larger value) or else 'U'.
void note_change(BoundChangeList *out, int32_t *marks, int32_t c, char letter, double value) {
  const int32_t bit = letter == 'L' ? kMarkLower : kMarkUpper;
  // The mark spares the linear search for a column and letter not yet listed. A mark without a
  // matching record falls through to the append below.
  if (marks[c] & bit) {
    const int32_t i = find_change(out, c, letter);
    if (i >= 0) {
      if (letter == 'L' ? value > out->values[i] + kGap : value < out->values[i] - kGap) out->values[i] = value;
      return;
    }
  }
  // A full list drops the change without a signal, and the mark stays unset because nothing was
  // stored.
  if (out->count >= out->capacity) return;
  out->indices[out->count] = c;
  out->types[out->count] = letter;
  out->values[out->count] = value;
  ++out->count;
  marks[c] |= bit;
}

// The changes entry k (on) implies, suppressed by the bounds when given.
void entry_changes(const IndicatorData *t, int32_t k, const double *lo, const double *up, const double *scale,
                   BoundChangeList *out, int32_t *marks) {
  const int32_t s = t->target_col[k];
  const double rhs = t->rhs[k];
  const bool bounded = lo && up;
  const double sc = scale ? scale[s] : 1.0;
  // Only the bounds are divided by the column's scale factor; rhs is compared and recorded
  // undivided.
  const double l = bounded ? lo[s] / sc : 0.0, u = bounded ? up[s] / sc : 0.0;
  bool lower = false, upper = false;
  switch (t->sense[k]) {
    // With bounds, each side is recorded only if it tightens by more than kGap: rhs 4 in [0, 10]
    // gives 'L' 4 and 'U' 4, while rhs 0 gives only 'U' 0.
    case 'E':
      if (!bounded) {
        lower = upper = true;
      } else if (rhs > l + kGap) {
        lower = true;
        upper = rhs < u - kGap;
      } else {
        upper = rhs < u - kGap;
      }
      break;
    case 'G': lower = !bounded || rhs > l + kGap; break;
    default: upper = !bounded || rhs < u - kGap; break;
  }
  if (lower) note_change(out, marks, s, 'L', rhs);
  if (upper) note_change(out, marks, s, 'U', rhs);
}

// The entries with binary column c, by the incidence list when it exists,
// else by a scan of all entries.
template <class Fn> void each_of_binary(const IndicatorData *t, int32_t c, Fn fn) {
  if (t->by_binary_begin && t->by_binary_list) {
    // The entries of c occupy positions begin[c] up to, but not including, begin[c + 1]. There is
    // no range test here, so c must be a column the lists were built over.
    for (int32_t p = t->by_binary_begin[c]; p < t->by_binary_begin[c + 1]; ++p) fn(t->by_binary_list[p]);
  } else {
    for (int32_t k = 0; k < t->count; ++k)
      if (t->binary_col[k] == c) fn(k);
  }
}

// Follows chains from position 0 of out while it grows: a target that is
// itself a binary column passes its forced value on.
void follow_chains(const IndicatorData *t, const double *lo, const double *up, const double *scale,
                   BoundChangeList *out, int32_t *marks, TickCounter *ticks, int32_t ncols) {
  // The count is read again on every turn because the calls below append to the same list. The
  // loop ends because marks keep a column and letter from being appended twice.
  for (int32_t i = 0; i < out->count; ++i) {
    const int32_t c = out->indices[i];
    if (ncols >= 0 && c >= ncols) continue;
    // A lower bound of at least 1 puts the column at 1, an upper bound of at most 0 puts it at 0.
    // For example, a 'G' entry with rhs 1 on column 7 records (7, 'L', 1), and here the entries
    // whose binary is column 7 are looked up at value 1.
    if (out->types[i] == 'L' && out->values[i] >= 1.0) ind_implied_for_binary(t, c, 1, lo, up, scale, out, marks, ticks);
    else if (out->types[i] == 'U' && out->values[i] <= 0.0)
      ind_implied_for_binary(t, c, 0, lo, up, scale, out, marks, ticks);
  }
}

// Clearing just the listed columns is enough, since a mark is set only when its change is
// appended; the cost follows the list, not the column count.
void clear_marks(const BoundChangeList *out, int32_t *marks) {
  for (int32_t i = 0; i < out->count; ++i) marks[out->indices[i]] = 0;
}
}  // namespace

int ind_search_prepare(Environment *env, Problem *lp) {
  if (!lp_is_valid(lp) || !lp->data) return 0;
  GcOwner *o = gc_owner_of(lp);
  IndicatorData *t = o ? o->table : nullptr;
  if (!t || t->count <= 0) return 0;
  const int32_t n = lp->data->ncols;
  for (int32_t k = 0; k < t->count; ++k) {
    const int32_t s = t->state[k];
    if (s != IND_STATE_ACTIVE_ON_ONE && s != IND_STATE_ACTIVE_ON_ZERO && s != IND_STATE_ALWAYS_ACTIVE &&
        s != IND_STATE_DROPPED)
      return ZRVERR_BAD_ARGUMENT;
    // Dropped entries are exempt from the checks below, so their columns and sense may hold
    // anything.
    if (s == IND_STATE_DROPPED) continue;
    if (!valid_sense(t->sense[k]) || t->target_col[k] < 0 || t->target_col[k] >= n || t->binary_col[k] >= n)
      return ZRVERR_BAD_ARGUMENT;
    // The search branches on the binary: an integer column within [0, 1].
    const int32_t z = t->binary_col[k];
    const LpData *d = lp->data;
    // Type 'B' passes without a look at its bounds; type 'I' passes only when they lie within [0,
    // 1]. A negative binary column skips the test.
    if (z >= 0 && (!d->ctype || (d->ctype[z] != 'B' && (d->ctype[z] != 'I' || d->lb[z] < 0.0 || d->ub[z] > 1.0))))
      return ZRVERR_BAD_ARGUMENT;
  }
  TickCounter *ticks = counter(env, nullptr);
  // All entries have passed by now, so a rejected table keeps its old retired array and lists.
  // Failures from here on can leave the table partly renewed.
  mem_free(&t->retired);
  t->retired = static_cast<int32_t *>(mem_calloc(static_cast<uint64_t>(t->count), sizeof(int32_t)));
  if (!t->retired) return ZRVERR_NO_MEMORY;
  if (int st = ind_build_by_binary(t, n, 1, ticks)) return st;
  return ind_build_by_target(t, n, 1, ticks);
}

void ind_propagate_fixed(Environment *env, IndicatorData *t, double *lo, double *up, int32_t *queue, int32_t keep) {
  if (!t || t->count <= 0 || !lo || !up) return;
  const double tol = kParamEprhs.get(env);
  const int32_t n = t->count;
  int32_t *waiting = queue ? queue + n : nullptr;
  int32_t head = 0, size = 0;
  uint64_t work = 0;
  // Entry k visited; true when bounds crossed.
  auto visit = [&](int32_t k) {
    ++work;
    if (skipped(t, k)) return false;
    const int32_t z = t->binary_col[k];
    int32_t v = 0;
    if (z >= 0) {
      // The binary is still open, so the entry says nothing yet and is not retired: [0, 1] returns
      // here, [1, 1] goes on with v = 1 and [0, 0] with v = 0.
      if (lo[z] < 1.0 && up[z] > 0.0) return false;
      v = lo[z] >= 1.0 ? 1 : 0;
    }
    // This comes before the on_at test on purpose: once the binary is fixed for good, an entry
    // that is off can never turn on, so it is retired as well.
    if (!keep && t->retired) t->retired[k] = 1;
    if (!on_at(t, k, v)) return false;
    const int32_t s = t->target_col[k];
    const bool changed = apply_condition(t, k, lo, up);
    const double width = up[s] - lo[s];
    // Only a crossing beyond the feasibility tolerance stops the propagation. A smaller one, or a
    // width under kGap, is closed by moving both bounds to their midpoint, so later reads see a
    // column that is exactly fixed.
    if (width < -tol) return true;
    if (width < kGap) lo[s] = up[s] = 0.5 * (lo[s] + up[s]);
    // Without a queue no entry is revisited; a chain then continues only into entries that the
    // first pass has yet to reach.
    if (changed && queue) {
      each_of_binary(t, s, [&](int32_t e) {
        ++work;
        if (waiting[e] || skipped(t, e)) return;
        waiting[e] = 1;
        // The queue is a ring of n places. The waiting mark admits an entry once at a time, so
        // size stays within n and no waiting entry is overwritten.
        queue[(head + size) % n] = e;
        ++size;
      });
    }
    return false;
  };
  bool crossed = false;
  for (int32_t k = 0; k < n && !crossed; ++k) crossed = visit(k);
  while (size > 0 && !crossed) {
    const int32_t k = queue[head];
    head = (head + 1) % n;
    --size;
    // The mark is cleared before the visit so that a later bound change can queue this entry
    // again.
    waiting[k] = 0;
    crossed = visit(k);
  }
  // Entries still waiting after a crossing leave their marks.
  for (; size > 0; --size, head = (head + 1) % n) waiting[queue[head]] = 0;
  tick_add(counter(env, nullptr), work + 1);
}

void ind_implied_for_binary(const IndicatorData *t, int32_t c, int32_t v, const double *lo, const double *up,
                            const double *scale, BoundChangeList *out, int32_t *marks, TickCounter *ticks) {
  if (!t || !out || !marks || c < 0) return;
  uint64_t work = 1;
  each_of_binary(t, c, [&](int32_t k) {
    ++work;
    if (skipped(t, k) || !on_at(t, k, v)) return;
    entry_changes(t, k, lo, up, scale, out, marks);
  });
  tick_add(ticks ? ticks : tick_default_counter(), work);
}

void ind_implied_bound_changes(const Problem *lp, const IndicatorData *t, int32_t n, const int32_t *columns,
                               const char *letters, const double *values, int32_t *marks, BoundChangeList *out,
                               TickCounter *ticks) {
  if (!out) return;
  out->count = 0;
  if (!t || t->count <= 0 || !marks || n <= 0 || !columns || !letters || !values) return;
  const bool with_bounds = lp_is_valid(lp) && lp->data;
  const double *lo = with_bounds ? lp->data->lb : nullptr, *up = with_bounds ? lp->data->ub : nullptr;
  const double *scale = with_bounds && lp_is_scaled(lp) ? lp->data->colscale : nullptr;
  // The value -1 means the column count is unknown and switches off the upper range test on
  // columns, here and in follow_chains.
  const int32_t ncols = with_bounds ? lp->data->ncols : -1;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t c = columns[i];
    if (c < 0 || (ncols >= 0 && c >= ncols)) continue;
    const char l = letters[i];
    // Only a change that puts the binary exactly at 1 or 0 implies anything: ('L', 1.0) reads the
    // entries at 1, ('U', 0.0) those at 0, and 'B' either one by its value. ('L', 0.0) is passed
    // over.
    if ((l == 'L' || l == 'B') && values[i] == 1.0) ind_implied_for_binary(t, c, 1, lo, up, scale, out, marks, ticks);
    if ((l == 'U' || l == 'B') && values[i] == 0.0) ind_implied_for_binary(t, c, 0, lo, up, scale, out, marks, ticks);
  }
  follow_chains(t, lo, up, scale, out, marks, ticks, ncols);
  clear_marks(out, marks);
}

int ind_implied_from_bounds(Environment *env, const Problem *lp, const IndicatorData *t, const double *lb,
                            const double *ub, int32_t ncols, int32_t *marks, BoundChangeList *out) {
  if (!out) return ZRVERR_NULL_POINTER;
  out->count = 0;
  if (!t || t->count <= 0) return 0;
  if (!lb || !ub || !marks) return ZRVERR_NULL_POINTER;
  const double *scale = lp_is_valid(lp) && lp->data && lp_is_scaled(lp) ? lp->data->colscale : nullptr;
  TickCounter *ticks = counter(env, nullptr);
  for (int32_t k = 0; k < t->count; ++k) {
    if (skipped(t, k)) continue;
    const int32_t z = t->binary_col[k], s = t->target_col[k];
    // Entries that do not fit the given columns are skipped here, not reported as in
    // ind_search_prepare.
    if (s < 0 || s >= ncols || z >= ncols || !valid_sense(t->sense[k])) continue;
    int32_t v = 0;
    if (z >= 0) {
      const double sc = scale ? scale[z] : 1.0;
      const double l = lb[z] / sc, u = ub[z] / sc;
      // After unscaling, a binary counts as fixed once its interval lies strictly on one side of
      // 0.5: [0, 1] is open, [1, 1] gives 1 and [0, 0] gives 0.
      if (l <= 0.5 && u >= 0.5) continue;
      v = l > 0.5 ? 1 : 0;
    }
    // Null bounds keep entry_changes from suppressing anything. Bounds already tightened by an
    // entry would otherwise hide the very change the caller needs to see.
    if (on_at(t, k, v)) entry_changes(t, k, nullptr, nullptr, nullptr, out, marks);
  }
  follow_chains(t, nullptr, nullptr, nullptr, out, marks, ticks, ncols);
  clear_marks(out, marks);
  tick_add(ticks, static_cast<uint64_t>(t->count) + 1);
  return 0;
}
