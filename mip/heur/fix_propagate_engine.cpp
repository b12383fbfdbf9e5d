// The fix-and-propagate engine: working bounds, activities, the queue of row
// sides, sets and the objective, the trail with its undo, and the fixing of
// candidate lists with one flip per failing candidate.
#include "mip/heur/fix_propagate_engine.h"
#include "mip/heur/heuristic_services.h"

#include <cmath>
#include <cstring>

#include "mip/data/row_activity.h"
#include "mip/prop/node_presolve.h"
#include "mip/run/control_record.h"
#include "mip/run/scratch_pool.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "runtime/limits.h"
#include "runtime/params.h"
#include "runtime/sort.h"
#include "runtime/ticks.h"
#include "solution/query.h"
#include "solution/soln.h"

namespace {

// Bounds are clamped to 2.1e9 in magnitude when the state is made; a bound
// at the clamp is an infinite term of an activity (summing it would cost
// the activity its precision when the bound moves).
constexpr double kInf = PROP_INFINITE_BOUND;  // what an activity with an infinite term reports
constexpr double kSignificant = 1e-10;
// A range up to this width counts as two neighbouring values, so a range of 1 that carries a
// rounding error is still fixed at one of its own ends.
constexpr double kTwoValueWidth = 1.0000000001;
constexpr double kIntShift = 1e-5;
constexpr double kKeepShare = 0.9;  // a continuous bound moves only when a tenth of the width goes
constexpr double kNoCutoff = 1e75;
constexpr double kSetZero = 1e-5;   // a member's lower bound above this makes it nonzero for its sets
// Counted in s->flips over the life of the state: neither fixprop_fix_list nor fixprop_propagate
// resets it, so several lists share the ten flips.
constexpr int32_t kMaxFlips = 10;
constexpr int64_t kTerminationEvery = 100;

// Since fixprop_init clamps the bounds, a bound of exactly 2.1e9 in magnitude already counts as
// infinite.
bool infinite(double v) { return std::fabs(v) >= kHeurIntClamp; }

// Without a type array the whole problem is treated as continuous, and no column is then rounded
// or counted.
bool continuous(const FixPropState *s, int32_t j) { return !s->types || s->types[j] == 'C'; }

// A count of zero still asks for one element, so that callers can read a null result as memory
// running out.
template <class T> T *alloc(int64_t count) {
  return static_cast<T *>(mem_calloc(static_cast<uint64_t>(count > 0 ? count : 1), sizeof(T)));
}

// Replaces the contribution a x old by a x new in one side's activity.
void shift(double *sum, int32_t *inf, double a, double old_v, double new_v) {
  // The sum holds finite terms only and the infinite ones are merely counted. With a = 2, a bound
  // going from 3 to 5 adds 4; one going from infinite to 5 lowers the count by one and adds 10.
  // Undoing runs the same code with the two values exchanged.
  const bool oi = infinite(old_v), ni = infinite(new_v);
  if (oi) --*inf;
  if (ni) ++*inf;
  if (!oi && !ni) *sum += a * (new_v - old_v);
  else {
    if (!oi) *sum -= a * old_v;
    if (!ni) *sum += a * new_v;
  }
}

bool upper_side_allowed(char sense) { return sense == 'L' || sense == 'E'; }
bool lower_side_allowed(char sense) { return sense == 'G' || sense == 'E'; }

// Items are numbered 0 to m-1 for the upper row sides, m to 2m-1 for the lower ones, then one per
// set, with the objective last at obj_item. A marked item is already waiting and is not pushed
// twice.
void queue_item(FixPropState *s, int32_t item) {
  if (!s->queue.marks[item]) prop_queue_push(&s->queue, item);
}

// Forgets where the scans of row i's sides stopped (i = m: the objective).
void reset_row_marks(FixPropState *s, int32_t i) {
  // A scan mark of -2 means not started and -1 means run to the end; a negative range means not
  // computed. The marks hold only while bounds tighten: an undo frees columns a scan has passed
  // and widens the slack, so the scan has to start over.
  if (i == s->m) {
    s->next_bin[2 * s->m] = s->next_int[2 * s->m] = -2;
    s->rest_range[2 * s->m] = -1.0;
    return;
  }
  for (int32_t side : {i, s->m + i}) {
    s->next_bin[side] = s->next_int[side] = -2;
    s->rest_range[side] = -1.0;
  }
}

// The activities after bound kind of column j moved from old_v to new_v;
// forward: a tightening whose consequences are queued (an undo queues
// nothing and forgets the scan positions of the rows it touches).
void move_activities(FixPropState *s, int32_t j, char kind, double old_v, double new_v, bool forward) {
  const PropWork &w = s->work;
  const double delta = new_v - old_v;
  const int32_t m = s->m;
  for (int64_t k = w.col_begin[j]; k < w.col_end[j]; ++k) {
    const int32_t i = w.col_rows[k];
    // Entries outside rows 0 to m-1 are passed over here and in fixprop_compute_activities alike,
    // so that the incremental sums match the computed ones.
    if (i < 0 || i >= m) continue;
    const double a = w.col_values[k];
    if (a == 0.0) continue;
    // A lower bound feeds the minimum through a positive coefficient, the
    // maximum through a negative one; an upper bound the other way.
    const bool feeds_min = (kind == 'L') == (a > 0);
    if (feeds_min) shift(&s->min_sum[i], &s->min_inf[i], a, old_v, new_v);
    else shift(&s->max_sum[i], &s->max_inf[i], a, old_v, new_v);
    if (!forward) {
      reset_row_marks(s, i);
      continue;
    }
    // A side is worth another look only when its slack shrank: a higher minimum hurts the upper
    // side, a lower maximum the lower side. Changes of 1e-10 or less in the activity still enter
    // the sums but queue nothing.
    if (infinite(delta) || std::fabs(a * delta) > kSignificant) {
      const char sense = w.row_senses[i];
      if (feeds_min && upper_side_allowed(sense)) queue_item(s, i);
      if (!feeds_min && lower_side_allowed(sense)) queue_item(s, m + i);
    }
  }
  const double c = s->obj[j];
  ++s->work_units;
  // The objective acts as row m with the cutoff as its right-hand side. Only its minimum can
  // violate that, so a change of the maximum queues nothing.
  if (c != 0.0) {
    const bool feeds_min = (kind == 'L') == (c > 0);
    if (feeds_min) shift(&s->min_sum[m], &s->min_inf[m], c, old_v, new_v);
    else shift(&s->max_sum[m], &s->max_inf[m], c, old_v, new_v);
    if (!forward) reset_row_marks(s, m);
    else if (feeds_min && s->cutoff < kNoCutoff) queue_item(s, s->obj_item);
  }
  s->work_units += static_cast<uint64_t>(w.col_end[j] - w.col_begin[j]);
}

// The sets that hold column j (through the row copy's per-column lists).
void queue_sets_of(FixPropState *s, int32_t j) {
  const PropWork &w = s->work;
  if (!w.col_sos_begin || !w.col_sos_list) return;
  for (int64_t k = w.col_sos_begin[j]; k < w.col_sos_begin[j + 1]; ++k) queue_item(s, 2 * s->m + w.col_sos_list[k]);
}

// The slack is what the row can still absorb when its columns all sit at their cheapest bounds:
// for 2x + 3y <= 12 with x, y >= 1 the minimum is 5 and the slack 7. When *finite is false the
// value leaves infinite terms out and must not be used.
double side_slack(const FixPropState *s, int32_t item, bool *finite) {
  const int32_t m = s->m;
  if (item == s->obj_item) {
    *finite = s->min_inf[m] == 0 && s->cutoff < kNoCutoff;
    return s->cutoff - s->work.obj_offset - s->min_sum[m];
  }
  if (item < m) {
    *finite = s->min_inf[item] == 0;
    return s->work.row_rhs[item] - s->min_sum[item];
  }
  *finite = s->max_inf[item - m] == 0;
  return s->max_sum[item - m] - s->work.row_rhs[item - m];
}

// The entries of a row side's row: the row copy's structural entries, or
// the objective's list.
void side_entries(const FixPropState *s, int32_t item, int64_t *begin, int64_t *end, const int32_t **cols,
                  double *dir) {
  // The factor dir turns a lower side into an upper one by negating its coefficients, so that
  // propagate_side needs only the "at most" case.
  const PropWork &w = s->work;
  if (item == s->obj_item) {
    *begin = 0;
    *end = w.obj_cols ? w.obj_nnz : 0;
    *cols = w.obj_cols;
    *dir = 1.0;
    return;
  }
  const int32_t row = item < s->m ? item : item - s->m;
  *begin = w.row_begin[row];
  *end = w.row_end[row];
  *cols = w.row_cols;
  *dir = item < s->m ? 1.0 : -1.0;
}

// The objective is read from s->obj, which carries the sign for minimising, and is indexed by
// column; row values are indexed by entry.
double entry_value(const FixPropState *s, int32_t item, int64_t k, const int32_t *cols) {
  return item == s->obj_item ? s->obj[cols[k]] : s->work.row_values[k];
}

// This is the type in the row copy, which decides the group an entry lies in. It can differ from
// s->types, which continuous() reads, so the scans test both. Without row types a whole row falls
// into the rest group.
char row_type(const FixPropState *s, int32_t j) { return s->work.col_types ? s->work.col_types[j] : 'C'; }

// Tightens the columns of one row side from its slack sl (feasibility
// tolerance included).
void propagate_side(FixPropState *s, int32_t item, double sl) {
  int64_t begin = 0, end = 0;
  const int32_t *cols = nullptr;
  double dir = 1.0;
  side_entries(s, item, &begin, &end, &cols, &dir);
  if (!cols || end <= begin) return;
  // The scan marks of a row side sit at its item, the objective's at 2m
  // (its item lies past the sets' items).
  const int32_t slot = item == s->obj_item ? 2 * s->m : item;
  // Binaries, then general integers: a column whose coefficient exceeds
  // the slack cannot leave the bound that keeps the row satisfiable.
  int64_t k = s->next_bin[slot] == -2 ? begin : s->next_bin[slot];
  // A scan resumes where the last one stopped. While bounds only tighten, the slack of a side only
  // shrinks, so entries already passed stay settled and the entry that stopped the scan is the
  // next that can matter.
  for (int pass = 0; pass < 2; ++pass) {
    const char group = pass == 0 ? 'B' : 'I';
    if (pass == 1) {
      if (s->next_int[slot] == -2) {
        // The first entry past the binaries.
        k = begin;
        while (k < end && row_type(s, cols[k]) == 'B') ++k;
      } else {
        k = s->next_int[slot];
      }
    }
    // A mark of -1 says that this group was scanned to its end, so nothing is left in it until an
    // undo resets the mark.
    if (k < 0) continue;
    for (; k < end && row_type(s, cols[k]) == group; ++k) {
      const int32_t j = cols[k];
      const double d = dir * entry_value(s, item, k, cols);
      ++s->work_units;
      // Ending at the first coefficient within the slack relies on the row copy listing each group
      // by falling magnitude; in another order, later columns would be missed.
      if (std::fabs(d) <= sl) break;
      if (continuous(s, j) || !(s->upper[j] > s->lower[j])) continue;
      // Moving an integer column by one unit would cost |d|, more than the slack. With 5x + 3y <=
      // 6 and y fixed at 1, the slack is 3 and 5 > 3, so x stays at its lower bound. The bound set
      // here feeds the opposite activity, so sl remains valid for the rest of the scan.
      if (d > 0) fixprop_set_bound(s, j, 'U', s->lower[j]);
      else fixprop_set_bound(s, j, 'L', s->upper[j]);
    }
    const int64_t next = k < end && row_type(s, cols[k]) == group ? k : -1;
    if (pass == 0) s->next_bin[slot] = next;
    else s->next_int[slot] = next;
  }
  // The rest of the row: continuous columns (and integer columns the search
  // treats as continuous) whose range times coefficient exceeds the slack.
  const int64_t rest = s->rest_begin[item == s->obj_item ? s->m : item < s->m ? item : item - s->m];
  if (rest >= end) return;
  // The cached range is the largest width times coefficient in the rest group. Tightenings
  // elsewhere can only make it too large, so using an old value may cost a needless pass but never
  // skips a possible tightening.
  double &range = s->rest_range[slot];
  auto compute_range = [&]() {
    double r = 0.0;
    for (int64_t q = rest; q < end; ++q) {
      const int32_t j = cols[q];
      const double width = s->upper[j] - s->lower[j];
      const double v = infinite(s->upper[j]) || infinite(s->lower[j]) ? kInf : width * std::fabs(entry_value(s, item, q, cols));
      if (v > r) r = v;
    }
    s->work_units += static_cast<uint64_t>(end - rest);
    return r;
  };
  if (range < 0) range = compute_range();
  // No column of the rest can use up the slack even across its full width, so no bound can move.
  if (!(range > sl)) return;
  for (int64_t q = rest; q < end; ++q) {
    const int32_t j = cols[q];
    const double d = dir * entry_value(s, item, q, cols);
    if (d == 0.0) continue;
    const double l = s->lower[j], u = s->upper[j];
    const double old_width = u - l;
    // It has the sign of d. In 2x + 3y <= 12 with x, y >= 1 and slack 7, a continuous y gets the
    // upper bound 1 + 7/3 = 3.33; for negative d the room is negative and is added to the upper
    // bound instead.
    const double r = sl / d;  // the room the slack leaves the column
    const bool integral = !continuous(s, j);
    if (d > 0) {
      if (infinite(l)) continue;
      double v = l + r;
      // The shift keeps a value just under an integer from losing a whole unit: 3.999995 becomes
      // 4, not 3.
      if (integral) v = std::floor(v + kIntShift);
      const double width = v - l;
      // A continuous column is not squeezed to a width below 1e-10; it keeps its old bound instead
      // of becoming fixed through rounding.
      if (width < kSignificant && !integral) continue;
      // With a width of 10 a new width of 9.5 is ignored and one of 8 is taken. This keeps rows
      // from requeuing one another for ever smaller gains. An infinite bound is replaced whatever
      // the new width.
      if (!infinite(u) && width > kKeepShare * old_width) continue;
      // The step must also exceed 1e-10 relative to the size of the bound, which rules out moves
      // that are mere rounding noise and moves in the loosening direction.
      if (!(u - v > kSignificant * std::fmax(1.0, std::fabs(u)))) continue;
      fixprop_set_bound(s, j, 'U', v);
    } else {
      if (infinite(u)) continue;
      // This mirrors the case above: r is negative here, so v lies at or below u, and an integer
      // column rounds up after the shift, 2.000003 becoming 2.
      double v = u + r;
      if (integral) v = std::ceil(v - kIntShift);
      const double width = u - v;
      if (width < kSignificant && !integral) continue;
      if (!infinite(l) && width > kKeepShare * old_width) continue;
      if (!(v - l > kSignificant * std::fmax(1.0, std::fabs(l)))) continue;
      fixprop_set_bound(s, j, 'L', v);
    }
  }
  s->work_units += static_cast<uint64_t>(end - rest);
  // The bounds may have moved, so a fresh range lets the next visit stop early.
  range = compute_range();
}

// A set: with no nonzero member unchanged; too many or separated nonzero
// members make it infeasible; otherwise the members outside the allowed
// window go to zero. 1 when infeasible.
int propagate_set(FixPropState *s, int32_t set) {
  const PropWork &w = s->work;
  const int64_t b = w.sos_begin[set], e = w.sos_begin[set + 1];
  int64_t first = -1, second = -1, count = 0;
  for (int64_t k = b; k < e; ++k) {
    // A member counts as nonzero once its lower bound passes the threshold given to
    // fixprop_propagate.
    if (s->lower[w.sos_cols[k]] > s->threshold) {
      if (count == 0) first = k;
      else if (count == 1) second = k;
      ++count;
    }
  }
  s->work_units += static_cast<uint64_t>(e - b);
  if (count == 0) return 0;
  const bool type2 = w.sos_types && w.sos_types[set] == '2';
  if (!type2 && count >= 2) return 1;
  // Positions are those in the set's own list, so two nonzero members of a type 2 set must stand
  // next to each other there.
  if (type2 && (count >= 3 || (count == 2 && second != first + 1))) return 1;
  int64_t keep_lo = first, keep_hi = first;
  if (type2) {
    // A single nonzero member may still pair with either neighbour: in a set of five with the
    // member at position 2 nonzero, positions 1 to 3 stay open and 0 and 4 go to zero. A window
    // reaching past the set's ends does no harm, since the loop below stays inside the set.
    if (count == 2) keep_hi = second;
    else keep_lo = first - 1, keep_hi = first + 1;
  }
  for (int64_t k = b; k < e; ++k) {
    if (k >= keep_lo && k <= keep_hi) continue;
    const int32_t j = w.sos_cols[k];
    if (s->upper[j] >= kSignificant && s->lower[j] <= 0.0) fixprop_set_bound(s, j, 'U', 0.0);
  }
  return 0;
}

// Fixes column j to one end (up: to its upper bound) or to value v.
void fix_column_at(FixPropState *s, int32_t j, double v) {
  // A value strictly between the bounds moves both and can leave two trail entries for the column,
  // which is why fixprop_fix_list counts with stamps.
  if (s->lower[j] < v) fixprop_set_bound(s, j, 'L', v);
  if (s->upper[j] > v) fixprop_set_bound(s, j, 'U', v);
}

// Doubles the trail; false (and the state marked out of memory, its change
// then not undoable) when memory runs out.
bool grow_trail(FixPropState *s) {
  const int32_t cap = 2 * s->trail_cap;
  int32_t *col = alloc<int32_t>(cap);
  double *old_v = alloc<double>(cap);
  char *kind = alloc<char>(cap);
  // The three new blocks are obtained before any old one is released, so after a failure the old
  // trail is whole and what it records can still be undone.
  if (!col || !old_v || !kind) {
    mem_free_ptr(reinterpret_cast<void **>(&col));
    mem_free_ptr(reinterpret_cast<void **>(&old_v));
    mem_free_ptr(reinterpret_cast<void **>(&kind));
    s->out_of_memory = 1;
    return false;
  }
  std::memcpy(col, s->trail_col, sizeof(int32_t) * static_cast<size_t>(s->trail_len));
  std::memcpy(old_v, s->trail_old, sizeof(double) * static_cast<size_t>(s->trail_len));
  std::memcpy(kind, s->trail_kind, static_cast<size_t>(s->trail_len));
  mem_free_ptr(reinterpret_cast<void **>(&s->trail_col));
  mem_free_ptr(reinterpret_cast<void **>(&s->trail_old));
  mem_free_ptr(reinterpret_cast<void **>(&s->trail_kind));
  s->trail_col = col, s->trail_old = old_v, s->trail_kind = kind, s->trail_cap = cap;
  return true;
}

}  // namespace

