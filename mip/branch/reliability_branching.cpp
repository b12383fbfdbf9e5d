// The pseudo-cost branching rule with reliability strong branching.
#include "mip/branch/reliability_branching.h"

#include <algorithm>
#include <cmath>

#include "mip/lp/tableau_penalties.h"
#include "mip/branch/pseudo_costs.h"
#include "mip/branch/candidate_scores.h"
#include "mip/branch/branch_selection.h"
#include "mip/branch/strong_branching.h"
#include "mip/incumbent/incumbent.h"
#include "mip/run/integer_infeasibility.h"
#include "mip/run/control_record.h"
#include "mip/incumbent/root_bound_fixing.h"
#include "mip/run/scratch_pool.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "runtime/param_access.h"
#include "runtime/sort.h"
#include "simplex/host/branch_score.h"
#include "simplex/host/strong_branching.h"

namespace {
// This is the largest 32-bit integer, held as a double so that range checks happen before any
// conversion.
constexpr double kInt32Max = 2147483647.0;
constexpr double kNoCutoffGap = 1e75;

// Truncates towards zero, so a caller that wants rounding adds 0.5 first. The negated comparison
// also sends NaN to the upper limit. Both tests must come before the cast, because converting an
// out-of-range double to an integer is undefined behaviour.
int32_t to_int32_clamped(double v) {
  if (!(v < kInt32Max)) return 2147483647;
  if (v <= -kInt32Max) return -2147483647;
  return static_cast<int32_t>(v);
}

// Scratch arrays of one reliability pass, all column-sized: taken from the
// control record's pool and given back on every exit.
struct PassArrays {
  MipControl *control;
  int64_t n;
  // The pointers start null because the destructor also runs when take() was never called, which
  // happens when the pass is skipped.
  int32_t *cols = nullptr, *entries = nullptr, *dstate = nullptr, *ustate = nullptr, *sides = nullptr;
  double *vals = nullptr, *key = nullptr, *dobj = nullptr, *uobj = nullptr;
  PassArrays(MipControl *c, int64_t size) : control(c), n(size) {}
  // False means at least one array could not be had; those obtained are still given back by the
  // destructor. sides comes from the second integer pool and must go back through the matching put
  // call.
  bool take() {
    cols = mip_scratch_get_int(control, n);
    entries = mip_scratch_get_int(control, n);
    dstate = mip_scratch_get_int(control, n);
    ustate = mip_scratch_get_int(control, n);
    sides = mip_scratch_get_int2(control, n);
    vals = mip_scratch_get_dbl(control, n);
    key = mip_scratch_get_dbl(control, n);
    dobj = mip_scratch_get_dbl(control, n);
    uobj = mip_scratch_get_dbl(control, n);
    return cols && entries && dstate && ustate && sides && vals && key && dobj && uobj;
  }
  ~PassArrays() {
    for (int32_t **p : {&cols, &entries, &dstate, &ustate}) {
      mip_scratch_put_int(control, p, n);
      mem_free(p);
    }
    mip_scratch_put_int2(control, &sides, n);
    mem_free(&sides);
    for (double **p : {&vals, &key, &dobj, &uobj}) {
      mip_scratch_put_dbl(control, p, n);
      mem_free(p);
    }
  }
};

// Maps the status of a strong-branching run to the one that ends the search, ignoring its sign. 0
// means the run stopped for some other reason; the caller then drops the trials and falls back on
// its provisional column.
int trial_status(int st) {
  switch (std::abs(st)) {
    case 1263:
      return ZRV_MIP_ABORTED_NO_SOLUTION;
    case 1266:
      return ZRV_MIP_TIME_LIMIT_NO_SOLUTION;
    case 1270:
      return ZRV_MIP_DETTIME_LIMIT_NO_SOLUTION;
    default:
      return 0;
  }
}

}  // namespace

