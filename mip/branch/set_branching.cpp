// Set branching: the choice of the set under each rule, and the children.
#include "mip/branch/set_branching.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "mip/data/bound_change_list.h"
#include "mip/branch/child_records.h"
#include "mip/branch/candidate_scores.h"
#include "mip/branch/branch_selection.h"
#include "mip/branch/set_measures.h"
#include "mip/branch/set_strong_branching.h"
#include "mip/branch/unsettled_nodes.h"
#include "mip/run/control_record.h"
#include "mip/run/working_lp_bounds.h"
#include "mip/run/scratch_pool.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "simplex/host/branch_score.h"
#include "simplex/host/strong_branching.h"

namespace {

// Picks one violated ordered set and a split position, then turns the choice into two child
// records whose bound changes fix one side of the set at zero. The rule functions fill a SosChoice
// and a score, branch_sos_select takes the rule from var_sel, and branch_sos_make_children writes
// the records. Both the records and the strong-branching trials get their fixings from
// side_fixings, so a trial solves the same child that is later created. Estimates stay relative to
// the node objective until the children are made. Nodes the ordinary rules leave open come in
// through a hook installed during static initialization.
constexpr double kNoScore = -1e75;
// Lower limit of the gain returned by the estimate rule, so it stays positive even when every
// estimate is zero.
constexpr double kGainFloor = 1e-10;
constexpr int64_t kDeepSplit = 4;  // a split this far into its set wins over a column (estimate rule)

// The letter of the mass rule: the child that fixes the side holding less
// of the set's LP mass goes first.
char mass_letter(const SosSets *sets, int32_t i, int64_t s, const double *x) {
  const int64_t b = sets->begins[i], e = sets->begins[i + 1];
  double left = 0.0, total = 0.0;
  for (int64_t p = b; p < e; ++p) {
    const double v = std::fabs(x[sets->cols[p]]);
    total += v;
    if (p < s) left += v;
  }
  // A set without mass counts as evenly divided and falls through to the member counts. With
  // values 0, 0.3, 0.7 and the split at the third member, the share is 0.3, so 'L' goes first.
  const double share = total > 0.0 ? left / total : 0.5;
  if (share > 0.5) return 'R';
  if (share < 0.5) return 'L';
  // On equal mass the child that covers more positions goes first; equal counts give 'L'. Two
  // positions left and three right give 'R'.
  return s - b < e - s ? 'R' : 'L';
}

// Minimum (-1) or maximum infeasibility: score 1 - R or R, ties to the set
// with more counted members; the best starts at the caller's score.
void rule_infeasibility(const Problem *lp, const SosSets *sets, const MipControl *ctl, bool minimum, double *score,
                        SosChoice *out) {
  // Starting at the caller's score makes a set compete with the column already chosen. Because
  // best_count starts at 0, a set that only equals that score still wins.
  double best = *score;
  int32_t best_count = 0;
  for (int32_t i = 0; i < sets->count; ++i) {
    double r = 0.0;
    int64_t s = -1;
    const int32_t n = branch_sos_set_split(lp, sets, i, ctl->node_x, ctl->epint, &r, &s);
    if (n == 0) continue;
    // R is 1 minus the largest value over the sum. Values 0.6, 0.3, 0.1 give R = 0.4, hence a
    // score of 0.6 under the minimum rule and 0.4 under the maximum rule.
    const double sc = minimum ? 1.0 - r : r;
    if (sc > best || (sc == best && n > best_count)) {
      best = sc;
      best_count = n;
      out->set = i;
      out->split = s;
    }
  }
  // No set won: the caller's score stays as it was, and set = -1 tells the caller to keep the
  // column.
  if (out->set < 0) return;
  *score = best;
  out->letter = mass_letter(sets, out->set, out->split, ctl->node_x);
}

// Two work arrays of one double per row: from the control record's scratch
// pool when its size fits, else owned here.
struct RowWork {
  MipControl *ctl;
  int64_t m;
  double *a = nullptr, *b = nullptr;
  bool pooled_a = false, pooled_b = false;
  std::vector<double> own_a, own_b;
  // Takes no memory yet; get() must succeed before a and b are used. A problem without rows still
  // asks for one element.
  RowWork(MipControl *c, int64_t rows) : ctl(c), m(std::max<int64_t>(rows, 1)) {}
  bool get() {
    a = mip_scratch_get_dbl(ctl, m);
    pooled_a = a != nullptr;
    b = mip_scratch_get_dbl(ctl, m);
    pooled_b = b != nullptr;
    try {
      // Only the vectors are zeroed; a pooled array may hold old values. That is fine for
      // branch_sos_move_estimates, which clears w1 and copies it over w2.
      if (!a) own_a.assign(static_cast<size_t>(m), 0.0), a = own_a.data();
      if (!b) own_b.assign(static_cast<size_t>(m), 0.0), b = own_b.data();
    } catch (...) {
      return false;
    }
    return true;
  }
  // Gives back just the arrays that came from the pool, also after get() failed halfway. The
  // vectors free their own memory.
  ~RowWork() {
    if (pooled_a) mip_scratch_put_dbl(ctl, &a, m);
    if (pooled_b) mip_scratch_put_dbl(ctl, &b, m);
  }
};

}  // namespace

