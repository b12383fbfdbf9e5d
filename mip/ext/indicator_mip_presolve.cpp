// Indicator entries inside presolve (see indicator_mip_presolve.h).
#include "mip/ext/indicator_mip_presolve.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "mip/ext/indicator_table.h"
#include "model/problem.h"
#include "presolve/postsolve/postsolve_records.h"
#include "presolve/reductions/multi_line_reductions.h"
#include "presolve/working/column_lattice.h"
#include "presolve/working/working_problem_utilities.h"
#include "runtime/nameset.h"
#include "runtime/param_access.h"

namespace {

// Absolute slack for comparing bounds and right-hand sides. A column whose range is below it
// counts as fixed, and a condition met to within it counts as met.
constexpr double kTiny = 1e-10;
// A p2096 value above this makes ind_from_bigm_rows return before it looks at a row.
constexpr double kOffThreshold = 5e74;

// Borrowed pointer that may be null: the presolve data owns the table, and ind_presolve_release,
// ind_presolve_load and ind_from_bigm_rows are where it is freed or replaced.
IndicatorData *table_of(const PresolveData *pd) { return static_cast<IndicatorData *>(pd->ind_data); }

// A column on the work lists (nothing while none are kept).
void touch(PresolveData *pd, int32_t col, TickCounter *ticks) {
  // The range test lets callers pass an entry's binary column unchecked, since it is negative for
  // an entry that has none.
  if (pd->wl_mode != 0 && col >= 0 && col < pd->col_count) presolve_mark_changed(pd, col, 1, 0, ticks);
}

// The entry keeps its slot and only its state changes, so indices held in the incidence lists and
// in running loops stay valid. Both passes skip dropped entries first, so an entry is counted
// once.
void drop(PresolveData *pd, IndicatorData *t, int32_t k) {
  t->state[k] = IND_STATE_DROPPED;
  pd->other_count_1++;
}

int infeasible(Environment *env, const PresolveData *pd) {
  if (env && kParamPresolveDisplay.get(env) != 0 && !pd->quiet)
    msg_printf(env->chan_results, "Infeasible indicator constraint\n");
  return ZRVERR_PRESOLVE_INFEASIBLE;
}

// Bounds of an entry's binary column; an entry without one behaves as if its
// binary were fixed at 0.
double binary_lower(const PresolveData *pd, int32_t z) { return z < 0 ? 0.0 : pd->col_lb[z]; }
// With both bounds at 0, an entry without a binary that is active on zero becomes unconditional,
// and one that is active on one is dropped.
double binary_upper(const PresolveData *pd, int32_t z) { return z < 0 ? 0.0 : pd->col_ub[z]; }

// A removed column counts as fixed even if its stored bounds still differ.
bool removed_or_fixed(const PresolveData *pd, int32_t s) {
  return pd->col_active[s] < 0 || pd->col_ub[s] - pd->col_lb[s] < kTiny;
}

// Fixes the binary column z at v (0 or 1) and removes it. A value its bounds
// exclude proves the problem infeasible.
int fix_binary(Environment *env, PresolveData *pd, int32_t z, double v) {
  // Without a binary there is nothing left that could switch the violated condition off.
  if (z < 0) return infeasible(env, pd);
  const double lb = pd->col_lb[z], ub = pd->col_ub[z];
  const double tol = std::max(pd->int_tol, kTiny);
  if (v < lb - tol || v > ub + tol) return infeasible(env, pd);
  // A column already removed is accepted once the bound test above has passed; fixing it a second
  // time would repeat the removal.
  if (pd->col_active[z] < 0) return 0;
  // The column goes to the bound nearest v, not to v itself, so a bound slightly off 0 or 1 is
  // used exactly as stored. With bounds 0 and 1 and v = 1, which is 1 and at is 1.
  const int which = std::fabs(v - lb) <= std::fabs(v - ub) ? 0 : 1;
  const double at = which ? ub : lb;
  int st = presolve_fix_column(pd, z, at);
  if (!st) st = presolve_fix_column_at_bound(env, pd, z, which);
  if (st) return st;
  pd->col_lb[z] = pd->col_ub[z] = at;
  return 0;
}

// The condition of entry k holds whatever the target's value within its bounds.
bool implied_by_bounds(const PresolveData *pd, const IndicatorData *t, int32_t k) {
  // Equality needs both bounds at rhs, so it is implied only when the target is fixed there. An
  // 'L' condition needs the upper bound alone: an upper bound of 4 implies s <= 5.
  const int32_t s = t->target_col[k];
  const double rhs = t->rhs[k];
  const bool upper_ok = pd->col_ub[s] <= rhs + kTiny, lower_ok = pd->col_lb[s] >= rhs - kTiny;
  switch (t->sense[k]) {
    case 'L': return upper_ok;
    case 'G': return lower_ok;
    default: return upper_ok && lower_ok;
  }
}

// One pass over the entries: fixed binaries, redundant and violated entries,
// unconditional entries made bounds of their target.
int single_pass(Environment *env, PresolveData *pd, IndicatorData *t, TickCounter *ticks) {
  // Violation is judged with the feasibility tolerance and redundancy with the much finer kTiny. A
  // condition between the two is neither dropped nor treated as violated by these tests.
  const double ftol = pd->feas_tol;
  for (int32_t k = 0; k < t->count; ++k) {
    if (t->state[k] == IND_STATE_DROPPED) continue;
    const int32_t z = t->binary_col[k], s = t->target_col[k];
    // Lock bits are cleared for the columns of live entries and set again by ind_mark_column_locks
    // after both passes in ind_mip_presolve. Entries dropped in between therefore leave no lock of
    // their own behind.
    if (pd->col_keep) {
      pd->col_keep[s] &= ~IND_LOCK_ALL;
      if (z >= 0) pd->col_keep[z] &= ~IND_LOCK_ALL;
    }
    if (t->state[k] != IND_STATE_ALWAYS_ACTIVE) {
      const double zl = binary_lower(pd, z), zu = binary_upper(pd, z);
      // A binary fixed at 1 gives at_one, one fixed at 0 or absent gives at_zero. With neither,
      // the condition stays open and its state is unchanged.
      const bool at_one = zu > 0 && zl >= 1, at_zero = zu <= 0;
      if (at_one || at_zero) {
        // True when the fixed value is the activating one: active on one with the binary at 1, or
        // active on zero with it at 0. In the two mixed cases the condition can never apply, so
        // the entry goes.
        if ((t->state[k] == IND_STATE_ACTIVE_ON_ONE) == at_one) {
          t->state[k] = IND_STATE_ALWAYS_ACTIVE;
        } else {
          drop(pd, t, k);
          touch(pd, s, ticks);
          continue;
        }
      }
    }
    const double lo = pd->col_lb[s], up = pd->col_ub[s], rhs = t->rhs[k];
    bool violated;
    if (t->sense[k] == 'L' || t->sense[k] == 'G') {
      const bool leq = t->sense[k] == 'L';
      // The bounds already imply the inequality, whether or not it is active. For s <= 5 with an
      // upper bound of 5, the binary no longer matters through this entry, so both columns are
      // touched.
      if (leq ? up < rhs + kTiny : lo > rhs - kTiny) {
        drop(pd, t, k);
        touch(pd, s, ticks);
        touch(pd, z, ticks);
        continue;
      }
      // No value of the target can meet the condition: s <= 5 with a lower bound of 6 is violated
      // for every point within the bounds.
      violated = leq ? lo > rhs + ftol : up < rhs - ftol;
    } else {
      violated = up < rhs - ftol || lo > rhs + ftol;
    }
    if (violated) {
      // An unconditional entry has no binary value to escape to. Otherwise the binary is fixed at
      // the value that switches the condition off: 0 for active on one, 1 for active on zero.
      if (t->state[k] == IND_STATE_ALWAYS_ACTIVE) return infeasible(env, pd);
      if (int st = fix_binary(env, pd, z, t->state[k] == IND_STATE_ACTIVE_ON_ZERO ? 1.0 : 0.0)) return st;
      drop(pd, t, k);
      touch(pd, s, ticks);
      continue;
    }
    // The violation test has passed, so a fixed target meets the condition within the tolerance
    // and the entry has nothing more to say.
    if (removed_or_fixed(pd, s)) {
      drop(pd, t, k);
      touch(pd, z, ticks);
      continue;
    }
    // Only unconditional entries may tighten the target. A condition still depending on its binary
    // would cut off points where it is inactive.
    if (t->state[k] != IND_STATE_ALWAYS_ACTIVE) continue;
    // Unconditional: the condition becomes a bound of the target (never
    // crossing the other bound, which lies within ftol of rhs here).
    const char sense = t->sense[k];
    if ((sense == 'L' || sense == 'E') && rhs < PRE_INF && rhs < pd->col_ub[s])
      if (int st = presolve_change_column_bound(pd, s, 'U', ticks, std::max(rhs, pd->col_lb[s]))) return st;
    if ((sense == 'G' || sense == 'E') && rhs > -PRE_INF && rhs > pd->col_lb[s])
      if (int st = presolve_change_column_bound(pd, s, 'L', ticks, std::min(rhs, pd->col_ub[s]))) return st;
    // Tested again on the new bounds instead of dropping outright. With 'E', rhs 5 and bounds 0 to
    // 10, both bounds become 5 and the entry goes. If the clamp kept a bound more than kTiny away
    // from rhs, the entry stays and fixing_loop deals with the fixed target.
    if (implied_by_bounds(pd, t, k)) {
      drop(pd, t, k);
      touch(pd, z, ticks);
    }
  }
  tick_add(ticks, static_cast<uint64_t>(t->count) + 1);
  return 0;
}

// The fixing loop: passes until one fixes no column.
int fixing_loop(Environment *env, PresolveData *pd, IndicatorData *t, TickCounter *ticks) {
  const double ftol = pd->feas_tol, itol = pd->int_tol;
  // Fixing one binary can decide entries visited earlier in the same pass, as their binary or as
  // their target, so a pass that fixes something is followed by another. The loop ends because
  // each fixing also retires an entry, at once or in the next pass.
  for (;;) {
    bool fixed = false;
    for (int32_t k = 0; k < t->count; ++k) {
      if (t->state[k] == IND_STATE_DROPPED) continue;
      const int32_t z = t->binary_col[k], s = t->target_col[k];
      const int32_t state = t->state[k];
      const double zl = binary_lower(pd, z), zu = binary_upper(pd, z);
      if (state != IND_STATE_ALWAYS_ACTIVE) {
        // Same decision as in single_pass, repeated because fixings made in this loop change the
        // binaries' bounds.
        if ((zu <= 0 && state == IND_STATE_ACTIVE_ON_ONE) || (zl >= 1 && state == IND_STATE_ACTIVE_ON_ZERO)) {
          drop(pd, t, k);
          touch(pd, s, ticks);
          continue;
        }
        if ((zu <= 0 && state == IND_STATE_ACTIVE_ON_ZERO) || (zl >= 1 && state == IND_STATE_ACTIVE_ON_ONE))
          t->state[k] = IND_STATE_ALWAYS_ACTIVE;
      }
      const double rhs = t->rhs[k];
      const char sense = t->sense[k];
      // A fixed target settles the condition for good. If it fails, the binary must take the
      // inactive value; if it holds, the entry is redundant. Either way the entry is dropped
      // below. For example, s fixed at 4 with s <= 3 active on one forces the binary to 0.
      if (removed_or_fixed(pd, s)) {
        const double lo = pd->col_lb[s], up = pd->col_ub[s];
        bool violated = false;
        if (sense == 'L' || sense == 'E') violated = rhs + ftol < lo || (sense == 'E' && rhs - ftol > up);
        else if (sense == 'G') violated = rhs - ftol > up;
        if (violated) {
          if (t->state[k] == IND_STATE_ALWAYS_ACTIVE) return infeasible(env, pd);
          if (t->state[k] == IND_STATE_ACTIVE_ON_ONE) {
            // The binary cannot reach 0 when its lower bound exceeds the integrality tolerance, so
            // the violated condition cannot be switched off.
            if (zl > itol) return infeasible(env, pd);
            if (int st = fix_binary(env, pd, z, 0.0)) return st;
          } else {
            if (zu < 1 - itol) return infeasible(env, pd);
            if (int st = fix_binary(env, pd, z, 1.0)) return st;
          }
          fixed = true;
        }
        drop(pd, t, k);
        touch(pd, z, ticks);
        continue;
      }
      // An unconditional entry with an open target is kept here: turning it into bounds is the
      // work of single_pass.
      if (s != z || t->state[k] == IND_STATE_ALWAYS_ACTIVE) continue;
      // The target is the binary itself: the condition either forces the
      // inactive value or always holds.
      double lo = pd->col_lb[s], up = pd->col_ub[s];
      // lo and up are local and describe which binary values meet the condition; the column's own
      // bounds are not touched. An 'E' condition with rhs 0.5 gives up = 0 and lo = 1, which
      // cross, so neither value meets it.
      if ((sense == 'L' || sense == 'E') && rhs < 1 - ftol) up = 0;
      if ((sense == 'G' || sense == 'E') && rhs > ftol) lo = 1;
      const bool one = t->state[k] == IND_STATE_ACTIVE_ON_ONE;
      // For z <= 0 active on one, up is 0, so z = 1 would break its own condition and z is fixed
      // at 0. For z <= 0 active on zero, the condition holds whenever it is active, so the entry
      // is dropped.
      if (up < lo || (up - lo < 1 - 2 * ftol && ((one && up < 1 - ftol) || (!one && lo > ftol)))) {
        if (int st = fix_binary(env, pd, z, one ? 0.0 : 1.0)) return st;
        // The entry is not dropped here. The pass this flag triggers finds the binary at its
        // inactive value and drops it then.
        fixed = true;
      } else {
        drop(pd, t, k);
        touch(pd, z, ticks);
      }
    }
    tick_add(ticks, static_cast<uint64_t>(t->count) + 1);
    if (!fixed) return 0;
  }
}

// Both lists are rebuilt together, since a change of an entry's binary, target or state affects
// either. The callers pass the column capacity, not the current count.
int rebuild_lists(IndicatorData *t, int32_t columns, TickCounter *ticks) {
  int st = ind_build_by_binary(t, columns, 1, ticks);
  if (!st) st = ind_build_by_target(t, columns, 1, ticks);
  return st;
}

// The array starts zeroed, so no column is locked. At least one element is requested, so that a
// null result means memory ran out.
int ensure_col_keep(PresolveData *pd) {
  if (pd->col_keep) return 0;
  const int32_t n = std::max(pd->col_capacity, pd->col_count);
  pd->col_keep = static_cast<int32_t *>(mem_calloc(static_cast<uint64_t>(n > 0 ? n : 1), sizeof(int32_t)));
  return pd->col_keep ? 0 : ZRVERR_NO_MEMORY;
}

// A big-M row found by ind_from_bigm_rows: row r, switch column z at
// position pos of the row copy, coefficient a.
struct BigmCandidate {
  int32_t row;
  int32_t z;
  int64_t pos;
  double a;
};

}  // namespace

