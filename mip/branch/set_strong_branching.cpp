// Strong branching and pseudo-costs of sets.
#include "mip/branch/set_strong_branching.h"

#include <algorithm>
#include <cmath>

#include "mip/data/bound_change_list.h"
#include "mip/branch/set_branching.h"
#include "mip/branch/set_measures.h"
#include "mip/branch/strong_branching.h"
#include "mip/incumbent/incumbent.h"
#include "mip/run/control_record.h"
#include "mip/run/working_lp_bounds.h"
#include "mip/run/scratch_pool.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "runtime/params.h"
#include "simplex/host/branch_score.h"
#include "simplex/host/strong_branching.h"

namespace {

// Without an incumbent the cutoff is 1e75, and this bound keeps the cap on per-unit gains at 1e37.
constexpr double kGapCap = 1e37;
constexpr double kUnknown = 1e20;   // results at or beyond this carry no gain
constexpr double kTie = 1e-4;
constexpr double kChildGone = 1e75;

// Multiplying an objective value by this sign turns it into minimisation sense, where larger is
// worse. For a maximisation problem a child value of 90 becomes -90, and against a node objective
// of -100 that is a gain of 10. The node objective in the control record is already in this sense
// and is never multiplied here.
double sense_of(const Problem *lp) { return lp->data->objsense < 0 ? -1.0 : 1.0; }

// The cutoff the trials' fixings and prunings may assume: past the
// incumbent's when populate collects the solutions within its gap.
double cutoff_of(Environment *env, MipSolveRecord *solve) {
  return solve && solve->incumbent ? incumbent_get_reduction_cutoff(env, solve->incumbent) : 1e75;
}

// An array of one entry per set from the control record's scratch pool, or
// owned here when the pool holds none of that size (a record made for
// another problem, or none).
template <class T>
class SetArray {
 public:
  // At least one entry is requested even for zero sets, so a null array signals failed memory and
  // not an empty problem.
  SetArray(MipControl *ctl, int32_t sets) : ctl_(ctl), m_(std::max(sets, 1)) {
    data_ = take(ctl_, m_);
    pooled_ = data_ != nullptr;
    if (!data_) data_ = static_cast<T *>(mem_alloc(sizeof(T) * static_cast<uint64_t>(m_)));
  }
  ~SetArray() {
    // The put gets the address of the pointer, and whatever it leaves set is freed on the next
    // line. A put that keeps the array therefore has to clear the pointer.
    if (pooled_) give(ctl_, &data_, m_);
    if (data_) mem_free(&data_);
  }
  // A copy would hand the same array back twice.
  SetArray(const SetArray &) = delete;
  SetArray &operator=(const SetArray &) = delete;
  T *get() const { return data_; }

 private:
  // The element size alone selects the pool: four-byte elements use the int arrays, any other size
  // the long arrays.
  static T *take(MipControl *c, int64_t m) {
    if constexpr (sizeof(T) == 4) return mip_scratch_get_sos_int(c, m);
    else return mip_scratch_get_sos_long(c, m);
  }
  static void give(MipControl *c, T **a, int64_t m) {
    if constexpr (sizeof(T) == 4) mip_scratch_put_sos_int(c, a, m);
    else mip_scratch_put_sos_long(c, a, m);
  }
  MipControl *ctl_;
  int64_t m_;
  T *data_ = nullptr;
  bool pooled_ = false;
};

// Sets of the node with their splits, at most one entry per set.
class Candidates {
 public:
  Candidates(MipControl *ctl, int32_t count) : set_(ctl, count), split_(ctl, count) {
    sets = set_.get();
    splits = split_.get();
  }
  bool ready() const { return sets && splits; }
  // There is no range check. Both arrays hold one entry per set, so a caller must push each set at
  // most once.
  void push(int32_t i, int64_t s) {
    sets[n] = i;
    splits[n] = s;
    ++n;
  }
  int32_t *sets = nullptr;
  int64_t *splits = nullptr;
  int32_t n = 0;

