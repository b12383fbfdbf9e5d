// GUB cover generator (see mip/cuts/gen_gub_cover.h).
//
// The base row is relaxed to a binary knapsack  sum w_k x_k <= c  over the
// kernel's bounds (signed weights on the columns). Its items are grouped
// into disjoint sets: greedily, the clique of the table holding the most
// unassigned items (among those that hold two items fitting together)
// gives a set of all of them; items in no such clique are sets of their
// own. Within a set at most one clique literal is 1, so after rewriting
// each member over its literal, and turning the member of the most
// negative weight into the set's slack (1 minus the sum of its literals;
// the other weights rise by as much, and so does the capacity), every
// weight is nonnegative and the members of a set stay a set of which at
// most one is 1. A cover of at most one member per set gives
// sum_C l <= |C| - 1; the other members are lifted set by set, exactly for
// the sets already lifted (a table of the least weight that reaches each
// coefficient total) and the cover members of the sets still to come.
//
// Work arrays: the kernel's GUB family. Between calls the per-clique
// counters are all 0 and the per-column set indices all -2; every call
// restores them for the entries it touched, so none is cleared wholesale.
// Runs at the root and at nodes, one kernel per thread.
#include "mip/cuts/gen_gub_cover.h"

#include <algorithm>
#include <cmath>

#include "mip/cuts/cut_cleanup.h"
#include "mip/cuts/cut_generators.h"
#include "mip/cuts/cut_kernel.h"
#include "mip/cuts/cut_row.h"
#include "mip/prop/binary_row_knapsacks.h"
#include "mip/prop/clique_table.h"
#include "mip/run/solve_record.h"