// Bits are only added, so callers that need exact locks clear the old ones first. Raising a binary
// can activate an entry that is active on one, which gives the up lock; lowering it does the same
// for active on zero. For targets, the lock marks the direction that can break the condition: up
// for 'L', down for 'G', all for 'E'.
void ind_mark_column_locks(const IndicatorData *t, int32_t *col_keep, TickCounter *ticks) {
  if (!t || !col_keep) return;
  for (int32_t k = 0; k < t->count; ++k) {
    if (t->state[k] == IND_STATE_DROPPED) continue;
    const int32_t z = t->binary_col[k], s = t->target_col[k];
    if (z >= 0 && t->state[k] == IND_STATE_ACTIVE_ON_ONE) col_keep[z] |= IND_LOCK_MEMBER | IND_LOCK_UP;
    if (z >= 0 && t->state[k] == IND_STATE_ACTIVE_ON_ZERO) col_keep[z] |= IND_LOCK_MEMBER | IND_LOCK_DOWN;
    if (s < 0) continue;
    if (t->sense[k] == 'L') col_keep[s] |= IND_LOCK_MEMBER | IND_LOCK_UP;
    else if (t->sense[k] == 'G') col_keep[s] |= IND_LOCK_MEMBER | IND_LOCK_DOWN;
    else col_keep[s] |= IND_LOCK_ALL;
  }
  tick_add(ticks ? ticks : tick_default_counter(), static_cast<uint64_t>(t->count) + 1);
}