 private:
  // These own the arrays behind the raw pointers above, which stay valid only as long as this
  // object lives.
  SetArray<int32_t> set_;
  SetArray<int64_t> split_;
};

// The violated sets of the node with their splits, in set order.
int list_violated(const Problem *lp, const SosSets *s, const MipControl *ctl, Candidates *c) {
  if (!c->ready()) return ZRVERR_NO_MEMORY;
  for (int32_t i = 0; i < s->count; ++i) {
    double r = 0.0;
    int64_t split = -1;
    // A satisfied set returns 0 with split -1 and is dropped here, so each listed split is a real
    // position.
    if (branch_sos_set_split(lp, s, i, ctl->node_x, ctl->epint, &r, &split) == 0) continue;
    c->push(i, split);
  }
  return 0;
}

// Both children of the first n candidates: down = L child, up = R child.
int trials(Environment *env, Problem *lp, MipControl *ctl, const char *ctype, const SosBranchData *data,
           const IndicatorData *ind, const Candidates &c, int32_t n, int parallel) {
  const int32_t threads = parallel ? std::max(1, ctl->threads) : 1;
  // Results land in the control record's estimate arrays by candidate position, not by set index,
  // so n must not exceed their capacity.
  return strong_branch_mip_ext(env, lp, data, ind, ctype, ctl->epint, c.sets, c.splits, n,
                               ctl->down_est, ctl->up_est, nullptr, nullptr, ctl->strong_it_lim, 0, threads);
}

// The fallback after a failed strong branching: the middle candidate.
void fallback(const Candidates &c, int32_t n, double *score, SosChoice *out) {
  // With five candidates this picks position 2. n must be at least 1.
  const int32_t mid = n / 2;
  *out = SosChoice{c.sets[mid], c.splits[mid], 'R', 0.0, 0.0, true};
  *score = 0.0;
}

}  // namespace

int branch_sos_apply_cutoffs(Environment *env, Problem *lp, MipControl *ctl, const SosSets *sets,
                             const IndicatorData *ind, int32_t n, double t, const int32_t *cand_sets,
                             const int64_t *cand_splits, const double *down, const double *up, SosChoice *out,
                             double *score, int32_t *resolved) {
  *resolved = 0;
  // The raised objective is gathered in z and stored in the control record only once every fixing
  // has succeeded.
  const double s = sense_of(lp);
  double z = ctl->node_obj;
  int32_t first = -1, stop = -1;
  BoundChangeList *side = nullptr;
  int st = 0;
  auto fix = [&](int32_t k, char letter) {
    // The list is created at the first fixing and then reused, so a call in which no child reaches
    // the cutoff allocates nothing.
    if (!side && !(side = mipdata_bdlist_create(&st))) return st ? st : int{ZRVERR_NO_MEMORY};
    mipdata_bdlist_clear(side);
    if (int r = branch_sos_side_fixings(env, lp, sets, cand_sets[k], cand_splits[k], letter, side)) return r;
    // The fixings are also recorded in the node's own change list, when it has one, before they
    // are applied to the problem.
    if (ctl->node_changes)
      for (int32_t e = 0; e < side->count; ++e) {
        int r = side->types[e] == 'B'
                    ? mipdata_bdlist_append_many(ctl->node_changes, 1, &side->indices[e], lp_ticks(env))
                    : mipdata_bdlist_add(ctl->node_changes, side->indices[e], side->types[e], 'C', lp_ticks(env),
                                         side->values[e]);
        if (r) return r;
      }
    ImpliedBoundsArgs implied{ind, ctl->ind_work, ctl->ind_changes};
    return mipdata_apply_bdlist(env, lp, side, ind ? &implied : nullptr);
  };
  for (int32_t k = 0; k < n && !st; ++k) {
    // Reaching the cutoff exactly already removes a child. With t = 100, up = 105 and down = 97 in
    // a minimisation, the R child is gone, the L side is fixed at zero and a node objective of 95
    // rises to 97.
    const bool right_gone = t <= up[k] * s, left_gone = t <= down[k] * s;
    if (right_gone) {
      if ((st = fix(k, 'L'))) break;
      z = std::max(z, down[k] * s);
    }
    if (left_gone) {
      if ((st = fix(k, 'R'))) break;
      z = std::max(z, up[k] * s);
    }
    if (right_gone || left_gone) {
      ++*resolved;
      if (first < 0) first = k;
    }
    // With both children gone, both sides have been fixed and z has reached the cutoff, so later
    // candidates no longer matter.
    if (right_gone && left_gone) {
      stop = k;
      break;
    }
  }
  mipdata_bdlist_free(&side);
  if (st) return st;
  if (*resolved == 0) return 0;
  // A set that lost both children takes precedence over the first one that lost a single child.
  const int32_t k = stop >= 0 ? stop : first;
  ctl->node_obj = z;
  *score = 0.0;
  if (t <= up[k] * s) *out = SosChoice{cand_sets[k], cand_splits[k], 'L', 0.0, kChildGone, true};
  else *out = SosChoice{cand_sets[k], cand_splits[k], 'R', kChildGone, 0.0, true};
  return 0;
}