// One infinite term outweighs any finite sum, so min_sum alone must not be taken as the activity.
double fixprop_min_activity(const FixPropState *s, int32_t i) { return s->min_inf[i] ? -kInf : s->min_sum[i]; }
double fixprop_max_activity(const FixPropState *s, int32_t i) { return s->max_inf[i] ? kInf : s->max_sum[i]; }

// The offset is added so that callers can compare the result directly with a cutoff.
double fixprop_objective_bound(const FixPropState *s) {
  return s->min_inf[s->m] ? -kInf : s->min_sum[s->m] + s->work.obj_offset;
}

void fixprop_compute_activities(FixPropState *s) {
  const int32_t m = s->m, n = s->n;
  for (int32_t i = 0; i <= m; ++i) s->min_sum[i] = s->max_sum[i] = 0.0, s->min_inf[i] = s->max_inf[i] = 0;
  // Column by column over the column-major matrix: each term is the one the
  // incremental updates move.
  for (int32_t j = 0; j < n; ++j) {
    const double l = s->lower[j], u = s->upper[j];
    auto add = [&](int32_t i, double a) {
      // The cheapest value of a positive term is at the lower bound and of a negative one at the
      // upper bound. For -2x with x in 1 to 4, the minimum is -8 and the maximum -2.
      const double lo_b = a > 0 ? l : u, hi_b = a > 0 ? u : l;
      if (infinite(lo_b)) ++s->min_inf[i];
      else s->min_sum[i] += a * lo_b;
      if (infinite(hi_b)) ++s->max_inf[i];
      else s->max_sum[i] += a * hi_b;
    };
    for (int64_t k = s->work.col_begin[j]; k < s->work.col_end[j]; ++k) {
      const int32_t i = s->work.col_rows[k];
      if (i >= 0 && i < m && s->work.col_values[k] != 0.0) add(i, s->work.col_values[k]);
    }
    if (s->obj[j] != 0.0) add(m, s->obj[j]);
  }
  // Marks from earlier slacks mean nothing for activities computed anew.
  for (int32_t i = 0; i <= m; ++i) reset_row_marks(s, i);
  s->work_units += static_cast<uint64_t>(n) + static_cast<uint64_t>(m);
}