int32_t branch_dynamic_threshold(int64_t I, int64_t S, int32_t m) {
  const double i = static_cast<double>(I), s = static_cast<double>(S);
  double B, U, rmin, scale;
  if (m < 2) {
    B = 0.25 * i;
    U = 0.25 * i + 25000.0;
    rmin = 1.0;
    scale = 4.0;
  } else {
    B = 0.25 * i * m;
    U = (0.25 * i + 25000.0) * 10.0 * m;
    rmin = m;
    scale = 4.0 * m;
  }
  const double factor = s <= B ? B / (s + 1.0) : std::min(std::max((U - s) / (U - B), 0.0), 1.0);
  // A long run makes scale * factor exceed the 32-bit range: clamp it.
  const int32_t r = to_int32_clamped(scale * factor + 0.5);
  return std::max(static_cast<int32_t>(rmin), r);
}

// Grows with the share of candidates that lack an observation: n = 10 and u = 5 give 8 · (1 + 1) =
// 16, or 32 for a quadratic objective. u may exceed n, since the caller counts it before cutting
// the list to n. The test before doubling keeps 2 · L within 32 bits.
int32_t branch_lookahead(int32_t n, int32_t u, int quadratic) {
  const double l = 8.0 * (1.0 + 2.0 * u / std::max(n, 1));
  int32_t L = to_int32_clamped(l);
  if (quadratic) L = L > 1073741823 ? 2147483647 : 2 * L;
  return L;
}

// Both directions must reach the required count. The parameter gives that count directly, except
// that -1 means 1 and -2 means the dynamic threshold R. A recent observation made at this very
// node sets R to 0, which any count meets; this has an effect only under -2.
int branch_pc_is_reliable(Environment *env, const PseudoCostTable *table, const MipControl *control, int64_t I,
                          int32_t R, int32_t j) {
  const int64_t p = kParamReliabilityThreshold.get(env);
  if (control && control->local_pc_node && control->local_pc_node[j] == control->node_id &&
      I - control->local_pc_iter[j] < BRANCH_LOCAL_RELIABLE_ITERATIONS)
    R = 0;
  const int64_t r = p == -1 ? 1 : p == -2 ? R : p;
  return branch_pseudocost_count_down(table, j) >= r && branch_pseudocost_count_up(table, j) >= r ? 1 : 0;
}

