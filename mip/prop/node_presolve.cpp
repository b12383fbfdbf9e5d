// Node presolve: the budget, the node's box, block fixing on symmetric
// patterns, the propagation from the branching change, the spreading of
// lowered upper bounds over symmetric images, the transfer of tightened
// integer bounds into the node problem and the stored boxes of the thread.
#include "mip/prop/node_presolve.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#ifdef ZARNO_CHECK_REFPOINT
#include <vector>
#endif

#include "lp/optimizer_entries.h"
#include "mip/data/bound_change_list.h"
#include "mip/data/mip_data.h"
#include "mip/data/symmetry_patterns.h"
#ifdef ZARNO_CHECK_REFPOINT
#include "mip/incumbent/incumbent.h"
#endif
#include "mip/run/control_record.h"
#include "mip/run/working_lp_bounds.h"
#include "mip/prop/bound_propagation.h"
#include "mip/prop/conflict_store.h"
#include "mip/prop/propagator_table.h"
#include "mip/run/reference_point_check.h"
#include "mip/run/propagation_view.h"
#include "mip/incumbent/root_bound_fixing.h"
#include "mip/run/scratch_pool.h"
#include "mip/run/solve_record.h"
#include "mip/run/work_statistics.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "runtime/blockpool.h"
#include "runtime/errors.h"
#include "runtime/sort.h"
#include "runtime/mt/locks.h"
#include "runtime/params.h"
#include "solution/query.h"