void fixprop_set_bound(FixPropState *s, int32_t j, char kind, double v) {
  double *b = kind == 'L' ? s->lower : s->upper;
  int32_t *flag = kind == 'L' ? s->lower_flag : s->upper_flag;
  const double old_v = b[j];
  if (old_v == v) return;
  // Only the first change of a bound since the last propagation ended is recorded, because an undo
  // needs just the oldest value. An upper bound going 10, 7, 4 within one propagation leaves a
  // single entry with 10. The flag holds the entry's trail position, or -1 when there is none.
  if (flag[j] < 0 && (s->trail_len < s->trail_cap || grow_trail(s))) {
    flag[j] = s->trail_len;
    s->trail_col[s->trail_len] = j;
    s->trail_old[s->trail_len] = old_v;
    s->trail_kind[s->trail_len] = kind;
    ++s->trail_len;
  }
  b[j] = v;
  move_activities(s, j, kind, old_v, v, true);
  // Sets look at lower bounds alone, and crossing 1e-5 upward is what can make a member nonzero;
  // other moves need no visit to the sets.
  if (kind == 'L' && old_v <= kSetZero && v > kSetZero) queue_sets_of(s, j);
}

// Bound changes queue the rows they touch, but the starting bounds have changed nothing yet.
// Without this call the first propagation would not look at the rows.
void fixprop_queue_all_rows(FixPropState *s) {
  for (int32_t i = 0; i < s->m; ++i) {
    const char sense = s->work.row_senses[i];
    if (upper_side_allowed(sense)) queue_item(s, i);
    if (lower_side_allowed(sense)) queue_item(s, s->m + i);
  }
}