// Scores n sets, taken from list or, when list is null, numbered 0 to n - 1. *gain grows by the
// smaller estimate of each violated set, whether or not that set wins. out must arrive with set =
// -1, since that value decides at the end whether score and letter are written.
int branch_sos_estimate_scores(Environment *env, Problem *lp, MipControl *ctl, const SosSets *sets, int32_t n,
                               const int32_t *list, double *gain, double *score, SosChoice *out) {
  // The loop below prices rows with ctl->dual_neg and ctl->dual_pos, so a failure here ends the
  // call before any estimate.
  if (int st = branch_dual_parts(env, lp, ctl)) return st;
  RowWork w(ctl, lp->data->nrows);
  if (!w.get()) return ZRVERR_NO_MEMORY;
  // best_r starts below every possible R, so a violated set whose score is exactly 0 can still be
  // chosen.
  double best = 0.0, best_r = -1.0, e_l = 0.0, e_r = 0.0;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t i = list ? list[k] : k;
    double r = 0.0;
    int64_t s = -1;
    if (branch_sos_set_split(lp, sets, i, ctl->node_x, ctl->epint, &r, &s) == 0) continue;
    double el = 0.0, er = 0.0;
    branch_sos_move_estimates(env, lp, sets, i, ctl->node_x, ctl->dual_neg, ctl->dual_pos, ctl->epint, s, w.a, w.b,
                              &el, &er);
    *gain += std::min(el, er);
    const double sc = branch_score_product(el, er);
    // Equal scores go to the set with the larger infeasibility; if that is equal too, the earlier
    // set stays.
    if (sc > best || (sc == best && r > best_r)) {
      best = sc;
      best_r = r;
      out->set = i;
      out->split = s;
      e_l = el;
      e_r = er;
    }
  }
  *gain = std::max(*gain, kGainFloor);
  if (out->set >= 0) {
    *score = best;
    // The side with the larger estimate goes first: 5 on the left and 2 on the right give 'L',
    // equal estimates give 'R'.
    out->letter = e_l > e_r ? 'L' : 'R';
  }
  return 0;
}

namespace {

// The estimate rule (4): the best set by its move estimates; it replaces a
// column branching when the caller has no usable score, when its split lies
// deep in the set or when the caller's score is not better.
int rule_estimates(Environment *env, Problem *lp, MipControl *ctl, const SosSets *sets, double *gain, double *score,
                   SosChoice *out) {
  SosChoice c;
  double best = 0.0;
  if (int st = branch_sos_estimate_scores(env, lp, ctl, sets, sets->count, nullptr, gain, &best, &c)) return st;
  if (c.set < 0) return 0;
  const double caller = *score;
  // With a caller score of 7, a set score of 3 and a set beginning at 10, a split at 13 keeps the
  // column, while a split at 14 takes the set and lowers the score to 3. *gain has been raised in
  // both cases.
  const bool accept = caller == 0.0 || std::isnan(caller) || c.split - sets->begins[c.set] >= kDeepSplit ||
                      !(caller > best);
  if (!accept) return 0;
  *out = c;
  *score = best;
  return 0;
}

// Appends one fixing per member of the side; emit(column, letter) with
// letter 'U' (upper bound 0), 'L' (lower bound 0) or 'B' (fixed at 0).
template <class Emit>
int side_fixings(const Problem *lp, const SosSets *sets, int32_t i, int64_t s, char side, Emit emit) {
  if (side != 'L' && side != 'R') return 0;
  const int64_t b = sets->begins[i], e = sets->begins[i + 1];
  const int64_t from = side == 'L' ? b : s;
  // For members 0 to 4 split at 3, type 1 fixes 0, 1, 2 on the left and 3, 4 on the right. Type 2
  // fixes just 0, 1 on the left, so member 2 stays free in both children.
  const int64_t to = side == 'L' ? (sets->types[i] == '2' ? s - 1 : s) : e;
  const LpData *d = lp->data;
  // The clamp keeps a split outside the set from reaching members of a neighbouring set.
  for (int64_t p = std::max(from, b); p < std::min(to, e); ++p) {
    const int32_t j = sets->cols[p];
    const double lb = d->lb[j], ub = d->ub[j];
    char letter = 0;
    // Emits only what the present bounds do not already imply: [0,10] gives 'U', [-5,5] 'B',
    // [-5,0] 'L' and [0,0] nothing. A member with lower bound 2 also gets 'U', which leaves it no
    // feasible value; branch_sos_penalties prices such a side as infinite.
    if (lb >= 0.0) letter = ub > 0.0 ? 'U' : 0;
    else letter = ub > 0.0 ? 'B' : 'L';
    if (letter)
      if (int st = emit(j, letter)) return st;
  }
  return 0;
}

}  // namespace