int branch_sos_strong(Environment *env, MipSolveRecord *solve, Problem *lp, MipControl *ctl, const char *ctype,
                      SosBranchData *data, const IndicatorData *ind, double *gain, double *score, SosChoice *out,
                      int parallel) {
  if (lp->solstat == ZRV_STAT_INFEASIBLE || !ctl->down_est || !ctl->up_est) return 0;
  const SosSets sets = sos_sets_of_data(data);
  Candidates c(ctl, sets.count);
  if (int st = list_violated(lp, &sets, ctl, &c)) return st;
  const int32_t listed = c.n;
  // The estimate arrays bound the count as well: a limit of 10 with 4 violated sets and capacity 8
  // gives 4 trials.
  const int32_t h = std::min({kParamStrongcandlim.get(env), listed, ctl->cand_capacity});
  if (h <= 0) return 0;
  if (int st = trials(env, lp, ctl, ctype, data, ind, c, h, parallel)) {
    // Abort and time limit statuses must reach the caller; other failures only cost the estimates.
    if (const int mapped = branch_strong_limit_status(st)) return mapped;
    fallback(c, h, score, out);
    return 0;
  }
  const double *down = ctl->down_est, *up = ctl->up_est;
  int32_t resolved = 0;
  if (int st = branch_sos_apply_cutoffs(env, lp, ctl, &sets, ind, h, cutoff_of(env, solve), c.sets,
                                        c.splits, down, up, out, score, &resolved))
    return st;
  // The cutoff rule has already filled the choice and the score, so scoring must not overwrite
  // them.
  if (resolved > 0) return 0;
  const double s = sense_of(lp), z = ctl->node_obj;
  // The incoming score is the mark to beat. The strict comparison below leaves the choice
  // untouched when no candidate exceeds it, and gives equal scores to the earlier candidate.
  double best = *score;
  int32_t pick = -1;
  for (int32_t k = 0; k < h; ++k) {
    const double sc = branch_score_product(down[k] * s - z, up[k] * s - z);
    if (sc > best) best = sc, pick = k;
  }
  if (pick < 0) return 0;
  // The letter names the child with the smaller gain, and equal gains go to R: gains of 2 on the
  // left and 5 on the right choose L.
  const double gd = down[pick] * s - z, gu = up[pick] * s - z;
  *out = SosChoice{c.sets[pick], c.splits[pick], std::max(0.0, gd) < std::max(0.0, gu) ? 'L' : 'R',
                   std::max(0.0, gd), std::max(0.0, gu), true};
  *gain += std::min(gd, gu);
  *score = best;
  return 0;
}

