// Cover probing (see cover_probing.h).
#include "mip/prop/cover_probing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "mip/incumbent/incumbent.h"
#include "mip/prop/binary_row_knapsacks.h"
#include "mip/prop/bound_propagation.h"
#include "mip/prop/clique_pass_pacing.h"
#include "mip/prop/clique_table.h"
#include "mip/prop/implication_table.h"
#include "mip/run/propagation_view.h"
#include "mip/run/row_copy.h"
#include "mip/run/shared_slots.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "presolve/working/column_lattice.h"
#include "runtime/channel.h"
#include "runtime/errors.h"
#include "runtime/param_access.h"
#include "runtime/sort.h"
#include "runtime/ticks.h"

namespace {

// The fewest triples the list holds once it grows; it starts at the
// work's variable count (one implied bound per variable of a row) and
// doubles after that.
constexpr int64_t kLeastTripleCapacity = 16;

// The lattice pair (step, offset) of a column, false when it restricts
// nothing there.
bool lattice_pair(const ColumnLattice *lattice, int32_t column, double v, double *s, double *o) {
  // A value of size 1e20 or more, or a NaN, stands for no bound and is left unrounded.
  if (!lattice || !lattice->pairs || column < 0 || column >= lattice->count || !(std::fabs(v) < 1e20)) return false;
  *s = lattice->pairs[2 * column];
  *o = lattice->pairs[2 * column + 1];
  // The pair is written before the step is judged, so a caller may use it only when the result is
  // true.
  return *s > 0;
}

// The type that decides whether variable c (a column or a row slack) is
// binary, and the type an implication on it is added with.
char var_type(const CoverProbeTables *t, int32_t c) {
  if (c < t->ncols) return t->ctype ? t->ctype[c] : 'C';
  // Without the extended type array a slack reads as continuous, and apply_fixings, which asks for
  // 'B', leaves it alone.
  return t->var_types ? t->var_types[c] : 'C';
}

// Adds w to a sum, listing the variable when the sum was zero. A sum that
// cancels to exactly zero keeps a tiny value so the variable stays listed.
void add_to_sum(double *sum, int32_t c, double w, int32_t *touched, int32_t *touched_count) {
  // Each variable is listed once, so nvars entries are enough. This relies on every sum being
  // exactly zero when a direction starts.
  if (sum[c] == 0.0) touched[(*touched_count)++] = c;
  sum[c] += w;
  if (sum[c] == 0.0) sum[c] = 1e-75;
}

// The state of one row direction while its items are walked.
struct Direction {
  // The touched lists and sums last for the whole direction, while the marks and scratch lists
  // last for one item.
  CoverProbeWork *w;
  const CoverProbeTables *t;
  int32_t up_count = 0, down_count = 0;  // touched lists
  int32_t mark_up = 0, mark_down = 0;    // marks of the current item (scratch lists)
  uint64_t work = 0;                     // tick units