// Clearing the pointer after the free is what lets ind_presolve_load start with this call and
// return early with no table in place.
void ind_presolve_release(PresolveData *pd) {
  if (!pd) return;
  IndicatorData *t = table_of(pd);
  ind_free_data(&t);
  pd->ind_data = nullptr;
}

int ind_presolve_load(Environment *env, Problem *work, PresolveData *pd) {
  ind_presolve_release(pd);
  const IndicatorData *src = lp_indicator_data(work);
  if (!src || src->count <= 0) return 0;
  TickCounter *ticks = lp_ticks(env);
  // The whole source is checked before anything is copied, since later code indexes the column
  // arrays by these values without checks. A negative binary column is allowed and means the entry
  // has none; a negative target is not.
  for (int32_t k = 0; k < src->count; ++k) {
    const int32_t z = src->binary_col[k], s = src->target_col[k], state = src->state[k];
    if (s < 0 || s >= pd->col_count || z >= pd->col_count) return ZRVERR_INDEX_RANGE;
    if (src->sense[k] != 'L' && src->sense[k] != 'G' && src->sense[k] != 'E') return ZRVERR_BAD_SENSE;
    if (state != IND_STATE_ACTIVE_ON_ONE && state != IND_STATE_ACTIVE_ON_ZERO && state != IND_STATE_ALWAYS_ACTIVE &&
        state != IND_STATE_DROPPED)
      return ZRVERR_BAD_ARGUMENT;
    // Rejects only NaN: finite and infinite right-hand sides both pass.
    if (!std::isfinite(src->rhs[k]) && !std::isinf(src->rhs[k])) return ZRVERR_BAD_ARGUMENT;
  }
  IndicatorData *t = nullptr;
  // Until it is stored in pd, the copy belongs to this function and is freed on failure. After
  // that pd owns it, so the infeasible return below leaves it for ind_presolve_release.
  int st = ind_copy_data(&t, src, 0, 0, ticks);
  if (!st) st = rebuild_lists(t, pd->col_capacity, ticks);
  if (!st) st = ensure_col_keep(pd);
  if (st) {
    ind_free_data(&t);
    return st;
  }
  pd->ind_data = t;
  // Binary columns of live entries are binaries of the working problem
  // whatever the user's type says.
  for (int32_t k = 0; k < t->count; ++k) {
    const int32_t z = t->binary_col[k];
    if (z < 0 || t->state[k] == IND_STATE_DROPPED) continue;
    if (pd->col_type) pd->col_type[z] = 'B';
    const double itol = std::max(pd->int_tol, kTiny);
    // Bounds are clipped to 0..1 and rounded inward, with the tolerance absorbing noise. A lower
    // bound of 0.3 becomes 1, while one of 1e-9 becomes 0. Bounds 0.3 and 0.7 become 1 and 0,
    // which cross and prove infeasibility.
    pd->col_lb[z] = std::ceil(std::max(pd->col_lb[z], 0.0) - itol);
    pd->col_ub[z] = std::floor(std::min(pd->col_ub[z], 1.0) + itol);
    if (pd->col_lb[z] > pd->col_ub[z]) return infeasible(env, pd);
  }
  ind_mark_column_locks(t, pd->col_keep, ticks);
  return 0;
}