namespace {

constexpr int32_t kNotInKnapsack = -2;  // per-column set index between calls
constexpr int32_t kInKnapsack = -1;     // an item of the current knapsack not yet in a set
constexpr double kPairSlack = 1e-10;    // two items fit together: sum below capacity + this
constexpr double kValueLow = 1e-6;      // a value strictly between these is fractional
constexpr double kValueHigh = 0.999999;
constexpr double kNoWeight = 1e75;        // the marking's per-clique scratch between calls

// Member states of the cover step.
enum : int32_t { kNeither = 0, kInCover = 1, kOut = 2 };

// Set flags.
enum : int32_t { kChosen = 1, kProcessed = 2 };

// The capacity with its slack: what a cover's weight must reach.
double capacity_slack(double capacity) {
  return capacity < 1e6 ? capacity + 1e-6 : capacity * (1 + 1e-12);
}

// Views of the kernel's GUB work slots for one call. Members are listed set
// after set; set s holds the members set_end[s-1] (0 for s = 0) up to
// set_end[s].
struct GubWork {
  int32_t *item;          // knapsack: column of each item
  double *weight;         // its positive weight
  int32_t *complemented;  // 1: the item is 1 - column
  double *zero;           // the relaxation's work array, all 0
  int32_t *set_of;        // per column: set index, kInKnapsack or kNotInKnapsack
  int32_t *position;      // per column of the knapsack: its item
  int32_t *clique_count;  // per clique: knapsack items it holds (0 between calls)
  int32_t *clique_list;   // the cliques touched
  int32_t *member;        // item of each member
  int32_t *sign;          // +1 column, -1 complement; doubled for a set's slack
  double *mweight;        // member weight over its literal (or the set's slack)
  double *value;          // member value at x
  double *coef;           // lifted coefficient
  int32_t *state;         // kNeither, kInCover, kOut
  int32_t *set_of_member;
  int32_t *set_end;
  int32_t *set_flag;
  int32_t *order;  // sets in lifting order
  double *key;     // per set: the values of its members outside the cover
  int32_t sets;
  int32_t members;
};

GubWork gub_work_of(const CutKernelWork *k) {
  GubWork w{};
  w.item = cut_kernel_slot<int32_t>(k, 1);
  w.complemented = cut_kernel_slot<int32_t>(k, 2);
  w.set_of = cut_kernel_slot<int32_t>(k, 3);
  w.member = cut_kernel_slot<int32_t>(k, 4);
  w.set_end = cut_kernel_slot<int32_t>(k, 5);
  w.sign = cut_kernel_slot<int32_t>(k, 6);
  w.state = cut_kernel_slot<int32_t>(k, 7);
  w.order = cut_kernel_slot<int32_t>(k, 8);
  w.set_of_member = cut_kernel_slot<int32_t>(k, 14);
  w.position = cut_kernel_slot<int32_t>(k, 15);
  w.clique_count = cut_kernel_slot<int32_t>(k, 16);
  w.clique_list = cut_kernel_slot<int32_t>(k, 17);
  w.value = cut_kernel_slot<double>(k, 24);
  w.coef = cut_kernel_slot<double>(k, 25);
  w.key = cut_kernel_slot<double>(k, 26);
  w.set_flag = cut_kernel_slot<int32_t>(k, 27);
  w.weight = cut_kernel_slot<double>(k, 28);
  w.mweight = cut_kernel_slot<double>(k, 29);
  w.zero = cut_kernel_slot<double>(k, 32);
  return w;
}

int32_t set_begin(const GubWork &w, int32_t s) { return s > 0 ? w.set_end[s - 1] : 0; }

// Adds one to the count of every clique holding column j (either list);
// each clique first touched joins the list.
void count_cliques_of(GubWork &w, const CliqueTable *table, int32_t j, int32_t *listed, TickCounter *ticks) {
  for (int32_t comp = 0; comp < 2; ++comp) {
    const int32_t n = clique_table_incidence_count(table, j, comp);
    const int32_t *list = clique_table_incidence_list(table, j, comp);
    if (!list) continue;
    for (int32_t t = 0; t < n; ++t)
      if (w.clique_count[list[t]]++ == 0) w.clique_list[(*listed)++] = list[t];
    tick_add(ticks, static_cast<uint64_t>(n));
  }
}

// Column j joined a set through clique `used`: its other cliques hold one
// unassigned item less.
void uncount_cliques_of(GubWork &w, const CliqueTable *table, int32_t j, int32_t used, TickCounter *ticks) {
  for (int32_t comp = 0; comp < 2; ++comp) {
    const int32_t n = clique_table_incidence_count(table, j, comp);
    const int32_t *list = clique_table_incidence_list(table, j, comp);
    if (!list) continue;
    for (int32_t t = 0; t < n; ++t) {
      const int32_t c = list[t];
      if (c != used && w.clique_count[c] > 0) --w.clique_count[c];
    }
    tick_add(ticks, static_cast<uint64_t>(n));
  }
}

// Whether clique c holds two unassigned knapsack items (by the weights of
// the relaxation) whose weights sum to less than capacity + kPairSlack.
bool clique_has_fitting_pair(const GubWork &w, const CliqueTable *table, int32_t c, int32_t ncols, double capacity,
                             TickCounter *ticks) {
  const int32_t size = clique_table_size_of(table, c);
  const int32_t *lits = clique_table_literals_of(table, c);
  double lightest = kNoWeight;
  for (int32_t t = 0; t < size; ++t) {
    const int32_t j = clique_literal_column(lits[t]);
    if (j < 0 || j >= ncols || w.set_of[j] != kInKnapsack) continue;
    const double a = w.weight[w.position[j]];
    if (lightest + a < capacity + kPairSlack) {
      tick_add(ticks, static_cast<uint64_t>(t + 1));
      return true;
    }
    lightest = std::min(lightest, a);
  }
  tick_add(ticks, static_cast<uint64_t>(size));
  return false;
}

// Groups the knapsack's items into sets (members with their literal signs)
// and restores the per-column set indices and the clique counters.
void build_sets(GubWork &w, const CliqueTable *table, int32_t count, int32_t ncols, double capacity,
                TickCounter *ticks) {
  int32_t listed = 0;
  for (int32_t k = 0; k < count; ++k) w.set_of[w.item[k]] = kInKnapsack, w.position[w.item[k]] = k;
  for (int32_t k = 0; k < count; ++k) count_cliques_of(w, table, w.item[k], &listed, ticks);
  w.sets = w.members = 0;
  int32_t previous = -1;
  for (;;) {
    // The clique holding the most unassigned items (first of equals);
    // cliques left with fewer than two leave the list, their counters 0.
    int32_t pick = -1, pick_count = 1, kept = 0;
    bool at_once = false;
    for (int32_t t = 0; t < listed; ++t) {
      const int32_t c = w.clique_list[t];
      if (at_once) {
        w.clique_list[kept++] = c;
        continue;
      }
      if (w.clique_count[c] < 2) {
        w.clique_count[c] = 0;
        continue;
      }
      w.clique_list[kept++] = c;
      if (w.clique_count[c] > pick_count) {
        pick = c, pick_count = w.clique_count[c];
        // Counts only fall: one equal to the last pick's is the largest.
        at_once = pick_count == previous;
      }
    }
    tick_add(ticks, static_cast<uint64_t>(listed));
    listed = kept;
    if (pick < 0) break;
    previous = pick_count;
    w.clique_count[pick] = 0;
    if (!clique_has_fitting_pair(w, table, pick, ncols, capacity, ticks)) continue;
    const int32_t size = clique_table_size_of(table, pick);
    const int32_t *lits = clique_table_literals_of(table, pick);
    const int32_t s = w.sets++;
    for (int32_t t = 0; t < size; ++t) {
      const int32_t j = clique_literal_column(lits[t]);
      if (j < 0 || j >= ncols || w.set_of[j] != kInKnapsack) continue;
      w.set_of[j] = s;
      w.member[w.members] = w.position[j];
      w.sign[w.members++] = clique_literal_plain(lits[t]) ? 1 : -1;
      uncount_cliques_of(w, table, j, pick, ticks);
    }
    w.set_end[s] = w.members;
  }
  // The scan that found no clique of two emptied the list, every counter
  // it held back at 0.
  for (int32_t k = 0; k < count; ++k) {
    const int32_t j = w.item[k];
    if (w.set_of[j] == kInKnapsack) {
      w.member[w.members] = k;
      w.sign[w.members++] = 1;
      w.set_end[w.sets++] = w.members;
    }
    w.set_of[j] = kNotInKnapsack;
  }
  tick_add(ticks, static_cast<uint64_t>(count));
}

// Rewrites every member over its literal (capacity adjusted), shifts each
// set to nonnegative weights and orders its members by weight descending.
// Returns the capacity of the rewritten knapsack.
double rewrite_sets(GubWork &w, double capacity, TickCounter *ticks) {
  for (int32_t m = 0; m < w.members; ++m) {
    const int32_t k = w.member[m];
    // The signed weight on the column, then on the literal.
    double a = w.complemented[k] ? -w.weight[k] : w.weight[k];
    if (w.complemented[k]) capacity += a;
    if (w.sign[m] < 0) capacity -= a, a = -a;
    w.mweight[m] = a;
  }
  for (int32_t s = 0; s < w.sets; ++s) {
    const int32_t b = set_begin(w, s), e = w.set_end[s];
    int32_t low = b;
    for (int32_t m = b + 1; m < e; ++m)
      if (w.mweight[m] < w.mweight[low]) low = m;
    const double u = w.mweight[low];
    if (u < 0) {
      for (int32_t m = b; m < e; ++m) w.mweight[m] += -u;
      w.mweight[low] = -u;
      w.sign[low] *= 2;
      capacity += -u;
    }
    // Insertion sort keeps members of equal weight in their order.
    for (int32_t m = b + 1; m < e; ++m) {
      const int32_t mm = w.member[m], sg = w.sign[m];
      const double a = w.mweight[m];
      int32_t p = m;
      for (; p > b && w.mweight[p - 1] < a; --p) {
        w.member[p] = w.member[p - 1], w.sign[p] = w.sign[p - 1], w.mweight[p] = w.mweight[p - 1];
      }
      w.member[p] = mm, w.sign[p] = sg, w.mweight[p] = a;
      tick_add(ticks, static_cast<uint64_t>(m - p + 1));
    }
    for (int32_t m = b; m < e; ++m) w.set_of_member[m] = s;
  }
  tick_add(ticks, static_cast<uint64_t>(2 * w.members + w.sets));
  return capacity;
}

// Member values at x; true when some value is fractional.
bool member_values(GubWork &w, const double *x) {
  bool fractional = false;
  for (int32_t s = 0; s < w.sets; ++s) {
    const int32_t b = set_begin(w, s), e = w.set_end[s];
    int32_t slack = -1;
    double literals = 0;
    for (int32_t m = b; m < e; ++m) {
      const double xj = x[w.item[w.member[m]]];
      const double lit = w.sign[m] > 0 ? xj : 1 - xj;
      literals += lit;
      if (w.sign[m] == 2 || w.sign[m] == -2) slack = m;
      w.value[m] = lit;
    }
    if (slack >= 0) w.value[slack] = 1 - literals;
    for (int32_t m = b; m < e; ++m)
      if (w.value[m] > kValueLow && w.value[m] < kValueHigh) fractional = true;
  }
  return fractional;
}

void choose(GubWork &w, int32_t s, int32_t m) {
  for (int32_t p = set_begin(w, s); p < w.set_end[s]; ++p) w.state[p] = p == m ? kInCover : kOut;
  w.set_flag[s] |= kChosen;
}

// A cover of at most one member per set, made minimal. Returns false when
// the members cannot reach a1.
bool find_cover(GubWork &w, double a1, TickCounter *ticks) {
  double sum = 0;
  for (int32_t s = 0; s < w.sets; ++s) {
    w.set_flag[s] = 0;
    for (int32_t m = set_begin(w, s); m < w.set_end[s]; ++m) w.state[m] = kNeither;
  }
  for (int32_t s = 0; s < w.sets; ++s)
    for (int32_t m = set_begin(w, s); m < w.set_end[s]; ++m)
      if (w.value[m] > kValueHigh) {
        choose(w, s, m);
        sum += w.mweight[m];
        break;
      }
  tick_add(ticks, static_cast<uint64_t>(2 * w.members));
  while (sum < a1) {
    int32_t best = -1, best_set = -1;
    for (int32_t s = 0; s < w.sets; ++s) {
      if (w.set_flag[s] & kChosen) continue;
      for (int32_t m = set_begin(w, s); m < w.set_end[s]; ++m)
        if (best < 0 || w.value[m] > w.value[best]) best = m, best_set = s;
    }
    tick_add(ticks, static_cast<uint64_t>(w.members));
    if (best >= 0) {
      choose(w, best_set, best);
      sum += w.mweight[best];
      continue;
    }
    // Every set has its pick: trade the cover member of least value whose
    // set's heaviest member is out for that member.
    int32_t trade = -1;
    for (int32_t s = 0; s < w.sets; ++s) {
      const int32_t first = set_begin(w, s);
      if (w.state[first] != kOut) continue;
      for (int32_t m = first + 1; m < w.set_end[s]; ++m)
        if (w.state[m] == kInCover && (trade < 0 || w.value[m] < w.value[trade])) trade = m;
    }
    if (trade < 0) return false;
    const int32_t first = set_begin(w, w.set_of_member[trade]);
    w.state[trade] = kOut;
    w.state[first] = kInCover;
    sum += w.mweight[first] - w.mweight[trade];
  }
  for (;;) {
    int32_t drop = -1;
    for (int32_t m = 0; m < w.members; ++m)
      if (w.state[m] == kInCover && sum > w.mweight[m] + a1 && (drop < 0 || w.value[m] < w.value[drop])) drop = m;
    tick_add(ticks, static_cast<uint64_t>(w.members));
    if (drop < 0) break;
    w.state[drop] = kNeither;
    sum -= w.mweight[drop];
  }
  return true;
}

// Lifts the members outside the cover set by set (cover members keep 1) and
// returns |C|, the cover's size. cover has room for every member; lowest
// and reach for |C| + 1 entries.
int32_t lift_sets(GubWork &w, double capacity, double a1, int32_t *cover, double *lowest, double *reach,
                  TickCounter *ticks) {
  int32_t nc = 0;
  for (int32_t m = 0; m < w.members; ++m) {
    w.coef[m] = 0;
    if (w.state[m] != kInCover) continue;
    w.coef[m] = 1;
    int32_t p = nc++;
    for (; p > 0 && w.mweight[cover[p - 1]] > w.mweight[m]; --p) cover[p] = cover[p - 1];
    cover[p] = m;
  }
  for (int32_t s = 0; s < w.sets; ++s) {
    double key = 0;
    for (int32_t m = set_begin(w, s); m < w.set_end[s]; ++m)
      if (w.state[m] != kInCover) key += w.value[m];
    w.key[s] = key;
    int32_t p = s;
    for (; p > 0 && w.key[w.order[p - 1]] < key; --p) w.order[p] = w.order[p - 1];
    w.order[p] = s;
    w.set_flag[s] &= ~kProcessed;
  }
  tick_add(ticks, static_cast<uint64_t>(w.members) * static_cast<uint64_t>(nc + 1) + w.sets * w.sets);
  // reach[k]: least weight of a choice from the lifted sets (one member of
  // each at most) whose coefficients sum to k or more. Kept nondecreasing
  // so the walk below finds the best total exactly; weights a choice cannot
  // reach are stood in for by k times the capacity.
  for (int32_t k = 0; k <= nc; ++k) reach[k] = k * capacity;
  for (int32_t k = nc - 1; k >= 0; --k) reach[k] = std::min(reach[k], reach[k + 1]);
  for (int32_t t = 0; t < w.sets; ++t) {
    const int32_t s = w.order[t];
    w.set_flag[s] |= kProcessed;
    // lowest[k]: weight of the k lightest cover members of the sets still
    // to be lifted (the set being lifted has its member at 0 with it).
    int32_t free_cover = 0;
    lowest[0] = 0;
    for (int32_t p = 0; p < nc; ++p) {
      const int32_t m = cover[p];
      if (w.set_flag[w.set_of_member[m]] & kProcessed) continue;
      lowest[free_cover + 1] = lowest[free_cover] + w.mweight[m];
      ++free_cover;
    }
    for (int32_t k = free_cover + 1; k <= nc; ++k) lowest[k] = std::max(k * capacity, lowest[k - 1]);
    const int32_t b = set_begin(w, s), e = w.set_end[s];
    for (int32_t m = b; m < e; ++m) {
      if (w.state[m] == kInCover) continue;
      const double room = a1 - w.mweight[m];
      int32_t K = 0;
      if (room >= 0)
        while (K < nc && lowest[K + 1] <= room) ++K;
      // Best total of cover members and lifted coefficients that fits with
      // the member: K + j after step j; one more only when it fits.
      int32_t j = 1;
      for (; K >= 0 && K + j <= nc; ++j)
        if (lowest[K] + reach[j] > room) --K;
      // An exact coefficient is never negative (a member at 0 leaves every
      // point feasible); a negative one comes from the stand-in weights.
      w.coef[m] = std::max(0, nc - K - j);
      tick_add(ticks, static_cast<uint64_t>(nc + j));
    }
    for (int32_t k = nc; k >= 0; --k)
      for (int32_t m = b; m < e; ++m) {
        const int32_t c = static_cast<int32_t>(w.coef[m]);
        if (c > 0 && k >= c) reach[k] = std::min(reach[k], reach[k - c] + w.mweight[m]);
      }
    for (int32_t k = nc - 1; k >= 0; --k) reach[k] = std::min(reach[k], reach[k + 1]);
    tick_add(ticks, static_cast<uint64_t>(nc + 1) * static_cast<uint64_t>(e - b + 1) + nc);
  }
  return nc;
}

// Writes sum coef * literal <= |C| - 1 over the columns into cut.
void map_back(const GubWork &w, int32_t nc, CutRow *cut, TickCounter *ticks) {
  double rhs = nc - 1;
  for (int32_t s = 0; s < w.sets; ++s) {
    const int32_t b = set_begin(w, s), e = w.set_end[s];
    double slack_coef = 0;
    for (int32_t m = b; m < e; ++m)
      if (w.sign[m] == 2 || w.sign[m] == -2) slack_coef = w.coef[m];
    // c (1 - sum of the literals) = c - c sum of the literals.
    rhs -= slack_coef;
    for (int32_t m = b; m < e; ++m) {
      const bool slack = w.sign[m] == 2 || w.sign[m] == -2;
      double c = slack ? -slack_coef : w.coef[m] - slack_coef;
      // c (1 - x) = c - c x.
      if (w.sign[m] < 0) rhs -= c, c = -c;
      cut_row_add_coef(cut, w.item[w.member[m]], ticks, c);
    }
  }
  cut_row_set_rhs(cut, rhs);
}

}  // namespace