  // Callers test the mark first. Marking a variable twice would list it twice and could run past
  // the nvars entries of the scratch list.
  void mark_up_var(int32_t c) {
    w->up_mark[c] = 1;
    w->scratch[0][mark_up++] = c;
  }
  void mark_down_var(int32_t c) {
    w->down_mark[c] = 1;
    w->scratch[1][mark_down++] = c;
  }
  void clear_marks() {
    for (int32_t k = 0; k < mark_up; ++k) w->up_mark[w->scratch[0][k]] = 0;
    for (int32_t k = 0; k < mark_down; ++k) w->down_mark[w->scratch[1][k]] = 0;
    work += static_cast<uint64_t>(mark_up + mark_down);
    mark_up = mark_down = 0;
  }
  // Undoes only what the direction touched, so a short row costs nothing for the columns it never
  // reached.
  void reset_sums() {
    for (int32_t k = 0; k < up_count; ++k) w->up_sum[w->touched_up[k]] = 0.0;
    for (int32_t k = 0; k < down_count; ++k) w->down_sum[w->touched_down[k]] = 0.0;
    work += static_cast<uint64_t>(up_count + down_count);
    up_count = down_count = 0;
  }
};

// The clique step of item p: its off literal makes every other literal of
// each clique holding it false. Returns the largest sum reached.
double clique_step(Direction &D, int32_t p, double v, double T, double mc) {
  // down_sum[c] is the weight of the items whose being off forces c down, and up_sum[c] the same
  // for up. If c resisted, all those items would have to be on, which is impossible once their
  // weight exceeds the capacity. With capacity 5, items of weight 4 and 3 that both force c down
  // give 7, so c is 0.
  CoverProbeWork *w = D.w;
  const CoverProbeTables *t = D.t;
  const int32_t j = w->items[p];
  const double wt = w->weights[p];
  const int32_t off_complemented = w->complemented[p] ? 0 : 1;  // plain item: off is j at 0
  // The item itself is on unless its off literal holds.
  if (off_complemented) add_to_sum(w->down_sum, j, wt, w->touched_down, &D.down_count);
  else add_to_sum(w->up_sum, j, wt, w->touched_up, &D.up_count);
  // With both marks of j set, neither a clique that names j again nor the implication step can add
  // this item's weight to j a second time.
  if (!w->up_mark[j]) D.mark_up_var(j);
  if (!w->down_mark[j]) D.mark_down_var(j);
  mc = std::max(mc, off_complemented ? w->down_sum[j] : w->up_sum[j]);
  if (!clique_table_has_lists(t->cliques)) return mc;
  const int32_t count = clique_table_incidence_count(t->cliques, j, off_complemented);
  const int32_t *list = clique_table_incidence_list(t->cliques, j, off_complemented);
  for (int32_t q = 0; list && q < count; ++q) {
    const int32_t size = clique_table_size_of(t->cliques, list[q]);
    const int32_t *lits = clique_table_literals_of(t->cliques, list[q]);
    D.work += static_cast<uint64_t>(size) + 1;
    for (int32_t k = 0; lits && k < size; ++k) {
      const int32_t c = clique_literal_column(lits[k]);
      if (c < 0 || c >= t->nvars) continue;
      // A clique allows one true literal, so the off literal makes this one false. A variable is
      // skipped when its sum plus the weight still to come cannot exceed T, when its sum exceeds T
      // already, or when it is at 0 anyway.
      if (clique_literal_plain(lits[k])) {
        // c at 1 is false: c is lowered.
        if (w->down_mark[c] || !(v < w->down_sum[c]) ||
            w->down_sum[c] > T || !(t->upper[c] > 0.5))
          continue;
        add_to_sum(w->down_sum, c, wt, w->touched_down, &D.down_count);
        D.mark_down_var(c);
        mc = std::max(mc, w->down_sum[c]);
      } else {
        if (w->up_mark[c] || !(v < w->up_sum[c]) || w->up_sum[c] > T ||
            !(t->lower[c] < 0.5))
          continue;
        add_to_sum(w->up_sum, c, wt, w->touched_up, &D.up_count);
        D.mark_up_var(c);
        mc = std::max(mc, w->up_sum[c]);
      }
    }
  }
  return mc;
}

// The implication step of item p: the implications whose premise is its off
// literal. Each bound found becomes a triple. Returns the largest sum
// reached, or -1 with *status set when a triple could not be stored.
double implication_step(Direction &D, int32_t p, double v, double mi, int *status) {
  CoverProbeWork *w = D.w;
  const CoverProbeTables *t = D.t;
  const int32_t j = w->items[p];
  const double wt = w->weights[p];
  // The premise is the item switched off: a plain item at 0, a complemented one at 1.
  const int32_t off_value = w->complemented[p] ? 1 : 0;
  int32_t premise = 0, premise_value = 0, c = 0;
  char sense = 0;
  double beta = 0.0;
  for (int64_t e = impl_first_premise(t->impls, j, off_value, &premise, &premise_value, &c, &sense, &beta); e >= 0;
       e = impl_next_premise(t->impls, e, &premise, &premise_value, &c, &sense, &beta)) {
    ++D.work;
    if (c < 0 || c >= t->nvars) continue;
    if (sense == 'L') {
      // The mark lets one implication per item and target count. A target the clique step raised
      // for this item is skipped too and gets no triple.
      if (w->up_mark[c] || !(w->up_sum[c] > v) || !(t->lower[c] + 1e-6 < beta)) continue;
      // The target is shifted by one so that its sign can tell the side even for column 0: 1 is
      // its lower bound, -1 its upper. The item is stored as a position, so the items must not be
      // reordered before apply_triples has run.
      if ((*status = cprobe_add_triple(w, p, c + 1, beta))) return -1.0;
      add_to_sum(w->up_sum, c, wt, w->touched_up, &D.up_count);
      D.mark_up_var(c);
      mi = std::max(mi, w->up_sum[c]);
    } else {
      if (w->down_mark[c] || !(w->down_sum[c] > v) || !(beta < t->upper[c] - 1e-6)) continue;
      if ((*status = cprobe_add_triple(w, p, -(c + 1), beta))) return -1.0;
      add_to_sum(w->down_sum, c, wt, w->touched_down, &D.down_count);
      D.mark_down_var(c);
      mi = std::max(mi, w->down_sum[c]);
    }
  }
  return mi;
}

// The bounds of the triples whose targets' sums exceed T, and the
// implications one position stronger. 0 or the status of impl_add.
int apply_triples(Direction &D, double T, int64_t *fixed, int64_t *tightened) {
  CoverProbeWork *w = D.w;
  const CoverProbeTables *t = D.t;
  TickCounter *ticks = nullptr;
  int64_t kept = 0;
  // Compacts in place: kept never passes k, so no triple is overwritten before it is read.
  for (int64_t k = 0; k < w->triple_count; ++k) {
    const int32_t target = w->triple_target[k];
    const double sum = target > 0 ? w->up_sum[target - 1] : w->down_sum[-target - 1];
    if (!(sum > T)) continue;
    w->triple_item[kept] = w->triple_item[k];
    w->triple_target[kept] = target;
    w->triple_value[kept++] = w->triple_value[k];
  }
  D.work += static_cast<uint64_t>(w->triple_count);
  if (kept == 0) return 0;
  // Equal targets become neighbours, and each group below is then handled as one bound of one
  // variable.
  sort_int_int_dbl_asc(kept, w->triple_target, w->triple_item, w->triple_value, ticks);
  for (int64_t s = 0; s < kept;) {
    const int32_t target = w->triple_target[s];
    int64_t e = s + 1;
    while (e < kept && w->triple_target[e] == target) ++e;
    const bool lower_bound = target > 0;
    const int32_t c = lower_bound ? target - 1 : -target - 1;
    // The strongest bound comes first: the largest lower bound or the smallest upper bound.
    if (lower_bound) sort_dbl_int_desc(e - s, w->triple_value + s, w->triple_item + s, ticks);
    else sort_dbl_int_asc(e - s, w->triple_value + s, w->triple_item + s, ticks);
    D.work += static_cast<uint64_t>(e - s) * 2;
    // The run counts triples alone, while the sum that let the target through may include clique
    // weight. A run can therefore end without exceeding T, and then the group gives no bound.
    double run = 0.0;
    for (int64_t p = s; p < e; ++p) {
      run += w->weights[w->triple_item[p]];
      // The items up to p cannot all be on, so one is off and at least the weakest of their bounds
      // holds, which is the one at p. With T near 5, weights 3, 3, 3 and lower bounds 7, 5, 4, the
      // run reaches 6 at the second triple and the bound is 5.
      if (!(run > T)) continue;
      auto rounded = [&](double v) {
        // The lattice describes columns only, so the bound of a slack stays as it is.
        if (c >= t->ncols) return v;
        return lower_bound ? cprobe_round_up(t->lattice, c, v, 1e-5) : cprobe_round_down(t->lattice, c, v, 1e-5);
      };
      const double bound = rounded(w->triple_value[p]);
      // The new bound is stored at once, so later groups and rows build on it. One that meets or
      // crosses the opposite bound counts as a fixing; cprobe_run looks for crossed bounds after
      // the last row.
      if (lower_bound && bound > t->lower[c] + 1e-10) {
        t->lower[c] = bound;
        ++*(bound >= t->upper[c] - 1e-10 ? fixed : tightened);
      } else if (!lower_bound && bound < t->upper[c] - 1e-10) {
        t->upper[c] = bound;
        ++*(bound <= t->lower[c] + 1e-10 ? fixed : tightened);
      }
      // With the item at p on, one of the items before it must be off, so the bound just before p
      // holds. In the example above, the second item on implies a lower bound of 7 instead of 5.
      // The first triple of a group has no predecessor to offer.
      if (p > s && t->impls) {
        const double prev = w->triple_value[p - 1];
        if (lower_bound ? prev > w->triple_value[p] + 1e-4 : prev < w->triple_value[p] - 1e-4) {
          // Switching the item at p on leaves the items before it to reach
          // more than the capacity: all of them must be off, and each of
          // them implies the stronger bound.
          const int32_t item = w->triple_item[p];
          const int32_t on_value = w->complemented[item] ? 0 : 1;
          if (int st = impl_add(t->impls, t->lower, t->upper, w->items[item], c, var_type(t, c), rounded(prev),
                                lower_bound ? 'L' : 'U', on_value, 0))
            return st;
        }
      }
      // Later triples carry bounds no stronger than this one.
      break;
    }
    s = e;
  }
  return 0;
}

// The fixings of binaries whose sums exceed T.
void apply_fixings(Direction &D, double T, int64_t *fixed) {
  CoverProbeWork *w = D.w;
  const CoverProbeTables *t = D.t;
  // Uses the sums alone, without the implied values, so it is limited to binaries, where being
  // forced up means 1 and down means 0. The test of the present bound keeps a variable that
  // apply_triples has already fixed from being counted twice.
  for (int32_t k = 0; k < D.up_count; ++k) {
    const int32_t c = w->touched_up[k];
    if (w->up_sum[c] > T && var_type(t, c) == 'B' && t->lower[c] < 0.5) t->lower[c] = 1.0, ++*fixed;
  }
  for (int32_t k = 0; k < D.down_count; ++k) {
    const int32_t c = w->touched_down[k];
    if (w->down_sum[c] > T && var_type(t, c) == 'B' && t->upper[c] > 0.5) t->upper[c] = 0.0, ++*fixed;
  }
}

// One direction of a row. 0 or a failing status.
int one_direction(Environment *env, const CoverProbeTables *t, const KnapsackRowSide *side, CoverProbeWork *w,
                  int64_t *fixed, int64_t *tightened) {
  const ImplicationTable *impls = t->impls;
  // The link map is passed on only when the table covers all columns of the row.
  const KnapsackColumns kc{impls && impls->column_count >= t->ncols ? impl_binary_link_map(impls) : nullptr,
                           t->ctype, t->lower, t->upper, t->ncols};
  // The knapsack is written straight into the work's arrays, so sorting those arrays also reorders
  // the knapsack.
  RowKnapsack K{-1, w->items, w->weights, w->complemented, 0.0};
  const int32_t count = dom_row_knapsack(env, &kc, side, 0, w->up_sum, &K);
  const double b = K.capacity;
  // The capacity is a divisor in the sort keys below, so it must be clearly positive.
  if (count <= 0 || !(b > 1e-10)) return 0;
  const double eps = kParamEprhs.get(env);
  const double T = b + eps;
  TickCounter *ticks = env_counter(env);
  const bool have_impls = impl_count(impls) > 0;
  bool use_cliques = false;
  // Longer knapsacks skip the cliques and use the implications, if there are any.
  if (clique_table_count(t->cliques) > 0 && count <= 100) {
    for (int32_t p = 0; p < count; ++p) {
      const int32_t off_complemented = w->complemented[p] ? 0 : 1;
      // Heavy items in few cliques go first. With b = 5, weight 4 in 3 cliques gives 0.3 - 0.8 =
      // -0.5 and precedes weight 2 in 1 clique at 0.1 - 0.4 = -0.3. Items in many cliques come
      // late, when fewer variables still qualify.
      w->keys[p] = 0.1 * clique_table_incidence_count(t->cliques, w->items[p], off_complemented) - w->weights[p] / b;
    }
    sort_dbl_int_int_dbl_asc(count, w->keys, w->items, w->complemented, w->weights, ticks);
    use_cliques = true;
  } else if (have_impls) {
    // Heavy items first use up the remaining weight soonest, so the walk can stop early.
    sort_dbl_int_int_desc(count, w->weights, w->items, w->complemented, ticks);
  } else {
    return 0;
  }

  double total = 0.0;
  for (int32_t p = 0; p < count; ++p) total += w->weights[p];
  // R is the weight of the items not yet walked, less the capacity.
  double R = total - b;
  double mc = 0.0, mi = 0.0;
  w->triple_count = 0;
  Direction D{w, t};
  int st = 0;
  for (int32_t p = 0; p < count; ++p) {
    // A sum must exceed v to reach T with all the weight left. For weights 4, 3, 2 and b = 5, v is
    // about -4 at the first item, so every variable qualifies. At the second it is about 0, so
    // only variables the first item hit go on: 4 + 3 + 2 exceeds 5, but 3 + 2 does not.
    const double v = eps - R;
    const bool run_cliques = use_cliques && mc > v;
    const bool run_impls = have_impls && mi > v;
    // Once the largest sum of neither step can still reach T, no further item can lead to a bound.
    if (!run_cliques && !run_impls) break;
    // The marks are the item's: through both steps it adds its weight to a
    // variable once.
    if (run_cliques) mc = clique_step(D, p, v, T, mc);
    if (run_impls) mi = implication_step(D, p, v, mi, &st);
    // Done before the status test, so the marks are clean after a failure too.
    D.clear_marks();
    if (st) break;
    R -= w->weights[p];
  }
  if (!st && mi > T) st = apply_triples(D, T, fixed, tightened);
  if (!st) apply_fixings(D, T, fixed);
  // Needed on failure as well: the next direction or row uses the same arrays and expects zeros.
  D.reset_sums();
  tick_add(ticks, D.work + static_cast<uint64_t>(side->count) + static_cast<uint64_t>(count) * 2);
  return st;
}

}  // namespace