int ind_mip_presolve(Environment *env, Problem *lp) {
  PresolveData *pd = lp ? lp->presolve : nullptr;
  IndicatorData *t = pd ? table_of(pd) : nullptr;
  if (!t || t->count <= 0) return 0;
  TickCounter *ticks = lp_ticks(env);
  // single_pass runs first because it clears the lock bits and turns unconditional entries into
  // bounds, which can fix targets that fixing_loop then settles. Locks and lists follow last, from
  // the states that remain.
  int st = single_pass(env, pd, t, ticks);
  if (!st) st = fixing_loop(env, pd, t, ticks);
  if (st) return st;
  ind_mark_column_locks(t, pd->col_keep, ticks);
  return rebuild_lists(t, pd->col_capacity, ticks);
}

// Runs the fixing loop alone: no bounds are tightened and no locks are marked again. Entries that
// become unconditional with an open target stay in the table in that state.
int ind_presolve_final_pass(Environment *env, PresolveData *pd) {
  IndicatorData *t = pd ? table_of(pd) : nullptr;
  if (!t || t->count <= 0) return 0;
  TickCounter *ticks = lp_ticks(env);
  if (int st = fixing_loop(env, pd, t, ticks)) return st;
  return rebuild_lists(t, pd->col_capacity, ticks);
}