int32_t fixprop_propagate(FixPropState *s, double cutoff, double threshold) {
  // The cutoff has to be stored before any bound moves, since move_activities queues the objective
  // only when it sees one.
  s->cutoff = cutoff;
  s->threshold = threshold;
  // An earlier failure is forgotten here, so callers must read the marker before they propagate
  // again.
  s->marker = FIXPROP_FEASIBLE;
  const int32_t m = s->m;
  const int32_t sets_end = 2 * m + s->work.sos_count;
  if (cutoff < kNoCutoff) queue_item(s, s->obj_item);
  const double obj_offset = s->work.obj_offset;
  while (!prop_queue_empty(&s->queue) && s->marker == FIXPROP_FEASIBLE) {
    const int32_t item = prop_queue_pop(&s->queue);
    if (item < 2 * m || item == s->obj_item) {
      bool finite = false;
      const double slack = side_slack(s, item, &finite);
      // With an infinite term the side can neither be violated nor bound a column. It returns to
      // the queue when a later tightening changes its activity.
      if (!finite) continue;
      if (slack + s->feastol < 0) {
        s->marker = item == s->obj_item ? FIXPROP_CUTOFF : FIXPROP_INFEASIBLE;
        break;
      }
      // This is tested for row sides too, so that the loop ends as soon as the objective minimum
      // reaches the cutoff and does not wait for the objective's turn.
      if (cutoff < kNoCutoff && s->min_inf[m] == 0 && s->min_sum[m] + obj_offset >= cutoff) {
        s->marker = FIXPROP_CUTOFF;
        break;
      }
      propagate_side(s, item, slack + s->feastol);
    } else if (item < sets_end) {
      if (propagate_set(s, item - 2 * m)) s->marker = FIXPROP_INFEASIBLE;
    }
  }
  // A stop on failure leaves items waiting; they belong to bounds the caller may undo and must not
  // reach the next propagation.
  prop_queue_clear(&s->queue, s->ticks);
  // Clearing the flags closes this propagation's group of entries. The next change of the same
  // bound then gets an entry of its own, which lets fixprop_undo_to stop between the two.
  for (int32_t t = s->flag_start; t < s->trail_len; ++t) {
    const int32_t j = s->trail_col[t];
    (s->trail_kind[t] == 'L' ? s->lower_flag : s->upper_flag)[j] = -1;
  }
  s->flag_start = s->trail_len;
  // The loop can end without testing the last objective change, so the minimum is checked once
  // more, now with the tolerance. This may also turn an infeasible marker into a cutoff.
  if (cutoff < kNoCutoff && s->min_inf[m] == 0 && cutoff + s->feastol < s->min_sum[m] + obj_offset)
    s->marker = FIXPROP_CUTOFF;
  return s->marker;
}