// The tolerance is measured in steps. With step 2 and offset 1, 3.4 lies 1.2 steps up and becomes
// 5, while 3.00001 stays within the tolerance and becomes 3.
double cprobe_round_up(const ColumnLattice *lattice, int32_t column, double v, double tol) {
  double s = 0, o = 0;
  if (!lattice_pair(lattice, column, v, &s, &o)) return v;
  return std::ceil((v - o) / s - tol) * s + o;
}

double cprobe_round_down(const ColumnLattice *lattice, int32_t column, double v, double tol) {
  double s = 0, o = 0;
  if (!lattice_pair(lattice, column, v, &s, &o)) return v;
  return std::floor((v - o) / s + tol) * s + o;
}

int cprobe_work_reserve(CoverProbeWork *w, int32_t nvars) {
  if (!w || nvars < 0) return ZRVERR_NULL_POINTER;
  // A block that is large enough is kept with its contents, so the sums and marks must have been
  // returned to zero by its last user.
  if (w->block && w->size >= nvars) return 0;
  mem_free(&w->block);
  w->size = 0;
  const uint64_t N = static_cast<uint64_t>(nvars > 0 ? nvars : 1);
  // One zeroed block holds all per-variable arrays, 58 bytes per variable. The doubles come first,
  // then the int32 arrays, then the bytes, so that each array is aligned.
  void *block = mem_calloc(1, N * (4 * sizeof(double) + 6 * sizeof(int32_t) + 2));
  if (!block) return ZRVERR_NO_MEMORY;
  w->block = block;
  double *d = static_cast<double *>(block);
  w->weights = d, w->keys = d + N, w->up_sum = d + 2 * N, w->down_sum = d + 3 * N;
  int32_t *i = reinterpret_cast<int32_t *>(d + 4 * N);
  w->items = i, w->scratch[0] = i + N, w->scratch[1] = i + 2 * N;
  w->touched_up = i + 3 * N, w->touched_down = i + 4 * N, w->complemented = i + 5 * N;
  uint8_t *m = reinterpret_cast<uint8_t *>(i + 6 * N);
  w->up_mark = m, w->down_mark = m + N;
  w->size = nvars;
  return 0;
}