namespace {

constexpr double kInfinite = 1e20;
// Integer bounds of this magnitude or more are never written.
constexpr double kIntLimit = 2.1e9;
// Profiling codes around a call.
constexpr int kProfileStart = 10;
constexpr int kProfileEnd = 11;
// Hidden parameters: transfer every integer bound (and treat setting 0 as
// 1), and the budget scale.
// Counters of the shared statistics: calls, nodes found empty, binary
// bounds carried over (plus the yield charged for each empty node), other
// bounds carried over, tick units spent.
constexpr int kCalls = 0, kEmpty = 1, kBinary = 2, kOther = 4, kSpent = 6;
// Binary count charged for an infeasible node.
constexpr int64_t kInfeasibleYield = 100;
// Bounds closer than this agree when blocks are compared.
constexpr double kAgree = 1e-10;
// The symmetry mode of block fixing.
constexpr int32_t kBlockFixingMode = 5;

bool integral_type(char t) { return t != 'C' && t != 'S'; }

// The stored slot of node `number` with both arrays: 0, 1, or -1.
int32_t slot_of(const MipControl *c, int64_t number) {
  if (number < 0) return -1;
  if (c->cached_node_a == number && c->lb_a && c->ub_a) return 0;
  if (c->cached_node_b == number && c->lb_b && c->ub_b) return 1;
  return -1;
}

// Scratch arrays of one call, given back on every way out.
struct Scratch {
  MipControl *c;
  int32_t n;
  double *lb = nullptr, *ub = nullptr, *node_lb = nullptr, *node_ub = nullptr;
  int32_t *lower_changed = nullptr, *upper_changed = nullptr;
  ~Scratch() {
    for (double **a : {&lb, &ub, &node_lb, &node_ub}) {
      if (*a) mip_scratch_put_dbl(c, a, n);
      mem_free(a);
    }
    if (lower_changed) mip_scratch_put_int(c, &lower_changed, n);
    mem_free(&lower_changed);
    if (upper_changed) mip_scratch_put_int2(c, &upper_changed, n);
    mem_free(&upper_changed);
  }
};

// Reads, rounds and intersects the bounds of columns begin..end.
int read_box(Environment *env, MipSolveRecord *solve, Problem *lp, MipControl *control, const char *ctype,
             int64_t parent, double *lower, double *upper, int32_t begin, int32_t end, int32_t *from_stored) {
  if (from_stored) *from_stored = 0;
  if (end < begin) return 0;
  if (lower)
    if (int st = query_get_lb(env, lp, lower, begin, end)) return st;
  if (upper)
    if (int st = query_get_ub(env, lp, upper, begin, end)) return st;
  const int32_t count = end - begin + 1;
  TickCounter *ticks = env_counter(env);
  if (ctype) prop_round_integer_bounds(count, ctype + begin, lower, upper, ticks, kParamEpint.get(env));
  const int32_t slot = control ? slot_of(control, parent) : -1;
  const double *ref_lb = nullptr, *ref_ub = nullptr;
  bool locked = false;
  if (slot == 0) {
    ref_lb = control->lb_a;
    ref_ub = control->ub_a;
  } else if (slot == 1) {
    ref_lb = control->lb_b;
    ref_ub = control->ub_b;
  } else if (solve && solve->glob_lb && solve->glob_ub) {
    // Other threads may tighten the global bounds meanwhile.
    if (int st = lock_rw_read(env, &solve->lock)) return st;
    locked = true;
    ref_lb = solve->glob_lb;
    ref_ub = solve->glob_ub;
  }
  if (ref_lb) {
    for (int32_t k = 0; k < count; ++k) {
      if (lower) lower[k] = std::max(lower[k], ref_lb[begin + k]);
      if (upper) upper[k] = std::min(upper[k], ref_ub[begin + k]);
    }
    tick_add(ticks, static_cast<uint64_t>(count));
  }
  if (locked) lock_rw_unlock(&solve->lock);
  if (from_stored) *from_stored = slot >= 0 ? 1 : 0;
  return 0;
}

// The automatic budget: *run 0 when propagation is not worth its cost here,
// *budget the tick budget of the call.
int automatic_budget(Environment *env, MipSolveRecord *solve, const NodePresolveNode *node, const char *ctype,
                     char dir, int32_t *run, int64_t *budget) {
  const int32_t j = node->branch_col;
  if (ctype[j] == 'B' && std::fabs(node->bound - node->parent_bound) > 1e-6 && solve->rtbound) {
    // The child's bound is the root reduced-cost bound of its branching:
    // such nodes are propagated whatever the budget.
    const double rt = dir == 'U'   ? mipdata_rtbound_get(solve->rtbound, j, 1)
                      : dir == 'D' ? mipdata_rtbound_get(solve->rtbound, j, 0)
                                   : node->bound;
    if (std::fabs(node->bound - rt) <= 1e-10) return 0;
  }
  int64_t c[WORK_STATS_COUNT] = {};
  if (solve->work_stats[1])
    if (int st = stats_read_shared(env, solve->work_stats[1], c)) return st;
  const double yield = (0.5 * static_cast<double>(c[kBinary]) + 100.0 + 0.1 * static_cast<double>(c[kOther])) /
                       (static_cast<double>(c[kCalls]) + 100.0);
  const double scale = kParamNodePresolveBudgetScale.get(env);
  // Other workers add to it under the solve record's lock.
  const double lp_units = static_cast<double>(__atomic_load_n(&solve->nodelp_ticks, __ATOMIC_RELAXED));
  const double raw = std::trunc(scale * 0.05 * lp_units * std::min(5.0, yield)) + 1e8;
  const int64_t B = raw < 4e18 ? static_cast<int64_t>(raw) : static_cast<int64_t>(4e18);
  if (c[kSpent] >= B) {
    *budget = 1;
    *run = 0;
  } else {
    *budget = B - c[kSpent];
    if (*budget < 10000000) *run = 0;
  }
  if (c[kCalls] > 0) {
    const int64_t average = c[kSpent] / (c[kCalls] + 1);
    if (2 * average > *budget) *run = 0;
  }
  return 0;
}

// Stores the propagated box as node `number`'s, for its children.
void store_box(MipControl *c, int64_t number, int64_t parent, int32_t replace, const double *lb, const double *ub,
               int32_t n) {
  int32_t slot = 0;
  if (c->cached_node_a == -1) slot = 0;
  else if (c->cached_node_b == -1) slot = 1;
  else if (c->cached_node_a == parent) slot = replace ? 0 : 1;
  else if (c->cached_node_b == parent) slot = replace ? 1 : 0;
  double **lo = slot == 0 ? &c->lb_a : &c->lb_b;
  double **up = slot == 0 ? &c->ub_a : &c->ub_b;
  int64_t *key = slot == 0 ? &c->cached_node_a : &c->cached_node_b;
  *key = -1;
  if (!*lo) *lo = mip_scratch_get_dbl(c, n);
  if (!*up) *up = mip_scratch_get_dbl(c, n);
  if (!*lo || !*up) return;
  std::memcpy(*lo, lb, sizeof(double) * static_cast<size_t>(n));
  std::memcpy(*up, ub, sizeof(double) * static_cast<size_t>(n));
  *key = number;
}

// The problem's current pattern set when it holds patterns over at most the
// n columns of the node's arrays, else none.
const SymmPatternSet *pattern_set(const MipData *mip, int32_t n) {
  const SymmPatternSet *set = mip ? mip->symmetry_view : nullptr;
  return symm_has_symmetry(set) && set->column_count <= n ? set : nullptr;
}

// The blocks of one pattern in classes of equal lower bounds at every
// position: order lists the blocks class by class, head[i] is 1 where a
// class starts. Refined position by position: where the blocks disagree,
// every class is sorted by the position's lower bound and split where a
// value leaves the first of its run by more than the tolerance. Returns
// false when every block ends alone in its class.
bool block_classes(const SymmPatternSet *set, int32_t pat, const double *lb, int32_t *order, uint8_t *head,
                   double *key, TickCounter *ticks) {
  const int32_t k = set->block_count[pat], m = set->block_size[pat];
  const int32_t *cols = set->slots + set->pattern_start[pat];
  for (int32_t b = 0; b < k; ++b) order[b] = b, head[b] = b == 0;
  int32_t classes = 1;
  for (int32_t p = 0; p < m && classes < k; ++p) {
    const double first = lb[cols[p]];
    bool agree = true;
    for (int32_t b = 1; b < k && agree; ++b) agree = std::fabs(lb[cols[int64_t{b} * m + p]] - first) <= kAgree;
    tick_add(ticks, static_cast<uint64_t>(k));
    if (agree) continue;
    for (int32_t a = 0; a < k;) {
      int32_t e = a + 1;
      while (e < k && !head[e]) ++e;
      if (e - a > 1) {
        for (int32_t i = a; i < e; ++i) key[i] = lb[cols[int64_t{order[i]} * m + p]];
        sort_dbl_int_asc(e - a, key + a, order + a, ticks);
        double run = key[a];
        for (int32_t i = a + 1; i < e; ++i)
          if (key[i] - run > kAgree) {
            head[i] = 1;
            run = key[i];
            ++classes;
          }
      }
      a = e;
    }
  }
  return classes < k;
}

// Block fixing on the symmetric patterns (symmetry mode 5): within each
// class of blocks with equal lower bounds, every integer position takes the
// smallest upper bound any block of the class has there, rounded down.
// Repeated while patterns overlap and a pass lowered a bound. *fixed counts
// the lowered bounds; 0 or ZRVERR_NO_MEMORY.
int fix_blocks(Environment *env, const SymmPatternSet *set, const char *ctype, const double *lb, double *ub,
               int32_t *upper_changed, int64_t *fixed) {
  TickCounter *ticks = env_counter(env);
  BlockCacheArrays a(env ? env->block_cache : nullptr);
  const int32_t K = set->max_blocks;
  int32_t *order = a.take<int32_t>(K);
  uint8_t *head = a.take<uint8_t>(K);
  double *key = a.take<double>(K);
  if (!order || !head || !key) return ZRVERR_NO_MEMORY;
  int64_t pass = 0;
  do {
    pass = 0;
    for (int32_t pat = 0; pat < set->pattern_count; ++pat) {
      if (!block_classes(set, pat, lb, order, head, key, ticks)) continue;
      const int32_t k = set->block_count[pat], m = set->block_size[pat];
      const int32_t *cols = set->slots + set->pattern_start[pat];
      for (int32_t p = 0; p < m; ++p) {
        if (ctype[cols[p]] == 'C') continue;
        for (int32_t c = 0; c < k;) {
          int32_t e = c + 1;
          while (e < k && !head[e]) ++e;
          double least = kInfinite;
          for (int32_t i = c; i < e; ++i) least = std::min(least, ub[cols[int64_t{order[i]} * m + p]]);
          for (int32_t i = c; e - c > 1 && i < e; ++i) {
            const int32_t j = cols[int64_t{order[i]} * m + p];
            if (ub[j] > least + kAgree) {
              ub[j] = std::floor(least + kAgree);
              upper_changed[j] = 1;
              ++pass;
            }
          }
          c = e;
        }
        tick_add(ticks, 2 * static_cast<uint64_t>(k));
      }
    }
    *fixed += pass;
  } while (set->overlap == 1 && pass > 0);
  return 0;
}

// Every column whose upper bound was lowered passes it on to its images:
// the columns at its position in blocks whose exchange with its block maps
// the node's box as it was before this presolve (entry_lb, entry_ub) onto
// itself. The lowering is implied by the node's rows, so by symmetry it holds
// for the images too; an image takes the smaller of its bound and the
// column's and is marked. The column itself keeps its own bound: an image's
// smaller bound says nothing about it. 0, ZRVERR_NO_MEMORY, or the status of the
// collection.
int spread_upper_bounds(Environment *env, const SymmPatternSet *set, int32_t n, const double *entry_lb,
                        const double *entry_ub, double *ub, int32_t *upper_changed) {
  // Columns beyond the set's have no images.
  const int32_t reach = set->column_count;
  int32_t count = 0;
  for (int32_t j = 0; j < reach; ++j) count += upper_changed[j] ? 1 : 0;
  if (count == 0) return 0;
  BlockCacheArrays a(env ? env->block_cache : nullptr);
  int32_t *listed = a.take<int32_t>(count);
  int32_t *images = a.take<int32_t>(n);
  int64_t *ends = a.take<int64_t>(count);
  if (!listed || !images || !ends) return ZRVERR_NO_MEMORY;
  count = 0;
  for (int32_t j = 0; j < reach; ++j)
    if (upper_changed[j]) listed[count++] = j;
  TickCounter *ticks = env_counter(env);
  tick_add(ticks, static_cast<uint64_t>(n));
  if (int st = symm_collect_orbits(env, set, entry_lb, entry_ub, nullptr, nullptr, count, listed, images, ends, nullptr,
                                   ticks))
    return st;
  int64_t from = 0;
  for (int32_t i = 0; i < count; ++i) {
    const double bound = ub[listed[i]];
    for (int64_t p = from; p < ends[i]; ++p) {
      const int32_t d = images[p];
      if (ub[d] > bound) {
        ub[d] = bound;
        upper_changed[d] = 1;
      }
    }
    from = ends[i];
  }
  return 0;
}

int presolve_node(Environment *env, const MipData *mip, MipSolveRecord *solve, Problem *mip_lp, Problem *node_lp,
                  const NodePresolveNode *node, MipControl *control, int32_t replace, int64_t *moved,
                  int32_t *infeasible) {
  TickCounter *ticks = env_counter(env);
  const uint64_t start = ticks->count;
  // A node number met twice, or a node numbered like its parent (the search
  // numbers every node afresh, so neither should happen; kept as a guard):
  // the box stored under the number may be another node's, so it is dropped
  // and this node stores none; children then start from the global bounds.
  const int64_t number = control->node_id;
  const bool reused = number == control->presolve_seen_node || number == node->parent_number;
  control->presolve_seen_node = number;
  if (reused) {
    if (control->cached_node_a == number) control->cached_node_a = -1;
    if (control->cached_node_b == number) control->cached_node_b = -1;
  }

  int32_t setting = kParamPreslvnd.get(env);
  const int32_t transfer_all = kParamIntegerFixingGate.get(env);
  if (setting == 0 && transfer_all == 1) setting = 1;
  const char dir = static_cast<char>(std::toupper(static_cast<unsigned char>(node->branch_dir)));
  if (setting == -1 || dir == 'N' || node->branch_col < 0) return 0;
  if (!lp_is_valid(mip_lp) || !lp_is_valid(node_lp) || !mipdata_slot_view<const int64_t>(solve, MIP_SLOT_ROW_BEGINS))
    return 0;
  const LpData *d = mip_lp->data;
  const int32_t n = d->ncols;
  // The row copy must describe the problem propagated here.
  if (solve->rw_rows != d->nrows || solve->rw_cols != n || node_lp->data->ncols < n || node->branch_col >= n)
    return 0;
  const char *ctype = d->ctype;
  if (!ctype || n <= 0) return 0;

  int32_t run = 1;
  int64_t budget = 0;
  if (setting == 0)
    if (int st = automatic_budget(env, solve, node, ctype, dir, &run, &budget)) return st;
  // Block fixing on symmetric patterns works whatever the budget says, and
  // so do the stored clauses while the thread's store watches any: without
  // the budget for rows they propagate alone.
  const SymmPatternSet *patterns = pattern_set(mip, n);
  const bool block_fixing = patterns && control->symmetry_mode == kBlockFixingMode;
  const bool clauses = solve->conflicts && control->conflicts && conflict_store_watched_count(control->conflicts) > 0;
  if (!run && !block_fixing && !clauses) return 0;

  // Columns the engine starts from.
  int32_t single = node->branch_col;
  char letter = dir;
  const int32_t *cols = &single;
  const char *dirs = &letter;
  int32_t count = 1;
  if (dir == 'L' || dir == 'R') {
    // Sides of a special ordered set: its members, as columns fixed at 0.
    // Special rows of a column are not built, so a side without a set has
    // nothing to start from.
    const SosStore *sos = d->sos;
    if (node->branch_set < 0 || !sos || node->branch_set >= sos->count) return 0;
    const int64_t b = sos->begins[node->branch_set], e = sos->begins[node->branch_set + 1];
    cols = sos->members + b;
    count = static_cast<int32_t>(e - b);
    dirs = nullptr;
  } else if (dir != 'U' && dir != 'D') {
    return 0;
  }

  Scratch s{control, n};
  s.lb = mip_scratch_get_dbl(control, n);
  s.ub = mip_scratch_get_dbl(control, n);
  s.node_lb = mip_scratch_get_dbl(control, n);
  s.node_ub = mip_scratch_get_dbl(control, n);
  s.lower_changed = mip_scratch_get_int(control, n);
  s.upper_changed = mip_scratch_get_int2(control, n);
  if (!s.lb || !s.ub || !s.node_lb || !s.node_ub || !s.lower_changed || !s.upper_changed) return ZRVERR_NO_MEMORY;
  int32_t from_stored = 0;
  if (int st = read_box(env, solve, node_lp, control, ctype, node->parent_number, s.lb, s.ub, 0, n - 1, &from_stored))
    return st;
  std::memset(s.lower_changed, 0, sizeof(int32_t) * static_cast<size_t>(n));
  std::memset(s.upper_changed, 0, sizeof(int32_t) * static_cast<size_t>(n));
  tick_add(ticks, static_cast<uint64_t>(n));

  int64_t block_fixed = 0;
  if (block_fixing)
    if (int st = fix_blocks(env, patterns, ctype, s.lb, s.ub, s.upper_changed, &block_fixed)) return st;

  // Spreading lowered upper bounds over symmetric images compares blocks on
  // the box before propagation moves it.
  const int32_t symmetry = control->symmetry_setting;
  const bool spread = patterns && !block_fixing && (symmetry == -1 || symmetry > 2);
  BlockCacheArrays entry(spread && env ? env->block_cache : nullptr);
  double *entry_lb = spread ? entry.take<double>(n) : nullptr;
  double *entry_ub = spread ? entry.take<double>(n) : nullptr;
  if (spread) {
    if (!entry_lb || !entry_ub) return ZRVERR_NO_MEMORY;
    std::memcpy(entry_lb, s.lb, sizeof(double) * static_cast<size_t>(n));
    std::memcpy(entry_ub, s.ub, sizeof(double) * static_cast<size_t>(n));
    tick_add(ticks, 2 * static_cast<uint64_t>(n));
  }

  int bad = 0;
  int64_t tightened = 0;
  if (run || clauses) {
    const int32_t type = !run ? PROP_CLAUSES_ONLY : from_stored ? PROP_FROM_LIST : PROP_FROM_CHANGES;
    PropWork w;
    mipdata_propagator_init(&w, mip_lp, solve, control, s.lb, s.ub, d->sense);
#ifdef ZARNO_CHECK_REFPOINT
    const double *ref = lp_is_scaled(mip_lp) ? nullptr : refpoint_get(n);
    std::vector<double> ref_lb, ref_ub;
    if (ref) {
      ref_lb.assign(s.lb, s.lb + n);
      ref_ub.assign(s.ub, s.ub + n);
    }
#endif
    PropagatorCall call{env, solve, control, &w,
                        PropCallArgs{type, 1, 0, 1, budget, cols, dirs, count, s.lower_changed, s.upper_changed},
                        nullptr};
    bad = mip_propagate_node(&call);
    tightened = call.tightened;
#ifdef ZARNO_CHECK_REFPOINT
    if (ref) {
      double value = w.obj_offset;
      for (int32_t k = 0; w.obj_cols && k < w.obj_nnz; ++k) value += w.obj_values[k] * ref[w.obj_cols[k]];
      const double cutoff = solve->incumbent ? incumbent_get_cutoff(env, solve->incumbent) : 1e75;
      const RefpointCheck check{number, n, ctype, ref_lb.data(), ref_ub.data(), s.lb, s.ub, bad, value, cutoff};
      refpoint_check(ref, &check);
    }
#endif
  }
  int64_t binary = 0, other = 0;
  if (!bad && (tightened > 0 || block_fixed > 0)) {
    // Lowered upper bounds carry over to the symmetric images of their
    // columns (not with block fixing, which already did so by classes).
    if (spread)
      if (int st = spread_upper_bounds(env, patterns, n, entry_lb, entry_ub, s.ub, s.upper_changed)) return st;
    // Transfer: integer bounds tighter than the node problem's by more than
    // the integrality tolerance; continuous bounds never.
    if (int st = query_get_lb(env, node_lp, s.node_lb, 0, n - 1)) return st;
    if (int st = query_get_ub(env, node_lp, s.node_ub, 0, n - 1)) return st;
    const double epint = kParamEpint.get(env);
    for (int32_t j = 0; j < n; ++j) {
      const bool marked = s.lower_changed[j] || s.upper_changed[j];
      const bool look_lower = transfer_all == 1 || s.lower_changed[j];
      const bool look_upper = transfer_all == 1 || s.upper_changed[j];
      s.lower_changed[j] = s.upper_changed[j] = 0;
      const double old_lb = s.node_lb[j], old_ub = s.node_ub[j];
      s.node_lb[j] = -kInfinite;
      s.node_ub[j] = kInfinite;
      if (!integral_type(ctype[j]) || (!marked && transfer_all != 1)) continue;
      int64_t &counter = ctype[j] == 'B' ? binary : other;
      const double lo = std::trunc(s.lb[j]), up = std::trunc(s.ub[j]);
      if (look_lower && std::fabs(lo) < kIntLimit && lo > old_lb + epint) {
        mipdata_set_col_lb(env, node_lp, j, static_cast<int32_t>(lo));
        s.node_lb[j] = lo;
        ++counter;
      }
      if (look_upper && std::fabs(up) < kIntLimit && up < old_ub - epint) {
        mipdata_set_col_ub(env, node_lp, j, static_cast<int32_t>(up));
        s.node_ub[j] = up;
        ++counter;
      }
    }
    tick_add(ticks, static_cast<uint64_t>(n));
    *moved = binary + other;
    if (*moved > 0 && control->node_changes)
      if (int st = mipdata_bdlist_merge_bounds(control->node_changes, s.node_lb, s.node_ub, ctype, n, ticks))
        return st;
  }
  if (!bad && !reused) store_box(control, number, node->parent_number, replace, s.lb, s.ub, n);
  *infeasible = bad ? 1 : 0;

  // Only a call that propagated rows counts.
  if (!run) return 0;
  if (SharedWorkStats *stats = solve->work_stats[1]) {
    int64_t delta[WORK_STATS_COUNT] = {};
    delta[kCalls] = 1;
    delta[kEmpty] = bad ? 1 : 0;
    delta[kBinary] = bad ? kInfeasibleYield : binary;
    delta[kOther] = bad ? 0 : other;
    delta[kSpent] = static_cast<int64_t>(ticks->count - start);
    if (int st = stats_add_shared(env, stats, delta)) return st;
  }
  control->last_propagated_node = number;
  return 0;
}

}  // namespace