int ind_from_bigm_rows(Environment *env, Problem *, PresolveData *pd) {
  if (!pd || !pd->is_mip || pd->p2096 > kOffThreshold || pd->col_count <= 0 || !pd->col_type || !pd->row_beg)
    return 0;
  TickCounter *ticks = lp_ticks(env);
  const double T = pd->p2096, ftol = std::max(1e-6, pd->feas_tol);
  std::vector<BigmCandidate> found;
  uint64_t work = 0;
  for (int32_t r = 0; r < pd->row_count; ++r) {
    const char sense = pd->row_sense[r];
    if ((sense != 'L' && sense != 'G') || pd->row_active[r] < 2) continue;
    // The activity bound on the side that can violate the row must be finite, otherwise the excess
    // e has no meaning.
    if ((sense == 'L' ? pd->row_max_inf[r] : pd->row_min_inf[r]) != 0) continue;
    // e is the most by which the row can be violated within the bounds. For x - 100z <= 0 with x
    // in 0..100, the largest activity is 100 and e is 100. A row with e within the tolerance is
    // redundant and is skipped.
    const double e = sense == 'L' ? pd->row_max_act[r] - pd->row_rhs[r] : pd->row_rhs[r] - pd->row_min_act[r];
    if (!(e > ftol)) continue;
    // A coefficient at least as large as e, up to kTiny, means that moving the binary to its other
    // value makes the row redundant. It must also exceed the threshold T. In the example |-100|
    // reaches e = 100, so z qualifies if T is below 100.
    const double floor_a = std::max(T, e - kTiny);
    int32_t integers = 0;
    BigmCandidate best{.row = r, .z = -1, .pos = -1, .a = 0.0};
    for (int64_t p = pd->row_beg[r]; p < pd->row_end[r]; ++p) {
      const int32_t j = pd->row_ind[p];
      if (pd->col_active[j] <= 0) continue;
      if (pd->col_type[j] != 'C') ++integers;
      const double a = pd->row_val[p];
      // Only the largest qualifying coefficient of a row is kept, and the first one on a tie, so a
      // row yields at most one new column and one entry.
      if (pd->col_type[j] == 'B' && std::fabs(a) > floor_a && std::fabs(a) > std::fabs(best.a)) {
        best.z = j;
        best.pos = p;
        best.a = a;
      }
    }
    work += static_cast<uint64_t>(pd->row_end[r] - pd->row_beg[r]);
    if (integers > 0 && best.z >= 0) found.push_back(best);
  }
  tick_add(ticks, work + static_cast<uint64_t>(pd->row_count));
  if (found.empty()) return 0;
  const int32_t n = static_cast<int32_t>(found.size());
  const int32_t c0 = pd->col_count;
  // Column indices are 32-bit, so the new total is checked before anything is allocated or
  // changed.
  if (static_cast<int64_t>(c0) + n > 2147483647LL) return ZRVERR_SIZE_LIMITS;

  // The record with room for the new entries, holding the old ones.
  const IndicatorData *old = table_of(pd);
  const int32_t existing = old ? old->count : 0;
  IndicatorData *t = nullptr;
  // A new table is built beside the old one, which stays in pd until the columns have been added.
  // A failure before the swap frees only the new table.
  int st = ind_create(existing + n, &t);
  if (st) return st;
  if (old) {
    t->from_model = old->from_model;
    for (int32_t k = 0; k < existing && !st; ++k) {
      const char *name = old->names && k < nameset_count(old->names) ? nameset_get(old->names, k) : nullptr;
      // The complement argument is a plain 0 because the state is copied right after. That copy
      // also carries over unconditional and dropped entries, which keep their indices.
      st = ind_add(t, old->binary_col[k], old->target_col[k], 0, old->sense[k], old->bigm_row[k], old->rhs[k], name,
                   ticks);
      if (!st) t->state[k] = old->state[k];
    }
  }
  // The new columns with their ranges (the range of a*z).
  std::vector<double> obj(static_cast<size_t>(n), 0.0), lb(static_cast<size_t>(n)), ub(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    const double a = found[static_cast<size_t>(i)].a;
    // For a = -100 the new column ranges over -100..0, for a = 100 over 0..100.
    lb[static_cast<size_t>(i)] = a > 0 ? 0.0 : a;
    ub[static_cast<size_t>(i)] = a > 0 ? a : 0.0;
  }
  if (!st) st = presolve_add_columns(env, pd, n, "C", ticks, obj.data(), lb.data(), ub.data());
  if (!st) st = ensure_col_keep(pd);
  if (st) {
    ind_free_data(&t);
    return st;
  }
  // The new columns' names, written over the ones the addition gave them
  // (the pool may have moved while it grew).
  char *names_at = pd->col_name ? pre_names_end(pd->col_name, c0, pd->col_name_pool) : nullptr;
  // The old table is freed only now, after its entries and names were read. From here pd owns the
  // new one, so the later error returns do not free it.
  IndicatorData *gone = table_of(pd);
  ind_free_data(&gone);
  pd->ind_data = t;
  for (int32_t j = 0; j < c0; ++j) pd->col_keep[j] &= ~IND_LOCK_ALL;

  for (int32_t i = 0; i < n; ++i) {
    const BigmCandidate &c = found[static_cast<size_t>(i)];
    const int32_t k = c0 + i;
    const bool leq = pd->row_sense[c.row] == 'L', positive = c.a > 0;
    // Row 'G': k <= 0 when z is at the value that leaves a*z at its low
    // end; row 'L': k at a's end when z is at the value that puts it there.
    const char sense = leq ? 'G' : 'L';
    // For x - 100z <= 0 the row is 'L' and a is negative, giving "z = 0 implies k >= 0", so k is 0
    // and the row reads x <= 0. With z = 1, k may fall to -100 and the row allows x up to 100. For
    // a positive coefficient in an 'L' row, z = 1 forces k >= a.
    const int32_t complemented = leq ? (positive ? 0 : 1) : (positive ? 1 : 0);
    const double rhs = leq == positive ? c.a : 0.0;
    // k takes z's place in the row: the row's activities stay as they are.
    pd->row_ind[c.pos] = k;
    // The coefficient is 1 because k already carries the factor a.
    pd->row_val[c.pos] = 1.0;
    pd->col_active[k] = 1;
    // The counts follow the exchange: k occurs in this one row, z in one row fewer, and the row
    // loses an integer column because k is continuous. A binary picked in several rows is counted
    // down once for each.
    if (pd->col_active[c.z] > 0) pd->col_active[c.z]--;
    if (pd->row_int_count && pd->row_int_count[c.row] > 0) pd->row_int_count[c.row]--;
    // k stands for a*z: a point of the problem before the rewrite gets k at
    // that value, which keeps it in k's range and in the rewritten row
    // (the row's slack would leave the range when the row is not tight).
    LightPostsolveRecord *rec = nullptr;
    if (presolve_push_light_record(pd, 2, &rec)) return ZRVERR_NO_MEMORY;
    // The record reads k = 0 + a * z: the constant is in value, the column and its factor are in
    // slot 1.
    rec->col = k;
    rec->value = 0.0;
    rec->ind[0] = PSL_RANGE_COLUMN;
    rec->val[0] = 0.0;
    rec->ind[1] = c.z;
    rec->val[1] = c.a;
    rec->count = 2;
    // The reference point gets the same value a * z, so it still satisfies the rewritten row.
    if (pd->ref_solution) pd->ref_solution[k] = c.a * pd->ref_solution[c.z];
    const char *name = pre_row_name(env, pd, c.row);
    if ((st = ind_add(t, c.z, k, complemented, sense, -1, rhs, name, ticks))) return st;
    if (names_at) names_at = pre_append_name(pd->col_name_pool, pd->col_name_pool_size, &pd->col_name[k], names_at, "NI",
                                             static_cast<long long>(i));
  }
  // The columns again from the rows (the switches lose their entries in the
  // rewritten rows), the activities from the bounds.
  if ((st = presolve_compact_matrix(pd, ticks))) return st;
  // Recomputed after compaction, which has to come first because the row entries were edited in
  // place.
  presolve_reset_row_activity(pd, ticks);
  for (int32_t i = 0; i < n; ++i) touch(pd, c0 + i, ticks);
  if (pd->col_lattice) {
    if ((st = prop_lattice_resize(pd->col_lattice, pd->col_count, ticks))) return st;
    prop_lattice_normalize(env, pd->col_lattice, pd->col_type);
  }
  if ((st = rebuild_lists(t, pd->col_capacity, ticks))) return st;
  ind_mark_column_locks(t, pd->col_keep, ticks);
  return 0;
}