int cprobe_add_triple(CoverProbeWork *w, int32_t item, int32_t target, double value) {
  if (w->triple_count >= w->triple_capacity) {
    const int64_t first = std::max<int64_t>(kLeastTripleCapacity, w->size);
    const int64_t cap = std::max<int64_t>(w->triple_capacity == 0 ? first : 2 * w->triple_capacity,
                                          w->triple_count + 1);
    const uint64_t c = static_cast<uint64_t>(cap);
    // Each array grows on its own; one that grew keeps its new size.
    auto grow = [c](auto **a, uint64_t size) {
      void *p = *a ? mem_realloc(*a, c * size) : mem_alloc(c * size);
      if (p) *a = static_cast<std::remove_pointer_t<decltype(a)>>(p);
      return p != nullptr;
    };
    if (!grow(&w->triple_item, sizeof(int32_t)) || !grow(&w->triple_target, sizeof(int32_t)) ||
        !grow(&w->triple_value, sizeof(double)))
      return ZRVERR_NO_MEMORY;
    // Raised only after all three arrays have grown, so a failure part way leaves the old capacity
    // and count in force.
    w->triple_capacity = cap;
  }
  w->triple_item[w->triple_count] = item;
  w->triple_target[w->triple_count] = target;
  w->triple_value[w->triple_count++] = value;
  return 0;
}