int gub_cover_generate(Environment *env, MipSolveRecord *record, CutKernelWork *kernel, CutRow *base,
                       const double *x, double tol, CutRow *cut, double *efficacy) {
  if (efficacy) *efficacy = 0;
  if (!kernel || !cut || !base || !x) return ZRVERR_NULL_POINTER;
  TickCounter *ticks = env_counter(env);
  cut_row_clear(cut, ticks);
  const CliqueTable *table = record ? record->cliques : nullptr;
  const int32_t cliques = clique_table_count(table);
  if (cliques <= 0 || !clique_table_has_lists(table) || !kernel->lb || !kernel->ub || !kernel->col_type) return 0;
  if (int st = cut_kernel_reserve(kernel, cliques, 0, CUT_FAMILY_GUB)) return st;
  GubWork w = gub_work_of(kernel);
  if (!kernel->gub_cache_valid) {
    // Knapsack items are structural binaries: only their entries are used.
    std::fill(w.set_of, w.set_of + kernel->ncols, kNotInKnapsack);
    std::fill(w.clique_count, w.clique_count + kernel->cap_gub, 0);
    tick_add(ticks, static_cast<uint64_t>(kernel->ncols) + kernel->cap_gub);
    kernel->gub_cache_valid = 1;
  }

  // The knapsack of the row as it is, at the strengthening level of the
  // model row it comes from.
  int32_t row = -1;
  char side = 'N';
  cut_row_origin(base, &row, &side);
  const KnapsackColumns columns{kernel->vub_link, kernel->col_type, kernel->lb, kernel->ub, kernel->ncols};
  const KnapsackRowSide relaxed{cut_row_rhs(base), cut_row_nnz(base), cut_row_indices(base), cut_row_values(base),
                                false, false};
  RowKnapsack knapsack{-1, w.item, w.weight, w.complemented, 0.0};
  const int32_t count = dom_row_knapsack_flagged(env, record, &columns, row, side == 'G' ? 'G' : 'L', &relaxed,
                                                 w.zero, &knapsack);
  if (count < 2 || count > kGubCoverMaxItems) return 0;

  build_sets(w, table, count, kernel->ncols, knapsack.capacity, ticks);
  if (w.sets == w.members) return 0;
  const double capacity = rewrite_sets(w, knapsack.capacity, ticks);
  if (!member_values(w, x)) return 0;
  const double a1 = capacity_slack(capacity);
  if (!find_cover(w, a1, ticks)) return 0;

  int32_t cover[kGubCoverMaxItems];
  double lowest[kGubCoverMaxItems + 1], reach[kGubCoverMaxItems + 1];
  const int32_t nc = lift_sets(w, capacity, a1, cover, lowest, reach, ticks);
  double violation = -(nc - 1.0);
  for (int32_t m = 0; m < w.members; ++m) violation += w.coef[m] * w.value[m];
  tick_add(ticks, static_cast<uint64_t>(w.members));
  const double t = std::fabs(tol);
  if (!(violation >= t)) return 0;

  map_back(w, nc, cut, ticks);
  double v = 0;
  if (cutgen_finish_cover(kernel, cut_row_tag(base), cut, x, t, true, &v, ticks) && efficacy) *efficacy = v;
  return 0;
}