// Scores the candidates in two steps: trials or estimates for the unreliable columns, then final
// down and up scores for the whole list. The first *C entries of cand_list go through
// branch_candidate_column, the next *E are column indices themselves. On return 0, counts that
// were emptied here mean the choice is already in *column and its companions; otherwise the caller
// picks the best of down and up. flags, down_gain and up_gain may be read only when *sb_done is
// set.
int branch_reliability_strong(Environment *env, Problem *lp, MipSolveRecord *solve, MipControl *control,
                              const char *ctype, const SosBranchData *sos, const IndicatorData *ind, int root,
                              int64_t I, int32_t *C, int32_t *E, double *down, double *up, int32_t *sb_done,
                              int32_t *flags, double *down_gain, double *up_gain, int32_t *column, char *direction,
                              double *down_est, double *up_est, double *value, double *score, int32_t *forced,
                              int32_t *priority) {
  *sb_done = 0;
  *column = -1;
  TickCounter *ticks = lp_ticks(env);
  // A node with a quadratic objective holds the QP simplex's solution: its
  // candidate lists hold columns, its trials and penalties go to the QP
  // strong branching and the QP node penalties, and its look-ahead doubles.
  const int quadratic = lp_has_qobj(lp) ? 1 : 0;
  // Indicators need both hooks, so their absence is reported before any scoring starts.
  if (ind && (!branch_ext_hooks.ind_branch_penalties || !branch_ext_hooks.ind_controls)) return ZRVERR_UNSUPPORTED;
  const bool basic = quadratic ? lp_has_qp_simplex_solution(lp) && lp->solution && lp->solution->x
                               : lp_has_basic_solution(lp) && lp->solution && lp->solution->head;
  // Without a basic solution neither trials nor penalties are attempted. *column stays -1 and
  // *sb_done stays 0, so the caller chooses from down and up alone.
  if (!basic)
    return branch_score_pseudo_reduced(env, lp, solve, control, ind, *E, control->node_x, *C, control->cand_list,
                                       control->cand_frac, 1, down, up);

  PseudoCostTable *table = solve ? solve->pseudocosts : nullptr;
  const LpData *d = lp->data;
  const int32_t ncols = d->ncols;
  // Multiplying an objective value by sense turns it into a minimisation value. z is compared with
  // such products directly, so it must already be in that form.
  const double sense = d->objsense < 0 ? -1.0 : 1.0;
  const double z = control->node_obj;
  const double epint = control->epint;
  const double eprhs = kParamEprhs.get(env);
  const int64_t p = kParamReliabilityThreshold.get(env);
  double *x = control->node_x;
  int32_t c = *C, e = *E;
  int trials_ran = 0, provisional = 0, fixed_sides = 0;
  int32_t is_forced = 0;
  int sb_flag = 0;

  PassArrays w(control, ncols);
  // A second call at the same iteration count skips the pass and scores from the pseudo-costs
  // only, as sb_flag then stays 0.
  if (I != control->sb_stamp) {
    control->sb_stamp = I;
    const int64_t sb_total = branch_sb_iterations(solve);
    const int32_t R = branch_dynamic_threshold(I, sb_total, solve ? solve->summary.restart_count : 0);
    if (!w.take()) return 1001;
    int32_t len = 0, unobserved = 0;
    for (int32_t k = 0; k < c + e; ++k) {
      // A negative down score marks a candidate that is out of play.
      if (down[k] < 0.0) continue;
      const int32_t entry = control->cand_list[k];
      const int32_t j = k < c ? branch_candidate_column(lp, entry) : entry;
      if (j < 0 || j >= ncols || branch_pc_is_reliable(env, table, control, I, R, j)) continue;
      w.cols[len] = j;
      // With indicators the penalties come from a hook that takes columns and values, so no list
      // entry is kept.
      w.entries[len] = ind ? -1 : entry;
      w.vals[len] = k < c ? branch_candidate_value(lp, entry) : x[j];
      // One missing direction is enough to count here; the total lengthens the look-ahead below.
      if (branch_pseudocost_count_down(table, j) == 0 || branch_pseudocost_count_up(table, j) == 0) ++unobserved;
      ++len;
    }
    branch_charge(ticks, static_cast<uint64_t>(c + e) + 1);

    if (len > 0) {
      // The array comes from the scratch pool with unknown contents. sb_flag is set only after
      // this fill, which is what makes the later reads of flags valid.
      std::fill(flags, flags + ncols, 0);
      // Provisional choice: the most fractional candidate in play.
      double best = -1.0;
      int32_t pick = -1;
      for (int32_t k = 0; k < c + e; ++k) {
        if (down[k] < 0.0) continue;
        const double dist =
            k < c ? std::min(control->cand_frac[k], 1.0 - control->cand_frac[k]) : control->cand_frac[k];
        // The strict comparison keeps the first of equally fractional candidates.
        if (dist > best) best = dist, pick = k;
      }
      if (pick >= 0) {
        const int32_t entry = control->cand_list[pick];
        *column = pick < c ? branch_candidate_column(lp, entry) : entry;
        *value = pick < c ? branch_candidate_value(lp, entry) : x[entry];
        *down_est = *up_est = 0.0;
        *score = best;
        *direction = (pick < c ? control->cand_frac[pick] : control->cand_frac[pick]) >= 0.5 ? 'U' : 'D';
        // The choice stands only if the trials fail or no candidate proves significant in the
        // final scores; the caller recognises both by the emptied lists.
        provisional = 1;
      }

      int32_t n = len;
      // A limit of 1 replaces the real trials by estimates. trials_ran stays 0, so the candidate
      // lists are not rebuilt and every estimated direction counts as tried.
      if (control->strong_it_lim == 1) {
        if (int st = branch_estimate_trials(env, lp, solve, control, ind, n, w.cols, w.entries, w.vals, w.dobj, w.uobj))
          return st;
      } else {
        // Pre-scores, then the best first.
        if (control->node_id == 0 && (p == -2 || p > 1)) {
          const double tol = std::max(0.001, epint);
          double *pd = w.dobj, *pu = w.uobj;
          if (ind) {
            if (int st = branch_ext_hooks.ind_branch_penalties(env, lp, ind, len, w.cols, w.vals, tol, pd, pu))
              return st;
          } else {
            // key is borrowed here for the fractional parts and overwritten with the pre-scores
            // below. Adding epint inside floor treats a value just under an integer as that
            // integer: with epint 1e-5, 2.999999 gives about -1e-6 and not 0.999999.
            for (int32_t l = 0; l < len; ++l) w.key[l] = w.vals[l] - std::floor(w.vals[l] + epint);
            branch_tableau_penalties(env, lp, len, w.entries, w.key, pd, tol, pu);
          }
          for (int32_t l = 0; l < len; ++l) {
            double dd, du, f;
            branch_distance_split(epint, eprhs, ind, x, w.cols[l], &dd, &du, &f, ticks);
            // Negative penalties count as zero, and the small distance term still ranks candidates
            // whose penalties are all zero.
            const double a = std::max(pd[l], 0.0) + 0.001 * dd, b = std::max(pu[l], 0.0) + 0.001 * du;
            w.key[l] = branch_score_product(a, b);
          }
        } else {
          for (int32_t l = 0; l < len; ++l) {
            double dd, du, f;
            const int32_t j = w.cols[l];
            branch_distance_split(epint, eprhs, ind, x, j, &dd, &du, &f, ticks);
            // Without a table each column gets the same floor value, so the distances alone decide
            // the order.
            const double pd = table ? branch_pseudocost_down_value(table, j) : PSEUDOCOST_FLOOR;
            const double pu = table ? branch_pseudocost_up_value(table, j) : PSEUDOCOST_FLOOR;
            w.key[l] = branch_score_product(dd * pd, du * pu);
          }
        }
        // Only cols and vals move with the keys. entries keeps its old order and no longer matches
        // them, so nothing after this sort may use it.
        sort_dbl_int_dbl_desc(len, w.key, w.cols, w.vals, ticks);

        n = std::min(len, BRANCH_MAX_TRIALS);
        const int32_t L = branch_lookahead(n, unobserved, quadratic);
        // The integer array serves as a byte array with one letter per trial, naming the
        // directions that have no observation yet: both, down, up or none.
        char *sides = reinterpret_cast<char *>(w.sides);
        for (int32_t l = 0; l < n; ++l) {
          const bool d0 = branch_pseudocost_count_down(table, w.cols[l]) == 0;
          const bool u0 = branch_pseudocost_count_up(table, w.cols[l]) == 0;
          sides[l] = d0 && u0 ? 'B' : d0 ? 'D' : u0 ? 'U' : 'N';
        }
        int64_t iterations = 0;
        const int st = strong_branch_mip(env, lp, sos, ind, ctype, w.cols, epint, n, w.dobj, w.uobj, w.dstate, w.ustate,
                                         sides, control->strong_it_lim, L, 1,
                                         branch_strong_threads(env, lp, control->threads, n), &iterations);
        // The effort is booked before the status is checked, so a failed run also lowers later
        // reliability thresholds.
        branch_add_sb_iterations(env, solve, iterations);
        if (st) {
          // A limit ends the search with its mapped status. With any other failure the lists are
          // emptied and the provisional choice goes back to the caller with status 0.
          if (int mapped = trial_status(st)) return mapped;
          *C = *E = 0;
          c = e = 0;
          n = 0;
          goto final_scores;
        }
        trials_ran = 1;
        // The pass happened: members of the try list the trials left untried
        // rank below every tried candidate.
        sb_flag = 1;
      }

      // Use of the results.
      if (lp_has_solution_record(lp)) {
        // Without an incumbent the cutoff is so large that the cap H below has no practical
        // effect.
        const double K = solve && solve->incumbent ? incumbent_get_reduction_cutoff(env, solve->incumbent) : kNoCutoffGap;
        if (root && kParamPruneWithIncumbent.get(env) == 1 && solve && solve->rtbound) {
          for (int32_t l = 0; l < n; ++l) {
            const int32_t j = w.cols[l];
            if (ctype[j] != 'B') continue;
            // A binary's up child fixes it at 1, yet its objective is recorded under 0, and the
            // down child's under 1: each entry belongs to the value that the trial excluded. Only
            // objectives above the node's own are recorded.
            if (sense * w.uobj[l] > z + 1e-10) mipdata_rtbound_improve(solve->rtbound, j, 0, sense * w.uobj[l]);
            if (sense * w.dobj[l] > z + 1e-10) mipdata_rtbound_improve(solve->rtbound, j, 1, sense * w.dobj[l]);
          }
        }
        if (trials_ran) {
          // This recomputes the candidate counts, so a position k from before this point must not
          // be used after it, and the priority filter has to be applied again.
          if (int st = mipdata_control_infeasibility(env, lp, control, ctype, sos, ind, 1)) return st;
          c = control->frac_count;
          e = control->ind_infeas;
          branch_priority_filter(lp, ind, &e, control->col_priority, control->cand_list, control->cand_frac, down, up,
                                 &c, priority, ticks);
          control->dual_valid = 0;
        }
        // The state arrays hold results only after real trials, so null is passed for estimates.
        is_forced = branch_sb_integral_child(z, env, lp, n, w.cols, w.vals, trials_ran ? w.dstate : nullptr,
                                             trials_ran ? w.ustate : nullptr, w.dobj, w.uobj, column, direction,
                                             down_est, up_est, score, value);
        if (!is_forced) {
          // Reached only when no forced choice was found above. A side fixed here also counts as
          // forced, which empties the lists at the end.
          if (int st = branch_sb_fix_cutoff(K, env, lp, control, ind, ctype, n, w.cols, w.vals, w.dobj, w.uobj, column,
                                            direction, down_est, up_est, score, value, &fixed_sides))
            return st;
          if (fixed_sides > 0) is_forced = 1;
        }
        std::fill(flags, flags + ncols, 0);
        // H is the gap left to the cutoff and caps every gain, so that one huge trial objective
        // cannot distort the pseudo-costs. When minimising with z = 100 and K = 110, a trial value
        // of 103 gives a gain of 3 and one of 1e75 gives 10.
        const double H = std::max(K - z, 0.0);
        for (int32_t l = 0; l < n; ++l) {
          const int32_t j = w.cols[l];
          int32_t bits = BRANCH_IN_TRY_LIST;
          // A negative state means the direction was not tried. Estimates have no states and count
          // as tried both ways.
          if (!(trials_ran && w.dstate[l] < 0)) bits |= BRANCH_TRIED_DOWN;
          if (!(trials_ran && w.ustate[l] < 0)) bits |= BRANCH_TRIED_UP;
          flags[j] = bits;
          // The gains of an untried column stay unset, which is why each reader checks the bits
          // first.
          if (!(bits & (BRANCH_TRIED_DOWN | BRANCH_TRIED_UP))) continue;
          down_gain[j] = std::min(std::max(sense * w.dobj[l] - z, 0.0), H);
          up_gain[j] = std::min(std::max(sense * w.uobj[l] - z, 0.0), H);
          sb_flag = 1;
          double dd, du, f;
          branch_distance_split(epint, eprhs, ind, x, j, &dd, &du, &f, ticks);
          // The step is signed, negative for down and positive for up, as in the estimates of the
          // final scores.
          if (bits & BRANCH_TRIED_DOWN) branch_pseudocost_update(env, table, control, j, I, 1, down_gain[j], -dd, 0, 0);
          if (bits & BRANCH_TRIED_UP) branch_pseudocost_update(env, table, control, j, I, 1, up_gain[j], du, 0, 0);
        }
      }
    }
  }

final_scores : {
  int significant = 0;
  const double *scale = lp_is_scaled(lp) ? d->colscale : nullptr;
  for (int32_t k = 0; k < c + e; ++k) {
    // Marks of candidates out of play are honoured only while the lists are the old ones; after
    // real trials the lists were rebuilt and every entry is scored.
    if (!trials_ran && down[k] < 0.0) continue;
    const int32_t entry = control->cand_list[k];
    const int32_t j = k < c ? branch_candidate_column(lp, entry) : entry;
    double dd, du, f;
    branch_distance_split(epint, eprhs, ind, x, j, &dd, &du, &f, ticks);
    double sd =
        sb_flag && (flags[j] & BRANCH_TRIED_DOWN) ? down_gain[j] : branch_pc_estimate_local(table, control, j, -dd);
    double su = sb_flag && (flags[j] & BRANCH_TRIED_UP) ? up_gain[j] : branch_pc_estimate_local(table, control, j, du);
    // A column of the try list with a missing direction is scaled down so that it ranks behind the
    // fully tried ones: a score of 50 becomes 5e-5 before the offset below.
    if (sb_flag && (flags[j] & BRANCH_IN_TRY_LIST) &&
        (flags[j] & (BRANCH_TRIED_DOWN | BRANCH_TRIED_UP)) != (BRANCH_TRIED_DOWN | BRANCH_TRIED_UP)) {
      sd *= 1e-6;
      su *= 1e-6;
    }
    const double m = std::min(f, 1.0 - f);
    // A nearly integral value, judged in unscaled units too when the problem is scaled, gets at
    // most 1e-5 per side. Other candidates get an offset of 1e-4, so with non-negative scores they
    // win even at zero gain.
    if (m <= epint || (scale && scale[j] * m < eprhs)) {
      sd = std::min(sd * 1e-10, 1e-5);
      su = std::min(su * 1e-10, 1e-5);
    } else {
      sd += 1e-4;
      su += 1e-4;
      significant = 1;
    }
    down[k] = sd;
    up[k] = su;
  }
  branch_charge(ticks, 2 * static_cast<uint64_t>(c + e) + 1);
  // Emptying the lists tells the caller to take the choice already made: the provisional one here,
  // the forced one below. If the pass was skipped there is no provisional choice, and the weak
  // candidates stay in the list.
  if (!significant && provisional) c = e = 0;
  if (is_forced || fixed_sides > 0) c = e = 0;
  *C = c;
  *E = e;
  *sb_done = sb_flag;
  *forced = is_forced;
}
  return 0;
}