void cprobe_work_free(CoverProbeWork **w) {
  if (!w || !*w) return;
  mem_free(&(*w)->block);
  mem_free(&(*w)->triple_item);
  mem_free(&(*w)->triple_target);
  mem_free(&(*w)->triple_value);
  mem_free(w);
}

bool cprobe_tables_of(const Problem *lp, MipSolveRecord *rec, CoverProbeTables *t) {
  *t = CoverProbeTables{};
  // The tables are already cleared here, so after a false result they hold null pointers and zero
  // counts.
  if (!lp_is_valid(lp) || !lp->data || !rec || !rec->glob_lb || !rec->glob_ub) return false;
  const int32_t n = lp->data->ncols;
  ImplicationTable *impls = impl_table_of(rec);
  // A table over more columns numbers the row slacks differently.
  if (impls && impls->column_count != n) impls = nullptr;
  t->cliques = rec->cliques && clique_table_column_count(rec->cliques) == n ? rec->cliques : nullptr;
  t->impls = impls;
  t->lattice = mipdata_slot_view<const ColumnLattice>(rec, MIP_SLOT_LATTICE);
  // Variables are numbered with the columns first and the row slacks after them, so the bound
  // arrays need n + nrows entries.
  t->nvars = n + lp->data->nrows;
  t->ncols = n;
  t->ctype = lp->data->ctype;
  t->var_types = mipdata_slot_view<const char>(rec, MIP_SLOT_CTYPES_EXT);
  // These are the record's own global bounds, not copies: whatever a row tightens is changed in
  // the record.
  t->lower = rec->glob_lb;
  t->upper = rec->glob_ub;
  return true;
}