int gub_knapsack_has_clique_pair(int32_t count, const int32_t *columns, const double *weights, double *lightest,
                                 int32_t *touched, const CliqueTable *table, double capacity, int32_t *found,
                                 TickCounter *ticks) {
  if (!found) return ZRVERR_NULL_POINTER;
  *found = 0;
  if (count > kGubCoverMaxItems || count < 2) return 0;
  if (!columns || !weights || !lightest || !touched) return ZRVERR_NULL_POINTER;
  int32_t listed = 0;
  for (int32_t k = 0; k < count && !*found; ++k) {
    const double w = weights[k];
    for (int32_t comp = 0; comp < 2 && !*found; ++comp) {
      const int32_t n = clique_table_incidence_count(table, columns[k], comp);
      const int32_t *list = clique_table_incidence_list(table, columns[k], comp);
      if (!list) continue;
      for (int32_t t = 0; t < n; ++t) {
        const int32_t c = list[t];
        if (w + lightest[c] <= capacity + kPairSlack) {
          *found = 1;
          break;
        }
        if (w < lightest[c]) {
          if (lightest[c] == kNoWeight) touched[listed++] = c;
          lightest[c] = w;
        }
      }
      if (ticks) tick_add(ticks, static_cast<uint64_t>(n));
    }
  }
  for (int32_t t = 0; t < listed; ++t) lightest[touched[t]] = kNoWeight;
  if (ticks) tick_add(ticks, static_cast<uint64_t>(count + listed));
  return 0;
}