void fixprop_undo_to(FixPropState *s, int32_t keep) {
  // Entries are taken back newest first because a bound may have several from different
  // propagations. With entries 10 and then 7 for one upper bound, it goes back to 7 and then to
  // 10; the other order would end at 7.
  while (s->trail_len > keep) {
    const int32_t t = --s->trail_len;
    const int32_t j = s->trail_col[t];
    const char kind = s->trail_kind[t];
    double *b = kind == 'L' ? s->lower : s->upper;
    const double cur = b[j];
    b[j] = s->trail_old[t];
    (kind == 'L' ? s->lower_flag : s->upper_flag)[j] = -1;
    move_activities(s, j, kind, cur, b[j], false);
  }
  // Without this, flag_start could lie past the shortened trail, and the flags of new entries
  // below it would not be cleared.
  if (s->flag_start > keep) s->flag_start = keep;
  s->marker = FIXPROP_FEASIBLE;
}

int fixprop_init(FixPropState *s, Environment *env, MipSolveRecord *solve, MipControl *control,
                 Problem *mip_problem, Problem *node_lp, const char *search_types, double *x, double offset,
                 int32_t mode) {
  // Zeroing comes first so that fixprop_free can run after any later failure, with pointers not
  // yet set being null.
  std::memset(s, 0, sizeof(*s));
  if (!env || !solve || !mip_problem || !mip_problem->data || !node_lp || !node_lp->data) return ZRVERR_NULL_POINTER;
  const LpData *d = mip_problem->data;
  const int32_t n = d->ncols, m = d->nrows;
  // The node LP may hold more columns than the MIP problem; the engine works on the first n.
  if (node_lp->data->ncols < n || n <= 0) return ZRVERR_BAD_ARGUMENT;
  s->env = env;
  s->ticks = env_counter(env);
  s->n = n;
  s->m = m;
  s->types = search_types ? search_types : d->ctype;
  s->epint = control ? control->epint : kParamEpint.get(env);
  s->feastol = kParamEprhs.get(env);
  s->cutoff = kNoCutoff;
  s->lower = alloc<double>(n);
  s->upper = alloc<double>(n);
  mipdata_propagator_init(&s->work, mip_problem, solve, control, s->lower, s->upper, d->sense);
  // The propagation reads the row copy kept in the solve record, so that copy must exist and have
  // exactly the dimensions of this problem.
  if (!s->work.row_begin || !s->work.row_end || !s->work.row_cols || !s->work.row_values || solve->rw_rows != m ||
      solve->rw_cols != n) {
    fixprop_free(s);
    return ZRVERR_NULL_POINTER;
  }
  const int32_t nsets = s->work.sos_count;
  s->obj_item = 2 * m + nsets;
  const int32_t items = s->obj_item + 1;
  // The extra slot m belongs to the objective; in the scan marks below, which have one slot per
  // row side, it is slot 2m.
  s->min_sum = alloc<double>(m + 1);
  s->max_sum = alloc<double>(m + 1);
  s->min_inf = alloc<int32_t>(m + 1);
  s->max_inf = alloc<int32_t>(m + 1);
  s->next_bin = alloc<int64_t>(2 * m + 1);
  s->next_int = alloc<int64_t>(2 * m + 1);
  s->rest_range = alloc<double>(2 * m + 1);
  s->obj = alloc<double>(n);
  s->lower_flag = alloc<int32_t>(n);
  s->upper_flag = alloc<int32_t>(n);
  // Room for both bounds of every column once; the trail doubles when a
  // heuristic keeps more.
  s->trail_cap = 2 * n + 16;
  s->trail_col = alloc<int32_t>(s->trail_cap);
  s->trail_old = alloc<double>(s->trail_cap);
  s->trail_kind = alloc<char>(s->trail_cap);
  s->queue_items = alloc<int32_t>(items);
  s->queue_marks = alloc<int32_t>(items);
  s->stamp = alloc<int32_t>(n);
  s->rest_begin = alloc<int64_t>(m + 1);
  if (!s->stamp || !s->rest_begin || !s->lower || !s->upper || !s->min_sum || !s->max_sum || !s->min_inf || !s->max_inf || !s->next_bin ||
      !s->next_int || !s->rest_range || !s->obj || !s->lower_flag || !s->upper_flag || !s->trail_col ||
      !s->trail_old || !s->trail_kind || !s->queue_items || !s->queue_marks) {
    fixprop_free(s);
    return ZRVERR_NO_MEMORY;
  }
  prop_queue_init(&s->queue, items, s->queue_items, s->queue_marks, s->ticks);
  // Where the integer entries of each row (and of the objective) end.
  for (int32_t i = 0; i <= m; ++i) {
    int64_t begin = 0, end = 0;
    const int32_t *cols = nullptr;
    double dir = 1.0;
    side_entries(s, i == m ? s->obj_item : i, &begin, &end, &cols, &dir);
    int64_t k = begin;
    while (k < end && (row_type(s, cols[k]) == 'B' || row_type(s, cols[k]) == 'I')) ++k;
    // Both sides of a row share this position, as they read the same entries.
    s->rest_begin[i] = k;
    s->work_units += static_cast<uint64_t>(k - begin);
  }
  for (int32_t j = 0; j < n; ++j) s->lower_flag[j] = s->upper_flag[j] = -1;
  s->stamp_id = 0;
  int32_t from_stored = 0;
  if (int st = prop_get_node_bounds(env, solve, node_lp, control, d->ctype, -1, s->lower, s->upper, 0, n - 1,
                                    &from_stored)) {
    fixprop_free(s);
    return st;
  }
  // A maximised objective is negated, so that the engine deals with a minimum that must stay below
  // the cutoff.
  const double sense = d->objsense < 0 ? -1.0 : 1.0;
  for (int32_t j = 0; j < n; ++j) {
    // The clamp must precede the activities: it is what makes infinite() recognise a missing
    // bound.
    s->lower[j] = std::fmax(s->lower[j], -kHeurIntClamp);
    s->upper[j] = std::fmin(s->upper[j], kHeurIntClamp);
    s->obj[j] = d->obj ? sense * d->obj[j] : 0.0;
  }
  if (x) {
    // The caller's array is overwritten with the node LP solution and serves as the reference for
    // the narrowing below.
    if (int st = soln_get_x(env, node_lp, x, 0, n - 1)) {
      fixprop_free(s);
      return st;
    }
    if (mode != 1 && mode != 3) {
      // General integers keep the two values around the rounded LP value.
      for (int32_t j = 0; j < n; ++j) {
        // The narrowing writes the bounds directly and not through the trail, so no undo can widen
        // them again. Ranges of width below 2 are left as they are.
        if (s->types[j] != 'I' || !(s->upper[j] - s->lower[j] >= 2.0)) continue;
        double l = std::floor(x[j] + offset);
        l = std::fmin(std::fmax(l, -kHeurIntClamp), kHeurIntClamp);
        l = std::fmin(std::fmax(l, s->lower[j]), s->upper[j]);
        // With bounds 0 to 10 and a small offset, x = 3.7 leaves 3 to 4, while x = 10 leaves 9 to
        // 10, because there is no value above the upper bound to pair it with.
        if (l >= s->upper[j]) s->lower[j] = l - 1, s->upper[j] = l;
        else s->lower[j] = l, s->upper[j] = l + 1;
      }
    }
  }
  // The bounds were written without updating any sums, so the activities are built from scratch,
  // after the last direct write.
  fixprop_compute_activities(s);
  return 0;
}