int branch_sos_side_fixings(Environment *env, const Problem *lp, const SosSets *sets, int32_t i, int64_t s,
                            char side, BoundChangeList *list) {
  TickCounter *ticks = lp_ticks(env);
  return side_fixings(lp, sets, i, s, side, [&](int32_t j, char letter) {
    // A member fixed from both sides goes in as a plain column index; a one-sided change needs its
    // letter and the bound value 0.
    if (letter == 'B') return mipdata_bdlist_append_many(list, 1, &j, ticks);
    return mipdata_bdlist_add(list, j, letter, 'C', ticks, 0.0);
  });
}

int branch_sos_child_bounds(Environment *, const Problem *lp, const SosBranchData *data, int32_t i, int64_t s,
                            char side, SbBoundChanges *out) {
  const SosSets sets = sos_sets_of_data(data);
  if (i < 0 || i >= sets.count) return 0;
  return side_fixings(lp, &sets, i, s, side, [&](int32_t j, char letter) {
    // Entries are appended from out->count on, so the caller sets the count first. When the list
    // is full, the fixings already written remain.
    if (out->count >= out->capacity) return int{ZRVERR_NO_MEMORY};
    out->index[out->count] = j;
    out->letter[out->count] = letter;
    out->value[out->count] = 0.0;
    ++out->count;
    return 0;
  });
}

int branch_sos_make_children(Environment *env, const Problem *lp, MipControl *ctl, const SosSets *sets, int32_t i,
                             int64_t s, char letter, double est_left, double est_right, const double *x,
                             BranchChildRecord **records, int32_t *record_count, int32_t prepared) {
  TickCounter *ticks = lp_ticks(env);
  // Growing may replace the array, so the record pointer is read from *records only afterwards.
  if (*record_count < 2)
    if (branch_worker_array_grow(records, record_count, 2, ticks)) return ZRVERR_NO_MEMORY;
  BranchChildRecord *r = *records;
  for (int k = 0; k < 2; ++k) {
    // Lists are created on first use and kept with the record for later calls.
    if (!r[k].changes) {
      int st = 0;
      r[k].changes = mipdata_bdlist_create(&st);
      if (!r[k].changes) return st ? st : ZRVERR_NO_MEMORY;
    }
    mipdata_bdlist_clear(r[k].changes2);
  }
  double f_left = 0.0, f_right = 0.0;
  if (x) branch_sos_side_fractions(sets, i, s, x, &f_left, &f_right);
  // prepared = 0 draws two new numbers, 1 keeps the number of record 0 and draws one, 2 keeps
  // both. The old numbers must be read before branch_worker_reset rewrites the records.
  const int64_t left_seq = prepared == 0 ? mip_next_sequence(ctl) : branch_worker_get_seq(&r[0]);
  const int64_t right_seq = prepared < 2 ? mip_next_sequence(ctl) : branch_worker_get_seq(&r[1]);
  BranchChildRecord *left = letter == 'L' ? &r[0] : &r[1];
  BranchChildRecord *right = letter == 'L' ? &r[1] : &r[0];
  // The record names the member just left of the split as its column, or -1 when the split is at
  // the set's first position.
  const int32_t column = s - 1 >= sets->begins[i] && s - 1 < sets->begins[i + 1] ? sets->cols[s - 1] : -1;
  branch_worker_reset(env, left, 'L', column, i, left_seq, f_left, est_left, 0.0);
  if (int st = branch_sos_side_fixings(env, lp, sets, i, s, 'L', left->changes)) return st;
  branch_worker_reset(env, right, 'R', column, i, right_seq, f_right, est_right, 0.0);
  return branch_sos_side_fixings(env, lp, sets, i, s, 'R', right->changes);
}