int branch_sos_pseudocost(Environment *env, MipSolveRecord *solve, Problem *lp, MipControl *ctl, const char *ctype,
                          SosBranchData *data, const IndicatorData *ind, double *gain, double *score, SosChoice *out,
                          int parallel) {
  if (lp->solstat == ZRV_STAT_INFEASIBLE || !data) return 0;
  const double t = cutoff_of(env, solve), z = ctl->node_obj;
  // No per-unit gain is recorded above the distance from the node to the cutoff.
  const double cap = std::min(kGapCap, t - z);
  const SosSets sets = sos_sets_of_data(data);
  Candidates all(ctl, sets.count);
  if (int st = list_violated(lp, &sets, ctl, &all)) return st;
  // Sets never observed on either side first.
  Candidates c(ctl, sets.count);
  if (!c.ready()) return ZRVERR_NO_MEMORY;
  int32_t front = 0;
  // Two passes keep set order within each group. If sets 1, 4 and 7 are violated and only 4 lacks
  // a gain, the order becomes 4, 1, 7 with front = 1, so the trials can run on a prefix.
  for (int pass = 0; pass < 2; ++pass)
    for (int32_t k = 0; k < all.n; ++k) {
      const int32_t i = all.sets[k];
      const bool unseen = branch_sos_data_get_right(data, i) <= SOS_GAIN_UNSEEN ||
                          branch_sos_data_get_left(data, i) <= SOS_GAIN_UNSEEN;
      if (unseen != (pass == 0)) continue;
      c.push(i, all.splits[k]);
      front += pass == 0;
    }
  const int32_t n = c.n;
  if (n == 0) return 0;
  const double s = sense_of(lp);
  // If the unseen sets do not all fit the estimate arrays, none is tried and they are scored with
  // the gains they have.
  if (front > 0 && ctl->down_est && ctl->up_est && front <= ctl->cand_capacity) {
    if (int st = trials(env, lp, ctl, ctype, data, ind, c, front, parallel)) {
      if (const int mapped = branch_strong_limit_status(st)) return mapped;
      fallback(c, front, score, out);
      return 0;
    }
    const double *down = ctl->down_est, *up = ctl->up_est;
    // The trials teach the worker's own record; its version rises so that
    // the next merge carries the gains to the master.
    for (int32_t k = 0; k < front; ++k) {
      double fl = 0.0, fr = 0.0;
      branch_sos_side_fractions(&sets, c.sets[k], c.splits[k], ctl->node_x, &fl, &fr);
      auto per_unit = [&](double v, double f) {
        // With z = 100, a child value of 104 and a side fraction of 0.4, the gain is 10 per unit;
        // a cutoff of 106 caps it at 6. A zero fraction cannot be divided by, so a positive gain
        // there counts as the cap.
        const double g = std::max(0.0, v * s - z);
        return f > 0.0 ? std::min(g / f, cap) : (g > 0.0 ? cap : 0.0);
      };
      // An unusable result is passed as the unseen mark, which leaves the stored gain as it was
      // because gains only grow.
      const double gl = std::fabs(down[k]) < kUnknown ? per_unit(down[k], fl) : SOS_GAIN_UNSEEN;
      const double gr = std::fabs(up[k]) < kUnknown ? per_unit(up[k], fr) : SOS_GAIN_UNSEEN;
      branch_sos_data_raise(data, c.sets[k], gl, gr);
    }
    int32_t resolved = 0;
    // This comes after the gains are stored, so the trials teach the record even when a cutoff
    // ends the rule here.
    if (int st = branch_sos_apply_cutoffs(env, lp, ctl, &sets, ind, front, t, c.sets, c.splits, down,
                                          up, out, score, &resolved))
      return st;
    if (resolved > 0) return 0;
  }
  // Scores from the gains, with the list of near ties.
  SetArray<int32_t> tie_array(ctl, sets.count);
  int32_t *ties = tie_array.get(), tie_count = 0;
  if (!ties) return ZRVERR_NO_MEMORY;
  double b = *score;
  bool have = false;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t i = c.sets[k];
    double fl = 0.0, fr = 0.0;
    branch_sos_side_fractions(&sets, i, c.splits[k], ctl->node_x, &fl, &fr);
    // The small term keeps a side without gain from erasing the other: 0.5 * 8 on the left and
    // nothing on the right still give about 4e-6. A side never observed is clamped to zero the
    // same way.
    const double sc = (std::max(fl * branch_sos_data_get_left(data, i), 0.0) + 1e-6) *
                      (std::max(fr * branch_sos_data_get_right(data, i), 0.0) + 1e-6);
    // A clear improvement restarts the list, while a slight one joins it. From b = 0, a score of
    // 0.5 starts the list, 0.50005 is appended and 0.49 is skipped.
    if (sc > b + kTie) {
      ties[0] = i, tie_count = 1;
    } else if (sc > b) {
      if (!have) ties[0] = i, tie_count = 1;
      else ties[tie_count++] = i;
    } else if (sc > b - kTie && have) {
      ties[tie_count++] = i;
    } else {
      continue;
    }
    have = true;
    b = sc;
  }
  if (!have) return 0;
  SosChoice tie;
  // The move estimates compete against the incoming score, not against the gain product, which is
  // measured differently. They also decide when only one set is listed.
  double sc = *score;
  if (int st = branch_sos_estimate_scores(env, lp, ctl, &sets, tie_count, ties, gain,
                                          &sc, &tie))
    return st;
  // A negative set means that no estimate won, and the caller's choice and score stay as they
  // were.
  if (tie.set < 0) return 0;
  *out = tie;
  *score = sc;
  return 0;
}