void fixprop_free(FixPropState *s) {
  if (!s) return;
  void *blocks[] = {s->lower,      s->upper,      s->min_sum,   s->max_sum,     s->min_inf,    s->max_inf,
                    s->next_bin,   s->next_int,   s->rest_range, s->obj,         s->lower_flag, s->upper_flag,
                    s->trail_col,  s->trail_old,  s->trail_kind, s->queue_items, s->queue_marks, s->stamp, s->rest_begin};
  // The loop releases the blocks through local copies of the pointers; the memset below is what
  // removes them from the state. Only env survives it.
  for (void *b : blocks) mem_free_ptr(&b);
  Environment *env = s->env;
  std::memset(s, 0, sizeof(*s));
  s->env = env;
}

int fixprop_fix_list(FixPropState *s, const int32_t *list, int64_t count, int64_t limit, const double *ref,
                     double cutoff, int32_t count_mode) {
  const int32_t n = s->n;
  for (int64_t k = 0; k < count; ++k) {
    if (s->fixed >= limit || s->marker != FIXPROP_FEASIBLE) break;
    if (k > 0 && k % kTerminationEvery == 0)
      if (int st = limit_check_termination(s->env)) return limit_status_to_mip_nosol(st);
    // An entry carries both column and direction: with n = 100, entry 205 is column 5 with kind 2,
    // and a plain column index has kind 0. Entries outside 0 to 3n-1 are skipped.
    const int32_t c = list[k];
    if (c < 0 || c >= 3 * n) continue;
    const int32_t j = c % n, kind = c / n;
    const double l = s->lower[j], u = s->upper[j];
    // Propagation of an earlier candidate may already have fixed this one.
    if (!(u > l)) continue;
    const double r = ref ? ref[j] : l;
    const int32_t keep = s->trail_len;
    double first = 0.0, other = 0.0;
    // For two values the choice is between the bounds themselves, and a reference exactly halfway
    // goes to the lower one under FIXPROP_NEAREST.
    if (u - l <= kTwoValueWidth) {
      const bool up = kind == FIXPROP_UP || (kind == FIXPROP_NEAREST && r - l > 0.5);
      first = up ? u : l;
      other = up ? l : u;
    } else {
      // For a wider range, h and h + 1 are the two values around the reference, kept inside the
      // bounds. In 0 to 10, a reference of 3.7 gives h = 3, so 4 is tried first and 3 second; a
      // reference of 10 gives h = 9, so 10 comes first.
      double h = l;
      if (r >= u) h = u - 1;
      else if (std::floor(r) > l) h = std::floor(r);
      const bool up = kind == FIXPROP_UP || (kind == FIXPROP_NEAREST && r - h > 0.5);
      first = up ? h + 1 : h;
      other = up ? h : h + 1;
    }
    fix_column_at(s, j, first);
    fixprop_propagate(s, cutoff, s->epint);
    // The first value and its consequences must be undone before the other is tried, since
    // fixprop_set_bound would otherwise start from the failed bounds.
    if (s->marker != FIXPROP_FEASIBLE && s->flips < kMaxFlips) {
      ++s->flips;
      fixprop_undo_to(s, keep);
      fix_column_at(s, j, other);
      fixprop_propagate(s, cutoff, s->epint);
    }
    if (s->out_of_memory) return ZRVERR_NO_MEMORY;
    // When the second value fails too, or no flip is left, the list ends with the failed bounds
    // still in place and the marker telling why.
    if (s->marker != FIXPROP_FEASIBLE) break;
    // Count the integer columns this fixing moved (or fixed), each once.
    ++s->stamp_id;
    // The trail since keep holds the candidate and what propagation changed with it, so one fixing
    // can add several to s->fixed and pass the limit, which is tested only before the next
    // candidate.
    for (int32_t t = keep; t < s->trail_len; ++t) {
      const int32_t q = s->trail_col[t];
      if (continuous(s, q) || s->stamp[q] == s->stamp_id) continue;
      s->stamp[q] = s->stamp_id;
      if (count_mode == FIXPROP_COUNT_FIXED) {
        if (s->lower[q] == s->upper[q]) ++s->fixed;
      } else if (!ref || std::fabs(s->lower[q] - ref[q]) > s->epint) {
        ++s->fixed;
      }
    }
  }
  // Work is gathered in the state and charged here in one go; the reset keeps it from being
  // charged twice.
  tick_add(s->ticks, s->work_units);
  s->work_units = 0;
  return 0;
}