// Runs the reliability pass, then takes the candidate with the best product of scores unless the
// pass has already decided. *score is also an input: the best product must exceed it, otherwise
// *column stays -1 and the status is 0.
int branch_select_pseudocost(Environment *env, MipSolveRecord *solve, Problem *lp, MipControl *control,
                             const char *ctype, const SosBranchData *sos, const IndicatorData *ind, int32_t *column,
                             char *direction, double *down_est, double *up_est, double *score, double *value,
                             int32_t *forced, int root, int64_t I, int32_t *priority) {
  TickCounter *ticks = lp_ticks(env);
  const int32_t ncols = lp->data->ncols;
  *column = -1;
  *forced = 0;
  int32_t *flags = mip_scratch_get_int(control, ncols);
  double *dg = mip_scratch_get_dbl(control, ncols);
  double *ug = mip_scratch_get_dbl(control, ncols);
  // These arrays have no owner with a destructor, so each return after this point must call it,
  // including the one where some pointers are null.
  auto give_back = [&]() {
    mip_scratch_put_int(control, &flags, ncols);
    mem_free(&flags);
    mip_scratch_put_dbl(control, &dg, ncols);
    mem_free(&dg);
    mip_scratch_put_dbl(control, &ug, ncols);
    mem_free(&ug);
  };
  if (!flags || !dg || !ug) {
    give_back();
    return 1001;
  }
  double *down = control->down_scores, *up = control->up_scores;
  // C and E are references into the control record, so the counts that the pass changes or empties
  // are changed there as well.
  int32_t &C = control->frac_count;
  int32_t &E = control->ind_infeas;
  // Taken before the pass, this tells a list that the pass emptied from one that was empty to
  // begin with.
  const int32_t before = C + E;
  int32_t sb_done = 0, col = -1, is_forced = 0;
  char dir = 'N';
  // The pass writes to local variables because *score must still hold the caller's threshold if
  // the pass does not decide.
  double de = 0.0, ue = 0.0, val = 0.0, sc = 0.0;
  int st = branch_reliability_strong(env, lp, solve, control, ctype, sos, ind, root, I, &C, &E, down, up, &sb_done,
                                     flags, dg, ug, &col, &dir, &de, &ue, &val, &sc, &is_forced, priority);
  if (st || (before > 0 && C + E == 0)) {
    if (!st) {
      *column = col;
      *direction = dir;
      *down_est = de;
      *up_est = ue;
      *value = val;
      *score = sc;
      *forced = is_forced;
    }
    give_back();
    return st;
  }
  branch_conflict_bonus(env, solve, lp, control, down, up, ticks);
  int32_t best = -1;
  int tie = 0;
  double b = -1e75;
  branch_best_product(C, E, down, up, -1, &best, &b, &tie, ticks);
  if (best < 0 || !(b > *score)) {
    give_back();
    return 0;
  }
  // Each tie-break runs only while a tie remains and starts from the current best. They pass null
  // for the product, so b keeps the value from the first comparison and is what *score reports.
  if (tie) {
    st = branch_score_pseudo_reduced(env, lp, solve, control, ind, E, control->node_x, C, control->cand_list,
                                     control->cand_frac, 0, down, up);
    if (!st) branch_best_product(C, E, down, up, best, &best, nullptr, &tie, ticks);
  }
  if (!st && tie) {
    st = branch_row_violation_scores(env, lp, solve, control, down, up);
    if (!st) branch_best_product(C, E, down, up, best, &best, nullptr, &tie, ticks);
  }
  if (!st && tie) {
    branch_clique_scores(lp, solve, C, E, control->cand_list, down, up);
    branch_best_product(C, E, down, up, best, &best, nullptr, &tie, ticks);
  }
  if (st) {
    give_back();
    return st;
  }
  const int32_t entry = control->cand_list[best];
  const bool indicator = best >= C;
  const int32_t j = indicator ? entry : branch_candidate_column(lp, entry);
  const double v = indicator ? control->node_x[j] : branch_candidate_value(lp, entry);
  const int32_t both = BRANCH_TRIED_DOWN | BRANCH_TRIED_UP;
  // Trial gains serve as the estimates only if both directions were tried; otherwise penalties are
  // computed for this one column.
  if (sb_done && (flags[j] & both) == both) {
    de = dg[j];
    ue = ug[j];
  } else if (indicator) {
    double vv = v;
    st = branch_ext_hooks.ind_branch_penalties(env, lp, ind, 1, &j, &vv, control->epint, &de, &ue);
  } else {
    double f = control->cand_frac[best];
    de = ue = 0.0;
    branch_tableau_penalties(env, lp, 1, &entry, &f, &de, control->epint, &ue);
  }
  if (!st) {
    *column = j;
    *value = v;
    *down_est = de;
    *up_est = ue;
    *score = b;
    *direction = mip_branch_direction(env, solve, control, j, indicator ? 1 : 0, v);
  }
  give_back();
  return st;
}