namespace {

struct MarkContext {
  MipSolveRecord *record;
  const CliqueTable *table;
  double *lightest;
  int32_t *touched;
  TickCounter *ticks;
  int32_t marked;
};

int mark_side(void *context, int32_t row, char side, const RowKnapsack *k) {
  auto *c = static_cast<MarkContext *>(context);
  if (k->count > kGubCoverMaxItems) return 0;
  int32_t found = 0;
  if (int st = gub_knapsack_has_clique_pair(k->count, k->items, k->weights, c->lightest, c->touched, c->table,
                                            k->capacity, &found, c->ticks))
    return st;
  if (!found) return 0;
  ++c->marked;
  __atomic_fetch_or(&c->record->row_flags[row], side == 'L' ? ROW_GUB_LE : ROW_GUB_GE, __ATOMIC_RELAXED);
  return 0;
}

}  // namespace

int gub_cover_mark_rows(Environment *env, Problem *lp, MipSolveRecord *record, int32_t *count) {
  if (count) *count = 0;
  if (!record || !count) return ZRVERR_NULL_POINTER;
  const CliqueTable *table = record->cliques;
  const int32_t cliques = clique_table_count(table);
  if (cliques <= 0 || !record->row_flags || !clique_table_has_lists(table)) return 0;
  auto *lightest = static_cast<double *>(mem_alloc(sizeof(double) * static_cast<uint64_t>(cliques)));
  auto *touched = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * static_cast<uint64_t>(cliques)));
  int st = ZRVERR_NO_MEMORY;
  if (lightest && touched) {
    std::fill(lightest, lightest + cliques, kNoWeight);
    MarkContext context{record, table, lightest, touched, env_counter(env), 0};
    tick_add(context.ticks, static_cast<uint64_t>(cliques));
    st = dom_visit_row_knapsacks(env, lp, record, nullptr, mark_side, &context);
    if (!st) *count = context.marked;
  }
  mem_free(&lightest);
  mem_free(&touched);
  return st;
}