int64_t fixprop_candidates_by_integrality(FixPropState *s, Problem *node_lp, const double *ref, double tolerance,
                                          int32_t *list, double *dist) {
  const int32_t n = s->n;
  // The status arrays take the node LP's dimensions, which can exceed n because of added columns
  // and rows.
  int32_t *cstat = alloc<int32_t>(node_lp && node_lp->data ? node_lp->data->ncols : n);
  int32_t *rstat = alloc<int32_t>(node_lp && node_lp->data ? node_lp->data->nrows + 1 : 1);
  // Failing to get a basis is not an error: the filter on basic columns (status 1) is dropped and
  // the other free integer columns become candidates too.
  const bool basis = cstat && rstat && node_lp && lp_has_basis(node_lp) && query_get_base(s->env, node_lp, cstat, rstat) == 0;
  int64_t count = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (basis && cstat[j] != 1) continue;
    if (continuous(s, j) || !(s->upper[j] > s->lower[j]) || !(std::fabs(ref[j]) < kHeurIntClamp)) continue;
    // The tolerance lets a value just below an integer be measured from that integer. A value of
    // 3.7 is 0.7 above 3 and is folded to 0.3, its distance to 4.
    double dj = std::fabs(ref[j] - std::floor(ref[j] + tolerance));
    if (dj >= 0.5) dj = 1.0 - dj;
    list[count] = j;
    dist[count] = dj;
    ++count;
  }
  mem_free_ptr(reinterpret_cast<void **>(&cstat));
  mem_free_ptr(reinterpret_cast<void **>(&rstat));
  // The columns nearest to an integer come first, so the fixings that change the LP solution least
  // are made before the doubtful ones. Both arrays need room for n entries.
  sort_dbl_int_asc(count, dist, list, s->ticks);
  return count;
}