void prop_round_integer_bounds(int32_t count, const char *ctype, double *lower, double *upper, TickCounter *ticks,
                               double tol) {
  for (int32_t k = 0; k < count; ++k) {
    const char t = ctype[k];
    if (!integral_type(t)) continue;
    if (lower) {
      if (lower[k] > -kInfinite) lower[k] = std::ceil(lower[k] - tol);
      if (t == 'B') lower[k] = std::max(lower[k], 0.0);
    }
    if (upper) {
      if (upper[k] < kInfinite) upper[k] = std::floor(upper[k] + tol);
      if (t == 'B') upper[k] = std::min(upper[k], 1.0);
    }
  }
  if (ticks) tick_add(ticks, static_cast<uint64_t>(count > 0 ? count : 0));
}

int prop_get_node_bounds(Environment *env, MipSolveRecord *solve, Problem *lp, MipControl *control,
                         const char *ctype, int64_t parent, double *lower, double *upper, int32_t begin, int32_t end,
                         int32_t *from_stored) {
  return read_box(env, solve, lp, control, ctype, parent, lower, upper, begin, end, from_stored);
}

int prop_node_presolve_totals(Environment *env, MipSolveRecord *solve, int64_t *calls, int64_t *transferred,
                              int64_t *empty) {
  int64_t c[WORK_STATS_COUNT] = {};
  if (solve && solve->work_stats[1])
    if (int st = stats_read_shared(env, solve->work_stats[1], c)) return st;
  if (calls) *calls = c[kCalls];
  if (transferred) *transferred = c[kBinary] - kInfeasibleYield * c[kEmpty] + c[kOther];
  if (empty) *empty = c[kEmpty];
  return 0;
}

void prop_node_cache_reset(MipControl *control) {
  if (!control) return;
  control->cached_node_a = control->cached_node_b = -1;
  control->presolve_seen_node = -1;
}

int prop_node_presolve(Environment *env, MipData *mip, MipSolveRecord *solve, Problem *mip_lp, Problem *node_lp,
                       const NodePresolveNode *node, MipControl *control, int32_t replace, int64_t *transferred,
                       int32_t *infeasible) {
  int64_t moved = 0;
  int32_t empty = 0;
  int st = 0;
  if (solve && mip_lp && node_lp && node && control) {
    entry_profile_note(env, kProfileStart);
    st = presolve_node(env, mip, solve, mip_lp, node_lp, node, control, replace, &moved, &empty);
    entry_profile_note(env, kProfileEnd);
  }
  if (transferred) *transferred = st ? 0 : moved;
  if (infeasible) *infeasible = st ? 0 : empty;
  return st;
}