int branch_sos_select(Environment *env, MipSolveRecord *solve, Problem *lp, MipControl *ctl, const char *ctype,
                      SosBranchData *data, const IndicatorData *ind, double *gain, int32_t priority, double *score,
                      BranchChildRecord **records, int32_t *record_count, int32_t *children, int parallel) {
  if (!lp_is_valid(lp) || !ctl || !gain || !score || !records || !record_count || !children)
    return ZRVERR_NULL_POINTER;
  int st = 0;
  const SosSets sets = sos_sets_of_data(data);
  // Without node values there is nothing to measure, so the variable selection's result stands.
  if (sets.count > 0 && ctl->node_x && !(*children != 0 && priority > 0)) {
    SosChoice c;
    // The rules work on a copy; *score changes only once the children exist.
    double sc = *score;
    switch (ctl->var_sel) {
      case -1: rule_infeasibility(lp, &sets, ctl, true, &sc, &c); break;
      case 2: st = branch_sos_pseudocost(env, solve, lp, ctl, ctype, data, ind, gain, &sc, &c, parallel); break;
      case 3: st = branch_sos_strong(env, solve, lp, ctl, ctype, data, ind, gain, &sc, &c, parallel); break;
      case 4: st = rule_estimates(env, lp, ctl, &sets, gain, &sc, &c); break;
      default: rule_infeasibility(lp, &sets, ctl, false, &sc, &c); break;
    }
    if (st) return st;
    if (c.set >= 0 && c.letter != 'N') {
      double pl = 0.0, pr = 0.0;
      // Rules that do not supply estimates get bound and reduced-cost penalties instead.
      if (!c.have_estimates) {
        branch_sos_penalties(env, lp, &sets, ctl->node_x, c.set, c.split, ctl->epint, &pl, &pr);
      } else {
        pl = c.est_left;
        pr = c.est_right;
      }
      // Estimates become absolute here: a penalty of 3 at node objective 100 is stored as 103.
      const double z = ctl->node_obj;
      st = branch_sos_make_children(env, lp, ctl, &sets, c.set, c.split, c.letter, pl + z, pr + z, ctl->node_x,
                                    records, record_count, *children);
      if (st) return st;
      *children = 2;
      *score = sc;
    }
  }
  // At the root the pending fixings hold for the whole search.
  if (ctl->node_id == 0 && solve && solve->glob_lb && solve->glob_ub && ctl->node_changes)
    st = mipdata_apply_bdlist_local(env, solve->ncols, solve->glob_lb, solve->glob_ub, ctl->node_changes, nullptr);
  return st;
}

int branch_sos_first_violated(Environment *env, Problem *lp, MipControl *ctl, const SosBranchData *data,
                              int has_solution, BranchChildRecord **records, int32_t *record_count,
                              int32_t *children) {
  *children = 0;
  if (!lp_is_valid(lp) || !ctl || !records || !record_count) return ZRVERR_NULL_POINTER;
  const SosSets sets = sos_sets_of_data(data);
  if (sets.count <= 0) return 0;
  // Takes the lowest-numbered violated set without comparing scores, and leaves its split in
  // *split.
  auto first = [&](const double *x, int64_t *split) {
    for (int32_t i = 0; i < sets.count; ++i) {
      double r = 0.0;
      if (branch_sos_set_split(lp, &sets, i, x, ctl->epint, &r, split) > 0) return i;
    }
    return int32_t{-1};
  };
  int64_t s = -1;
  int32_t i = has_solution && ctl->node_x ? first(ctl->node_x, &s) : -1;
  std::vector<double> upper;
  if (i < 0) {
    // The upper bounds as values: a set they violate can still be broken.
    const LpData *d = lp->data;
    try {
      upper.resize(static_cast<size_t>(d->ncols));
    } catch (...) {
      return ZRVERR_NO_MEMORY;
    }
    // Dividing by the column scale puts the bounds in the same units as node_x. A type-1 set with
    // upper bounds 1, 1, 0 counts two members and is therefore still open.
    for (int32_t j = 0; j < d->ncols; ++j) upper[j] = d->ub[j] / (lp_is_scaled(lp) ? d->colscale[j] : 1.0);
    i = first(upper.data(), &s);
  }
  if (i < 0) return 0;
  double pl = 0.0, pr = 0.0;
  // The node LP of a node that needs this branching may not hold node_x as
  // its solution: bounds alone.
  branch_sos_penalties(env, lp, &sets, nullptr, i, s, ctl->epint, &pl, &pr);
  const double z = ctl->node_obj;
  // Null values leave both side fractions at 0, and prepared = 0 draws new sequence numbers for
  // both children.
  if (int st = branch_sos_make_children(env, lp, ctl, &sets, i, s, 'L', pl + z, pr + z, nullptr, records,
                                        record_count, 0))
    return st;
  *children = 2;
  return 0;
}

namespace {

// Nodes the ordinary rules do not settle branch on their first violated set
// through this set branching.
struct InstallSpecialSetBranching {
  // The assignment runs when the static object below is constructed, so no caller has to register
  // the function.
  InstallSpecialSetBranching() { special_sos_branch_hook = branch_sos_first_violated; }
} install_special_set_branching;

}  // namespace