// The columns are tied by a * x_j + b * x_k = c, so x_k = d * x_j + shift, and each entry on j is
// rewritten to name k. With a = 2, b = -1, c = 3, d is 2 and shift is -3, so x_j <= 5 becomes x_k
// <= 7.
void ind_substitute_column(PresolveData *pd, int32_t j, int32_t k, double a, double b, double c, TickCounter *ticks) {
  IndicatorData *t = pd ? table_of(pd) : nullptr;
  if (!t || j == k || b == 0.0 || j < 0 || k < 0 || j >= pd->col_count || k >= pd->col_count) return;
  const double d = -a / b, shift = c / b;
  const bool binary = pd->col_type && pd->col_type[j] == 'B';
  // The switch role passes to k, so k must be binary as well.
  if (binary && pd->col_type) pd->col_type[k] = 'B';
  for (int32_t e = 0; e < t->count; ++e) {
    if (t->state[e] == IND_STATE_DROPPED) continue;
    // Binary and target are tested separately because one entry may name j in both roles.
    if (binary && t->binary_col[e] == j) {
      t->binary_col[e] = k;
      // A negative factor between two binaries makes k the complement of j, as in x_j + x_k = 1,
      // so the activating value swaps. Unconditional entries have no such value and keep their
      // state.
      if (d <= 0 && (t->state[e] == IND_STATE_ACTIVE_ON_ONE || t->state[e] == IND_STATE_ACTIVE_ON_ZERO))
        t->state[e] = -t->state[e];
      if (pd->col_keep && t->state[e] != IND_STATE_ALWAYS_ACTIVE)
        pd->col_keep[k] |= t->state[e] > 0 ? IND_LOCK_MEMBER | IND_LOCK_UP : IND_LOCK_MEMBER | IND_LOCK_DOWN;
    }
    if (t->target_col[e] == j) {
      t->target_col[e] = k;
      // Multiplying an inequality by a negative d turns it round: with d = -1 and shift = 1, x_j
      // <= 0 becomes x_k >= 1. An equality keeps its sense.
      if (d < 0 && t->sense[e] != 'E') t->sense[e] = t->sense[e] == 'L' ? 'G' : 'L';
      t->rhs[e] = t->rhs[e] * d + shift;
      if (pd->col_keep) {
        // Uses the sense after the flip, so the lock matches the condition k now carries. An
        // equality passes both tests and locks both directions.
        if (t->sense[e] != 'G') pd->col_keep[k] |= IND_LOCK_MEMBER | IND_LOCK_UP;
        if (t->sense[e] != 'L') pd->col_keep[k] |= IND_LOCK_MEMBER | IND_LOCK_DOWN;
      }
    }
  }
  // The incidence lists are rebuilt by the next indicator reduction; a
  // rebuild per substitution would cost the column count each time.
  tick_add(ticks ? ticks : tick_default_counter(), static_cast<uint64_t>(t->count) + 1);
}