int cprobe_row(Environment *env, const CoverProbeTables *t, double rhs, char sense, int64_t len, const int32_t *cols,
               const double *vals, CoverProbeWork *work, int64_t *fixed, int64_t *tightened) {
  // The two counters are added to, not set, so a caller can run many rows on one pair.
  if (!t || !t->lower || !t->upper || !fixed || !tightened || (len > 0 && (!cols || !vals))) return ZRVERR_NULL_POINTER;
  if (t->ncols < 0 || t->nvars < t->ncols) return ZRVERR_BAD_ARGUMENT;
  if (sense != 'L' && sense != 'G' && sense != 'E') return 0;
  CoverProbeWork *own = nullptr;
  if (!work) {
    own = static_cast<CoverProbeWork *>(mem_calloc(1, sizeof(CoverProbeWork)));
    if (!own) return ZRVERR_NO_MEMORY;
    work = own;
  }
  int st = cprobe_work_reserve(work, t->nvars);
  for (int dir = 0; !st && dir < 2; ++dir) {
    const bool negate = dir == 1;
    // An 'L' row runs as it stands, a 'G' row negated, and an 'E' row both ways, the second pass
    // seeing the bounds of the first.
    if (sense != 'E' && negate != (sense == 'G')) continue;
    const KnapsackRowSide side{rhs, len, cols, vals, negate, false};
    st = one_direction(env, t, &side, work, fixed, tightened);
  }
  // Frees only a work created here; own is null when the caller supplied one.
  cprobe_work_free(&own);
  return st;
}

int cprobe_run(Environment *env, Problem *lp, MipSolveRecord *rec, MipControl *control, int32_t mode,
               Stopwatch *clock, int64_t *fixed_out, int64_t *tightened_out) {
  if (fixed_out) *fixed_out = 0;
  if (tightened_out) *tightened_out = 0;
  if (!env || !lp_is_valid(lp) || !lp->data || !rec) return ZRVERR_NULL_POINTER;
  if (mode < 0 || !rec->glob_lb || !rec->glob_ub) return 0;
  const LpData *d = lp->data;
  const int32_t n = d->ncols, m = d->nrows;
  MipRowCopy rc;
  mip_rowcopy_view(rec, &rc);
  if (!rc.row_begin || rc.ncols != n || rc.nrows != m || m <= 0 || !d->ctype) return 0;
  CliquePhaseClock phase(env, clock);
  CliqueTimeLimits limits(env);

  CoverProbeTables t{};
  // The result can be ignored because the checks above cover every case in which it is false.
  cprobe_tables_of(lp, rec, &t);
  bool all_binary = true;
  for (int32_t j = 0; j < n && all_binary; ++j) all_binary = d->ctype[j] == 'B';

  CoverProbeWork *work = static_cast<CoverProbeWork *>(mem_calloc(1, sizeof(CoverProbeWork)));
  // The first m entries hold the row order, the second m the row lengths.
  int32_t *order = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * 2 * static_cast<uint64_t>(m)));
  // Sized for all variables now, so the reserve inside cprobe_row finds enough room on every row.
  int st = work && order ? cprobe_work_reserve(work, n + m) : ZRVERR_NO_MEMORY;
  int64_t fixed = 0, tightened = 0;
  if (!st) {
    int32_t *length = order + m;
    for (int32_t i = 0; i < m; ++i) {
      order[i] = i;
      const int64_t len = rc.row_end[i] - rc.row_begin[i];
      // The clamped length serves only the ordering and the cut-off below; cprobe_row receives the
      // full one.
      length[i] = static_cast<int32_t>(std::min<int64_t>(len, INT32_MAX));
    }
    TickCounter *ticks = env_counter(env);
    sort_int_int_asc(m, length, order, ticks);
    const double nd = static_cast<double>(n);
    // In ticks, for 1000 columns: 1.01e7 in mode 0, 1.01e8 in modes 1 and 2, and 1.01e9 above
    // that.
    const double budget = mode == 0 ? (1000.0 * nd + 1e8) / 10.0 : mode <= 2 ? 1000.0 * nd + 1e8 : 10000.0 * nd + 1e9;
    const uint64_t start = ticks->count;
    for (int32_t k = 1; k <= m && !st; ++k) {
      const int32_t i = order[k - 1];
      // The rows are sorted by length, so all that follow are at least as long and the loop can
      // end.
      if (all_binary && length[k - 1] > 100) break;
      // Success extends the budget. Without any, the factor falls from 1.1 at the first row to 0.2
      // at the tenth; two fixings by then make it 41 / 10 + 0.1 = 4.2.
      const double factor = std::min(100.0, static_cast<double>(20 * fixed + 5 * tightened + 1) / k + 0.1);
      if (static_cast<double>(ticks->count - start) > factor * budget) break;
      if (limits.exceeded(env, phase.get())) break;
      const int64_t b = rc.row_begin[i];
      st = cprobe_row(env, &t, d->rhs[i], d->sense[i], rc.row_end[i] - b, rc.row_cols + b, rc.row_values + b, work,
                      &fixed, &tightened);
    }
  }
  cprobe_work_free(&work);
  mem_free(&order);
  // Both output counts are still 0 here, while bounds tightened before the failure stay in the
  // record.
  if (st) return st;

  if (fixed + tightened > 0) {
    bool empty = false;
    // The rows store bounds without comparing the two sides, so a crossing shows up here, for
    // columns and slacks alike.
    for (int32_t c = 0; c < n + m && !empty; ++c) empty = rec->glob_lb[c] > rec->glob_ub[c] + 1e-9;
    if (!empty && control) {
      // Carries the new bounds through the rows; a nonzero result is taken as an empty domain.
      PropWork pw;
      mipdata_propagator_init(&pw, lp, rec, control, rec->glob_lb, rec->glob_ub, d->sense);
      int64_t more = 0;
      empty = prop_propagate(env, rec, control, &pw, PROP_FROM_CHANGES, 0, 1, 0, 0, nullptr, nullptr, 0, nullptr,
                             nullptr, &more, nullptr, nullptr) != 0;
      tightened += more;
    }
    // Nothing is left to search, so an existing incumbent is optimal, and without one there is no
    // solution.
    if (empty) return incumbent_exists(rec->incumbent) ? ZRV_MIP_OPTIMAL : ZRV_MIP_INFEASIBLE;
  }
  if (fixed_out) *fixed_out = fixed;
  if (tightened_out) *tightened_out = tightened;
  if (fixed + tightened > 0 && clique_log_enabled(env, rec, 1)) {
    char line[112];
    std::snprintf(line, sizeof line, "Cover probing fixed %lld vars, tightened %lld bounds.\n",
                  static_cast<long long>(fixed), static_cast<long long>(tightened));
    msg_puts(env, env->chan_results, line);
  }
  return 0;
}
